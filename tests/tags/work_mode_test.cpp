// SPDX-License-Identifier: MIT
// Work-mode settings, and what a reader in active mode sends by itself.
#include <algorithm>
#include <set>
#include <thread>

#include "tag_fixture.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// Fixture for the work-mode tests: after the base setup it sets the simulated reader's report
// interval to 100 ms, so the 250 to 350 ms sleeps in the tests below cover several reports.
class WorkModeTest : public TagReaderTest {
 protected:
  void SetUp() override {
    TagReaderTest::SetUp();
    sim::WorkModeSettings settings;
    settings.reportIntervalMs = 100;
    workMode->setSettings(settings);
  }

  // Sends a six-byte work-mode block with SetWorkMode and returns the library's status; the
  // address variable is local because the call may write to it.
  int setMode(std::initializer_list<uint8_t> block) {
    Bytes bytes(block);
    unsigned char address = 0xFF;
    return SetWorkMode(&address, bytes.data(), kPort);
  }

  // Whatever came since the last purge, cut into frames; bytes that do not
  // start a frame with a right CRC are passed over.
  std::vector<Bytes> reports() {
    unsigned char data[1000];
    int length = 0;
    // Any nonzero status, such as 0x0E when nothing is waiting, gives an empty list.
    if (ReadActiveModeData(data, &length, kPort) != 0) return {};
    std::vector<Bytes> frames;
    for (int at = 0; at < length;) {
      // The first byte of a frame counts the bytes after it, so a length byte of 0x0F means a
      // 16-byte frame.
      const int size = data[at] + 1;
      Bytes frame(data + at, data + std::min(at + size, length));
      frame.resize(frame.size() + 2);
      // A candidate is passed over one byte at a time when its length byte is below 5, it runs
      // past the data, or its CRC fails. This lets the walk find the next real frame after stray
      // bytes.
      if (data[at] < 5 || at + size > length || CheckCRC(frame.data(), size) != 0) {
        ++at;
        continue;
      }
      // Trims the two padding bytes again, so the stored frame is exactly `size` bytes.
      frame.resize(static_cast<size_t>(size));
      frames.push_back(frame);
      at += size;
    }
    return frames;
  }

  // The data of each report frame (command 0xEE, status 0).
  std::set<Bytes> reportedData() {
    std::set<Bytes> data;
    for (const Bytes &frame : reports()) {
      // Layout used here: byte 2 is the command and byte 3 the status; the data lies between byte
      // 4 and the two CRC bytes. A set merges repeated reports of the same tag.
      EXPECT_EQ(frame[2], 0xEE);
      EXPECT_EQ(frame[3], 0x00);
      data.emplace(frame.begin() + 4, frame.end() - 2);
    }
    return data;
  }
};

TEST_F(WorkModeTest, SettingsReadBackInTheirLayout) {
  unsigned char address = 0xFF;
  ASSERT_EQ(SetWGParameter(&address, 3, 2, 10, 15, kPort), 0);
  EXPECT_EQ(address, 0x00);
  // The sixth byte of this block does not come back: only the four values and five mode bytes are
  // read back, and the 0xAB fill at the tenth byte shows nothing more is written.
  ASSERT_EQ(setMode({0, 0x05, 2, 0x10, 3, 0}), 0);
  unsigned char block[250];
  std::fill(std::begin(block), std::end(block), 0xAB);
  ASSERT_EQ(GetWorkModeParameter(&address, block, kPort), 0);
  EXPECT_EQ(Bytes(block, block + 10), hex("03020A0F 00 05 02 10 03 AB"));

  // Each of these differs from an accepted setting in one value and is refused with 0xFF.
  EXPECT_EQ(SetWGParameter(&address, 4, 0, 10, 15, kPort), 0xFF);
  EXPECT_EQ(SetWGParameter(&address, 0, 0, 0, 15, kPort), 0xFF);
  EXPECT_EQ(setMode({2, 0, 0, 0, 1, 0}), 0xFF);
  EXPECT_EQ(setMode({1, 0, 5, 0, 1, 0}), 0xFF);
}

