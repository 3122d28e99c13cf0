// SPDX-License-Identifier: MIT
// Wire format shared by requests and answers:
//   Len, Adr, Cmd, [Status,] data..., CRC low, CRC high
// Len counts the bytes after itself, so a frame is Len + 1 bytes long.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crc16.h"

namespace korvane {

constexpr size_t kMaxFrame = 256;        // Len is one byte
constexpr size_t kMaxRequestData = 251;  // Len 255 minus Adr, Cmd and CRC
constexpr size_t kAnswerHeader = 4;      // Len, Adr, reCmd, Status
constexpr int kMinCompleteLen = 4;       // a length byte of 3 or less never completes

// The answer collected so far is whole: its length byte announces a
// plausible frame and at least that frame has arrived.  Bytes past it are
// not part of the answer.
constexpr bool answerComplete(const uint8_t *bytes, size_t received) {
  return received > 0 && bytes[0] >= kMinCompleteLen && received >= size_t{bytes[0]} + 1;
}

constexpr size_t frameLength(const uint8_t *bytes) {
  return size_t{bytes[0]} + 1;
}

inline void appendCrc(uint8_t *frame, size_t covered) {
  const uint16_t crc = crc16(frame, covered);
  frame[covered] = static_cast<uint8_t>(crc & 0xFF);
  frame[covered + 1] = static_cast<uint8_t>(crc >> 8);
}

// Writes Len, Adr, Cmd and the CRC around `dataLen` data bytes already at
// frame + 3.  Returns the frame length, or 0 when the data cannot fit a frame.
inline size_t sealRequest(uint8_t *frame, uint8_t address, uint8_t command, size_t dataLen) {
  if (dataLen > kMaxRequestData) return 0;
  const size_t len = 4 + dataLen;
  frame[0] = static_cast<uint8_t>(len);
  frame[1] = address;
  frame[2] = command;
  appendCrc(frame, len - 1);
  return len + 1;
}

// Builds a whole answer frame (as the reader sends it) into `out`, which
// must hold kMaxFrame bytes; returns its length, or 0 when it cannot fit.
inline size_t buildAnswer(uint8_t *out, uint8_t address, uint8_t command, uint8_t status,
                          const uint8_t *data, size_t dataLen) {
  if (dataLen > kMaxFrame - 6) return 0;
  const size_t len = 5 + dataLen;
  out[0] = static_cast<uint8_t>(len);
  out[1] = address;
  out[2] = command;
  out[3] = status;
  for (size_t i = 0; i < dataLen; ++i) out[4 + i] = data[i];
  appendCrc(out, len - 1);
  return len + 1;
}

}  // namespace korvane
