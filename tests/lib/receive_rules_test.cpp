// SPDX-License-Identifier: MIT
// The receive rules on the replay line's virtual clock: every time below is
// virtual, measured from the moment the request went out, and no test
// waits in real time.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "Korvane.h"
#include "frame.h"
#include "port_table_internal.h"
#include "serial_link_replay.h"
#include "timed_read.h"

namespace korvane {
namespace {

namespace replay = link::replay;
using Bytes = std::vector<uint8_t>;

constexpr int kPort = 1;
constexpr uint8_t kInfo = 0x21, kSetPower = 0x2F;
// A limit is kept to within this much: the last read is cut at the limit.
constexpr uint32_t kSlackMs = 2;

Bytes answerFrame(uint8_t command, uint8_t status, const Bytes &data = {}) {
  Bytes frame(kMaxFrame);
  frame.resize(buildAnswer(frame.data(), 0x00, command, status, data.data(), data.size()));
  return frame;
}

const Bytes kInfoAnswer =
    answerFrame(kInfo, 0x00, {0x03, 0x0C, 0x06, 0x02, 0x00, 0x31, 0x80, 0x1E, 0x0A});

class ReceiveRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    replay::reset();
    ASSERT_EQ(OpenCom(kPort, 5), 0);
  }
  void TearDown() override { CloseComPort(); }

  // An empty line at time 0 and the port opened afresh: nothing of the
  // last case (an answer window still open) carries over.
  static void restart() {
    CloseComPort();
    replay::reset();
    ASSERT_EQ(OpenCom(kPort, 5), 0);
  }

  // Bytes of the answer that arrive `afterMs` after the request.
  static void answer(uint32_t afterMs, const Bytes &bytes) {
    replay::answer(afterMs, bytes.data(), bytes.size());
  }
  static void answer(uint32_t afterMs, const Bytes &bytes, size_t from, size_t to) {
    replay::answer(afterMs, bytes.data() + from, to - from);
  }

  // The result of GetReaderInformation and the virtual time it took.
  struct Timed {
    int result;
    uint32_t ms;
    unsigned char type;
  };
  Timed readInfo() {
    const uint32_t start = replay::now();
    unsigned char address = 0xFF, v[2], type = 0, p[2], x, n, w, s;
    const int result = GetReaderInformation(&address, v, &type, p, &x, &n, &w, &s, kPort);
    return {result, replay::now() - start, type};
  }
  Timed setPower() {
    const uint32_t start = replay::now();
    unsigned char address = 0xFF;
    const int result = SetPowerDbm(&address, 20, kPort);
    return {result, replay::now() - start, 0};
  }
};

TEST_F(ReceiveRulesTest, FirstByteMustComeWithinHalfASecond) {
  const struct {
    uint32_t firstByteMs;
    int result;
  } cases[] = {{0, 0x00}, {499, 0x00}, {500, 0x00}, {503, 0x30}, {900, 0x30}};
  for (const auto &c : cases) {
    restart();
    answer(c.firstByteMs, kInfoAnswer);
    const Timed call = readInfo();
    EXPECT_EQ(call.result, c.result) << "first byte at " << c.firstByteMs;
    if (c.result == 0) {
      EXPECT_EQ(call.ms, c.firstByteMs) << "a complete answer is taken as it comes";
    } else {
      EXPECT_GT(call.ms, 500u) << c.firstByteMs;
      EXPECT_LE(call.ms, 500 + kSlackMs) << c.firstByteMs;
    }
  }
}

