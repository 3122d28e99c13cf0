// The port table, opening and identifying readers, closing, and the two raw
// transfers every command rests on.
#include <climits>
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
  entry.continuation.pending = false;
}

int sendFrame(const uint8_t *frame, size_t count, int port, const Redaction *redaction) {
  PortEntry *entry = portEntry(port);
  if (!entry || entry->handle == link::kNoHandle) return KORVANE_INVALID_HANDLE;
  link::purge(entry->handle);
  // In 64 bits: FrameLen is any unsigned 32-bit count.
  const int64_t limitMs = int64_t{kWriteTimeouts.multiplierMs} * static_cast<int64_t>(count) +
                          kWriteTimeouts.constantMs;
  const int timeoutMs = limitMs < INT_MAX ? static_cast<int>(limitMs) : INT_MAX;
  if (link::write(entry->handle, frame, count, timeoutMs) < count) return KORVANE_COMM_ERROR;
  if (entry->logging) trafficlog::writeLine("W;", frame, count, redaction);
  return KORVANE_OK;
}

int receiveFrame(uint8_t *frame, size_t capacity, int *frameLen, PortEntry &entry,
                 ReceiveClock &clock, const Redaction *redaction) {
  if (entry.handle == link::kNoHandle) return KORVANE_INVALID_HANDLE;
  *frameLen = 0;
  size_t received = 0;
  uint8_t overflow[kReadChunk];  // what arrives past the caller's capacity
  for (;;) {
    // Each read is cut short at the limit that applies, so that the call
    // ends within a millisecond or two of it, whatever the line's time-outs.
    const uint32_t limit = clock.heard ? kAnswerLimitMs : kNoAnswerMs;
    const uint32_t elapsed = link::tickMs() - clock.start;
    if (elapsed > limit) return KORVANE_COMM_ERROR;
    const uint32_t budget = limit - elapsed + 1;

    size_t want = kReadChunk;
    const bool plausible = received > 0 && frame[0] >= kMinCompleteLen;
    if (plausible && frameLength(frame) - received < want) want = frameLength(frame) - received;
    uint8_t *target = frame + received;
    const bool room = received + want <= capacity;
    if (!room) target = overflow;
    // The length byte first, then no more than the frame it announces.
    const long n = timedRead(
        entry.handle, target, want, entry.readTimeouts,
        [&](size_t got) -> size_t {
          if (!room) return want - got;
          const size_t have = received + got;
          if (have == 0) return 1;
          if (frame[0] < kMinCompleteLen) return want - got;
          return have < frameLength(frame) ? frameLength(frame) - have : 0;
        },
        budget);
    if (n > 0) {
      clock.heard = true;
      if (entry.logging)
        trafficlog::writeLine("R;", target, static_cast<size_t>(n), redaction, received);
      if (room) {
        received += static_cast<size_t>(n);
        *frameLen = static_cast<int>(received);
      }
    } else if (n < 0) {
      link::sleepMs(kRetryAfterFailedReadMs);
    }
    if (n >= 0 && answerComplete(frame, received)) return KORVANE_OK;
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
  entry->continuation.pending = false;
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
      entry.continuation.pending = false;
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
  entry->continuation.pending = false;
  return KORVANE_OK;
}

}  // extern "C"

// A client's own request ends any inventory answer still coming in: its
// purge has discarded part of it.
KORVANE_API int KORVANE_CALL SendDataToPort(unsigned char *Frame, unsigned int FrameLen,
                                            int PortIndex) {
  if (PortEntry *entry = portEntry(PortIndex)) entry->continuation.pending = false;
  return sendFrame(Frame, FrameLen, PortIndex, nullptr);
}

// A client may collect the rest of an inventory answer itself: the answer
// goes on for the library only while the frames it takes say more follows.
KORVANE_API int KORVANE_CALL GetDataFromPort(unsigned char *Frame, int *FrameLen, int PortIndex) {
  PortEntry *entry = portEntry(PortIndex);
  if (!entry) return KORVANE_INVALID_HANDLE;
  ReceiveClock clock;
  const int result = receiveFrame(Frame, kMaxFrame, FrameLen, *entry, clock, nullptr);
  Continuation &c = entry->continuation;
  if (c.pending) {
    uint8_t copy[kMaxFrame + 2];  // and the CRC check's remainder
    const size_t size = frameLength(Frame);
    bool more = result == KORVANE_OK && size >= kAnswerHeader;
    if (more) {
      std::memcpy(copy, Frame, size);
      more = CheckCRC(copy, static_cast<int>(size)) == KORVANE_OK && copy[2] == c.command &&
             copy[3] == c.moreStatus;
    }
    c.pending = more;
  }
  return result;
}
