// SPDX-License-Identifier: MIT
// Every answer belongs to its request, failures come within the receive
// limits whatever the line's time-outs, and no argument value is undefined
// behaviour.
#include <sys/mman.h>

#include <thread>

#include "TagField.h"
#include "WorkMode.h"
#include "sim_fixture.h"

namespace korvane::testing {
namespace {

constexpr int kPort = 5;
constexpr uint8_t kSetPower = 0x2F, kInfo = 0x21;
const Bytes kInfoData = {0x03, 0x0C, 0x42, 0x02, 0x00, 0x31, 0x80, 0x1E, 0x0A};

class AnswerMatchingTest : public SimulatorTest {
 protected:
  void SetUp() override {
    SimulatorTest::SetUp();
    line = &openReader(kPort);
  }
  int setPower(uint8_t dbm) { return SetPowerDbm(&address, dbm, kPort); }
  int readInfo(unsigned char *type) {
    unsigned char v[2], p[2], x, n, w, s;
    return GetReaderInformation(&address, v, type, p, &x, &n, &w, &s, kPort);
  }
  sim::SimulatedPort *line = nullptr;
  unsigned char address = 0xFF;
};

TEST_F(AnswerMatchingTest, FrameForAnotherCommandBeforeTheAnswerIsSkipped) {
  sim::Reader &r = line->reader();
  const struct {
    const char *name;
    Bytes frame;
  } strays[] = {
      {"rest of an inventory", r.frame(0x01, 0x03, {1, 2, 0xE2, 0xE2})},
      {"active-mode report", r.frame(0xEE, 0x00, {0xE2, 0x00, 0x12, 0x34})},
      {"late information answer", r.frame(kInfo, 0x00, kInfoData)},
  };
  for (const auto &stray : strays) {
    // The reader refuses the power, so its answer is not a stray's status.
    const Bytes foreign = stray.frame;
    r.setHandler(kSetPower, [foreign](sim::Reader &reader, const sim::Request &) {
      return std::vector<Bytes>{foreign, reader.frame(kSetPower, 0xFF)};
    });
    r.setHandler(kInfo, [foreign](sim::Reader &reader, const sim::Request &) {
      return std::vector<Bytes>{foreign, reader.frame(kInfo, 0x00, kInfoData)};
    });
    int result = 0;
    auto ms = millisecondsOf([&] { result = setPower(20); });
    EXPECT_EQ(result, 0xFF) << stray.name;
    EXPECT_LT(ms, 500) << stray.name;
    if (stray.frame[2] == kInfo) continue;
    unsigned char type = 0;
    ms = millisecondsOf([&] { result = readInfo(&type); });
    EXPECT_EQ(result, 0) << stray.name;
    EXPECT_EQ(type, 0x42) << stray.name;
    EXPECT_LT(ms, 500) << stray.name;
  }
}

TEST_F(AnswerMatchingTest, LateAnswerIsNotTakenByTheNextCommand) {
  line->setFaults({.delayMs = 600});
  unsigned char type = 0;
  ASSERT_EQ(readInfo(&type), 0x30);
  line->setFaults({});
  // The late information frame comes first; the reader's own answer to the
  // power it cannot set comes after it.
  EXPECT_EQ(setPower(31), 0xFF);
}

TEST_F(AnswerMatchingTest, SettingsReadBackFromAReaderReportingEvery20Ms) {
  auto field = std::make_shared<sim::TagField>();
  field->add(sim::G2Tag::make({0xE2, 0x00, 0x00, 0x01}));
  sim::WorkModeSettings settings;
  settings.workMode[0] = 1;  // active, serial output, the EPC
  settings.reportIntervalMs = 20;
  auto workMode = std::make_shared<sim::WorkMode>(settings);
  sim::installTagField(line->reader(), field);
  sim::installWorkMode(line->reader(), workMode, field);
  for (int click = 0; click < 20; ++click) {
    unsigned char parameters[250] = {};
    ASSERT_EQ(GetWorkModeParameter(&address, parameters, kPort), 0) << "click " << click;
    EXPECT_EQ(Bytes(parameters, parameters + 9), Bytes({0, 0, 10, 15, 1, 0x02, 4, 0, 1}));
    std::this_thread::sleep_for(std::chrono::milliseconds(7));
  }
}

// The limits hold after an open and after a bit-rate change, whose read
// time-outs alone would let one read wait 510 and 1010 ms.
TEST_F(AnswerMatchingTest, NoReceiveOutlivesItsLimit) {
  for (const bool afterBaudChange : {false, true}) {
    if (afterBaudChange) {
      unsigned char code = 5;
      ASSERT_EQ(Writebaud(&address, &code, kPort), 0);
    }
    const char *when = afterBaudChange ? "after Writebaud" : "after open";
    line->setFaults({.silent = true});
    unsigned char type = 0;
    int result = 0;
    auto ms = millisecondsOf([&] { result = readInfo(&type); });
    EXPECT_EQ(result, 0x30) << when;
    EXPECT_GE(ms, 500) << when;
    EXPECT_LT(ms, 700) << "silence, " << when;

    // A length byte at 470 ms that is never completed.  The silent
    // request's answer window is let pass first: the next request would
    // wait it out.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    line->clearReceivedFrames();
    std::thread answerer([&] {
      if (!line->waitForFrames(1, 2000)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(470));
      line->sendRaw({0x0E});
    });
    ms = millisecondsOf([&] { result = readInfo(&type); });
    answerer.join();
    EXPECT_EQ(result, 0x30) << when;
    EXPECT_GE(ms, 1000) << when;
    EXPECT_LT(ms, 1250) << "unfinished answer, " << when;
    line->setFaults({});
  }
}

TEST_F(AnswerMatchingTest, HugeLengthsAndMissingPointersAreNoUndefinedBehaviour) {
  // Lengths whose write time-out would overflow 32 bits, from readable
  // memory that is never touched: the unplugged line fails the write.
  const size_t size = 0x100000000;
  void *memory = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  simulator.unplug(kPort);
  for (unsigned length : {107374182u, 0x7FFFFFFFu, 0xFFFFFFFFu})
    EXPECT_EQ(SendDataToPort(static_cast<unsigned char *>(memory), length, kPort), 0x30) << length;
  munmap(memory, size);

  // A port without a line is refused before any argument is read.
  for (const int port : {0, 6, 13}) {
    EXPECT_EQ(GetReaderInformation(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, port),
              0x37)
        << port;
    EXPECT_EQ(ReadCard_G2(nullptr, nullptr, 0, 0, 1, nullptr, 0, 0, 0, nullptr, 12, nullptr, port),
              0x37)
        << port;
    EXPECT_EQ(inventory2_6B(nullptr, 0, 0, 0, nullptr, nullptr, nullptr, port), 0x37) << port;
  }
}

}  // namespace
}  // namespace korvane::testing
