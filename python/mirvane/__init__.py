"""Escaped GB2312 for Python: GB2312 (EUC-CN) text in which a UTF-16 code unit may stand as a
backslash, the letter u and four hexadecimal digits.

``import mirvane`` registers the codec ``"gb2312-escaped"``, so that ``bytes.decode``,
``str.encode``, ``codecs.iterdecode``, ``codecs.iterencode``, ``open(..., encoding=...)`` and
``io.TextIOWrapper`` take it. ``decode`` and ``encode`` give exactly the bytes of the C++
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

__all__ = ["CODEC_NAME", "IncrementalDecoder", "IncrementalEncoder", "codec_info", "decode",
           "encode"]

CODEC_NAME = "gb2312-escaped"


class IncrementalDecoder(_DecoderBase, codecs.IncrementalDecoder):
    """Decodes escaped GB2312 that comes in pieces. Up to 16 bytes whose outcome depends on
    what follows (an escape, a pair of surrogate escapes, a double-byte character) are held
    back until it comes or until ``final``; ``getstate()`` gives them, as ``(bytes, 0)``."""


class IncrementalEncoder(_EncoderBase, codecs.IncrementalEncoder):
    """Encodes text that comes in pieces, holding nothing back (``io.TextIOWrapper`` never
    ends its encoder's input): a surrogate at the end of a piece is written at once, and
    ``getstate()`` is 1 while the next unit, its partner, is to be escaped whatever it is."""


codec_info = codecs.CodecInfo(
    name=CODEC_NAME,
    encode=_codec_encode,
    decode=_codec_decode,
    incrementalencoder=IncrementalEncoder,
    incrementaldecoder=IncrementalDecoder,
)


def _search(name):
    # codecs.lookup hands over the name lowercased, with spaces and hyphens as underscores.
    if encodings.normalize_encoding(name).lower() == "gb2312_escaped":
        return codec_info
    return None


codecs.register(_search)
