"""Refusals with their start and end, and every kind of error handler, as Python's own codecs
call them."""

import codecs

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


def test_a_handler_resuming_outside_the_input_is_an_index_error():
    codecs.register_error("test-far", lambda error: ("", 100))
    with pytest.raises(IndexError):
        mirvane.decode(b"\x80", "test-far")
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
