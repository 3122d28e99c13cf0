// SPDX-License-Identifier: MIT
// The port table, the ports' locks, opening and closing lines, and the two
// raw transfers.
#include <errno.h>

#include <climits>
#include <mutex>

#include <chrono>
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
  entry->byteNs = entry->paceNs = link::byteTimeNs(entry->handle);
  entry->aheadMisses = 0;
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
  if (n > 0) std::memcpy(bytes, entry.carry, n);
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

// After a pause of tookNs for `expected` bytes, `got` came: clearly more
// says the line is faster than thought, fewer that it is slower, up to its
// rate.  The line's rate stays the slowest pace assumed: slower than that
// is a gap.
void learnPace(PortEntry &entry, size_t got, size_t expected, int64_t tookNs) {
  if (tookNs <= 0) return;
  const uint64_t seenNs = static_cast<uint64_t>(tookNs) / got;
  const size_t slack = 2 + expected / 16;
  if (got > expected + slack && seenNs < entry.paceNs) {
    const uint32_t fastest = entry.byteNs / 256 > 0 ? entry.byteNs / 256 : 1;
    entry.paceNs = seenNs > fastest ? static_cast<uint32_t>(seenNs) : fastest;
  } else if (got < expected && entry.paceNs < entry.byteNs && seenNs > entry.paceNs) {
    entry.paceNs = seenNs < entry.byteNs ? static_cast<uint32_t>(seenNs) : entry.byteNs;
  }
}

// The rest of a frame on a paced line: one pause for its wire time, then one
// read.  When the frame says another follows and the reader sends them back
// to back, the pause also covers the next frame's first bytes, kept for the
// next receive: two system calls a frame.  A line slower than its rate
// leaves bytes missing: they are paused for again, and after kPausesAtMost
// waited for by count.
constexpr int kPausesAtMost = 3;
long pacedRest(uint8_t *frame, size_t received, size_t capacity, PortEntry &entry,
               uint32_t budgetMs, size_t rest, uint8_t moreStatus, int *pauses) {
  ++*pauses;
  // The pause covers the next frame's first bytes; the read takes what came
  // of it, which also shows a line faster than its rate.
  constexpr size_t kAheadBytes = kMinCompleteLen + 1;
  size_t room = 0;
  if (moreStatus != 0 && received >= kAnswerHeader && frame[3] == moreStatus &&
      entry.aheadMisses < PortEntry::kAheadMisses && entry.carryLen == 0 &&
      received + rest + sizeof entry.carry <= capacity)
    room = sizeof entry.carry;
  const size_t expected = rest + (room > 0 ? kAheadBytes : 0);
  uint64_t pauseUs = (uint64_t{expected} * entry.paceNs + 999) / 1000;
  if (pauseUs > uint64_t{budgetMs} * 1000) pauseUs = uint64_t{budgetMs} * 1000;
  uint8_t *target = frame + received;
  const auto start = std::chrono::steady_clock::now();
  const long n = link::readAfter(entry.handle, target, rest + room, static_cast<uint32_t>(pauseUs));
  if (n <= 0) return n;
  const size_t got = static_cast<size_t>(n);
  const int64_t tookNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count();
  learnPace(entry, got, expected, tookNs);
  if (room == 0) return n;
  if (got <= rest) {
    if (got == rest) ++entry.aheadMisses;  // whole, and nothing came after it
    return n;
  }
  entry.aheadMisses = 0;
  entry.carryLen = got - rest;
  std::memcpy(entry.carry, target + rest, entry.carryLen);
  std::memset(target + rest, 0, entry.carryLen);  // past the frame the buffer reads as zero
  return static_cast<long>(rest);
}

