"""The recipe's file work apart from its cluster: the mistakes a run refuses before anything is
written, the permissions an output gets, and the partial output that a killed run leaves."""

import os
import signal
import stat
import subprocess
import sys
import time

import pytest

distributed = pytest.importorskip("distributed")

from mirvane.cluster import convert_file, convert_folder  # noqa: E402

# No scheduler listens here: every mistake below is refused before a client is opened.
NO_SCHEDULER = "tcp://127.0.0.1:9"


def snapshot(root):
    return sorted((str(p.relative_to(root)), p.read_bytes() if p.is_file() else None)
                  for p in root.rglob("*"))


@pytest.mark.parametrize("source, target, options, error", [
    ("in", "out", {"block_size": 0}, ValueError),
    ("in", "out", {"block_size": -1}, ValueError),
    ("in", "out", {"errors": "surrogateescape"}, ValueError),
    ("in", "out", {"direction": "both"}, ValueError),
    ("missing", "out", {}, FileNotFoundError),
    ("in/a.txt", "out", {}, NotADirectoryError),
    ("in", "in/a.txt", {}, NotADirectoryError),
    ("in", "in", {}, ValueError),
    ("in", "in/", {}, ValueError),
    ("in", "in/sub/out", {}, ValueError),
    ("in/sub", "in", {}, ValueError),
    ("in", "link-to-in", {}, ValueError),
])
def test_a_mistaken_run_is_refused_before_anything_is_written(tmp_path, source, target, options,
                                                              error):
    (tmp_path / "in" / "sub").mkdir(parents=True)
    (tmp_path / "in" / "a.txt").write_bytes(b"a")
    (tmp_path / "in" / "sub" / "b.txt").write_bytes(b"b")
    (tmp_path / "link-to-in").symlink_to(tmp_path / "in")
    before = snapshot(tmp_path)
    with pytest.raises(error):
        convert_folder(NO_SCHEDULER, tmp_path / source, tmp_path / target, **options)
    assert snapshot(tmp_path) == before


@pytest.mark.parametrize("block_size", [0, -1])
def test_a_task_refuses_a_block_size_below_one(tmp_path, block_size):
    (tmp_path / "in").write_bytes(b"a")
    with pytest.raises(ValueError):
        convert_file(tmp_path / "in", tmp_path / "out", block_size=block_size)
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("mode", [None, 0o600, 0o640, 0o755, 0o444, 0o4711])
def test_an_output_gets_the_permissions_the_tool_gives_it(mirvane_tool, tmp_path, mode):
    (tmp_path / "in").write_bytes("中文".encode("gb2312"))
    modes = []
    for name, convert in [
        ("tool", lambda out: subprocess.run([mirvane_tool, "decode", "-o", out, "in"],
                                            cwd=tmp_path, check=True)),
        ("recipe", lambda out: convert_file(tmp_path / "in", out)),
    ]:
        out = tmp_path / name
        if mode is not None:
            out.write_bytes(b"old")
            out.chmod(mode)
        convert(out)
        assert out.read_text() == "中文"
        modes.append(stat.S_IMODE(out.stat().st_mode))
    assert modes[1] == modes[0]


def test_through_a_link_the_file_it_leads_to_is_replaced(tmp_path):
    (tmp_path / "in").write_bytes(b"new")
    (tmp_path / "file").write_bytes(b"old")
    (tmp_path / "link").symlink_to("file")
    convert_file(tmp_path / "in", tmp_path / "link")
    assert (tmp_path / "link").is_symlink() and (tmp_path / "file").read_bytes() == b"new"


KILLED = """
import sys
from mirvane.cluster import convert_file
convert_file(sys.argv[1], sys.argv[2], block_size=1)
"""


def killed_mid_file(source, target):
    """Starts a conversion of ``source``, a FIFO given part of a file, into ``target`` in a
    process of its own, and kills it outright once its partial output is there: the partial
    output's name."""
    os.mkfifo(source)
    task = subprocess.Popen([sys.executable, "-c", KILLED, str(source), str(target)])
    with open(source, "wb") as fifo:
        fifo.write(b"part of a file\n")
        fifo.flush()
        deadline = time.monotonic() + 30
        while not (partials := [p for p in target.parent.iterdir() if p.name != target.name]):
            assert time.monotonic() < deadline and task.poll() is None
            time.sleep(0.01)
        task.send_signal(signal.SIGKILL)
        task.wait()
    source.unlink()
    return partials[0]


def test_a_killed_runs_partial_output_is_removed_by_the_next_run(tmp_path):
    target = tmp_path / "out"
    (target / "sub").mkdir(parents=True)
    partial = killed_mid_file(tmp_path / "fifo", target / "sub" / "big.txt")
    assert partial.name.startswith(".big.txt.mirvane-")
    (tmp_path / "in").mkdir()
    (tmp_path / "in" / "a.txt").write_bytes(b"a")
    with distributed.LocalCluster(n_workers=1, processes=False, dashboard_address=None) as local:
        with distributed.Client(local, set_as_default=False) as client:
            # The folder that holds it, converted in turn, does not take it as an input.
            earlier = convert_folder(client, target, tmp_path / "earlier")
            report = convert_folder(client, tmp_path / "in", target)
    assert earlier.converted == [] and [s.name for s in earlier.skipped] == [
        f"sub/{partial.name}"]
    assert report.converted == ["a.txt"]
    assert sorted(p.name for p in target.rglob("*")) == ["a.txt", "sub"]
