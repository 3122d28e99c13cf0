#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Four korvane.Readers on four threads in one Python process, against one
korvane-sim serving four readers with 500 tags each on lines paced at
57600 bit/s: inventory() rounds for SECONDS with one Reader alone, then
with all four at once.  Prints records per second of both, their ratio,
and the slowest of the four against the line's limit.

  PYTHONPATH=build/python python3 bench/python_four_readers_bench.py \\
      --sim build/sim/korvane-sim [--seconds 8]
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import tempfile
import threading
import time

import korvane

PORTS = (2, 4, 6, 8)
TAGS, EPC_LENGTH, PACE = 500, 12, 57600
RECORDS_PER_ANSWER = 249  # record bytes one inventory answer carries


def wire_records_per_second() -> float:
    """The most a line at PACE carries: request, then answers of up to 249
    record bytes (length byte and EPC), each with 7 bytes of frame."""
    per_answer = RECORDS_PER_ANSWER // (1 + EPC_LENGTH)
    answers = -(-TAGS // per_answer)
    wire_bytes = 5 + TAGS * (1 + EPC_LENGTH) + 7 * answers
    return TAGS * PACE / (wire_bytes * 10)


def start_simulator(program: str) -> tuple[subprocess.Popen, str]:
    scenario = {"ports": [
        {"com": port, "faults": {"paceBitRate": PACE},
         "tags": {"generate": {"count": TAGS, "epcLength": EPC_LENGTH}}} for port in PORTS]}
    handle, path = tempfile.mkstemp(suffix=".json")
    with os.fdopen(handle, "w") as file:
        json.dump(scenario, file)
    process = subprocess.Popen([program, "--scenario", path], stdout=subprocess.PIPE, text=True)
    assert process.stdout is not None
    for line in process.stdout:
        if line.startswith("export KORVANE_PORT_DIR="):
            os.unlink(path)
            return process, line.strip().split("=", 1)[1]
    raise RuntimeError("korvane-sim did not start")


def run(ports: tuple[int, ...], seconds: float) -> dict[int, int]:
    """Records per port of the inventory rounds begun within `seconds`."""
    records = {port: 0 for port in ports}
    failures: list[BaseException] = []
    start = threading.Barrier(len(ports))

    def work(port: int) -> None:
        try:
            with korvane.Reader(port) as reader:
                start.wait()
                until = time.monotonic() + seconds
                while time.monotonic() < until:
                    records[port] += len(reader.inventory())
        except BaseException as failure:  # reported by the main thread
            failures.append(failure)

    threads = [threading.Thread(target=work, args=(port,)) for port in ports]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise failures[0]
    return records


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sim", default="korvane-sim", help="the korvane-sim program")
    parser.add_argument("--seconds", type=float, default=8.0)
    options = parser.parse_args()
    simulator, folder = start_simulator(options.sim)
    os.environ["KORVANE_PORT_DIR"] = folder
    try:
        one = run(PORTS[:1], options.seconds)[PORTS[0]] / options.seconds
        four = run(PORTS, options.seconds)
        wire = wire_records_per_second()
        total = sum(four.values()) / options.seconds
        slowest = min(four.values()) / options.seconds
        print(f"one reader:   {one:8.1f} records/s ({100 * one / wire:.1f}% of the wire, "
              f"{wire:.1f})")
        print(f"four readers: {total:8.1f} records/s, {total / one:.2f} times one reader; "
              f"slowest {100 * slowest / wire:.1f}% of the wire")
    finally:
        simulator.terminate()
        simulator.wait()


if __name__ == "__main__":
    main()
