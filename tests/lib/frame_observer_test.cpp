// SPDX-License-Identifier: MIT
// The frame observer on the replay line: whole frames in both directions,
// masked exactly as the traffic log masks them, from every call that sends
// or receives.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Korvane.h"
#include "command_layouts.h"
#include "frame.h"
#include "port_table_internal.h"
#include "serial_link_replay.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
namespace replay = link::replay;
using Bytes = std::vector<uint8_t>;

struct Seen {
  int port;
  int direction;
  Bytes frame;
  Bytes withheld;
  long long micros;
};

std::vector<Seen> gSeen;

void record(void *context, int port, int direction, const unsigned char *frame,
            const unsigned char *withheld, int length, long long micros) {
  EXPECT_EQ(context, &gSeen);
  const size_t n = static_cast<size_t>(length);
  gSeen.push_back(
      {port, direction, Bytes(frame, frame + n), Bytes(withheld, withheld + n), micros});
}

long long nowMicros() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

Bytes answerFrame(uint8_t command, uint8_t status, const Bytes &data = {}) {
  Bytes frame(kMaxFrame);
  frame.resize(buildAnswer(frame.data(), 0x00, command, status, data.data(), data.size()));
  return frame;
}

Bytes requestFrame(uint8_t command, const Bytes &data) {
  Bytes frame(kMaxFrame);
  std::copy(data.begin(), data.end(), frame.begin() + 3);
  frame.resize(sealRequest(frame.data(), 0x00, command, data.size()));
  return frame;
}

// Offsets set in `withheld`.
std::vector<size_t> hidden(const Bytes &withheld) {
  std::vector<size_t> at;
  for (size_t i = 0; i < withheld.size(); ++i)
    if (withheld[i] != 0) at.push_back(i);
  return at;
}

std::vector<size_t> range(size_t from, size_t to) {
  std::vector<size_t> at;
  for (size_t i = from; i < to; ++i) at.push_back(i);
  return at;
}

const Bytes kEpc = {0xE2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07};
const Bytes kPasswords = {0x9A, 0xBC, 0xDE, 0xF1, 0x13, 0x57, 0x9B, 0xDF};
const Bytes kInfoAnswer =
    answerFrame(0x21, 0x00, {0x03, 0x0C, 0x06, 0x02, 0x00, 0x31, 0x80, 0x1E, 0x0A});
constexpr int kPort = 1;

class FrameObserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    replay::reset();
    gSeen.clear();
    previous = fs::current_path();
    folder = fs::temp_directory_path() / ("korvane-observer-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::current_path(folder);
    ASSERT_EQ(OpenCom(kPort, 5), 0);
    ASSERT_EQ(SetFrameObserver(&record, &gSeen), 0);
  }
  void TearDown() override {
    SetFrameObserver(nullptr, nullptr);
    CloseComPort();
    for (int port = 1; port <= kPortCount; ++port) portEntry(port)->logging = false;
    fs::current_path(previous);
    fs::remove_all(folder);
  }

  // Reads 4 words of the reserved bank (both passwords) from kEpc.
  int readPasswords(unsigned char *data) {
    unsigned char address = 0x00, password[4] = {0x11, 0x22, 0x33, 0x44};
    int error = 0;
    return ReadCard_G2(&address, const_cast<unsigned char *>(kEpc.data()), 0, 0, 4, password, 0, 0,
                       0, data, 12, &error, kPort);
  }

  // The log's lines as offsets shown "**", one list per line.
  std::vector<std::vector<size_t>> loggedHidden() {
    std::vector<std::vector<size_t>> result;
    for (const auto &entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() != ".log") continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        std::vector<size_t> at;
        size_t offset = 0;
        // "[hh:mm:ss mmm]; W ; " then "XX " per byte, then "; ".
        for (size_t i = 20; i + 2 < line.size() && line[i] != ';'; i += 3, ++offset)
          if (line[i] == '*') at.push_back(offset);
        result.push_back(at);
      }
    }
    return result;
  }

  fs::path previous, folder;
};

