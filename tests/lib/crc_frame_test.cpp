// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Korvane.h"
#include "crc16.h"
#include "frame.h"

namespace {

// The nine ASCII digits are the usual CRC check input, so the expected value pins preset,
// polynomial and bit order together.
TEST(Crc16, MatchesTheCatalogueCheckValue) {
  const char digits[] = "123456789";
  EXPECT_EQ(korvane::crc16(reinterpret_cast<const uint8_t *>(digits), 9), 0x6F91);
}

// The CRC over the first three bytes is appended low byte first: frame[3] holds 0x19 and frame[4]
// holds 0x95.
TEST(Crc16, GetCrcAppendsLowByteFirst) {
  unsigned char frame[5] = {0x04, 0xFF, 0x21, 0, 0};
  GetCRC(frame, 3);
  EXPECT_EQ(frame[3], 0x19);
  EXPECT_EQ(frame[4], 0x95);
}

// The CRC bytes are passed as part of the five-byte length; the test also expects the two bytes
// after them to be zeroed, hence the seven-byte buffer.
TEST(Crc16, CheckCrcLeavesZeroRemainderAfterAValidFrame) {
  unsigned char frame[7] = {0x04, 0xFF, 0x21, 0x19, 0x95, 0xAA, 0xBB};
  EXPECT_EQ(CheckCRC(frame, 5), 0);
  EXPECT_EQ(frame[5], 0x00);
  EXPECT_EQ(frame[6], 0x00);
}

// Bit 13, for example, flips bit 5 of frame[1]; every flip must give the mismatch result 0x31.
TEST(Crc16, AnySingleFlippedBitIsDetected) {
  const unsigned char good[5] = {0x04, 0xFF, 0x21, 0x19, 0x95};
  for (int bit = 0; bit < 40; ++bit) {
    unsigned char frame[7];
    std::memcpy(frame, good, 5);
    frame[bit / 8] ^= static_cast<unsigned char>(1 << (bit % 8));
    EXPECT_EQ(CheckCRC(frame, 5), 0x31) << "bit " << bit;
  }
}

// With nothing to cover, the preset 0xFFFF is written unchanged, and a negative length acts as
// zero.
TEST(Crc16, EmptyOrNegativeLengthWritesPresetAtTheStart) {
  for (int length : {0, -3}) {
    unsigned char buffer[2] = {0, 0};
    GetCRC(buffer, length);
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(buffer[1], 0xFF);
  }
}

// The first byte counts the bytes after it, so 0x05 needs six in all; 0x03 and 0x00 are too small
// for any answer.
TEST(Frame, CompleteOnlyWithAPlausibleLengthAndAllItsBytes) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool complete;
  } cases[] = {
      {{}, false},
      {{0x05, 0x00, 0x21, 0x00}, false},
      {{0x05, 0x00, 0x21, 0x00, 0x11, 0x22}, true},
      {{0x05, 0x00, 0x21, 0x00, 0x11, 0x22, 0x99}, true},  // more follows the frame
      {{0x03, 0x00, 0x21, 0x00}, false},                   // too short to be an answer
      {{0x00}, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(korvane::answerComplete(c.bytes.data(), c.bytes.size()), c.complete)
        << "size " << c.bytes.size();
}

// Data is placed from frame[3] before sealing; one data byte gives length byte 5 and six bytes in
// all, and too much data returns 0.
TEST(Frame, SealedRequestCarriesLengthAddressCommandAndCrc) {
  uint8_t frame[korvane::kMaxFrame] = {};
  frame[3] = 0x1E;
  ASSERT_EQ(korvane::sealRequest(frame, 0x00, 0x2F, 1), 6u);
  EXPECT_EQ(frame[0], 0x05);
  EXPECT_EQ(frame[1], 0x00);
  EXPECT_EQ(frame[2], 0x2F);
  EXPECT_TRUE(korvane::frameCrcValid(frame, 6));
  EXPECT_EQ(korvane::sealRequest(frame, 0, 0x2F, korvane::kMaxRequestData + 1), 0u);
}

TEST(SampleExports, BehaveAsDocumented) {
  EXPECT_EQ(fnKorvane(), 42);
  EXPECT_EQ(nKorvane, 0);
  CKorvane a, b;
  EXPECT_EQ(&(a = b), &a);
}

}  // namespace
