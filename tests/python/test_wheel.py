# SPDX-License-Identifier: MIT
"""`pip wheel` builds the package offline from a copy of the source checkout
with Debian's setuptools and pybind11; the wheel installs into a fresh venv
without the system's packages and works there against a simulated reader.
The build tree's package carries its metadata too."""

from __future__ import annotations

import importlib.metadata
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap

import korvane
from conftest import SIMULATOR

ROOT = pathlib.Path(__file__).parents[2]
# What the build reads: the sources CMake builds from, the metadata's files.
CHECKOUT = ["lib", "cpp", "texts", "python", "CMakeLists.txt", "README.md", "LICENSE",
            "pyproject.toml", "setup.py"]


def run(command: list, **kwargs) -> subprocess.CompletedProcess:
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    assert done.returncode == 0, " ".join(map(str, command)) + "\n" + done.stdout + done.stderr
    return done


def test_the_build_trees_package_has_its_metadata():
    assert importlib.metadata.version("korvane") == korvane.__version__


def test_a_wheel_built_offline_imports_and_works_in_a_fresh_venv(tmp_path):
    source = tmp_path / "source"
    for name in CHECKOUT:
        copy = shutil.copytree if (ROOT / name).is_dir() else shutil.copy
        copy(ROOT / name, source / name)
    offline = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
                   KORVANE_JOBS="2")
    offline.pop("PYTHONPATH", None)
    run(["/usr/bin/python3", "-m", "pip", "wheel", "--no-build-isolation", "--no-deps",
         "-w", str(tmp_path / "wheels"), str(source)], env=offline, timeout=1500)
    [wheel] = (tmp_path / "wheels").glob("korvane-*.whl")
    assert wheel.name.startswith(f"korvane-{korvane.__version__}-")

    venv = tmp_path / "venv"
    run(["/usr/bin/python3", "-m", "venv", str(venv)], timeout=300)
    python = str(venv / "bin" / "python")
    run([python, "-m", "pip", "install", "--no-index", "--no-deps", str(wheel)], env=offline,
        timeout=300)

    simulator = subprocess.Popen([SIMULATOR, "--tags", "2"], stdout=subprocess.PIPE, text=True)
    try:
        assert simulator.stdout is not None
        folder = next(line for line in simulator.stdout
                      if line.startswith("export")).strip().split("=", 1)[1]
        script = textwrap.dedent("""
            import importlib.metadata, sys, korvane
            assert "site-packages" in korvane.__file__, korvane.__file__
            assert not any(p.endswith("dist-packages") for p in sys.path), sys.path
            with korvane.Reader(1) as reader:
                print(importlib.metadata.version("korvane"), len(reader.inventory()))
        """)
        done = run([python, "-c", script], cwd=tmp_path, timeout=60,
                   env=dict(offline, KORVANE_PORT_DIR=folder))
    finally:
        simulator.terminate()
        simulator.wait(timeout=10)
    assert done.stdout.split() == [korvane.__version__, "2"]
