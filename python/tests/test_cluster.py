"""A folder converted on a LocalCluster of two worker processes, each file one task: in strict
mode the outputs are the mirvane tool's, byte for byte, and each refused file is reported with
the offset and the reason the tool gives; in the other modes each file is the package's
conversion of it whole, with its faults counted. Small blocks put escapes, double-byte
characters, UTF-8 sequences and faults across the blocks' edges. A worker killed mid-file, or a
task that fails, leaves no partial output behind."""

import codecs
import os
import re
import signal
import subprocess
import sys
import threading
import time

import pytest

distributed = pytest.importorskip("distributed")

import mirvane  # noqa: E402
from mirvane.cluster import Faults, Skipped, convert_file, convert_folder  # noqa: E402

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
    # back at the edge, a byte outside GB2312's rows, a zero byte, a lead byte at the end.
    "refused/cut-character.txt": b"a" * (BLOCK - 1) + b"\xb0\x20" + b"b" * 10,
    "refused/after-held-escape.txt": b"a" * (BLOCK - 6) + b"\\uD83D\x80" + b"b" * 10,
    "refused/not-a-row.txt": "中文".encode("gb2312") + b"\xff",
    "refused/zero.txt": "中".encode("gb2312") + b"\x00\xb0\xa1",
    "refused/lead-at-end.txt": "中文".encode("gb2312") * 600 + b"\xb0",
}
ENCODE_FILES = {
    "small.txt": "中文 and €\n".encode(),
    "big.txt": "".join(ENCODE_LINE.format(i) for i in range(900)).encode(),
    "子目录/中文名.txt": "你好，世界！\U0001F600".encode(),
    "empty.txt": b"",
    # Refused: a sequence cut short by the block's edge and what follows it, a lead cut by a
    # zero byte, a sequence that the input's end cuts.
    "refused/cut-sequence.txt": b"a" * (BLOCK - 2) + b"\xe4\xb8A" + b"b" * 10,
    "refused/zero.txt": "中文".encode() + b"\xe4\x00",
    "refused/end.txt": "中文".encode() * 500 + b"\xf0\x9f\x98",
}


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                  dashboard_address=None) as local:
        yield local


@pytest.fixture(scope="module")
def client(cluster):
    with distributed.Client(cluster, set_as_default=False) as opened:
        yield opened


def write_folder(root, files):
    for name, data in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_bytes(data)


def files_under(root):
    return sorted(str(p.relative_to(root)) for p in root.rglob("*") if p.is_file())


def tool_result(tool, direction, source, target, *options):
    """The tool's output file's bytes and its report of faults, or the offset it refuses the
    file at and why."""
    target.parent.mkdir(parents=True, exist_ok=True)
    run = subprocess.run([tool, direction, *options, "-o", str(target), str(source)],
                         capture_output=True, text=True)
    if run.returncode == 0:
        return target.read_bytes(), run.stderr
    refused = re.search(r": byte (\d+): (.*)\n", run.stderr)
    assert refused, run.stderr
    return int(refused.group(1)), refused.group(2)


@pytest.mark.parametrize("direction, files, through", [
    ("decode", DECODE_FILES, "client"),
    ("encode", ENCODE_FILES, "address"),
])
def test_a_folder_converts_as_the_tool_converts_each_file(cluster, client, mirvane_tool, tmp_path,
                                                          direction, files, through):
    source, target = tmp_path / "in", tmp_path / "out"
    write_folder(source, files)
    # What is not converted, and is reported: links, special files, an interrupted run's output.
    (source / "link.txt").symlink_to(source / "small.txt")
    (source / "linked-folder").symlink_to(source / "子目录")
    os.mkfifo(source / "子目录" / "fifo")
    (source / ".old.txt.mirvane-0123abcd").write_bytes(b"partial")
    report = convert_folder(client if through == "client" else cluster.scheduler_address,
                            source, target, direction, block_size=BLOCK)

    expected = {name: tool_result(mirvane_tool, direction, source / name, tmp_path / "tool" / name)
                for name in files}
    got = {name: ((target / name).read_bytes(), "") for name in report.converted}
    got.update((refusal.name, (refusal.offset, refusal.reason)) for refusal in report.refused)
    assert got == expected
    assert report.converted == sorted(n for n in files if not n.startswith("refused/"))
    assert report.skipped == [
        Skipped(".old.txt.mirvane-0123abcd", "the partial output of an interrupted run"),
        Skipped("link.txt", "a symbolic link"), Skipped("linked-folder", "a symbolic link"),
        Skipped("子目录/fifo", "a FIFO")]
    # A refused file leaves nothing behind: no output, no partial one under another name.
    assert files_under(target) == report.converted


