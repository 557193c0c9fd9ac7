"""A folder converted on a LocalCluster of two worker processes, each file one task: the
outputs are the mirvane tool's, byte for byte, and each refused file is reported with the
offset the tool gives. Small blocks put escapes, double-byte characters, UTF-8 sequences and
faults across the blocks' edges."""

import re
import subprocess

import pytest

distributed = pytest.importorskip("distributed")

from mirvane.cluster import convert_folder  # noqa: E402

BLOCK = 1000

DECODE_LINE = "第{}行 caf\\u00E9 \\u20AC5 \\uD83D\\uDE00 \\uD83D 中文 \\\\u0041\r\n"
ENCODE_LINE = "第{}行 café €5 😀 中文 \\u0041 \u3042\u0E01\n"

# name: contents, in the escaped GB2312 that is decoded, and the UTF-8 that is encoded.
DECODE_FILES = {
    "small.txt": "中文 and \\u4E2D\\u6587\n".encode("gb2312"),
    "big.txt": "".join(DECODE_LINE.format(i) for i in range(700)).encode("gb2312"),
    "子目录/中文名.txt": "你好，世界 \\uFF01".encode("gb2312"),
    "empty.txt": b"",
    # Refused: a double-byte character cut by the block's edge, a fault after an escape held
    # back at the edge, a zero byte after a lead byte, a lead byte at the end.
    "refused/cut-character.txt": b"a" * (BLOCK - 1) + b"\xb0\x20" + b"b" * 10,
    "refused/after-held-escape.txt": b"a" * (BLOCK - 6) + b"\\uD83D\x80" + b"b" * 10,
    "refused/zero.txt": "中".encode("gb2312") + b"\xb0\x00\xb0\xa1",
    "refused/lead-at-end.txt": "中文".encode("gb2312") * 600 + b"\xb0",
}
ENCODE_FILES = {
    "small.txt": "中文 and €\n".encode(),
    "big.txt": "".join(ENCODE_LINE.format(i) for i in range(900)).encode(),
    "子目录/中文名.txt": "你好，世界！\U0001F600".encode(),
    "empty.txt": b"",
    # Refused: a sequence cut short by the block's edge and what follows it, a zero byte, a
    # sequence that the input's end cuts.
    "refused/cut-sequence.txt": b"a" * (BLOCK - 2) + b"\xe4\xb8A" + b"b" * 10,
    "refused/zero.txt": "中文".encode() + b"\xe4\x00",
    "refused/end.txt": "中文".encode() * 500 + b"\xf0\x9f\x98",
}


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                  dashboard_address=None) as local:
        yield local


def write_folder(root, files):
    for name, data in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_bytes(data)


def tool_result(tool, direction, source, target):
    """The tool's output file's bytes, or the offset it refuses the file at."""
    target.parent.mkdir(parents=True, exist_ok=True)
    run = subprocess.run([tool, direction, "-o", str(target), str(source)], capture_output=True,
                         text=True)
    if run.returncode == 0:
        return target.read_bytes()
    refused = re.search(r": byte (\d+): ", run.stderr)
    assert refused, run.stderr
    return int(refused.group(1))


@pytest.mark.parametrize("direction, files, through", [
    ("decode", DECODE_FILES, "client"),
    ("encode", ENCODE_FILES, "address"),
])
def test_a_folder_converts_as_the_tool_converts_each_file(cluster, mirvane_tool, tmp_path,
                                                          direction, files, through):
    source, target = tmp_path / "in", tmp_path / "out"
    write_folder(source, files)
    if through == "client":
        with distributed.Client(cluster) as client:
            report = convert_folder(client, source, target, direction, block_size=BLOCK)
    else:
        report = convert_folder(cluster.scheduler_address, source, target, direction,
                                block_size=BLOCK)

    expected = {name: tool_result(mirvane_tool, direction, source / name, tmp_path / "tool" / name)
                for name in files}
    got = {name: (target / name).read_bytes() for name in report.converted}
    got.update((refusal.name, refusal.offset) for refusal in report.refused)
    assert got == expected
    assert sorted(report.converted) == sorted(n for n in files if not n.startswith("refused/"))
    # A refused file leaves nothing behind: no output, no partial one under another name.
    assert sorted(str(p.relative_to(target)) for p in target.rglob("*") if p.is_file()) == \
        sorted(report.converted)
