// SPDX-License-Identifier: MIT
// Writes a request's data from its command's layout (command_layouts.h):
// the caller gives one value per field in the layout's order, and the word
// counts and zeros follow from the layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "command_layouts.h"
#include "transaction_internal.h"

namespace korvane {

// One field's value: a byte, bytes of the field's own size (a password, an
// ID), bytes of a length the caller gives (an EPC, write data), or a mask
// tail.
struct FieldValue {
  const uint8_t *bytes = nullptr;
  size_t count = 0;
  bool sized = false;
  uint8_t one = 0;
  bool masked = false;
  uint8_t maskAdr = 0, maskLen = 0;

  FieldValue(uint8_t value) : one(value) {}
  FieldValue(const uint8_t *values) : bytes(values) {}
  FieldValue(const uint8_t *values, size_t n) : bytes(values), count(n), sized(true) {}
  // The tail goes out only when the flag is 1.
  static FieldValue mask(uint8_t flag, uint8_t adr, uint8_t len) {
    FieldValue v(uint8_t{0});
    v.masked = flag == 1;
    v.maskAdr = adr;
    v.maskLen = len;
    return v;
  }
};

namespace detail {

inline void writeFields(RequestWriter &w, const layout::Layout &l, const FieldValue *values) {
  using layout::Kind;
  // The value a word count counts: that of the first field of `kind`.
  const auto valueOf = [&](Kind kind) -> const FieldValue & {
    size_t v = 0;
    for (size_t i = 0; i < l.count; ++i) {
      const Kind k = l.fields[i].kind;
      if (k == kind) break;
      if (k != Kind::EpcWords && k != Kind::DataWords && k != Kind::Zeros) ++v;
    }
    return values[v];
  };
  size_t v = 0;
  for (size_t i = 0; i < l.count; ++i) {
    const layout::Field &f = l.fields[i];
    switch (f.kind) {
      case Kind::EpcWords:
        w.byte(static_cast<uint8_t>(valueOf(Kind::Epc).count / 2));
        continue;
      case Kind::DataWords:
        w.byte(static_cast<uint8_t>(valueOf(Kind::Data).count / 2));
        continue;
      case Kind::Zeros:
        w.zeros(f.size);
        continue;
      default:
        break;
    }
    const FieldValue &value = values[v++];
    switch (f.kind) {
      case Kind::Epc:
        w.bytes(value.bytes, value.count).oddEpc(value.count % 2 == 1);
        break;
      case Kind::Data:
        w.bytes(value.bytes, value.count);
        if (l.has(Kind::DataWords)) w.oddData(value.count % 2 == 1);
        break;
      case Kind::Mask:
        w.maskTail(value.masked);
        if (value.masked) w.byte(value.maskAdr).byte(value.maskLen);
        break;
      case Kind::Password:
        w.bytes(value.bytes, layout::kPasswordSize);
        break;
      case Kind::Bytes:
        w.bytes(value.bytes, f.size);
        break;
      default:
        w.byte(value.one);
        break;
    }
  }
}

}  // namespace detail

// writeRequest<cmd::kReadCardG2>(w, FieldValue{epc, epcLen}, bank, ...).
template <uint8_t Code, class... Values>
void writeRequest(RequestWriter &w, Values &&...values) {
  constexpr int index = layout::indexOf(Code);
  static_assert(index >= 0, "a command without a layout");
  constexpr const layout::Layout &l = layout::begin()[index];
  static_assert(l.suppliedCount() == sizeof...(Values), "one value per field of the layout");
  if constexpr (sizeof...(Values) == 0) {
    (void)w;
  } else {
    const FieldValue given[] = {FieldValue(values)...};
    detail::writeFields(w, l, given);
  }
}

}  // namespace korvane