// The limits hold whatever the line's read time-outs, which alone would let
// one read wait 510 ms after an open and 1010 ms after a bit-rate change.
TEST_F(ReceiveRulesTest, WholeAnswerMustComeWithinASecond) {
  const struct {
    uint32_t lengthByteMs, restMs;
    int result;
  } cases[] = {{0, 1000, 0x00}, {400, 990, 0x00}, {470, 1003, 0x30}, {10, 5000, 0x30}};
  for (const ReadTimeouts line : {timeouts::kOpenRead, timeouts::kBaudChangeRead}) {
    for (const auto &c : cases) {
      restart();
      portEntry(kPort)->readTimeouts = line;
      answer(c.lengthByteMs, kInfoAnswer, 0, 1);
      answer(c.restMs, kInfoAnswer, 1, kInfoAnswer.size());
      const Timed call = readInfo();
      const std::string what =
          "rest at " + std::to_string(c.restMs) + ", interval " + std::to_string(line.intervalMs);
      EXPECT_EQ(call.result, c.result) << what;
      if (c.result == 0) {
        EXPECT_EQ(call.ms, c.restMs) << what;
      } else {
        EXPECT_GT(call.ms, 1000u) << what;
        EXPECT_LE(call.ms, 1000 + kSlackMs) << what;
      }
    }
  }
}

// Complete as soon as the announced frame is in, even when more bytes come
// in the same read; the rest stays on the line or in the port's read-ahead
// until the next request's purge.  A length byte of 3 or less never completes.
TEST_F(ReceiveRulesTest, AnswerIsCompleteAtItsAnnouncedLength) {
  Bytes stream = kInfoAnswer;
  const Bytes next = answerFrame(kInfo, 0x00, {1, 2, 3});
  stream.insert(stream.end(), next.begin(), next.end());
  answer(20, stream);
  Timed call = readInfo();
  EXPECT_EQ(call.result, 0);
  EXPECT_EQ(call.type, 0x06);
  EXPECT_EQ(call.ms, 20u);
  EXPECT_EQ(replay::unread() + portEntry(kPort)->carryLen, next.size());
  answer(5, kInfoAnswer);
  call = readInfo();
  EXPECT_EQ(call.result, 0);
  EXPECT_EQ(call.type, 0x06) << "the trailing frame was taken for the answer";
  EXPECT_EQ(replay::unread(), 0u);

  for (const uint8_t len : Bytes{0, 1, 3}) {
    restart();
    answer(0, {len, 0x00, kInfo, 0x00, 0x11, 0x22});
    call = readInfo();
    EXPECT_EQ(call.result, 0x30) << "length byte " << int{len};
    EXPECT_GT(call.ms, 1000u);
    EXPECT_LE(call.ms, 1000 + kSlackMs);
  }
}

// A read ends when the line falls quiet for the interval once a byte has
// come; the receive goes on reading, so an answer in pieces with longer
// gaps still completes, at its last piece.
TEST_F(ReceiveRulesTest, QuietIntervalEndsAReadButNotTheAnswer) {
  const uint8_t bytes[] = {1, 2, 3};
  replay::arrive(10, bytes, 1);
  replay::arrive(15, bytes + 1, 1);
  replay::arrive(40, bytes + 2, 1);
  uint8_t got[100] = {};
  const long n = timedRead(kPort, got, sizeof got, timeouts::kOpenRead,
                           [](size_t taken) { return sizeof got - taken; });
  EXPECT_EQ(n, 2);
  EXPECT_EQ(replay::now(), 15u + timeouts::kOpenRead.intervalMs);

  replay::reset();
  for (size_t at = 0; at < kInfoAnswer.size(); at += 4)
    answer(static_cast<uint32_t>(100 + 10 * at), kInfoAnswer, at,
           std::min(at + 4, kInfoAnswer.size()));
  const Timed call = readInfo();
  EXPECT_EQ(call.result, 0);
  EXPECT_EQ(call.type, 0x06);
  EXPECT_EQ(call.ms, 100u + 10 * 12);
}

