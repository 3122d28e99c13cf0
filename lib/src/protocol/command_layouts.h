// SPDX-License-Identifier: MIT
// Every request the reader takes, described once: its command code and its
// data fields in order.  The library builds its requests from these
// entries, the traffic log and the frame observer find the secrets in them,
// the simulated reader takes requests apart by them, and the front ends ask
// them how much data fits.  A new command is one entry here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "frame.h"
#include "protocol_codes.h"

namespace korvane::layout {

enum class Kind : uint8_t {
  Byte,       // one byte
  Bytes,      // a fixed number of bytes
  Password,   // four bytes, never shown
  ReadBank,   // a read's bank; a read of the reserved bank answers with passwords
  WriteBank,  // a write's bank; data for the reserved bank is never shown
  EpcWords,   // the length in words of the Epc field
  Epc,        // two bytes a word, one more when the EPC is odd
  DataWords,  // the length in words of the Data field
  Data,       // two bytes a word (one more when odd); without DataWords, all that is left
  Mask,       // MaskAdr and MaskLen, present only when the request is masked
  Zeros,      // a fixed number of zeros the reader does not read
};

constexpr size_t kPasswordSize = 4;
constexpr size_t kMaskSize = 2;
constexpr size_t kMaxFields = 8;

struct Field {
  Kind kind;
  uint8_t size;  // Bytes and Zeros only
  constexpr Field(Kind k, uint8_t n = 0) : kind(k), size(n) {}
};

struct Layout {
  uint8_t code = 0;
  const char *name = "";
  uint8_t count = 0;
  Field fields[kMaxFields] = {Kind::Byte, Kind::Byte, Kind::Byte, Kind::Byte,
                              Kind::Byte, Kind::Byte, Kind::Byte, Kind::Byte};

  constexpr Layout() = default;
  constexpr Layout(uint8_t c, const char *n, std::initializer_list<Field> list)
      : code(c), name(n), count(static_cast<uint8_t>(list.size())) {
    size_t i = 0;
    for (const Field &f : list) fields[i++] = f;
  }

  constexpr bool has(Kind kind) const {
    for (size_t i = 0; i < count; ++i)
      if (fields[i].kind == kind) return true;
    return false;
  }
  // Passwords, or data that may be for the reserved bank.
  constexpr bool carriesSecret() const { return has(Kind::Password); }
  // The values a caller gives: word counts and zeros are the layout's own.
  constexpr size_t suppliedCount() const {
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
      const Kind k = fields[i].kind;
      if (k != Kind::EpcWords && k != Kind::DataWords && k != Kind::Zeros) ++n;
    }
    return n;
  }
};

// The size of a field whose size does not depend on the request.
constexpr bool fixedSize(const Field &field, size_t *size) {
  switch (field.kind) {
    case Kind::Byte:
    case Kind::ReadBank:
    case Kind::WriteBank:
    case Kind::EpcWords:
    case Kind::DataWords:
      *size = 1;
      return true;
    case Kind::Bytes:
    case Kind::Zeros:
      *size = field.size;
      return true;
    case Kind::Password:
      *size = kPasswordSize;
      return true;
    default:
      return false;
  }
}

