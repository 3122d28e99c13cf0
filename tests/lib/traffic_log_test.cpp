// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "TagField.h"
#include "port_table_internal.h"
#include "sim_fixture.h"
#include "traffic_log_internal.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;
using trafficlog::LocalTime;

// 5 March 2024, 14:07:09.123, for every line.
LocalTime fixedClock() {
  // Every line gets this time, so each log file is named 2403051407.log: two-digit year, month,
  // day, hour and minute, 24 03 05 14 07.
  return {2024, 3, 5, 14, 7, 9, 123};
}

// The first reading falls on the last millisecond of a day, later ones on
// the next day.
int gMidnightReadings = 0;
// Only the first call after the counter is reset returns 23:59:59.999. Later calls return
// 00:00:00.010, so the request line and the answer line of one command fall in different minutes
// and different files.
LocalTime midnightClock() {
  return gMidnightReadings++ == 0 ? LocalTime{2024, 3, 5, 23, 59, 59, 999}
                                  : LocalTime{2024, 3, 6, 0, 0, 0, 10};
}

// Each test runs in a fresh folder of its own, made the current directory. The tests find the
// switch file writelog.txt and the log files there, with the fixed clock making every name and
// time stamp known in advance.
class TrafficLogTest : public SimulatorTest {
 protected:
  void SetUp() override {
    // The base class exports the simulator's port folder first, so readers can be attached later
    // in the test.
    SimulatorTest::SetUp();
    previous = fs::current_path();
    folder = fs::temp_directory_path() / ("korvane-log-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::current_path(folder);
    trafficlog::setClock(&fixedClock);
  }
  void TearDown() override {
    // All ports are closed before their logging flags are cleared and the folder is deleted, so
    // nothing is written into a removed folder.
    SimulatorTest::TearDown();
    // Closing keeps a port's logging flag; later tests in this process
    // must not log into their own folders.
    for (int port = 1; port <= kPortCount; ++port) portEntry(port)->logging = false;
    trafficlog::setClock(nullptr);
    // The old directory is restored before the folder is removed, so the process is not left
    // inside a deleted directory.
    fs::current_path(previous);
    fs::remove_all(folder);
  }
  // The library checks for this file only when a port is opened, so it must exist before the open
  // it is meant to affect.
  void createSwitchFile() { std::ofstream(folder / "writelog.txt") << "on"; }

  // A port keeps its logging flag through a close, so identifying a reader
  // on a port that logged before is logged too: start each case afresh.
  sim::SimulatedPort &openFreshReader(int com) {
    sim::SimulatedPort &port = openReader(com);
    // Identifying the reader may itself be logged. Deleting every log file afterwards leaves only
    // the traffic of the test's own calls.
    for (const auto &name : logFiles()) fs::remove(folder / name);
    return port;
  }

  std::vector<std::string> lines(const std::string &file) {
    // A missing file gives an empty vector, because the stream fails and getline never yields a
    // line.
    std::ifstream in(folder / file);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
  std::vector<std::string> logFiles() {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".log") names.push_back(entry.path().filename());
    // Sorted, so comparisons with expected lists do not depend on the order the directory is
    // listed in.
    std::sort(names.begin(), names.end());
    return names;
  }
  int readInfo(unsigned char address, int port) {
    // Only the status is checked. These outputs are scratch space.
    unsigned char v[2], t, p[2], x, n, w, s;
    return GetReaderInformation(&address, v, &t, p, &x, &n, &w, &s, port);
  }

  fs::path previous, folder;
};

TEST_F(TrafficLogTest, NoSwitchFileMeansNoLog) {
  openFreshReader(5);
  EXPECT_EQ(readInfo(0xFF, 5), 0);
  // Without the switch file at open time, no log file is created at all.
  EXPECT_TRUE(logFiles().empty());
}

TEST_F(TrafficLogTest, CommandGivesOneSentAndOneReceivedLine) {
  createSwitchFile();
  openFreshReader(5);
  ASSERT_EQ(readInfo(0xFF, 5), 0);
  ASSERT_EQ(logFiles(), std::vector<std::string>{"2403051407.log"});
  // Len counts the bytes after itself. The request 04 FF 21 is 5 bytes with its CRC 19 95, and the
  // answer is 0x0E = 14 bytes after Len: 00 21 00, nine information bytes, and the CRC 09 F6.
  EXPECT_EQ(lines("2403051407.log"),
            (std::vector<std::string>{
                "[14:07:09 123]; W ; 04 FF 21 19 95 ; ",
                "[14:07:09 123]; R ; 0E 00 21 00 03 0C 06 02 00 31 80 1E 0A 09 F6 ; ",
            }));
}

TEST_F(TrafficLogTest, AnswerArrivingInTwoReadsGivesTwoReceivedLines) {
  createSwitchFile();
  auto &line = openFreshReader(5);
  // Chunks of 8 bytes split the 15-byte answer into 8 + 7. Each read is logged as its own R line,
  // so the log holds 3 lines in all.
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
  // The counter is global and midnightClock may have been called before, so it is reset before the
  // clock is installed.
  gMidnightReadings = 0;
  trafficlog::setClock(&midnightClock);
  ASSERT_EQ(readInfo(0xFF, 5), 0);
  // Each line picks its file from its own clock reading: the W line from 23:59, the R line from
  // 00:00.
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

  // openReader keeps the existing log, so lines from port 5 stay, and `before` counts them.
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
  // After the unplug the write fails with 0x30, and no line is written for a failed write.
  simulator.unplug(7);
  unsigned char frame[5] = {0x04, 0xFF, 0x21, 0x19, 0x95};
  EXPECT_EQ(SendDataToPort(frame, 5, 7), 0x30);
  EXPECT_TRUE(logFiles().empty());
}

TEST_F(TrafficLogTest, PasswordBytesAreMaskedInSentLines) {
  // The writer is shared by every command: exercise it directly.
  const uint8_t frame[] = {0x0A, 0x00, 0x09, 0x12, 0x34, 0x56, 0x78, 0x00, 0xAB, 0xCD, 0xEF};
  // The elements not listed are zero, so only bytes 3 to 6 (12 34 56 78) are withheld out of the
  // 11.
  const uint8_t withheld[sizeof frame] = {0, 0, 0, 1, 1, 1, 1};
  trafficlog::writeLine("W;", frame, sizeof frame, withheld);
  EXPECT_EQ(lines("2403051407.log"),
            std::vector<std::string>{"[14:07:09 123]; W ; 0A 00 09 ** ** ** ** 00 AB CD EF ; "});
}

// ---- Passwords that travel as data -----------------------------------------

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Twelve bytes, six words. This matches the EPC length 12 passed to each call and the 0x06 word
// count in the write request.
const Bytes kEpc = {0xE2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07};
// Four different secrets, so inClear can tell which one, if any, shows in the log.
const Bytes kKill = {0x9A, 0xBC, 0xDE, 0xF1}, kAccess = {0x13, 0x57, 0x9B, 0xDF};
const Bytes kNewKill = {0x24, 0x68, 0xAC, 0xE0}, kNewAccess = {0x35, 0x79, 0xBD, 0xF3};

class PasswordLogTest : public TrafficLogTest {
 protected:
  // One tag with both passwords, on a logging COM5.
  void SetUp() override {
    TrafficLogTest::SetUp();
    // The switch file must exist before OpenComPort for COM5 to log.
    createSwitchFile();
    auto reader = std::make_shared<sim::Reader>();
    field = std::make_shared<sim::TagField>();
    sim::G2Tag tag = sim::G2Tag::make(kEpc);
    tag.setKillPassword({kKill[0], kKill[1], kKill[2], kKill[3]});
    tag.setAccessPassword({kAccess[0], kAccess[1], kAccess[2], kAccess[3]});
    field->add(tag);
    sim::installTagField(*reader, field);
    simulator.attach(5, reader);
    unsigned char found = 0;
    int index = 0;
    ASSERT_EQ(OpenComPort(5, &found, 5, &index), 0);
    // This drops the lines logged while identifying the reader.
    for (const auto &name : logFiles()) fs::remove(folder / name);
  }

