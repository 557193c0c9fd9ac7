"""Refusals with their start and end, and every kind of error handler, as Python's own codecs
call them."""

import codecs
import itertools
import random
import sys

import pytest

import mirvane

# (input, start, end, what decoding with "replace" gives)
REFUSALS = [
    (b"ab\x80cd", 2, 3, "ab\ufffdcd"),
    (b"abc\x81\x40", 3, 4, "abc\ufffd@"),         # a lead byte GB2312 lacks
    (b"\xb0\xa1\xb0\x41", 2, 3, "\u554a\ufffdA"),  # a trail byte outside A1 to FE
    (b"\\u4E2D\xd6", 6, 7, "\u4e2d\ufffd"),        # a lead byte cut short by the end
    (b"x\\u0041\xff\\u0042", 7, 8, "xA\ufffdB"),
    (b"\\u12\x80", 4, 5, "\\u12\ufffd"),           # a cut-short escape before it stays text
]


@pytest.mark.parametrize("data, start, end, replaced", REFUSALS)
def test_refusals_give_start_end_and_go_on_after_the_handler(data, start, end, replaced):
    with pytest.raises(UnicodeDecodeError) as refused:
        mirvane.decode(data)
    error = refused.value
    assert (error.encoding, error.object, error.start, error.end) == (
        "gb2312-escaped", data, start, end)
    assert mirvane.decode(data, "replace") == replaced
    assert mirvane.decode(data, "ignore") == replaced.replace("\ufffd", "")


def test_each_decoding_handler():
    data = b"a\x80\\u4E2D\xd6"
    assert mirvane.decode(data, "backslashreplace") == "a\\x80\u4e2d\\xd6"
    assert mirvane.decode(data, "surrogateescape") == "a\udc80\u4e2d\udcd6"
    seen = []

    def skip_two(error):
        seen.append((error.start, error.end, error.reason))
        return ("<%s>" % error.object[error.start:error.end].hex(), min(error.start + 2, len(error.object)))

    codecs.register_error("test-skip-two", skip_two)
    # Decoding goes on from the handler's position: here past the byte after the fault.
    assert mirvane.decode(b"ab\x80xcd\xb0", "test-skip-two") == "ab<80>cd<b0>"
    assert seen == [(2, 3, "illegal multibyte sequence"), (6, 7, "incomplete multibyte sequence")]


@pytest.mark.parametrize("position", [100, -100, sys.maxsize + 1, -sys.maxsize - 2, 2**200])
def test_a_handler_resuming_outside_the_input_is_an_index_error(position):
    codecs.register_error("test-far", lambda error: ("", position))
    with pytest.raises(IndexError):
        mirvane.decode(b"\x80", "test-far")
    with pytest.raises(IndexError):
        mirvane.encode("\0", "test-far")


def test_no_such_handler_is_a_lookup_error():
    with pytest.raises(LookupError):
        mirvane.decode(b"\x80", "no-such-handler")


def test_a_zero_that_would_end_the_text_is_refused_never_dropped():
    with pytest.raises(UnicodeEncodeError) as refused:
        mirvane.encode("ab\0cd")
    error = refused.value
    assert (error.encoding, error.object, error.start, error.end) == ("gb2312-escaped", "ab\0cd", 2, 3)
    assert mirvane.encode("ab\0cd", "replace") == b"ab?cd"
    assert mirvane.encode("ab\0cd", "ignore") == b"abcd"
    assert mirvane.encode("ab\0cd", "backslashreplace") == b"ab\\x00cd"
    assert mirvane.encode("ab\0cd", "xmlcharrefreplace") == b"ab&#0;cd"
    codecs.register_error("test-bytes", lambda error: (b"\\u0000", error.end))
    assert mirvane.encode("\0\0", "test-bytes") == b"\\u0000\\u0000"
    codecs.register_error("test-zero", lambda error: ("\0", error.end))
    with pytest.raises(UnicodeEncodeError):  # a replacement that would end the text too
        mirvane.encode("a\0", "test-zero")


def test_zero_units_as_the_encoder_has_them():
    # After a lone surrogate the zero is its partner, escaped; after a whole pair it ends the
    # text, as Codec::Encode has it.
    assert mirvane.encode("\ud83d\0B") == b"\\uD83D\\u0000B"
    assert mirvane.encode("\ud800\U0001F600\0") == b"\\uD800\\uD83D\\uDE00\\u0000"
    with pytest.raises(UnicodeEncodeError) as refused:
        mirvane.encode("\U0001F600\0")
    assert refused.value.start == 1
    assert mirvane.decode(b"a\0b") == "a\0b"  # a zero byte is U+0000


def test_a_surrogateescape_round_trip_writes_surrogates_as_escapes():
    text = mirvane.decode(b"a\x80b", "surrogateescape")
    # The unit after a surrogate is escaped too.
    assert mirvane.encode(text, "surrogateescape") == b"a\\uDC80\\u0062"