namespace detail {
using K = Kind;
// Selects a tag: EPCLen / 2 words and then all EPCLen EPC bytes.
inline constexpr Layout kTable[] = {
    {cmd::kInventoryG2, "Inventory_G2", {}},
    {cmd::kReadCardG2,
     "ReadCard_G2",
     {K::EpcWords, K::Epc, K::ReadBank, K::Byte, K::Byte, K::Password, K::Mask}},
    {cmd::kWriteCardG2,
     "WriteCard_G2",
     {K::DataWords, K::EpcWords, K::Epc, K::WriteBank, K::Byte, K::Data, K::Password, K::Mask}},
    {cmd::kWriteEpcG2, "WriteEPC_G2", {K::EpcWords, K::Password, K::Epc}},
    {cmd::kDestroyCardG2, "DestroyCard_G2", {K::EpcWords, K::Epc, K::Password, K::Mask}},
    {cmd::kSetCardProtectG2,
     "SetCardProtect_G2",
     {K::EpcWords, K::Epc, K::Byte, K::Byte, K::Password, K::Mask}},
    {cmd::kEraseCardG2,
     "EraseCard_G2",
     {K::EpcWords, K::Epc, K::Byte, K::Byte, K::Byte, K::Password, K::Mask}},
    {cmd::kSetReadProtectG2, "SetReadProtect_G2", {K::EpcWords, K::Epc, K::Password, K::Mask}},
    {cmd::kSetMultiReadProtectG2, "SetMultiReadProtect_G2", {K::Password}},
    {cmd::kRemoveReadProtectG2, "RemoveReadProtect_G2", {K::Password}},
    {cmd::kCheckReadProtectedG2, "CheckReadProtected_G2", {}},
    {cmd::kSetEasAlarmG2, "SetEASAlarm_G2", {K::EpcWords, K::Epc, K::Password, K::Byte, K::Mask}},
    {cmd::kCheckEasAlarmG2, "CheckEASAlarm_G2", {}},
    {cmd::kLockUserBlockG2,
     "LockUserBlock_G2",
     {K::EpcWords, K::Epc, K::Password, K::Byte, K::Mask}},
    {cmd::kWriteBlockG2,
     "WriteBlock_G2",
     {K::DataWords, K::EpcWords, K::Epc, K::WriteBank, K::Byte, K::Data, K::Password, K::Mask}},
    {cmd::kGetReaderInformation, "GetReaderInformation", {}},
    {cmd::kWriteDfre, "Writedfre", {K::Byte, K::Byte}},
    {cmd::kWriteComAdr, "WriteComAdr", {K::Byte}},
    {cmd::kWriteScanTime, "WriteScanTime", {K::Byte}},
    {cmd::kWriteBaud, "Writebaud", {K::Byte}},
    {cmd::kSetPowerDbm, "SetPowerDbm", {K::Byte}},
    {cmd::kSetWgParameter, "SetWGParameter", {K::Byte, K::Byte, K::Byte, K::Byte}},
    {cmd::kSetWorkMode, "SetWorkMode", {{K::Bytes, 6}}},
    {cmd::kGetWorkModeParameter, "GetWorkModeParameter", {}},
    {cmd::kInventory6B, "Inventory_6B", {}},
    // Condition, start address, mask, condition content.
    {cmd::kInventory26B, "inventory2_6B", {K::Byte, K::Byte, K::Byte, {K::Bytes, 8}}},
    // Start address, ID, and the rest per command.
    {cmd::kReadCard6B, "ReadCard_6B", {K::Byte, {K::Bytes, 8}, K::Byte}},
    // Six zeros behind the data, so that nothing an earlier command left in
    // the request buffer (a password) goes out again.
    {cmd::kWriteCard6B, "WriteCard_6B", {K::Byte, {K::Bytes, 8}, K::Data, {K::Zeros, 6}}},
    {cmd::kCheckLock6B, "CheckLock_6B", {K::Byte, {K::Bytes, 8}}},
    {cmd::kLockByte6B, "LockByte_6B", {K::Byte, {K::Bytes, 8}}},
};
}  // namespace detail

constexpr const Layout *begin() {
  return detail::kTable;
}
constexpr const Layout *end() {
  return detail::kTable + sizeof detail::kTable / sizeof detail::kTable[0];
}

// The layout of a command code, or nullptr for a code no request has.
constexpr const Layout *find(uint8_t code) {
  for (const Layout *l = begin(); l != end(); ++l)
    if (l->code == code) return l;
  return nullptr;
}

// The place of a code's layout in the table, -1 for none: compile-time
// look-ups go by index, since GCC's UndefinedBehaviorSanitizer build cannot
// compare a pointer into the table with nullptr in a constant expression.
constexpr int indexOf(uint8_t code) {
  for (const Layout *l = begin(); l != end(); ++l)
    if (l->code == code) return static_cast<int>(l - begin());
  return -1;
}

