# SPDX-License-Identifier: MIT
"""The extension of `pip install .`: the library, its C++ API, the shared
tables and the binding compiled into one module, so that the wheel needs no
libKorvane beside it.  The sources are the ones CMake builds from."""

from __future__ import annotations

import pathlib
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = pathlib.Path(__file__).parent.resolve()
VERSION = re.search(r"project\(Korvane VERSION (\d+)\.(\d+)\.(\d+)",
                    (HERE / "CMakeLists.txt").read_text())
assert VERSION, "no project version in CMakeLists.txt"


def _sources_of(cmake_list: str, variable: str) -> list[str]:
    """The files a CMakeLists set() names, so that the two builds cannot drift."""
    text = (HERE / cmake_list).read_text()
    found = re.search(r"set\(" + variable + r"\s+(.*?)\)", text, re.S)
    assert found, f"{variable} not in {cmake_list}"
    folder = pathlib.Path(cmake_list).parent
    return [str(folder / name) for name in found.group(1).split()]


def _cpp_sources_of_call(cmake_list: str, call: str, target: str) -> list[str]:
    """The .cpp files of a target that a CMakeLists makes with `call`."""
    text = (HERE / cmake_list).read_text()
    found = re.search(call + r"\(" + target + r"\s+(.*?)\)", text, re.S)
    assert found, f"{target} not in {cmake_list}"
    folder = pathlib.Path(cmake_list).parent
    return [str(folder / name) for name in found.group(1).split() if name.endswith(".cpp")]


def _library_sources(cmake_list: str, target: str) -> list[str]:
    return _cpp_sources_of_call(cmake_list, "add_library", target)


class BuildWithVersionHeader(build_ext):
    """Writes korvane_version.h as CMake's configure_file would."""

    def run(self) -> None:
        generated = pathlib.Path(self.build_temp) / "generated"
        generated.mkdir(parents=True, exist_ok=True)
        template = (HERE / "lib" / "korvane_version.h.in").read_text()
        major, minor, patch = VERSION.groups()
        for name, value in (("PROJECT_VERSION_MAJOR", major), ("PROJECT_VERSION_MINOR", minor),
                            ("PROJECT_VERSION_PATCH", patch),
                            ("PROJECT_VERSION", f"{major}.{minor}.{patch}")):
            template = template.replace(f"@{name}@", value)
        header = generated / "korvane_version.h"
        if not header.exists() or header.read_text() != template:
            header.write_text(template)
        for extension in self.extensions:
            extension.include_dirs.append(str(generated))
        super().run()


ParallelCompile("KORVANE_JOBS", default=2).install()

extension = Pybind11Extension(
    "korvane._korvane",
    sorted(_sources_of("lib/CMakeLists.txt", "KORVANE_PROTOCOL_SOURCES"))
    + ["lib/src/serial_link_posix.cpp"]
    + _library_sources("cpp/CMakeLists.txt", "korvanepp")
    + _library_sources("texts/CMakeLists.txt", "korvane_texts")
    + _cpp_sources_of_call("python/CMakeLists.txt", "pybind11_add_module", "_korvane"),
    include_dirs=["lib/include", "lib/src", "lib/src/protocol", "texts", "cpp/include"],
    define_macros=[("KORVANE_BUILDING", None)],
    cxx_std=20,
    extra_link_args=["-pthread"],
)

setup(
    version="{}.{}.{}".format(*VERSION.groups()),
    packages=["korvane"],
    package_dir={"korvane": "python/korvane"},
    package_data={"korvane": ["py.typed", "_korvane.pyi"]},
    ext_modules=[extension],
    cmdclass={"build_ext": BuildWithVersionHeader},
    # Beside CMake's objects, not among them.
    options={"build": {"build_base": "build/setuptools"}},
)
