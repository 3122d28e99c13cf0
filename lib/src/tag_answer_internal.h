// SPDX-License-Identifier: MIT
// What the tag commands take from an answer beyond its status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "transaction_internal.h"

namespace korvane {

// An answer without data (Len 5) ends in its CRC: the first data byte it
// does not carry reads as 0 rather than as the CRC's low byte.
inline uint8_t firstDataByte(const Answer &answer) {
  return answer.dataLength() > 0 ? answer.data()[0] : 0;
}

// `count` bytes, as many as a command asks for, from `available` bytes of
// answer data: what the answer does not carry is zero (its CRC is not data).
inline void copyData(uint8_t *to, const uint8_t *from, size_t available, size_t count) {
  const size_t carried = count < available ? count : available;
  if (carried > 0) std::memcpy(to, from, carried);
  if (count > carried) std::memset(to + carried, 0, count - carried);
}

// A success answer that does not carry what its command takes is not tag
// data: it fails as a broken answer would, and nothing is written.
inline bool shortOfData(const Answer &answer, size_t needed) {
  return answer.status() == 0 && answer.dataLength() < needed;
}

// -1 after status 0, the tag's error code after 0xFC (0, "other error",
// when the reader sent none), untouched otherwise.
inline void recordTagError(const Answer &answer, int *errorCode) {
  if (answer.status() == 0)
    *errorCode = -1;
  else if (answer.status() == 0xFC)
    *errorCode = firstDataByte(answer);
}

}  // namespace korvane
