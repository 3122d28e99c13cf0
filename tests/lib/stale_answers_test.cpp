// SPDX-License-Identifier: MIT
// Answers that come late, stale or short, on the replay line's virtual
// clock: none is handed over as current tag data, none puts a secret in the
// traffic log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Korvane.h"
#include "frame.h"
#include "port_table_internal.h"
#include "serial_link_replay.h"
#include "traffic_log_internal.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
namespace replay = link::replay;
using Bytes = std::vector<uint8_t>;

constexpr int kPort = 1;
constexpr uint32_t kSlackMs = 2;
constexpr uint8_t kFill = 0xAA;

Bytes answerFrame(uint8_t command, uint8_t status, const Bytes &data = {}) {
  Bytes frame(kMaxFrame);
  frame.resize(buildAnswer(frame.data(), 0x00, command, status, data.data(), data.size()));
  return frame;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes id(uint8_t last) {
  return {0xE0, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, last};
}

// A condition-inventory frame: count, then the IDs.
Bytes idFrame(uint8_t status, std::initializer_list<uint8_t> lasts) {
  Bytes data = {static_cast<uint8_t>(lasts.size())};
  for (const uint8_t last : lasts) {
    const Bytes one = id(last);
    data.insert(data.end(), one.begin(), one.end());
  }
  return answerFrame(0x51, status, data);
}

const Bytes kInfoAnswer =
    answerFrame(0x21, 0x00, {0x03, 0x0C, 0x06, 0x02, 0x00, 0x31, 0x80, 0x1E, 0x0A});
const Bytes kEpcA = {0xE2, 0x00, 0x00, 0x0A}, kEpcB = {0xE2, 0x00, 0x00, 0x0B};
const Bytes kPasswords = {0x9A, 0xBC, 0xDE, 0xF1, 0x13, 0x57, 0x9B, 0xDF};

trafficlog::LocalTime fixedClock() {
  return {2024, 3, 5, 14, 7, 9, 123};
}

class StaleAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    replay::reset();
    previous = fs::current_path();
    folder = fs::temp_directory_path() / ("korvane-stale-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::current_path(folder);
    trafficlog::setClock(&fixedClock);
    ASSERT_EQ(OpenCom(kPort, 5), 0);
  }
  void TearDown() override {
    CloseComPort();
    for (int port = 1; port <= kPortCount; ++port) portEntry(port)->logging = false;
    trafficlog::setClock(nullptr);
    fs::current_path(previous);
    fs::remove_all(folder);
  }

  static void answer(uint32_t afterMs, const Bytes &bytes) {
    replay::answer(afterMs, bytes.data(), bytes.size());
  }
  static void arrive(uint32_t atMs, const Bytes &bytes) {
    replay::arrive(atMs, bytes.data(), bytes.size());
  }

  struct Inventory {
    int result;
    int count;
    Bytes ids;
    uint32_t ms;
  };
  Inventory conditionInventory() {
    unsigned char address = 0x00, content[8] = {};
    Bytes list(2040, kFill);
    int count = -1;
    const uint32_t start = replay::now();
    const int result = inventory2_6B(&address, 0, 0, 0, content, list.data(), &count, kPort);
    const size_t ids = count > 0 ? 8 * static_cast<size_t>(count) : 0;
    return {result, count, Bytes(list.begin(), list.begin() + static_cast<long>(ids)),
            replay::now() - start};
  }

  int readInfo(unsigned char *type) {
    unsigned char address = 0xFF, v[2], p[2], x, n, w, s;
    return GetReaderInformation(&address, v, type, p, &x, &n, &w, &s, kPort);
  }

  // Reads `words` words of `bank` from the tag `epc` into `data`.
  int readTag(const Bytes &epc, uint8_t bank, uint8_t words, Bytes &data, int &error) {
    unsigned char address = 0x00, password[4] = {0x11, 0x22, 0x33, 0x44};
    return ReadCard_G2(&address, const_cast<unsigned char *>(epc.data()), bank, 0, words, password,
                       0, 0, 0, data.data(), static_cast<unsigned char>(epc.size()), &error, kPort);
  }

  std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    std::ifstream in(folder / "2403051407.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static bool showsAny(const std::vector<std::string> &lines, const Bytes &secret) {
    for (size_t i = 0; i + 1 < secret.size(); ++i) {
      char pair[8];
      std::snprintf(pair, sizeof pair, "%02X %02X", secret[i], secret[i + 1]);
      for (const std::string &line : lines)
        if (line.find(pair) != std::string::npos) return true;
    }
    return false;
  }
  void logOn() {
    std::ofstream(folder / "writelog.txt") << "on";
    CloseSpecComPort(kPort);
    ASSERT_EQ(OpenCom(kPort, 5), 0);
  }

  fs::path previous, folder;
};

