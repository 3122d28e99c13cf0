# SPDX-License-Identifier: MIT
"""Every tag verb's main path, passwords, the 500-tag field and watch()."""

from __future__ import annotations

import os
import pathlib
import re
import shlex
import subprocess
import sys
import textwrap

import pytest

import korvane
from conftest import ACCESS, KILL, SIMULATOR, TAG_EPC, g2_tag

TAG = bytes.fromhex(TAG_EPC)
ID = bytes.fromhex("E004000000000001")


def test_inventory_lists_every_tag_as_bytes(simulate):
    simulate([{"com": 1, "tags": {"g2": [g2_tag(), g2_tag("3000AAAA")]}}])
    with korvane.Reader(1) as reader:
        tags = reader.inventory()
    assert tags == [korvane.Tag(TAG), korvane.Tag(bytes.fromhex("3000AAAA"))]
    assert tags[0].epc.hex().upper() == TAG_EPC


def test_a_500_tag_field_comes_back_whole(simulate):
    simulate([{"com": 1, "tags": {"generate": {"count": 500, "epcLength": 12}}}])
    with korvane.Reader(1) as reader:
        epcs = [tag.epc for tag in reader.inventory()]
    expected = [bytes.fromhex("E200") + bytes(8) + n.to_bytes(2, "big") for n in range(1, 501)]
    assert epcs == expected


def test_memory_is_read_written_block_written_and_erased(reader):
    assert reader.read(epc=TAG, bank="user", count=1) == b"\xca\xfe"
    reader.write(epc=TAG_EPC, bank="user", word=1, data="BEEF")
    reader.write(epc=TAG, bank="user", word=2, data=b"\x01\x02\x03\x04", block=True)
    assert reader.read(epc=TAG, bank="user", count=4) == bytes.fromhex("CAFEBEEF01020304")
    reader.erase(epc=TAG, bank="user", word=1, count=2)
    assert reader.read(epc=TAG, bank="user", count=4) == bytes.fromhex("CAFE000000000304")
    assert reader.read(epc=TAG, bank="password", word=2, count=2) == bytes.fromhex(ACCESS)


def test_a_mask_selects_the_tag_by_part_of_its_epc(reader):
    data = reader.read(epc="FFFF" * 5 + "ABCD", bank="user", count=1, mask_addr=10, mask_len=2)
    with pytest.raises(korvane.ReaderError) as missed:
        reader.read(epc="FFFF" * 6, bank="user", count=1)
    assert data == b"\xca\xfe" and missed.value.code == 0xFB
    with pytest.raises(ValueError, match="both mask_addr and mask_len"):
        reader.read(epc=TAG, bank="user", count=1, mask_addr=1)


def test_a_secured_lock_needs_the_password_to_write(reader):
    reader.lock(epc=TAG, area="user", mode="secured", password=ACCESS)
    with pytest.raises(korvane.TagError) as refused:
        reader.write(epc=TAG, bank="user", data="0001")
    assert refused.value.tag_error == 0x04
    reader.write(epc=TAG, bank="user", data="0001", password=bytes.fromhex(ACCESS))
    assert reader.read(epc=TAG, bank="user", count=1) == b"\x00\x01"


def test_a_killed_tag_is_gone(reader):
    reader.kill(epc=TAG, password=korvane.Password(KILL), irreversible=True)
    assert reader.inventory() == []


def test_write_epc_renames_the_tag_in_the_field(reader):
    reader.write_epc(epc="1111222233334444")
    assert reader.inventory() == [korvane.Tag(bytes.fromhex("1111222233334444"))]


def test_read_protection_hides_the_tag_until_reset(reader):
    reader.protect_set(epc=TAG, password=ACCESS)
    assert reader.protect_check() is True
    assert reader.inventory() == []
    reader.protect_reset(password=ACCESS)
    assert reader.protect_check() is False
    reader.protect_set_any(password=ACCESS)
    assert reader.inventory() == []


def test_eas_alarm_follows_the_tags_bit(reader):
    assert reader.eas_check() is False
    reader.eas_set(epc=TAG, password=ACCESS)
    assert reader.eas_check() is True
    reader.eas_clear(epc=TAG, password=ACCESS)
    assert reader.eas_check() is False


def test_a_locked_user_block_refuses_writes(reader):
    reader.user_lock(epc=TAG, block=2, password=ACCESS, irreversible=True)
    with pytest.raises(korvane.TagError) as refused:
        reader.write(epc=TAG, bank="user", word=3, data="0001", password=ACCESS)
    assert refused.value.tag_error == 0x04
    reader.write(epc=TAG, bank="user", word=4, data="0001", password=ACCESS)