// A frame for another command is skipped and the wait goes on within the
// same limits: having heard it, the whole-answer limit applies.
TEST_F(ReceiveRulesTest, ForeignFramesAreSkippedWithinTheSameLimits) {
  const Bytes foreign = answerFrame(0xEE, 0x00, {0xE2, 0x00, 0x12, 0x34});
  const struct {
    bool answered;
    int info, power;
  } cases[] = {{true, 0x00, 0x00}, {false, 0xEE, 0x30}};
  for (const auto &c : cases) {
    for (const bool info : {true, false}) {
      restart();
      answer(100, foreign);
      if (c.answered) answer(900, info ? kInfoAnswer : answerFrame(kSetPower, 0x00));
      const Timed call = info ? readInfo() : setPower();
      EXPECT_EQ(call.result, info ? c.info : c.power) << (info ? "information" : "power");
      if (c.answered) {
        EXPECT_EQ(call.ms, 900u);
      } else {
        EXPECT_GT(call.ms, 1000u);
        EXPECT_LE(call.ms, 1000 + kSlackMs);
      }
    }
  }
}

TEST_F(ReceiveRulesTest, TagWritesWaitForTheTagBeforeListening) {
  answer(30, answerFrame(0x03, 0x00));
  unsigned char address = 0xFF, epc[2] = {0x12, 0x34}, data[2] = {0xCA, 0xFE}, password[4] = {};
  int error = 0;
  const uint32_t start = replay::now();
  EXPECT_EQ(WriteCard_G2(&address, epc, 3, 0, 2, data, password, 0, 0, 0, 0, 2, &error, kPort), 0);
  EXPECT_EQ(replay::now() - start, uint32_t{timeouts::kTagWritePauseMs});
  EXPECT_EQ(error, -1);
}

// Identification, and why an open failed: kept in the port's entry and
// given to the caller as errno; the results stay 0x30 and 0x37.
TEST_F(ReceiveRulesTest, FailedOpenKeepsItsCause) {
  CloseComPort();
  unsigned char address = 0x11;
  int index = 0;
  const uint32_t start = replay::now();
  EXPECT_EQ(OpenComPort(2, &address, 5, &index), 0x30);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(portEntry(2)->openFailure, OpenFailure::kNoReader);
  EXPECT_EQ(replay::writes(), 2u) << "two identification attempts";
  EXPECT_LE(replay::now() - start, 2 * (500 + kSlackMs));
  EXPECT_EQ(index, -1);
  EXPECT_EQ(address, 0x11);

  replay::reset();
  const Bytes corrupt = [] {
    Bytes b = kInfoAnswer;
    b.back() ^= 0x01;
    return b;
  }();
  answer(0, corrupt);
  EXPECT_EQ(OpenComPort(2, &address, 5, &index), 0x30);
  EXPECT_EQ(errno, EPROTO);
  EXPECT_EQ(portEntry(2)->openFailure, OpenFailure::kBadAnswer);

  const struct {
    OpenFailure failure;
    int error;
  } cases[] = {{OpenFailure::kAbsent, ENOENT},
               {OpenFailure::kBusy, EBUSY},
               {OpenFailure::kDenied, EACCES},
               {OpenFailure::kNotATerminal, ENOTTY}};
  for (const auto &c : cases) {
    replay::reset();
    replay::failOpens(c.failure);
    errno = 0;
    EXPECT_EQ(OpenCom(3, 5), 0x37);
    EXPECT_EQ(errno, c.error);
    errno = 0;
    EXPECT_EQ(OpenComPort(3, &address, 5, &index), 0x30);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(portEntry(3)->openFailure, c.failure);
    EXPECT_EQ(replay::writes(), 0u);
  }
  replay::reset();
  EXPECT_EQ(OpenCom(13, 5), 0x37);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(OpenCom(3, 3), 0x30);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(portEntry(3)->openFailure, OpenFailure::kBadBaudCode);
  EXPECT_EQ(OpenCom(3, 5), 0);
  EXPECT_EQ(OpenCom(3, 5), 0x37);
  EXPECT_EQ(errno, EBUSY) << "the port already has a line";

  answer(0, kInfoAnswer);
  CloseSpecComPort(3);
  EXPECT_EQ(OpenComPort(3, &address, 5, &index), 0);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(address, 0x00);
  EXPECT_EQ(portEntry(3)->openFailure, OpenFailure::kNone);
}

}  // namespace
}  // namespace korvane
