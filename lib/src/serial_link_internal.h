// SPDX-License-Identifier: MIT
// The serial line as the protocol code sees it.  One implementation per
// platform (serial_link_posix.cpp, serial_link_win32.cpp; the replay line
// for tests); the protocol code never sees #ifdef.
//
// What an implementation provides:
//   Handle     an open line: a file descriptor, or a Windows HANDLE cast to
//              intptr_t; kNoHandle for none.
//   open       the device of `device`, or the platform's device of port 1 to
//              12 when `device` is null; exclusively (a second open of the
//              same device, by this process or another, fails with kBusy).
//   close      lets go of the line and its exclusive hold.
//   applyLine  8N1, raw, and the bit rate (0 keeps the line's rate).
//   purge      discards what waits in both directions.
//   write      all bytes or gives up after timeoutMs: the count written, or
//              kLineGone.
//   readSome   waits up to timeoutMs until at least `atLeast` bytes wait,
//              then reads what waits, at most `max`: the count (fewer than
//              atLeast when the time ran out, 0 when nothing came),
//              kLineFailed, or kLineGone.  timeoutMs 0 takes what waits
//              now, in one read and without a wait.  Letting the line wait for
//              atLeast bytes (VMIN on a terminal, the read's own byte count
//              on Windows) saves a wake-up per byte; a line that cannot
//              should still never return before timeoutMs with fewer
//              bytes than atLeast, unless the line went away.
//   byteTimeNs  how long one byte takes on the line at its rate, where a
//              wait for n bytes would cost a wake-up per few bytes (a
//              terminal wakes poll() for at most 64 at a time); 0 where the
//              line waits for a count in one wake-up, or has no pace.
//   readAfter  pauses pauseUs (a hang-up cuts it short), then takes what
//              waits, at most `max`, without a wait: the count, kLineFailed
//              or kLineGone.  Used only where byteTimeNs is not 0, for the
//              rest of a frame whose bytes are known to be on their way.
//   bytesWaiting  the count in the input queue, or kLineGone.
//   tickMs, sleepMs  a millisecond tick clock (wraps) and a pause.
// kLineGone means the device went away for good (an unplugged adapter, a
// closed pseudo-terminal): the call returns at once, with the cause in
// errno (EIO, ENODEV, ENXIO; Windows maps its error to one of these).  The
// line stays open until close(); nothing on it works again.  None of these
// calls takes a lock: the port table serialises the calls on one line, and
// calls on different lines run at the same time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane {

// Why a port could not be opened.  The exported results do not tell these
// apart (0x30 or 0x37); the port table keeps the cause for errno.
enum class OpenFailure : uint8_t {
  kNone,
  kNoSuchPort,    // number outside 1 to 12
  kAbsent,        // no such device
  kBusy,          // held by this program or another
  kDenied,        // no permission to open the device
  kNotATerminal,  // the device is not a serial line
  kOther,         // the device cannot be opened for another reason
  kBadBaudCode,   // code 3
  kLineRefused,   // the line's settings cannot be applied
  kNoReader,      // opened, but no reader answered
  kBadAnswer,     // opened, but the answer was broken or not the reader's
};

}  // namespace korvane

namespace korvane::link {

using Handle = intptr_t;
constexpr Handle kNoHandle = -1;

// Results of write, readSome and bytesWaiting besides counts.
constexpr long kLineFailed = -1;  // this read failed; the line may work again
constexpr long kLineGone = -2;    // the device went away; cause in errno

// Leaves the cause of a failed call for the caller: errno and, on Windows,
// the thread's last-error code as well, since a program built against
// another C runtime than the library's never sees its errno.
void keepError(int error);

// Opens `device`, or port 1 to 12's own device when it is null;
// kNoHandle when it is absent or in use, with the cause in *failure.
Handle open(int port, const char *device, OpenFailure *failure);
bool close(Handle handle);

// Applies 8N1 and raw mode; bitRate 0 keeps the line's current rate.  A
// line without termios2 takes the standard rates only.
bool applyLine(Handle handle, uint32_t bitRate);

// Discards whatever waits in both directions.
void purge(Handle handle);

// Writes all bytes or gives up after timeoutMs; the count written, or
// kLineGone.
long write(Handle handle, const uint8_t *bytes, size_t count, int timeoutMs);

// Waits up to timeoutMs until `atLeast` bytes (1 to max) wait, then reads
// what is there, at most `max`.  The count read (0 on time-out),
// kLineFailed or kLineGone.  timeoutMs 0: what waits now, without a wait.
long readSome(Handle handle, uint8_t *bytes, size_t max, size_t atLeast, int timeoutMs);

// Nanoseconds a byte takes at the line's rate (10 bits: 8N1), where
// waiting that long saves wake-ups; 0 elsewhere.
uint32_t byteTimeNs(Handle handle);

// Pauses pauseUs unless the line hangs up, then what waits, at most `max`,
// without a wait: the count (0 for none), kLineFailed or kLineGone.
long readAfter(Handle handle, uint8_t *bytes, size_t max, uint32_t pauseUs);

// Bytes waiting in the input queue, or kLineGone.
long bytesWaiting(Handle handle);

// Millisecond tick clock (wraps; take differences unsigned) and pause.
uint32_t tickMs();
void sleepMs(int milliseconds);

}  // namespace korvane::link
