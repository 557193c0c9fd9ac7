"""The shared table through decode, encode and the registered codec, wrong types, and many
threads at once."""

import codecs
import threading

import pytest

import mirvane
from conftest import DECODER_CASES, ENCODER_CASES, text_of_utf16le

codecs.register_error("test-end-here", lambda error: ("", len(error.object)))


@pytest.mark.parametrize("escaped, utf8, invalid_at", DECODER_CASES)
def test_decoder_cases(escaped, utf8, invalid_at):
    if invalid_at is None:
        expected = utf8.decode("utf-8", "surrogatepass")
        assert mirvane.decode(escaped) == expected
        assert escaped.decode("gb2312-escaped") == expected
        assert mirvane.decode(memoryview(bytearray(escaped))) == expected
    else:
        with pytest.raises(UnicodeDecodeError) as refused:
            escaped.decode("gb2312-escaped")
        assert (refused.value.encoding, refused.value.object) == ("gb2312-escaped", escaped)
        assert refused.value.start == invalid_at


@pytest.mark.parametrize("utf16le, escaped, _", ENCODER_CASES)
def test_encoder_cases(utf16le, escaped, _):
    text = text_of_utf16le(utf16le)
    # The handler that drops everything from the zero on gives what Codec gives.
    assert mirvane.encode(text, "test-end-here") == escaped
    assert text.encode("gb2312-escaped", "test-end-here") == escaped
    if len(mirvane.encode(text, "replace")) == len(escaped):  # no zero ends the text
        assert mirvane.encode(text) == escaped == text.encode("gb2312-escaped")


def test_names_python_normalises_find_the_codec():
    for name in ("gb2312-escaped", "GB2312_Escaped", "gb2312 escaped"):
        assert codecs.lookup(name).name == "gb2312-escaped"
    assert "中\\u20AC".encode("GB2312 escaped") == b"\xd6\xd0\\u20AC"


@pytest.mark.parametrize("call, argument", [
    (mirvane.decode, "text"), (mirvane.encode, b"bytes"), (mirvane.encode, 5),
    (mirvane.decode, 5), (lambda data: mirvane.IncrementalDecoder().decode(data), "text"),
    (lambda data: mirvane.IncrementalEncoder().encode(data), b"bytes"),
    (lambda data: mirvane.decode(b"x", errors=data), 1),
])
def test_wrong_types_raise_type_error(call, argument):
    with pytest.raises(TypeError):
        call(argument)


def test_many_threads_give_each_its_own_result():
    # Large enough that each call converts with the GIL released, in several pieces.
    texts = [("第%d行 caf\u00e9 \U0001F600 \u20ac\n" % i) * 60000 for i in range(4)]
    expected = [(mirvane.encode(text), text) for text in texts]
    results = [None] * len(texts)

    def convert(k):
        encoded = mirvane.encode(texts[k])
        results[k] = (encoded, mirvane.decode(encoded))

    threads = [threading.Thread(target=convert, args=(k,)) for k in range(len(texts))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == expected


PIECES = "x" * 300_000  # more than one piece of the decoder's input


@pytest.mark.parametrize("text", [
    PIECES + "caf\u00e9" + PIECES + "中文" + PIECES + "\U0001F600 end",  # wider piece by piece
    PIECES + "\U0001F600" + PIECES,
    "中文" + PIECES + "\u00e9",  # narrower pieces after a wide one
])
def test_large_texts_whose_widest_character_comes_late(text):
    decoded = mirvane.decode(mirvane.encode(text))
    assert decoded == text


@pytest.mark.parametrize("errors, tail", [("surrogateescape", "\udc80"), ("replace", "\ufffd"),
                                          ("ignore", "")])
def test_a_handler_replacement_after_a_large_ascii_text(errors, tail):
    assert mirvane.decode(PIECES.encode() + b"\x80", errors) == PIECES + tail
