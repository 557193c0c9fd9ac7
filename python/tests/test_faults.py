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
    code = NO_DESCRIPTOR_FREE.format(warm=warm, good=GOOD, encoded=GOOD.encode("gb2312"))
    lines = run_python(code).splitlines()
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


@pytest.mark.parametrize("entry", ["__init__", "getstate", "reset", "faults"])
def test_an_entry_point_called_while_converting_raises_runtime_error(entry):
    # Threads calling an entry point while another converts with the GIL released; a crash
    # ends the interpreter, so it runs in one of its own.
    out = run_python(f"""
        import threading
        import mirvane
        big = b"\\xd6\\xd0" * 100000 + b"\\\\u4E2D" * 20000
        expected = mirvane.decode(big)
        for make in (mirvane.IncrementalDecoder, mirvane.IncrementalEncoder):
            coder = make()
            stop, refused, wrong = False, 0, 0
            def meddle():
                global refused
                while not stop:
                    try:
                        attribute = getattr(coder, "{entry}", None)
                        if callable(attribute):
                            attribute()
                    except RuntimeError:
                        refused += 1
            thread = threading.Thread(target=meddle)
            thread.start()
            for _ in range(20):
                try:
                    if make is mirvane.IncrementalDecoder:
                        wrong += coder.decode(big, True) != expected
                    else:
                        wrong += coder.encode(expected) != mirvane.encode(expected)
                except RuntimeError:
                    pass
            stop = True
            thread.join()
            # An encoder has no fault count to read.
            no_entry = "{entry}" == "faults" and make is mirvane.IncrementalEncoder
            print(wrong, refused > 0 or no_entry)
    """)
    assert out.split() == ["0", "True", "0", "True"]


@pytest.mark.parametrize("entry", [lambda coder: coder.__init__(), lambda coder: coder.getstate(),
                                   lambda coder: coder.setstate((b"", 0)),
                                   lambda coder: coder.decode(b"x")])
def test_a_handler_calling_back_into_its_decoder_raises_runtime_error(entry):
    decoder = mirvane.IncrementalDecoder("test-meddle")

    def meddle(error):
        entry(decoder)
        return ("?", error.end)

    codecs.register_error("test-meddle", meddle)
    with pytest.raises(RuntimeError):
        decoder.decode(b"ab\\u12\x80cd")
    assert decoder.decode(b"\\u0041", True) == "A"  # the failed call left it usable


def test_the_errors_name_set_on_another_thread_while_converting():
    # The name of the handler is looked up after a piece converted without the GIL, while
    # another thread replaces the str that named it, and makes strings of its own.
    out = run_python("""
        import codecs, threading
        import mirvane
        codecs.register_error("test-mark", lambda error: ("#", error.end))
        data = b"x" * 300000 + b"\\x80" + b"y" * 300000 + b"\\x80"
        expected = "x" * 300000 + "#" + "y" * 300000 + "#"
        decoder = mirvane.IncrementalDecoder("test-mark")
        stop = False
        def rename():
            k = 0
            while not stop:
                decoder.errors = "".join(["test-", "mark"])
                junk = ["zz%dzz" % (k + i) for i in range(50)]
                k += 1
        thread = threading.Thread(target=rename)
        thread.start()
        results = [decoder.decode(data, True) == expected for _ in range(60)]
        stop = True
        thread.join()
        print(all(results))
    """)
    assert out.split() == ["True"]


@pytest.mark.parametrize("make, state, error", [
    (mirvane.IncrementalDecoder, None, TypeError),
    (mirvane.IncrementalDecoder, "x", TypeError),
    (mirvane.IncrementalDecoder, [b"", 0], TypeError),
    (mirvane.IncrementalDecoder, (b"", "0"), TypeError),
    (mirvane.IncrementalDecoder, (b"", 0, 0), TypeError),
    (mirvane.IncrementalDecoder, (b"", 1), ValueError),
    (mirvane.IncrementalDecoder, (b"", 2**70), ValueError),
    (mirvane.IncrementalDecoder, (b"ab", 0), ValueError),
    (mirvane.IncrementalEncoder, None, TypeError),
    (mirvane.IncrementalEncoder, "x", TypeError),
    (mirvane.IncrementalEncoder, 2, ValueError),
    (mirvane.IncrementalEncoder, 2**70, ValueError),
])
def test_hostile_states_raise_type_or_value_error(make, state, error):
    with pytest.raises(error):
        make().setstate(state)


@pytest.mark.parametrize("make", [mirvane.IncrementalDecoder, mirvane.IncrementalEncoder])
def test_an_object_never_initialised_works_as_a_new_one(make):
    coder = make.__new__(make)
    assert coder.errors == "strict"
    if make is mirvane.IncrementalDecoder:
        coder.setstate((b"\\u4E", 0))
        assert coder.getstate() == (b"\\u4E", 0)
        assert coder.decode(b"2D\xd6\xd0", True) == "\u4e2d\u4e2d"
        with pytest.raises(UnicodeDecodeError):
            coder.decode(b"\x80")
    else:
        coder.setstate(1)
        assert coder.encode("a") == b"\\u0061"  # the partner of a surrogate written before
        coder.reset()
        with pytest.raises(UnicodeEncodeError):
            coder.encode("\0")


def test_errors_none_means_strict_and_other_types_are_refused():
    assert mirvane.decode(b"a", None) == "a"
    assert mirvane.encode("a", errors=None) == b"a"
    for make in (mirvane.IncrementalDecoder, mirvane.IncrementalEncoder):
        assert make(None).errors == "strict"
        coder = make("replace")
        coder.errors = None
        assert coder.errors == "strict"
        with pytest.raises(TypeError):
            coder.errors = 5
        with pytest.raises(TypeError):
            make(errors=b"strict")
        with pytest.raises(AttributeError):
            del coder.errors
    with pytest.raises(UnicodeDecodeError):
        mirvane.IncrementalDecoder(None).decode(b"\x80")
    with pytest.raises(ValueError):  # a name with a zero in it names nothing
        mirvane.decode(b"\x80", "replace\0x")


def test_memory_refused_for_a_huge_input_raises_memory_error():
    out = run_python("""
        import os, resource
        import mirvane
        data = b"a" * (200 << 20)
        text = "a" * (200 << 20)
        with open("/proc/self/statm") as statm:
            size = int(statm.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
        mirvane.decode(b"warm"), mirvane.encode("warm")
        resource.setrlimit(resource.RLIMIT_AS, (size + (64 << 20), resource.RLIM_INFINITY))
        for call in (lambda: mirvane.decode(data), lambda: mirvane.encode(text),
                     lambda: mirvane.IncrementalDecoder().decode(data)):
            try:
                call()
                print("converted")
            except MemoryError:
                print("MemoryError")
        print(mirvane.decode(b"\\xd6\\xd0") == "\\u4e2d")
    """)
    assert out.split() == ["MemoryError"] * 3 + ["True"]


def test_a_child_forked_while_another_thread_makes_the_first_call_converts():
    out = run_python("""
        import os, threading
        import mirvane
        thread = threading.Thread(target=lambda: mirvane.decode(b"\\xd6\\xd0" * 100000))
        thread.start()
        pid = os.fork()
        if pid == 0:
            ok = (mirvane.decode(b"\\xd6\\xd0") == "\\u4e2d"
                  and mirvane.encode("\\u4e2d") == b"\\xd6\\xd0")
            os._exit(0 if ok else 1)
        thread.join()
        print(os.waitpid(pid, 0)[1])
    """, timeout=20)
    assert out.split() == ["0"]