// The first bytes, up to the shortest complete frame, then the rest of the
// frame the length byte announces, each in one wait: the line holds the
// wake-up back until they are all there.  A length byte of 3 or less
// announces nothing; then whatever comes is taken.  On a line that
// delivers frames whole the rest is there already: it is taken without a
// wait (*takeNow).
long stretchRead(uint8_t *frame, size_t received, size_t capacity, uint8_t *overflow,
                 PortEntry &entry, uint32_t budget, uint8_t **target, bool *room, bool *takeNow,
                 uint8_t moreStatus, int *pauses) {
  size_t want = kMinCompleteLen + 1, atLeast = want;
  const bool restKnown = received > 0 && frame[0] >= kMinCompleteLen;
  if (received > 0) {
    if (restKnown) {
      want = atLeast = frameLength(frame) - received;
    } else {
      want = kReadChunk;
      atLeast = 1;
    }
  }
  *target = frame + received;
  *room = received + want <= capacity;
  if (!*room) {
    *target = overflow;
    want = kReadChunk;
    atLeast = 1;
  }
  // A paced line is looked at afresh now and then: one that has stopped
  // pacing (a loaded moment that made an unpaced one look paced) must not
  // be held to its rate.
  constexpr uint8_t kPacedFramesBetweenLooks = 16;
  const bool look = received > 0 && *room && *pauses == 0 && entry.linePaces &&
                    ++entry.pacedFrames % kPacedFramesBetweenLooks == 0;
  *takeNow = received > 0 && *room && (!entry.linePaces || look);
  if (!*takeNow && restKnown && *room && *pauses < kPausesAtMost && entry.byteNs > 0)
    return pacedRest(frame, received, capacity, entry, budget, want, moreStatus, pauses);
  // A terminal wakes poll() once 64 bytes wait whatever VMIN asks beyond
  // that; asking no more saves setting VMIN for every piece of a long frame.
  constexpr size_t kMostHeldBack = 64;
  if (atLeast > kMostHeldBack) atLeast = kMostHeldBack;
  const long n =
      link::readSome(entry.handle, *target, want, atLeast, *takeNow ? 0 : static_cast<int>(budget));
  if (*takeNow && n >= 0)
    entry.linePaces = !answerComplete(frame, received + static_cast<size_t>(n));
  return n;
}

}  // namespace

int receiveFrame(uint8_t *frame, size_t capacity, int *frameLen, PortEntry &entry, int port,
                 ReceiveClock &clock) {
  if (entry.handle == link::kNoHandle) return noLine(&entry);
  *frameLen = 0;
  size_t received = 0;
  uint8_t overflow[kReadChunk];  // what arrives past the caller's capacity
  uint8_t withheld[kReadChunk];
  int result = KORVANE_COMM_ERROR;
  bool heardHere = false;  // bytes came in this call, the first at firstAt
  uint32_t firstAt = 0;
  int pauses = 0;  // the rest was waited for by its wire time
  if (entry.carryLen > 0) {
    // No more than the frame its length byte announces.
    size_t take = capacity;
    if (entry.carry[0] >= kMinCompleteLen && frameLength(entry.carry) < take)
      take = frameLength(entry.carry);
    received = takeCarry(entry, frame, take);
    *frameLen = static_cast<int>(received);
    clock.heard = heardHere = true;
    firstAt = link::tickMs();
  }
  for (;;) {
    if (answerComplete(frame, received)) {
      result = KORVANE_OK;
      break;
    }
    // Each read is cut short at the limit that applies, so that the call
    // ends within a millisecond or two of it, whatever the line's time-outs.
    const uint32_t limit = clock.heard ? clock.wholeMs : clock.firstByteMs;
    const uint32_t elapsed = clock.elapsed();
    if (elapsed > limit) break;
    const uint32_t budget = limit - elapsed + 1;

    // With the traffic log on, its "R;" lines are the reads of the classic
    // time-out model, a byte at a time; otherwise the line waits for whole
    // stretches.
    uint8_t *target = nullptr;
    bool room = true, takeNow = false;
    const long n = entry.logging ? classicRead(frame, received, capacity, overflow, entry, budget,
                                               &target, &room)
                                 : stretchRead(frame, received, capacity, overflow, entry, budget,
                                               &target, &room, &takeNow, clock.moreStatus, &pauses);
    if (n > 0) {
      clock.heard = true;
      if (entry.logging) {
        // Masked by the frame's offsets: the chunk is bytes [received,
        // received + n) of it (bytes past the capacity: of no frame).
        const size_t chunk = static_cast<size_t>(n);
        if (room) {
          uint8_t whole[kReplyChunkMask];
          const size_t upTo = received + chunk < sizeof whole ? received + chunk : sizeof whole;
          maskReceived(entry, frame, upTo, whole);
          for (size_t i = 0; i < chunk; ++i)
            withheld[i] = received + i < upTo ? whole[received + i] : 1;
        } else {
          std::memset(withheld, 1, chunk);
        }
        trafficlog::writeLine("R;", target, chunk, withheld);
      }
      if (room) {
        received += static_cast<size_t>(n);
        *frameLen = static_cast<int>(received);
      }
    } else if (n == link::kLineGone) {
      lineGone(entry, errno);
      break;
    } else if (n < 0) {
      link::sleepMs(timeouts::kRetryAfterFailedReadMs);
    }
    if (n >= 0 && answerComplete(frame, received)) {
      // A rest that came at once says the line does not pace its bytes.
      if (!takeNow && pauses == 0 && heardHere && link::tickMs() == firstAt)
        entry.linePaces = false;
      result = KORVANE_OK;
      break;
    }
    if (n > 0 && !heardHere) {
      heardHere = true;
      firstAt = link::tickMs();
    }
  }
  // The frame, or what came of it, once.
  observeReceived(entry, port, frame, received);
  return entry.goneError != 0 ? noLine(&entry) : result;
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
