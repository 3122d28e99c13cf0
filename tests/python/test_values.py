# SPDX-License-Identifier: MIT
"""Values as they read and go back in, one parsing rule, Readers that are
neither copied nor left open silently, and the frame log."""

from __future__ import annotations

import copy
import gc
import logging
import pickle
import warnings

import pytest

import korvane
from conftest import ACCESS, TAG_EPC, g2_tag

TAG = bytes.fromhex(TAG_EPC)
ID = bytes.fromhex("E004000000000001")


def test_what_the_module_returns_shows_as_hex(reader):
    tag = reader.inventory()[0]
    assert repr(tag) == f"Tag(epc=Hex('{TAG_EPC}'))"
    sighting = next(iter(reader.watch(seconds=1)))
    assert repr(sighting).startswith(f"Sighting(epc=Hex('{TAG_EPC}'), time=")
    assert repr(reader.inventory_6b()) == "[Hex('E004000000000001')]"
    assert repr(reader.read_6b(id=ID, start=8, count=2)) == "Hex('4142')"
    assert repr(reader.read(epc=TAG, bank="user", count=1)) == "Hex('CAFE')"
    # Still bytes, equal to the bytes they hold.
    assert tag.epc == TAG and isinstance(tag.epc, bytes)
    assert korvane.Hex("e2 00") == b"\xe2\x00" and eval(repr(tag.epc), vars(korvane)) == TAG


def test_settings_read_go_back_in_as_they_are(simulate):
    simulate([{"com": 1, "reader": {"dmaxfre": 5, "dminfre": 0xC0 | 2, "power": 17,
                                    "scanTime": 12, "address": 9}}])
    with korvane.Reader(1) as reader:
        info = reader.info()
        assert info.band == "Korean band"
        reader.set(band=info.band, min=info.min_channel, max=info.max_channel,
                   power=info.power_dbm, scan_time_ms=info.scan_time_ms,
                   new_address=info.address, new_baud=reader.baud)
        assert reader.info() == info
        reader.set(band=info.band_code, min=1)
        assert (reader.info().band, reader.info().min_channel) == ("Korean band", 1)

        mode = reader.workmode_set(area="user", count=3)
        again = reader.workmode_set(mode=mode.mode, protocol=mode.protocol, output=mode.output,
                                    buzzer=mode.buzzer, area=mode.area, start=mode.start,
                                    count=mode.count)
        assert again == mode
        wiegand = reader.wiegand_set(bits=34, order="lsb")
        back = reader.wiegand_set(format=wiegand.wiegand_format,
                                  interval=wiegand.wiegand_interval,
                                  pulse_width=wiegand.pulse_width,
                                  pulse_interval=wiegand.pulse_interval)
        assert back == wiegand and back.wiegand_format == "34-lsb"


@pytest.mark.parametrize("call", [
    lambda r: r.read(epc="0x" + TAG_EPC, bank="user", count=1),
    lambda r: r.read(epc=memoryview(TAG), bank="user", count=1),
    lambda r: r.read(epc=TAG, bank="user", count=1, password="0x" + ACCESS),
    lambda r: r.read(epc=TAG, bank="user", count=1, password=memoryview(bytes.fromhex(ACCESS))),
    lambda r: r.read(epc=TAG, bank="user", count=1, password=korvane.Password("0X" + ACCESS)),
    lambda r: r.read(epc=korvane.Hex(TAG_EPC), bank="user", count=1),
    lambda r: r.read_6b(id=memoryview(ID), count=2, start=8),
    lambda r: r.read_6b(id="0xE004000000000001", count=2, start=8),
], ids=["epc-0x", "epc-memoryview", "password-0x", "password-memoryview", "Password-0X",
        "epc-Hex", "id-memoryview", "id-0x"])
def test_every_byte_string_takes_the_same_forms(reader, call):
    assert call(reader) in (b"\xca\xfe", b"AB")


