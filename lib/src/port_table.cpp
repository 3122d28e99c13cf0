// The port table, opening and identifying readers, closing, and the two raw
// transfers every command rests on.
#include <cstring>
#include <mutex>

#include "Korvane.h"
#include "frame.h"
#include "port_table_internal.h"
#include "protocol_codes.h"
#include "traffic_log_internal.h"

namespace korvane {

namespace {

PortEntry gPorts[kPortCount];

constexpr int kOpenAttempts = 5;
constexpr int kIdentifyAttempts = 2;
constexpr size_t kReadChunk = 100;
constexpr uint32_t kNoAnswerMs = 500;
constexpr uint32_t kAnswerLimitMs = 1000;
constexpr int kRetryAfterFailedReadMs = 10;

}  // namespace

PortEntry *portEntry(int port) {
  if (port < 1 || port > kPortCount) return nullptr;
  return &gPorts[port - 1];
}

std::recursive_mutex &libraryLock() {
  static std::recursive_mutex lock;
  return lock;
}

bool bitRateForCode(uint8_t code, uint32_t *bitRate) {
  if (code == 3) return false;
  *bitRate = bitRateOfCode(code);  // 0 keeps the line's rate
  return true;
}

void closeEntry(PortEntry &entry) {
  if (entry.handle != link::kNoHandle) link::close(entry.handle);
  entry.handle = link::kNoHandle;
  entry.opened = false;
}

int sendFrame(const uint8_t *frame, size_t count, int port, const Redaction *redaction) {
  PortEntry *entry = portEntry(port);
  if (!entry || entry->handle == link::kNoHandle) return KORVANE_INVALID_HANDLE;
  link::purge(entry->handle);
  const int timeoutMs =
      kWriteTimeouts.multiplierMs * static_cast<int>(count) + kWriteTimeouts.constantMs;
  if (link::write(entry->handle, frame, count, timeoutMs) < count) return KORVANE_COMM_ERROR;
  if (entry->logging) trafficlog::writeLine("W;", frame, count, redaction);
  return KORVANE_OK;
}

int receiveFrame(uint8_t *frame, size_t capacity, int *frameLen, int port) {
  PortEntry *entry = portEntry(port);
  if (!entry || entry->handle == link::kNoHandle) return KORVANE_INVALID_HANDLE;
  *frameLen = 0;
  size_t received = 0;
  uint8_t overflow[kReadChunk];  // what arrives past the caller's capacity
  const uint32_t start = link::tickMs();
  for (;;) {
    // Once the length byte is known, ask only for the rest of the frame so
    // that the read ends the moment the frame is whole.
    size_t want = kReadChunk;
    if (received > 0 && frame[0] >= kMinCompleteLen) {
      const size_t missing = frameLength(frame) - received;
      if (missing < want) want = missing;
    }
    uint8_t *target = frame + received;
    const bool room = received + want <= capacity;
    if (!room) target = overflow;
    const long n = timedRead(entry->handle, target, want, entry->readTimeouts, [&](size_t got) {
      return room && answerComplete(frame, received + got);
    });
    if (n > 0) {
      if (room) {
        received += static_cast<size_t>(n);
        *frameLen = static_cast<int>(received);
      }
      if (entry->logging) trafficlog::writeLine("R;", target, static_cast<size_t>(n), nullptr);
    } else if (n < 0) {
      link::sleepMs(kRetryAfterFailedReadMs);
    }
    if (n >= 0 && answerComplete(frame, received)) return KORVANE_OK;
    const uint32_t elapsed = link::tickMs() - start;
    if (elapsed > kNoAnswerMs && received == 0) return KORVANE_COMM_ERROR;
    if (elapsed > kAnswerLimitMs) return KORVANE_COMM_ERROR;
  }
}

}  // namespace korvane

using namespace korvane;