# What precedes a fault is read as the end of a text: an escape cut short by it, or the first of
# a pair of surrogate escapes, stays as text, and a backslash before it too.
# (input, what decoding with "replace" gives)
CUT_BY_A_FAULT = [
    (b"ab\\u12\xffcd", "ab\\u12\ufffdcd"),             # an escape cut short
    (b"\\u\x80x", "\\u\ufffdx"),
    (b"\\uD83D\xff\\uDE00", "\\uD83D\ufffd\\uDE00"),  # a high surrogate, then a low one
    (b"\\uD83D\\uDE\x80", "\\uD83D\\uDE\ufffd"),      # the partner cut short
    (b"\\uDE00\x80x", "\\uDE00\ufffdx"),               # a low surrogate alone
    (b"ab\\\xffcd", "ab\\\ufffdcd"),                  # a backslash
    (b"\\\\\x80", "\\\\\ufffd"),                    # two backslashes, the last two characters
    (b"\\u0041\xff", "A\ufffd"),                        # right after a whole escape
    (b"\\uD83D\\uDE00\x80\\u4E2D", "\U0001F600\ufffd\u4e2d"),
    (b"\\u12\xb0\x41", "\\u12\ufffdA"),                # a lead byte whose trail is not one
    (b"\\u12\xb0", "\\u12\ufffd"),                      # a lead byte cut short by the end
]


def decode_cut(data, errors, cuts):
    decoder = mirvane.IncrementalDecoder(errors)
    pieces, at = [], 0
    for cut in cuts + (len(data),):
        pieces.append(decoder.decode(data[at:cut]))
        at = cut
    return "".join(pieces) + decoder.decode(b"", True)


@pytest.mark.parametrize("data, replaced", CUT_BY_A_FAULT)
def test_what_a_fault_cuts_short_stays_as_text_however_the_input_is_cut(data, replaced):
    for errors, expected in (("replace", replaced), ("ignore", replaced.replace("\ufffd", ""))):
        assert mirvane.decode(data, errors) == expected
        for count in (1, 2):
            for cuts in itertools.combinations(range(1, len(data)), count):
                assert decode_cut(data, errors, cuts) == expected, (errors, cuts)
    # A handler of Python's own gives what the core's mode gives.
    assert mirvane.decode(data, "test-replace") == replaced


codecs.register_error("test-replace", lambda error: ("\ufffd", error.start + 1))
PIECES = [b"ab", b"\\u4E2D", b"\\uD83D\\uDE00", b"\\uD800", b"\\uDC00", b"\\u12", b"\\uZZ",
          b"\\", b"\\\\", b"\xd6\xd0", b"\xb0", b"\0", b"\x80", b"\xff", b"\xb0\x41", b"\\u"]


def test_replace_and_ignore_give_what_a_handler_called_at_each_fault_gives():
    rng = random.Random(32)
    for _ in range(3000):
        data = b"".join(rng.choice(PIECES) for _ in range(rng.randrange(1, 16)))
        by_handler = mirvane.decode(data, "test-replace")
        assert mirvane.decode(data, "replace") == by_handler, data
        assert mirvane.decode(data, "ignore") == mirvane.decode(data, "test-drop"), data


codecs.register_error("test-drop", lambda error: ("", error.start + 1))


@pytest.mark.parametrize("errors", ["replace", "ignore", "test-replace", "strict"])
def test_the_decoder_counts_its_faults(errors):
    decoder = mirvane.IncrementalDecoder(errors)
    assert (decoder.faults, decoder.first_fault) == (0, None)
    try:
        decoder.decode(b"a\x80b\xb0")
        decoder.decode(b"\x41\xff\0", final=True)  # the held lead byte's trail is no trail
        decoder.decode(b"\xb0", final=True)  # a new input, cut short
    except UnicodeDecodeError:
        pass
    assert decoder.faults == (1 if errors == "strict" else 4)
    assert decoder.first_fault == 1
    decoder.reset()
    assert (decoder.faults, decoder.first_fault) == (0, None)
    decoder.errors = "replace"
    decoder.decode(b"ab", final=True)
    decoder.decode(b"c\x80")  # offsets go on from one input to the next
    assert (decoder.faults, decoder.first_fault) == (1, 3)


def test_the_fault_count_and_first_offset_whatever_the_cuts_and_handlers():
    rng = random.Random(12)
    seen = []
    codecs.register_error("test-seen", lambda error: seen.append(error.start) or ("", error.end))
    for _ in range(1000):
        data = b"".join(rng.choice(PIECES) for _ in range(rng.randrange(1, 16)))
        seen.clear()
        mirvane.decode(data, "test-seen")
        expected = (len(seen), seen[0] if seen else None)
        # The handling may change between pieces, from a mode of the core's to a handler doing
        # the same, which carries the bytes held back from one to the other.
        same = rng.choice([("replace", "test-replace"), ("ignore", "test-drop")])
        decoder = mirvane.IncrementalDecoder()
        pieces, at = [], 0
        while at < len(data):
            decoder.errors = rng.choice(same)
            step = rng.choice([1, 2, 3, 7, 50])
            pieces.append(decoder.decode(data[at:at + step]))
            at += step
        pieces.append(decoder.decode(b"", final=True))
        assert (decoder.faults, decoder.first_fault) == expected, data
        assert "".join(pieces) == mirvane.decode(data, same[0]), data
