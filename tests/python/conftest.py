# SPDX-License-Identifier: MIT
"""Simulated readers for the Python package: korvane-sim started from a
scenario, its port folder in KORVANE_PORT_DIR, stopped after the test."""

from __future__ import annotations

import json
import os
import pathlib
import signal
import subprocess
import time

import pytest

SIMULATOR = os.environ.get("KORVANE_SIM", "korvane-sim")

# A tag with both passwords and some user memory.
TAG_EPC = "E2003412012345678900ABCD"
ACCESS = "12345678"
KILL = "CAFEBABE"


def g2_tag(epc: str = TAG_EPC, **fields) -> dict:
    tag = {"epc": epc, "accessPassword": ACCESS, "killPassword": KILL, "user": "CAFE"}
    tag.update(fields)
    return tag


def _state(task: pathlib.Path) -> str:
    try:
        # The state follows the parenthesised command name.
        return (task / "stat").read_text().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:  # a thread that ended
        return "T"


class Simulator:
    """One korvane-sim process serving the ports of its scenario."""

    def __init__(self, ports: list, tmp_path) -> None:
        path = tmp_path / f"scenario-{id(self)}.json"
        path.write_text(json.dumps({"ports": ports}))
        self.process = subprocess.Popen([SIMULATOR, "--scenario", str(path)],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.folder = ""
        assert self.process.stdout is not None
        for line in self.process.stdout:
            if line.startswith("export KORVANE_PORT_DIR="):
                self.folder = line.strip().split("=", 1)[1]
                break
        if not self.folder:
            raise RuntimeError("korvane-sim did not start: " + self.process.stderr.read())

    def pause(self) -> None:
        """The reader stops answering: every thread of the process stopped."""
        self.process.send_signal(signal.SIGSTOP)
        tasks = pathlib.Path(f"/proc/{self.process.pid}/task")
        deadline = time.monotonic() + 10
        while not all(_state(task) == "T" for task in tasks.iterdir()):
            if time.monotonic() > deadline:
                raise RuntimeError("korvane-sim did not stop")
            time.sleep(0.001)

    def resume(self) -> None:
        self.process.send_signal(signal.SIGCONT)

    def stop(self) -> None:
        if self.process.poll() is None:
            self.resume()
            self.process.terminate()
            self.process.wait(timeout=10)


@pytest.fixture
def simulate(tmp_path, monkeypatch):
    """simulate(ports) starts korvane-sim with these scenario ports and points
    the library at its folder."""
    started: list[Simulator] = []

    def start(ports: list) -> Simulator:
        simulator = Simulator(ports, tmp_path)
        started.append(simulator)
        monkeypatch.setenv("KORVANE_PORT_DIR", simulator.folder)
        return simulator

    yield start
    for simulator in started:
        simulator.stop()


@pytest.fixture
def reader(simulate):
    """An open reader on COM1 with one tag (g2_tag) and one 6B tag."""
    import korvane

    simulate([{"com": 1, "tags": {"g2": [g2_tag()],
                                   "iso6b": [{"id": "E004000000000001", "data": "4142"}]}}])
    with korvane.Reader(1) as opened:
        yield opened
