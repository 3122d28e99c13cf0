// What the tag commands take from an answer beyond its status.
#pragma once

#include <cstdint>

#include "transaction_internal.h"

namespace korvane {

// An answer without data (Len 5) ends in its CRC: the first data byte it
// does not carry reads as 0 rather than as the CRC's low byte.
inline uint8_t firstDataByte(const Answer &answer) {
  return answer.dataLength() > 0 ? answer.data()[0] : 0;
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