def test_6b_tags_are_found_read_written_and_locked(reader):
    assert reader.inventory_6b() == [ID]
    assert reader.inventory_6b(condition="equal", start=8, content="4142") == [ID]
    assert reader.inventory_6b(condition="greater", start=8, content="4142") == []
    assert reader.read_6b(id=ID, start=8, count=2) == b"AB"
    reader.write_6b(id="E004 0000 0000 0001", start=10, data=b"CD")
    assert reader.read_6b(id=ID, start=8, count=4) == b"ABCD"
    assert reader.check_lock_6b(id=ID, start=0) is True
    assert reader.check_lock_6b(id=ID, start=10) is False
    reader.lock_6b(id=ID, start=10, irreversible=True)
    assert reader.check_lock_6b(id=ID, start=10) is True
    with pytest.raises(korvane.ReaderError) as refused:
        reader.write_6b(id=ID, start=10, data=b"X")
    assert refused.value.code == 0x10


def test_work_mode_settings_change_only_what_is_given(reader):
    before = reader.workmode_get()
    after = reader.workmode_set(mode="active", output="serial", area="tid", count=2)
    assert (after.mode, after.output, after.area, after.count) == ("active", "serial", "tid", 2)
    assert (after.protocol, after.buzzer, after.start) == (before.protocol, before.buzzer,
                                                           before.start)
    wiegand = reader.wiegand_set(bits=34, order="lsb", pulse_width=20)
    assert (wiegand.wiegand_format, wiegand.pulse_width) == ("34-lsb", 20)
    assert wiegand.pulse_interval == before.pulse_interval
    assert reader.workmode_set(mode="answer").mode == "answer"
    with pytest.raises(ValueError, match="nothing to set"):
        reader.workmode_set()


@pytest.mark.parametrize("faults", [{}, {"chunkSize": 5, "chunkGapMs": 3}],
                         ids=["joined", "in-pieces"])
def test_monitor_yields_whole_decoded_reports_however_the_bytes_come(simulate, faults):
    # Each scan sends two reports back to back: one read gets both joined.
    # In pieces, a read may stop inside a report and the purge after it
    # drops bytes: what is left of a report is never yielded.
    other = bytes.fromhex("3000AAAA")
    simulate([{"com": 1, "reader": {"address": 0x21},
               "tags": {"g2": [g2_tag(), g2_tag(other.hex())]},
               "workMode": {"mode": [1, 2, 4, 0, 1, 0], "reportIntervalMs": 50},
               "faults": faults}])
    with korvane.Reader(1) as reader:
        reports = []
        for report in reader.monitor(seconds=5, interval=0.001):
            reports.append(report)
            if len(reports) == 7:
                break
    data = [r.data for r in reports]
    assert len(data) == 7 and set(data) <= {TAG, other}
    if not faults:
        first = data.index(TAG)  # the open may come in the middle of a scan
        assert first <= 1 and data[first:first + 6] == [TAG, other] * 3
    assert {r.address for r in reports} == {0x21}
    assert all(isinstance(r, korvane.Report) and r.time.tzinfo for r in reports)


@pytest.mark.parametrize("bad", ["1234567", "1234567G", b"\x12\x34\x56", 0x12345678])
def test_passwords_are_never_shown(reader, bad):
    secret = korvane.Password(ACCESS)
    assert ACCESS not in repr(secret) and ACCESS not in str(secret)
    assert "\\x12" not in repr(secret)
    with pytest.raises((TypeError, ValueError)) as refused:
        reader.read(epc=TAG, bank="user", count=1, password=bad)
    shown = repr(refused.value) + str(refused.value)
    assert "1234567" not in shown and "\\x12" not in shown and "305419896" not in shown
    with pytest.raises(korvane.ReaderError) as wrong:
        reader.lock(epc=TAG, area="user", mode="open", password="87654321")
    assert "87654321" not in repr(wrong.value) + str(wrong.value)
    assert ACCESS not in repr(reader)


