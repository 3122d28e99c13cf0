// SPDX-License-Identifier: MIT
// Inventories of crowded fields: the reader answers one request with several
// frames back to back, and every frame reaches the caller, one per call.
#include <cstring>
#include <set>
#include <thread>

#include "tag_fixture.h"

namespace korvane::testing {
namespace {

using sim::G2Tag;

constexpr uint8_t kInventoryG2 = 0x01, kInventory6B = 0x51;

class MultiFrameTest : public TagReaderTest {
 protected:
  struct Frame {
    int result = -1;
    std::vector<Bytes> epcs;
  };

  void fill(size_t count) {
    for (G2Tag &tag : sim::generatedG2Tags(count)) field->add(std::move(tag));
  }
  static std::vector<Bytes> epcsOf(size_t from, size_t to) {
    std::vector<Bytes> epcs;
    for (const G2Tag &tag : sim::generatedG2Tags(to)) epcs.push_back(tag.epc());
    return std::vector<Bytes>(epcs.begin() + static_cast<long>(from), epcs.end());
  }

  // As the page calls it: one address variable, written back after the
  // first answer.
  Frame inventory() {
    unsigned char list[5000];
    int total = 0, count = 0;
    Frame frame;
    frame.result = Inventory_G2(&address, list, &total, &count, kPort);
    for (int at = 0, i = 0; i < count && at < total; ++i) {
      frame.epcs.emplace_back(list + at + 1, list + at + 1 + list[at]);
      at += 1 + list[at];
    }
    return frame;
  }

  // Requests the reader has heard for `command`.
  size_t requests(uint8_t command) const {
    size_t n = 0;
    for (const Bytes &frame : line->receivedFrames()) n += frame[2] == command;
    return n;
  }

