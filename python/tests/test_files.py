"""Text files through open() and io.TextIOWrapper: written and read line by line, with the
newline handling of any codec, tell() and seek()."""

import io

import mirvane  # noqa: F401  registers the codec

LINES = ["中文 caf\u00e9 \u20ac5\n", "\U0001F600 and \\u0041\r\n", "\ud83d\n", "plain\n", "末行"]


def test_written_and_read_back_line_by_line(tmp_path):
    path = tmp_path / "text.txt"
    with open(path, "w", encoding="gb2312-escaped", newline="") as out:
        for line in LINES:
            out.write(line)
    raw = path.read_bytes()
    assert raw == mirvane.encode("".join(LINES))
    with open(path, encoding="gb2312-escaped", newline="") as back:
        # The escape in the text is read as one; the lone surrogate's escape, which no low
        # surrogate's follows, is dropped.
        assert list(back) == [LINES[0], "\U0001F600 and A\r\n", "\n", "plain\n", "末行"]
    with open(path, encoding="gb2312-escaped") as back:  # universal newlines
        assert back.read().count("\r") == 0


def test_a_surrogate_at_the_end_of_a_write_reaches_the_file(tmp_path):
    path = tmp_path / "pair.txt"
    with open(path, "w", encoding="gb2312-escaped") as out:
        out.write("x\ud83d")
        out.flush()
        assert path.read_bytes() == b"x\\uD83D"
        out.write("\ude00y")
    assert path.read_bytes() == b"x\\uD83D\\uDE00y"


def test_tell_and_seek_return_to_each_line(tmp_path):
    path = tmp_path / "lines.txt"
    text = "".join("第%d行 \\u4E2D\\uD83D\\uDE00 %s\n" % (i, "x" * (i % 7)) for i in range(3000))
    path.write_bytes(text.encode("gb2312"))  # the escapes are text here, decoded on reading
    with open(path, encoding="gb2312-escaped") as back:
        marks = []
        while True:
            marks.append(back.tell())
            line = back.readline()
            if not line:
                break
            assert line.endswith(" 中\U0001F600 " + "x" * ((len(marks) - 1) % 7) + "\n")
        for k in (2999, 0, 1234, 17):
            back.seek(marks[k])
            assert back.readline().startswith("第%d行" % k)
            back.read(3)  # and from the middle of a line
            middle = back.tell()
            rest = back.readline()
            back.seek(middle)
            assert back.readline() == rest


def test_text_io_wrapper_over_bytes():
    buffer = io.BytesIO()
    wrapper = io.TextIOWrapper(buffer, encoding="gb2312-escaped", errors="replace")
    wrapper.write("a\0b\n")
    wrapper.flush()
    assert buffer.getvalue() == b"a?b\n"
    reader = io.TextIOWrapper(io.BytesIO(b"ok\n\x80\n"), encoding="gb2312-escaped",
                              errors="replace")
    assert reader.readlines() == ["ok\n", "\ufffd\n"]
