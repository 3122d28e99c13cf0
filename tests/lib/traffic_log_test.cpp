#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "port_table_internal.h"
#include "sim_fixture.h"
#include "traffic_log_internal.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;
using trafficlog::LocalTime;

// 5 March 2024, 14:07:09.123, for every line.
LocalTime fixedClock() {
  return {2024, 3, 5, 14, 7, 9, 123};
}

// The first reading falls on the last millisecond of a day, later ones on
// the next day.
int gMidnightReadings = 0;
LocalTime midnightClock() {
  return gMidnightReadings++ == 0 ? LocalTime{2024, 3, 5, 23, 59, 59, 999}
                                  : LocalTime{2024, 3, 6, 0, 0, 0, 10};
}

class TrafficLogTest : public SimulatorTest {
 protected:
  void SetUp() override {
    SimulatorTest::SetUp();
    previous = fs::current_path();
    folder = fs::temp_directory_path() / ("korvane-log-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::current_path(folder);
    trafficlog::setClock(&fixedClock);
  }
  void TearDown() override {
    SimulatorTest::TearDown();
    // Closing keeps a port's logging flag; later tests in this process
    // must not log into their own folders.
    for (int port = 1; port <= kPortCount; ++port) portEntry(port)->logging = false;
    trafficlog::setClock(nullptr);
    fs::current_path(previous);
    fs::remove_all(folder);
  }
  void createSwitchFile() { std::ofstream(folder / "writelog.txt") << "on"; }

  // A port keeps its logging flag through a close, so identifying a reader
  // on a port that logged before is logged too: start each case afresh.
  sim::SimulatedPort &openFreshReader(int com) {
    sim::SimulatedPort &port = openReader(com);
    for (const auto &name : logFiles()) fs::remove(folder / name);
    return port;
  }

  std::vector<std::string> lines(const std::string &file) {
    std::ifstream in(folder / file);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
  std::vector<std::string> logFiles() {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".log") names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  int readInfo(unsigned char address, int port) {
    unsigned char v[2], t, p[2], x, n, w, s;
    return GetReaderInformation(&address, v, &t, p, &x, &n, &w, &s, port);
  }

  fs::path previous, folder;
};

TEST_F(TrafficLogTest, NoSwitchFileMeansNoLog) {
  openFreshReader(5);
  EXPECT_EQ(readInfo(0xFF, 5), 0);
  EXPECT_TRUE(logFiles().empty());
}

TEST_F(TrafficLogTest, CommandGivesOneSentAndOneReceivedLine) {
  createSwitchFile();
  openFreshReader(5);
  ASSERT_EQ(readInfo(0xFF, 5), 0);
  ASSERT_EQ(logFiles(), std::vector<std::string>{"2403051407.log"});
  EXPECT_EQ(lines("2403051407.log"),
            (std::vector<std::string>{
                "[14:07:09 123]; W ; 04 FF 21 19 95 ; ",
                "[14:07:09 123]; R ; 0E 00 21 00 03 0C 06 02 00 31 80 1E 0A 09 F6 ; ",
            }));
}

TEST_F(TrafficLogTest, AnswerArrivingInTwoReadsGivesTwoReceivedLines) {
  createSwitchFile();
  auto &line = openFreshReader(5);
  line.setFaults({.chunkSize = 8, .chunkGapMs = 40});
  ASSERT_EQ(readInfo(0x00, 5), 0);
  const auto logged = lines("2403051407.log");
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[1], "[14:07:09 123]; R ; 0E 00 21 00 03 0C 06 02 ; ");
  EXPECT_EQ(logged[2], "[14:07:09 123]; R ; 00 31 80 1E 0A 09 F6 ; ");
}

TEST_F(TrafficLogTest, LinesAcrossMidnightGoToTwoFiles) {
  createSwitchFile();
  openFreshReader(5);
  gMidnightReadings = 0;
  trafficlog::setClock(&midnightClock);
  ASSERT_EQ(readInfo(0xFF, 5), 0);
  EXPECT_EQ(logFiles(), (std::vector<std::string>{"2403052359.log", "2403060000.log"}));
  ASSERT_EQ(lines("2403052359.log").size(), 1u);
  EXPECT_EQ(lines("2403052359.log")[0].substr(0, 19), "[23:59:59 999]; W ;");
  EXPECT_EQ(lines("2403060000.log")[0].substr(0, 19), "[00:00:00 010]; R ;");
}

TEST_F(TrafficLogTest, SwitchIsReadOnlyWhenAPortIsOpened) {
  createSwitchFile();
  openFreshReader(5);
  fs::remove(folder / "writelog.txt");
  ASSERT_EQ(readInfo(0xFF, 5), 0);
  EXPECT_EQ(lines("2403051407.log").size(), 2u) << "logging stops only at the next open";

  openReader(6);  // opened without the switch file: silent from now on
  const size_t before = lines("2403051407.log").size();
  ASSERT_EQ(readInfo(0xFF, 6), 0);
  createSwitchFile();
  ASSERT_EQ(readInfo(0xFF, 6), 0);
  EXPECT_EQ(lines("2403051407.log").size(), before) << "a new switch file waits for the next open";
}

TEST_F(TrafficLogTest, FailedWriteIsNotLogged) {
  createSwitchFile();
  openFreshReader(7);
  simulator.unplug(7);
  unsigned char frame[5] = {0x04, 0xFF, 0x21, 0x19, 0x95};
  EXPECT_EQ(SendDataToPort(frame, 5, 7), 0x30);
  EXPECT_TRUE(logFiles().empty());
}

TEST_F(TrafficLogTest, PasswordBytesAreMaskedInSentLines) {
  // The writer is shared by every command: exercise it directly.
  const uint8_t frame[] = {0x0A, 0x00, 0x09, 0x12, 0x34, 0x56, 0x78, 0x00, 0xAB, 0xCD, 0xEF};
  Redaction redaction;
  redaction.ranges[0] = {3, 4};
  redaction.rangeCount = 1;
  trafficlog::writeLine("W;", frame, sizeof frame, &redaction);
  EXPECT_EQ(lines("2403051407.log"),
            std::vector<std::string>{"[14:07:09 123]; W ; 0A 00 09 ** ** ** ** 00 AB CD EF ; "});
}

}  // namespace
}  // namespace korvane::testing