namespace detail {
// Each code once; a word count before the field it counts; after data of
// no word count (all that is left), fields of fixed size only.
constexpr bool wellFormed() {
  for (const Layout *l = begin(); l != end(); ++l) {
    for (const Layout *m = l + 1; m != end(); ++m)
      if (m->code == l->code) return false;
    bool epcWords = false, dataWords = false, rest = false;
    for (size_t i = 0; i < l->count; ++i) {
      const Kind k = l->fields[i].kind;
      size_t size = 0;
      if (rest && !fixedSize(l->fields[i], &size)) return false;
      if (k == Kind::EpcWords) epcWords = true;
      if (k == Kind::DataWords) dataWords = true;
      if (k == Kind::Epc && !epcWords) return false;
      if (k == Kind::Data && !dataWords) rest = true;
    }
    if (dataWords && !l->has(Kind::Data)) return false;
  }
  return true;
}
static_assert(wellFormed(), "a command layout that cannot be read");
}  // namespace detail

// How a request's lengths read where its frame alone leaves them open.
struct Shape {
  bool oddEpc = false;
  bool oddData = false;
  bool masked = false;
};

// Where each field of one request sits in its data (the bytes after Cmd).
struct Placement {
  size_t at[kMaxFields] = {};
  size_t size[kMaxFields] = {};
};

// Places the fields of `layout` in `count` data bytes read as `shape`.
// False when that reading does not fill the data exactly.
constexpr bool place(const Layout &layout, const uint8_t *data, size_t count, const Shape &shape,
                     Placement *out) {
  size_t at = 0;
  size_t epcWords = 0, dataWords = 0;
  for (size_t i = 0; i < layout.count; ++i) {
    const Field &f = layout.fields[i];
    size_t size = 0;
    if (fixedSize(f, &size)) {
      if ((f.kind == Kind::EpcWords || f.kind == Kind::DataWords) && at >= count) return false;
      if (f.kind == Kind::EpcWords) epcWords = data[at];
      if (f.kind == Kind::DataWords) dataWords = data[at];
    } else if (f.kind == Kind::Epc) {
      size = 2 * epcWords + (shape.oddEpc ? 1 : 0);
    } else if (f.kind == Kind::Mask) {
      size = shape.masked ? kMaskSize : 0;
    } else if (layout.has(Kind::DataWords)) {
      size = 2 * dataWords + (shape.oddData ? 1 : 0);
    } else {
      // The rest, less the fixed fields behind it.
      size_t tail = 0;
      for (size_t j = i + 1; j < layout.count; ++j) {
        size_t s = 0;
        if (!fixedSize(layout.fields[j], &s)) return false;
        tail += s;
      }
      if (at + tail > count) return false;
      size = count - at - tail;
    }
    out->at[i] = at;
    out->size[i] = size;
    at += size;
    if (at > count) return false;
  }
  return at == count;
}

// Calls each(shape) for every reading the layout's fields leave open.
template <class Each>
constexpr void forEachShape(const Layout &layout, Each &&each) {
  const bool epc = layout.has(Kind::Epc), words = layout.has(Kind::DataWords),
             mask = layout.has(Kind::Mask);
  for (int oddEpc = 0; oddEpc <= (epc ? 1 : 0); ++oddEpc)
    for (int oddData = 0; oddData <= (words ? 1 : 0); ++oddData)
      for (int masked = 0; masked <= (mask ? 1 : 0); ++masked)
        each(Shape{oddEpc == 1, oddData == 1, masked == 1});
}

// The reader reads whole words only: the first even reading that fits,
// without a mask tail before with one.
constexpr bool placeAsReader(const Layout &layout, const uint8_t *data, size_t count,
                             Placement *out, bool *masked) {
  for (const bool m : {false, true}) {
    if (m && !layout.has(Kind::Mask)) break;
    if (place(layout, data, count, Shape{false, false, m}, out)) {
      *masked = m;
      return true;
    }
  }
  return false;
}

// The most data bytes one request of `code` carries besides an EPC of
// `epcLength` bytes and, when `masked`, the mask tail.
constexpr size_t dataRoom(uint8_t code, size_t epcLength, bool masked) {
  const Layout *layout = find(code);
  if (!layout) return 0;
  size_t used = epcLength + (masked ? kMaskSize : 0);
  for (size_t i = 0; i < layout->count; ++i) {
    size_t size = 0;
    if (fixedSize(layout->fields[i], &size)) used += size;
  }
  return used < kMaxRequestData ? kMaxRequestData - used : 0;
}

}  // namespace korvane::layout
