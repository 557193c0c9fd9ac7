"""Python's gb2312 codec, timed as bench/peers times every peer.

    python3 python_peer.py decode|encode whole|pieces FILE

decode reads GB2312 bytes into a str; encode reads UTF-16LE, takes it as a str and encodes
that. whole converts the buffer in one call (bytes.decode, str.encode), pieces feeds the
codec's incremental decoder 64 KiB of bytes, or its encoder 32,768 characters, per call.
Prints the median seconds of one conversion and the size of what it gave (characters for
decode, bytes for encode)."""
import codecs
import math
import statistics
import sys
import time

PIECE_BYTES = 64 << 10
BYTES_PER_REPETITION = 16 << 20
WARM_UPS = 3
REPETITIONS = 7


def decode_pieces(data):
    decoder = codecs.getincrementaldecoder("gb2312")()
    size = 0
    # Slices of bytes: the decoder takes them faster than a memoryview's.
    for at in range(0, len(data), PIECE_BYTES):
        size += len(decoder.decode(data[at:at + PIECE_BYTES]))
    return size + len(decoder.decode(b"", final=True))


def encode_pieces(text):
    encoder = codecs.getincrementalencoder("gb2312")()
    size = 0
    for at in range(0, len(text), PIECE_BYTES // 2):
        size += len(encoder.encode(text[at:at + PIECE_BYTES // 2]))
    return size + len(encoder.encode("", final=True))


def conversion(direction, form, data):
    if direction == "decode":
        if form == "whole":
            return lambda: len(data.decode("gb2312"))
        return lambda: decode_pieces(data)
    text = data.decode("utf-16-le")
    if form == "whole":
        return lambda: len(text.encode("gb2312"))
    return lambda: encode_pieces(text)


def median_seconds(input_bytes, convert):
    count = max(1, math.ceil(BYTES_PER_REPETITION / max(1, input_bytes)))
    seconds = []
    for repetition in range(WARM_UPS + REPETITIONS):
        start = time.perf_counter()
        for _ in range(count):
            convert()
        if repetition >= WARM_UPS:
            seconds.append((time.perf_counter() - start) / count)
    return statistics.median(seconds)


def main():
    direction, form, path = sys.argv[1:4]
    with open(path, "rb") as file:
        data = file.read()
    convert = conversion(direction, form, data)
    size = convert()
    print(f"{median_seconds(len(data), convert):.9f} {size}")


if __name__ == "__main__":
    main()