// ---- A multi-frame answer holds only while it is still arriving ----------

TEST_F(StaleAnswersTest, FramesSentBackToBackAreTakenInTurnWhileFresh) {
  answer(10, concat({idFrame(0x17, {1, 2}), idFrame(0x17, {3, 4}), idFrame(0x15, {5})}));
  EXPECT_EQ(conditionInventory().result, 0x17);
  link::sleepMs(50);  // the program's next tick
  Inventory next = conditionInventory();
  EXPECT_EQ(next.result, 0x17);
  EXPECT_EQ(next.ids, concat({id(3), id(4)}));
  next = conditionInventory();
  EXPECT_EQ(next.result, 0x15);
  EXPECT_EQ(next.ids, id(5));
  EXPECT_EQ(replay::writes(), 1u) << "one request for the whole answer";

  // Stopped after the first frame and started again 23 s later: the rest
  // of that answer is old news, and a fresh request goes out.
  answer(10, concat({idFrame(0x17, {1, 2}), idFrame(0x17, {3, 4}), idFrame(0x15, {5})}));
  ASSERT_EQ(conditionInventory().result, 0x17);
  link::sleepMs(23000);
  answer(10, idFrame(0x15, {9}));
  next = conditionInventory();
  EXPECT_EQ(next.result, 0x15);
  EXPECT_EQ(next.ids, id(9)) << "the stale frames were shown as current";
  EXPECT_EQ(replay::writes(), 3u);
}

TEST_F(StaleAnswersTest, ReaderSendingOneFramePerRequestIsAskedAgainInTheSameCall) {
  answer(10, idFrame(0x17, {1, 2}));
  EXPECT_EQ(conditionInventory().result, 0x17);
  for (const uint8_t last : Bytes{3, 4, 5}) {
    link::sleepMs(50);
    answer(10, idFrame(last == 5 ? 0x15 : 0x17, {last}));
    const Inventory next = conditionInventory();
    EXPECT_EQ(next.result, last == 5 ? 0x15 : 0x17) << int{last};
    EXPECT_EQ(next.ids, id(last));
    // Waited for a next frame until the first-byte limit after the last
    // one, then asked afresh: within the call's overall limit.
    EXPECT_GE(next.ms, 500u - 50 + 10) << int{last};
    EXPECT_LE(next.ms, 500u - 50 + 10 + kSlackMs) << int{last};
  }
  EXPECT_EQ(replay::writes(), 4u);
}

TEST_F(StaleAnswersTest, AnswerBrokenOffIsDrainedWhileItsFramesKeepComingThenTheRequestGoes) {
  // A long inventory answer, one frame every 20 ms for 1.5 s: the caller
  // takes the first frame and moves on, and the reader hears nothing until
  // its last frame is out.
  uint32_t lastAt = 10;
  answer(lastAt, idFrame(0x17, {1}));
  for (uint8_t k = 2; k <= 76; ++k) {
    lastAt += 20;
    answer(lastAt, idFrame(k == 76 ? 0x15 : 0x17, {k}));
  }
  ASSERT_EQ(conditionInventory().result, 0x17);
  answer(5, kInfoAnswer);
  unsigned char type = 0;
  EXPECT_EQ(readInfo(&type), 0);
  EXPECT_EQ(type, 0x06);
  EXPECT_GE(replay::now(), lastAt + 5) << "the request went out before the answer had ended";
  EXPECT_EQ(replay::unread(), 0u);
}

// ---- The line's echo of the request is not its answer ---------------------

