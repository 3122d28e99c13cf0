# SPDX-License-Identifier: MIT
"""What changes a tag for good needs irreversible=True, and write_epc writes
only the one tag in the field unless any_tag=True: refused, nothing goes out."""

from __future__ import annotations

import logging

import pytest

import korvane
from conftest import ACCESS, KILL, TAG_EPC, g2_tag

TAG = bytes.fromhex(TAG_EPC)
ID = bytes.fromhex("E004000000000001")


def sent_commands(caplog) -> list[int]:
    """The command byte of every frame sent, from the package's DEBUG log."""
    commands = []
    for record in caplog.records:
        if record.name == "korvane":
            words = record.getMessage().split()
            if len(words) > 3 and words[1] == "W":
                commands.append(int(words[4], 16))
    return commands


# (call, what the refusal names, the command it would send)
FOR_GOOD = [
    (lambda r, **k: r.lock(epc=TAG, area="epc", mode="never", password=ACCESS, **k),
     'lock with mode="never"', 0x06),
    (lambda r, **k: r.lock(epc=TAG, area="kill", mode="permanently-open", password=ACCESS, **k),
     'lock with mode="permanently-open"', 0x06),
    (lambda r, **k: r.kill(epc=TAG, password=KILL, **k), "kill", 0x05),
    (lambda r, **k: r.user_lock(epc=TAG, block=2, password=ACCESS, **k), "user_lock", 0x0E),
    (lambda r, **k: r.lock_6b(id=ID, start=9, **k), "lock_6b", 0x55),
]
IDS = ["lock-never", "lock-permanently-open", "kill", "user-lock", "6b-lock"]


@pytest.mark.parametrize("call, named, command", FOR_GOOD, ids=IDS)
def test_a_step_for_good_is_refused_without_the_keyword_and_sends_nothing(
        reader, caplog, call, named, command):
    caplog.set_level(logging.DEBUG, logger="korvane")
    for keyword in ({}, {"irreversible": False}):
        with pytest.raises(ValueError, match="irreversible=True") as refused:
            call(reader, **keyword)
        assert str(refused.value).startswith(named + " cannot be undone")
    with pytest.raises(TypeError, match="irreversible is True or False"):
        call(reader, irreversible="yes")
    assert sent_commands(caplog) == []
    # The tag is as it was: the 6B byte open, the tag alive and unlocked.
    assert reader.check_lock_6b(id=ID, start=9) is False
    reader.write(epc=TAG, bank="user", word=2, data="1234", password=ACCESS)
    assert [t.epc for t in reader.inventory()] == [TAG]

    caplog.clear()
    call(reader, irreversible=True)
    assert sent_commands(caplog) == [command]


def test_the_undoable_lock_modes_need_no_keyword(reader):
    reader.lock(epc=TAG, area="user", mode="secured", password=ACCESS)
    reader.lock(epc=TAG, area="user", mode="open", password=ACCESS)
    reader.write(epc=TAG, bank="user", data="0001")


def test_a_permanent_lock_holds_once_asked_for(reader):
    reader.lock(epc=TAG, area="user", mode="never", password=ACCESS, irreversible=True)
    with pytest.raises(korvane.TagError):
        reader.write(epc=TAG, bank="user", data="0001", password=ACCESS)


@pytest.mark.parametrize("count", [0, 2, 3])
def test_write_epc_refuses_unless_exactly_one_tag_answers(simulate, caplog, count):
    epcs = [f"3000000{n}" for n in range(count)]
    simulate([{"com": 1, "tags": {"g2": [g2_tag(epc) for epc in epcs]}}])
    caplog.set_level(logging.DEBUG, logger="korvane")
    with korvane.Reader(1) as reader:
        caplog.clear()
        with pytest.raises(korvane.FieldError) as refused:
            reader.write_epc(epc="11112222")
        assert refused.value.count == count
        assert f"but {count} tags answer: nothing written" in str(refused.value)
        assert "any_tag=True" in str(refused.value)
        assert isinstance(refused.value, korvane.ReaderError)
        assert sent_commands(caplog) == [0x01]  # the inventory only, no WriteEPC_G2
        assert sorted(t.epc.hex().upper() for t in reader.inventory()) == epcs


def test_write_epc_writes_the_one_tag_and_any_tag_leaves_the_choice_to_the_reader(
        simulate, caplog):
    simulate([{"com": 1, "tags": {"g2": [g2_tag("30000001"), g2_tag("30000002")]}}])
    caplog.set_level(logging.DEBUG, logger="korvane")
    with korvane.Reader(1) as reader:
        caplog.clear()
        reader.write_epc(epc="11112222", any_tag=True)
        assert sent_commands(caplog) == [0x04]
        assert [t.epc.hex().upper() for t in reader.inventory()] == ["11112222", "30000002"]
        with pytest.raises(TypeError, match="any_tag is True or False"):
            reader.write_epc(epc="11112222", any_tag=1)
        reader.kill(epc="30000002", password=KILL, irreversible=True)
        caplog.clear()
        reader.write_epc(epc="AAAABBBB", password=ACCESS)
        assert sent_commands(caplog) == [0x01, 0x04]
        assert [t.epc.hex().upper() for t in reader.inventory()] == ["AAAABBBB"]
