// SPDX-License-Identifier: MIT
#include <cstring>
#include <thread>

#include "sim_fixture.h"

namespace korvane::testing {
namespace {

// Each test gets the reader on port 5 opened by SetUp, and keeps its simulated line so it can make
// that line misbehave before a call.
class TransactionTest : public SimulatorTest {
 protected:
  void SetUp() override {
    SimulatorTest::SetUp();
    line = &openReader(5);
  }
  // Later faults replace earlier ones, so passing an empty set gives back a reader that answers
  // normally.
  void misbehave(sim::Faults faults) { line->setFaults(std::move(faults)); }
  sim::SimulatedPort *line = nullptr;
};

// Every broken answer must return its status and leave the outputs as they were. No answer, or one
// too late, gives 0x30; a bad CRC gives 0x31; an answer to another command gives 0xEE.
TEST_F(TransactionTest, LibraryFailuresLeaveEveryOutputUntouched) {
  struct Case {
    const char *name;
    sim::Faults faults;
    int expected;
  } cases[] = {
      {"silent", {.silent = true}, 0x30},
      {"corrupt CRC", {.corruptCrc = true}, 0x31},
      {"other command", {.answerCommand = 0x22}, 0xEE},
      {"too late", {.delayMs = 700}, 0x30},
  };
  for (const Case &c : cases) {
    misbehave(c.faults);
    ReaderInfo info;
    EXPECT_EQ(info.read(5), c.expected) << c.name;
    EXPECT_TRUE(info.untouched()) << c.name;
  }
  // With the faults cleared, the same line must work again, so a failure leaves nothing stuck
  // behind.
  misbehave({});
  ReaderInfo info;
  EXPECT_EQ(info.read(5), 0);
}

TEST_F(TransactionTest, AnAnswerForAnotherCommandIsNeverTakenAsTheAnswer) {
  // Only the two read-backs say so with 0xEE; every other command has no
  // answer.  Either way the wait ends at the overall limit.
  misbehave({.answerCommand = 0x22});
  unsigned char address = 0xFF;
  int result = 0;
  // The wrong answer keeps arriving, so the call runs to the overall limit of about 1000 ms. It
  // returns 0x30 and leaves the address at its 0xFF.
  const auto ms = millisecondsOf([&] { result = SetPowerDbm(&address, 20, 5); });
  EXPECT_EQ(result, 0x30);
  EXPECT_EQ(address, 0xFF);
  EXPECT_GE(ms, 1000);
  EXPECT_LT(ms, 1200);
}

TEST_F(TransactionTest, NoAnswerWithinHalfASecondFailsBeforeTheOverallLimit) {
  misbehave({.silent = true});
  ReaderInfo info;
  int result = 0;
  // Total silence ends at the 500 ms wait for a first byte, well before the 1000 ms limit.
  const auto ms = millisecondsOf([&] { result = info.read(5); });
  EXPECT_EQ(result, 0x30);
  EXPECT_GE(ms, 500);
  EXPECT_LT(ms, 1000);
}

TEST_F(TransactionTest, SlowButCompleteAnswerSucceeds) {
  // The 15-byte answer starts at 300 ms and comes in four 4-byte pieces 40 ms apart, finishing
  // near 420 ms, inside both limits.
  misbehave({.delayMs = 300, .chunkSize = 4, .chunkGapMs = 40});
  ReaderInfo info;
  EXPECT_EQ(info.read(5), 0);
  EXPECT_EQ(info.type, 0x06);
  EXPECT_EQ(info.scanTime, 10);
}

TEST_F(TransactionTest, AnswerFollowedByMoreBytesStillSucceeds) {
  // A second frame straight after the first, as multi-frame answers arrive.
  sim::Reader reader;
  // The extra frame must neither become the next call's answer nor make a call wait; each of the
  // three reads finishes under 500 ms.
  misbehave({.trailing = reader.frame(0x21, 0x00, {1, 2, 3})});
  for (int i = 0; i < 3; ++i) {
    ReaderInfo info;
    int result = 0;
    const auto ms = millisecondsOf([&] { result = info.read(5); });
    EXPECT_EQ(result, 0) << "attempt " << i;
    EXPECT_EQ(info.version[0], 0x03);
    EXPECT_EQ(info.version[1], 0x0C);
    EXPECT_LT(ms, 500) << "waited for a time-out";
  }
}

// Fields the answer does not carry are not made up as zeros: the answer is
// broken, and nothing is written.
TEST_F(TransactionTest, ShortAnswerIsACommunicationError) {
  line->reader().setHandler(0x21, [](sim::Reader &r, const sim::Request &) {
    // The answer carries three data bytes where a full answer carries nine.
    return std::vector<Bytes>{r.frame(0x21, 0x00, {0x04, 0x01, 0x09})};
  });
  ReaderInfo info;
  EXPECT_EQ(info.read(5), 0x30);
  // The outputs keep their 0xEE fill, so no field was written.
  EXPECT_EQ(info.version[0], 0xEE);
  EXPECT_EQ(info.type, 0xEE);
  EXPECT_EQ(info.scanTime, 0xEE);
}

TEST_F(TransactionTest, ReaderStatusIsPassedThroughWithoutOutputs) {
  line->reader().setHandler(0x21, [](sim::Reader &r, const sim::Request &) {
    return std::vector<Bytes>{r.frame(0x21, 0xFE, {1, 2, 3, 4, 5, 6, 7, 8, 9})};
  });
  ReaderInfo info;
  EXPECT_EQ(info.read(5), 0xFE);
  EXPECT_TRUE(info.untouched());
}

// An answer whose length byte is 3 or less can never be complete.
TEST_F(TransactionTest, ImplausibleLengthByteNeverCompletes) {
  misbehave({.silent = true});
  std::thread answerer([&] {
    // A length byte of 3 means a 4-byte frame, too short for a whole answer. Bytes did arrive, so
    // the wait runs to the overall limit rather than ending at 500 ms.
    if (line->waitForFrames(1, 2000)) line->sendRaw({0x03, 0x00, 0x21, 0x00, 0x11, 0x22});
  });
  ReaderInfo info;
  int result = 0;
  const auto ms = millisecondsOf([&] { result = info.read(5); });
  answerer.join();
  EXPECT_EQ(result, 0x30);
  EXPECT_GE(ms, 1000);
  EXPECT_LT(ms, 2500);
}

TEST_F(TransactionTest, RawReceiveNeverStoresMoreThanAFrame) {
  unsigned char frame[300];
  std::memset(frame, 0xA5, sizeof frame);
  // The 0xA5 fill past byte 256 shows whether the receive wrote beyond one frame's room.
  const Bytes flood(600, 0x02);  // never a complete answer
  line->sendRaw(flood);
  int length = 0;
  EXPECT_EQ(GetDataFromPort(frame, &length, 5), 0x30);
  EXPECT_LE(length, 256);
  EXPECT_GT(length, 0);
  for (size_t i = 256; i < sizeof frame; ++i) ASSERT_EQ(frame[i], 0xA5) << "byte " << i;
}

TEST_F(TransactionTest, RawTransfersExchangeAFrame) {
  // This request is the length byte 4, address 0xFF and command 0x21, with GetCRC filling the last
  // two bytes from the first three.
  unsigned char out[5] = {0x04, 0xFF, 0x21, 0, 0};
  GetCRC(out, 3);
  ASSERT_EQ(SendDataToPort(out, 5, 5), 0);
  unsigned char in[256] = {};
  int length = 0;
  ASSERT_EQ(GetDataFromPort(in, &length, 5), 0);
  // A length byte counts the bytes after itself, so 15 bytes go with 0x0E.
  EXPECT_EQ(length, 15);
  EXPECT_EQ(in[0], 0x0E);
  EXPECT_EQ(CheckCRC(in, length), 0);
}

}  // namespace
}  // namespace korvane::testing