TEST_F(StaleAnswersTest, EchoOfTheRequestIsDroppedOnceAndNotedInTheLog) {
  logOn();
  replay::setEcho(true);
  answer(5, kInfoAnswer);
  unsigned char type = 0;
  EXPECT_EQ(readInfo(&type), 0);
  EXPECT_EQ(type, 0x06);
  // No answer behind the echo: no answer, not the echo taken for one.
  EXPECT_EQ(readInfo(&type), 0x30);
  size_t echoes = 0;
  for (const std::string &line : logLines())
    if (line.find("E ; 04 FF 21") != std::string::npos) ++echoes;
  EXPECT_EQ(echoes, 2u);
}

// ---- A late answer is not the next call's ---------------------------------

TEST_F(StaleAnswersTest, LateAnswerIsWaitedOutAndDiscardedBeforeTheNextRequest) {
  // The reader answers the first request 600 ms late and the second never.
  arrive(600, kInfoAnswer);
  unsigned char type = 0;
  EXPECT_EQ(readInfo(&type), 0x30);
  uint32_t start = replay::now();
  EXPECT_EQ(readInfo(&type), 0x30) << "the late answer was taken for the next call's";
  EXPECT_EQ(type, 0);
  // Sent once the first request's window (1000 ms from its send) was over.
  EXPECT_GE(replay::now(), 1000u + 500);
  EXPECT_LE(replay::now(), 1000u + 500 + 2 * kSlackMs);

  // Tag A's TID, then tag B's, from a reader that answers A late.
  CloseSpecComPort(kPort);
  replay::reset();
  ASSERT_EQ(OpenCom(kPort, 5), 0);
  const Bytes tidA = {0xE2, 0x80, 0x11, 0xAA};
  arrive(700, answerFrame(0x02, 0x00, tidA));
  Bytes data(250, kFill);
  int error = 7;
  EXPECT_EQ(readTag(kEpcA, 2, 2, data, error), 0x30);
  EXPECT_EQ(readTag(kEpcB, 2, 2, data, error), 0x30) << "B was given A's TID";
  EXPECT_EQ(data, Bytes(250, kFill));
  EXPECT_EQ(error, 7);

  // After a success nothing is waited for.
  answer(20, kInfoAnswer);
  EXPECT_EQ(readInfo(&type), 0);
  answer(20, kInfoAnswer);
  start = replay::now();
  EXPECT_EQ(readInfo(&type), 0);
  EXPECT_EQ(replay::now() - start, 20u);
}

// ---- Short answers are not tag data ---------------------------------------

TEST_F(StaleAnswersTest, ShortSuccessAnswersAreNoTagData) {
  // Announces 3 IDs, carries 1: one ID listed, nothing made up.
  answer(10, answerFrame(0x51, 0x15, concat({{3}, id(1)})));
  Inventory found = conditionInventory();
  EXPECT_EQ(found.result, 0x15);
  EXPECT_EQ(found.count, 1);
  EXPECT_EQ(found.ids, id(1));

  unsigned char address = 0x00, tag[8];
  std::fill(std::begin(tag), std::end(tag), kFill);
  answer(10, answerFrame(0x50, 0x00));
  EXPECT_EQ(Inventory_6B(&address, tag, kPort), 0x30) << "status 0 without an ID";
  EXPECT_EQ(Bytes(tag, tag + 8), Bytes(8, kFill));

  const struct {
    const char *what;
    Bytes answer;
    int (*call)(Bytes &data, int &error);
  } cases[] = {
      {"6B read of 4 bytes answered with 2", answerFrame(0x52, 0x00, {0xAB, 0xCD}),
       [](Bytes &data, int &error) {
         unsigned char a = 0x00, tagId[8] = {};
         return ReadCard_6B(&a, tagId, 0, 4, data.data(), &error, kPort);
       }},
      {"read of 2 words answered with 1", answerFrame(0x02, 0x00, {0xAB, 0xCD}),
       [](Bytes &data, int &error) {
         unsigned char a = 0x00, epc[2] = {}, password[4] = {};
         return ReadCard_G2(&a, epc, 2, 0, 2, password, 0, 0, 0, data.data(), 2, &error, kPort);
       }},
      {"lock state without its byte", answerFrame(0x54, 0x00),
       [](Bytes &data, int &error) {
         unsigned char a = 0x00, tagId[8] = {};
         return CheckLock_6B(&a, tagId, 0, data.data(), &error, kPort);
       }},
      {"reader information cut short", answerFrame(0x21, 0x00, {0x03, 0x0C, 0x06}),
       [](Bytes &data, int &) {
         unsigned char a = 0xFF, p[2], x, n, w, s;
         return GetReaderInformation(&a, data.data(), data.data() + 2, p, &x, &n, &w, &s, kPort);
       }},
  };
  for (const auto &c : cases) {
    answer(10, c.answer);
    Bytes data(250, kFill);
    int error = 7;
    EXPECT_EQ(c.call(data, error), 0x30) << c.what;
    EXPECT_EQ(data, Bytes(250, kFill)) << c.what;
    EXPECT_EQ(error, 7) << c.what;
  }

  // An EPC inventory whose second record is cut: one tag.
  answer(10, answerFrame(0x01, 0x01, {2, 4, 0xE2, 0, 0, 1, 4, 0xE2}));
  unsigned char list[249];
  int total = 0, count = 0;
  EXPECT_EQ(Inventory_G2(&address, list, &total, &count, kPort), 0x01);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(total, 5);
}

