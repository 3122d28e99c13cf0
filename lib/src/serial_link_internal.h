// SPDX-License-Identifier: MIT
// The serial line as the protocol code sees it.  One implementation per
// platform (serial_link_posix.cpp); the protocol code never sees #ifdef.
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

using Handle = int;
constexpr Handle kNoHandle = -1;

// Opens port 1 to 12 exclusively; kNoHandle when it is absent or in use,
// with the cause in *failure.
Handle open(int port, OpenFailure *failure);
bool close(Handle handle);

// Applies 8N1 and raw mode; bitRate 0 keeps the line's current rate.  A
// line without termios2 takes the standard rates only.
bool applyLine(Handle handle, uint32_t bitRate);

// Fault switch of the platform line, for tests: when not 0, the termios2
// query fails with this errno, as on a system without termios2.
extern int gTermios2Fault;

// Discards whatever waits in both directions.
void purge(Handle handle);

// Writes all bytes or gives up after timeoutMs; returns the count written.
size_t write(Handle handle, const uint8_t *bytes, size_t count, int timeoutMs);

// Waits up to timeoutMs for input, then reads what is there, at most `max`.
// Returns the count read (0 on time-out) or -1 when the line failed.
long readSome(Handle handle, uint8_t *bytes, size_t max, int timeoutMs);

// Bytes waiting in the input queue.
size_t bytesWaiting(Handle handle);

// Millisecond tick clock (wraps; take differences unsigned) and pause.
uint32_t tickMs();
void sleepMs(int milliseconds);

}  // namespace korvane::link
