# SPDX-License-Identifier: MIT
"""Opening readers, their information and settings, ports, the errors."""

from __future__ import annotations

import ast
import dataclasses
import errno
import inspect
import os
import pathlib
import pickle

import pytest

import korvane

READER = {"type": 6, "version": [3, 12], "protocols": [2, 0], "dmaxfre": 49, "dminfre": 128,
          "power": 30, "scanTime": 10}


def test_version_is_the_projects():
    top = pathlib.Path(__file__).parents[2] / "CMakeLists.txt"
    assert f"project(Korvane VERSION {korvane.__version__} " in top.read_text()


@pytest.mark.parametrize("port", ["auto", 2, "COM2", "2", "device"],
                         ids=["auto", "number", "name", "number-text", "device"])
def test_opens_by_auto_number_name_and_device(simulate, port):
    simulator = simulate([{"com": 2}])
    if port == "device":
        port = os.path.realpath(os.path.join(simulator.folder, "COM2"))
    with korvane.Reader(port) as reader:
        assert reader.port == 2
        assert reader.info().port == 2


def test_info_has_typed_fields_and_cannot_be_changed(simulate):
    simulate([{"com": 1, "reader": dict(READER, address=0x3A)}])
    with korvane.Reader(1) as reader:
        info = reader.info()
    assert info == korvane.ReaderInfo(
        port=1, address=0x3A, type=6, model="Korvane", version="03.12",
        protocols=("EPC C1G2", "ISO 18000-6B"), power_dbm=30, scan_time_ms=1000,
        band="US band", band_code=2, min_channel=0, max_channel=49, min_mhz=902.75,
        max_mhz=927.25)
    with pytest.raises(dataclasses.FrozenInstanceError):
        info.power_dbm = 5  # type: ignore[misc]


def test_set_writes_each_setting_given_and_the_line_follows_a_new_bit_rate(simulate):
    simulate([{"com": 1, "reader": READER}])
    with korvane.Reader(1) as reader:
        reader.set(power=20, band="chinese", min=2, max=5, scan_time=20, new_address=7,
                   new_baud=115200)
        assert reader.baud == 115200
        info = reader.info()
        assert (info.address, info.power_dbm, info.band, info.min_channel, info.max_channel,
                info.scan_time_ms) == (7, 20, "Chinese band2", 2, 5, 2000)
        reader.defaults()
        info = reader.info()
        assert (info.address, info.power_dbm, info.band, info.min_channel, info.max_channel,
                info.scan_time_ms, reader.baud) == (0, 30, "User band", 0, 62, 1000, 57600)


@pytest.mark.parametrize("settings, message", [
    ({"band": "us", "max": 50}, "max must be 0 to 49"),
    ({"band": "us", "min": 9, "max": 3}, "min is above max"),
    ({"min": 1}, "give band too"),
    ({"power": 31}, "power must be 0 to 30"),
    ({"new_baud": 4800}, "new_baud is one of"),
    ({"power": 10, "band": "mars"}, "band is one of user, chinese, us, korean"),
    ({}, "nothing to set"),
])
def test_set_refuses_bad_settings_before_sending_any(simulate, settings, message):
    simulate([{"com": 1, "reader": READER}])
    with korvane.Reader(1) as reader:
        with pytest.raises(ValueError, match=message):
            reader.set(**settings)
        assert reader.info().power_dbm == 30


def test_context_manager_closes_the_port_when_an_exception_leaves_it(simulate):
    simulate([{"com": 1}])
    with pytest.raises(RuntimeError):
        with korvane.Reader(1) as reader:
            raise RuntimeError("the block failed")
    assert reader.closed and reader.port == 0
    with pytest.raises(korvane.ReaderError) as closed:
        reader.info()
    assert (type(closed.value), closed.value.code, closed.value.text) == \
        (korvane.ReaderError, 0x37, "Invalid Handle")
    assert str(closed.value) == \
        "COM1, reader 0xFF: GetReaderInformation: 0x37 (Invalid Handle)"
    with korvane.Reader(1) as again:  # the port is free for another open
        assert again.info().port == 1


