// SPDX-License-Identifier: MIT
// What the tag and work-mode commands take from answers, and when they
// touch their out-parameters.
#include <cstring>
#include <functional>
#include <initializer_list>

#include "tag_fixture.h"

namespace korvane::testing {
namespace {

// Address the simulated reader puts in its answers. It differs from the 0xFF each test presets, so
// a write-back shows up.
constexpr uint8_t kReaderAddress = 0x07;
// Preset into integer out-parameters to tell an untouched value from one the call wrote.
constexpr int kUntouched = 0x5A5A;

class TagAnswersTest : public TagReaderTest {
 protected:
  // Only the address differs from the default reader configuration.
  sim::ReaderConfig readerConfig() const override {
    sim::ReaderConfig config;
    config.address = kReaderAddress;
    return config;
  }
  // Every command answered with this status and data from now on.
  void answerAll(uint8_t status, Bytes data = {}) {
    // Command codes 0x00 to 0x5F all get the same answer. The lambda copies status and data, so
    // they outlive this call.
    for (int code = 0; code < 0x60; ++code) {
      if (code == 0x21) continue;  // keep identification working
      line->reader().setHandler(static_cast<uint8_t>(code),
                                [=](sim::Reader &r, const sim::Request &q) {
                                  return std::vector<Bytes>{r.frame(q.command, status, data)};
                                });
    }
  }

