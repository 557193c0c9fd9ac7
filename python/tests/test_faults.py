"""The package when the world misbehaves: tables iconv cannot give, threads sharing one object,
hostile states and arguments, memory refused, fork."""

import codecs
import os
import subprocess
import sys
import textwrap

import pytest

import mirvane

GOOD = "\u4e2d\u6587 caf\u00e9"


def run_python(code, timeout=60):
    """Runs `code` in a fresh interpreter with the package; gives its standard output."""
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=timeout)
    assert done.returncode == 0, done.stderr
    return done.stdout


# Uses up every descriptor, then converts; with `warm`, iconv has read its configuration
# before, so that only the open of the GB2312 module needs a descriptor.
NO_DESCRIPTOR_FREE = """
    import ctypes, errno, os, resource
    import mirvane
    if {warm}:
        libc = ctypes.CDLL(None)
        libc.iconv_open.restype = ctypes.c_void_p
        libc.iconv_close(ctypes.c_void_p(libc.iconv_open(b"UTF-16LE", b"UTF-8")))
    resource.setrlimit(resource.RLIMIT_NOFILE, (64, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
    held = []
    try:
        while True:
            held.append(os.open(os.devnull, os.O_RDONLY))
    except OSError:
        pass
    calls = [lambda: mirvane.decode({encoded}),
             lambda: mirvane.encode("{good}"),
             lambda: mirvane.IncrementalDecoder("replace").decode({encoded}, True),
             lambda: mirvane.IncrementalEncoder().encode("{good}"),
             lambda: "{good}".encode("gb2312-escaped")]
    def outcome(call):
        try:
            return repr(call())
        except OSError as error:
            return f"OSError {{error.errno == errno.EMFILE}} {{error}}"
    for call in calls:
        print(outcome(call))
    for fd in held:
        os.close(fd)
    for call in calls:
        print(outcome(call))
"""


@pytest.mark.parametrize("warm", [False, True])
def test_no_descriptor_free_raises_os_error_then_converts_once_one_is(warm):
    lines = run_python(NO_DESCRIPTOR_FREE.format(warm=warm, good=GOOD, encoded=GOOD.encode("gb2312"))).splitlines()
    during, after = lines[:5], lines[5:]
    for line in during:
        assert line.startswith("OSError True [Errno 24] cannot open iconv's conversion from ")
        assert line.endswith(": Too many open files")
    text, encoded = repr(GOOD), repr(GOOD.encode("gb2312"))
    # Once a descriptor is free again the conversions go through, never with a wrong result.
    assert after == [text, encoded, text, encoded, encoded]


def test_memory_refused_to_iconv_raises_then_converts_once_it_is_not():
    # With no address space to spare, iconv cannot load its GB2312 module.
    out = run_python(f"""
        import os, resource
        import mirvane
        with open("/proc/self/statm") as statm:
            size = int(statm.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
        resource.setrlimit(resource.RLIMIT_AS, (size, resource.RLIM_INFINITY))
        for call in (lambda: mirvane.decode(b"\\xd6\\xd0"), lambda: mirvane.encode("\\u4e2d")):
            try:
                print(repr(call()))
            except (OSError, MemoryError) as error:
                print(type(error).__name__, error)
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        print(repr(mirvane.decode(b"\\xd6\\xd0")), repr(mirvane.encode("\\u4e2d")))
    """).splitlines()
    for line in out[:2]:
        assert line.split()[0] in ("OSError", "MemoryError")
        assert "cannot open iconv's conversion from " in line
    assert out[2] == "'\u4e2d' b'\\xd6\\xd0'"