extern "C" {

KORVANE_API int KORVANE_CALL OpenCom(int Port, int BaudCode) {
  PortEntry *entry = portEntry(Port);
  if (!entry) return KORVANE_INVALID_HANDLE;
  // A port that already has a handle is in use; keep that handle rather than
  // losing it to the failed second open.
  if (entry->handle != link::kNoHandle) return KORVANE_INVALID_HANDLE;
  entry->handle = link::open(Port);
  if (entry->handle == link::kNoHandle) return KORVANE_INVALID_HANDLE;
  uint32_t bitRate = 0;
  if (!bitRateForCode(static_cast<uint8_t>(BaudCode), &bitRate) ||
      !link::applyLine(entry->handle, bitRate)) {
    link::close(entry->handle);
    entry->handle = link::kNoHandle;
    return KORVANE_COMM_ERROR;
  }
  entry->readTimeouts = kOpenReadTimeouts;
  link::purge(entry->handle);
  return KORVANE_OK;
}

KORVANE_API int KORVANE_CALL OpenComPort(int Port, unsigned char *ComAdr, unsigned char BaudCode,
                                         int *PortIndex) {
  std::lock_guard<std::recursive_mutex> lock(libraryLock());
  PortEntry *entry = portEntry(Port);
  if (entry && entry->opened) return KORVANE_PORT_OPENED;

  bool lineOpen = false;
  for (int attempt = 0; attempt < kOpenAttempts && !lineOpen; ++attempt)
    lineOpen = OpenCom(Port, BaudCode) == KORVANE_OK;
  if (!lineOpen) {
    *PortIndex = -1;
    return KORVANE_COMM_ERROR;
  }

  for (int attempt = 0; attempt < kIdentifyAttempts; ++attempt) {
    *PortIndex = Port;
    unsigned char address = 0xFF;
    unsigned char version[2], type, protocols[2], dmax, dmin, power, scanTime;
    if (GetReaderInformation(&address, version, &type, protocols, &dmax, &dmin, &power, &scanTime,
                             Port) == KORVANE_OK) {
      *ComAdr = address;
      entry->opened = true;
      entry->logging = trafficlog::switchFilePresent();
      return KORVANE_OK;
    }
  }
  closeEntry(*entry);
  *PortIndex = -1;
  return KORVANE_COMM_ERROR;
}

KORVANE_API int KORVANE_CALL AutoOpenComPort(int *Port, unsigned char *ComAdr,
                                             unsigned char BaudCode, int *PortIndex) {
  std::lock_guard<std::recursive_mutex> lock(libraryLock());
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

KORVANE_API int KORVANE_CALL CloseComPort(void) {
  std::lock_guard<std::recursive_mutex> lock(libraryLock());
  for (int port = 1; port <= kPortCount; ++port) {
    PortEntry &entry = *portEntry(port);
    if (entry.handle != link::kNoHandle && link::close(entry.handle)) {
      entry.handle = link::kNoHandle;
      entry.opened = false;
    }
  }
  return KORVANE_OK;
}

KORVANE_API int KORVANE_CALL CloseSpecComPort(int Port) {
  std::lock_guard<std::recursive_mutex> lock(libraryLock());
  PortEntry *entry = portEntry(Port);
  if (!entry || entry->handle == link::kNoHandle) return KORVANE_OK;
  if (!link::close(entry->handle)) return KORVANE_COMM_ERROR;
  entry->handle = link::kNoHandle;
  entry->opened = false;
  return KORVANE_OK;
}

}  // extern "C"

KORVANE_API int KORVANE_CALL SendDataToPort(unsigned char *Frame, unsigned int FrameLen,
                                            int PortIndex) {
  return sendFrame(Frame, FrameLen, PortIndex, nullptr);
}

KORVANE_API int KORVANE_CALL GetDataFromPort(unsigned char *Frame, int *FrameLen, int PortIndex) {
  return receiveFrame(Frame, kMaxFrame, FrameLen, PortIndex);
}
