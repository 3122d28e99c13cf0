// SPDX-License-Identifier: MIT
// The receive on lines shaped as real hardware delivers, on the replay
// line's virtual clock: the simulator's own schedule of each shape is
// played onto the line, and the receive must take the frame as soon as its
// last byte is there, without a wake-up per byte, and within its limits.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Delivery.h"
#include "Korvane.h"
#include "frame.h"
#include "serial_link_replay.h"

namespace korvane {
namespace {

namespace replay = link::replay;
using Bytes = std::vector<uint8_t>;

constexpr int kPort = 1;
constexpr uint8_t kInfo = 0x21;
constexpr uint32_t kByteNs = 173'612;  // 57600 bit/s, ten bits a byte

Bytes infoAnswer(size_t dataLength) {
  Bytes data(dataLength, 0x5A);
  data[2] = 0x06;  // reader type
  Bytes frame(kMaxFrame);
  frame.resize(buildAnswer(frame.data(), 0x00, kInfo, 0x00, data.data(), data.size()));
  return frame;
}

// Plays `frame` onto the line as `delivery` hands it over, starting
// `afterUs` after the next request: the virtual time of its last byte.
uint64_t playAnswer(const Bytes &frame, const sim::Delivery &delivery, uint64_t afterUs = 0) {
  const auto byteTime =
      std::chrono::nanoseconds(static_cast<int64_t>(kByteNs / delivery.speedFactor));
  size_t at = 0;
  uint64_t last = afterUs;
  for (const sim::Handover &h : sim::schedule(delivery, frame.size(), byteTime, 7)) {
    last = afterUs + static_cast<uint64_t>(h.at.count() / 1000);
    replay::answerUs(last, frame.data() + at, h.count);
    at += h.count;
  }
  return last;
}

struct Call {
  int result;
  unsigned char type;
  uint64_t endUs;  // virtual time the call returned, from the request
  size_t reads;    // reads and pauses it made
};

Call readInfo() {
  const uint64_t start = replay::nowUs();
  const size_t readsBefore = replay::reads();
  unsigned char address = 0xFF, v[2], type = 0, p[2], x, n, w, s;
  const int result = GetReaderInformation(&address, v, &type, p, &x, &n, &w, &s, kPort);
  return {result, type, replay::nowUs() - start, replay::reads() - readsBefore};
}

class LineShapesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    replay::reset();
    replay::setByteTimeNs(kByteNs);
    ASSERT_EQ(OpenCom(kPort, 5), 0);
  }
  void TearDown() override { CloseComPort(); }
};

sim::Delivery bytewise(double speed = 1.0, int jitterUs = 0) {
  sim::Delivery d;
  d.speedFactor = speed;
  d.jitterUs = jitterUs;
  return d;
}
sim::Delivery packets(size_t bytes, int timerMs) {
  sim::Delivery d;
  d.packetBytes = bytes;
  d.packetTimerMs = timerMs;
  return d;
}
sim::Delivery fifo(size_t bytes, int jitterUs = 0) {
  sim::Delivery d;
  d.fifoBytes = bytes;
  d.jitterUs = jitterUs;
  return d;
}

// ---- The simulator's shapes themselves ------------------------------------

TEST(DeliveryShapes, HandOverAsAdaptersAndUartsDo) {
  using std::chrono::nanoseconds;
  const nanoseconds t(kByteNs);
  const nanoseconds ms = std::chrono::milliseconds(1);
  struct Case {
    const char *name;
    sim::Delivery delivery;
    size_t bytes;
    std::vector<sim::Handover> expected;
  } cases[] = {
      // Full packets at their last byte; the rest when the timer runs out.
      {"USB, 16 ms timer", packets(62, 16), 100, {{62 * t, 62}, {63 * t + 16 * ms, 38}}},
      // 1 ms holds the bytes of less than six byte times.
      {"USB, 1 ms timer", packets(62, 1), 12, {{t + ms, 6}, {7 * t + ms, 6}}},
      // Full FIFOs at once; the last, short burst after four idle characters.
      {"UART", fifo(14), 30, {{14 * t, 14}, {28 * t, 14}, {34 * t, 2}}},
      {"byte by byte", bytewise(), 3, {{t, 1}, {2 * t, 1}, {3 * t, 1}}},
  };
  for (const Case &c : cases) {
    const std::vector<sim::Handover> got = sim::schedule(c.delivery, c.bytes, t);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].count, c.expected[i].count) << c.name << " " << i;
      EXPECT_EQ(got[i].at, c.expected[i].at) << c.name << " " << i;
    }
  }
  // Jitter delays, never reorders.
  const std::vector<sim::Handover> jittered = sim::schedule(bytewise(1.0, 2000), 50, t);
  for (size_t i = 1; i < jittered.size(); ++i) EXPECT_GE(jittered[i].at, jittered[i - 1].at);
}

