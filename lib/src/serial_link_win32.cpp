// SPDX-License-Identifier: MIT
// Serial lines on Windows: CreateFileW on \\.\COMn (the plain "COMn:" form
// does not reach ports above 9), unshared so that the open is exclusive,
// DCB for the rate and 8N1, and comm time-outs that make a read return as
// soon as bytes arrive or at its deadline.
#include <windows.h>

#include <cerrno>
#include <cwchar>

#include "korvane_domain.h"
#include "serial_link_internal.h"

namespace korvane::link {

namespace {

HANDLE win(Handle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

OpenFailure failureOfError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return OpenFailure::kAbsent;
    // Windows answers "access denied" for a port another handle holds: the
    // ports are opened unshared, so this is the usual "in use".
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
    case ERROR_ACCESS_DENIED:
      return OpenFailure::kBusy;
    default:
      return OpenFailure::kOther;
  }
}

// The cause as errno too, as the library reports it on Linux; the Windows
// code itself stays in GetLastError().
void keepCause(DWORD error) {
  switch (failureOfError(error)) {
    case OpenFailure::kAbsent:
      errno = ENOENT;
      break;
    case OpenFailure::kBusy:
      errno = EBUSY;
      break;
    default:
      errno = EIO;
  }
  SetLastError(error);
}

// A device that went away for good (an adapter pulled out), as opposed to
// one read that failed.  On a handle that is open, "access denied" and
// "general failure" are what USB serial drivers give once the adapter is
// pulled, "not ready" what Wine gives once the terminal behind the port
// has hung up; nothing on such a handle works again.
bool gone(DWORD error) {
  switch (error) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_ACCESS_DENIED:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_INVALID_HANDLE:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BROKEN_PIPE:
      errno = ENODEV;
      SetLastError(error);
      return true;
    default:
      return false;
  }
}

// Read time-outs: ReadFile of n bytes returns when n have come or after
// constantMs; with MAXDWORD as interval and no total, at once with what
// is queued.
bool setTimeouts(HANDLE handle, bool wait, DWORD constantMs, DWORD writeMs) {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = wait ? 0 : MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = wait ? constantMs : 0;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = writeMs;
  return SetCommTimeouts(handle, &timeouts) != 0;
}

// The Windows code that says what the errno of a failure says.
DWORD windowsErrorOf(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EBUSY:
      return ERROR_BUSY;
    case EACCES:
      return ERROR_ACCESS_DENIED;
    case ENOTTY:
      return ERROR_BAD_DEVICE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    case EPROTO:
      return ERROR_INVALID_DATA;
    case ENODEV:
    case ENXIO:
      return ERROR_DEVICE_NOT_CONNECTED;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    default:
      return ERROR_IO_DEVICE;
  }
}

}  // namespace

void keepError(int error) {
  errno = error;
  SetLastError(windowsErrorOf(error));
}

Handle open(int port, const char *device, OpenFailure *failure) {
  wchar_t name[512];
  if (device != nullptr) {
    if (MultiByteToWideChar(CP_UTF8, 0, device, -1, name, sizeof name / sizeof name[0]) == 0) {
      *failure = OpenFailure::kAbsent;
      return kNoHandle;
    }
  } else {
    if (port < domain::kFirstPort || port > domain::kLastPort) {
      *failure = OpenFailure::kNoSuchPort;
      return kNoHandle;
    }
    std::swprintf(name, sizeof name / sizeof name[0], L"\\\\.\\COM%d", port);
  }
  // No sharing: a second open, in this process or another, fails.
  const HANDLE handle =
      CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    *failure = failureOfError(error);
    keepCause(error);
    return kNoHandle;
  }
  // A file or another device under that name is no serial line.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handle, &dcb)) {
    CloseHandle(handle);
    *failure = OpenFailure::kNotATerminal;
    errno = ENOTTY;
    return kNoHandle;
  }
  SetupComm(handle, 1024, 1024);  // results ignored: drivers may keep their own
  SetCommMask(handle, EV_RXCHAR);
  *failure = OpenFailure::kNone;
  return reinterpret_cast<Handle>(handle);
}

bool close(Handle handle) {
  return CloseHandle(win(handle)) != 0;
}

bool applyLine(Handle handle, uint32_t bitRate) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(win(handle), &dcb)) return false;
  if (bitRate != 0) dcb.BaudRate = bitRate;
  dcb.fBinary = TRUE;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fParity = FALSE;
  // Flow control stays as the port had it.
  if (!SetCommState(win(handle), &dcb)) return false;
  return setTimeouts(win(handle), false, 0, 0);
}

void purge(Handle handle) {
  PurgeComm(win(handle), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
}

long write(Handle handle, const uint8_t *bytes, size_t count, int timeoutMs) {
  // One blocking write; its deadline ends it on a line that takes nothing.
  if (!setTimeouts(win(handle), false, 0, timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : 1))
    return gone(GetLastError()) ? kLineGone : 0;
  DWORD written = 0;
  if (!WriteFile(win(handle), bytes, static_cast<DWORD>(count), &written, nullptr))
    return gone(GetLastError()) ? kLineGone : static_cast<long>(written);
  return static_cast<long>(written);
}

long readSome(Handle handle, uint8_t *bytes, size_t max, size_t atLeast, int timeoutMs) {
  if (atLeast < 1) atLeast = 1;
  if (atLeast > max) atLeast = max;
  const bool wait = timeoutMs > 0;
  // The driver waits for atLeast bytes or the deadline: one wake-up.
  if (!setTimeouts(win(handle), wait, wait ? static_cast<DWORD>(timeoutMs) : 0, 0))
    return gone(GetLastError()) ? kLineGone : kLineFailed;
  DWORD got = 0;
  if (!ReadFile(win(handle), bytes, static_cast<DWORD>(wait ? atLeast : max), &got, nullptr))
    return gone(GetLastError()) ? kLineGone : kLineFailed;
  // A read that ran out of time says nothing of the device: the line's
  // state does, where the read itself reports no error for a lost one.
  DWORD errors = 0;
  COMSTAT status{};
  if (got == 0 && wait && !ClearCommError(win(handle), &errors, &status) && gone(GetLastError()))
    return kLineGone;
  if (!wait || got < atLeast || got == max) return static_cast<long>(got);
  // Then what else waits, without a wait.
  if (!ClearCommError(win(handle), &errors, &status) || status.cbInQue == 0)
    return static_cast<long>(got);
  if (!setTimeouts(win(handle), false, 0, 0)) return static_cast<long>(got);
  DWORD more = 0;
  const DWORD room = static_cast<DWORD>(max) - got;
  if (ReadFile(win(handle), bytes + got, status.cbInQue < room ? status.cbInQue : room, &more,
               nullptr))
    got += more;
  return static_cast<long>(got);
}

// ReadFile waits for a count in one wake-up (readSome): no pause is needed.
uint32_t byteTimeNs(Handle) {
  return 0;
}

long readAfter(Handle handle, uint8_t *bytes, size_t max, uint32_t pauseUs) {
  sleepMs(static_cast<int>((pauseUs + 999) / 1000));
  return readSome(handle, bytes, max, 1, 0);
}

long bytesWaiting(Handle handle) {
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(win(handle), &errors, &status)) return gone(GetLastError()) ? kLineGone : 0;
  return static_cast<long>(status.cbInQue);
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
