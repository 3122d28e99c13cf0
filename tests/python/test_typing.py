# SPDX-License-Identifier: MIT
"""mypy sees the package's types: the Python layer's and the native stubs'."""

from __future__ import annotations

import os
import pathlib
import subprocess
import sys
import textwrap

import korvane

CLIENT = """
    import korvane

    def main() -> None:
        with korvane.Reader("auto", address=0xFF, baud=57600) as reader:
            info: korvane.ReaderInfo = reader.info()
            power: int = info.power_dbm
            epcs: list[bytes] = [tag.epc for tag in reader.inventory()]
            data: bytes = reader.read(epc=epcs[0], bank="user", count=1, password="12345678")
            for sighting in reader.watch(seconds=1.0):
                print(sighting.epc.hex(), sighting.round, power, data)
            ids: list[bytes] = reader.inventory_6b(condition="equal", content="4142")
            print(ids, reader.workmode_get().mode, korvane.ports()[0].state)
        try:
            korvane.Reader(5)
        except korvane.TagError as error:
            code: int = error.tag_error
            print(code)
"""

MISTAKES = """
    import korvane

    with korvane.Reader(5) as reader:
        reader.read(epc=b"01", bank="nope", count=1)
        name: int = reader.info().model
        reader.inventory(5)
        reader.lock(epc=b"01", area="user", mode="locked")
"""


def mypy(tmp_path: pathlib.Path, source: str) -> subprocess.CompletedProcess[str]:
    client = tmp_path / "client.py"
    client.write_text(textwrap.dedent(source))
    package_dir = pathlib.Path(korvane.__file__).parents[1]
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull,
         str(client)], capture_output=True, text=True, timeout=240,
        env=dict(os.environ, MYPYPATH=str(package_dir)))


def test_a_typed_client_passes_strict_mypy(tmp_path):
    checked = mypy(tmp_path, CLIENT)
    assert checked.returncode == 0, checked.stdout + checked.stderr


def test_mypy_finds_wrong_names_types_and_arguments(tmp_path):
    checked = mypy(tmp_path, MISTAKES)
    lines = [line for line in checked.stdout.splitlines() if ": error:" in line]
    assert [line.split(":")[1] for line in lines] == ["5", "6", "7", "8"], checked.stdout
    assert all("client.py" in line for line in lines)