  std::vector<std::string> log() { return lines("2403051407.log"); }

  // A frame as its log line shows it, with the bytes at `hidden` masked.
  static std::string line(const char *direction, const Bytes &frame,
                          const std::function<bool(size_t)> &hidden) {
    // "W;" becomes "W ; " after the time stamp, matching the library's line layout.
    std::string text = std::string("[14:07:09 123]; ") + direction[0] + " " + direction[1] + " ";
    // Two hex digits, a space and the terminating NUL.
    char hex[4];
    for (size_t i = 0; i < frame.size(); ++i) {
      std::snprintf(hex, sizeof hex, "%02X ", frame[i]);
      text += hidden(i) ? "** " : hex;
    }
    return text + "; ";
  }

  // Any two bytes of `secret` in a row, in clear.
  static bool inClear(const std::vector<std::string> &logged, const Bytes &secret) {
    // Every adjacent pair is checked, e.g. 9A BC, BC DE and DE F1. A lone matching byte is not
    // reported.
    for (size_t i = 0; i + 1 < secret.size(); ++i) {
      char pair[8];
      std::snprintf(pair, sizeof pair, "%02X %02X", secret[i], secret[i + 1]);
      for (const std::string &text : logged)
        if (text.find(pair) != std::string::npos) return true;
    }
    return false;
  }

  // The library's calls take non-const pointers to these buffers.
  unsigned char *p(const Bytes &bytes) { return const_cast<unsigned char *>(bytes.data()); }