def test_ports_lists_every_port_as_the_tool_does(simulate):
    simulate([{"com": 1, "reader": {"address": 0x12}}, {"com": 3}])
    listed = korvane.ports()
    assert [p.name for p in listed] == [f"COM{n}" for n in range(1, 13)]
    states = {p.port: (p.state, p.address) for p in listed}
    assert states[1] == ("reader", 0x12)
    assert states[3] == ("reader", 0)
    assert states[2] == ("absent", None)
    with korvane.Reader(3):
        assert korvane.ports()[2].state == "busy"


# Each failure, the class it raises and its shared text.
def _closed(reader):
    reader.close()
    reader.info()


def _paused(reader, simulator):
    simulator.pause()
    try:
        reader.info()
    finally:
        simulator.resume()


@pytest.mark.parametrize("action, cls, code, text, tag_error", [
    (lambda r, s: r.read(epc=TAG, bank="user", word=40, count=1), korvane.TagError, 0xFC,
     "Tag Return ErrorCode: Memory out or pc not support", 0x03),
    (lambda r, s: r.read(epc="E2000000000000000000FFFF", bank="tid", count=1),
     korvane.NoTag, 0xFB, "No Tag Operable", None),
    (lambda r, s: r.lock(epc=TAG, area="user", mode="secured", password="00000001"),
     korvane.ReaderError, 0x05, "Access Password Error", None),
    (lambda r, s: r.kill(epc=TAG, password="00000000", irreversible=True), korvane.ReaderError, 0x0A,
     "Destroy Password Error Cannot be Zero", None),
    (lambda r, s: korvane.Reader(1), korvane.ReaderError, 0x35, "ComPort Opened", None),
    (lambda r, s: _closed(r), korvane.ReaderError, 0x37, "Invalid Handle", None),
    (lambda r, s: _paused(r, s), korvane.Timeout, 0x30, "Communication error", None),
    (lambda r, s: korvane.Reader(5), korvane.NoReader, 0x30, "Communication error", None),
    # Any device path is opened now: /dev/null answers as no serial line.
    (lambda r, s: korvane.Reader("/dev/null"), korvane.NoReader, 0x30, "Communication error", None),
], ids=["tag-error", "no-tag", "password", "kill-zero", "opened", "closed", "timeout",
        "no-port", "no-port-number"])
def test_failures_raise_their_class_with_the_shared_text(simulate, action, cls, code, text,
                                                         tag_error):
    simulator = simulate([{"com": 1, "tags": {"g2": [{"epc": TAG, "accessPassword": "12345678",
                                                      "killPassword": "CAFEBABE"}]}}])
    with korvane.Reader(1) as reader:
        with pytest.raises(korvane.ReaderError) as raised:
            action(reader, simulator)
    error = raised.value
    assert type(error) is cls
    assert (error.code, error.text) == (code, text)
    # Where and in which call, then the code; the tag's text after 0xFC.
    assert str(error).startswith(f"{error.where}: {error.call}: 0x{code:02X} (")
    assert error.where.startswith(("COM1, reader 0x", "COM5, reader 0x", "/dev/null, reader 0x"))
    if tag_error is None:
        assert f"0x{code:02X} ({text})" in str(error)
    assert error.args == (code, text)
    if tag_error is not None:
        assert error.tag_error == tag_error


TAG = "E2003412012345678900ABCD"


def test_no_reader_tells_why_the_open_failed(simulate):
    simulate([{"com": 1}])
    with pytest.raises(korvane.NoReader) as absent:
        korvane.Reader(4)
    assert absent.value.os_error == errno.ENOENT
    simulate([{"com": 1, "faults": {"silent": True}}])
    with pytest.raises(korvane.NoReader) as silent:
        korvane.Reader("auto")
    assert isinstance(silent.value, korvane.ReaderError)