@pytest.mark.parametrize("data, offset, reason", [
    # The text before a zero byte reads as an end there, as the library reads it.
    (b"ab\xd6\x00cd", 2, "a lead byte D6 before a zero byte"),
    (b"\\uD83D\x00", 6, "a zero byte, which the text cannot carry"),
    (b"\\u12\x00", 4, "a zero byte, which the text cannot carry"),
    (b"ab\xb0", 2, "a lead byte B0 at the end"),
])
def test_a_refusal_is_placed_as_the_library_places_it(tmp_path, data, offset, reason):
    (tmp_path / "in").write_bytes(data)
    for block_size in (1, 3, len(data)):
        refusal = convert_file(tmp_path / "in", tmp_path / "out", block_size=block_size)
        assert (refusal.offset, refusal.reason) == (offset, reason), block_size
    assert not (tmp_path / "out").exists()


# Faults the error modes replace or leave out, across the blocks' edges (blocks of 7 bytes),
# and no zero byte, so that the tool's modes give the same bytes.
FAULTY = {
    "decode": {
        "faults.txt": b"ab\xffcd\xb0\x20ef" + "中文".encode("gb2312") + b"\\u12\x80\xa1\xa1\xb0",
        "clean.txt": "中文 \\u00E9".encode("gb2312"),
        "cut.txt": b"x" * 6 + b"\xd6\xd0\xff\xff\xff" + b"y" * 5 + b"\xd6",
    },
    "encode": {
        "faults.txt": "中文".encode() + b"\xff\xe4\xb8A\xed\xa0\x80\xf0\x9f\x98" + "é".encode(),
        "clean.txt": "中文 é".encode(),
        "cut.txt": b"x" * 6 + b"\xe4\xb8\xad\xe4\xb8" + b"y" * 5 + b"\xf0\x9f",
    },
}


def package_result(direction, data, errors):
    """The whole file's output through the package itself, the count of its faults and the
    offset of the first, counted by a handler that records each call."""
    starts = []

    def counting(error):
        starts.append(error.start)
        return codecs.lookup_error(errors)(error)

    codecs.register_error("test.counting", counting)
    if direction == "decode":
        output = mirvane.decode(data, "test.counting").encode()
    else:
        output = mirvane.encode(data.decode("utf-8", "test.counting"), "test.counting")
    return output, len(starts), min(starts, default=None)


def folder_faults(results):
    return [Faults(name, count, first) for name, (_, count, first) in sorted(results.items())
            if count]


@pytest.mark.parametrize("errors", ["replace", "ignore"])
@pytest.mark.parametrize("direction", ["decode", "encode"])
def test_error_modes_convert_each_file_as_the_package_converts_it_whole(client, tmp_path,
                                                                       direction, errors):
    source, target = tmp_path / "in", tmp_path / "out"
    write_folder(source, FAULTY[direction])
    report = convert_folder(client, source, target, direction, block_size=7, errors=errors)

    expected = {name: package_result(direction, data, errors)
                for name, data in FAULTY[direction].items()}
    assert {name: (target / name).read_bytes() for name in report.converted} == \
        {name: output for name, (output, _, _) in expected.items()}
    assert report.faults == folder_faults(expected)
    assert report.refused == []


