# SPDX-License-Identifier: MIT
"""Korvane UHF RFID readers from Python, on the library's C++ API.

    import korvane
    with korvane.Reader("auto") as reader:
        print(reader.info())
        for tag in reader.inventory():
            print(tag.epc.hex())

Keyword arguments are named as the options of the ``korvane`` tool
(``--mask-addr`` is ``mask_addr``).  Byte strings (EPCs, data, 6B IDs) are
``bytes`` or hexadecimal text; passwords are 4 ``bytes``, 8 hexadecimal
digits or a :class:`Password`, and no ``repr()`` shows them.  Failures raise
:class:`ReaderError` or one of its subclasses.  Every exchange with a reader
runs without the GIL: readers on other threads go on meanwhile.
"""

from __future__ import annotations

import logging as _logging
import signal as _signal
import threading as _threading
import time as _time
import warnings as _warnings
from dataclasses import dataclass
from datetime import datetime
from typing import (Any, Callable, Iterator, Literal, NoReturn, Optional, Sequence, Tuple,
                    Union)

from ._errors import (Disconnected, HungUp, InvalidArgument, NoReader, NoTag, ReaderError, TagError,
                      Timeout)
from . import _korvane
from . import tds as tds

__version__: str = _korvane.__version__

__all__ = [
    "Reader", "ReaderInfo", "Tag", "Sighting", "Report", "WorkMode", "PortStatus", "Password",
    "Hex", "ReaderError", "TagError", "NoReader", "Disconnected", "HungUp", "Timeout", "NoTag",
    "InvalidArgument", "FieldError", "ports", "result_text", "tag_error_text", "__version__",
]

_log = _logging.getLogger("korvane")

_BYTES_LOCKED_6B = 0x10  # a 6B write met a locked byte

BytesLike = Union[bytes, bytearray, memoryview, str]
Bank = Literal["password", "epc", "tid", "user"]
LockArea = Literal["kill", "access", "epc", "tid", "user"]
LockMode = Literal["open", "permanently-open", "secured", "never"]
BandName = Union[Literal["user", "chinese", "us", "korean"], str, int]
Condition = Literal["equal", "unequal", "greater", "less"]
Area = Literal["password", "epc", "tid", "user", "inventory"]

_BANKS = _korvane.names["bank"]
_LOCK_AREAS = _korvane.names["lock_area"]
_LOCK_MODES = _korvane.names["lock_mode"]
_BANDS = _korvane.names["band"]
_CONDITIONS = ("equal", "unequal", "greater", "less")
_AREAS = ("password", "epc", "tid", "user", "inventory")
_WIEGAND = ("26-msb", "34-msb", "26-lsb", "34-lsb")
_BIT_RATES = (9600, 19200, 38400, 56000, 57600, 115200)


def result_text(code: int) -> str:
    """The shared text of a result code ("" for a code without one)."""
    return _korvane.result_text(_number(code, "code", 0, 255))


def tag_error_text(code: int) -> str:
    """The shared text of a tag error code ("" for a code without one)."""
    return _korvane.tag_error_text(_number(code, "code", 0, 255))


# ---- Values ----------------------------------------------------------------


def _hex_text(value: str) -> str:
    """Hexadecimal text without blanks and without one leading 0x."""
    text = "".join(value.split())
    return text[2:] if text[:2].lower() == "0x" else text


def _hex_bytes(value: BytesLike, what: str) -> bytes:
    if isinstance(value, str):
        try:
            return bytes.fromhex(_hex_text(value))
        except ValueError:
            raise ValueError(f"{what} must be hexadecimal, two digits per byte") from None
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    raise TypeError(f"{what} is bytes or hexadecimal text")


class Hex(bytes):
    """Bytes that the module returns (EPCs, data, 6B IDs): plain ``bytes``
    whose repr() shows them as hexadecimal, ``Hex('E2003412')``."""

    def __new__(cls, value: BytesLike = b"") -> "Hex":
        return super().__new__(cls, _hex_bytes(value, "value"))

    def __repr__(self) -> str:
        return f"Hex('{self.hex().upper()}')"

    __str__ = __repr__


def _flag(value: object, what: str) -> bool:
    if not isinstance(value, bool):
        raise TypeError(f"{what} is True or False")
    return value


def _for_good(verb: str, mode: str, irreversible: object, what: str) -> None:
    """Refuses, before anything is sent, what changes a tag for good unless asked for."""
    if _flag(irreversible, "irreversible") or not _korvane.is_irreversible(verb, mode):
        return
    raise ValueError(f"{what} cannot be undone: pass irreversible=True to do it "
                     "(nothing was sent)")