def test_exceptions_are_made_as_the_issue_names_them():
    error = korvane.ReaderError(0x05, "Access Password Error")
    assert (error.code, error.text, str(error)) == (5, "Access Password Error",
                                                    "Access Password Error")
    tag = korvane.TagError(0xFC, "Tag Return ErrorCode: Other error", 0)
    assert tag.tag_error == 0 and isinstance(tag, korvane.ReaderError)
    assert issubclass(korvane.NoReader, korvane.ReaderError)
    assert issubclass(korvane.Timeout, korvane.ReaderError)
    # Through a process pool's pickling, with every field.
    back = pickle.loads(pickle.dumps(korvane.TagError(0xFC, "Tag Return ErrorCode: Other error", 0,
                                                      call="ReadCard_G2")))
    assert (type(back), back.args, back.tag_error, back.call) == \
        (korvane.TagError, (0xFC, "Tag Return ErrorCode: Other error"), 0, "ReadCard_G2")


def test_every_public_method_is_documented():
    methods = [name for name, _ in inspect.getmembers(korvane.Reader, callable)
               if not name.startswith("_") or name in ("__init__", "__enter__", "__exit__")]
    assert "read" in methods and "watch" in methods
    for name in methods:
        assert inspect.getdoc(getattr(korvane.Reader, name)), name
    for name in ("closed", "port", "address", "baud"):
        assert getattr(korvane.Reader, name).__doc__, name
    text = inspect.getdoc(korvane.Reader) or ""
    assert "context manager" in text


def test_native_stubs_name_what_the_extension_has():
    from korvane import _korvane
    stub = pathlib.Path(_korvane.__file__).with_name("_korvane.pyi")
    tree = ast.parse(stub.read_text())
    functions = {n.name for n in tree.body if isinstance(n, ast.FunctionDef)}
    classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
    runtime = {name for name in dir(_korvane)
               if not name.startswith("_") and callable(getattr(_korvane, name))
               and not isinstance(getattr(_korvane, name), type)}
    assert functions == runtime
    stubbed = {n.name for n in classes["NativeReader"].body if isinstance(n, ast.FunctionDef)}
    present = {name for name in dir(_korvane.NativeReader) if not name.startswith("_")}
    assert stubbed - {"__init__"} == present


@pytest.mark.parametrize("call, error", [
    (lambda: korvane.Reader(2**70), ValueError),
    (lambda: korvane.Reader(0), ValueError),
    (lambda: korvane.Reader(1.0), TypeError),
    (lambda: korvane.Reader(1, baud=57600.0), TypeError),
    (lambda: korvane.Reader(1, address="00"), TypeError),
    (lambda: korvane.ports(baud="57600"), TypeError),
    (lambda: korvane.result_text("0x05"), TypeError),
    (lambda: korvane.tag_error_text(2**70), ValueError),
], ids=["port-huge", "port-zero", "port-float", "baud-float", "address-text", "ports-baud",
        "result-text", "tag-error-huge"])
def test_wrong_types_raise_plain_errors_that_name_no_internals(simulate, call, error):
    simulate([{"com": 1}])
    with pytest.raises(Exception) as raised:
        call()
    assert type(raised.value) is error
    shown = str(raised.value)
    assert "NativeReader" not in shown and "_korvane" not in shown
    assert "incompatible" not in shown


def test_no_reader_is_an_os_error_and_timeout_a_timeout_error(simulate):
    simulator = simulate([{"com": 1}])
    with pytest.raises(OSError) as absent:
        korvane.Reader(4)
    assert isinstance(absent.value, korvane.NoReader)
    assert absent.value.errno == absent.value.os_error == errno.ENOENT
    assert absent.value.args[0] == 0x30 and absent.value.text == "Communication error"
    assert str(absent.value).startswith("COM4, reader 0xFF: OpenComPort: 0x30")
    with korvane.Reader(1) as reader:
        simulator.pause()
        try:
            with pytest.raises(TimeoutError) as late:
                reader.info()
        finally:
            simulator.resume()
    assert isinstance(late.value, korvane.Timeout) and late.value.code == 0x30
    back = pickle.loads(pickle.dumps(absent.value))
    assert (type(back), back.errno, back.args) == (korvane.NoReader, errno.ENOENT,
                                                   absent.value.args)


