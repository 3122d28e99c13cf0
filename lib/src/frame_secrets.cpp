// SPDX-License-Identifier: MIT
#include "frame_secrets.h"

#include <cstring>

#include "protocol_codes.h"

namespace korvane::secrets {

namespace {

constexpr size_t kPassword = 4;
constexpr size_t kData = 3;  // requests: Len, Adr, Cmd, then data
constexpr size_t kAnswerData = 4;
constexpr uint8_t kReservedBank = 0;

// The request data of a command that carries a password, in order:
// [write length in words] EPC length in words, EPC, `middle` fixed bytes
// (the first of them is the bank where `bank`), [write data], password,
// `after` fixed bytes, [MaskAdr, MaskLen].  EPC and write data go out whole
// while their word counts are halved, so an odd length is told apart only
// by the frame's length; every reading that fits the length counts.
struct Layout {
  bool writeData;
  size_t middle;
  size_t after;
  bool bank;
};

bool layoutOf(uint8_t command, Layout *layout) {
  using namespace korvane::cmd;
  switch (command) {
    case kReadCardG2:
    case kEraseCardG2:
      *layout = {false, 3, 0, command == kReadCardG2};
      return true;
    case kWriteCardG2:
    case kWriteBlockG2:
      *layout = {true, 2, 0, true};
      return true;
    case kDestroyCardG2:
    case kSetReadProtectG2:
      *layout = {false, 0, 0, false};
      return true;
    case kSetCardProtectG2:
      *layout = {false, 2, 0, false};
      return true;
    case kSetEasAlarmG2:
    case kLockUserBlockG2:
      *layout = {false, 0, 1, false};
      return true;
    default:
      return false;
  }
}

bool carriesSecret(uint8_t command) {
  Layout layout{};
  return layoutOf(command, &layout) || command == cmd::kWriteEpcG2 ||
         command == cmd::kSetMultiReadProtectG2 || command == cmd::kRemoveReadProtectG2;
}

void mark(uint8_t *secret, size_t at, size_t count, size_t size) {
  for (size_t i = at; i < at + count && i < size; ++i) secret[i] = 1;
}

// One request of `size` bytes: its secret bytes into secret[0, size).
// *reservedRead tells whether a read may be of the reserved bank.  False
// when the rules cannot place the bytes.
bool placeSecrets(const uint8_t *frame, size_t size, const Reading &reading, uint8_t *secret,
                  bool *reservedRead) {
  *reservedRead = false;
  if (size < kData + 2 || size != size_t{frame[0]} + 1) return false;
  const uint8_t command = frame[2];
  if (!carriesSecret(command)) return true;
  if (command == cmd::kWriteEpcG2) {
    // New EPC length in words, password, new EPC.
    if (size < kData + 1 + kPassword + 2) return false;
    mark(secret, kData + 1, kPassword, size);
    mark(secret, size - 2, 2, size);
    return true;
  }
  if (command == cmd::kSetMultiReadProtectG2 || command == cmd::kRemoveReadProtectG2) {
    if (size != kData + kPassword + 2) return false;
    mark(secret, kData, kPassword, size);
    mark(secret, size - 2, 2, size);
    return true;
  }
  Layout layout{};
  layoutOf(command, &layout);
  bool placed = false;
  const size_t start = kData + (layout.writeData ? 1 : 0);
  if (start + 1 > size) return false;
  const size_t epcWords = frame[start];
  const size_t writeWords = layout.writeData ? frame[kData] : 0;
  for (size_t oddEpc = 0; oddEpc < 2; ++oddEpc) {
    for (size_t oddData = 0; oddData < (layout.writeData ? 2u : 1u); ++oddData) {
      for (size_t mask = 0; mask <= 2; mask += 2) {
        if (reading.known && (reading.oddEpc != (oddEpc == 1) ||
                              (layout.writeData && reading.oddData != (oddData == 1)) ||
                              reading.mask != (mask == 2)))
          continue;
        const size_t epc = 2 * epcWords + oddEpc;
        const size_t data = layout.writeData ? 2 * writeWords + oddData : 0;
        const size_t middleAt = start + 1 + epc;
        const size_t dataAt = middleAt + layout.middle;
        const size_t passwordAt = dataAt + data;
        if (passwordAt + kPassword + layout.after + mask + 2 != size) continue;
        placed = true;
        const bool reserved = layout.bank && frame[middleAt] == kReservedBank;
        if (reserved && layout.writeData) mark(secret, dataAt, data, size);
        if (reserved && !layout.writeData) *reservedRead = true;
        mark(secret, passwordAt, kPassword, size);
        mark(secret, size - 2, 2, size);
      }
    }
  }
  return placed;
}

// Walks the sent bytes request by request; calls `each(offset, size,
// secret, reservedRead)` for every request, and for the rest that cannot
// be placed (with everything past its command code secret when that code
// may carry one, or cannot be read).
template <class Each>
void walk(const uint8_t *bytes, size_t count, const Reading &reading, Each &&each) {
  uint8_t secret[256];
  size_t at = 0;
  while (at < count) {
    const size_t left = count - at;
    const size_t size = size_t{bytes[at]} + 1;
    std::memset(secret, 0, sizeof secret);
    bool reservedRead = false;
    // The reading the library knows holds for the request it built, alone
    // in its write.
    const Reading &known = at == 0 && size == count ? reading : Reading{};
    if (size <= left && placeSecrets(bytes + at, size, known, secret, &reservedRead)) {
      each(at, size, secret, reservedRead, false);
      at += size;
      continue;
    }
    if (size <= left && size > kData && !carriesSecret(bytes[at + 2])) {
      each(at, size, secret, false, false);
      at += size;
      continue;
    }
    // Bytes the rules cannot place (a cut request, a wrong length): all of
    // them past the command code are hidden, and a read among them may be
    // of the reserved bank.
    each(at, left, nullptr, true, true);
    return;
  }
}

}  // namespace

void sentWithheld(const uint8_t *bytes, size_t count, size_t from, size_t to, uint8_t *withheld,
                  const Reading &reading) {
  std::memset(withheld, 0, to - from);
  walk(bytes, count, reading,
       [&](size_t at, size_t size, const uint8_t *secret, bool /*reservedRead*/, bool hideRest) {
         for (size_t i = at; i < at + size; ++i) {
           if (i < from || i >= to) continue;
           const size_t offset = i - at;
           withheld[i - from] = hideRest ? offset >= kData : secret[offset];
         }
       });
}

bool readsReservedBank(const uint8_t *bytes, size_t count, const Reading &reading) {
  bool reserved = false;
  walk(bytes, count, reading,
       [&](size_t, size_t, const uint8_t *, bool reservedRead, bool) { reserved |= reservedRead; });
  return reserved;
}

void receivedWithheld(const uint8_t *frame, size_t count, bool readSecret, bool lastReadSecret,
                      uint8_t *withheld) {
  // Offsets below the data are known before any data byte arrives.
  const bool readAnswer = count > 2 && frame[2] == cmd::kReadCardG2;
  const bool hide = readSecret || (readAnswer && lastReadSecret);
  for (size_t i = 0; i < count; ++i) withheld[i] = hide && i >= kAnswerData;
}

}  // namespace korvane::secrets