def _epc(value: BytesLike, what: str = "epc") -> bytes:
    epc = _hex_bytes(value, what)
    if not epc or len(epc) % 2 or len(epc) > 62:
        raise ValueError(f"{what} is 1 to 31 whole words (2 to 62 bytes)")
    return epc


def _choice(value: object, names: Sequence[str], what: str) -> int:
    for index, name in enumerate(names):
        if value == name:
            return index
    raise ValueError(f"{what} is one of {', '.join(names)}")


def _pick(value: Optional[str], names: Sequence[str], what: str) -> Optional[str]:
    return None if value is None else names[_choice(value, names, what)]


def _number(value: int, what: str, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} is a whole number")
    if not low <= value <= high:
        raise ValueError(f"{what} must be {low} to {high}")
    return value


class Password:
    """An access or kill password: 4 bytes, or 8 hexadecimal digits.

    Its repr() and str() never show it.
    """

    __slots__ = ("_bytes",)
    _bytes: bytes

    def __init__(self, value: Union["Password", bytes, bytearray, memoryview, str]) -> None:
        if isinstance(value, Password):
            self._bytes = value._bytes
            return
        if isinstance(value, str):
            text = _hex_text(value)
            if len(text) != 8:
                raise ValueError("a password is 8 hexadecimal digits")
            try:
                value = bytes.fromhex(text)
            except ValueError:
                raise ValueError("a password is 8 hexadecimal digits") from None
        if not isinstance(value, (bytes, bytearray, memoryview)):
            raise TypeError("a password is 4 bytes or 8 hexadecimal digits")
        if len(value) != 4:
            raise ValueError("a password is 4 bytes")
        self._bytes = bytes(value)

    def __repr__(self) -> str:
        return "Password(<hidden>)"

    __str__ = __repr__

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Password) and other._bytes == self._bytes

    def __hash__(self) -> int:
        return hash((Password, self._bytes))

    def __reduce__(self) -> NoReturn:
        raise TypeError("a Password is not pickled")


PasswordLike = Union[Password, bytes, bytearray, memoryview, str, None]


def _secret(value: PasswordLike) -> Optional[bytes]:
    if value is None:
        return None
    return Password(value)._bytes


def _mask(mask_addr: Optional[int], mask_len: Optional[int]) -> Optional[Tuple[int, int]]:
    if (mask_addr is None) != (mask_len is None):
        raise ValueError("a mask needs both mask_addr and mask_len")
    if mask_addr is None or mask_len is None:
        return None
    return (_number(mask_addr, "mask_addr", 0, 255), _number(mask_len, "mask_len", 0, 255))


@dataclass(frozen=True)
class ReaderInfo:
    """What ``reader.info()`` reads, named as ``korvane info`` prints it."""

    port: int
    address: int
    type: int
    model: str  # "" for a type without a name
    version: str  # "03.12"
    protocols: Tuple[str, ...]
    power_dbm: int
    scan_time_ms: int
    band: Optional[str]  # None for a band code without a band
    band_code: int
    min_channel: int
    max_channel: int
    min_mhz: Optional[float]
    max_mhz: Optional[float]


@dataclass(frozen=True)
class Tag:
    """A tag of an inventory round."""

    epc: Hex


@dataclass(frozen=True)
class Sighting:
    """A tag seen in a round of ``reader.watch()``."""

    epc: Hex
    time: datetime  # local time, with the UTC offset
    round: int  # 1 for the first round
    count: int  # rounds that saw it so far
    new: bool  # first seen in this round


@dataclass(frozen=True)
class Report:
    """One report a reader in active mode sent by itself (``reader.monitor()``)."""

    address: int  # the reporting reader's
    data: Hex  # what it read: an EPC, a 6B ID, or the words or bytes of its work mode
    time: datetime  # local time it was collected, with the UTC offset


class FieldError(ReaderError):
    """The field does not hold what the call needs; ``count`` tags answered.

    Nothing was written.
    """

    def __init__(self, text: str, count: int) -> None:
        super().__init__(0xFB if count == 0 else 0, text, call="write_epc")
        self.count = count

    def __reduce__(self) -> tuple[object, ...]:
        return (FieldError, (self.text, self.count))


@dataclass(frozen=True)
class WorkMode:
    """The work-mode and Wiegand settings, as ``korvane workmode get`` names them."""

    wiegand_format: Optional[str]  # "26-msb", "34-msb", "26-lsb", "34-lsb"
    wiegand_interval: int
    pulse_width: int
    pulse_interval: int
    mode: str  # "answer" or "active"
    protocol: str  # "g2" or "6b"
    output: str  # "wiegand" or "serial"
    buzzer: str  # "on" or "off"
    area: Optional[str]  # "password", "epc", "tid", "user", "inventory"
    start: int
    count: int


