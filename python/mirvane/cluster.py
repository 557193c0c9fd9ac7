"""Converting a folder of files on a Dask cluster: each file is one task, read and written in
blocks through the incremental codec, so that no file is ever whole in memory.

In strict mode the outputs are those of the ``mirvane`` tool, byte for byte: ``decode`` turns
escaped GB2312 into UTF-8, ``encode`` turns UTF-8 into escaped GB2312, and a file the tool
refuses is refused at the same byte offset, for the same reason. Dask is imported only when a
folder is converted, so the package works without it.
"""

from __future__ import annotations

import codecs
import os
import re
import secrets
import stat
from dataclasses import dataclass, field, replace
from pathlib import Path
from typing import TYPE_CHECKING, Callable, Optional, Union

from . import CODEC_NAME
from ._conversion import Refused, conversion_of

if TYPE_CHECKING:
    from distributed import Client

__all__ = ["BLOCK_SIZE", "CodecPlugin", "Faults", "FolderReport", "Refusal", "Skipped",
           "convert_file", "convert_folder"]

BLOCK_SIZE = 256 * 1024  # the tool's block

# The name of an output while it is written, beside its target: hidden, and told apart from any
# other file by its suffix, so that a run can remove those an interrupted run left.
_PARTIAL = re.compile(r"\..+\.mirvane-[0-9a-f]{8}", re.S)


@dataclass(frozen=True)
class Refusal:
    """A file that was not converted: its name (relative to the source folder), the offset of
    the first byte the conversion cannot take, counted from the start of the file, and why, in
    the tool's words."""

    name: str
    offset: int
    reason: str


@dataclass(frozen=True)
class Faults:
    """A file converted with ``errors="replace"`` or ``"ignore"`` that had faults: its name,
    how many were replaced (or left out), and the offset of the first."""

    name: str
    count: int
    first: int


@dataclass(frozen=True)
class Skipped:
    """A file of the source folder that is not converted, and why: a symbolic link, a file
    that is not a regular one, or the partial output of an interrupted run."""

    name: str
    why: str


@dataclass
class FolderReport:
    """The outcome of ``convert_folder``, each list in the order of the names, relative to the
    source folder: the files converted, the refusals, the converted files that had faults, and
    the files skipped."""

    converted: list[str] = field(default_factory=list)
    refused: list[Refusal] = field(default_factory=list)
    faults: list[Faults] = field(default_factory=list)
    skipped: list[Skipped] = field(default_factory=list)


def _checked_block_size(block_size: int) -> int:
    if block_size < 1:
        raise ValueError(f"block_size must be at least 1, not {block_size}")
    return block_size


def _open_partial(target: Path) -> tuple[Path, int]:
    """A new file beside ``target`` and its descriptor, with the permissions of ``target``, and
    its owner and group as far as the process may set them, where it exists; with those the
    umask leaves where not, as the tool's new files are."""
    partial = target.with_name(f".{target.name}.mirvane-{secrets.token_hex(4)}")
    descriptor = os.open(partial, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
    try:
        replaced = os.stat(target)
    except FileNotFoundError:
        return partial, descriptor
    try:
        for owner in (replaced.st_uid, -1):
            try:
                os.fchown(descriptor, owner, replaced.st_gid)
                break
            except PermissionError:
                pass  # neither is the process's to set: the new file keeps its own
        os.fchmod(descriptor, stat.S_IMODE(replaced.st_mode))
    except BaseException:
        os.close(descriptor)
        os.unlink(partial)
        raise
    return partial, descriptor


def convert_file(source: Union[str, os.PathLike], target: Union[str, os.PathLike],
                 direction: str = "decode", block_size: int = BLOCK_SIZE,
                 errors: str = "strict") -> Union[None, Refusal, Faults]:
    """Converts the file ``source`` into ``target`` (``direction`` is ``"decode"`` or
    ``"encode"``), reading ``block_size`` bytes at a time. ``errors`` is ``"strict"`` (a fault
    refuses the file, as the tool refuses it), ``"replace"`` or ``"ignore"``, as Python's
    handlers of those names replace or leave out each fault; in those two, a zero byte converts
    as the package converts it (U+0000 in decode, a fault of the encoder in encode), where the
    tool counts a fault in both. The output is written under a temporary name beside
    ``target`` and renamed to it only once the whole file has converted, so that ``target`` is
    never a partial output; through a symbolic link, the file it leads to is replaced. Gives
    None, or for a refused file a ``Refusal`` (``target`` is then as it was), or for one with
    faults the ``Faults``, both named ``source``. Errors of the files themselves (a missing
    source, a full disk) raise ``OSError``."""
    conversion = conversion_of(direction, errors)
    _checked_block_size(block_size)
    target = Path(os.path.realpath(target))
    target.parent.mkdir(parents=True, exist_ok=True)
    with open(source, "rb") as inp:
        partial, descriptor = _open_partial(target)
        try:
            with open(descriptor, "wb") as out:
                while block := inp.read(block_size):
                    out.write(conversion.convert(block, final=False))
                out.write(conversion.convert(b"", final=True))
            os.replace(partial, target)
        except Refused as refusal:
            os.unlink(partial)
            return Refusal(str(source), refusal.offset, refusal.reason)
        except BaseException:
            os.unlink(partial)
            raise
    if conversion.faults:
        return Faults(str(source), conversion.faults, conversion.first_fault)
    return None


class CodecPlugin:
    """A Dask worker plugin that registers the codec on every worker, those that join later
    included, so that any task there may name ``"gb2312-escaped"``. Its setup fails, and so
    does registering it, on a worker that lacks the package."""

    name = "mirvane-codec"

    def setup(self, worker) -> None:
        import mirvane  # noqa: F401  registers the codec
        codecs.lookup(CODEC_NAME)


def _checked_folders(source: Union[str, os.PathLike],
                     target: Union[str, os.PathLike]) -> tuple[Path, Path]:
    """Both folders, resolved; raises where the source is no folder, or where the folders
    overlap, since outputs would then replace inputs or become inputs themselves."""
    source, target = Path(source).resolve(), Path(target).resolve()
    if not source.exists():
        raise FileNotFoundError(f"no source folder {source}")
    if not source.is_dir():
        raise NotADirectoryError(f"the source {source} is not a folder")
    if target.exists() and not target.is_dir():
        raise NotADirectoryError(f"the target {target} is not a folder")
    if target == source or source in target.parents or target in source.parents:
        raise ValueError(f"the target {target} and the source {source} overlap: outputs would "
                         "replace inputs or be taken as inputs")
    return source, target


def _kind(mode: int) -> str:
    if stat.S_ISLNK(mode):
        return "a symbolic link"
    if stat.S_ISFIFO(mode):
        return "a FIFO"
    if stat.S_ISSOCK(mode):
        return "a socket"
    if stat.S_ISCHR(mode) or stat.S_ISBLK(mode):
        return "a device"
    return "not a regular file"


def _raise(error: OSError) -> None:
    raise error


def _inputs(source: Path, report: FolderReport) -> list[str]:
    """The names of the regular files under ``source``, relative to it and in order; the others,
    symbolic links (which are not followed) and partial outputs included, go to the report's
    ``skipped``."""
    names, skipped = [], []
    for folder, folders, files in os.walk(source, onerror=_raise):
        for name in files + [f for f in folders if os.path.islink(os.path.join(folder, f))]:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, source)
            mode = os.lstat(path).st_mode
            if not stat.S_ISREG(mode):
                skipped.append(Skipped(relative, _kind(mode)))
            elif _PARTIAL.fullmatch(name):
                skipped.append(Skipped(relative, "the partial output of an interrupted run"))
            else:
                names.append(relative)
    report.skipped = sorted(skipped, key=lambda s: s.name)
    return sorted(names)


