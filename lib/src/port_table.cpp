// SPDX-License-Identifier: MIT
// The port table, the ports' locks, opening and closing lines, and the two
// raw transfers.
#include <errno.h>

#include <chrono>
#include <climits>
#include <mutex>

#include <cstring>

#include "Korvane.h"
#include "crc16.h"
#include "frame.h"
#include "frame_observer_internal.h"
#include "frame_secrets.h"
#include "korvane_domain.h"
#include "port_table_internal.h"
#include "protocol_codes.h"
#include "timeouts.h"
#include "traffic_log_internal.h"

namespace korvane {

namespace {

PortEntry gPorts[kPortCount];

constexpr size_t kReadChunk = 100;
// Received frames masked in the log: at most the reply buffer.
constexpr size_t kReplyChunkMask = 5000;

}  // namespace

PortEntry *portEntry(int port) {
  if (port < 1 || port > kPortCount) return nullptr;
  return &gPorts[port - 1];
}

int noLine(const PortEntry *entry) {
  if (entry == nullptr || entry->goneError == 0) return KORVANE_INVALID_HANDLE;
  link::keepError(entry->goneError);
  return KORVANE_COMM_ERROR;
}

void lineGone(PortEntry &entry, int error) {
  closeEntry(entry);
  entry.goneError = error != 0 ? error : EIO;
  entry.lateAnswer = {};
}

PortLockGuard::PortLockGuard(PortEntry &entry)
    : entry_(entry),
      owns_(entry.lock.try_lock_for(std::chrono::milliseconds(timeouts::kLockWaitMs))) {}

PortLockGuard::~PortLockGuard() {
  if (owns_) entry_.lock.unlock();
}

std::mutex &tableLock() {
  static std::mutex lock;
  return lock;
}

bool bitRateForCode(uint8_t code, uint32_t *bitRate) {
  if (code == domain::kRejectedBaudCode) return false;
  *bitRate = domain::bitRateOfCode(code);  // 0 keeps the line's rate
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
  {
    // Copied out, so that the open itself runs without the table's lock.
    char device[kDevicePathSize];
    {
      const std::lock_guard<std::mutex> table(tableLock());
      std::memcpy(device, entry->device, sizeof device);
    }
    entry->handle = link::open(port, device[0] != '\0' ? device : nullptr, failure);
  }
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
  entry->goneError = 0;
  entry->readTimeouts = timeouts::kOpenRead;
  entry->continuation.pending = false;
  entry->reads = {};
  entry->lateAnswer = {};
  // Read afresh at every open, so a switch file deleted before the port was
  // closed turns logging off for the next open of any kind.
  entry->logging = trafficlog::switchFilePresent();
  purgeLine(*entry);
  return KORVANE_OK;
}

void purgeLine(PortEntry &entry) {
  link::purge(entry.handle);
  entry.carryLen = 0;
}

size_t takeCarry(PortEntry &entry, uint8_t *bytes, size_t max) {
  const size_t n = entry.carryLen < max ? entry.carryLen : max;
  if (n > 0 && bytes != nullptr) std::memcpy(bytes, entry.carry, n);
  entry.carryLen -= n;
  if (entry.carryLen > 0) std::memmove(entry.carry, entry.carry + n, entry.carryLen);
  return n;
}

void closeEntry(PortEntry &entry) {
  entry.goneError = 0;
  if (entry.handle != link::kNoHandle) link::close(entry.handle);
  entry.handle = link::kNoHandle;
  entry.opened = false;
  entry.continuation.pending = false;
  entry.carryLen = 0;
}

bool closeLine(PortEntry &entry) {
  entry.goneError = 0;
  if (entry.handle == link::kNoHandle) return true;
  if (!link::close(entry.handle)) return false;
  entry.handle = link::kNoHandle;
  entry.opened = false;
  entry.continuation.pending = false;
  entry.carryLen = 0;
  return true;
}

namespace {

// A reserved-bank read awaits its answer until its overall limit, counted
// from its send, has passed.
bool reservedReadOpen(const PortEntry &entry) {
  return entry.reads.reservedOpen &&
         link::tickMs() - entry.reads.reservedSentAt <= timeouts::kWholeAnswerMs;
}

// The log line and the observer's copy of sent bytes, masked alike; a
// stretch longer than a window (raw bytes only) goes in pieces.
void reportSent(const PortEntry &entry, int port, const uint8_t *bytes, size_t count,
                const secrets::Reading &reading) {
  constexpr size_t kWindow = 4096;
  uint8_t withheld[kWindow];
  const bool observed = observer::installed();
  if (!entry.logging && !observed) return;
  if (entry.logging) {
    // Masked by the first window; raw bytes past it are not shown at all.
    const size_t shown = count < kWindow ? count : kWindow;
    secrets::sentWithheld(bytes, count, 0, shown, withheld, reading);
    trafficlog::writeLine("W;", bytes, shown, withheld);
  }
  if (!observed) return;
  for (size_t from = 0; from < count; from += kWindow) {
    const size_t to = count - from < kWindow ? count : from + kWindow;
    secrets::sentWithheld(bytes, count, from, to, withheld, reading);
    observer::deliver(port, KORVANE_FRAME_SENT, bytes + from, withheld, to - from);
  }
}

void maskReceived(const PortEntry &entry, const uint8_t *frame, size_t count, uint8_t *withheld) {
  secrets::receivedWithheld(frame, count, reservedReadOpen(entry), entry.reads.lastReadReserved,
                            withheld);
}

}  // namespace

int sendFrame(const uint8_t *frame, size_t count, int port, int writeLimitMs,
              const secrets::Reading &reading) {
  PortEntry *entry = portEntry(port);
  if (!entry || entry->handle == link::kNoHandle) return noLine(entry);
  purgeLine(*entry);
  // In 64 bits: FrameLen is any unsigned 32-bit count.
  int64_t limitMs = int64_t{timeouts::kWrite.multiplierMs} * static_cast<int64_t>(count) +
                    timeouts::kWrite.constantMs;
  if (writeLimitMs >= 0 && limitMs > writeLimitMs) limitMs = writeLimitMs;
  const int timeoutMs = limitMs < INT_MAX ? static_cast<int>(limitMs) : INT_MAX;
  const long written = link::write(entry->handle, frame, count, timeoutMs);
  if (written == link::kLineGone) {
    lineGone(*entry, errno);
    return noLine(entry);
  }
  if (written < 0 || static_cast<size_t>(written) < count) return KORVANE_COMM_ERROR;
  entry->lastSentAt = link::tickMs();
  // Nothing of an answer can be back this soon: bytes waiting now were on
  // their way before the request went out.
  entry->sentIntoTraffic =
      link::byteTimeNs(entry->handle) > 0 && link::bytesWaiting(entry->handle) > 0;
  // Reads of the passwords make what answers them secret, whoever sent them.
  const bool reads = secrets::readsReservedBank(frame, count, reading);
  bool anyRead = reads;
  for (size_t at = 0; at + 2 < count; at += size_t{frame[at]} + 1)
    if (frame[at + 2] == cmd::kReadCardG2) anyRead = true;
  if (reads) {
    entry->reads.reservedOpen = true;
    entry->reads.reservedSentAt = entry->lastSentAt;
  }
  if (anyRead || reads) entry->reads.lastReadReserved = reads;
  reportSent(*entry, port, frame, count, reading);
  return KORVANE_OK;
}

void noteEcho(const PortEntry &entry, const uint8_t *frame, size_t count,
              const secrets::Reading &reading) {
  if (!entry.logging) return;
  uint8_t withheld[kMaxFrame];
  if (count > sizeof withheld) count = sizeof withheld;
  secrets::sentWithheld(frame, count, 0, count, withheld, reading);
  trafficlog::writeLine("E;", frame, count, withheld);
}

void answerTaken(PortEntry &entry, const uint8_t *frame) {
  if (frame[2] == cmd::kReadCardG2) entry.reads.reservedOpen = false;
}

void observeReceived(PortEntry &entry, int port, const uint8_t *bytes, size_t count) {
  if (!observer::installed() || count == 0) return;
  constexpr size_t kWindow = 1000;
  uint8_t withheld[kWindow];
  for (size_t from = 0; from < count; from += kWindow) {
    const size_t n = count - from < kWindow ? count - from : kWindow;
    maskReceived(entry, bytes + from, n, withheld);
    observer::deliver(port, KORVANE_FRAME_RECEIVED, bytes + from, withheld, n);
  }
}

namespace {

// One read as the classic model makes it: the length byte first, then no
// more than the frame it announces, ending at a gap of the line's interval.
long classicRead(uint8_t *frame, size_t received, size_t capacity, uint8_t *overflow,
                 PortEntry &entry, uint32_t budget, uint8_t **target, bool *room) {
  size_t want = kReadChunk;
  const bool plausible = received > 0 && frame[0] >= kMinCompleteLen;
  if (plausible && frameLength(frame) - received < want) want = frameLength(frame) - received;
  *target = frame + received;
  *room = received + want <= capacity;
  if (!*room) *target = overflow;
  const bool inRoom = *room;
  return timedRead(
      entry.handle, *target, want, entry.readTimeouts,
      [&](size_t got) -> size_t {
        if (!inRoom) return want - got;
        const size_t have = received + got;
        if (have == 0) return 1;
        if (frame[0] < kMinCompleteLen) return want - got;
        return have < frameLength(frame) ? frameLength(frame) - have : 0;
      },
      budget);
}

// Where the frame being collected stands.
enum class FrameStep : uint8_t {
  kLength,   // its length byte has not come
  kRest,     // the length byte announced it; bytes are missing
  kUnsized,  // the length byte announces no frame: whatever comes is taken
  kTooLong,  // it would not fit the caller's buffer: read, never stored
  kWhole,
};

FrameStep stepOf(const uint8_t *frame, size_t received, size_t capacity) {
  if (received == 0) return FrameStep::kLength;
  if (frame[0] < kMinCompleteLen) return FrameStep::kUnsized;
  if (frameLength(frame) > capacity) return FrameStep::kTooLong;
  return received < frameLength(frame) ? FrameStep::kRest : FrameStep::kWhole;
}

// How the next read of the line is made.
enum class ReadMode : uint8_t {
  kTakeWaiting,  // what waits now, without a wait
  kPoll,         // wait for the next byte, within the call's limit
  kPause,        // a pause without events for bytes known to be on their way
};

// A read that brought this few bytes says the terminal hands them over as
// they come off the wire; waking for each of the rest would cost a system
// call per byte.
constexpr size_t kTrickleBytes = 2;
// Pauses start at this many bytes' time and double while the line brings
// no more than its rate allows.  A pause that brought more (a line faster
// than its rate, or a late wake-up) starts again from the shortest, so
// that such a line overshoots a frame's end by two bytes' time at most.
constexpr size_t kFirstPauseBytes = 2;
constexpr size_t kPauseBytesAtMost = 128;

// What a receive learns of the line while it runs; nothing of it outlives
// the call.
struct LineWatch {
  uint32_t byteNs = 0;  // the line's byte time at its rate; 0: never pause
  size_t lastRead = 0;  // bytes the last read brought
  size_t pauseBytes = kFirstPauseBytes;
};

// The bytes the frame still lacks, as far as its length byte tells.
size_t missingBytes(FrameStep step, const uint8_t *frame, size_t received) {
  return step == FrameStep::kRest ? frameLength(frame) - received : 0;
}

// Moves the frame's share of the read-ahead into the frame: no more than
// the frame its length byte announces, nothing past the caller's buffer.
void takeFrameShare(PortEntry &entry, uint8_t *frame, size_t *received, size_t capacity) {
  for (;;) {
    const FrameStep step = stepOf(frame, *received, capacity);
    if (entry.carryLen == 0 || step == FrameStep::kWhole) return;
    size_t want = capacity - *received;  // unsized or too long: all there is room for
    if (step == FrameStep::kLength) want = 1;
    if (step == FrameStep::kRest) want = missingBytes(step, frame, *received);
    if (want == 0) {
      takeCarry(entry, nullptr, entry.carryLen);  // past the caller's buffer
      return;
    }
    *received += takeCarry(entry, frame + *received, want);
  }
}

// How to read next.  A pause is asked for only where the last read brought
// a byte or two of a frame whose rest is still missing from the input
// queue; what it then pauses for is at most that many bytes' time.
ReadMode nextRead(PortEntry &entry, const LineWatch &watch, FrameStep step, size_t missing,
                  size_t *pauseFor) {
  const bool trickles = watch.lastRead > 0 && watch.lastRead <= kTrickleBytes;
  if (step != FrameStep::kRest || !trickles || watch.byteNs == 0) return ReadMode::kPoll;
  const long waiting = link::bytesWaiting(entry.handle);
  if (waiting < 0 || static_cast<size_t>(waiting) >= missing) return ReadMode::kTakeWaiting;
  const size_t stillComing = missing - static_cast<size_t>(waiting);
  *pauseFor = watch.pauseBytes < stillComing ? watch.pauseBytes : stillComing;
  return ReadMode::kPause;
}

// One read into the read-ahead: the count, 0 for none, or a link result.
long readLine(PortEntry &entry, LineWatch &watch, ReadMode mode, size_t pauseFor,
              uint32_t budgetMs) {
  uint8_t *into = entry.carry + entry.carryLen;
  const size_t room = sizeof entry.carry - entry.carryLen;
  if (mode == ReadMode::kTakeWaiting) return link::readSome(entry.handle, into, room, 1, 0);
  if (mode == ReadMode::kPoll)
    return link::readSome(entry.handle, into, room, 1, static_cast<int>(budgetMs));
  uint64_t pauseUs = (uint64_t{pauseFor} * watch.byteNs + 999) / 1000;
  if (pauseUs > uint64_t{budgetMs} * 1000) pauseUs = uint64_t{budgetMs} * 1000;
  const auto pausedFrom = std::chrono::steady_clock::now();
  const long n = link::readAfter(entry.handle, into, room, static_cast<uint32_t>(pauseUs));
  // A pause that ran late (a loaded host) brings more for its real length:
  // that is not a line faster than its rate.
  const auto pausedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now() - pausedFrom)
                            .count();
  size_t allowed = static_cast<size_t>(pausedNs > 0 ? pausedNs / watch.byteNs : 0);
  if (allowed < pauseFor) allowed = pauseFor;
  if (n > 0 && static_cast<size_t>(n) > allowed + kTrickleBytes)
    watch.pauseBytes = kFirstPauseBytes;
  else if (n > 0 && watch.pauseBytes < kPauseBytesAtMost)
    watch.pauseBytes *= 2;  // at the rate or slower: a longer pause cannot overshoot much
  return n;
}

// The log's "R;" line of a chunk of the frame, masked by the frame's
// offsets: the chunk is bytes [received, received + n) of it (bytes past
// the capacity: of no frame).
void logReceived(const PortEntry &entry, const uint8_t *frame, size_t received,
                 const uint8_t *chunk, size_t n, bool room) {
  uint8_t withheld[kReadChunk];
  if (room) {
    uint8_t whole[kReplyChunkMask];
    const size_t upTo = received + n < sizeof whole ? received + n : sizeof whole;
    maskReceived(entry, frame, upTo, whole);
    for (size_t i = 0; i < n; ++i) withheld[i] = received + i < upTo ? whole[received + i] : 1;
  } else {
    std::memset(withheld, 1, n);
  }
  trafficlog::writeLine("R;", chunk, n, withheld);
}

}  // namespace

