// The shared buffers and the bookkeeping of multi-frame inventory answers.
#include "transaction_internal.h"

#include "crc16.h"

namespace korvane {

namespace {
uint8_t gRequest[kMaxFrame];
uint8_t gReply[kReplyBufferSize];
}  // namespace

uint8_t *requestBuffer() {
  return gRequest;
}
uint8_t *replyBuffer() {
  return gReply;
}

bool continuesAnswer(const PortEntry &entry, const uint8_t *request) {
  const Continuation &c = entry.continuation;
  if (!c.pending || request[0] != c.requestLen || request[2] != c.command) return false;
  // After the first frame a caller's address may have been written back
  // from broadcast to the reader's own.
  const uint8_t address = request[1];
  if (address != 0xFF && address != c.requestAddress && address != c.answerAddress) return false;
  return std::memcmp(request + 3, c.data, size_t{request[0]} - 4) == 0;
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
  std::memcpy(c.data, request + 3, dataLength);
}

void drainAnswer(PortEntry &entry) {
  Continuation &c = entry.continuation;
  if (!c.pending) return;
  c.pending = false;
  uint8_t frame[kMaxFrame];
  for (;;) {
    std::memset(frame, 0, sizeof frame);
    int received = 0;
    ReceiveClock clock;
    if (receiveFrame(frame, kMaxFrame, &received, entry, clock, nullptr) != KORVANE_OK) return;
    const size_t size = frameLength(frame);
    if (!frameCrcValid(frame, size)) return;
    if (frame[2] != c.command || frame[3] != c.moreStatus) return;  // its last frame, or another
  }
}

Redaction answerDataRedaction() {
  Redaction redaction;
  redaction.ranges[0] = {static_cast<uint16_t>(kAnswerHeader), static_cast<uint16_t>(kMaxFrame)};
  redaction.rangeCount = 1;
  return redaction;
}

}  // namespace korvane