TEST_F(FrameObserverTest, SeesWholeFramesWithTheLogsMasking) {
  std::ofstream("writelog.txt") << "on";
  ASSERT_EQ(OpenCom(2, 5), 0);  // the switch is read at this open
  // The answer comes in three reads, cut inside its data.
  const Bytes answer = answerFrame(0x02, 0x00, kPasswords);
  const size_t cuts[] = {0, 6, 11, answer.size()};
  for (size_t piece = 0; piece < 3; ++piece)
    replay::answer(static_cast<uint32_t>(10 + 30 * piece), answer.data() + cuts[piece],
                   cuts[piece + 1] - cuts[piece]);
  unsigned char address = 0x00, password[4] = {0x11, 0x22, 0x33, 0x44}, data[250];
  int error = 0;
  const long long before = nowMicros();
  ASSERT_EQ(ReadCard_G2(&address, const_cast<unsigned char *>(kEpc.data()), 0, 0, 4, password, 0, 0,
                        0, data, 12, &error, 2),
            0);
  const long long after = nowMicros();
  ASSERT_EQ(gSeen.size(), 2u) << "one call per whole frame";

  const Seen &sent = gSeen[0];
  EXPECT_EQ(sent.port, 2);
  EXPECT_EQ(sent.direction, KORVANE_FRAME_SENT);
  ASSERT_EQ(sent.frame.size(), 25u);
  std::vector<size_t> secret = range(19, 23);  // the password, then the CRC
  secret.push_back(23);
  secret.push_back(24);
  EXPECT_EQ(hidden(sent.withheld), secret);
  for (const size_t i : secret) EXPECT_EQ(sent.frame[i], 0) << i;
  EXPECT_EQ(Bytes(sent.frame.begin() + 4, sent.frame.begin() + 16), kEpc);

  const Seen &received = gSeen[1];
  EXPECT_EQ(received.direction, KORVANE_FRAME_RECEIVED);
  ASSERT_EQ(received.frame.size(), answer.size());
  EXPECT_EQ(hidden(received.withheld), range(4, answer.size())) << "data and CRC";
  EXPECT_EQ(Bytes(received.frame.begin(), received.frame.begin() + 4),
            Bytes(answer.begin(), answer.begin() + 4));
  EXPECT_EQ(Bytes(received.frame.begin() + 4, received.frame.end()), Bytes(answer.size() - 4, 0));
  for (const Seen &seen : gSeen) {
    EXPECT_GE(seen.micros, before);
    EXPECT_LE(seen.micros, after);
  }

  // The log shows "**" exactly where the observer withholds: the request's
  // line, then the answer's three reads.
  const auto logged = loggedHidden();
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[0], hidden(sent.withheld));
  std::vector<size_t> joined;
  for (size_t line = 1; line < logged.size(); ++line)
    for (const size_t i : logged[line]) joined.push_back(cuts[line - 1] + i);
  EXPECT_EQ(joined, hidden(received.withheld));
}

TEST_F(FrameObserverTest, SeesSkippedFramesCutFramesAndTheOpenProbe) {
  const Bytes foreign = answerFrame(0xEE, 0x00, {0xE2, 0x00, 0x12, 0x34});
  Bytes stream = foreign;
  stream.insert(stream.end(), kInfoAnswer.begin(), kInfoAnswer.end());
  replay::answer(10, stream.data(), stream.size());
  unsigned char address = 0xFF, found = 0;
  int index = 0;
  ASSERT_EQ(OpenComPort(3, &found, 5, &index), 0);
  ASSERT_EQ(gSeen.size(), 3u);
  EXPECT_EQ(gSeen[0].port, 3);
  EXPECT_EQ(gSeen[0].frame, Bytes({0x04, 0xFF, 0x21, 0x19, 0x95}));
  EXPECT_EQ(gSeen[1].frame, foreign) << "skipped as not the answer, but seen";
  EXPECT_EQ(gSeen[2].frame, kInfoAnswer);
  for (const Seen &seen : gSeen) EXPECT_TRUE(hidden(seen.withheld).empty());

  // A cut answer: what came, once, when the call gives up.
  gSeen.clear();
  replay::answer(10, kInfoAnswer.data(), 6);
  EXPECT_EQ(SetPowerDbm(&address, 20, 3), 0x30);
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[1].direction, KORVANE_FRAME_RECEIVED);
  EXPECT_EQ(gSeen[1].frame, Bytes(kInfoAnswer.begin(), kInfoAnswer.begin() + 6));

  // Active-mode data as it came.
  gSeen.clear();
  const Bytes report = answerFrame(0xEE, 0x00, {0x01, 0x02});
  replay::arrive(replay::now(), report.data(), report.size());
  unsigned char modeData[1000];
  int length = 0;
  ASSERT_EQ(ReadActiveModeData(modeData, &length, 3), 0);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].frame, report);
}

