// SPDX-License-Identifier: MIT
// Opening, identifying and closing ports: the top of the library.  Opening
// identifies the reader with GetReaderInformation, a command like any other,
// so this sits above the commands; the lines themselves belong to the port
// table below them.
#include <errno.h>

#include <chrono>
#include <cstring>
#include <mutex>

#include "Korvane.h"
#include "frame_observer_internal.h"
#include "port_table_internal.h"
#include "timeouts.h"

using namespace korvane;

namespace {

constexpr int kOpenAttempts = 5;
constexpr int kIdentifyAttempts = 2;

// What a caller learns of a failed open beyond the result code.
int errnoOf(OpenFailure failure) {
  switch (failure) {
    case OpenFailure::kNone:
      return 0;
    case OpenFailure::kNoSuchPort:
    case OpenFailure::kBadBaudCode:
      return EINVAL;
    case OpenFailure::kAbsent:
      return ENOENT;
    case OpenFailure::kBusy:
      return EBUSY;
    case OpenFailure::kDenied:
      return EACCES;
    case OpenFailure::kNotATerminal:
      return ENOTTY;
    case OpenFailure::kOther:
    case OpenFailure::kLineRefused:
      return EIO;
    case OpenFailure::kNoReader:
      return ETIMEDOUT;
    case OpenFailure::kBadAnswer:
      return EPROTO;
  }
  return EIO;
}

// The cause as errno, set last so that nothing after it overwrites it.
int failWith(int result, OpenFailure failure) {
  link::keepError(errnoOf(failure));
  return result;
}

}  // namespace

extern "C" {

KORVANE_API int KORVANE_CALL OpenCom(int Port, int BaudCode) {
  OpenFailure failure = OpenFailure::kNone;
  const int result = openLine(Port, static_cast<uint8_t>(BaudCode), &failure);
  return result == KORVANE_OK ? result : failWith(result, failure);
}

KORVANE_API int KORVANE_CALL OpenComPort(int Port, unsigned char *ComAdr, unsigned char BaudCode,
                                         int *PortIndex) {
  PortEntry *entry = portEntry(Port);
  if (!entry) {
    *PortIndex = -1;
    return failWith(KORVANE_COMM_ERROR, OpenFailure::kNoSuchPort);
  }
  // Held through the identification, which takes it again.
  const PortLockGuard lock(*entry);
  if (!lock.owns()) {
    *PortIndex = -1;
    return failWith(KORVANE_COMM_ERROR, OpenFailure::kBusy);
  }
  // Already opened: nothing is written.
  if (entry->opened) return KORVANE_PORT_OPENED;

  OpenFailure failure = OpenFailure::kNone;
  bool lineOpen = false;
  for (int attempt = 0; attempt < kOpenAttempts && !lineOpen; ++attempt)
    lineOpen = openLine(Port, BaudCode, &failure) == KORVANE_OK;
  if (!lineOpen) {
    *PortIndex = -1;
    return failWith(KORVANE_COMM_ERROR, failure);
  }

  bool heard = false;  // something answered, but not as a reader does
  for (int attempt = 0; attempt < kIdentifyAttempts; ++attempt) {
    *PortIndex = Port;
    // Both attempts ask the same of whatever reader is there: a late answer
    // to the first is as good as the second's.
    entry->lateAnswer.armed = false;
    unsigned char address = 0xFF;
    unsigned char version[2], type, protocols[2], dmax, dmin, power, scanTime;
    const int identified = GetReaderInformation(&address, version, &type, protocols, &dmax, &dmin,
                                                &power, &scanTime, Port);
    heard = heard || identified != KORVANE_COMM_ERROR;
    if (identified == KORVANE_OK) {
      *ComAdr = address;
      entry->opened = true;
      return KORVANE_OK;
    }
  }
  const int gone = entry->goneError;
  closeEntry(*entry);
  *PortIndex = -1;
  if (gone != 0) {
    entry->openFailure = OpenFailure::kOther;
    link::keepError(gone);
    return KORVANE_COMM_ERROR;
  }
  entry->openFailure = heard ? OpenFailure::kBadAnswer : OpenFailure::kNoReader;
  return failWith(KORVANE_COMM_ERROR, entry->openFailure);
}

KORVANE_API int KORVANE_CALL AutoOpenComPort(int *Port, unsigned char *ComAdr,
                                             unsigned char BaudCode, int *PortIndex) {
  // Each port is locked only while it is tried.
  int result = KORVANE_COMM_ERROR;
  for (int port = 1; port <= kPortCount; ++port) {
    result = OpenComPort(port, ComAdr, BaudCode, PortIndex);
    if (result == KORVANE_OK) {
      *Port = port;
      *PortIndex = port;
      return KORVANE_OK;
    }
  }
  *Port = -1;
  *PortIndex = -1;
  return result;
}

// Closing waits for each port's lock, but all ports share one wait of the
// lock limit: a port whose lock cannot be had by then is not closed
// (CloseComPort still answers 0, as it always does).
KORVANE_API int KORVANE_CALL CloseComPort(void) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeouts::kLockWaitMs);
  for (int port = 1; port <= kPortCount; ++port) {
    PortEntry &entry = *portEntry(port);
    if (!entry.lock.try_lock_until(deadline)) continue;
    closeLine(entry);
    entry.lock.unlock();
  }
  return KORVANE_OK;
}

KORVANE_API int KORVANE_CALL CloseSpecComPort(int Port) {
  PortEntry *entry = portEntry(Port);
  if (!entry) return KORVANE_OK;
  const PortLockGuard lock(*entry);
  if (!lock.owns()) return KORVANE_COMM_ERROR;
  return closeLine(*entry) ? KORVANE_OK : KORVANE_COMM_ERROR;
}

KORVANE_API int KORVANE_CALL SetPortDevice(int Port, const char *Device) {
  PortEntry *entry = portEntry(Port);
  if (!entry) return failWith(KORVANE_INVALID_HANDLE, OpenFailure::kNoSuchPort);
  const size_t length = Device != nullptr ? std::strlen(Device) : 0;
  if (length >= kDevicePathSize) {
    link::keepError(ENAMETOOLONG);
    return KORVANE_PARAMETER_ERROR;
  }
  const std::lock_guard<std::mutex> table(tableLock());
  if (length > 0) std::memcpy(entry->device, Device, length);
  entry->device[length] = '\0';
  return KORVANE_OK;
}

// The observer is set under the observer's own lock, so that no frame is
// half delivered to the old one.
KORVANE_API int KORVANE_CALL SetFrameObserver(KorvaneFrameObserver observer, void *context) {
  observer::install(observer, context);
  return KORVANE_OK;
}

}  // extern "C"
