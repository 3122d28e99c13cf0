#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python package beside the C++ API and a hand-framed pyserial script,
in one run, in one process, against one korvane-sim:

  - info() unpaced, as calls per second: the package, the C++ API, and a
    script that frames GetReaderInformation by hand with pyserial;
  - inventory() of a 500-tag field on a line paced at 57600 bit/s, as
    records per second: the package, the C++ API, and the wire's limit.

Turns alternate between the sides, so that a machine busy with other work
slows them alike.

  PYTHONPATH=build/python:build/bench python3 bench/python_api_bench.py \\
      --sim build/sim/korvane-sim
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import tempfile
import time

import serial

import korvane
import _korvane_bench

INFO_PORT, INVENTORY_PORT = 1, 2
TAGS, EPC_LENGTH, PACE = 500, 12, 57600
RECORDS_PER_ANSWER = 249  # record bytes one inventory answer carries


def crc16(data: bytes) -> int:
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc


def request(address: int, command: int) -> bytes:
    body = bytes([4, address, command])
    crc = crc16(body)
    return body + bytes([crc & 0xFF, crc >> 8])


GET_READER_INFORMATION = request(0xFF, 0x21)


def serial_info(line: serial.Serial) -> bytes:
    """One GetReaderInformation, as an integrator's script writes it."""
    line.reset_input_buffer()
    line.write(GET_READER_INFORMATION)
    head = line.read(1)
    if not head:
        raise TimeoutError("no answer")
    rest = line.read(head[0])
    frame = head + rest
    if len(rest) != head[0] or crc16(frame) != 0 or frame[2] != 0x21 or frame[3] != 0:
        raise IOError("bad answer " + frame.hex())
    return frame[4:-2]


def python_info_calls(seconds: float) -> tuple[int, float]:
    with korvane.Reader(INFO_PORT) as reader:
        calls, start = 0, time.perf_counter()
        while (taken := time.perf_counter() - start) < seconds:
            reader.info()
            calls += 1
    return calls, taken


def pyserial_info_calls(device: str, seconds: float) -> tuple[int, float]:
    with serial.Serial(device, 57600, timeout=1) as line:
        calls, start = 0, time.perf_counter()
        while (taken := time.perf_counter() - start) < seconds:
            serial_info(line)
            calls += 1
    return calls, taken


def python_inventory_round() -> tuple[int, float]:
    with korvane.Reader(INVENTORY_PORT) as reader:
        start = time.perf_counter()
        records = len(reader.inventory())
        return records, time.perf_counter() - start


def wire_records_per_second() -> float:
    """The most a line at PACE carries: request, then answers of up to 249
    record bytes (length byte and EPC), each with 7 bytes of frame."""
    per_answer = RECORDS_PER_ANSWER // (1 + EPC_LENGTH)
    answers = -(-TAGS // per_answer)
    wire_bytes = 5 + TAGS * (1 + EPC_LENGTH) + 7 * answers
    return TAGS * PACE / (wire_bytes * 10)


def start_simulator(program: str) -> tuple[subprocess.Popen, str]:
    scenario = {"ports": [
        {"com": INFO_PORT},
        {"com": INVENTORY_PORT, "faults": {"paceBitRate": PACE},
         "tags": {"generate": {"count": TAGS, "epcLength": EPC_LENGTH}}}]}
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


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sim", default="korvane-sim", help="the korvane-sim program")
    parser.add_argument("--turns", type=int, default=6, help="turns of each side")
    parser.add_argument("--seconds", type=float, default=2.0, help="length of an info() turn")
    options = parser.parse_args()

    simulator, folder = start_simulator(options.sim)
    os.environ["KORVANE_PORT_DIR"] = folder
    device = os.path.realpath(os.path.join(folder, f"COM{INFO_PORT}"))
    try:
        info = {"python": [0, 0.0], "cpp": [0, 0.0], "pyserial": [0, 0.0]}
        sides = {"python": lambda: python_info_calls(options.seconds),
                 "cpp": lambda: _korvane_bench.info_calls(INFO_PORT, options.seconds),
                 "pyserial": lambda: pyserial_info_calls(device, options.seconds)}
        order = list(sides)
        for turn in range(options.turns):
            for name in order[turn % 3:] + order[:turn % 3]:
                calls, taken = sides[name]()
                info[name][0] += calls
                info[name][1] += taken

        inventory = {"python": [0, 0.0], "cpp": [0, 0.0]}
        short = 0
        rounds = {"python": python_inventory_round,
                  "cpp": lambda: _korvane_bench.inventory_round(INVENTORY_PORT)}
        for turn in range(options.turns):
            for name in (("python", "cpp") if turn % 2 == 0 else ("cpp", "python")):
                records, taken = rounds[name]()
                short += records != TAGS
                inventory[name][0] += records
                inventory[name][1] += taken
    finally:
        simulator.terminate()
        simulator.wait(timeout=10)

    calls = {name: n / s for name, (n, s) in info.items()}
    records = {name: n / s for name, (n, s) in inventory.items()}
    wire = wire_records_per_second()
    print(f"korvane {korvane.__version__}, {options.turns} turns per side, one korvane-sim")
    print("info() unpaced, calls/s:")
    for name, rate in calls.items():
        print(f"  {name:9s} {rate:9.1f}")
    print(f"  python / pyserial: {calls['python'] / calls['pyserial']:.2f}x (goal: at least 5x)")
    print(f"  python / C++ API:  {100 * calls['python'] / calls['cpp']:.1f} %")
    print(f"inventory() of {TAGS} tags at {PACE} bit/s, records/s:")
    for name, rate in records.items():
        print(f"  {name:9s} {rate:9.1f}")
    print(f"  wire      {wire:9.1f}")
    print(f"  python / C++ API: {100 * records['python'] / records['cpp']:.1f} %"
          " (goal: within 5 %)")
    print(f"  python / wire:    {100 * records['python'] / wire:.1f} %"
          " (goal: no slower than the wire)")
    print(f"  rounds short of {TAGS} tags: {short}")


if __name__ == "__main__":
    main()
