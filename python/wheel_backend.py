"""The package's build backend: setuptools builds the extension module and the metadata, and
this module packs them into a wheel, since a venv made by Debian's python3-venv has setuptools
but not the wheel package that setuptools' own backend needs for that. Sdists are setuptools'."""

import base64
import hashlib
import os
import subprocess
import sys
import sysconfig
import tempfile
import zipfile
from pathlib import Path

from setuptools import build_meta

get_requires_for_build_sdist = build_meta.get_requires_for_build_sdist
build_sdist = build_meta.build_sdist

HERE = Path(__file__).resolve().parent


def get_requires_for_build_wheel(config_settings=None):
    return []


def _setup(*arguments):
    subprocess.run([sys.executable, "setup.py", *arguments], cwd=HERE, check=True,
                   stdout=sys.stderr)


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        _setup("egg_info", "--egg-base", str(work))
        _setup("build", "--build-base", str(work / "build"), "--build-lib", str(work / "lib"),
               "--parallel", "2")
        egg_info = next(work.glob("*.egg-info"))
        metadata = (egg_info / "PKG-INFO").read_bytes()
        name, version = "mirvane", metadata.split(b"\nVersion: ", 1)[1].split(b"\n", 1)[0].decode()
        python = f"cp{sys.version_info.major}{sys.version_info.minor}"
        platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
        tag = f"{python}-{python}-{platform}"
        dist_info = f"{name}-{version}.dist-info"
        files = {}
        for path in sorted((work / "lib").rglob("*")):
            if path.is_file():
                files[path.relative_to(work / "lib").as_posix()] = path.read_bytes()
        files[f"{dist_info}/METADATA"] = metadata
        files[f"{dist_info}/top_level.txt"] = (egg_info / "top_level.txt").read_bytes()
        files[f"{dist_info}/WHEEL"] = (
            f"Wheel-Version: 1.0\nGenerator: mirvane wheel_backend\nRoot-Is-Purelib: false\n"
            f"Tag: {tag}\n").encode()
        record = [_record_line(n, data) for n, data in files.items()]
        record.append(f"{dist_info}/RECORD,,")
        files[f"{dist_info}/RECORD"] = ("\n".join(record) + "\n").encode()
        wheel_name = f"{name}-{version}-{tag}.whl"
        with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w",
                             zipfile.ZIP_DEFLATED) as wheel:
            for n, data in files.items():
                entry = zipfile.ZipInfo(n, date_time=(2020, 1, 1, 0, 0, 0))
                entry.external_attr = 0o644 << 16
                entry.compress_type = zipfile.ZIP_DEFLATED
                wheel.writestr(entry, data)
        return wheel_name
