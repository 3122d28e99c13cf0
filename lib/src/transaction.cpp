// SPDX-License-Identifier: MIT
// The bookkeeping of multi-frame inventory answers and late answers.
#include "transaction_internal.h"

#include "crc16.h"
#include "timeouts.h"

namespace korvane {

bool continuesAnswer(PortEntry &entry, const uint8_t *request, ReceiveClock &clock) {
  Continuation &c = entry.continuation;
  if (!c.pending || request[0] != c.requestLen || request[2] != c.command) return false;
  // After the first frame a caller's address may have been written back
  // from broadcast to the reader's own.
  const uint8_t address = request[1];
  if (address != 0xFF && address != c.requestAddress && address != c.answerAddress) return false;
  if (std::memcmp(request + 3, c.data, size_t{request[0]} - 4) != 0) return false;
  // Frames of an answer that stopped arriving are old news: the tags they
  // list may long have left the field.
  const uint32_t since = clock.start - c.lastFrameAt;
  if (since > timeouts::kFirstByteMs) {
    c.pending = false;
    return false;
  }
  clock.firstByteMs = timeouts::kFirstByteMs - since;
  return true;
}

void noteAnswer(PortEntry &entry, const uint8_t *request, const Answer &answer,
                uint8_t moreStatus) {
  Continuation &c = entry.continuation;
  const size_t dataLength = size_t{request[0]} - 4;
  c.pending = answer.status() == moreStatus && dataLength <= Continuation::kMaxData;
  if (!c.pending) return;
  c.moreStatus = moreStatus;
  c.requestLen = request[0];
  c.requestAddress = request[1];
  c.answerAddress = answer.address();
  c.command = request[2];
  c.lastFrameAt = link::tickMs();
  std::memcpy(c.data, request + 3, dataLength);
}

void armLateAnswerGuard(PortEntry &entry) {
  entry.lateAnswer.armed = true;
  entry.lateAnswer.sentAt = entry.lastSentAt;
}

namespace {

void waitOutLateAnswer(PortEntry &entry, int port) {
  LateAnswerGuard &guard = entry.lateAnswer;
  if (!guard.armed) return;
  guard.armed = false;
  uint8_t frame[kMaxFrame];
  while (entry.handle != link::kNoHandle) {
    const uint32_t since = link::tickMs() - guard.sentAt;
    if (since >= timeouts::kWholeAnswerMs) return;
    ReceiveClock clock;
    clock.firstByteMs = clock.wholeMs = timeouts::kWholeAnswerMs - since;
    std::memset(frame, 0, sizeof frame);
    int received = 0;
    receiveFrame(frame, sizeof frame, &received, entry, port, clock);
  }
}

void drainAnswer(PortEntry &entry, int port) {
  Continuation &c = entry.continuation;
  if (!c.pending) return;
  c.pending = false;
  const uint32_t start = link::tickMs();
  uint8_t frame[kMaxFrame];
  for (;;) {
    const uint32_t now = link::tickMs();
    const uint32_t spent = now - start, sinceLast = now - c.lastFrameAt;
    if (spent >= timeouts::kDrainAnswerMs || sinceLast > timeouts::kFirstByteMs) return;
    ReceiveClock clock;
    clock.moreStatus = c.moreStatus;
    clock.wholeMs = timeouts::kDrainAnswerMs - spent;
    clock.firstByteMs = timeouts::kFirstByteMs - sinceLast;
    if (clock.firstByteMs > clock.wholeMs) clock.firstByteMs = clock.wholeMs;
    std::memset(frame, 0, sizeof frame);
    int received = 0;
    if (receiveFrame(frame, kMaxFrame, &received, entry, port, clock) != KORVANE_OK) return;
    const size_t size = frameLength(frame);
    if (!frameCrcValid(frame, size)) return;
    if (frame[2] != c.command || frame[3] != c.moreStatus) return;  // its last frame, or another
    c.lastFrameAt = link::tickMs();
  }
}

}  // namespace

void settleLine(PortEntry &entry, int port) {
  waitOutLateAnswer(entry, port);
  drainAnswer(entry, port);
  awaitQuietLine(entry);
}

bool sentIntoReport(const PortEntry &entry, const Answer &frame) {
  if (frame.command() != kActiveModeReport) return false;
  if (entry.sentIntoTraffic) return true;
  if (entry.carryLen > 0 || link::bytesWaiting(entry.handle) > 0) return false;
  const uint32_t byteNs = link::byteTimeNs(entry.handle);
  // A report that began after the request went out takes its whole wire
  // time to arrive; one that is complete sooner was on the line already.
  const uint64_t wireMs = (uint64_t{frame.size()} * byteNs + 999'999) / 1'000'000;
  // The slack covers the tick and a late wake-up of a loaded host.
  constexpr uint32_t kSlackMs = 5;
  return byteNs > 0 && link::tickMs() - entry.lastSentAt < wireMs + kSlackMs;
}

}  // namespace korvane