  std::shared_ptr<sim::TagField> field;
  unsigned char address = 0x00;
  int error = 0;
};

TEST_F(PasswordLogTest, ReservedBankReadShowsNoDataOrCrc) {
  // The answer must be masked the same way whether or not the read used a mask.
  for (const uint8_t maskFlag : {uint8_t{0}, uint8_t{1}}) {
    unsigned char data[256];
    ASSERT_EQ(
        ReadCard_G2(&address, p(kEpc), 0, 0, 4, p(kAccess), 11, 1, maskFlag, data, 12, &error, 5),
        0);
    const Bytes answer = sim::Reader().frame(0x02, 0x00, concat({kKill, kAccess}));
    const auto logged = log();
    ASSERT_EQ(logged.size(), 2u) << "mask flag " << int{maskFlag};
    // Len, Adr, Cmd and Status stay visible. From byte 4 on, the eight password bytes and the CRC
    // are masked.
    EXPECT_EQ(logged[1], line("R;", answer, [](size_t i) { return i >= 4; }));
    for (const auto &name : logFiles()) fs::remove(folder / name);
  }
  // Other banks are shown as they come.
  unsigned char data[256];
  ASSERT_EQ(ReadCard_G2(&address, p(kEpc), 2, 0, 2, p(kAccess), 0, 0, 0, data, 12, &error, 5), 0);
  // at() throws when the answer line is missing, instead of reading past the end.
  EXPECT_EQ(log().at(1).find("**"), std::string::npos);
}

TEST_F(PasswordLogTest, ReservedBankWriteShowsNoDataPasswordOrCrc) {
  using Write = decltype(&WriteCard_G2);
  const struct {
    const char *name;
    Write write;
    uint8_t command;
  } writes[] = {{"write", &WriteCard_G2, 0x03}, {"block write", &WriteBlock_G2, 0x10}};
  for (const auto &w : writes) {
    for (const uint8_t maskFlag : {uint8_t{0}, uint8_t{1}}) {
      ASSERT_EQ(w.write(&address, p(kEpc), 0, 2, 4, p(kNewAccess), p(kAccess), 11, 1, maskFlag, 0,
                        12, &error, 5),
                0)
          << w.name;
      // The write left kNewAccess on the tag. The next pass authenticates with kAccess again, so
      // it is put back here.
      field->updateG2(kEpc, [](sim::G2Tag &tag) {
        tag.setAccessPassword({kAccess[0], kAccess[1], kAccess[2], kAccess[3]});
      });
      // Len, Adr, Cmd, 2 words, 6 words, EPC, bank 0, word 2, data, password.
      Bytes data = concat({{0x02, 0x06}, kEpc, {0x00, 0x02}, kNewAccess, kAccess});
      if (maskFlag == 1) data.insert(data.end(), {11, 1});
      const Bytes sent = request(0x00, w.command, data);
      // 3 header bytes + 2 word counts + 12 EPC bytes + bank and word pointer = byte 19. Bytes 19
      // to 26 hold the new and the access password; the mask-flag bytes 11, 1 stay visible and the
      // CRC is masked.
      const size_t dataAt = 3 + 2 + 12 + 2, crcAt = sent.size() - 2;
      const auto logged = log();
      ASSERT_FALSE(logged.empty()) << w.name;
      EXPECT_EQ(
          logged[0],
          line("W;", sent, [&](size_t i) { return (i >= dataAt && i < dataAt + 8) || i >= crcAt; }))
          << w.name << ", mask flag " << int{maskFlag};
      for (const auto &name : logFiles()) fs::remove(folder / name);
    }
  }
}

TEST_F(PasswordLogTest, WholeStoryLeavesNoPasswordInClear) {
  unsigned char data[256];
  ASSERT_EQ(ReadCard_G2(&address, p(kEpc), 0, 0, 4, p(kAccess), 0, 0, 0, data, 12, &error, 5), 0);
  ASSERT_EQ(
      WriteCard_G2(&address, p(kEpc), 0, 0, 4, p(kNewKill), p(kAccess), 0, 0, 0, 0, 12, &error, 5),
      0);
  ASSERT_EQ(WriteBlock_G2(&address, p(kEpc), 0, 2, 4, p(kNewAccess), p(kAccess), 0, 0, 0, 0, 12,
                          &error, 5),
            0);
  ASSERT_EQ(ReadCard_G2(&address, p(kEpc), 0, 1, 2, p(kNewAccess), 0, 0, 0, data, 12, &error, 5),
            0);
  ASSERT_EQ(SetCardProtect_G2(&address, p(kEpc), 1, 2, p(kNewAccess), 0, 0, 0, 12, &error, 5), 0);
  ASSERT_EQ(DestroyCard_G2(&address, p(kEpc), p(kNewKill), 0, 0, 0, 12, &error, 5), 0);
  const auto logged = log();
  // Six calls, each giving at least a W and an R line, so at least 12 lines.
  ASSERT_GE(logged.size(), 12u);
  for (const Bytes &secret : {kKill, kAccess, kNewKill, kNewAccess})
    EXPECT_FALSE(inClear(logged, secret)) << ::testing::PrintToString(secret);
}

}  // namespace
}  // namespace korvane::testing