int receiveFrame(uint8_t *frame, size_t capacity, int *frameLen, PortEntry &entry, int port,
                 ReceiveClock &clock) {
  if (entry.handle == link::kNoHandle) return noLine(&entry);
  *frameLen = 0;
  size_t received = 0;
  int result = KORVANE_COMM_ERROR;
  LineWatch watch;
  watch.byteNs = entry.logging ? 0 : link::byteTimeNs(entry.handle);
  bool first = true;
  for (;;) {
    if (entry.carryLen > 0) {
      clock.heard = true;
      takeFrameShare(entry, frame, &received, capacity);
    }
    const FrameStep step = stepOf(frame, received, capacity);
    *frameLen = static_cast<int>(received < capacity ? received : capacity);
    if (step == FrameStep::kWhole) {
      result = KORVANE_OK;
      break;
    }
    // Each read is cut short at the limit that applies, so that the call
    // ends within a millisecond or two of it, whatever the line's time-outs.
    const uint32_t limit = clock.heard ? clock.wholeMs : clock.firstByteMs;
    const uint32_t elapsed = clock.elapsed();
    if (elapsed > limit) break;
    const uint32_t budget = limit - elapsed + 1;

    long n = 0;
    if (entry.logging) {
      // With the traffic log on, its "R;" lines are the reads of the
      // classic time-out model, a byte at a time.
      uint8_t overflow[kReadChunk];
      uint8_t *target = nullptr;
      bool room = true;
      n = classicRead(frame, received, capacity, overflow, entry, budget, &target, &room);
      if (n > 0) {
        clock.heard = true;
        logReceived(entry, frame, received, target, static_cast<size_t>(n), room);
        if (room) received += static_cast<size_t>(n);
      }
    } else {
      // Whatever waits is taken at once; only then is the line waited on.
      size_t pauseFor = 0;
      const ReadMode mode =
          first ? ReadMode::kTakeWaiting
                : nextRead(entry, watch, step, missingBytes(step, frame, received), &pauseFor);
      first = false;
      n = readLine(entry, watch, mode, pauseFor, budget);
      if (n >= 0) watch.lastRead = static_cast<size_t>(n);
      if (n > 0) entry.carryLen += static_cast<size_t>(n);
    }
    if (n == link::kLineGone) {
      lineGone(entry, errno);
      break;
    }
    if (n < 0) link::sleepMs(timeouts::kRetryAfterFailedReadMs);
  }
  *frameLen = static_cast<int>(received < capacity ? received : capacity);
  // The frame, or what came of it, once.
  observeReceived(entry, port, frame, static_cast<size_t>(*frameLen));
  return entry.goneError != 0 ? noLine(&entry) : result;
}

