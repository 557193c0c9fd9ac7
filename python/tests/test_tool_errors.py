"""The mirvane tool's --errors modes against the package's error handlers: the same text, the
same faults at the same offsets, on the shared table of conversion cases and on random texts
with faults. Zero bytes stay out of the inputs: the package decodes one as U+0000, the tool,
whose output goes on as a C string, takes it for a fault."""

import codecs
import random
import subprocess

import pytest

import mirvane
from conftest import DECODER_CASES

_starts = []


def _note(error):
    _starts.append(error.start)
    return ("\ufffd", error.end)


codecs.register_error("test-tool-note", _note)

_VERBS = {"replace": "replaced", "ignore": "left out"}


def _run(tool, direction, mode, data):
    return subprocess.run([tool, direction, "--errors", mode], input=data, capture_output=True,
                          check=False, timeout=60)


def _report(mode, starts):
    """The tool's line for standard input with faults at `starts`; nothing for none."""
    if not starts:
        return b""
    return (f"mirvane: standard input: {len(starts)} faults {_VERBS[mode]}, the first at byte "
            f"{min(starts)}\n").encode()


def _package_decoding(data, mode):
    """(UTF-8, fault offsets) as the package decodes `data` under `mode`."""
    del _starts[:]
    mirvane.decode(data, "test-tool-note")
    return mirvane.decode(data, mode).encode("utf-8"), list(_starts)


def _package_encoding(data, mode):
    """(escaped GB2312, fault offsets) for UTF-8 `data`, read as Python reads it under `mode`."""
    del _starts[:]
    data.decode("utf-8", "test-tool-note")
    return mirvane.encode(data.decode("utf-8", mode)), list(_starts)


def _check_past_faults(tool, direction, package, data):
    """The tool's replace and ignore against `package`'s conversion of `data` under each."""
    for mode in ("replace", "ignore"):
        expected, starts = package(data, mode)
        run = _run(tool, direction, mode, data)
        assert (run.returncode, run.stdout, run.stderr) == (0, expected, _report(mode, starts)), (
            data, mode)


def _check_decode(tool, data):
    _check_past_faults(tool, "decode", _package_decoding, data)
    run = _run(tool, "decode", "strict", data)
    try:
        expected = mirvane.decode(data).encode("utf-8")
    except UnicodeDecodeError as error:
        assert run.returncode == 1, data
        assert run.stderr.startswith(f"mirvane: standard input: byte {error.start}: ".encode()), (
            data, run.stderr)
    else:
        assert (run.returncode, run.stdout, run.stderr) == (0, expected, b""), data


@pytest.mark.parametrize("data", [case[0] for case in DECODER_CASES if b"\0" not in case[0]])
def test_each_mode_on_the_shared_decoder_cases(mirvane_tool, data):
    _check_decode(mirvane_tool, data)


_ESCAPED = [b"a", b"text ", b"\n", b"\\", b"\\u", b"\\u4E2D", b"\\u00e9", b"\\uD83D\\uDE00",
            b"\\uD83D", b"\\uDE00", b"\\uZZZZ", b"\\u00", b"\xd6\xd0", b"\xb0\xa1", b"u0041"]
_GB2312_FAULTS = [b"\x80", b"\xff", b"\xa0", b"\xd6", b"\xb0\x41", b"\xaa\xa1", b"\xd6\\"]
_UTF8 = [b"a", b"text ", b"\\u4E2D", b"\\", b"\xc3\xa9", b"\xe4\xb8\xad", b"\xe2\x82\xac",
         b"\xf0\x9f\x98\x80", b"\xef\xbb\xbf"]
_UTF8_FAULTS = [b"\xff", b"\x80", b"\xc0\x80", b"\xed\xa0\x80", b"\xe0\x9f\xbf", b"\xe4\xb8",
                b"\xf0\x9f\x98", b"\xf4\x90\x80\x80", b"\xc2"]


def _dirty(rng, tokens, faults):
    pieces = []
    for _ in range(rng.randrange(1, 40)):
        pieces.append(rng.choice(faults) if rng.random() < 0.25 else rng.choice(tokens))
    return b"".join(pieces)


def test_decode_modes_on_random_texts_with_faults(mirvane_tool):
    rng = random.Random(32)
    for _ in range(150):
        _check_decode(mirvane_tool, _dirty(rng, _ESCAPED, _GB2312_FAULTS))


def test_encode_modes_on_random_texts_with_faults(mirvane_tool):
    rng = random.Random(33)
    for _ in range(150):
        _check_past_faults(mirvane_tool, "encode", _package_encoding,
                           _dirty(rng, _UTF8, _UTF8_FAULTS))