def test_a_vanished_reader_raises_hung_up_at_once_and_reopen_works_once_it_is_back(tmp_path,
                                                                                   monkeypatch):
    import subprocess
    import time
    from conftest import SIMULATOR

    folder = tmp_path / "ports"

    def serve() -> subprocess.Popen:
        process = subprocess.Popen([SIMULATOR, "--dir", str(folder)], stdout=subprocess.PIPE,
                                   text=True)
        assert process.stdout is not None
        next(line for line in process.stdout if line.startswith("export"))
        return process

    monkeypatch.setenv("KORVANE_PORT_DIR", str(folder))
    simulator = serve()
    try:
        with korvane.Reader(1) as reader:
            assert reader.info().port == 1
            simulator.kill()
            simulator.wait(timeout=10)
            began = time.monotonic()
            with pytest.raises(korvane.Disconnected) as gone:
                reader.info()
            assert time.monotonic() - began < 0.1
            assert isinstance(gone.value, OSError) and gone.value.errno
            assert isinstance(gone.value, korvane.HungUp)  # the earlier name still catches it
            simulator = serve()
            reader.reopen()
            assert reader.info().port == 1
    finally:
        simulator.kill()
        simulator.wait(timeout=10)


def test_an_open_at_an_address_no_reader_answers_names_the_one_that_did(simulate):
    simulate([{"com": 3, "reader": {"address": 0x00}}])
    with pytest.raises(korvane.NoReader) as wrong:
        korvane.Reader(3, address=5)
    error = wrong.value
    assert (error.answered, error.errno, error.call) == (0x00, errno.ENXIO, "OpenComPort")
    assert str(error).startswith("COM3, reader 0x05: OpenComPort: 0x30")
    assert str(error).endswith("(COM3 answers at address 0x00)")
    # The port was let go: the right address opens it, and commands go there.
    with korvane.Reader(3, address=0) as reader:
        assert (reader.address, reader.info().address) == (0, 0)
    with korvane.Reader(3) as reader:  # 0xFF: any reader
        assert reader.info().address == 0
    with pytest.raises(korvane.NoReader):  # a scan passes it by as well
        korvane.Reader("auto", address=5)


def test_a_failure_names_the_port_the_reader_and_the_call(simulate):
    simulate([{"com": 2, "reader": {"address": 0x00}}])
    with korvane.Reader(2, address=0) as reader:
        with pytest.raises(korvane.NoTag) as missing:
            reader.read(epc="E2000000000000000000FFFF", bank="tid", count=1)
    assert str(missing.value) == "COM2, reader 0x00: ReadCard_G2: 0xFB (No Tag Operable)"
    assert (missing.value.where, missing.value.text) == ("COM2, reader 0x00", "No Tag Operable")
    # Through pickling, as a process pool hands it over.
    back = pickle.loads(pickle.dumps(missing.value))
    assert (type(back), str(back)) == (korvane.NoTag, str(missing.value))


@pytest.mark.parametrize("start, locked, written", [(8, [10], 2), (8, [8], 0), (20, [], 4)],
                         ids=["two-before-the-lock", "first-locked", "whole"])
def test_a_6b_write_that_meets_a_locked_byte_says_how_many_went_in(simulate, start, locked,
                                                                   written):
    tag = "E004000000000001"
    simulate([{"com": 1, "tags": {"iso6b": [{"id": tag, "lockedBytes": locked}]}}])
    with korvane.Reader(1) as reader:
        if written == 4:
            reader.write_6b(id=tag, start=start, data="A1B2C3D4")
            assert reader.read_6b(id=tag, start=start, count=4) == bytes.fromhex("A1B2C3D4")
            return
        with pytest.raises(korvane.ReaderError) as refused:
            reader.write_6b(id=tag, start=start, data="A1B2C3D4")
        error = refused.value
        assert (error.code, error.written) == (0x10, written)
        assert str(error).endswith(f"WriteCard_6B: 0x10 ({error.text}); {written} of 4 bytes went in")
        assert reader.read_6b(id=tag, start=start, count=written + 1)[:written] == \
            bytes.fromhex("A1B2C3D4")[:written]
