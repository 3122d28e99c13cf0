// The port table, the library lock, opening and closing lines, and the two
// raw transfers.
#include <climits>
#include <mutex>

#include "Korvane.h"
#include "crc16.h"
#include "frame.h"
#include "port_table_internal.h"
#include "protocol_codes.h"
#include "timeouts.h"
#include "traffic_log_internal.h"

namespace korvane {

namespace {

PortEntry gPorts[kPortCount];

constexpr size_t kReadChunk = 100;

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

int openLine(int port, uint8_t baudCode, OpenFailure *failure) {
  PortEntry *entry = portEntry(port);
  if (!entry) {
    *failure = OpenFailure::kNoSuchPort;
    return KORVANE_INVALID_HANDLE;
  }
  // A port that already has a handle is in use; keep that handle rather than
  // losing it to the failed second open.
  if (entry->handle != link::kNoHandle) {
    *failure = entry->openFailure = OpenFailure::kBusy;
    return KORVANE_INVALID_HANDLE;
  }
  entry->handle = link::open(port, failure);
  entry->openFailure = *failure;
  if (entry->handle == link::kNoHandle) return KORVANE_INVALID_HANDLE;
  uint32_t bitRate = 0;
  const bool rateKnown = bitRateForCode(baudCode, &bitRate);
  if (!rateKnown || !link::applyLine(entry->handle, bitRate)) {
    link::close(entry->handle);
    entry->handle = link::kNoHandle;
    *failure = entry->openFailure =
        rateKnown ? OpenFailure::kLineRefused : OpenFailure::kBadBaudCode;
    return KORVANE_COMM_ERROR;
  }
  entry->readTimeouts = timeouts::kOpenRead;
  entry->continuation.pending = false;
  link::purge(entry->handle);
  return KORVANE_OK;
}

void closeEntry(PortEntry &entry) {
  if (entry.handle != link::kNoHandle) link::close(entry.handle);
  entry.handle = link::kNoHandle;
  entry.opened = false;
  entry.continuation.pending = false;
}

bool closeLine(PortEntry &entry) {
  if (entry.handle == link::kNoHandle) return true;
  if (!link::close(entry.handle)) return false;
  entry.handle = link::kNoHandle;
  entry.opened = false;
  entry.continuation.pending = false;
  return true;
}

int sendFrame(const uint8_t *frame, size_t count, int port, const Redaction *redaction) {
  PortEntry *entry = portEntry(port);
  if (!entry || entry->handle == link::kNoHandle) return KORVANE_INVALID_HANDLE;
  link::purge(entry->handle);
  // In 64 bits: FrameLen is any unsigned 32-bit count.
  const int64_t limitMs = int64_t{timeouts::kWrite.multiplierMs} * static_cast<int64_t>(count) +
                          timeouts::kWrite.constantMs;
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
    const uint32_t limit = clock.heard ? timeouts::kWholeAnswerMs : timeouts::kFirstByteMs;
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
      link::sleepMs(timeouts::kRetryAfterFailedReadMs);
    }
    if (n >= 0 && answerComplete(frame, received)) return KORVANE_OK;
  }
}

}  // namespace korvane

using namespace korvane;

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
    const size_t size = frameLength(Frame);
    c.pending = result == KORVANE_OK && size >= kAnswerHeader && frameCrcValid(Frame, size) &&
                Frame[2] == c.command && Frame[3] == c.moreStatus;
  }
  return result;
}
