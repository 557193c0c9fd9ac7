"""The codec's StreamReader and StreamWriter, through codecs.open, codecs.getreader and
getwriter, and codecs.EncodedFile: random cuts, readline, seek(0)."""

import codecs
import importlib.metadata
import io
import random

import pytest

import mirvane
from test_incremental import DECODE_PIECES, ENCODE_PIECES


class Trickle(io.BytesIO):
    """A byte stream that gives fewer bytes than asked for, as a pipe or socket may."""

    def __init__(self, data, rng):
        super().__init__(data)
        self.rng = rng

    def read(self, size=-1):
        if size is None or size < 0:
            size = 1 << 20
        return super().read(min(size, self.rng.choice([1, 1, 2, 3, 7, 40])))


def test_codecs_open_writes_reads_lines_and_seeks_back(tmp_path):
    path = tmp_path / "text.txt"
    lines = ["中文 caf\u00e9\n", "\U0001F600 \\u0041\n", "a\ud83d", "\ude00 end \\u12"]
    with codecs.open(path, "w", "gb2312-escaped") as out:
        for line in lines:
            out.write(line)
    assert path.read_bytes() == mirvane.encode("".join(lines))
    with codecs.open(path, "r", "gb2312-escaped") as back:
        # The escape written as text reads as its character; an escape cut short by the end of
        # the file stays as text.
        assert back.readline() == lines[0]
        assert back.readline() == "\U0001F600 \\u0041\n".replace("\\u0041", "A")
        assert back.readline() == "a\U0001F600 end \\u12"
        assert back.readline() == ""
        back.seek(0)
        assert back.read() == mirvane.decode(path.read_bytes())


@pytest.mark.parametrize("errors", ["replace", "surrogateescape", "ignore"])
def test_a_reader_over_random_cuts_reads_the_whole_input(errors):
    rng = random.Random(4)
    for _ in range(200):
        whole = b"".join(rng.choice(DECODE_PIECES) for _ in range(rng.randrange(1, 30)))
        expected = mirvane.decode(whole, errors)
        reader = codecs.getreader("gb2312-escaped")(Trickle(whole, rng), errors)
        assert reader.read() == expected, whole
        reader = codecs.getreader("gb2312-escaped")(Trickle(whole, rng), errors)
        assert "".join(iter(reader.readline, "")) == expected, whole
        reader.seek(0)
        assert reader.read(rng.randrange(1, 9)) + reader.read() == expected, whole


def test_a_reader_meets_a_fault_as_the_utf_8_reader_meets_it():
    # The byte 80 is a fault in UTF-8 too: what reads before it and where it is raised are
    # codecs.StreamReader's, the same for both.
    data = b"line\nab\x80cd\n"
    for read in (lambda reader: reader.readline(), lambda reader: reader.read(3),
                 lambda reader: reader.readlines()):
        outcomes = []
        for name in ("utf-8", "gb2312-escaped"):
            reader = codecs.getreader(name)(io.BytesIO(data))
            try:
                outcomes.append(read(reader))
            except UnicodeDecodeError as error:
                outcomes.append((error.object[error.start:error.end], reader.read(2)))
        assert outcomes[0] == outcomes[1]


def test_a_writer_over_random_cuts_writes_the_whole_text():
    rng = random.Random(5)
    for _ in range(200):
        whole = "".join(rng.choice(ENCODE_PIECES) for _ in range(rng.randrange(1, 30)))
        buffer = io.BytesIO()
        writer = codecs.getwriter("gb2312-escaped")(buffer, "replace")
        at = 0
        while at < len(whole):
            step = rng.randrange(1, 6)
            writer.write(whole[at:at + step])
            at += step
        assert buffer.getvalue() == mirvane.encode(whole, "replace"), ascii(whole)
        writer.write("\ud83d")
        writer.seek(0)  # a new text: what was due after the surrogate is forgotten
        buffer.truncate()
        writer.write("a")
        assert buffer.getvalue() == b"a"


def test_encoded_file_recodes_both_ways():
    escaped = mirvane.encode("中文 caf\u00e9 \U0001F600\n")
    utf8 = "中文 caf\u00e9 \U0001F600\n".encode()
    assert codecs.EncodedFile(io.BytesIO(escaped), "utf-8", "gb2312-escaped").read() == utf8
    target = io.BytesIO()
    codecs.EncodedFile(target, "utf-8", "gb2312-escaped").write(utf8)
    assert target.getvalue() == escaped


def test_the_version_is_the_packages():
    assert mirvane.__version__ == importlib.metadata.version("mirvane")