TEST_F(FrameObserverTest, RawFramesAreMaskedByWhatTheyAre) {
  // A reserved-bank read, sent and received raw.
  const Bytes read = requestFrame(0x02, {0x06, 0xE2, 0,    0,    0,    0,    0,    0,    0,   0, 0,
                                         0,    0x07, 0x00, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44});
  const Bytes answer = answerFrame(0x02, 0x00, kPasswords);
  replay::answer(10, answer.data(), answer.size());
  ASSERT_EQ(SendDataToPort(const_cast<unsigned char *>(read.data()),
                           static_cast<unsigned>(read.size()), kPort),
            0);
  unsigned char frame[256];
  int length = 0;
  ASSERT_EQ(GetDataFromPort(frame, &length, kPort), 0);
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(hidden(gSeen[0].withheld), range(19, 25));
  EXPECT_EQ(hidden(gSeen[1].withheld), range(4, answer.size()));

  // A password command with a length byte that fits no reading of it:
  // everything past its command code.
  gSeen.clear();
  Bytes odd = requestFrame(0x09, {0x12, 0x34, 0x56, 0x78, 0x00});
  ASSERT_EQ(SendDataToPort(odd.data(), static_cast<unsigned>(odd.size()), kPort), 0);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(hidden(gSeen[0].withheld), range(3, odd.size()));

  // Two requests in one write: each masked as itself.
  gSeen.clear();
  Bytes two = requestFrame(0x21, {});
  const Bytes kill = requestFrame(0x0A, {0x12, 0x34, 0x56, 0x78});
  two.insert(two.end(), kill.begin(), kill.end());
  ASSERT_EQ(SendDataToPort(two.data(), static_cast<unsigned>(two.size()), kPort), 0);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(hidden(gSeen[0].withheld), range(5 + 3, two.size()));
}

// Every command whose layout holds a password is masked by that layout
// alone, in the observer and in the log alike: its passwords, the data of a
// write to the reserved bank, and the CRC, nothing else.
TEST_F(FrameObserverTest, EveryLayoutWithAPasswordIsMaskedByItsLayout) {
  std::ofstream("writelog.txt") << "on";
  ASSERT_EQ(OpenCom(2, 5), 0);  // the switch is read at this open
  using layout::Kind;
  std::vector<std::vector<size_t>> observed;
  for (const layout::Layout *l = layout::begin(); l != layout::end(); ++l) {
    if (!l->carriesSecret()) continue;
    for (const uint8_t bank : {uint8_t{3}, uint8_t{0}}) {
      SCOPED_TRACE(std::string(l->name) + " bank " + std::to_string(bank));
      // A 12-byte EPC and 4 bytes of write data, no mask: one reading only.
      Bytes data;
      std::vector<size_t> secret;
      bool reservedWrite = false;
      for (size_t i = 0; i < l->count; ++i) {
        const layout::Field &f = l->fields[i];
        const size_t at = 3 + data.size();
        switch (f.kind) {
          case Kind::EpcWords:
            data.push_back(6);
            break;
          case Kind::Epc:
            data.insert(data.end(), kEpc.begin(), kEpc.end());
            break;
          case Kind::DataWords:
            data.push_back(2);
            break;
          case Kind::Data:
            data.insert(data.end(), {0xDA, 0xDB, 0xDC, 0xDD});
            if (reservedWrite) secret.insert(secret.end(), {at, at + 1, at + 2, at + 3});
            break;
          case Kind::Password:
            data.insert(data.end(), {0x5A, 0x5B, 0x5C, 0x5D});
            secret.insert(secret.end(), {at, at + 1, at + 2, at + 3});
            break;
          case Kind::WriteBank:
            reservedWrite = bank == 0;
            data.push_back(bank);
            break;
          case Kind::ReadBank:
            data.push_back(bank);
            break;
          case Kind::Mask:
            break;
          default:
            data.insert(data.end(), f.size > 0 ? f.size : 1, 0x01);
            break;
        }
      }
      Bytes frame = requestFrame(l->code, data);
      secret.push_back(frame.size() - 2);
      secret.push_back(frame.size() - 1);
      gSeen.clear();
      ASSERT_EQ(SendDataToPort(frame.data(), static_cast<unsigned>(frame.size()), 2), 0);
      ASSERT_EQ(gSeen.size(), 1u);
      EXPECT_EQ(hidden(gSeen[0].withheld), secret);
      observed.push_back(hidden(gSeen[0].withheld));
    }
  }
  ASSERT_FALSE(observed.empty());
  EXPECT_EQ(loggedHidden(), observed);
}

