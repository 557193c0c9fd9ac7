"""Converting a folder of files on a Dask cluster: each file is one task, read and written in
blocks through the incremental codec, so that no file is ever whole in memory.

The outputs are those of the ``mirvane`` tool, byte for byte: ``decode`` turns escaped GB2312
into UTF-8, ``encode`` turns UTF-8 into escaped GB2312, and a file the tool refuses is refused
at the same byte offset. Dask is imported only when a folder is converted, so the package works
without it.
"""

from __future__ import annotations

import codecs
import os
import secrets
from dataclasses import dataclass, field
from pathlib import Path
from typing import TYPE_CHECKING, Optional, Union

from . import CODEC_NAME

if TYPE_CHECKING:
    from distributed import Client

__all__ = ["BLOCK_SIZE", "CodecPlugin", "FolderReport", "Refusal", "convert_file",
           "convert_folder"]

BLOCK_SIZE = 256 * 1024  # the tool's block


@dataclass(frozen=True)
class Refusal:
    """A file that was not converted: its name (relative to the source folder), the offset of
    the first byte the conversion cannot take, counted from the start of the file, and why."""

    name: str
    offset: int
    reason: str


@dataclass
class FolderReport:
    """The outcome of ``convert_folder``: the names of the files converted and the refusals,
    both relative to the source folder and in the order of the names."""

    converted: list[str] = field(default_factory=list)
    refused: list[Refusal] = field(default_factory=list)


class _Refused(Exception):
    def __init__(self, offset: int, reason: str):
        super().__init__(offset, reason)
        self.offset = offset
        self.reason = reason


_ZERO_BYTE = "a zero byte, which the text cannot carry"


class _Conversion:
    """One file's conversion, block by block: the bytes before a zero byte go through the
    input's decoder, and a refusal is placed by the offsets of the blocks seen so far and the
    bytes the decoder holds back, which stand first in its errors' object."""

    def __init__(self, decoder: codecs.IncrementalDecoder, finish_before_zero: bool):
        self._decoder = decoder
        # Whether the bytes before a zero are the whole input. The UTF-8 reader refuses a
        # sequence that a zero cuts at its lead; the escaped GB2312 reader refuses the zero.
        self._finish_before_zero = finish_before_zero
        self._offset = 0  # the offset of the next block

    def convert(self, block: bytes, final: bool) -> bytes:
        zero = block.find(b"\0")
        before = block if zero < 0 else block[:zero]
        held = len(self._decoder.getstate()[0])
        try:
            text = self._decoder.decode(before, final or (zero >= 0 and self._finish_before_zero))
        except UnicodeDecodeError as error:
            raise _Refused(self._offset - held + error.start, self.reason(error)) from None
        if zero >= 0:
            raise _Refused(self._offset + zero, _ZERO_BYTE)
        self._offset += len(block)
        return self.output(text, final)


class _Decoding(_Conversion):
    def __init__(self):
        super().__init__(codecs.getincrementaldecoder(CODEC_NAME)(), finish_before_zero=False)

    @staticmethod
    def reason(error: UnicodeDecodeError) -> str:
        return f"not GB2312: {error.reason}"

    @staticmethod
    def output(text: str, final: bool) -> bytes:
        # Escapes of lone surrogates stay as text, so the str is always UTF-8's.
        return text.encode("utf-8")


class _Encoding(_Conversion):
    def __init__(self):
        super().__init__(codecs.getincrementaldecoder("utf-8")(), finish_before_zero=True)
        self._encoder = codecs.getincrementalencoder(CODEC_NAME)()

    @staticmethod
    def reason(error: UnicodeDecodeError) -> str:
        return f"invalid UTF-8: {error.reason}"

    def output(self, text: str, final: bool) -> bytes:
        return self._encoder.encode(text, final)


_CONVERSIONS = {"decode": _Decoding, "encode": _Encoding}


def _conversion_of(direction: str) -> _Conversion:
    if direction not in _CONVERSIONS:
        raise ValueError(f"direction must be 'decode' or 'encode', not {direction!r}")
    return _CONVERSIONS[direction]()


def convert_file(source: Union[str, os.PathLike], target: Union[str, os.PathLike],
                 direction: str = "decode", block_size: int = BLOCK_SIZE
                 ) -> Optional[tuple[int, str]]:
    """Converts the file ``source`` into ``target`` (``direction`` is ``"decode"`` or
    ``"encode"``), reading ``block_size`` bytes at a time. The output is written under a
    temporary name beside ``target`` and renamed to it only once the whole file has converted,
    so that ``target`` is never a partial output. Gives None, or for a refused file the byte
    offset and the reason (``target`` is then as it was). Errors of the files themselves (a
    missing source, a full disk) raise ``OSError``."""
    conversion = _conversion_of(direction)
    target = Path(target)
    target.parent.mkdir(parents=True, exist_ok=True)
    with open(source, "rb") as inp:
        partial = target.with_name(f".{target.name}.mirvane-{secrets.token_hex(4)}")
        # Made with the permissions the umask leaves, as the tool's new files are.
        descriptor = os.open(partial, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
        try:
            with open(descriptor, "wb") as out:
                while block := inp.read(block_size):
                    out.write(conversion.convert(block, final=False))
                out.write(conversion.convert(b"", final=True))
            os.replace(partial, target)
        except _Refused as refusal:
            os.unlink(partial)
            return refusal.offset, refusal.reason
        except BaseException:
            os.unlink(partial)
            raise
    return None


class CodecPlugin:
    """A Dask worker plugin that registers the codec on every worker, those that join later
    included, so that any task there may name ``"gb2312-escaped"``. Its setup fails, and so
    does registering it, on a worker that lacks the package."""

    name = "mirvane-codec"

    def setup(self, worker) -> None:
        import mirvane  # noqa: F401  registers the codec
        codecs.lookup(CODEC_NAME)


def convert_folder(cluster: Union["Client", str], source: Union[str, os.PathLike],
                   target: Union[str, os.PathLike], direction: str = "decode",
                   block_size: int = BLOCK_SIZE) -> FolderReport:
    """Converts every file under the folder ``source`` into the same name under ``target``,
    each file one task on the Dask cluster ``cluster``: a ``distributed.Client``, or a
    scheduler's address (``"tcp://host:8786"``), for which a client is opened and closed
    again. ``direction`` is ``"decode"`` (escaped GB2312 to UTF-8) or ``"encode"`` (UTF-8 to
    escaped GB2312); see ``convert_file``. The workers must see both folders at the same paths
    as this machine (a shared file system) and have the package installed. Refused files are
    reported with their offsets, and the others converted all the same."""
    from distributed import Client

    _conversion_of(direction)  # refuses a wrong direction before any task
    source, target = Path(source).resolve(), Path(target).resolve()
    names = sorted(str(path.relative_to(source)) for path in source.rglob("*") if path.is_file())
    client = cluster if isinstance(cluster, Client) else Client(cluster)
    try:
        client.register_worker_plugin(CodecPlugin())
        futures = client.map(convert_file, [str(source / name) for name in names],
                             [str(target / name) for name in names], direction=direction,
                             block_size=block_size, pure=False)
        outcomes = client.gather(futures)
    finally:
        if client is not cluster:
            client.close()
    report = FolderReport()
    for name, outcome in zip(names, outcomes):
        if outcome is None:
            report.converted.append(name)
        else:
            report.refused.append(Refusal(name, *outcome))
    return report
