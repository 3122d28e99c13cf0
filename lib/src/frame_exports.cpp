// SPDX-License-Identifier: MIT
// The CRC-16 exports, over the library's own CRC (crc16.h).  The library
// itself checks frames with frameCrcValid, which writes nothing.
#include <cstddef>
#include <cstdint>

#include "Korvane.h"
#include "crc16.h"

KORVANE_API void KORVANE_CALL GetCRC(unsigned char *Buffer, int Length) {
  const uint16_t crc = Length > 0 ? korvane::crc16(Buffer, static_cast<size_t>(Length)) : 0xFFFF;
  const size_t at = Length > 0 ? static_cast<size_t>(Length) : 0;
  Buffer[at] = static_cast<unsigned char>(crc & 0xFF);
  Buffer[at + 1] = static_cast<unsigned char>(crc >> 8);
}

KORVANE_API int KORVANE_CALL CheckCRC(unsigned char *Buffer, int Length) {
  GetCRC(Buffer, Length);
  const size_t at = Length > 0 ? static_cast<size_t>(Length) : 0;
  return Buffer[at] == 0 && Buffer[at + 1] == 0 ? KORVANE_OK : KORVANE_CRC_ERROR;
}
