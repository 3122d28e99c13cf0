// SPDX-License-Identifier: MIT
// The one command transaction every reader command runs: build the request
// in the shared request buffer, send it, collect the answer, check its CRC
// (and, for some commands, its command code), then let the command decode.
// Commands differ only in the data they add and what they take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Korvane.h"
#include "crc16.h"
#include "frame.h"
#include "port_table_internal.h"
#include "timeouts.h"

namespace korvane {

// Appends request data behind Len, Adr and Cmd.  Data that would not fit a
// frame marks the request as overflowed; it is then never sent.
class RequestWriter {
 public:
  explicit RequestWriter(uint8_t *frame) : frame_(frame) {}

  RequestWriter &byte(uint8_t value) {
    if (length_ < kMaxRequestData)
      frame_[3 + length_] = value;
    else
      overflow_ = true;
    ++length_;
    return *this;
  }
  RequestWriter &bytes(const uint8_t *values, size_t count) {
    if (length_ + count > kMaxRequestData) {
      overflow_ = true;
      length_ += count;
      return *this;
    }
    if (count > 0) std::memcpy(frame_ + 3 + length_, values, count);
    length_ += count;
    return *this;
  }
  RequestWriter &zeros(size_t count) {
    for (size_t i = 0; i < count; ++i) byte(0);
    return *this;
  }

  // How the request's EPC, write data and mask tail read (frame_secrets.h).
  RequestWriter &oddEpc(bool odd) {
    reading_.known = true;
    reading_.oddEpc = odd;
    return *this;
  }
  RequestWriter &oddData(bool odd) {
    reading_.known = true;
    reading_.oddData = odd;
    return *this;
  }
  RequestWriter &maskTail(bool present) {
    reading_.known = true;
    reading_.mask = present;
    return *this;
  }

  size_t length() const { return length_; }
  bool overflowed() const { return overflow_; }
  const secrets::Reading &reading() const { return reading_; }

 private:
  uint8_t *frame_;
  size_t length_ = 0;
  bool overflow_ = false;
  secrets::Reading reading_;
};

// One received answer frame: Len, Adr, reCmd, Status, data, CRC.
class Answer {
 public:
  Answer(const uint8_t *frame, size_t size) : frame_(frame), size_(size) {}
  size_t size() const { return size_; }  // n, the frame's byte count
  uint8_t len() const { return frame_[0]; }
  uint8_t address() const { return frame_[1]; }
  uint8_t command() const { return frame_[2]; }
  uint8_t status() const { return frame_[3]; }
  // Data bytes from offset 4; the reply buffer past the frame is zero, so
  // copies bounded by a count of their own may read beyond dataLength().
  const uint8_t *data() const { return frame_ + kAnswerHeader; }
  size_t dataLength() const { return size_ > 6 ? size_ - 6 : 0; }

  void writeBackAddress(unsigned char *comAdr) const {
    if (status() == 0) *comAdr = address();
  }