  // epc is 12 bytes to match the EPC length 12 the calls pass; id is an eight-byte 6B ID and block
  // a six-byte work-mode block.
  Bytes epc = Bytes(12, 0xE1), id = Bytes(8, 0x1D), password = Bytes(4, 0x99),
        block = Bytes(6, 0x01);
  // Scratch output, filled with 0xAB before a check so bytes the call left alone can be seen.
  unsigned char out[2048];
  unsigned char byteOut = 0xAB;
  int count = kUntouched, total = kUntouched;
};

// One command under test. writesAddressBack tells whether a successful call stores the reader's
// address in comAdr, and hasErrorCode whether errorCode is a parameter of that command at all.
struct CommandCase {
  const char *name;
  bool writesAddressBack;
  bool hasErrorCode;
  std::function<int(unsigned char *comAdr, int *errorCode)> call;
};

// Every command is run against every answer below, so the shared rules for the return value,
// errorCode and comAdr are checked together.
TEST_F(TagAnswersTest, ErrorCodeAndAddressFollowTheStatus) {
  // Short aliases that the lambdas capture by reference.
  uint8_t *e = epc.data(), *p = password.data(), *i = id.data();
  unsigned char *o = out;
  const CommandCase cases[] = {
      {"ReadCard_G2", true, true,
       [&](auto a, auto c) { return ReadCard_G2(a, e, 3, 0, 1, p, 0, 0, 0, o, 12, c, kPort); }},
      {"WriteCard_G2", true, true,
       [&](auto a, auto c) { return WriteCard_G2(a, e, 3, 0, 2, o, p, 0, 0, 0, 0, 12, c, kPort); }},
      {"WriteBlock_G2", true, true,
       [&](auto a, auto c) {
         return WriteBlock_G2(a, e, 3, 0, 2, o, p, 0, 0, 0, 0, 12, c, kPort);
       }},
      {"WriteEPC_G2", false, true,
       [&](auto a, auto c) { return WriteEPC_G2(a, p, e, 12, c, kPort); }},
      {"DestroyCard_G2", false, true,
       [&](auto a, auto c) { return DestroyCard_G2(a, e, p, 0, 0, 0, 12, c, kPort); }},
      {"SetCardProtect_G2", false, true,
       [&](auto a, auto c) { return SetCardProtect_G2(a, e, 4, 2, p, 0, 0, 0, 12, c, kPort); }},
      {"EraseCard_G2", false, true,
       [&](auto a, auto c) { return EraseCard_G2(a, e, 3, 0, 1, p, 0, 0, 0, 12, c, kPort); }},
      {"SetReadProtect_G2", false, true,
       [&](auto a, auto c) { return SetReadProtect_G2(a, e, p, 0, 0, 0, 12, c, kPort); }},
      {"SetMultiReadProtect_G2", false, true,
       [&](auto a, auto c) { return SetMultiReadProtect_G2(a, p, c, kPort); }},
      {"RemoveReadProtect_G2", false, true,
       [&](auto a, auto c) { return RemoveReadProtect_G2(a, p, c, kPort); }},
      {"CheckReadProtected_G2", false, true,
       [&](auto a, auto c) { return CheckReadProtected_G2(a, &byteOut, c, kPort); }},
      {"SetEASAlarm_G2", true, true,
       [&](auto a, auto c) { return SetEASAlarm_G2(a, e, p, 0, 0, 0, 1, 12, c, kPort); }},
      {"CheckEASAlarm_G2", true, true,
       [&](auto a, auto c) { return CheckEASAlarm_G2(a, c, kPort); }},
      {"LockUserBlock_G2", false, true,
       [&](auto a, auto c) { return LockUserBlock_G2(a, e, p, 0, 0, 0, 1, 12, c, kPort); }},
      {"ReadCard_6B", false, true,
       [&](auto a, auto c) { return ReadCard_6B(a, i, 0x10, 4, o, c, kPort); }},
      {"WriteCard_6B", false, true,
       [&](auto a, auto c) { return WriteCard_6B(a, i, 0x10, o, 4, &byteOut, c, kPort); }},
      {"CheckLock_6B", false, true,
       [&](auto a, auto c) { return CheckLock_6B(a, i, 0x10, &byteOut, c, kPort); }},
      {"LockByte_6B", false, true,
       [&](auto a, auto c) { return LockByte_6B(a, i, 0x10, c, kPort); }},
      {"SetWGParameter", true, false,
       [&](auto a, auto) { return SetWGParameter(a, 0, 0, 10, 15, kPort); }},
      {"SetWorkMode", true, false,
       [&](auto a, auto) { return SetWorkMode(a, block.data(), kPort); }},
      {"GetWorkModeParameter", true, false,
       [&](auto a, auto) { return GetWorkModeParameter(a, o, kPort); }},
  };
  // One answer given to every command. expectedResult is the return value, and expectedError is
  // what errorCode must hold afterwards.
  struct Answer {
    const char *name;
    uint8_t status;
    Bytes data;
    bool corruptCrc;
    int expectedResult, expectedError;
  } answers[] = {
      // As much data as the longest of these takes (the work-mode block).
      {"status 0", 0x00, Bytes(9, 0x04), false, 0x00, -1},
      {"tag error 4", 0xFC, {0x04}, false, 0xFC, 4},
      {"tag error without its code", 0xFC, {}, false, 0xFC, 0},
      {"no tag", 0xFB, {}, false, 0xFB, kUntouched},
      {"access password wrong", 0x05, {0x04}, false, 0x05, kUntouched},
      {"CRC error", 0x00, {0x04}, true, 0x31, kUntouched},
  };
  // Handlers and faults are replaced for each row. setFaults takes the whole fault set, so the
  // corrupted CRC is on only for its own row.
  for (const Answer &answer : answers) {
    answerAll(answer.status, answer.data);
    line->setFaults({.corruptCrc = answer.corruptCrc});
    for (const CommandCase &c : cases) {
      unsigned char address = 0xFF;
      int error = kUntouched;
      EXPECT_EQ(c.call(&address, &error), answer.expectedResult) << c.name << ", " << answer.name;
      if (c.hasErrorCode) {
        // Per the table, errorCode is -1 on success, the tag's byte after 0xFC, and 0 when 0xFC
        // carries no byte. It stays untouched for other statuses and for the CRC error.
        EXPECT_EQ(error, answer.expectedError) << c.name << ", " << answer.name;
      }
      // Write-back needs both the command's habit and a zero result. For example, ReadCard_G2
      // answered with "tag error 4" returns 0xFC and leaves comAdr at 0xFF.
      const bool written = c.writesAddressBack && answer.expectedResult == 0;
      EXPECT_EQ(address, written ? kReaderAddress : 0xFF) << c.name << ", " << answer.name;
    }
  }
}

TEST_F(TagAnswersTest, InventoryWithoutDataOnlyClearsTheCount) {
  // An inventory answer with status 0xFB and no data sets count to 0 and writes nothing else:
  // total, comAdr and the list keep their presets.
  answerWith(0x01, {line->reader().frame(0x01, 0xFB)});
  std::memset(out, 0xAB, sizeof out);
  unsigned char address = 0xFF;
  EXPECT_EQ(Inventory_G2(&address, out, &total, &count, kPort), 0xFB);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(total, kUntouched);
  EXPECT_EQ(address, 0xFF);
  EXPECT_EQ(out[0], 0xAB);
}

TEST_F(TagAnswersTest, InventoryCopiesTheRecordsWhateverTheStatus) {
  // Two records, each a length byte 12 and twelve EPC bytes: 2 × 13 = 26 bytes.
  const Bytes records = concat({{12}, Bytes(12, 0x11), {12}, Bytes(12, 0x22)});
  // With the CRC damaged, the call returns 0x31 and leaves every out-parameter alone.
  line->setFaults({.corruptCrc = true});
  count = total = kUntouched;
  unsigned char address = 0xFF;
  EXPECT_EQ(Inventory_G2(&address, out, &total, &count, kPort), 0x31);
  EXPECT_EQ(count, kUntouched);
  EXPECT_EQ(total, kUntouched);
  EXPECT_EQ(address, 0xFF);
  line->setFaults({});
  // 0x03 last: after it the next inventory waits for the answer's next frame.
  for (const uint8_t status : std::initializer_list<uint8_t>{0x01, 0xFB, 0x03}) {
    // The data area is the record count 2 followed by the records, 27 bytes in all. The 26 bytes
    // after the count are copied, and their size goes into total.
    answerWith(0x01, {line->reader().frame(0x01, status, concat({{2}, records}))});
    std::memset(out, 0xAB, sizeof out);
    address = 0xFF;
    count = total = kUntouched;
    EXPECT_EQ(Inventory_G2(&address, out, &total, &count, kPort), status);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(total, 26);
    EXPECT_EQ(Bytes(out, out + 26), records);
    EXPECT_EQ(out[26], 0xAB) << "copied past the records";
    // Unlike the error answers, this one writes the address back whatever the inventory status.
    EXPECT_EQ(address, kReaderAddress);
  }
}

TEST_F(TagAnswersTest, ReadCopiesTheAnswersDataOnly) {
  // Three words are asked and six bytes answered. Exactly the answer's data is copied, so the
  // seventh byte keeps 0xAB.
  answerWith(0x02, {line->reader().frame(0x02, 0x00, hex("0102 0304 0506"))});
  std::memset(out, 0xAB, sizeof out);
  unsigned char address = 0xFF;
  int error = kUntouched;
  ASSERT_EQ(
      ReadCard_G2(&address, epc.data(), 3, 0, 3, password.data(), 0, 0, 0, out, 12, &error, kPort),
      0);
  EXPECT_EQ(Bytes(out, out + 7), hex("0102 0304 0506 AB"));
}

TEST_F(TagAnswersTest, ReadProtectionStateIsTheFirstDataByte) {
  // state takes the first data byte only from a status-0 answer that has one. A status-0 answer
  // without data and a 0xFB answer with data both leave the 0xAB preset.
  struct Case {
    Bytes answer;
    unsigned char expected;
  } cases[] = {
      {line->reader().frame(0x0B, 0x00, {1}), 1},
      {line->reader().frame(0x0B, 0x00, {0}), 0},
      {line->reader().frame(0x0B, 0x00), 0xAB},  // no data: a communication error
      {line->reader().frame(0x0B, 0xFB, {1}), 0xAB},
  };
  for (const Case &c : cases) {
    answerWith(0x0B, {c.answer});
    unsigned char address = 0xFF, state = 0xAB;
    int error = kUntouched;
    CheckReadProtected_G2(&address, &state, &error, kPort);
    EXPECT_EQ(state, c.expected);
  }
}

TEST_F(TagAnswersTest, SingleTag6BInventoryNeedsAFullIdAnswer) {
  // The ID is copied only when the answer's data is exactly eight bytes, even with status 0xFB; a
  // nine-byte answer leaves out alone. The address is never written back.
  struct Case {
    Bytes answer;
    Bytes expected;
  } cases[] = {
      {line->reader().frame(0x50, 0xFB), Bytes(8, 0xAB)},
      {line->reader().frame(0x50, 0x00, hex("E004 0102 0304 0506")), hex("E004 0102 0304 0506")},
      {line->reader().frame(0x50, 0xFB, hex("E004 0102 0304 0507")), hex("E004 0102 0304 0507")},
      {line->reader().frame(0x50, 0x00, hex("E004 0102 0304 0506 07")), Bytes(8, 0xAB)},
  };
  for (const Case &c : cases) {
    answerWith(0x50, {c.answer});
    std::memset(out, 0xAB, sizeof out);
    unsigned char address = 0xFF;
    Inventory_6B(&address, out, kPort);
    EXPECT_EQ(Bytes(out, out + 8), c.expected);
    EXPECT_EQ(address, 0xFF);
  }
}

TEST_F(TagAnswersTest, ConditionalInventoryCopiesEightBytesPerCountedId) {
  const Bytes ids = concat({Bytes(8, 0x01), Bytes(8, 0x02), Bytes(8, 0x03)});
  // The data is a count byte followed by eight-byte IDs, and count becomes the number of whole IDs
  // actually sent. For example, a count of 3 with one ID sets count to 1 and copies 8 bytes.
  struct Case {
    const char *name;
    Bytes answer;
    int expectedCount;
    Bytes expectedList;
  } cases[] = {
      {"no data", line->reader().frame(0x51, 0xFB), kUntouched, Bytes(25, 0xAB)},
      {"three IDs", line->reader().frame(0x51, 0x15, concat({{3}, ids})), 3, concat({ids, {0xAB}})},
      {"count above the IDs sent", line->reader().frame(0x51, 0x15, concat({{3}, Bytes(8, 0x01)})),
       1, concat({Bytes(8, 0x01), Bytes(17, 0xAB)})},
      {"count 0", line->reader().frame(0x51, 0xFB, {0}), 0, Bytes(25, 0xAB)},
      // Last: the next such query would wait for the answer's next frame.
      {"more follows", line->reader().frame(0x51, 0x17, concat({{3}, ids})), 3,
       concat({ids, {0xAB}})},
  };
  for (const Case &c : cases) {
    answerWith(0x51, {c.answer});
    std::memset(out, 0xAB, sizeof out);
    unsigned char address = 0xFF;
    count = kUntouched;
    inventory2_6B(&address, 0, 0, 0xFF, id.data(), out, &count, kPort);
    EXPECT_EQ(count, c.expectedCount) << c.name;
    // 25 bytes are compared, one past three IDs, to catch any copy beyond them.
    EXPECT_EQ(Bytes(out, out + 25), c.expectedList) << c.name;
  }
}

TEST_F(TagAnswersTest, Iso6BOutputsOnSuccessOnly) {
  unsigned char address = 0xFF;
  int error = kUntouched;

  // A read takes the count asked for; a short answer is no tag data.
  answerWith(0x52, {line->reader().frame(0x52, 0x00, hex("11223344 55667788"))});
  std::memset(out, 0xAB, sizeof out);
  ASSERT_EQ(ReadCard_6B(&address, id.data(), 0x10, 8, out, &error, kPort), 0);
  EXPECT_EQ(Bytes(out, out + 9), hex("11223344 55667788 AB"));
  answerWith(0x52, {line->reader().frame(0x52, 0x00, hex("11223344"))});
  std::memset(out, 0xAB, sizeof out);
  // Four bytes is short for an eight-byte read, so the call returns 0x30 and out stays untouched.
  EXPECT_EQ(ReadCard_6B(&address, id.data(), 0x10, 8, out, &error, kPort), 0x30);
  EXPECT_EQ(out[0], 0xAB);
  answerWith(0x52, {line->reader().frame(0x52, 0xFC, {0x0B})});
  std::memset(out, 0xAB, sizeof out);
  // A 0xFC answer also leaves out alone.
  EXPECT_EQ(ReadCard_6B(&address, id.data(), 0x10, 8, out, &error, kPort), 0xFC);
  EXPECT_EQ(out[0], 0xAB);

  answerWith(0x53, {line->reader().frame(0x53, 0x00)});
  byteOut = 0xAB;
  ASSERT_EQ(WriteCard_6B(&address, id.data(), 0x10, out, 4, &byteOut, &error, kPort), 0);
  // On success, the count out-parameter gets 4, the number of bytes given to write. The failing
  // status 0x10 leaves it at 0xAB.
  EXPECT_EQ(byteOut, 4);
  answerWith(0x53, {line->reader().frame(0x53, 0x10)});
  byteOut = 0xAB;
  EXPECT_EQ(WriteCard_6B(&address, id.data(), 0x10, out, 4, &byteOut, &error, kPort), 0x10);
  EXPECT_EQ(byteOut, 0xAB);

  answerWith(0x54, {line->reader().frame(0x54, 0xFC, {0x0B})});
  byteOut = 0xAB;
  error = kUntouched;
  EXPECT_EQ(CheckLock_6B(&address, id.data(), 0x10, &byteOut, &error, kPort), 0xFC);
  // The tag's error byte 0x0B reaches errorCode as 11, while the lock state keeps its preset.
  EXPECT_EQ(error, 11);
  EXPECT_EQ(byteOut, 0xAB);
  answerWith(0x54, {line->reader().frame(0x54, 0x00, {1})});
  EXPECT_EQ(CheckLock_6B(&address, id.data(), 0x10, &byteOut, &error, kPort), 0);
  EXPECT_EQ(byteOut, 1);
  EXPECT_EQ(address, 0xFF) << "6B commands never write the address back";
}

TEST_F(TagAnswersTest, WorkModeParametersAreTheWholeDataArea) {
  // Eleven bytes of data area (2+2+2+2+1+2) are all copied, and the byte after them is untouched.
  const Bytes area = hex("0200 0A0F 0102 0400 03 7766");
  answerWith(0x36, {line->reader().frame(0x36, 0x00, area)});
  std::memset(out, 0xAB, sizeof out);
  unsigned char address = 0xFF;
  ASSERT_EQ(GetWorkModeParameter(&address, out, kPort), 0);
  EXPECT_EQ(Bytes(out, out + area.size() + 1), concat({area, {0xAB}}));
  EXPECT_EQ(address, kReaderAddress);

  // From here the reader answers with command 0x35 whatever was asked, including the 0x36 of this
  // read.
  line->setFaults({.answerCommand = 0x35});
  std::memset(out, 0xAB, sizeof out);
  address = 0xFF;
  // GetWorkModeParameter rejects the mismatched answer with 0xEE and writes neither out nor
  // comAdr.
  EXPECT_EQ(GetWorkModeParameter(&address, out, kPort), 0xEE);
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(address, 0xFF);
  unsigned char settings[6] = {0, 2, 4, 0, 1, 0};
  EXPECT_EQ(SetWorkMode(&address, settings, kPort), 0) << "only the read compares the command";
}

}  // namespace
}  // namespace korvane::testing
