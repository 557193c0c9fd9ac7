"""Escaped GB2312 for Python: GB2312 (EUC-CN) text in which a UTF-16 code unit may stand as a
backslash, the letter u and four hexadecimal digits.

``import mirvane`` registers the codec ``"gb2312-escaped"``, so that ``bytes.decode``,
``str.encode``, ``codecs.iterdecode``, ``codecs.iterencode``, ``open(..., encoding=...)``,
``io.TextIOWrapper``, ``codecs.open``, ``codecs.getreader``, ``codecs.getwriter`` and
``codecs.EncodedFile`` take it. ``decode`` and ``encode`` give exactly the bytes of the C++
core's ``Codec``; the incremental classes are built on its ``DecodeStream`` and
``EncodeStream``.
"""

import codecs
import encodings

from ._mirvane import codec_decode as _codec_decode
from ._mirvane import codec_encode as _codec_encode
from ._mirvane import decode, encode
from ._mirvane import IncrementalDecoder as _DecoderBase
from ._mirvane import IncrementalEncoder as _EncoderBase

__all__ = ["CODEC_NAME", "IncrementalDecoder", "IncrementalEncoder", "StreamReader",
           "StreamWriter", "codec_info", "decode", "encode"]

__version__ = "1.0.0"

CODEC_NAME = "gb2312-escaped"


class IncrementalDecoder(_DecoderBase, codecs.IncrementalDecoder):
    """Decodes escaped GB2312 that comes in pieces. Up to 16 bytes whose outcome depends on
    what follows (an escape, a pair of surrogate escapes, a double-byte character) are held
    back until it comes or until ``final``; ``getstate()`` gives them, as ``(bytes, 0)``.
    ``faults`` is the number of faults met since the decoder was made or reset, whatever the
    handler made of them, and ``first_fault`` the offset of the first among the bytes given
    since then, or None (``io.TextIOWrapper.tell`` decodes bytes again, and counts theirs
    again)."""


class IncrementalEncoder(_EncoderBase, codecs.IncrementalEncoder):
    """Encodes text that comes in pieces, holding nothing back (``io.TextIOWrapper`` never
    ends its encoder's input): a surrogate at the end of a piece is written at once, and
    ``getstate()`` is 1 while the next unit, its partner, is to be escaped whatever it is."""


class StreamWriter(codecs.StreamWriter):
    """Writes text to a byte stream, each ``write`` through one incremental encoder, so that a
    surrogate at the end of one and its partner at the start of the next are escaped as a
    pair."""

    def __init__(self, stream, errors="strict"):
        super().__init__(stream, errors)
        self._encoder = IncrementalEncoder(errors)

    def encode(self, input, errors="strict"):
        self._encoder.errors = errors
        return self._encoder.encode(input), len(input)

    def reset(self):
        self._encoder.reset()


class StreamReader(codecs.StreamReader):
    """Reads text from a byte stream. Each ``decode`` gives the text of the bytes it is given
    but those whose outcome depends on what follows, which ``codecs.StreamReader`` keeps and
    hands over again with the next bytes."""

    def __init__(self, stream, errors="strict"):
        super().__init__(stream, errors)
        self._decoder = IncrementalDecoder(errors)

    def decode(self, input, errors="strict"):
        # read() hands over the bytes it kept with nothing after them only once the stream has
        # nothing more to give: the input ends there, and an escape cut short by the end is
        # text, as it is for the other decoders.
        final = len(input) == len(self.bytebuffer)
        self._decoder.errors = errors
        self._decoder.reset()
        text = self._decoder.decode(input, final)
        return text, len(input) - len(self._decoder.getstate()[0])


codec_info = codecs.CodecInfo(
    name=CODEC_NAME,
    encode=_codec_encode,
    decode=_codec_decode,
    incrementalencoder=IncrementalEncoder,
    incrementaldecoder=IncrementalDecoder,
    streamwriter=StreamWriter,
    streamreader=StreamReader,
)


def _search(name):
    # codecs.lookup hands over the name lowercased, with spaces and hyphens as underscores.
    if encodings.normalize_encoding(name).lower() == "gb2312_escaped":
        return codec_info
    return None


codecs.register(_search)