@dataclass(frozen=True)
class PortStatus:
    """A port as ``korvane ports`` lists it."""

    port: int
    name: str  # "COM5"
    device: str
    state: str  # "absent", "reader", "busy", "no permission", "not a serial line", "no answer"
    address: Optional[int]  # the answering reader's


def ports(baud: int = 57600) -> list[PortStatus]:
    """COM1 to COM12, each opened at ``baud`` and closed again, as ``korvane ports`` does."""
    return [PortStatus(*row[:5]) for row in _korvane.ports(_baud(baud))]


# ---- The reader ----------------------------------------------------------------


def _band(band: object) -> int:
    if isinstance(band, int) and not isinstance(band, bool):
        return _number(band, "band", 0, len(_BANDS) - 1)
    # Short names and the names info() gives alike.
    code = _korvane.parse_band(band) if isinstance(band, str) else None
    if code is not None:
        return code
    raise ValueError(f"band is one of {', '.join(_BANDS)} (or its name or code as info() "
                     "gives it)")


def _baud(baud: int, what: str = "baud") -> int:
    if isinstance(baud, bool) or not isinstance(baud, int):
        raise TypeError(f"{what} is a whole number")
    if baud not in _BIT_RATES:
        raise ValueError(f"{what} is one of {', '.join(map(str, _BIT_RATES))}")
    return baud


class _Located:
    """The native reader, whose failures name the port and the reader they
    happened on, as the command-line tool's error lines do."""

    __slots__ = ("_native", "_label")

    def __init__(self, native: Any, label: str) -> None:
        self._native = native
        self._label = label

    def where(self) -> str:
        return f"{self._label}, reader 0x{self._native.address:02X}"

    def __getattr__(self, name: str) -> Any:
        value = getattr(self._native, name)
        if not callable(value):
            return value

        def located(*args: Any, **kwargs: Any) -> Any:
            try:
                return value(*args, **kwargs)
            except ReaderError as error:
                error.where = self.where()
                raise
        return located


def _port_label(port: Union[int, str]) -> str:
    return f"COM{port}" if isinstance(port, int) else port