TEST_F(WorkModeTest, ThousandBytesAreHandedOverAndTheRestDiscarded) {
  Bytes flood(1500);
  for (size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<uint8_t>(i * 7);
  line->sendRaw(flood);
  std::this_thread::sleep_for(200ms);  // let the terminal pass it all on
  unsigned char data[1000];
  int length = 0;
  ASSERT_EQ(ReadActiveModeData(data, &length, kPort), 0);
  ASSERT_EQ(length, 1000);
  EXPECT_EQ(Bytes(data, data + 1000), Bytes(flood.begin(), flood.begin() + 1000));
  // Preset to 77 to show that the empty read resets it to 0.
  length = 77;
  EXPECT_EQ(ReadActiveModeData(data, &length, kPort), 0x0E);
  EXPECT_EQ(length, 0);
}

TEST_F(WorkModeTest, NothingWaitingReturnsAtOnce) {
  unsigned char data[1000];
  data[0] = 0xAB;
  int length = 77, result = 0;
  const auto ms = millisecondsOf([&] { result = ReadActiveModeData(data, &length, kPort); });
  EXPECT_EQ(result, 0x0E);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(data[0], 0xAB);
  EXPECT_LT(ms, 400);

  length = 77;
  // For a port other than kPort the call gives 0x37 and leaves the length as it was.
  EXPECT_EQ(ReadActiveModeData(data, &length, 9), 0x37);
  EXPECT_EQ(length, 77);
}

TEST_F(WorkModeTest, ActiveReaderReportsTheTagsItReads) {
  const Bytes epcA = hex("E200 0000 0000 000A"), epcB = hex("E200 0000 0000 000B");
  sim::G2Tag a = sim::G2Tag::make(epcA);
  // User bytes 2 to 5 are words 1 and 2, which the second case expects as 12345678. The other
  // tag's zero words give 00000000.
  a.user[2] = 0x12;
  a.user[3] = 0x34;
  a.user[4] = 0x56;
  a.user[5] = 0x78;
  field->add(a);
  field->add(sim::G2Tag::make(epcB));
  sim::Iso6BTag b6 = sim::Iso6BTag::make(hex("E004 0000 0000 0006"));
  b6.memory[0x20] = 0x99;
  field->add(b6);

  struct Case {
    const char *name;
    std::initializer_list<uint8_t> mode;
    std::set<Bytes> expected;
  } cases[] = {
      {"EPC C1G2 inventory", {1, 0x02, 4, 0, 1, 0}, {epcA, epcB}},
      {"user words 1 and 2", {1, 0x02, 3, 1, 2, 0}, {hex("12345678"), hex("00000000")}},
      {"6B inventory, buzzer off", {1, 0x07, 4, 0, 1, 0}, {hex("E004 0000 0000 0006")}},
      {"6B bytes from 0x20", {1, 0x03, 1, 0x20, 2, 0}, {hex("9900")}},
      {"Wiegand output sends nothing here", {1, 0x00, 4, 0, 1, 0}, {}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(setMode(c.mode), 0) << c.name;
    // Clears reports from the previous mode, so the 350 ms window holds only the new mode's
    // reports.
    reports();  // drop what an earlier mode sent
    std::this_thread::sleep_for(350ms);
    EXPECT_EQ(reportedData(), c.expected) << c.name;
  }

  // A first mode byte of 0 is answer mode: the reader must stay quiet.
  ASSERT_EQ(setMode({0, 0x02, 4, 0, 1, 0}), 0);
  reports();
  std::this_thread::sleep_for(250ms);
  EXPECT_TRUE(reports().empty()) << "answer mode sends nothing by itself";
}

// A half-duplex reader that is sending a report does not hear a request:
// the request waits for the pause between reports, and goes again when it
// went into one.
TEST_F(WorkModeTest, ReaderReportingEveryTwentyMillisecondsOnAPacedLineCanBeCommanded) {
  field->add(sim::G2Tag::make(hex("E200 0000 0000 000A")));
  sim::WorkModeSettings settings;
  settings.reportIntervalMs = 20;
  workMode->setSettings(settings);
  sim::Faults paced;
  paced.paceBitRate = 57600;
  line->setFaults(paced);
  ASSERT_EQ(setMode({1, 0x02, 4, 0, 1, 0}), 0);
  // 100 calls, and 10 switches back to answer mode.
  for (int round = 0; round < 10; ++round) {
    int failed = 0, lastFailure = 0;
    for (int i = 0; i < 10; ++i) {
      unsigned char address = 0xFF, v[2], type = 0, p[2], x, n, w, st;
      const int result = GetReaderInformation(&address, v, &type, p, &x, &n, &w, &st, kPort);
      // Counts failed calls and keeps the last failure's code for the message.
      if (result != 0) ++failed, lastFailure = result;
    }
    EXPECT_EQ(failed, 0) << "round " << round << ", last failure " << lastFailure;
    // Each round switches to answer mode and back to active mode, giving the ten switches.
    ASSERT_EQ(setMode({0, 0x02, 4, 0, 1, 0}), 0) << "back to answer mode, round " << round;
    ASSERT_EQ(setMode({1, 0x02, 4, 0, 1, 0}), 0);
  }
  ASSERT_EQ(setMode({0, 0x02, 4, 0, 1, 0}), 0);
}

TEST_F(WorkModeTest, ReportsFollowTheTagsInTheField) {
  ASSERT_EQ(setMode({1, 0x02, 4, 0, 1, 0}), 0);
  std::this_thread::sleep_for(250ms);
  // With no tag in the field, active mode sends no reports.
  EXPECT_TRUE(reportedData().empty());
  field->add(sim::G2Tag::make(hex("0A0B")));
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(reportedData(), std::set<Bytes>{hex("0A0B")});
}

}  // namespace
}  // namespace korvane::testing
