"""Builds mirvane._mirvane: the package's glue and the C++ core's own sources, compiled into
one extension module, so that nothing of Mirvane is loaded at run time but the module."""

import re
from pathlib import Path

from setuptools import Extension, setup

HERE = Path(__file__).resolve().parent
PROJECT = HERE.parent


def core_sources():
    """The sources the project's CMake build makes its C++ core of, read from its list, so that
    the module is always built of the same files."""
    listing = (PROJECT / "src" / "CMakeLists.txt").read_text(encoding="utf-8")
    objects = re.search(r"add_library\(mirvane_core_objects OBJECT(.*?)\)", listing, re.S)
    if objects is None:
        raise RuntimeError("src/CMakeLists.txt: no list of mirvane_core_objects")
    names = objects.group(1).split() + ["${platform_dir}/fatal_report.cpp"]
    return [f"../src/{name.replace('${platform_dir}', 'shell/linux')}" for name in names]


module = Extension(
    "mirvane._mirvane",
    # Relative names, as setuptools takes them; setup.py runs in its own folder.
    sources=sorted(f"src/{path.name}" for path in (HERE / "src").glob("*.cpp")) + core_sources(),
    include_dirs=["../include", "../src"],
    language="c++",
    extra_compile_args=["-std=c++20", "-O3", "-fno-exceptions", "-fno-rtti", "-fvisibility=hidden"],
)

setup(ext_modules=[module])
