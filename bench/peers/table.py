"""Writes bench/peer-bench's results as markdown: what was measured, and one table.

    python3 table.py RESULTS.tsv TEXT.utf16le REPLACED.utf16le VERSION...

RESULTS holds one line per measurement: direction, size, form, who, seconds per conversion,
input bytes. TEXT and REPLACED are the largest encode inputs, Mirvane's and the peers'; the
versions name iconv, Python, the JDK and Rust."""
import statistics
import sys

PEERS = [("c-iconv", "the C library's iconv"), ("gnu-libiconv", "GNU libiconv"),
         ("python", "Python"), ("jdk", "JDK"), ("encoding-rs", "encoding_rs")]
MIRVANE_WAYS = {
    ("decode", "codec"): "`Codec::Decode`", ("decode", "exported"): "`Usc2ToUtf8`",
    ("decode", "stream"): "`DecodeStream`, 64 KiB", ("encode", "codec"): "`Codec::Encode`",
    ("encode", "exported"): "`Utf16ToUsc2`", ("encode", "stream"): "`EncodeStream`, 64 KiB",
}

# Mirvane's ways are timed at each vector level, named WAY@LEVEL.
LEVELS = ["scalar", "sse2", "avx2", "avx512"]


def size_name(size):
    for shift, unit in ((20, "MiB"), (10, "KiB")):
        if size >= 1 << shift and size % (1 << shift) == 0:
            return f"{size >> shift} {unit}"
    return f"{size} B"


def text_counts(text_path, replaced_path):
    with open(text_path, "rb") as file:
        text = file.read().decode("utf-16-le")
    with open(replaced_path, "rb") as file:
        replaced = file.read().decode("utf-16-le")
    lacking = sum(1 for a, b in zip(text, replaced) if a != b)
    return len(text), lacking, text.count("\u30fb")


def explanation(characters, lacking, middle_dots, rounds, versions):
    share = 100.0 * lacking / characters
    return f"""
The text is Debian's `fortunes-zh` (its files `chinese`, `song100` and `tang300`: sayings and
notes in modern Chinese, Tang and Song poems), as it is, repeated to each size. Of the
{characters:,} characters of the largest text, {lacking:,} ({share:.1f} %) are characters GB2312
lacks, as iconv answers: no-break spaces, middle dots and traditional forms above all.

- **decode**: every converter reads the same bytes, the escaped GB2312 that Mirvane's encoder
  writes for the text. Its escapes are plain ASCII to the peers, which keep them as they stand;
  Mirvane turns them into their characters. Mirvane and iconv give UTF-8, encoding_rs a Rust
  `String`, Python a `str`, the JDK a `String`.
- **encode**: Mirvane reads the text's UTF-16 and writes an escape for each character GB2312
  lacks. No peer writes that format, and iconv in one call cannot go past such a character at
  all; what the others do with one is replace it (`?` from Python's `errors="replace"`, the
  JDK's `getBytes` and iconv's `//TRANSLIT` where it knows no transliteration; a numeric
  character reference from encoding_rs). So every peer encodes the same text with those
  characters already replaced by `?`: it writes what its own replacement would, and never
  takes its slow path for a character it lacks, which is the kindest case for it, while
  Mirvane does the work of the escapes. iconv reads UTF-16LE, Python a `str`, the JDK a
  `String` (its `char[]` for pieces), encoding_rs a Rust `String` of UTF-8.
  encoding_rs's GBK has U+00B7 where iconv's GB2312 has U+30FB, so it writes the text's
  {middle_dots:,} U+30FB as references.
- **whole** is one call on the whole buffer: `Codec` and the exported functions (default
  allocator, a new result each call), iconv (one `iconv` call into a new block sized from a
  bound, the descriptor kept open as a `Codec` keeps its own), `bytes.decode`/`str.encode`,
  for the JDK the faster of `new String(bytes, charset)`/`String.getBytes(charset)` and a
  kept `CharsetDecoder`/`CharsetEncoder` over the whole buffer into a new array,
  `decode_without_bom_handling`/`encode` (built with encoding_rs's `fast-gb-hanzi-encode`).
  **64 KiB** feeds 64 KiB of the input per call (32,768 UTF-16 units, or 64 KiB of UTF-8 cut
  back to a character for encoding_rs) to the streaming form: Mirvane's streams, iconv into one
  reused buffer, Python's incremental codecs, the JDK's `CharsetDecoder`/`CharsetEncoder` into
  one reused buffer, encoding_rs's `Decoder::decode_to_utf8`/`Encoder::encode_from_utf8`.

Each program times itself the same way: enough conversions in a row to read 16 MiB in each
repetition, three repetitions to warm up (the JDK's compiler included), then the median of
seven, in seconds per conversion. Each program runs {rounds} times, taking turns with all the others,
and each cell is the median of its runs. MB/s count the bytes of Mirvane's input for the case
(escaped GB2312 for decode, UTF-16LE for encode), whatever form a peer reads the text in, so
that MB/s compare as times do. Each peer's cell is its MB/s and, in parentheses, Mirvane's time
over the peer's (below 1: Mirvane is faster); the last column is Mirvane's MB/s over the fastest
peer's. Versions: {"; ".join(versions)}.
"""


def table(lines):
    results = {}
    cases = []
    for line in lines:
        direction, size, form, who, seconds, input_bytes = line.split("\t")
        case = (direction, int(size), form)
        if case not in results:
            results[case] = {}
            cases.append(case)
        results[case].setdefault(who, []).append(float(input_bytes) / float(seconds) / 1e6)
    for speeds in results.values():
        for who, rounds in speeds.items():
            speeds[who] = statistics.median(rounds)
    rows = ["| case | Mirvane | Mirvane MB/s | "
            + " | ".join(name for _, name in PEERS) + " | over the fastest peer |",
            "|---|---|---:|" + "---:|" * len(PEERS) + "---:|"]
    for direction in ("decode", "encode"):
        for case in (c for c in cases if c[0] == direction):
            speeds = results[case]
            fastest = max(speeds[who] for who, _ in PEERS if who in speeds)
            for (way_direction, way), label in MIRVANE_WAYS.items():
                for level in LEVELS:
                    who = f"{way}@{level}"
                    if way_direction != direction or who not in speeds:
                        continue
                    mirvane = speeds[who]
                    cells = [f"{speeds[peer]:.0f} ({speeds[peer] / mirvane:.2f})"
                             if peer in speeds else "" for peer, _ in PEERS]
                    rows.append(f"| {direction}/{size_name(case[1])} | {label}, {level} | "
                                f"{mirvane:.0f} | " + " | ".join(cells)
                                + f" | {mirvane / fastest:.2f} |")
    return "\n".join(rows)


def main():
    results_path, text_path, replaced_path = sys.argv[1:4]
    with open(results_path) as file:
        lines = [line.rstrip("\n") for line in file if line.strip()]
    # Every way runs the same number of rounds: the first way's lines count them.
    rounds = sum(line.split("\t")[:4] == lines[0].split("\t")[:4] for line in lines)
    print(explanation(*text_counts(text_path, replaced_path), rounds, sys.argv[4:]))
    print(table(lines))


if __name__ == "__main__":
    main()
