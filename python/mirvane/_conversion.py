"""One file's conversion, block by block, as the ``mirvane`` tool converts it: the conversions
of ``mirvane.cluster``'s tasks, with the tool's refusals in strict mode and a count of the faults
in the others."""

from __future__ import annotations

import codecs
import threading
from typing import Optional

from . import CODEC_NAME

ERROR_MODES = ("strict", "replace", "ignore")

_ZERO_BYTE = "a zero byte, which the text cannot carry"


class Refused(Exception):
    def __init__(self, offset: int, reason: str):
        super().__init__(offset, reason)
        self.offset = offset
        self.reason = reason


# The conversion whose faults the counting handlers record, on each thread: the handlers are
# called on the thread that converts, while the codec holds the GIL.
_recording = threading.local()


def _counting(mode: str):
    delegate = codecs.lookup_error(mode)

    def handler(error):
        _recording.conversion.record(error)
        return delegate(error)

    return handler


_COUNTED = {mode: f"mirvane.cluster.counted-{mode}" for mode in ERROR_MODES[1:]}
for _mode, _name in _COUNTED.items():
    codecs.register_error(_name, _counting(_mode))


def _hex(byte: int) -> str:
    return f"{byte:02X}"


def not_gb2312(there: bytes) -> str:
    """The tool's reason for refusing the bytes ``there``, which begin at the fault: the byte
    there and the one after it, where the input has one."""
    lead = there[0]
    if not 0xA1 <= lead <= 0xFE:
        return f"byte {_hex(lead)} is not GB2312"
    if len(there) == 1:
        return f"a lead byte {_hex(lead)} at the end"
    if there[1] == 0:
        return f"a lead byte {_hex(lead)} before a zero byte"
    return f"{_hex(lead)} {_hex(there[1])} is not a GB2312 character"


class Conversion:
    """Converts blocks of one input in order. Faults are placed by the offset of the block and
    the bytes the input's decoder holds back, which stand first in its errors' object. In
    strict mode a zero byte is refused, and the bytes before it read as the end of the input,
    as the library reads them; in the others a zero byte is no fault of the input's decoder,
    and the faults are handed to Python's handler of that name and counted."""

    def __init__(self, decoder_class, errors: str):
        self._strict = errors == "strict"
        self._decoder = decoder_class("strict" if self._strict else _COUNTED[errors])
        self._offset = 0  # the offset of the next block
        self._base = 0  # the offset of the first byte the decoder is given next
        self.faults = 0
        self.first_fault: Optional[int] = None

    def convert(self, block: bytes, final: bool) -> bytes:
        held = self._decoder.getstate()[0]
        self._base = self._offset - len(held)
        zero = block.find(b"\0") if self._strict else -1
        before = block if zero < 0 else block[:zero]
        _recording.conversion = self
        try:
            text = self._decoder.decode(before, final or zero >= 0)
        except UnicodeDecodeError as error:
            raise Refused(self._base + error.start,
                          self.reason(held + block, error.start)) from None
        finally:
            _recording.conversion = None
        if zero >= 0:
            raise Refused(self._offset + zero, _ZERO_BYTE)
        self._offset += len(block)
        return self.output(text, block, final)

    def record(self, error: UnicodeError) -> None:
        self.record_at(self._base + error.start)

    def record_at(self, offset: int) -> None:
        self.faults += 1
        self.first_fault = offset if self.first_fault is None else min(self.first_fault, offset)


class Decoding(Conversion):
    """Escaped GB2312 to UTF-8."""

    def __init__(self, errors: str):
        super().__init__(codecs.getincrementaldecoder(CODEC_NAME), errors)

    @staticmethod
    def reason(window: bytes, start: int) -> str:
        return not_gb2312(window[start:start + 2])

    @staticmethod
    def output(text: str, block: bytes, final: bool) -> bytes:
        # Escapes of lone surrogates stay as text, so the str is always UTF-8's.
        return text.encode("utf-8")


class Encoding(Conversion):
    """UTF-8 to escaped GB2312. Outside strict mode a zero byte reaches the escaped GB2312
    encoder as U+0000, which cannot carry it and hands it to the handler; it is counted at the
    first zero byte of the input, which is always a fault."""

    def __init__(self, errors: str):
        super().__init__(codecs.getincrementaldecoder("utf-8"), errors)
        encoder_errors = "strict" if self._strict else _COUNTED[errors]
        self._encoder = codecs.getincrementalencoder(CODEC_NAME)(encoder_errors)
        self._first_zero: Optional[int] = None

    @staticmethod
    def reason(window: bytes, start: int) -> str:
        return "invalid UTF-8"

    def record(self, error: UnicodeError) -> None:
        if isinstance(error, UnicodeEncodeError):
            self.record_at(self._first_zero)
        else:
            super().record(error)

    def output(self, text: str, block: bytes, final: bool) -> bytes:
        if self._first_zero is None and (zero := block.find(b"\0")) >= 0:
            self._first_zero = self._offset - len(block) + zero
        _recording.conversion = self
        try:
            return self._encoder.encode(text, final)
        finally:
            _recording.conversion = None


_CONVERSIONS = {"decode": Decoding, "encode": Encoding}


def conversion_of(direction: str, errors: Optional[str]) -> Conversion:
    """A new conversion of ``direction`` (``"decode"`` or ``"encode"``) with the error mode
    ``errors`` (None is strict); raises ValueError for any other."""
    if direction not in _CONVERSIONS:
        raise ValueError(f"direction must be 'decode' or 'encode', not {direction!r}")
    if errors is None:
        errors = "strict"
    if errors not in ERROR_MODES:
        raise ValueError(f"errors must be 'strict', 'replace' or 'ignore', not {errors!r}")
    return _CONVERSIONS[direction](errors)