// ---- No secret in the log, whichever call logs it --------------------------

TEST_F(StaleAnswersTest, LateReservedBankAnswerIsMaskedByWhoeverLogsIt) {
  logOn();
  const Bytes passwords = answerFrame(0x02, 0x00, kPasswords);
  // Within its window (discarded before the next request), and after it
  // (skipped as not the next call's answer).
  for (const uint32_t lateMs : {700u, 1200u}) {
    CloseSpecComPort(kPort);
    replay::reset();
    fs::remove(folder / "2403051407.log");
    ASSERT_EQ(OpenCom(kPort, 5), 0);
    arrive(lateMs, passwords);
    Bytes data(250, kFill);
    int error = 0;
    EXPECT_EQ(readTag(kEpcA, 0, 4, data, error), 0x30);
    // The power request goes out at 1000 ms, once the read's window is over.
    answer(lateMs > 1000 ? lateMs - 1000 + 100 : 10, answerFrame(0x2F, 0x00));
    unsigned char address = 0x00;
    EXPECT_EQ(SetPowerDbm(&address, 20, kPort), 0) << lateMs;
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 4u) << lateMs;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &line) {
                              return line.find("R ; 0D 00 02 00 ** **") != std::string::npos;
                            }),
              1)
        << "the late answer, masked";
    EXPECT_FALSE(showsAny(lines, kPasswords)) << lateMs;
  }
}

TEST_F(StaleAnswersTest, RawFramesAreMaskedInTheLog) {
  logOn();
  // Read 4 words of the reserved bank, access password 11 22 33 44.
  Bytes request(kMaxFrame);
  const Bytes data = {0x02, 0xE2, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44};
  std::copy(data.begin(), data.end(), request.begin() + 3);
  request.resize(sealRequest(request.data(), 0x00, 0x02, data.size()));
  answer(10, answerFrame(0x02, 0x00, kPasswords));
  ASSERT_EQ(SendDataToPort(request.data(), static_cast<unsigned>(request.size()), kPort), 0);
  unsigned char frame[256];
  int length = 0;
  ASSERT_EQ(GetDataFromPort(frame, &length, kPort), 0);
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(showsAny(lines, kPasswords));
  EXPECT_FALSE(showsAny(lines, {0x11, 0x22, 0x33, 0x44}));
  EXPECT_NE(lines[0].find("W ; 10 00 02 02 E2 00 00 0A 00 00 04 ** ** ** ** ** ** ; "),
            std::string::npos)
      << lines[0];
}

TEST_F(StaleAnswersTest, LogSwitchIsReadAtEveryOpenOpenComIncluded) {
  logOn();
  answer(10, kInfoAnswer);
  unsigned char type = 0;
  ASSERT_EQ(readInfo(&type), 0);
  ASSERT_EQ(logLines().size(), 2u);
  fs::remove(folder / "writelog.txt");
  CloseSpecComPort(kPort);
  ASSERT_EQ(OpenCom(kPort, 5), 0);
  answer(10, kInfoAnswer);
  ASSERT_EQ(readInfo(&type), 0);
  EXPECT_EQ(logLines().size(), 2u) << "logged after the switch file had gone";
}

}  // namespace
}  // namespace korvane
