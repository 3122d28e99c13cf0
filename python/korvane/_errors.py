# SPDX-License-Identifier: MIT
"""The exceptions of korvane; the native module raises them through from_native."""

from __future__ import annotations

TAG_ERROR = 0xFC


class ReaderError(Exception):
    """A call the reader or the library refused.

    ``code`` is the result code (the library's own, or the reader's status
    byte) and ``text`` its shared text.  The message names where and in
    which call it failed, as the command-line tool does:
    "COM5, reader 0x00: ReadCard_G2: 0xFB (No Tag Operable)"; ``where`` is
    its first part and ``detail`` the rest ("" when not known).
    """

    def __init__(self, code: int, text: str, *, call: str = "", os_error: int = 0,
                 where: str = "", detail: str = "") -> None:
        super().__init__(code, text)
        self.code = code
        self.text = text
        self.call = call
        self.os_error = os_error
        self.where = where
        self.detail = detail

    def __str__(self) -> str:
        shown = self.detail or self.text or f"result 0x{self.code:02X}"
        return f"{self.where}: {shown}" if self.where else shown

    def __repr__(self) -> str:
        return f"{type(self).__name__}(0x{self.code:02X}, {self.text!r})"

    def __reduce__(self) -> tuple[object, ...]:  # keeps the keyword fields through pickling
        return (_rebuild, (type(self), self.code, self.text, self.call, self.os_error,
                           getattr(self, "tag_error", -1)), self.__dict__)


class TagError(ReaderError):
    """The tag itself refused (result 0xFC); ``tag_error`` is its code."""

    def __init__(self, code: int, text: str, tag_error: int, *, call: str = "",
                 os_error: int = 0, where: str = "", detail: str = "") -> None:
        super().__init__(code, text, call=call, os_error=os_error, where=where, detail=detail)
        self.tag_error = tag_error

    def __repr__(self) -> str:
        return f"TagError(0x{self.code:02X}, {self.text!r}, tag_error=0x{self.tag_error:02X})"


class NoReader(ReaderError, OSError):
    """No reader answered where a port was opened, or the port cannot be reached.

    ``os_error`` holds the errno of a failed open when one is known; as an
    OSError its ``errno`` is the same.  An open at an address where another
    reader answered gives ENXIO, with that reader's address in ``answered``
    (None otherwise) and in the message.
    """

    def __init__(self, code: int, text: str, *, call: str = "", os_error: int = 0,
                 where: str = "", detail: str = "", answered: "int | None" = None) -> None:
        super().__init__(code, text, call=call, os_error=os_error, where=where, detail=detail)
        self.errno = os_error or None
        self.strerror = text
        self.answered = answered


class Disconnected(NoReader):
    """The device hung up or vanished under an open reader (result 0x30 with
    ``os_error`` EIO, ENODEV, ENXIO or EPIPE), raised at once; ``reopen()``
    once it is back.  A ReaderError and an OSError with ``errno``."""


# The earlier name, kept so that code catching it goes on working.
HungUp = Disconnected


class Timeout(ReaderError, TimeoutError):
    """The reader's answer did not come, or not whole, in time (result 0x30)."""


class NoTag(ReaderError):
    """No tag to operate on (result 0xFB)."""


class InvalidArgument(ReaderError, ValueError):
    """A value the reader cannot be sent; nothing was sent."""


def _rebuild(cls: type[ReaderError], code: int, text: str, call: str, os_error: int,
             tag_error: int) -> ReaderError:
    if issubclass(cls, TagError):
        return cls(code, text, tag_error, call=call, os_error=os_error)
    return cls(code, text, call=call, os_error=os_error)


# The C++ API's classification of failures, by its kind names; every kind
# not named here is a plain ReaderError.
_CLASSES: dict[str, type[ReaderError]] = {
    "no-reader": NoReader,
    "hung-up": Disconnected,
    "timeout": Timeout,
    "no-tag": NoTag,
    "invalid-argument": InvalidArgument,
}


def from_native(call: str, code: int, text: str, tag_error: int, os_error: int,
                kind: str = "refused", detail: str = "",
                answered: "int | None" = None) -> ReaderError:
    """The exception for a failed call of the C++ API, by the kind it names."""
    if kind == "tag-error" and tag_error >= 0:
        return TagError(code, text, tag_error, call=call, os_error=os_error, detail=detail)
    cls = _CLASSES.get(kind, ReaderError)
    if issubclass(cls, NoReader):
        return cls(code, text, call=call, os_error=os_error, detail=detail, answered=answered)
    return cls(code, text, call=call, os_error=os_error, detail=detail)