 private:
  const uint8_t *frame_;
  size_t size_;
};

struct Command {
  uint8_t code;
  // 0xEE rather than 0x30 when only answers for other commands came.
  bool checkAnswerCommand = false;
  int pauseBeforeReceiveMs = 0;
  // Inventories: the status of every frame of an answer but its last.
  uint8_t moreStatus = 0;
};

// Multi-frame inventory answers (transaction.cpp).  The request in the
// request buffer asks for the rest of the answer still coming in on the
// port: the same inventory with the same data, to the same reader (or to
// the broadcast address), while that answer is still arriving (its last
// frame within the first-byte limit).  Then the wait for the next frame
// ends where that limit does.  A stale answer is dropped.
bool continuesAnswer(PortEntry &entry, const uint8_t *request, ReceiveClock &clock);
// Notes whether more frames of this answer follow.
void noteAnswer(PortEntry &entry, const uint8_t *request, const Answer &answer, uint8_t moreStatus);
// Before a new request: waits out the answer window of a request whose
// call ended without its answer, and the frames of an answer still coming
// in (each within the first-byte limit of the last, all within the
// whole-answer limit), discarding what comes.
void settleLine(PortEntry &entry, int port);
// A call that ended without its answer: the next request waits until this
// one's answer window has passed.
void armLateAnswerGuard(PortEntry &entry);

// What a reader in active mode sends by itself carries this command code.
constexpr uint8_t kActiveModeReport = 0xEE;
// Reports in a row after a request, with no answer between them: the
// reader did not hear it.
constexpr int kReportsUnheard = 2;
// The report `frame` was already on its way when the request went out: a
// half-duplex reader that is sending does not hear, so the request is lost.
// Bytes waiting at the send say so for sure; so does a report that came
// sooner than its wire time, unless more bytes follow it at once, as the
// answer of a reader that reports straight after hearing a request does.
bool sentIntoReport(const PortEntry &entry, const Answer &frame);

// The exchange.  A received frame whose command code is not the request's
// is not its answer: a late answer to an earlier call, the rest of a
// multi-frame answer, or an active-mode report (0xEE).  It is skipped, and
// the wait goes on within the same time limits; a request sent into a
// report is sent again once the report is over.  A frame identical to the
// request is the line's echo (an RS-485 converter that hears itself): it is
// dropped once.  Some answers are byte for byte their request (a new bit
// rate code 0 with status 0), so when no other frame follows within the
// first-byte limit, the dropped frame was the answer, if it can be one.
// After an inventory answer that says more follows, the next identical
// inventory call on that port sends nothing and takes the next frame; when
// none starts in time, it sends the request afresh within its overall
// limit.
// Length, address, command, status and the CRC.
constexpr size_t kShortestAnswer = 6;

template <class Build, class Decode>
int transact(unsigned char *comAdr, int port, Command command, Build &&build, Decode &&decode) {
  // The port first: nothing the caller passed is read for a port that has
  // no line.
  PortEntry *entry = portEntry(port);
  if (!entry) return KORVANE_INVALID_HANDLE;
  const PortLockGuard lock(*entry);
  if (!lock.owns()) return KORVANE_COMM_ERROR;
  if (entry->handle == link::kNoHandle) return noLine(entry);
  uint8_t *request = entry->request;
  RequestWriter writer(request);
  build(writer);
  if (writer.overflowed()) return KORVANE_PARAMETER_ERROR;
  const size_t requestSize = sealRequest(request, *comAdr, command.code, writer.length());

  uint8_t *reply = entry->reply;
  std::memset(reply, 0, kReplyBufferSize);
  const auto send = [&] {
    // Its result is not looked at: a failed write shows as no answer.
    sendFrame(request, requestSize, port, timeouts::kRequestWriteMs, writer.reading());
    if (command.pauseBeforeReceiveMs > 0) link::sleepMs(command.pauseBeforeReceiveMs);
  };
  ReceiveClock clock;
  bool awaitingNextFrame = command.moreStatus != 0 && continuesAnswer(*entry, request, clock);
  if (!awaitingNextFrame) {
    settleLine(*entry, port);
    send();
    clock = ReceiveClock{};
  }
  clock.moreStatus = command.moreStatus;

  bool foreign = false, echoDropped = false, resynced = false;
  int reportsSinceSend = 0;
  const auto sendAgain = [&] {
    send();
    const uint32_t firstByte = clock.elapsed() + timeouts::kFirstByteMs;
    clock.firstByteMs = firstByte < clock.wholeMs ? firstByte : clock.wholeMs;
    echoDropped = false;
    reportsSinceSend = 0;
  };
  for (;;) {
    int received = 0;
    const int result = receiveFrame(reply, kReplyBufferSize, &received, *entry, port, clock);
    if (result != KORVANE_OK) {
      entry->continuation.pending = false;
      const bool gone = entry->handle == link::kNoHandle;
      if (awaitingNextFrame && !clock.heard && result == KORVANE_COMM_ERROR && !gone) {
        // A reader that sends one frame per request: ask again, within the
        // same overall limit.
        awaitingNextFrame = false;
        sendAgain();
        continue;
      }
      if (gone) return noLine(entry);
      if (echoDropped && result == KORVANE_COMM_ERROR && requestSize >= kShortestAnswer) {
        std::memcpy(reply, request, requestSize);
        const Answer answer(reply, requestSize);
        answerTaken(*entry, reply);
        return decode(answer);
      }
      armLateAnswerGuard(*entry);
      if (result == KORVANE_COMM_ERROR && foreign && command.checkAnswerCommand)
        return KORVANE_WRONG_ANSWER;
      return result;
    }
    const size_t size = frameLength(reply);
    if (!frameCrcValid(reply, size)) {
      // Not framed as an answer at all: the tail of a report cut by the
      // purge, sent into as it went.  Once the line is idle, ask again.
      if (!resynced && reply[2] != command.code && !awaitingNextFrame && awaitIdleLine(*entry) &&
          clock.elapsed() < clock.wholeMs) {
        resynced = true;
        std::memset(reply, 0, kReplyBufferSize);
        sendAgain();
        continue;
      }
      entry->continuation.pending = false;
      return KORVANE_CRC_ERROR;
    }
    const Answer answer(reply, size);
    if (!echoDropped && !awaitingNextFrame && size == requestSize &&
        std::memcmp(reply, request, size) == 0) {
      echoDropped = true;
      noteEcho(*entry, reply, size, writer.reading());
      std::memset(reply, 0, size);
      const uint32_t firstByte = clock.elapsed() + timeouts::kFirstByteMs;
      clock.firstByteMs = firstByte < clock.wholeMs ? firstByte : clock.wholeMs;
      clock.heard = false;
      continue;
    }
    if (answer.command() != command.code) {
      foreign = true;
      // The line is quiet now, at the end of the report.  A reader that
      // reports again without answering did not hear the request either.
      if (answer.command() == kActiveModeReport) ++reportsSinceSend;
      const bool resend = !awaitingNextFrame && clock.elapsed() < clock.wholeMs &&
                          (sentIntoReport(*entry, answer) || reportsSinceSend >= kReportsUnheard);
      std::memset(reply, 0, size);  // past the next frame the buffer reads as zero
      if (resend) sendAgain();
      continue;
    }
    answerTaken(*entry, reply);
    if (command.moreStatus != 0) noteAnswer(*entry, request, answer, command.moreStatus);
    return decode(answer);
  }
}

// A setting: its data bytes go out; the answer gives the status and, on
// success, the address of the reader that answered.
template <class Build>
int configure(unsigned char *comAdr, int port, Command command, Build &&build) {
  return transact(comAdr, port, command, build, [comAdr](const Answer &answer) {
    answer.writeBackAddress(comAdr);
    return static_cast<int>(answer.status());
  });
}

}  // namespace korvane
