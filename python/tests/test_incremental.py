"""Random cuttings through the incremental decoder and encoder give the whole input's result,
also when the state is carried into a new object with getstate and setstate."""

import codecs
import random

import pytest

import mirvane

DECODE_PIECES = [b"abc", b"\\u4E2D", b"\\u4e2d", b"\\uD83D\\uDE00", b"\\uD800", b"\\uDC00",
                 b"\\u00", b"\\uZZZZ", b"\\", b"\\\\", b"\\x", b"\xd6\xd0", b"\xb0\xa1", b"\0",
                 b"\x80", b"\xb0\x41", b"\\u", b"\n", b"\r\n"]
ENCODE_PIECES = ["abc", "中文", "\u20ac", "\ud83d", "\ude00", "\U0001F600", "\0", "é", "\\u41",
                 "\ufeff", "\n"]


def random_cuts(rng, size):
    cuts, at = [], 0
    while True:
        at += rng.choice([0, 1, 1, 2, 3, 7, 50])
        if at >= size:
            return cuts + [size]
        cuts.append(at)


def run_pieces(coder, whole, cuts, carry):
    """The outputs of `coder` for `whole` cut at `cuts`, put together; with `carry`, each
    piece goes to a new object set to the old one's state."""
    outputs, at = [], 0
    for cut in cuts:
        outputs.append(coder.decode(whole[at:cut]) if isinstance(whole, bytes)
                       else coder.encode(whole[at:cut]))
        at = cut
        if carry:
            state = coder.getstate()
            coder = type(coder)(coder.errors)
            coder.setstate(state)
    outputs.append(coder.decode(b"", True) if isinstance(whole, bytes) else coder.encode("", True))
    return outputs


@pytest.mark.parametrize("errors", ["replace", "surrogateescape"])
@pytest.mark.parametrize("carry", [False, True])
def test_random_cuttings_decode_as_the_whole(errors, carry):
    rng = random.Random(20240 + carry)
    for _ in range(300):
        whole = b"".join(rng.choice(DECODE_PIECES) for _ in range(rng.randrange(1, 40)))
        outputs = run_pieces(mirvane.IncrementalDecoder(errors), whole,
                             random_cuts(rng, len(whole)), carry)
        assert "".join(outputs) == mirvane.decode(whole, errors), whole


@pytest.mark.parametrize("carry", [False, True])
def test_random_cuttings_encode_as_the_whole_holding_nothing_back(carry):
    rng = random.Random(7 + carry)
    for _ in range(300):
        whole = "".join(rng.choice(ENCODE_PIECES) for _ in range(rng.randrange(1, 40)))
        outputs = run_pieces(mirvane.IncrementalEncoder("replace"), whole,
                             random_cuts(rng, len(whole)), carry)
        assert b"".join(outputs) == mirvane.encode(whole, "replace"), ascii(whole)
        assert outputs[-1] == b""  # what final=True gives: nothing was held back


def test_iterdecode_and_iterencode():
    assert "".join(codecs.iterdecode([b"\\uD8", b"3D\\uDE00", b"\xd6", b"\xd0"],
                                     "gb2312-escaped")) == "\U0001F600\u4e2d"
    assert b"".join(codecs.iterencode(["a\ud83d", "\0", "b"], "gb2312-escaped")) == \
        b"a\\uD83D\\u0000b"


def test_a_fault_in_held_bytes_is_reported_in_the_calls_object():
    decoder = mirvane.IncrementalDecoder()
    assert decoder.decode(b"ab\xb0") == "ab"
    assert decoder.getstate() == (b"\xb0", 0)
    with pytest.raises(UnicodeDecodeError) as refused:
        decoder.decode(b"\x41cd")
    assert (refused.value.object, refused.value.start, refused.value.end) == (b"\xb0\x41cd", 0, 1)
    with pytest.raises(ValueError):
        decoder.setstate((b"abc", 0))  # bytes a decoder never holds back
