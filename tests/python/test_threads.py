# SPDX-License-Identifier: MIT
"""Readers on threads: the GIL is released around every exchange, and calls
on one Reader run whole, one after another."""

from __future__ import annotations

import threading
import time

import korvane
from conftest import g2_tag


def test_two_readers_on_two_threads_each_get_their_own_tags(simulate):
    simulate([{"com": 1, "tags": {"g2": [g2_tag("1111" * 6)]}, "faults": {"delayMs": 20}},
              {"com": 2, "tags": {"generate": {"count": 40}}, "faults": {"delayMs": 20}}])
    expected = {1: [bytes.fromhex("1111" * 6)],
                2: [bytes.fromhex("E200") + bytes(8) + n.to_bytes(2, "big") for n in range(1, 41)]}
    results: dict[int, list] = {1: [], 2: []}
    failures: list[BaseException] = []
    start = threading.Barrier(2)

    def work(port: int) -> None:
        try:
            with korvane.Reader(port) as reader:
                start.wait()
                for _ in range(10):
                    results[port].append([tag.epc for tag in reader.inventory()])
                    reader.info()
        except BaseException as failure:  # reported by the test's thread
            failures.append(failure)

    threads = [threading.Thread(target=work, args=(port,)) for port in (1, 2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
    assert not failures
    assert results == {port: [epcs] * 10 for port, epcs in expected.items()}


def test_other_python_threads_run_while_a_call_waits_for_the_reader(simulate):
    simulate([{"com": 1, "faults": {"delayMs": 400}}])
    with korvane.Reader(1) as reader:
        window: list[float] = []
        ticks: list[float] = []

        def call() -> None:
            window.append(time.monotonic())
            reader.info()
            window.append(time.monotonic())

        thread = threading.Thread(target=call)
        thread.start()
        while thread.is_alive():
            ticks.append(time.monotonic())
            time.sleep(0.001)
        thread.join()
    # Held through the call, the GIL would stop this loop for its whole 400 ms.
    assert window[1] - window[0] > 0.35
    inside = [t for t in ticks if window[0] + 0.1 < t < window[1] - 0.1]
    assert len(inside) > 10


def test_threads_on_one_reader_each_get_whole_rounds(simulate):
    simulate([{"com": 1, "tags": {"generate": {"count": 500}}}])
    with korvane.Reader(1) as reader:
        counts: list[int] = []
        infos: list[int] = []
        failures: list[BaseException] = []
        start = threading.Barrier(3)

        def rounds() -> None:
            try:
                start.wait()
                for _ in range(3):
                    counts.append(len(reader.inventory()))
            except BaseException as failure:  # reported by the test's thread
                failures.append(failure)

        def info() -> None:
            try:
                start.wait()
                for _ in range(5):
                    infos.append(reader.info().port)
            except BaseException as failure:
                failures.append(failure)

        threads = [threading.Thread(target=rounds), threading.Thread(target=rounds),
                   threading.Thread(target=info)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=120)
        assert not failures
        assert counts == [500] * 6 and infos == [1] * 5
        assert len(reader.inventory()) == 500
