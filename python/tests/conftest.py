"""The shared table of conversion cases, read from the C++ tests' own source, so that the
package is held to the same cases as the library and the core."""

import os
import re
from pathlib import Path

import pytest

PROJECT = Path(__file__).resolve().parents[2]
CASES = PROJECT / "tests" / "conversion_cases.cpp"

_STRING = r'"(?:[^"\\]|\\.)*"'
_CASE = re.compile(
    rf"^\s*\{{((?:{_STRING}\s*)+|Hex\({_STRING}\)),\s*(Hex\({_STRING}\)|{_STRING}|\{{\}})"
    rf"(?:,\s*(\d+))?\}},", re.M)


def _c_string(literal):
    """The bytes of adjacent C string literals."""
    out = bytearray()
    for body in re.findall(_STRING, literal):
        body, i = body[1:-1], 0
        while i < len(body):
            if body[i] != "\\":
                out += body[i].encode()
                i += 1
            elif body[i + 1] == "x":
                digits = re.match(r"[0-9A-Fa-f]+", body[i + 2:]).group()
                out.append(int(digits, 16))
                i += 2 + len(digits)
            else:
                out += {"\\": b"\\", "n": b"\n", '"': b'"', "0": b"\0"}[body[i + 1]]
                i += 2
    return bytes(out)


def _value(field):
    if field == "{}":
        return b""
    if field.startswith("Hex("):
        return bytes.fromhex(_c_string(field[4:-1]).decode())
    return _c_string(field)


def _table(function):
    source = CASES.read_text(encoding="utf-8")
    body = source.split(f"{function}() {{", 1)[1].split("return cases;", 1)[0]
    rows = [line for line in body.splitlines() if line.strip().startswith("{")]
    cases = []
    for row in rows:
        match = _CASE.match(row)
        assert match, f"a row of {function} this reader does not take: {row}"
        at = match.group(3)
        cases.append((_value(match.group(1)), _value(match.group(2)),
                      None if at is None else int(at)))
    assert cases, f"no cases read for {function}"
    return cases


DECODER_CASES = _table("DecoderCases")  # (escaped GB2312, UTF-8, offset of the fault or None)
ENCODER_CASES = _table("EncoderCases")  # (UTF-16LE, escaped GB2312, None)


def text_of_utf16le(data):
    """The str of UTF-16LE units as the encoder reads them: an odd last byte is no unit, and a
    surrogate pair is one character."""
    return data[:len(data) // 2 * 2].decode("utf-16-le", "surrogatepass")


@pytest.fixture(scope="session")
def mirvane_tool():
    """The project's mirvane tool, built with its CMake (scripts/test-all names it)."""
    tool = os.environ.get("MIRVANE_TOOL", str(PROJECT / "build" / "linux" / "tools" / "mirvane"))
    if not os.access(tool, os.X_OK):
        pytest.fail(f"no mirvane tool at {tool}: build it with CMake or set MIRVANE_TOOL")
    return tool