void awaitQuietLine(PortEntry &entry) {
  // Bytes waiting say the reader has been sending; the purge before the
  // request must not cut a frame that is still under way.
  if (link::byteTimeNs(entry.handle) == 0) return;
  if (entry.carryLen > 0 || link::bytesWaiting(entry.handle) > 0) awaitIdleLine(entry);
}

bool awaitIdleLine(PortEntry &entry) {
  const uint32_t byteNs = link::byteTimeNs(entry.handle);
  if (byteNs == 0) return false;
  constexpr uint32_t kIdleBytes = 3;
  const uint32_t start = link::tickMs();
  uint8_t dropped[kMaxFrame];
  while (link::tickMs() - start < timeouts::kQuietLineMs) {
    const long n =
        link::readAfter(entry.handle, dropped, sizeof dropped, (kIdleBytes * byteNs + 999) / 1000);
    if (n == 0) break;
    if (n < 0) return false;
  }
  entry.carryLen = 0;
  return true;
}

}  // namespace korvane

using namespace korvane;

// A client's own request ends any inventory answer still coming in: its
// purge has discarded part of it.
KORVANE_API int KORVANE_CALL SendDataToPort(unsigned char *Frame, unsigned int FrameLen,
                                            int PortIndex) {
  if (PortEntry *entry = portEntry(PortIndex)) entry->continuation.pending = false;
  return sendFrame(Frame, FrameLen, PortIndex, kNoWriteLimit);
}

// A client may collect the rest of an inventory answer itself: the answer
// goes on for the library only while the frames it takes say more follows.
KORVANE_API int KORVANE_CALL GetDataFromPort(unsigned char *Frame, int *FrameLen, int PortIndex) {
  PortEntry *entry = portEntry(PortIndex);
  if (!entry) return KORVANE_INVALID_HANDLE;
  ReceiveClock clock;
  if (entry->continuation.pending) clock.moreStatus = entry->continuation.moreStatus;
  const int result = receiveFrame(Frame, kMaxFrame, FrameLen, *entry, PortIndex, clock);
  if (result == KORVANE_OK) answerTaken(*entry, Frame);
  Continuation &c = entry->continuation;
  if (c.pending) {
    const size_t size = frameLength(Frame);
    c.pending = result == KORVANE_OK && size >= kAnswerHeader && frameCrcValid(Frame, size) &&
                Frame[2] == c.command && Frame[3] == c.moreStatus;
  }
  return result;
}