@pytest.mark.parametrize("direction, data, errors, output, faults", [
    # A zero byte decodes as U+0000, as the package decodes it, and is no fault.
    ("decode", b"a\x00b\xff", "replace", "a\0b\ufffd".encode(), (1, 3)),
    ("decode", b"\xd6\x00\x00", "ignore", b"\0\0", (1, 0)),
    # In encode it is the escaped GB2312 encoder's fault, replaced as it replaces it.
    ("encode", b"a\xff\x00b\x00", "replace", b"a\\uFFFD?b?", (3, 1)),
    ("encode", b"a\x00", "ignore", b"a", (1, 1)),
])
def test_zero_bytes_convert_as_the_package_converts_them(tmp_path, direction, data, errors,
                                                         output, faults):
    (tmp_path / "in").write_bytes(data)
    for block_size in (1, 2, len(data)):
        outcome = convert_file(tmp_path / "in", tmp_path / "out", direction, block_size, errors)
        assert ((tmp_path / "out").read_bytes(), outcome.count, outcome.first) == \
            (output, *faults), block_size


def tool_has_error_modes(tool):
    return "--errors" in subprocess.run([tool, "--help"], capture_output=True, text=True).stdout


@pytest.mark.parametrize("direction", ["decode", "encode"])
def test_the_replace_mode_gives_the_tools_bytes_and_counts(client, mirvane_tool, tmp_path,
                                                           direction):
    if not tool_has_error_modes(mirvane_tool):
        pytest.skip("this mirvane tool has no --errors")
    source, target = tmp_path / "in", tmp_path / "out"
    write_folder(source, FAULTY[direction])
    report = convert_folder(client, source, target, direction, block_size=7, errors="replace")

    faults = {f.name: f"{f.count} faults replaced, the first at byte {f.first}"
              for f in report.faults}
    for name in FAULTY[direction]:
        output, stderr = tool_result(mirvane_tool, direction, source / name,
                                     tmp_path / "tool" / name, "--errors", "replace")
        assert (target / name).read_bytes() == output, name
        assert stderr == (f"mirvane: {source / name}: {faults[name]}\n" if name in faults else ""), \
            name


def test_a_worker_killed_mid_file_leaves_no_partial_output(cluster, client, tmp_path):
    source, target = tmp_path / "in", tmp_path / "out"
    write_folder(source, {"big.txt": b"a" * 400_000})
    outcome = []
    run = threading.Thread(target=lambda: outcome.append(
        convert_folder(client, source, target, block_size=1)))
    run.start()
    deadline = time.monotonic() + 60
    while not target.exists() or not any(target.iterdir()):
        assert time.monotonic() < deadline and run.is_alive()
        time.sleep(0.01)
    pids = client.run(os.getpid)
    busy = [address for address, keys in client.processing().items() if keys]
    os.kill(pids[busy[0]], signal.SIGKILL)
    run.join(120)
    # The task ran again on another worker, and the partial output of the first is gone.
    assert outcome[0].converted == ["big.txt"]
    assert files_under(target) == ["big.txt"] and (target / "big.txt").read_bytes() == b"a" * 400_000


ADDRESS_RUN = """
import sys
from mirvane.cluster import convert_folder
print(convert_folder(sys.argv[1], sys.argv[2], sys.argv[3]).converted)
"""


def test_a_run_given_an_address_prints_nothing_but_its_own(cluster, tmp_path):
    write_folder(tmp_path / "in", {"a.txt": b"a", "b.txt": b"b"})
    run = subprocess.run([sys.executable, "-c", ADDRESS_RUN, cluster.scheduler_address,
                          str(tmp_path / "in"), str(tmp_path / "out")],
                         capture_output=True, text=True, timeout=120)
    assert (run.returncode, run.stdout) == (0, "['a.txt', 'b.txt']\n")
    assert "never retrieved" not in run.stderr and "Traceback" not in run.stderr, run.stderr


def test_a_failed_task_lets_the_others_finish_before_the_run_raises(client, tmp_path):
    source, target = tmp_path / "in", tmp_path / "out"
    write_folder(source, {"big.txt": b"a" * 200_000, "sub/a.txt": b"a"})
    target.mkdir()
    (target / "sub").write_bytes(b"a file where the folder sub would be")
    with pytest.raises(OSError):
        convert_folder(client, source, target, block_size=1)
    assert files_under(target) == ["big.txt", "sub"]
    assert (target / "big.txt").read_bytes() == b"a" * 200_000
