// SPDX-License-Identifier: MIT
#include "frame_secrets.h"

#include <cstring>

#include "command_layouts.h"
#include "protocol_codes.h"

namespace korvane::secrets {

namespace {

constexpr size_t kData = 3;  // requests: Len, Adr, Cmd, then data
constexpr size_t kAnswerData = 4;
constexpr uint8_t kReservedBank = 0;

bool carriesSecret(uint8_t command) {
  const layout::Layout *l = layout::find(command);
  return l && l->carriesSecret();
}

void mark(uint8_t *secret, size_t at, size_t count, size_t size) {
  for (size_t i = at; i < at + count && i < size; ++i) secret[i] = 1;
}

bool shapeFits(const layout::Layout &l, const layout::Shape &shape, const Reading &reading) {
  if (!reading.known) return true;
  using layout::Kind;
  return (!l.has(Kind::Epc) || shape.oddEpc == reading.oddEpc) &&
         (!l.has(Kind::DataWords) || shape.oddData == reading.oddData) &&
         (!l.has(Kind::Mask) || shape.masked == reading.mask);
}

// One request of `size` bytes: its secret bytes into secret[0, size), by
// its command's layout.  EPC and write data go out whole while their word
// counts are halved, so an odd length is told apart only by the frame's
// length; every reading that fits the length counts.  *reservedRead tells
// whether a read may be of the reserved bank.  False when no reading of the
// layout fits the bytes.
bool placeSecrets(const uint8_t *frame, size_t size, const Reading &reading, uint8_t *secret,
                  bool *reservedRead) {
  using layout::Kind;
  *reservedRead = false;
  if (size < kData + 2 || size != size_t{frame[0]} + 1) return false;
  const layout::Layout *l = layout::find(frame[2]);
  if (!l || !l->carriesSecret()) return true;
  const uint8_t *data = frame + kData;
  const size_t count = size - kData - 2;
  bool placed = false;
  layout::forEachShape(*l, [&](const layout::Shape &shape) {
    layout::Placement p;
    if (!shapeFits(*l, shape, reading) || !layout::place(*l, data, count, shape, &p)) return;
    placed = true;
    bool reservedWrite = false;
    for (size_t i = 0; i < l->count; ++i) {
      const Kind kind = l->fields[i].kind;
      const bool bank = kind == Kind::ReadBank || kind == Kind::WriteBank;
      const bool reserved = bank && data[p.at[i]] == kReservedBank;
      if (kind == Kind::ReadBank && reserved) *reservedRead = true;
      if (kind == Kind::WriteBank && reserved) reservedWrite = true;
      if (kind == Kind::Password || (kind == Kind::Data && reservedWrite))
        mark(secret, kData + p.at[i], p.size[i], size);
    }
    // The CRC is linear in the secrets.
    mark(secret, size - 2, 2, size);
  });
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
