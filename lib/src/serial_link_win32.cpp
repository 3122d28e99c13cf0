// SPDX-License-Identifier: MIT
// Serial lines on Windows: CreateFileW on \\.\COMn (the plain "COMn:" form
// does not reach ports above 9), unshared so that the open is exclusive,
// DCB for the rate and 8N1, and comm time-outs that make a read return as
// soon as bytes arrive or at its deadline.
//
// The interface's Handle is an int: a slot of this file's table of HANDLEs.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cwchar>

#include "korvane_domain.h"
#include "serial_link_internal.h"

namespace korvane::link {

// There is no termios2 on Windows; kept so that the interface is whole.
int gTermios2Fault = 0;

namespace {

// One slot per port that can be open, and a few more for the moment in which
// an open of a port whose entry is still held races with its close.
constexpr int kSlots = 16;

struct Line {
  std::atomic<HANDLE> handle{INVALID_HANDLE_VALUE};
  // The read deadline last given to SetCommTimeouts, so that a read loop
  // with the same deadline makes no call for it.
  DWORD readConstantMs = 0;
  bool readTimeoutsKnown = false;
  DWORD writeConstantMs = 0;
  bool writeTimeoutsKnown = false;
};

Line gLines[kSlots];

Line *lineOf(Handle handle) {
  if (handle < 0 || handle >= kSlots) return nullptr;
  Line &line = gLines[handle];
  return line.handle.load() == INVALID_HANDLE_VALUE ? nullptr : &line;
}

OpenFailure failureOfError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return OpenFailure::kAbsent;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return OpenFailure::kBusy;
    case ERROR_ACCESS_DENIED:
      // What Windows answers for a port another handle holds, too: the
      // ports are opened unshared, so this is the usual "in use".
      return OpenFailure::kBusy;
    default:
      return OpenFailure::kOther;
  }
}

// The cause as errno too, for callers that look there as on Linux; the
// Windows code itself stays in GetLastError().
int errnoOfError(DWORD error) {
  switch (failureOfError(error)) {
    case OpenFailure::kAbsent:
      return ENOENT;
    case OpenFailure::kBusy:
      return EBUSY;
    default:
      return EIO;
  }
}

bool setReadDeadline(Line &line, DWORD constantMs) {
  if (line.readTimeoutsKnown && line.readConstantMs == constantMs) return true;
  COMMTIMEOUTS timeouts{};
  // MAXDWORD, MAXDWORD, c: the read returns at once with what is queued, or
  // with the first bytes that come within c ms, or empty after c ms.  With
  // c = 0 (no wait asked): at once, whatever is queued.
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = constantMs == 0 ? 0 : MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = constantMs;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = line.writeConstantMs;
  if (!SetCommTimeouts(line.handle.load(), &timeouts)) {
    line.readTimeoutsKnown = false;
    return false;
  }
  line.readConstantMs = constantMs;
  line.readTimeoutsKnown = true;
  return true;
}

bool setWriteDeadline(Line &line, DWORD constantMs) {
  if (line.writeTimeoutsKnown && line.writeConstantMs == constantMs) return true;
  line.writeConstantMs = constantMs;
  line.writeTimeoutsKnown = true;
  line.readTimeoutsKnown = false;  // both are set in one call
  return setReadDeadline(line, line.readConstantMs);
}

}  // namespace

Handle open(int port, OpenFailure *failure) {
  if (port < domain::kFirstPort || port > domain::kLastPort) {
    *failure = OpenFailure::kNoSuchPort;
    return kNoHandle;
  }
  wchar_t name[16];
  std::swprintf(name, sizeof name / sizeof name[0], L"\\\\.\\COM%d", port);
  // No sharing: a second open, in this process or another, fails.
  const HANDLE handle =
      CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    *failure = failureOfError(error);
    errno = errnoOfError(error);
    SetLastError(error);
    return kNoHandle;
  }
  // A file or another device under that name is no serial line.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handle, &dcb)) {
    CloseHandle(handle);
    *failure = OpenFailure::kNotATerminal;
    return kNoHandle;
  }
  for (int slot = 0; slot < kSlots; ++slot) {
    HANDLE expected = INVALID_HANDLE_VALUE;
    Line &line = gLines[slot];
    if (line.handle.compare_exchange_strong(expected, handle)) {
      line.readTimeoutsKnown = line.writeTimeoutsKnown = false;
      line.readConstantMs = line.writeConstantMs = 0;
      SetupComm(handle, 1024, 1024);  // result ignored, as the driver may keep its own
      SetCommMask(handle, EV_RXCHAR);
      *failure = OpenFailure::kNone;
      return slot;
    }
  }
  CloseHandle(handle);
  *failure = OpenFailure::kOther;
  return kNoHandle;
}

bool close(Handle handle) {
  Line *line = lineOf(handle);
  if (!line) return false;
  if (!CloseHandle(line->handle.load())) return false;
  line->handle.store(INVALID_HANDLE_VALUE);
  return true;
}

bool applyLine(Handle handle, uint32_t bitRate) {
  Line *line = lineOf(handle);
  if (!line) return false;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(line->handle.load(), &dcb)) return false;
  if (bitRate != 0) dcb.BaudRate = bitRate;
  dcb.fBinary = TRUE;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fParity = FALSE;
  // Flow control stays as the port had it.
  if (!SetCommState(line->handle.load(), &dcb)) return false;
  line->readTimeoutsKnown = line->writeTimeoutsKnown = false;
  return setWriteDeadline(*line, 0) && setReadDeadline(*line, 0);
}

void purge(Handle handle) {
  if (Line *line = lineOf(handle))
    PurgeComm(line->handle.load(), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
}

size_t write(Handle handle, const uint8_t *bytes, size_t count, int timeoutMs) {
  Line *line = lineOf(handle);
  if (!line) return 0;
  if (!setWriteDeadline(*line, timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : 1)) return 0;
  DWORD written = 0;
  // One blocking write; the deadline ends it on a line that takes nothing.
  if (!WriteFile(line->handle.load(), bytes, static_cast<DWORD>(count), &written, nullptr))
    return 0;
  return written;
}

long readSome(Handle handle, uint8_t *bytes, size_t max, int timeoutMs) {
  Line *line = lineOf(handle);
  if (!line) return -1;
  if (!setReadDeadline(*line, timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : 0)) return -1;
  DWORD got = 0;
  if (!ReadFile(line->handle.load(), bytes, static_cast<DWORD>(max), &got, nullptr)) {
    // A line that is gone fails at once; give the caller the quiet it
    // asked for rather than a busy loop, as on Linux.
    if (timeoutMs > 0) Sleep(static_cast<DWORD>(timeoutMs));
    return -1;
  }
  return static_cast<long>(got);
}

size_t bytesWaiting(Handle handle) {
  Line *line = lineOf(handle);
  if (!line) return 0;
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(line->handle.load(), &errors, &status)) return 0;
  return status.cbInQue;
}

// The performance counter, not GetTickCount: that one moves in steps of the
// system timer (10 to 16 ms), too coarse for the receive deadlines.
uint32_t tickMs() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<uint32_t>(now.QuadPart / (frequency / 1000));
}

void sleepMs(int milliseconds) {
  if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace korvane::link
