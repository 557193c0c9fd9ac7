"""The measurements of bench/python-bench: the package's decode, encode and open() beside
Python's own gb2312 codec on the same real text, printed as a markdown section."""

import argparse
import datetime
import os
import platform
import statistics
import sys
import time
from pathlib import Path

import mirvane

FORTUNES = Path("/usr/share/games/fortunes")
FORTUNE_FILES = ("chinese", "song100", "tang300")  # UTF-8 Chinese; the .u8 names are links
TARGETS = {"decode": 3.0, "encode": 2.0, "file": 2.0}


def corpus_text():
    """The fortunes' text, one file after another."""
    return "".join((FORTUNES / name).read_text(encoding="utf-8") for name in FORTUNE_FILES)


def escaped_corpus(text, size):
    """The text repeated to about `size` bytes of escaped GB2312, cut after a line: the str
    and its escaped GB2312."""
    bytes_per_character = len(mirvane.encode(text)) / len(text)
    characters = int(size / bytes_per_character)
    string = (text * (characters // len(text) + 1))[:characters]
    string = string[:string.rindex("\n") + 1]
    return mirvane.encode(string), string


def calls_per_repetition(call):
    """As many calls as make a repetition last about a tenth of a second."""
    start = time.perf_counter()
    call()
    return max(1, int(0.1 / max(time.perf_counter() - start, 1e-9)))


def seconds_per_call(ours, theirs, repetitions):
    """The medians over `repetitions` of the time of one whole call of each, the two measured
    in turn, so that whatever else the machine runs weighs on both alike."""
    counts = (calls_per_repetition(ours), calls_per_repetition(theirs))
    times = ([], [])
    for _ in range(repetitions):
        for call, count, kept in zip((ours, theirs), counts, times):
            start = time.perf_counter()
            for _ in range(count):
                call()
            kept.append((time.perf_counter() - start) / count)
    return statistics.median(times[0]), statistics.median(times[1])


def read_lines(path, encoding):
    with open(path, encoding=encoding) as text:
        for _ in text:
            pass


def outside_gb2312(text):
    """The share of the text's characters that GB2312 lacks."""
    missing = sum(1 for c in text if not c.isascii() and not _in_gb2312(c))
    return missing / len(text)


def _in_gb2312(c):
    try:
        c.encode("gb2312")
        return True
    except UnicodeEncodeError:
        return False


def measure(sizes, file_bytes, repetitions, scratch):
    """Rows of (case, size asked for, bytes, mirvane's seconds, Python's seconds)."""
    text = corpus_text()
    rows = []
    for size in sizes:
        data, string = escaped_corpus(text, size)
        rows.append(("decode", size, len(data),
                     *seconds_per_call(lambda: mirvane.decode(data),
                                       lambda: data.decode("gb2312"), repetitions)))
        rows.append(("encode", size, len(data),
                     *seconds_per_call(lambda: mirvane.encode(string),
                                       lambda: string.encode("gb2312", "backslashreplace"),
                                       repetitions)))
    data, _ = escaped_corpus(text, file_bytes)
    path = Path(scratch) / "corpus.txt"
    path.write_bytes(data)
    try:
        read_lines(path, "gb2312-escaped")  # into the page cache
        rows.append(("file", file_bytes, len(data),
                     *seconds_per_call(lambda: read_lines(path, "gb2312-escaped"),
                                       lambda: read_lines(path, "gb2312"), repetitions)))
    finally:
        path.unlink()
    return rows, outside_gb2312(text)


def size_label(size):
    for unit, scale in (("MiB", 1 << 20), ("KiB", 1 << 10)):
        if size % scale == 0:
            return f"{size // scale} {unit}"
    return f"{size / 1e6:.0f} MB"


CASES = {
    "decode": ("`mirvane.decode(bytes)`", "`bytes.decode(\"gb2312\")`"),
    "encode": ("`mirvane.encode(str)`", "`str.encode(\"gb2312\", \"backslashreplace\")`"),
    "file": ("`open(path, encoding=\"gb2312-escaped\")`, line by line",
             "`open(path, encoding=\"gb2312\")`, line by line"),
}


def markdown(rows, missing_share, args):
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    lines = [
        "## The Python package beside Python's gb2312 codec",
        "",
        f"Written by `bench/python-bench` on {now}, commit {args.commit}.",
        f"Machine: {args.machine}; Python {platform.python_version()}, the package built by "
        f"pip as users build it; load average {args.load:.1f} when it began.",
        "",
        "The text is that of Debian's fortunes-zh (UTF-8 Chinese, of which "
        f"{missing_share:.1%} of the characters are outside GB2312), repeated to each size and "
        "made escaped GB2312 by `mirvane.encode`. Each figure is the median of "
        f"{args.repetitions} repetitions of whole calls on the same input, the package's and "
        "Python's taken in turn; MB/s count the "
        "escaped GB2312 bytes (decode's input, encode's output, the file's size), so each ratio "
        "is one of times. Python's gb2312 codec does less than the package: decoding, it leaves "
        "every `\\uXXXX` as six characters of text; encoding, it cannot write the characters "
        "GB2312 lacks, so it is measured with `errors=\"backslashreplace\"`, its nearest form of "
        "escaping (which goes through its error handler for each of them). The file is read "
        "from the page cache, `for line in file`, with the default newline handling.",
        "",
        "| Case | Size | mirvane MB/s | Python gb2312 MB/s | mirvane / Python | Target |",
        "|---|---|---:|---:|---:|---:|",
    ]
    for case, size, data_bytes, ours, theirs in rows:
        ratio = theirs / ours
        verdict = "met" if ratio >= TARGETS[case] else "not met"
        lines.append(f"| {CASES[case][0]} vs {CASES[case][1]} | {size_label(size)} | "
                     f"{data_bytes / ours / 1e6:.0f} | {data_bytes / theirs / 1e6:.0f} | {ratio:.2f}x | "
                     f"{TARGETS[case]:.0f}x, {verdict} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--sizes", default=f"{64 << 10} {1 << 20} {16 << 20}",
                        help="the sizes of the whole calls, in bytes")
    parser.add_argument("--file-bytes", type=int, default=100_000_000)
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--scratch", default=".")
    parser.add_argument("--commit", default="unknown")
    parser.add_argument("--machine", default=platform.processor() or "unknown")
    args = parser.parse_args()
    sizes = [int(size) for size in args.sizes.split()]
    args.load = os.getloadavg()[0]  # others' work on the machine weighs on every figure
    rows, missing_share = measure(sizes, args.file_bytes, args.repetitions, args.scratch)
    print(markdown(rows, missing_share, args))
    return 0


if __name__ == "__main__":
    sys.exit(main())