def test_watch_counts_sightings_and_break_leaves_the_port_usable(simulate):
    simulate([{"com": 1, "tags": {"g2": [g2_tag(), g2_tag("3000AAAA")]}}])
    with korvane.Reader(1) as reader:
        seen = []
        for sighting in reader.watch():
            seen.append((sighting.epc, sighting.round, sighting.count, sighting.new))
            if sighting.round == 3:
                break
        other = bytes.fromhex("3000AAAA")
        assert seen == [(TAG, 1, 1, True), (other, 1, 1, True), (TAG, 2, 2, False),
                        (other, 2, 2, False), (TAG, 3, 3, False)]
        assert reader.info().port == 1
        rounds = {s.round for s in reader.watch(seconds=0.3)}
        assert rounds and min(rounds) == 1


# Ctrl-C while the library waits for round 2, or while the loop body works
# on round 2's first tag: either way round 2 comes whole and the loop ends
# without an exception.
@pytest.mark.parametrize("body", [0.0, 0.5], ids=["in-the-library", "in-the-loop-body"])
def test_ctrl_c_yields_the_finished_round_then_ends_watch_quietly(simulate, body):
    simulate([{"com": 1, "tags": {"g2": [g2_tag(), g2_tag("3000AAAA")]},
               "faults": {"delayMs": 300}}])
    script = textwrap.dedent(f"""
        import os, signal, threading, time, korvane
        with korvane.Reader(1) as reader:
            for sighting in reader.watch(interval=0):
                print("seen", sighting.round, sighting.epc.hex(), flush=True)
                if sighting.round == 1 and sighting.new and sighting.epc.hex() == "3000aaaa":
                    delay = 0.1 if {body} == 0 else 0.45
                    threading.Timer(delay, os.kill, (os.getpid(), signal.SIGINT)).start()
                if sighting.round == 2:
                    time.sleep({body})
            print("ended", reader.info().port, flush=True)
        os.kill(os.getpid(), signal.SIGINT)  # Python's own handler is back
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=60, env=dict(os.environ))
    assert done.returncode != 0 and done.stderr.rstrip().endswith("KeyboardInterrupt")
    assert done.stdout.splitlines() == [
        f"seen 1 {TAG_EPC.lower()}", "seen 1 3000aaaa", f"seen 2 {TAG_EPC.lower()}",
        "seen 2 3000aaaa", "ended 1"]
    assert done.stderr.count("KeyboardInterrupt") == 1


def test_watch_seconds_bounds_the_loop_and_interval_paces_the_rounds(simulate, caplog):
    import logging
    import time
    simulate([{"com": 1, "faults": {"delayMs": 100}}])  # an empty field, 0.1 s a round
    caplog.set_level(logging.DEBUG, logger="korvane")
    with korvane.Reader(1) as reader:
        for seconds, interval, most in [(0.25, 0, 3), (0.55, 0.25, 3), (0.35, 0.05, 4)]:
            caplog.clear()
            began = time.monotonic()
            assert list(reader.watch(seconds=seconds, interval=interval)) == []
            took = time.monotonic() - began
            rounds = sum(1 for r in caplog.records if r.getMessage().startswith("COM1 W 04 FF 01"))
            # No round starts that the rounds so far say could not end in time.
            assert seconds / 2 <= took <= seconds + 0.2, (seconds, interval, took)
            assert 1 <= rounds <= most, (seconds, interval, rounds)
        with pytest.raises(ValueError, match="interval must be 0 to 3600"):
            reader.watch(interval=-1)


@pytest.mark.parametrize("call, error, message", [
    (lambda r: r.read(epc="E2003", bank="user", count=1), ValueError, "hexadecimal"),
    (lambda r: r.read(epc="E20034", bank="user", count=1), ValueError, "whole words"),
    (lambda r: r.read(epc=TAG, bank="flash", count=1), ValueError, "bank is one of"),
    (lambda r: r.read(epc=TAG, bank="user", count=126), ValueError, "count must be 1 to 125"),
    (lambda r: r.read(epc=TAG, bank="user", count=1, word=-1), ValueError, "word must be"),
    (lambda r: r.read(epc=TAG, bank="user", count=True), TypeError, "whole number"),
    (lambda r: r.write(epc=TAG, bank="user", data="CAF"), ValueError, "hexadecimal"),
    (lambda r: r.write(epc=TAG, bank="user", data="CAFE00"), ValueError, "whole 16-bit words"),
    (lambda r: r.lock(epc=TAG, area="user", mode="locked"), ValueError, "mode is one of"),
    (lambda r: r.write_epc(epc=b""), ValueError, "whole words"),
    (lambda r: r.read_6b(id="E004", count=1), ValueError, "8 bytes"),
    (lambda r: r.write_6b(id=ID, data=bytes(237)), ValueError, "1 to 236 bytes"),
    (lambda r: r.inventory_6b(content="41"), ValueError, "go with condition"),
    (lambda r: r.inventory_6b(condition="equal", content=bytes(9)), ValueError, "at most 8"),
    (lambda r: r.wiegand_set(bits=32), ValueError, "26 or 34"),
    (lambda r: r.workmode_set(count=0), ValueError, "count must be 1 to 255"),
    (lambda r: r.watch(seconds=0), ValueError, "above 0"),
])
def test_bad_arguments_are_refused_before_anything_is_sent(simulate, call, error, message):
    simulator = simulate([{"com": 1}])
    with korvane.Reader(1) as reader:
        simulator.pause()  # anything sent now would end in a Timeout
        try:
            with pytest.raises(error, match=message):
                call(reader)
        finally:
            simulator.resume()


def _python_section() -> str:
    readme = pathlib.Path(__file__).parents[2] / "README.md"
    text = readme.read_text()
    section = text[text.index("## Using the library from Python"):]
    return section[:section.index("\n## ", 1)]


def test_the_readme_examples_run_as_shown_against_the_simulator_it_names():
    section = _python_section()
    # The section opens with the one simulator command the examples need.
    first = re.search(r"```sh\n(.*?)```", section, re.S)
    assert first and section.index(first.group(0)) < section.index("```python")
    command = shlex.split(first.group(1).splitlines()[0])
    assert command[0] == "build/sim/korvane-sim"
    examples = re.findall(r"```python\n(.*?)```", section, re.S)
    assert len(examples) == 2
    simulator = subprocess.Popen([SIMULATOR] + command[1:], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
    try:
        assert simulator.stdout is not None
        folder = next(line for line in simulator.stdout
                      if line.startswith("export KORVANE_PORT_DIR=")).strip().split("=", 1)[1]
        ran = subprocess.run([sys.executable, "-c", "\n".join(examples)], capture_output=True,
                             text=True, timeout=60,
                             env=dict(os.environ, KORVANE_PORT_DIR=folder))
    finally:
        simulator.terminate()
        simulator.wait(timeout=10)
    assert ran.returncode == 0, ran.stderr
    epcs = [f"E2{n:022X}" for n in range(1, 4)]
    assert ran.stdout.splitlines() == [
        "epc,length", *(f"{epc},12" for epc in epcs), "Hex('CAFE')",
        "Tag Return ErrorCode: Memory out or pc not support 0x3"]
    assert ran.stderr == "Korvane on COM1\n"


@pytest.mark.parametrize("options, message", [
    (["--tags", "-1"], "--tags takes 0 to 100000"),
    (["--tags", "3x"], "--tags takes 0 to 100000"),
    (["--tags", "2", "--access-password", "1234"], "--access-password takes 8 hexadecimal"),
    (["--access-password", "12345678"], "give --tags"),
])
def test_the_simulators_tag_options_refuse_what_they_cannot_do(options, message):
    ran = subprocess.run([SIMULATOR] + options, capture_output=True, text=True, timeout=30)
    assert ran.returncode == 2 and message in ran.stderr


def test_tags_on_the_simulators_command_line_carry_the_access_password(monkeypatch):
    helped = subprocess.run([SIMULATOR, "--help"], capture_output=True, text=True, timeout=30)
    assert "--tags N" in helped.stdout and "--access-password" in helped.stdout
    simulator = subprocess.Popen([SIMULATOR, "--com", "2", "--tags", "2", "--access-password",
                                  "0BADCAFE"], stdout=subprocess.PIPE, text=True)
    try:
        assert simulator.stdout is not None
        folder = next(line for line in simulator.stdout
                      if line.startswith("export")).strip().split("=", 1)[1]
        monkeypatch.setenv("KORVANE_PORT_DIR", folder)
        with korvane.Reader(2) as reader:
            tags = reader.inventory()
            assert [t.epc for t in tags] == [bytes.fromhex(f"E2{n:022X}") for n in (1, 2)]
            for tag in tags:
                assert reader.read(epc=tag.epc, bank="password", word=2, count=2) == \
                    bytes.fromhex("0BADCAFE")
            with pytest.raises(korvane.ReaderError, match="Access Password Error"):
                reader.lock(epc=tags[0].epc, area="user", mode="secured", password="12345678")
    finally:
        simulator.terminate()
        simulator.wait(timeout=10)