  unsigned char address = 0xFF;
};

TEST_F(MultiFrameTest, ThreeFramesComeInThreeCallsAfterOneRequest) {
  fill(45);  // 13 bytes a record: 19, 19 and 7
  const struct {
    int result;
    size_t from, to;
  } frames[] = {{0x03, 0, 19}, {0x03, 19, 38}, {0x01, 38, 45}, {0x03, 0, 19}};
  size_t call = 0;
  for (const auto &expected : frames) {
    const Frame frame = inventory();
    EXPECT_EQ(frame.result, expected.result) << "call " << call;
    EXPECT_EQ(frame.epcs, epcsOf(expected.from, expected.to)) << "call " << call;
    EXPECT_EQ(requests(kInventoryG2), call < 3 ? 1u : 2u) << "call " << call;
    ++call;
  }
  EXPECT_EQ(address, 0x00) << "written back from the first frame on";
}

// At the line's pace the rest of the answer is still on its way: a command
// sent now would reach a reader that hears nothing while it sends.
TEST_F(MultiFrameTest, AnotherCommandWaitsForTheRestAndIsAnswered) {
  fill(100);  // six frames, 226 ms at 57600 bit/s
  line->setFaults({.paceBitRate = 57600});
  ASSERT_EQ(inventory().result, 0x03);

  unsigned char version[2], type = 0, protocols[2], dmax, dmin, power, scanTime = 0;
  EXPECT_EQ(GetReaderInformation(&address, version, &type, protocols, &dmax, &dmin, &power,
                                 &scanTime, kPort),
            0);
  EXPECT_EQ(type, 0x06);
  EXPECT_EQ(scanTime, 10);

  const Frame again = inventory();
  EXPECT_EQ(again.result, 0x03);
  EXPECT_EQ(again.epcs, epcsOf(0, 19)) << "a new inventory from its first frame";
  EXPECT_EQ(requests(kInventoryG2), 2u);
}

// Paced, the first bytes of each next frame are read with the end of the
// one before: the caller's own reads still get every frame whole.
TEST_F(MultiFrameTest, RestCollectedByTheCallerEndsTheAnswer) {
  fill(45);
  size_t sent = 0;
  for (const uint32_t pace : {0u, 57600u}) {
    line->setFaults({.paceBitRate = pace});
    ASSERT_EQ(inventory().result, 0x03);
    unsigned char frame[256];
    int length = 0;
    for (const int status : {0x03, 0x01}) {
      ASSERT_EQ(GetDataFromPort(frame, &length, kPort), 0) << pace;
      EXPECT_EQ(frame[3], status) << pace;
      EXPECT_EQ(length, frame[0] + 1) << pace;
      EXPECT_EQ(CheckCRC(frame, length), 0) << pace;
    }
    const Frame next = inventory();
    EXPECT_EQ(next.result, 0x03) << pace;
    EXPECT_EQ(next.epcs, epcsOf(0, 19)) << pace;
    EXPECT_EQ(requests(kInventoryG2), sent += 2) << pace;
    ASSERT_EQ(inventory().result, 0x03);  // the rest goes with the next round
    ASSERT_EQ(inventory().result, 0x01);
  }
}

// A reader that sends one frame per request: the call after a "more
// follows" frame waits for the next frame first, then asks afresh.
TEST_F(MultiFrameTest, ContinuationThatNeverComesIsAskedForAfresh) {
  answerWith(kInventoryG2,
             {line->reader().frame(kInventoryG2, 0x03, concat({{1, 2}, hex("E2E2")}))});
  ASSERT_EQ(inventory().result, 0x03);
  Frame missing;
  const auto ms = millisecondsOf([&] { missing = inventory(); });
  EXPECT_EQ(missing.result, 0x03);
  EXPECT_EQ(missing.epcs, std::vector<Bytes>{hex("E2E2")});
  EXPECT_GE(ms, 500) << "the next frame was waited for first";
  EXPECT_LT(ms, 1000);
  EXPECT_EQ(requests(kInventoryG2), 2u);
}

// The port is opened at 57600 bit/s.  A line that brings its bytes slower
// than that (a reader that pauses between bytes or frames) leaves the rest
// short after its wire time; a faster one has it there early.
TEST_F(MultiFrameTest, PacedLoopSeesEveryTagOncePerRound) {
  fill(100);
  const std::vector<Bytes> all = epcsOf(0, 100);
  size_t rounds = 0;
  for (const uint32_t pace : {57600u, 38400u, 115200u}) {
    line->setFaults({.paceBitRate = pace});
    for (int round = 0; round < 3; ++round, ++rounds) {
      std::vector<Bytes> seen;
      for (int call = 0; call < 20; ++call) {
        const Frame frame = inventory();
        ASSERT_TRUE(frame.result == 0x01 || frame.result == 0x03)
            << pace << " bit/s, round " << round << ", call " << call << ": " << frame.result;
        seen.insert(seen.end(), frame.epcs.begin(), frame.epcs.end());
        if (frame.result == 0x01) break;
      }
      EXPECT_EQ(seen, all) << pace << " bit/s, round " << round;
    }
  }
  EXPECT_EQ(requests(kInventoryG2), rounds);
}

// What a request sent while the reader sends meets: nothing hears it, and
// no answer to it comes later.
TEST_F(MultiFrameTest, ReaderHearsNothingWhileItSends) {
  fill(100);
  line->setFaults({.paceBitRate = 57600});
  ASSERT_EQ(inventory().result, 0x03);
  Bytes info = request(0xFF, 0x21);
  ASSERT_EQ(SendDataToPort(info.data(), static_cast<unsigned>(info.size()), kPort), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the answer is out by now
  unsigned char rest[1000];
  int length = 0;
  EXPECT_EQ(ReadActiveModeData(rest, &length, kPort), 0) << "the rest of the answer went on";
  unsigned char frame[256];
  EXPECT_EQ(GetDataFromPort(frame, &length, kPort), 0x30);
  EXPECT_EQ(length, 0) << "an answer to the request sent meanwhile";
  EXPECT_EQ(requests(0x21), 0u);
}

class MultiFrame6BTest : public MultiFrameTest {
 protected:
  // Tag n has ID E0 04 00 00 00 00 00 n.
  void SetUp() override {
    MultiFrameTest::SetUp();
    for (sim::Iso6BTag &tag : sim::generated6BTags(70)) field->add(std::move(tag));
  }
  struct Ids {
    int result = -1;
    std::vector<int> numbers;  // the last ID byte of each
  };
  // Mask 0: every tag; mask 0x80 at address 7: tag `only`.
  Ids query(uint8_t only = 0) {
    unsigned char content[8] = {only}, list[2040];
    int count = 0;
    Ids ids;
    ids.result =
        inventory2_6B(&address, 0, only ? 7 : 0, only ? 0x80 : 0, content, list, &count, kPort);
    for (int i = 0; i < count; ++i) ids.numbers.push_back(list[8 * i + 7]);
    return ids;
  }
  static std::vector<int> numbers(int from, int to) {
    std::vector<int> out;
    for (int n = from; n <= to; ++n) out.push_back(n);
    return out;
  }
};

TEST_F(MultiFrame6BTest, ConditionalInventoryContinuesOnlyTheSameQuery) {
  Ids ids = query();
  EXPECT_EQ(ids.result, 0x17);
  EXPECT_EQ(ids.numbers, numbers(1, 31));
  ids = query();
  EXPECT_EQ(ids.result, 0x17);
  EXPECT_EQ(ids.numbers, numbers(32, 62));
  EXPECT_EQ(requests(kInventory6B), 1u);

  // Another condition is a new query: the rest of the first is drained.
  ids = query(5);
  EXPECT_EQ(ids.result, 0x15);
  EXPECT_EQ(ids.numbers, std::vector<int>{5});
  EXPECT_EQ(requests(kInventory6B), 2u);

  for (const auto &[result, from, to] : {std::tuple{0x17, 1, 31}, {0x17, 32, 62}, {0x15, 63, 70}}) {
    ids = query();
    EXPECT_EQ(ids.result, result);
    EXPECT_EQ(ids.numbers, numbers(from, to));
  }
  EXPECT_EQ(requests(kInventory6B), 3u);
}

}  // namespace
}  // namespace korvane::testing