// ---- Every shape: taken at its last byte, few wake-ups --------------------

TEST_F(LineShapesTest, EveryShapeIsTakenAsSoonAsItsLastByteIsThere) {
  struct Shape {
    const char *name;
    sim::Delivery delivery;
    // How long after the last byte the call may end: a pause never runs
    // far past a frame's end, even on a line faster than its rate.
    uint64_t lateAtMostUs;
  };
  const Shape shapes[] = {
      {"byte by byte at the rate", bytewise(), 2 * kByteNs / 1000},
      {"byte by byte, four times faster", bytewise(4.0), 2 * kByteNs / 1000},
      {"byte by byte, half as fast", bytewise(0.5), 2 * kByteNs / 1000},
      {"byte by byte with jitter", bytewise(1.0, 300), 2 * kByteNs / 1000},
      {"USB packets of 62, 16 ms timer", packets(62, 16), 0},
      {"USB packets of 62, 1 ms timer", packets(62, 1), 0},
      {"UART bursts of 14", fifo(14), 0},
      {"UART bursts of 14 with jitter", fifo(14, 500), 0},
  };
  for (const size_t dataLength : {size_t{9}, size_t{157}, size_t{250}}) {
    const Bytes frame = infoAnswer(dataLength);
    for (const Shape &shape : shapes) {
      SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(frame.size()) + " bytes");
      const uint64_t lastByte = playAnswer(frame, shape.delivery);
      const Call call = readInfo();
      ASSERT_EQ(call.result, 0);
      EXPECT_EQ(call.type, 0x06);
      EXPECT_GE(call.endUs, lastByte);
      EXPECT_LE(call.endUs, lastByte + shape.lateAtMostUs);
      EXPECT_EQ(replay::unread(), 0u);
    }
  }
}

TEST_F(LineShapesTest, ByteByByteLineCostsFarFewerWakeUpsThanBytes) {
  for (const double speed : {1.0, 0.5}) {
    const Bytes frame = infoAnswer(250);
    playAnswer(frame, bytewise(speed));
    const Call call = readInfo();
    ASSERT_EQ(call.result, 0) << speed;
    EXPECT_LE(call.reads, frame.size() / 8) << "at " << speed << " times the rate";
  }
}

TEST_F(LineShapesTest, FrameThatHasAlreadyArrivedIsTakenWithoutAWait) {
  // Delivered by bytes at the rate, all of it there by the time the
  // receive starts looking: no pause for its wire time.
  const Bytes frame = infoAnswer(157);
  replay::answerUs(0, frame.data(), frame.size());
  const Call call = readInfo();
  ASSERT_EQ(call.result, 0);
  EXPECT_EQ(call.endUs, 0u);
  EXPECT_LE(call.reads, 1u);
}

// ---- Limits hold while pausing --------------------------------------------

TEST_F(LineShapesTest, FrameThatStopsHalfwayEndsTheCallAtItsLimit) {
  Bytes frame = infoAnswer(157);
  frame.resize(60);
  playAnswer(frame, bytewise());
  const Call call = readInfo();
  EXPECT_EQ(call.result, 0x30);
  EXPECT_GE(call.endUs, 1000'000u);
  EXPECT_LE(call.endUs, 1002'000u);
}

TEST_F(LineShapesTest, GapInsideAFrameIsWaitedThroughByPoll) {
  const Bytes frame = infoAnswer(157);
  const uint64_t firstPart = playAnswer(Bytes(frame.begin(), frame.begin() + 40), bytewise());
  const uint64_t lastByte =
      playAnswer(Bytes(frame.begin() + 40, frame.end()), bytewise(), firstPart + 30'000);
  const Call call = readInfo();
  ASSERT_EQ(call.result, 0);
  EXPECT_GE(call.endUs, lastByte);
  EXPECT_LE(call.endUs, lastByte + 2 * kByteNs / 1000);
}

}  // namespace
}  // namespace korvane