class Reader:
    """A reader on one port, open from construction until ``close()``.

    ``port`` is ``"auto"`` (the first of COM1 to COM12 where a reader
    answers), a number 1 to 12, a name such as ``"COM5"`` or a device path
    such as ``"/dev/ttyUSB0"``.  ``address`` is the reader address commands
    go to (0xFF reaches any reader), ``baud`` the line's bit rate.  Raises
    :class:`NoReader` when no reader answers, or none at ``address`` (other
    than 0xFF): its ``answered`` then names the address that did.

    As a context manager it closes the port on leaving the block, also when
    an exception leaves it.  One Reader is used by one thread at a time;
    different Readers may be used on different threads at once.
    """

    def __init__(self, port: Union[int, str] = "auto", address: int = 0xFF,
                 baud: int = 57600) -> None:
        if isinstance(port, bool) or not isinstance(port, (int, str)):
            raise TypeError('port is "auto", a number 1 to 12, a name or a device path')
        if isinstance(port, int):
            _number(port, "port", 1, 12)
        _number(address, "address", 0, 0xFF)
        _log.debug("opening %s, address 0x%02X, %s bit/s", port, address, baud)
        try:
            native = _korvane.NativeReader(port, address, _baud(baud))
        except ReaderError as error:
            error.where = f"{_port_label(port)}, reader 0x{address:02X}"
            raise
        self._native = _Located(native, f"COM{native.port}")
        _log.debug("opened COM%d at %d bit/s, commands to address 0x%02X", self.port, self.baud,
                   self.address)

    def __copy__(self) -> NoReturn:
        raise TypeError("a Reader is not copied: two copies would share one port")

    def __deepcopy__(self, memo: object) -> NoReturn:
        raise TypeError("a Reader is not copied: two copies would share one port")

    def __reduce__(self) -> NoReturn:
        raise TypeError("a Reader is not pickled: it holds an open port")

    def __del__(self) -> None:
        native = getattr(self, "_native", None)
        if native is not None and not native.closed:
            _warnings.warn(f"unclosed {self!r}", ResourceWarning, source=self)
            native.close()

    # -- the port

    def close(self) -> None:
        """Closes the port; later calls raise ReaderError 0x37 (Invalid Handle)."""
        if not self._native.closed:
            _log.debug("closing COM%d", self.port)
        self._native.close()

    def reopen(self) -> None:
        """Closes the port and opens it again with the same settings: after the
        device vanished (:class:`Disconnected`) and came back, or after ``close()``."""
        _log.debug("reopening COM%d", self.port)
        self._native.reopen()

    @property
    def closed(self) -> bool:
        """True once the port is closed."""
        return self._native.closed

    @property
    def port(self) -> int:
        """The port number, 1 to 12 (0 once closed)."""
        return self._native.port

    @property
    def address(self) -> int:
        """The address commands go to; the answering reader's after each command."""
        return self._native.address

    @property
    def baud(self) -> int:
        """The line's bit rate."""
        return self._native.baud

    def __enter__(self) -> "Reader":
        """The reader itself, for ``with korvane.Reader(...) as reader``."""
        return self

    def __exit__(self, *exc: object) -> None:
        """Closes the port, whether the block ended normally or by an exception."""
        self.close()

    def __repr__(self) -> str:
        """Port, address and bit rate; never a password."""
        if self.closed:
            return "<korvane.Reader closed>"
        return f"<korvane.Reader COM{self.port} address 0x{self.address:02X} {self.baud} bit/s>"

    # -- the reader's own settings

    def info(self) -> ReaderInfo:
        """The reader's model, version, address, power, band and scan time."""
        (address, version, type_, model, flags, both, power, scan, band_code, band,
         low, high, low_mhz, high_mhz) = self._native.info()
        return ReaderInfo(
            port=self.port, address=address, type=type_, model=model, version=version,
            protocols=("EPC C1G2", "ISO 18000-6B") if both else (),
            power_dbm=power, scan_time_ms=scan * 100, band=band, band_code=band_code,
            min_channel=low, max_channel=high,
            min_mhz=None if low_mhz is None else round(low_mhz, 3),
            max_mhz=None if high_mhz is None else round(high_mhz, 3))

    def set(self, *, new_address: Optional[int] = None, power: Optional[int] = None,
            band: Optional[BandName] = None, min: Optional[int] = None,
            max: Optional[int] = None, scan_time: Optional[int] = None,
            scan_time_ms: Optional[int] = None, new_baud: Optional[int] = None) -> None:
        """Writes reader settings, as ``korvane set``: the address, the power
        (0 to 30 dBm), the band with its lowest and highest channel (default the
        band's first and last), the scan time (3 to 255, x 100 ms; or
        ``scan_time_ms``, as ``info()`` gives it), and last the bit rate, which
        the line follows.  ``band`` is a name (``"us"``), the name ``info()``
        gives (``"US band"``) or its ``band_code``.  Everything is checked
        before anything is sent."""
        steps: list[Callable[[], None]] = []
        if new_address is not None:
            value = _number(new_address, "new_address", 0, 0xFE)
            steps.append(lambda: self._native.set_address(value))
        if power is not None:
            dbm = _number(power, "power", 0, 30)
            steps.append(lambda: self._native.set_power(dbm))
        if band is not None:
            code = _band(band)
            last = _korvane.channel_count(code) - 1
            low = 0 if min is None else _number(min, "min", 0, last)
            high = last if max is None else _number(max, "max", 0, last)
            if low > high:
                raise ValueError("min is above max")
            steps.append(lambda: self._native.set_frequency(code, low, high))
        elif min is not None or max is not None:
            raise ValueError("min and max are channels of a band: give band too")
        if scan_time is not None and scan_time_ms is not None:
            raise ValueError("give scan_time or scan_time_ms, not both")
        if scan_time_ms is not None:
            if _number(scan_time_ms, "scan_time_ms", 300, 25500) % 100:
                raise ValueError("scan_time_ms is whole 100 ms steps")
            scan_time = scan_time_ms // 100
        if scan_time is not None:
            units = _number(scan_time, "scan_time", 3, 255)
            steps.append(lambda: self._native.set_scan_time(units))
        if new_baud is not None:
            rate = _baud(new_baud, "new_baud")
            steps.append(lambda: self._native.set_bit_rate(rate))
        if not steps:
            raise ValueError("nothing to set: give new_address, power, band, scan_time or new_baud")
        for step in steps:
            step()

    def defaults(self) -> None:
        """Factory settings, as ``korvane defaults``: address 00, 30 dBm, the
        user band 902.6 to 927.4 MHz, 57600 bit/s, scan time 1 s."""
        self._native.set_address(0)
        self._native.set_power(30)
        self._native.set_frequency(0, 0, 62)
        self._native.set_bit_rate(57600)
        self._native.set_scan_time(10)

    # -- EPC C1G2

    def inventory(self) -> list[Tag]:
        """Every tag of one inventory round, all answer frames of it, in the reader's order."""
        return [Tag(Hex(epc)) for epc in self._native.inventory()]

    def watch(self, seconds: Optional[float] = None,
              interval: float = 0.05) -> Iterator[Sighting]:
        """Inventory rounds one after another, a Sighting for each tag of each round.

        A round starts at most every ``interval`` seconds, so that an empty
        or fast field does not keep a core busy.  Ends after ``seconds``
        (None: never; no round starts that could not end in time, judged by
        the rounds so far), when the loop leaves it (``break``), or on
        Ctrl-C: the round under way is finished and yielded whole, and the
        loop then ends without an exception, whatever the loop body was
        doing when Ctrl-C came.
        """
        end = _deadline(seconds)
        pause = _interval(interval)
        return self._watch(end, pause)

    def _watch(self, end: Optional[float], interval: float) -> Iterator[Sighting]:
        counts: dict[bytes, int] = {}
        rounds = 0
        longest = 0.0
        with _CtrlC() as stop:
            while not stop.requested:
                began = _time.monotonic()
                if end is not None and rounds and began + longest > end:
                    return
                epcs = self._native.inventory()
                longest = max(longest, _time.monotonic() - began)
                rounds += 1
                now = datetime.now().astimezone()
                for epc in epcs:
                    count = counts.get(epc, 0) + 1
                    counts[epc] = count
                    yield Sighting(Hex(epc), now, rounds, count, count == 1)
                if end is not None and _time.monotonic() >= end:
                    return
                stop.sleep_until(began + interval, end)

    def read(self, *, epc: BytesLike, bank: Bank, count: int, word: int = 0,
             password: PasswordLike = None, mask_addr: Optional[int] = None,
             mask_len: Optional[int] = None) -> bytes:
        """``count`` words (1 to 125) of the tag's ``bank`` from word ``word`` on."""
        return Hex(self._native.read(_epc(epc), _choice(bank, _BANKS, "bank"),
                                     _number(word, "word", 0, 255),
                                     _number(count, "count", 1, 125), _secret(password),
                                     _mask(mask_addr, mask_len)))

    def write(self, *, epc: BytesLike, bank: Bank, data: BytesLike, word: int = 0,
              block: bool = False, password: PasswordLike = None,
              mask_addr: Optional[int] = None, mask_len: Optional[int] = None) -> None:
        """Writes whole words into the tag's ``bank`` from word ``word`` on;
        ``block`` uses the block write command."""
        words = _hex_bytes(data, "data")
        if not words or len(words) % 2:
            raise ValueError("data must be whole 16-bit words (a multiple of 2 bytes)")
        self._native.write(_epc(epc), _choice(bank, _BANKS, "bank"),
                           _number(word, "word", 0, 255), words, _flag(block, "block"),
                           _secret(password),
                           _mask(mask_addr, mask_len))

    def erase(self, *, epc: BytesLike, bank: Bank, count: int, word: int = 0,
              password: PasswordLike = None, mask_addr: Optional[int] = None,
              mask_len: Optional[int] = None) -> None:
        """Erases ``count`` words (1 to 255) of the tag's ``bank`` from word ``word`` on."""
        self._native.erase(_epc(epc), _choice(bank, _BANKS, "bank"),
                           _number(word, "word", 0, 255), _number(count, "count", 1, 255),
                           _secret(password), _mask(mask_addr, mask_len))

    def lock(self, *, epc: BytesLike, area: LockArea, mode: LockMode,
             password: PasswordLike = None, mask_addr: Optional[int] = None,
             mask_len: Optional[int] = None, irreversible: bool = False) -> None:
        """Locks or unlocks a password (``kill``, ``access``) or bank of the tag.

        ``open``: readable and writable from any state; ``secured``: only from
        the secured state; ``permanently-open`` and ``never`` are for good and
        need ``irreversible=True`` (else ValueError, and nothing is sent).
        """
        target, code = _epc(epc), _choice(area, _LOCK_AREAS, "area")
        how = _choice(mode, _LOCK_MODES, "mode")
        secret, mask = _secret(password), _mask(mask_addr, mask_len)
        _for_good("lock", _LOCK_MODES[how], irreversible, f'lock with mode="{_LOCK_MODES[how]}"')
        self._native.lock(target, code, how, secret, mask)

    def kill(self, *, epc: BytesLike, password: PasswordLike,
             mask_addr: Optional[int] = None, mask_len: Optional[int] = None,
             irreversible: bool = False) -> None:
        """Kills the tag for good; ``password`` is its kill password.  Needs
        ``irreversible=True`` (else ValueError, and nothing is sent)."""
        target, secret, mask = _epc(epc), _secret(password), _mask(mask_addr, mask_len)
        _for_good("kill", "", irreversible, "kill")
        self._native.kill(target, secret, mask)

    def write_epc(self, *, epc: BytesLike, password: PasswordLike = None,
                  any_tag: bool = False) -> None:
        """Writes ``epc`` as the new EPC of the one tag in the field.

        An inventory first checks that exactly one tag answers, else
        :class:`FieldError` (naming the count) and nothing is written.  The
        reader itself writes whichever tag answers first: ``any_tag=True``
        skips the check and leaves that choice to it.
        """
        value, secret = _epc(epc, "the new epc"), _secret(password)
        if _flag(any_tag, "any_tag"):
            self._native.write_epc(value, secret)
            return
        count = self._native.write_epc_alone(value, secret)
        if count != 1:
            raise FieldError(
                f"write_epc writes the one tag in the field, but {count} "
                f"{'tag answers' if count == 1 else 'tags answer'}: nothing written "
                "(any_tag=True writes whichever answers first)", count)

    def protect_set(self, *, epc: BytesLike, password: PasswordLike,
                    mask_addr: Optional[int] = None, mask_len: Optional[int] = None) -> None:
        """Read-protects one tag (needs its non-zero access password)."""
        self._native.protect(_epc(epc), _secret(password), _mask(mask_addr, mask_len))

    def protect_set_any(self, *, password: PasswordLike) -> None:
        """Read-protects every tag in the field that has the password."""
        self._native.protect_all(_secret(password))

    def protect_reset(self, *, password: PasswordLike) -> None:
        """Removes the read protection of every tag in the field that has the password."""
        self._native.unprotect(_secret(password))

    def protect_check(self) -> bool:
        """True when a read-protected tag is in the field."""
        return self._native.is_protected()

    def eas_set(self, *, epc: BytesLike, password: PasswordLike,
                mask_addr: Optional[int] = None, mask_len: Optional[int] = None) -> None:
        """Sets the tag's EAS alarm bit (needs its non-zero access password)."""
        self._native.set_eas(_epc(epc), True, _secret(password), _mask(mask_addr, mask_len))

    def eas_clear(self, *, epc: BytesLike, password: PasswordLike,
                  mask_addr: Optional[int] = None, mask_len: Optional[int] = None) -> None:
        """Clears the tag's EAS alarm bit."""
        self._native.set_eas(_epc(epc), False, _secret(password), _mask(mask_addr, mask_len))

    def eas_check(self) -> bool:
        """True while a tag with its EAS alarm bit set is in the field."""
        return self._native.eas_alarm()

    def user_lock(self, *, epc: BytesLike, block: int, password: PasswordLike = None,
                  mask_addr: Optional[int] = None, mask_len: Optional[int] = None,
                  irreversible: bool = False) -> None:
        """Locks for good the two user-bank words from word address ``block`` on.
        Needs ``irreversible=True`` (else ValueError, and nothing is sent)."""
        target, first = _epc(epc), _number(block, "block", 0, 255)
        secret, mask = _secret(password), _mask(mask_addr, mask_len)
        _for_good("user-lock", "", irreversible, "user_lock")
        self._native.lock_user_block(target, first, secret, mask)

    # -- ISO 18000-6B

    def inventory_6b(self, *, condition: Optional[Condition] = None, start: int = 0,
                     content: Optional[BytesLike] = None,
                     mask: Optional[int] = None) -> list[bytes]:
        """The IDs of 6B tags: without ``condition`` the single tag in the
        field (an empty list when there is none), with it every tag whose
        bytes from ``start`` on compare so with ``content`` (up to 8 bytes;
        ``mask`` picks the bytes used, most significant bit for the first;
        default the bytes given)."""
        if condition is None:
            if content is not None or mask is not None:
                raise ValueError("content and mask go with condition")
            found = self._native.inventory_6b()
            return [] if found is None else [Hex(found)]
        relation = _choice(condition, _CONDITIONS, "condition")
        data = b"" if content is None else _hex_bytes(content, "content")
        if len(data) > 8:
            raise ValueError("content is at most 8 bytes")
        bits = (0xFF00 >> len(data)) & 0xFF if mask is None else _number(mask, "mask", 0, 0xFF)
        return [Hex(id) for id in self._native.inventory_6b_where(
            relation, _number(start, "start", 0, 255), bits, data)]

    def read_6b(self, *, id: BytesLike, count: int, start: int = 0) -> bytes:
        """``count`` bytes (1 to 250) of the 6B tag from byte ``start`` on."""
        return Hex(self._native.read_6b(_id(id), _number(start, "start", 0, 255),
                                        _number(count, "count", 1, 250)))

    def write_6b(self, *, id: BytesLike, data: BytesLike, start: int = 0) -> None:
        """Writes ``data`` (1 to 236 bytes) into the 6B tag from byte ``start`` on.

        A write that meets a locked byte fails with 0x10; the reader does not
        say how much of it went in, so the tag is read back: the error's
        ``written`` is how many leading bytes of ``data`` the tag now holds
        (None when the read-back failed too), and its message says so."""
        payload = _hex_bytes(data, "data")
        if not payload or len(payload) > 236:
            raise ValueError("data is 1 to 236 bytes")
        tag, first = _id(id), _number(start, "start", 0, 255)
        try:
            self._native.write_6b(tag, first, payload)
        except ReaderError as error:
            if error.code != _BYTES_LOCKED_6B:
                raise
            error.written = self._written_6b(tag, first, payload)
            held = ("how many bytes went in is not known" if error.written is None
                    else f"{error.written} of {len(payload)} bytes went in")
            error.detail = f"{error.detail or error.text}; {held}"
            raise

    def _written_6b(self, tag: bytes, start: int, payload: bytes) -> Optional[int]:
        count = min(len(payload), 256 - start)
        try:
            held = self._native.read_6b(tag, start, count)
        except ReaderError:
            return None
        return next((i for i, (a, b) in enumerate(zip(held, payload)) if a != b), count)

    def lock_6b(self, *, id: BytesLike, start: int, irreversible: bool = False) -> None:
        """Locks byte ``start`` of the 6B tag for good.  Needs
        ``irreversible=True`` (else ValueError, and nothing is sent)."""
        tag, byte = _id(id), _number(start, "start", 0, 255)
        _for_good("6b lock", "", irreversible, "lock_6b")
        self._native.lock_6b(tag, byte)

    def check_lock_6b(self, *, id: BytesLike, start: int) -> bool:
        """True when byte ``start`` of the 6B tag is locked."""
        return self._native.is_locked_6b(_id(id), _number(start, "start", 0, 255))

    # -- work mode

    def workmode_get(self) -> WorkMode:
        """The work-mode and Wiegand settings."""
        (fmt, interval, width, pulse_interval, mode, iso6b, serial, buzzer, area, start,
         count) = self._native.work_mode()
        return WorkMode(
            wiegand_format=_WIEGAND[fmt] if fmt < len(_WIEGAND) else None,
            wiegand_interval=interval, pulse_width=width, pulse_interval=pulse_interval,
            mode="active" if mode == 1 else "answer", protocol="6b" if iso6b else "g2",
            output="serial" if serial else "wiegand", buzzer="on" if buzzer else "off",
            area=_AREAS[area] if area < len(_AREAS) else None, start=start, count=count)

    def workmode_set(self, *, mode: Optional[Literal["answer", "active"]] = None,
                     protocol: Optional[Literal["g2", "6b"]] = None,
                     output: Optional[Literal["wiegand", "serial"]] = None,
                     buzzer: Optional[Literal["on", "off"]] = None,
                     area: Optional[Area] = None, start: Optional[int] = None,
                     count: Optional[int] = None) -> WorkMode:
        """Changes the settings given, keeps the others, and returns the new settings.

        ``mode`` ``active`` makes the reader inventory and report by itself,
        on its ``output``; ``area``, ``start`` and ``count`` say what it reports.
        """
        changes = {
            "mode": _pick(mode, ("answer", "active"), "mode"),
            "protocol": _pick(protocol, ("g2", "6b"), "protocol"),
            "output": _pick(output, ("wiegand", "serial"), "output"),
            "buzzer": _pick(buzzer, ("on", "off"), "buzzer"),
            "area": _pick(area, _AREAS, "area"),
            "start": None if start is None else _number(start, "start", 0, 255),
            "count": None if count is None else _number(count, "count", 1, 255),
        }
        if all(value is None for value in changes.values()):
            raise ValueError(
                "nothing to set: give mode, protocol, output, buzzer, area, start or count")
        now = self.workmode_get()
        merged = {name: getattr(now, name) if value is None else value
                  for name, value in changes.items()}
        self._native.set_work_mode(
            1 if merged["mode"] == "active" else 0, merged["protocol"] == "6b",
            merged["output"] == "serial", merged["buzzer"] == "on",
            _AREAS.index(merged["area"]) if merged["area"] else 1, merged["start"],
            merged["count"])
        return self.workmode_get()

    def wiegand_set(self, *, bits: Optional[Literal[26, 34]] = None,
                    order: Optional[Literal["msb", "lsb"]] = None,
                    interval: Optional[int] = None, pulse_width: Optional[int] = None,
                    pulse_interval: Optional[int] = None,
                    format: Optional[str] = None) -> WorkMode:
        """Changes the Wiegand settings given, keeps the others, and returns the new settings.

        ``format`` is both ``bits`` and ``order`` as ``workmode_get()`` names
        them (``"26-msb"``)."""
        if format is not None:
            if bits is not None or order is not None:
                raise ValueError("give format, or bits and order, not both")
            named = _WIEGAND[_choice(format, _WIEGAND, "format")]
            bits, order = (26 if named.startswith("26") else 34), named[3:]  # type: ignore
        if bits is not None and (isinstance(bits, bool) or bits not in (26, 34)):
            raise ValueError("bits is 26 or 34")
        if order is not None:
            _choice(order, ("msb", "lsb"), "order")
        checked = (
            None if interval is None else _number(interval, "interval", 0, 255),
            None if pulse_width is None else _number(pulse_width, "pulse_width", 1, 255),
            None if pulse_interval is None else _number(pulse_interval, "pulse_interval", 1, 255))
        if bits is None and order is None and all(value is None for value in checked):
            raise ValueError(
                "nothing to set: give bits, order, interval, pulse_width or pulse_interval")
        now = self.workmode_get()
        fmt = _WIEGAND.index(now.wiegand_format) if now.wiegand_format else 0
        if bits is not None:
            fmt = (fmt & 2) | (1 if bits == 34 else 0)
        if order is not None:
            fmt = (fmt & 1) | (2 if order == "lsb" else 0)
        self._native.set_wiegand(
            fmt, now.wiegand_interval if checked[0] is None else checked[0],
            now.pulse_width if checked[1] is None else checked[1],
            now.pulse_interval if checked[2] is None else checked[2])
        return self.workmode_get()

    def active_data(self) -> bytes:
        """What a reader in active mode sent by itself since the last call (b"" for nothing)."""
        return Hex(self._native.read_active_data())

    def monitor(self, seconds: Optional[float] = None,
                interval: float = 0.02) -> Iterator[Report]:
        """The reports a reader in active mode sends by itself, each whole and
        decoded, as they come; the line is looked at every ``interval`` seconds.

        Ends after ``seconds`` (None: never), on ``break`` or on Ctrl-C, which
        yields the reports already collected and then ends the loop without
        an exception.
        """
        end = _deadline(seconds)
        pause = _interval(interval)
        return self._monitor(end, pause)

    def _monitor(self, end: Optional[float], interval: float) -> Iterator[Report]:
        with _CtrlC() as stop:
            while not stop.requested:
                began = _time.monotonic()
                reports = self._native.read_active_reports()
                now = datetime.now().astimezone()
                for address, data in reports:
                    yield Report(address, Hex(data), now)
                if end is not None and _time.monotonic() >= end:
                    return
                stop.sleep_until(began + interval, end)


