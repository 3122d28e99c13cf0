// SPDX-License-Identifier: MIT
// Command and status codes of the reader protocol, shared by the library
// and the simulated reader (the bit-rate codes are in korvane_domain.h).
#pragma once

#include <cstdint>

namespace korvane {

namespace cmd {
// Codes 0x01 to 0x10 are the G2 tag commands, in one run except that 0x0F has no name here, so
// kWriteBlockG2 follows kLockUserBlockG2 directly.
constexpr uint8_t kInventoryG2 = 0x01;
constexpr uint8_t kReadCardG2 = 0x02;
constexpr uint8_t kWriteCardG2 = 0x03;
constexpr uint8_t kWriteEpcG2 = 0x04;
constexpr uint8_t kDestroyCardG2 = 0x05;
constexpr uint8_t kSetCardProtectG2 = 0x06;
constexpr uint8_t kEraseCardG2 = 0x07;
constexpr uint8_t kSetReadProtectG2 = 0x08;
constexpr uint8_t kSetMultiReadProtectG2 = 0x09;
constexpr uint8_t kRemoveReadProtectG2 = 0x0A;
constexpr uint8_t kCheckReadProtectedG2 = 0x0B;
constexpr uint8_t kSetEasAlarmG2 = 0x0C;
constexpr uint8_t kCheckEasAlarmG2 = 0x0D;
constexpr uint8_t kLockUserBlockG2 = 0x0E;
constexpr uint8_t kWriteBlockG2 = 0x10;
// From 0x21 to 0x36 the codes are reader settings and queries, with unnamed gaps between them.
constexpr uint8_t kGetReaderInformation = 0x21;
constexpr uint8_t kWriteDfre = 0x22;
constexpr uint8_t kWriteComAdr = 0x24;
constexpr uint8_t kWriteScanTime = 0x25;
constexpr uint8_t kWriteBaud = 0x28;
constexpr uint8_t kSetPowerDbm = 0x2F;
constexpr uint8_t kSetWgParameter = 0x34;
constexpr uint8_t kSetWorkMode = 0x35;
constexpr uint8_t kGetWorkModeParameter = 0x36;
// The 6B commands take the consecutive codes 0x50 to 0x55.
constexpr uint8_t kInventory6B = 0x50;
constexpr uint8_t kInventory26B = 0x51;
constexpr uint8_t kReadCard6B = 0x52;
constexpr uint8_t kWriteCard6B = 0x53;
constexpr uint8_t kCheckLock6B = 0x54;
constexpr uint8_t kLockByte6B = 0x55;
}  // namespace cmd

// Status bytes the reader answers with.
namespace status {
constexpr uint8_t kOk = 0x00;
constexpr uint8_t kInventoryDone = 0x01;
// Done (0x01) and More (0x03) differ only in bit 0x02; the 6B pair below is the same two codes
// plus 0x14 (0x15 and 0x17).
constexpr uint8_t kInventoryMore = 0x03;
constexpr uint8_t kAccessPasswordWrong = 0x05;
constexpr uint8_t kKillPasswordWrong = 0x09;
constexpr uint8_t kKillPasswordZero = 0x0A;
constexpr uint8_t kAccessPasswordZero = 0x0C;
constexpr uint8_t kAlreadyProtected = 0x0D;
constexpr uint8_t kNotProtected = 0x0E;
// Codes 0x10 to 0x12 are the 6B lock results, kept apart from the G2 password and protection codes
// below 0x10.
constexpr uint8_t kBytesLocked6B = 0x10;
constexpr uint8_t kCannotLock6B = 0x11;
constexpr uint8_t kAlreadyLocked6B = 0x12;
constexpr uint8_t kInventoryDone6B = 0x15;
constexpr uint8_t kInventoryMore6B = 0x17;
// From 0xFB up to 0xFF the codes form one contiguous block of failures at the top of the byte
// range.
constexpr uint8_t kNoTag = 0xFB;
constexpr uint8_t kTagError = 0xFC;
constexpr uint8_t kLengthWrong = 0xFD;
constexpr uint8_t kIllegalCommand = 0xFE;
constexpr uint8_t kParameterError = 0xFF;
}  // namespace status

}  // namespace korvane