@pytest.mark.parametrize("call, message", [
    (lambda r: r.write(epc=TAG, bank="user", data="0001", block="no"), "block is True or False"),
    (lambda r: r.write(epc=TAG, bank="user", data="0001", block=1), "block is True or False"),
    (lambda r: r.set(band="mars"), "band is one of"),
    (lambda r: r.set(band=4), "band must be 0 to 3"),
    (lambda r: r.set(scan_time_ms=1250), "whole 100 ms steps"),
    (lambda r: r.set(scan_time=10, scan_time_ms=1000), "not both"),
    (lambda r: r.wiegand_set(format="26-msb", bits=34), "not both"),
], ids=["block-text", "block-number", "band-name", "band-code", "scan-ms", "scan-both",
        "format-and-bits"])
def test_lookalike_values_are_refused_before_anything_is_sent(simulate, call, message):
    simulator = simulate([{"com": 1, "tags": {"g2": [g2_tag()]}}])
    with korvane.Reader(1) as reader:
        simulator.pause()  # anything sent now would end in a Timeout
        try:
            with pytest.raises((TypeError, ValueError), match=message):
                call(reader)
        finally:
            simulator.resume()
        assert reader.read(epc=TAG, bank="user", count=1) == b"\xca\xfe"


def test_a_reader_is_not_copied_and_an_unclosed_one_warns(simulate):
    simulate([{"com": 1}])
    reader = korvane.Reader(1)
    for duplicate in (copy.copy, copy.deepcopy, pickle.dumps):
        with pytest.raises(TypeError, match="share one port|open port"):
            duplicate(reader)
    with pytest.warns(ResourceWarning, match="unclosed <korvane.Reader COM1"):
        del reader
        gc.collect()
    with korvane.Reader(1) as again:  # the dropped one gave its port back
        assert again.port == 1
    with _no_resource_warning():
        closed = korvane.Reader(1)
        closed.close()
        del closed
        gc.collect()


class _no_resource_warning:
    def __enter__(self) -> None:
        self._catch = warnings.catch_warnings(record=True)
        self._seen = self._catch.__enter__()
        warnings.simplefilter("always")

    def __exit__(self, *exc: object) -> None:
        self._catch.__exit__(*exc)
        assert not [w for w in self._seen if issubclass(w.category, ResourceWarning)]


def test_frames_and_the_open_go_to_the_korvane_logger_at_debug_masked(reader, caplog):
    caplog.set_level(logging.DEBUG, logger="korvane")
    reader.lock(epc=TAG, area="user", mode="secured", password=ACCESS)
    port = reader.port
    reader.close()
    with korvane.Reader(port) as again:
        again.info()
    lines = [r.getMessage() for r in caplog.records if r.name == "korvane"]
    assert all(r.levelno == logging.DEBUG for r in caplog.records if r.name == "korvane")
    sent = [line for line in lines if line.startswith("COM1 W ")]
    # The lock request: its password and the CRC that would tell it are withheld.
    assert any(line.startswith("COM1 W 17 FF 06 06 E2 00 34 12 ") and line.endswith(" 04 02 ** ** ** ** ** **")
               for line in sent), lines
    assert not any("12 34 56 78" in line or ACCESS in line for line in lines)
    # The open's progress, its own exchange included, then the call's.
    opened = lines.index("opening 1, address 0xFF, 57600 bit/s")
    assert lines[opened + 1] == "COM1 W 04 FF 21 19 95"
    assert lines[opened + 2].startswith("COM1 R ")
    assert lines[opened + 3] == "opened COM1 at 57600 bit/s, commands to address 0xFF"
    assert lines[-1] == "closing COM1"

    caplog.clear()
    caplog.set_level(logging.INFO, logger="korvane")
    with korvane.Reader(port) as quiet:
        quiet.info()
    assert [r for r in caplog.records if r.name == "korvane"] == []
