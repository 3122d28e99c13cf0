// SPDX-License-Identifier: MIT
// CRC-16 of the reader's frames: polynomial 0x8408 (0x1021 reflected),
// preset 0xFFFF, no final XOR, appended low byte first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane {

constexpr uint16_t crc16(const uint8_t *bytes, size_t count) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit)
      crc =
          (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

// A frame whose CRC is right leaves a zero remainder when its CRC bytes are
// run through the register too.
constexpr bool frameCrcValid(const uint8_t *frame, size_t count) {
  return count >= 2 && crc16(frame, count) == 0;
}

}  // namespace korvane