def _remove_partials(target: Path) -> None:
    """Removes the partial outputs that interrupted runs left under ``target``."""
    if not target.is_dir():
        return
    for folder, _, files in os.walk(target, onerror=_raise):
        for name in files:
            if _PARTIAL.fullmatch(name):
                Path(folder, name).unlink(missing_ok=True)


def convert_folder(cluster: Union["Client", str], source: Union[str, os.PathLike],
                   target: Union[str, os.PathLike], direction: str = "decode",
                   block_size: int = BLOCK_SIZE, errors: str = "strict",
                   progress: Optional[Callable[[int, int], None]] = None) -> FolderReport:
    """Converts every regular file under the folder ``source`` into the same name under
    ``target``, each file one task on the Dask cluster ``cluster``: a ``distributed.Client``,
    or a scheduler's address (``"tcp://host:8786"``), for which a client is opened and closed
    again. ``direction`` is ``"decode"`` (escaped GB2312 to UTF-8) or ``"encode"`` (UTF-8 to
    escaped GB2312), and ``errors`` ``"strict"``, ``"replace"`` or ``"ignore"``; see
    ``convert_file``. The workers must see both folders at the same paths as this machine (a
    shared file system) and have the package installed. Refused files are reported with their
    offsets, and the others converted all the same. The partial outputs that interrupted runs
    or workers left under ``target`` are removed once every task has ended (one run at a time
    may write into a folder); symbolic links and special files are skipped and reported. As each
    file finishes, ``progress``, where given, is called with the count of files finished and
    the count of all."""
    from distributed import Client, as_completed

    conversion_of(direction, errors)  # refuses a wrong direction or mode before any task
    _checked_block_size(block_size)
    source, target = _checked_folders(source, target)
    report = FolderReport()
    names = _inputs(source, report)
    client = cluster if isinstance(cluster, Client) else Client(cluster, set_as_default=False)
    try:
        client.register_worker_plugin(CodecPlugin())
        futures = client.map(convert_file, [str(source / name) for name in names],
                             [str(target / name) for name in names], direction=direction,
                             block_size=block_size, errors=errors, pure=False)
        # Every task runs to its end, a failed one included, before any error is raised.
        for finished, _ in enumerate(as_completed(futures, loop=client.loop), 1):
            if progress is not None:
                progress(finished, len(futures))
        outcomes = client.gather(futures)
    finally:
        if client is not cluster:
            client.close()
        # Every task has ended: what partial outputs remain were left by a worker that died
        # mid-file (even when the task then ran again elsewhere) or by an interrupted run.
        _remove_partials(target)
    for name, outcome in zip(names, outcomes):
        if isinstance(outcome, Refusal):
            report.refused.append(replace(outcome, name=name))
            continue
        report.converted.append(name)
        if outcome is not None:
            report.faults.append(replace(outcome, name=name))
    return report
