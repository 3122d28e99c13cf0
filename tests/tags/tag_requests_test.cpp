// SPDX-License-Identifier: MIT
// What the tag and work-mode commands put on the wire: their request bytes,
// requests too long for one frame, and passwords in the traffic log.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tag_fixture.h"
#include "traffic_log_internal.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// Each byte is first plus its index, cut to eight bits, so sequence(5, 0xA1) gives A1 A2 A3 A4 A5;
// the values only need to be distinct so that a misplaced field shows in the comparison.
Bytes sequence(size_t count, uint8_t first = 0x01) {
  Bytes out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

const Bytes kEpc12 = sequence(12);        // e1 to e12
// Five bytes make the request's word-count byte 2 while all five EPC bytes still follow it, as the
// "odd EPC length" case expects.
const Bytes kEpc5 = sequence(5, 0xA1);    // an odd length
const Bytes kId = sequence(8, 0xD1);      // i1 to i8
const Bytes kPassword = hex("12345678");  // access
const Bytes kKillPassword = hex("CAFEBABE");
const Bytes kData4 = hex("AABBCCDD");

using Call = std::function<int(unsigned char *comAdr)>;

// One library call and the exact frame it must put on the line. The call's own return value is
// ignored; only the bytes sent count.
struct RequestCase {
  const char *name;
  Call call;
  Bytes expected;
  // Len is the first byte and counts the bytes after itself, so a 25-byte frame must start with
  // 24.
  size_t frameSize = 0;  // checked against the documented size when set
};

class TagRequestsTest : public TagReaderTest {
 protected:
  // Received frames are cleared before each call, so lastRequest() is the frame of this call alone
  // and never one left over from the case before it.
  void expectRequests(const std::vector<RequestCase> &cases) {
    for (const RequestCase &c : cases) {
      line->clearReceivedFrames();
      unsigned char address = 0x00;
      c.call(&address);
      // If no frame arrives, the whole test stops here, and the case's name is reported.
      ASSERT_TRUE(line->waitForFrames(1, 1000)) << c.name;
      EXPECT_EQ(lastRequest(), c.expected) << c.name;
      if (c.frameSize) {
        EXPECT_EQ(lastRequest().size(), c.frameSize) << c.name;
        EXPECT_EQ(lastRequest()[0], c.frameSize - 1) << c.name << ": Len";
      }
    }
  }

  // These are writable copies of the constants, because the library takes non-const pointers.
  // workModeBlock is the six bytes the "work mode block" case expects on the wire unchanged.
  Bytes epc12 = kEpc12, epc5 = kEpc5, id = kId, password = kPassword, kill = kKillPassword,
        data4 = kData4, content = sequence(8, 0x41), workModeBlock = hex("010204000300");
  // Receives whatever the calls write back. It is large enough for any answer to these short
  // requests.
  unsigned char buffer[2048] = {};
  int errorCode = 0, count = 0, total = 0;
  unsigned char byteOut = 0;
};

// A frame is Len, address, command, the data and two trailing bytes, so a request with no data is
// 5 bytes long. The two numbers before the EPC are its length in words (12 bytes give 6) and, for
// writes, the data length in words.
TEST_F(TagRequestsTest, EpcC1G2RequestsCarryTheirFieldsInOrder) {
  int &e = errorCode;
  unsigned char *b = buffer;
  const std::vector<RequestCase> cases = {
      {"inventory", [&](auto a) { return Inventory_G2(a, b, &total, &count, kPort); },
       request(0, 0x01), 5},
      {"read two TID words of a 12-byte EPC",
       [&](auto a) {
         // The three numbers before the password go out as 02 00 02 in the same order. With 0, 0,
         // 0 after the password, no mask bytes follow: 5 + 1 + 12 + 3 + 4 = 25 bytes.
         return ReadCard_G2(a, epc12.data(), 2, 0, 2, password.data(), 0, 0, 0, b, 12, &e, kPort);
       },
       request(0, 0x02, concat({{0x06}, kEpc12, {0x02, 0x00, 0x02}, kPassword})), 25},
      {"read with mask flag 1 adds the mask",
       [&](auto a) {
         // Mask flag 1 appends the two values before it, 2 and 6, after the password, which makes
         // the frame 27 bytes.
         return ReadCard_G2(a, epc12.data(), 3, 4, 1, password.data(), 2, 6, 1, b, 12, &e, kPort);
       },
       request(0, 0x02, concat({{0x06}, kEpc12, {0x03, 0x04, 0x01}, kPassword, {0x02, 0x06}})), 27},
      {"read with mask flag 2 sends no mask",
       [&](auto a) {
         // The same 2 and 6 are given, but flag 2 leaves them off the wire.
         return ReadCard_G2(a, epc12.data(), 3, 4, 1, password.data(), 2, 6, 2, b, 12, &e, kPort);
       },
       request(0, 0x02, concat({{0x06}, kEpc12, {0x03, 0x04, 0x01}, kPassword})), 25},
      {"odd EPC length: two words, five bytes",
       [&](auto a) {
         return ReadCard_G2(a, epc5.data(), 1, 2, 1, password.data(), 0, 0, 0, b, 5, &e, kPort);
       },
       request(0, 0x02, concat({{0x02}, kEpc5, {0x01, 0x02, 0x01}, kPassword})), 18},
      {"write four bytes to a 12-byte EPC",
       [&](auto a) {
         // The byte count 4 is sent as word count 2, ahead of the EPC's word count 6. The data's
         // bytes come before the password.
         return WriteCard_G2(a, epc12.data(), 3, 0, 4, data4.data(), password.data(), 0, 0, 0, 0,
                             12, &e, kPort);
       },
       request(0, 0x03, concat({{0x02, 0x06}, kEpc12, {0x03, 0x00}, kData4, kPassword})), 29},
      {"odd write length: one word, three bytes, with mask",
       [&](auto a) {
         // Three bytes are sent as word count 1, and only AABB CC is sent. Mask values 0 and 4
         // follow the password: 5 + 2 + 12 + 2 + 3 + 4 + 2 = 30.
         return WriteCard_G2(a, epc12.data(), 1, 2, 3, data4.data(), password.data(), 0, 4, 1, 0,
                             12, &e, kPort);
       },
       request(
           0, 0x03,
           concat({{0x01, 0x06}, kEpc12, {0x01, 0x02}, hex("AABBCC"), kPassword, {0x00, 0x04}})),
       30},
      {"block write",
       [&](auto a) {
         // Same layout as the write, under command 0x10. The 0x7777 argument shows up nowhere in
         // the expected bytes.
         return WriteBlock_G2(a, epc12.data(), 3, 8, 4, data4.data(), password.data(), 0, 0, 0,
                              0x7777, 12, &e, kPort);
       },
       request(0, 0x10, concat({{0x02, 0x06}, kEpc12, {0x03, 0x08}, kData4, kPassword})), 29},
      {"write EPC",
       [&](auto a) { return WriteEPC_G2(a, password.data(), epc12.data(), 12, &e, kPort); },
       request(0, 0x04, concat({{0x06}, kPassword, kEpc12})), 22},
      {"kill with mask",
       [&](auto a) { return DestroyCard_G2(a, epc12.data(), kill.data(), 1, 2, 1, 12, &e, kPort); },
       request(0, 0x05, concat({{0x06}, kEpc12, kKillPassword, {0x01, 0x02}})), 24},
      {"lock",
       [&](auto a) {
         // Both of the 4 and 2 go out before the password, and no mask is sent because the flag is
         // 0.
         return SetCardProtect_G2(a, epc12.data(), 4, 2, password.data(), 0, 0, 0, 12, &e, kPort);
       },
       request(0, 0x06, concat({{0x06}, kEpc12, {0x04, 0x02}, kPassword})), 24},
      {"erase",
       [&](auto a) {
         return EraseCard_G2(a, epc12.data(), 3, 4, 8, password.data(), 0, 0, 0, 12, &e, kPort);
       },
       request(0, 0x07, concat({{0x06}, kEpc12, {0x03, 0x04, 0x08}, kPassword})), 25},
      {"read-protect one tag",
       [&](auto a) {
         return SetReadProtect_G2(a, epc12.data(), password.data(), 0, 0, 0, 12, &e, kPort);
       },
       request(0, 0x08, concat({{0x06}, kEpc12, kPassword})), 22},
      {"read-protect every tag",
       [&](auto a) { return SetMultiReadProtect_G2(a, password.data(), &e, kPort); },
       request(0, 0x09, kPassword), 9},
      {"remove read protection",
       [&](auto a) { return RemoveReadProtect_G2(a, password.data(), &e, kPort); },
       request(0, 0x0A, kPassword), 9},
      {"check read protection",
       [&](auto a) { return CheckReadProtected_G2(a, &byteOut, &e, kPort); }, request(0, 0x0B), 5},
      {"EAS on, with mask",
       [&](auto a) {
         // The single 0x01 comes straight after the password, and the mask 00 0C comes last.
         return SetEASAlarm_G2(a, epc12.data(), password.data(), 0, 12, 1, 1, 12, &e, kPort);
       },
       request(0, 0x0C, concat({{0x06}, kEpc12, kPassword, {0x01}, {0x00, 0x0C}})), 25},
      {"check EAS", [&](auto a) { return CheckEASAlarm_G2(a, &e, kPort); }, request(0, 0x0D), 5},
      {"lock user block",
       [&](auto a) {
         // The block number 2 is the last data byte, after the password.
         return LockUserBlock_G2(a, epc12.data(), password.data(), 0, 0, 0, 2, 12, &e, kPort);
       },
       request(0, 0x0E, concat({{0x06}, kEpc12, kPassword, {0x02}})), 23},
  };
  expectRequests(cases);
}

// The same frame layout as the EPC commands, for the 6B tag commands and for the Wiegand and
// work-mode settings.
TEST_F(TagRequestsTest, Iso6BAndWorkModeRequestsCarryTheirFieldsInOrder) {
  int &e = errorCode;
  unsigned char *b = buffer;
  const std::vector<RequestCase> cases = {
      {"single inventory", [&](auto a) { return Inventory_6B(a, b, kPort); }, request(0, 0x50), 5},
      {"conditional inventory",
       [&](auto a) { return inventory2_6B(a, 2, 0x10, 0xC0, content.data(), b, &count, kPort); },
       request(0, 0x51, concat({{0x02, 0x10, 0xC0}, sequence(8, 0x41)})), 16},
      {"read 8 bytes from 0x12",
       [&](auto a) { return ReadCard_6B(a, id.data(), 0x12, 8, b, &e, kPort); },
       request(0, 0x52, concat({{0x12}, kId, {0x08}})), 15},
      {"write 4 bytes: six zero bytes follow the data",
       [&](auto a) {
         // Six zero bytes follow the data whatever its length: 5 + 1 + 8 + 4 + 6 = 24 bytes.
         return WriteCard_6B(a, id.data(), 0x20, data4.data(), 4, &byteOut, &e, kPort);
       },
       request(0, 0x53, concat({{0x20}, kId, kData4, Bytes(6, 0)})), 24},
      {"check lock", [&](auto a) { return CheckLock_6B(a, id.data(), 0x30, &byteOut, &e, kPort); },
       request(0, 0x54, concat({{0x30}, kId})), 14},
      {"lock byte", [&](auto a) { return LockByte_6B(a, id.data(), 0x31, &e, kPort); },
       request(0, 0x55, concat({{0x31}, kId})), 14},
      {"Wiegand 2, 0, 10, 15", [&](auto a) { return SetWGParameter(a, 2, 0, 10, 15, kPort); },
       request(0, 0x34, {0x02, 0x00, 0x0A, 0x0F}), 9},
      {"work mode block", [&](auto a) { return SetWorkMode(a, workModeBlock.data(), kPort); },
       request(0, 0x35, hex("010204000300")), 11},
      {"read work mode", [&](auto a) { return GetWorkModeParameter(a, b, kPort); },
       request(0, 0x36), 5},
  };
  expectRequests(cases);
}

// In the read frame, the password sits at bytes 15 to 18: after Len, address, command, word count,
// 8 EPC bytes and 3 more. A 2-byte 6B write puts its six trailing bytes at 14 to 19, over that
// same place.
TEST_F(TagRequestsTest, WriteCard6BNeverResendsAnEarlierPassword) {
  // The read's password lies where the 6B write's trailing bytes go.
  const Bytes epc8 = sequence(8);
  const Bytes secret = hex("A1B2C3D4");
  unsigned char address = 0;
  // The return value is not checked; only the frame sent matters here.
  ReadCard_G2(&address, const_cast<uint8_t *>(epc8.data()), 3, 0, 1,
              const_cast<uint8_t *>(secret.data()), 0, 0, 0, buffer, 8, &errorCode, kPort);
  ASSERT_TRUE(line->waitForFrames(1, 1000));
  const Bytes read = lastRequest();
  // This proves that the secret really was at bytes 15 to 18, so a leak would land inside the
  // later write's trailing bytes.
  ASSERT_EQ(Bytes(read.begin() + 15, read.begin() + 19), secret);
  line->clearReceivedFrames();
  WriteCard_6B(&address, id.data(), 0x20, data4.data(), 2, &byteOut, &errorCode, kPort);
  ASSERT_TRUE(line->waitForFrames(1, 1000));
  EXPECT_EQ(lastRequest(), request(0, 0x53, concat({{0x20}, kId, hex("AABB"), Bytes(6, 0)})));
}

// Every refused case adds up to exactly 257 bytes, which is Len 256 and does not fit one byte. The
// read with mask, for example, is 5 + 1 + 242 + 3 + 4 + 2 = 257; the 6B write is 5 + 1 + 8 + 237 +
// 6 = 257.
TEST_F(TagRequestsTest, RequestsLongerThanAFrameAreRefusedUnsent) {
  Bytes epc(255, 0xE1), data(255, 0xDA);
  uint8_t *p = password.data();
  uint8_t *d = data.data();
  struct Case {
    const char *name;
    std::function<int(unsigned char *, int *)> call;
  } cases[] = {
      {"read, Len 256 with mask",
       [&](auto a, auto e) {
         return ReadCard_G2(a, epc.data(), 3, 0, 1, p, 0, 1, 1, buffer, 242, e, kPort);
       }},
      {"read, Len 256",
       [&](auto a, auto e) {
         return ReadCard_G2(a, epc.data(), 3, 0, 1, p, 0, 1, 0, buffer, 244, e, kPort);
       }},
      {"write",
       [&](auto a, auto e) {
         return WriteCard_G2(a, epc.data(), 3, 0, 44, d, p, 0, 0, 0, 0, 200, e, kPort);
       }},
      {"block write with mask",
       [&](auto a, auto e) {
         return WriteBlock_G2(a, epc.data(), 3, 0, 2, d, p, 0, 1, 1, 0, 240, e, kPort);
       }},
      {"write EPC", [&](auto a, auto e) { return WriteEPC_G2(a, p, epc.data(), 247, e, kPort); }},
      {"kill with mask",
       [&](auto a, auto e) { return DestroyCard_G2(a, epc.data(), p, 0, 1, 1, 245, e, kPort); }},
      {"lock with mask",
       [&](auto a, auto e) {
         return SetCardProtect_G2(a, epc.data(), 4, 2, p, 0, 1, 1, 243, e, kPort);
       }},
      {"erase",
       [&](auto a, auto e) {
         return EraseCard_G2(a, epc.data(), 3, 0, 1, p, 0, 0, 0, 244, e, kPort);
       }},
      {"read-protect",
       [&](auto a, auto e) { return SetReadProtect_G2(a, epc.data(), p, 0, 0, 0, 247, e, kPort); }},
      {"EAS",
       [&](auto a, auto e) { return SetEASAlarm_G2(a, epc.data(), p, 0, 0, 0, 1, 246, e, kPort); }},
      {"user block with mask",
       [&](auto a, auto e) {
         return LockUserBlock_G2(a, epc.data(), p, 0, 1, 1, 0, 244, e, kPort);
       }},
      {"6B write of 237 bytes",
       [&](auto a, auto e) { return WriteCard_6B(a, id.data(), 0, d, 237, &byteOut, e, kPort); }},
  };
  // The sentinels show that a refused call writes nothing back: not the address, not the error
  // code and not the 6B written count.
  for (const Case &c : cases) {
    unsigned char address = 0x42;
    int error = 0x5A5A;
    byteOut = 0x77;
    // 0xFF is the result of each refusal here.
    EXPECT_EQ(c.call(&address, &error), 0xFF) << c.name;
    EXPECT_EQ(address, 0x42) << c.name;
    EXPECT_EQ(error, 0x5A5A) << c.name;
    EXPECT_EQ(byteOut, 0x77) << c.name;
  }
  // The longest requests that fit go out: 256 bytes on the wire.
  unsigned char address = 0;
  // One byte less than the refused cases: 236 data bytes and a 241-byte EPC give 256-byte frames,
  // that is Len 255.
  WriteCard_6B(&address, id.data(), 0, d, 236, &byteOut, &errorCode, kPort);
  ReadCard_G2(&address, epc.data(), 3, 0, 1, p, 0, 1, 1, buffer, 241, &errorCode, kPort);
  // The refused calls were never waited for, so finding exactly these two frames is what shows
  // that none of them was sent.
  ASSERT_TRUE(line->waitForFrames(2, 1000));
  const auto frames = line->receivedFrames();
  ASSERT_EQ(frames.size(), 2u) << "a refused request reached the reader";
  EXPECT_EQ(frames[0][2], 0x53);
  EXPECT_EQ(frames[0].size(), 256u);
  EXPECT_EQ(frames[1][2], 0x02);
  EXPECT_EQ(frames[1].size(), 256u);
}

// ---- Traffic log --------------------------------------------------------------------

trafficlog::LocalTime fixedClock() {
  // A fixed time makes the log's file name 2403051407.log and each line's prefix "[14:07:09 123]"
  // known in advance.
  return {2024, 3, 5, 14, 7, 9, 123};
}

class PasswordLogTest : public TagRequestsTest {
 protected:
  // The temporary folder, the writelog.txt that says "on" and the fixed clock are all in place
  // before the base SetUp opens the port, so that opening already runs under them.
  void SetUp() override {
    previous = fs::current_path();
    // The process id keeps test processes that run at the same time out of each other's folders.
    // remove_all clears anything left from an earlier run.
    folder = fs::temp_directory_path() / ("korvane-taglog-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::current_path(folder);
    std::ofstream(folder / "writelog.txt") << "on";
    trafficlog::setClock(&fixedClock);
    TagRequestsTest::SetUp();
    // A port that logged before logs its identification too: start afresh.
    fs::remove(folder / "2403051407.log");
  }
  // The base TearDown runs first. Only then are the clock reset and the old working directory
  // restored, and the folder is deleted after it has been left.
  void TearDown() override {
    TagRequestsTest::TearDown();
    trafficlog::setClock(nullptr);
    fs::current_path(previous);
    fs::remove_all(folder);
  }
  // Returns, in file order, the lines that start with the fixed timestamp and the direction. rfind
  // with position 0 is a starts-with test.
  std::vector<std::string> lines(const char *direction) {
    std::ifstream in(folder / "2403051407.log");
    std::vector<std::string> result;
    const std::string prefix = std::string("[14:07:09 123]; ") + direction;
    for (std::string text; std::getline(in, text);)
      if (text.rfind(prefix, 0) == 0) result.push_back(text);
    return result;
  }
  fs::path previous, folder;
};

// The sent line of `frame`.  With a password at `secretAt`, the password
// and the CRC, from which the password could be worked out, are masked.
std::string sentLine(const Bytes &frame, std::optional<size_t> secretAt = std::nullopt) {
  // Each byte prints as two upper-case hex digits and a space, and the line ends with "; ".
  std::string text = "[14:07:09 123]; W ; ";
  char hexByte[4];
  for (size_t i = 0; i < frame.size(); ++i) {
    // For the 25-byte read, secretAt is 3 + 16 = 19: bytes 19 to 22 hold the password, 23 and 24
    // the CRC, and all six print as "**".
    const bool hidden =
        secretAt && ((i >= *secretAt && i < *secretAt + 4) || i + 2 >= frame.size());
    if (hidden) {
      text += "** ";
    } else {
      // "%02X " needs three characters and the terminator, which exactly fills hexByte.
      std::snprintf(hexByte, sizeof hexByte, "%02X ", frame[i]);
      text += hexByte;
    }
  }
  return text + "; ";
}

// Every case has the password in a different place. `before` and `after` rebuild the frame the
// call sends, and sentLine masks it.
TEST_F(PasswordLogTest, PasswordsAreMaskedInSentLines) {
  int &e = errorCode;
  uint8_t *p = password.data();
  struct Case {
    Call call;
    uint8_t command;
    Bytes before, after;  // request data around the password
  } cases[] = {
      {[&](auto a) {
         return ReadCard_G2(a, epc12.data(), 3, 0, 1, p, 0, 0, 0, buffer, 12, &e, kPort);
       },
       0x02,
       concat({{0x06}, kEpc12, {0x03, 0x00, 0x01}}),
       {}},
      {[&](auto a) {
         return WriteCard_G2(a, epc12.data(), 3, 0, 4, data4.data(), p, 1, 2, 1, 0, 12, &e, kPort);
       },
       0x03,
       concat({{0x02, 0x06}, kEpc12, {0x03, 0x00}, kData4}),
       {0x01, 0x02}},
      {[&](auto a) {
         return WriteBlock_G2(a, epc12.data(), 3, 0, 4, data4.data(), p, 0, 0, 0, 0, 12, &e, kPort);
       },
       0x10,
       concat({{0x02, 0x06}, kEpc12, {0x03, 0x00}, kData4}),
       {}},
      {[&](auto a) { return WriteEPC_G2(a, p, epc12.data(), 12, &e, kPort); },
       0x04,
       {0x06},
       kEpc12},
      {[&](auto a) { return DestroyCard_G2(a, epc12.data(), kill.data(), 0, 0, 0, 12, &e, kPort); },
       0x05,
       concat({{0x06}, kEpc12}),
       {}},
      {[&](auto a) { return SetCardProtect_G2(a, epc12.data(), 1, 2, p, 0, 0, 0, 12, &e, kPort); },
       0x06,
       concat({{0x06}, kEpc12, {0x01, 0x02}}),
       {}},
      {[&](auto a) { return EraseCard_G2(a, epc12.data(), 3, 0, 1, p, 0, 0, 0, 12, &e, kPort); },
       0x07,
       concat({{0x06}, kEpc12, {0x03, 0x00, 0x01}}),
       {}},
      {[&](auto a) { return SetReadProtect_G2(a, epc12.data(), p, 0, 0, 0, 12, &e, kPort); },
       0x08,
       concat({{0x06}, kEpc12}),
       {}},
      {[&](auto a) { return SetMultiReadProtect_G2(a, p, &e, kPort); }, 0x09, {}, {}},
      {[&](auto a) { return RemoveReadProtect_G2(a, p, &e, kPort); }, 0x0A, {}, {}},
      {[&](auto a) { return SetEASAlarm_G2(a, epc12.data(), p, 0, 0, 0, 1, 12, &e, kPort); },
       0x0C,
       concat({{0x06}, kEpc12}),
       {0x01}},
      {[&](auto a) { return LockUserBlock_G2(a, epc12.data(), p, 0, 0, 0, 3, 12, &e, kPort); },
       0x0E,
       concat({{0x06}, kEpc12}),
       {0x03}},
  };
  std::vector<std::string> expected;
  for (const Case &c : cases) {
    unsigned char address = 0;
    c.call(&address);
    // The kill command (0x05) sends the kill password; every other case sends the access password.
    const Bytes &secret = c.command == 0x05 ? kKillPassword : kPassword;
    expected.push_back(
        sentLine(request(0, c.command, concat({c.before, secret, c.after})), 3 + c.before.size()));
  }
  // Each call must have logged exactly one sent line, in call order, and nothing else may be sent
  // in between.
  EXPECT_EQ(lines("W ;"), expected);
  EXPECT_FALSE(lines("R ;").empty()) << "answers are logged in full";

  // A request without a password is logged in full, CRC included.
  unsigned char address = 0;
  // Its frame has no password, so sentLine gets no position and prints every byte, CRC included.
  Inventory_G2(&address, buffer, &total, &count, kPort);
  EXPECT_EQ(lines("W ;").back(), sentLine(request(0, 0x01)));
}

// The reader sends eight bytes without being asked. The pause gives them time to arrive before
// they are fetched.
TEST_F(PasswordLogTest, ActiveModeDataIsNotLogged) {
  line->sendRaw(hex("0600EE00AABB1234"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int length = 0;
  ASSERT_EQ(ReadActiveModeData(buffer, &length, kPort), 0);
  // All eight raw bytes are returned, yet neither direction gains a log line.
  EXPECT_EQ(length, 8);
  EXPECT_EQ(lines("R ;"), std::vector<std::string>{});
  EXPECT_EQ(lines("W ;"), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvane::testing
