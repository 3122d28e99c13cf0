// SPDX-License-Identifier: MIT
// The library's real Windows line (CreateFileW, DCB, comm time-outs,
// ReadFile and WriteFile) against korvane-sim running outside Wine, as
// tools/check-windows.sh starts it with line_scenario.json: one reader per
// COMn, each with the misbehaviour its test needs, since a Windows program
// cannot change a native simulator's faults while it serves.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Korvane.h"
#include "reader_calls.h"

namespace {

// The ports of line_scenario.json.  COM1 is left to Wine, which links it
// to the machine's /dev/ttyS0 whenever it starts.
constexpr int kSilent = 2;       // hears, never answers
constexpr int kLate = 3;         // answers after 600 ms
constexpr int kSlow = 4;         // after 300 ms, in 4-byte writes 40 ms apart
constexpr int kBadCrc = 5;       // every answer's CRC broken
constexpr int kFast = 6;         // at 115200 bit/s (code 6)
constexpr int kPaced = 7;        // 100 tags, paced at 57600 bit/s
constexpr int kRates = 8;        // takes Writebaud
constexpr int kOtherAnswer = 9;  // answers with command 0x22
constexpr int kReader = 10;      // address 0x2A, 45 tags: three frames
constexpr int kHigh = 11;        // address 0x11, beyond COM9
constexpr int kAbsent = 12;      // no device

using korvane::testing::millisecondsOf;
using korvane::testing::ReaderInfo;

bool portIsFree(int com) {
  if (OpenCom(com, 5) != 0) return false;
  CloseSpecComPort(com);
  return true;
}

class WindowsLineTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseComPort(); }
};

TEST_F(WindowsLineTest, OpenIdentifiesTheReaderAndRefusesASecondOpen) {
  unsigned char address = 0;
  int index = 0;
  ASSERT_EQ(OpenComPort(kReader, &address, 5, &index), 0) << "no reader on COM10: is korvane-sim "
                                                             "serving line_scenario.json?";
  EXPECT_EQ(address, 0x2A);
  EXPECT_EQ(index, kReader);
  EXPECT_EQ(OpenComPort(kReader, &address, 5, &index), 0x35);
  EXPECT_EQ(OpenCom(kReader, 5), 0x37);

  // A request to another address is heard and left unanswered.
  ReaderInfo other;
  other.address = 0x11;
  int result = 0;
  const auto ms = millisecondsOf([&] { result = other.read(kReader); });
  EXPECT_EQ(result, 0x30);
  EXPECT_TRUE(other.outputsUntouched());
  EXPECT_GE(ms, 500);
  EXPECT_LT(ms, 1000);

  ReaderInfo info;
  ASSERT_EQ(info.read(kReader), 0);
  EXPECT_EQ(info.address, 0x2A);
  EXPECT_EQ(info.type, 0x06);
  unsigned char reader = 0x2A, scanTime = 12;
  EXPECT_EQ(WriteScanTime(&reader, &scanTime, kReader), 0);
  EXPECT_EQ(info.read(kReader), 0);
  EXPECT_EQ(info.scanTime, 12);
  scanTime = 10;
  EXPECT_EQ(WriteScanTime(&reader, &scanTime, kReader), 0);

  // Closed, the port is free for the next open.  (A port that another
  // program holds is not tried here: Wine, unlike Windows, opens a serial
  // device a second time.)
  EXPECT_EQ(CloseSpecComPort(kReader), 0);
  EXPECT_TRUE(portIsFree(kReader));
  EXPECT_EQ(OpenComPort(kReader, &address, 5, &index), 0);
}