def _deadline(seconds: Optional[float]) -> Optional[float]:
    if seconds is None:
        return None
    if isinstance(seconds, bool) or not isinstance(seconds, (int, float)):
        raise TypeError("seconds is a number")
    if not seconds > 0:
        raise ValueError("seconds must be above 0")
    return _time.monotonic() + seconds


def _interval(interval: float) -> float:
    if isinstance(interval, bool) or not isinstance(interval, (int, float)):
        raise TypeError("interval is a number")
    if not 0 <= interval <= 3600:
        raise ValueError("interval must be 0 to 3600 seconds")
    return float(interval)


class _CtrlC:
    """Ctrl-C as a request to stop a loop, not an exception at a random point.

    Only the main thread gets SIGINT, and only Python's own handler is
    replaced: a program's own handler stays in charge.
    """

    _SLICE = 0.01  # how soon a sleeping loop sees the request

    def __init__(self) -> None:
        self.requested = False
        self._previous: Any = None

    def __enter__(self) -> "_CtrlC":
        if (_threading.current_thread() is _threading.main_thread()
                and _signal.getsignal(_signal.SIGINT) is _signal.default_int_handler):
            self._previous = _signal.signal(_signal.SIGINT, self._request)
        return self

    def __exit__(self, *exc: object) -> None:
        if self._previous is not None:
            _signal.signal(_signal.SIGINT, self._previous)
            self._previous = None

    def _request(self, signum: int, frame: object) -> None:
        self.requested = True

    def sleep_until(self, when: float, end: Optional[float]) -> None:
        if end is not None:
            when = min(when, end)
        while not self.requested:
            left = when - _time.monotonic()
            if left <= 0:
                return
            _time.sleep(min(left, self._SLICE))


def _id(value: BytesLike) -> bytes:
    tag = _hex_bytes(value, "id")
    if len(tag) != 8:
        raise ValueError("a 6B tag ID is 8 bytes (16 hex digits)")
    return tag