// A write whose lengths read two ways: 12 EPC bytes, 4 data bytes and a
// mask tail, or 13 EPC bytes and 5 data bytes without one, whose bank byte
// is then 0 (the passwords).  A raw frame gets both readings' secrets; the
// same request built by the library is masked as it was built.
TEST_F(FrameObserverTest, RawRequestThatReadsTwoWaysHidesWhatEitherWouldHide) {
  const Bytes epc = {0xE2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x07};
  Bytes data = {0x02, 0x06};
  data.insert(data.end(), epc.begin(), epc.end());
  data.insert(data.end(), {0x03, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x11, 0x22, 0x33, 0x44, 0x00, 0x20});
  Bytes raw = requestFrame(0x03, data);
  ASSERT_EQ(SendDataToPort(raw.data(), static_cast<unsigned>(raw.size()), kPort), 0);
  ASSERT_EQ(gSeen.size(), 1u);
  // Bank 3: password 23..26; read as odd: bank 0 at 18, data 20..24,
  // password 25..28; both: the CRC.
  EXPECT_EQ(hidden(gSeen[0].withheld), range(20, raw.size()));

  gSeen.clear();
  replay::answer(110, answerFrame(0x03, 0x00).data(), 6);
  unsigned char address = 0x00, writeData[4] = {0xAA, 0xBB, 0xCC, 0xDD},
                password[4] = {0x11, 0x22, 0x33, 0x44};
  int error = 0;
  ASSERT_EQ(WriteCard_G2(&address, const_cast<unsigned char *>(epc.data()), 3, 0, 4, writeData,
                         password, 0x00, 0x20, 1, 0, 12, &error, kPort),
            0);
  ASSERT_EQ(gSeen.size(), 2u);
  ASSERT_EQ(gSeen[0].frame.size(), raw.size());
  std::vector<size_t> secret = range(23, 27);
  secret.push_back(raw.size() - 2);
  secret.push_back(raw.size() - 1);
  EXPECT_EQ(hidden(gSeen[0].withheld), secret);
}

// A reserved-bank answer that comes after its call gave up is withheld by
// the wait that discards it before the next request.
TEST_F(FrameObserverTest, LateReservedBankAnswerIsWithheldWhenDiscarded) {
  const Bytes answer = answerFrame(0x02, 0x00, kPasswords);
  replay::arrive(700, answer.data(), answer.size());
  unsigned char data[250], address = 0x00;
  EXPECT_EQ(readPasswords(data), 0x30);
  replay::answer(10, answerFrame(0x2F, 0x00).data(), 6);
  EXPECT_EQ(SetPowerDbm(&address, 20, kPort), 0);
  ASSERT_EQ(gSeen.size(), 4u);
  EXPECT_EQ(gSeen[1].direction, KORVANE_FRAME_RECEIVED);
  EXPECT_EQ(hidden(gSeen[1].withheld), range(4, answer.size()));
  EXPECT_EQ(gSeen[2].direction, KORVANE_FRAME_SENT) << "discarded before the request went out";
}

TEST_F(FrameObserverTest, RemovedObserverSeesNothing) {
  replay::answer(10, kInfoAnswer.data(), kInfoAnswer.size());
  ASSERT_EQ(SetFrameObserver(nullptr, nullptr), 0);
  unsigned char address = 0xFF, v[2], t, p[2], x, n, w, s;
  ASSERT_EQ(GetReaderInformation(&address, v, &t, p, &x, &n, &w, &s, kPort), 0);
  EXPECT_TRUE(gSeen.empty());
  ASSERT_EQ(SetFrameObserver(&record, &gSeen), 0);
  replay::answer(10, kInfoAnswer.data(), kInfoAnswer.size());
  ASSERT_EQ(GetReaderInformation(&address, v, &t, p, &x, &n, &w, &s, kPort), 0);
  EXPECT_EQ(gSeen.size(), 2u);
}

}  // namespace
}  // namespace korvane