TEST_F(WindowsLineTest, SilentAndAbsentPortsFailAndAreFreedAgain) {
  unsigned char address = 0x11;
  int index = 0;
  int result = 0;
  const auto ms = millisecondsOf([&] { result = OpenComPort(kSilent, &address, 5, &index); });
  EXPECT_EQ(result, 0x30);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(address, 0x11);
  // The cause also as the Windows code, for programs with another C runtime.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_GE(ms, 900) << "fewer than two attempts";
  EXPECT_LT(ms, 3000);
  EXPECT_TRUE(portIsFree(kSilent));

  errno = 0;
  EXPECT_EQ(OpenComPort(kAbsent, &address, 5, &index), 0x30);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  errno = 0;
  SetLastError(0);
  EXPECT_EQ(OpenCom(kAbsent, 5), 0x37);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(OpenComPort(13, &address, 5, &index), 0x30);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(WindowsLineTest, FailedExchangesLeaveEveryOutputUntouched) {
  const struct {
    const char *name;
    int com;
    int expected;
  } cases[] = {
      {"silent", kSilent, 0x30},
      {"corrupt CRC", kBadCrc, 0x31},
      {"other command", kOtherAnswer, 0xEE},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(OpenCom(c.com, 5), 0) << c.name;
    ReaderInfo info;
    EXPECT_EQ(info.read(c.com), c.expected) << c.name;
    EXPECT_TRUE(info.outputsUntouched()) << c.name;
  }
  // Only the read-backs tell a wrong command apart; a setting waits out
  // the whole answer's limit.
  unsigned char address = 0xFF;
  int result = 0;
  const auto ms = millisecondsOf([&] { result = SetPowerDbm(&address, 20, kOtherAnswer); });
  EXPECT_EQ(result, 0x30);
  EXPECT_EQ(address, 0xFF);
  EXPECT_GE(ms, 1000);
  EXPECT_LT(ms, 1200);
}

TEST_F(WindowsLineTest, LateAnswerIsNeverTakenByTheNextCommand) {
  ASSERT_EQ(OpenCom(kLate, 5), 0);
  for (int attempt = 0; attempt < 2; ++attempt) {
    ReaderInfo info;
    int result = 0;
    const auto ms = millisecondsOf([&] { result = info.read(kLate); });
    EXPECT_EQ(result, 0x30) << "attempt " << attempt;
    EXPECT_TRUE(info.outputsUntouched()) << "attempt " << attempt;
    EXPECT_GE(ms, 500) << "attempt " << attempt;
    EXPECT_LT(ms, 1000) << "attempt " << attempt;
    // The answer to this attempt arrives meanwhile and waits on the line.
    Sleep(300);
  }
}

TEST_F(WindowsLineTest, SlowAnswerInPiecesSucceeds) {
  ASSERT_EQ(OpenCom(kSlow, 5), 0);
  ReaderInfo info;
  int result = 0;
  const auto ms = millisecondsOf([&] { result = info.read(kSlow); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(info.type, 0x06);
  EXPECT_EQ(info.scanTime, 10);
  EXPECT_GE(ms, 300);
}

// The simulated reader hears only what comes at its own rate, as the DCB
// set the terminal.
TEST_F(WindowsLineTest, ReaderAtAnotherBitRateIsOnlyFoundAtItsOwn) {
  unsigned char address = 0;
  int index = 0;
  EXPECT_EQ(OpenComPort(kFast, &address, 5, &index), 0x30);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(OpenComPort(kFast, &address, 6, &index), 0);
  ASSERT_EQ(CloseSpecComPort(kFast), 0);
  EXPECT_EQ(OpenCom(kFast, 3), 0x30) << "code 3 has no rate";
  EXPECT_TRUE(portIsFree(kFast));
}

TEST_F(WindowsLineTest, WritebaudSwitchesBothEndsOfTheLine) {
  unsigned char address = 0, code = 6;
  int index = 0;
  ASSERT_EQ(OpenComPort(kRates, &address, 5, &index), 0);
  ASSERT_EQ(Writebaud(&address, &code, kRates), 0);
  ReaderInfo info;
  EXPECT_EQ(info.read(kRates), 0) << "not answered at 115200 bit/s";
  ASSERT_EQ(CloseSpecComPort(kRates), 0);
  EXPECT_EQ(OpenComPort(kRates, &address, 5, &index), 0x30);
  ASSERT_EQ(OpenComPort(kRates, &address, 6, &index), 0);
  code = 5;
  EXPECT_EQ(Writebaud(&address, &code, kRates), 0);
  EXPECT_EQ(info.read(kRates), 0) << "not answered at 57600 bit/s";
}

// One Inventory_G2 call per answer frame: the EPCs of one round.
std::vector<std::string> inventoryRound(int com, std::vector<int> *results) {
  std::vector<std::string> epcs;
  unsigned char address = 0xFF;
  for (int call = 0; call < 20; ++call) {
    unsigned char list[5000];
    int total = 0, count = 0;
    const int result = Inventory_G2(&address, list, &total, &count, com);
    results->push_back(result);
    if (result != 0x01 && result != 0x03) break;
    for (int at = 0, i = 0; i < count && at < total; ++i) {
      epcs.emplace_back(reinterpret_cast<const char *>(list + at + 1), list[at]);
      at += 1 + list[at];
    }
    if (result == 0x01) break;
  }
  return epcs;
}

TEST_F(WindowsLineTest, CrowdedFieldComesInThreeFramesAfterOneRequest) {
  ASSERT_EQ(OpenCom(kReader, 5), 0);
  std::vector<int> results;
  const std::vector<std::string> epcs = inventoryRound(kReader, &results);
  EXPECT_EQ(results, (std::vector<int>{0x03, 0x03, 0x01}));
  EXPECT_EQ(epcs.size(), 45u);
  EXPECT_EQ(std::set<std::string>(epcs.begin(), epcs.end()).size(), 45u);
}

TEST_F(WindowsLineTest, PacedLoopSeesEveryTagOncePerRound) {
  ASSERT_EQ(OpenCom(kPaced, 5), 0);
  std::vector<std::string> first;
  for (int round = 0; round < 3; ++round) {
    std::vector<int> results;
    const std::vector<std::string> epcs = inventoryRound(kPaced, &results);
    ASSERT_EQ(results.back(), 0x01) << "round " << round;
    EXPECT_EQ(std::set<std::string>(epcs.begin(), epcs.end()).size(), 100u) << "round " << round;
    EXPECT_EQ(epcs.size(), 100u) << "round " << round;
    if (round == 0) first = epcs;
    EXPECT_EQ(epcs, first) << "round " << round;
  }
}

TEST_F(WindowsLineTest, ExchangesOnTwoPortsRunAtTheSameTimeAndBeyondCom9) {
  unsigned char address = 0;
  int index = 0;
  ASSERT_EQ(OpenComPort(kHigh, &address, 5, &index), 0);
  EXPECT_EQ(address, 0x11);
  EXPECT_EQ(index, kHigh);
  ASSERT_EQ(OpenComPort(kReader, &address, 5, &index), 0);
  // The silent port holds its call for half a second; the other ports'
  // exchanges do not wait for it.
  ASSERT_EQ(OpenCom(kSilent, 5), 0);
  int failures = 0, exchanges = 0;
  std::thread waiting([&] {
    ReaderInfo info;
    failures += info.read(kSilent) == 0x30;
  });
  const auto ms = millisecondsOf([&] {
    for (int i = 0; i < 5; ++i) {
      ReaderInfo high, low;
      exchanges += high.read(kHigh) == 0 && high.address == 0x11;
      exchanges += low.read(kReader) == 0 && low.address == 0x2A;
    }
  });
  waiting.join();
  EXPECT_EQ(exchanges, 10);
  EXPECT_EQ(failures, 1);
  EXPECT_LT(ms, 500) << "the exchanges waited for the silent port";
}

}  // namespace
