// SPDX-License-Identifier: MIT
// A request taken apart as the reader reads it, by its command's layout
// (command_layouts.h): whole words only, so an EPC or write data of an odd
// number of bytes does not fit and the request is answered with 0xFD.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "TagField.h"
#include "command_layouts.h"

namespace korvane::sim {

class RequestFields {
 public:
  // The fields of `request`, or nothing when its length fits no reading of
  // its layout (or its command has none).
  static std::optional<RequestFields> read(const Request &request) {
    const layout::Layout *l = layout::find(request.command);
    RequestFields fields(request, l);
    if (!l || !layout::placeAsReader(*l, request.data, request.dataLength, &fields.placement_,
                                     &fields.masked_))
      return std::nullopt;
    return fields;
  }

  // The n-th field of one byte (banks included), in the layout's order.
  uint8_t byte(size_t n) const { return request_.data[at(nth(n, layout::Kind::Byte))]; }
  // The n-th field of fixed bytes (an ID, a condition), and fields by kind.
  Bytes bytes(size_t n) const { return field(nth(n, layout::Kind::Bytes)); }
  Bytes epc() const { return field(nth(0, layout::Kind::Epc)); }
  Bytes data() const { return field(nth(0, layout::Kind::Data)); }
  Password password() const {
    Password password{};
    const Bytes bytes = field(nth(0, layout::Kind::Password));
    std::copy(bytes.begin(), bytes.end(), password.begin());
    return password;
  }
  std::optional<EpcMask> mask() const {
    if (!masked_) return std::nullopt;
    const size_t i = nth(0, layout::Kind::Mask);
    return EpcMask{request_.data[at(i)], request_.data[at(i) + 1]};
  }
  G2Selector selector() const { return {epc(), mask()}; }

 private:
  RequestFields(const Request &request, const layout::Layout *l) : request_(request), layout_(l) {}

  static bool isByte(layout::Kind k) {
    return k == layout::Kind::Byte || k == layout::Kind::ReadBank || k == layout::Kind::WriteBank;
  }
  // The index of the n-th field of `kind` (Byte: of one byte, banks
  // included); a handler asking for a field its layout lacks is a fault of
  // the simulator.
  size_t nth(size_t n, layout::Kind kind) const {
    for (size_t i = 0; i < layout_->count; ++i) {
      const layout::Kind k = layout_->fields[i].kind;
      if ((kind == layout::Kind::Byte ? isByte(k) : k == kind) && n-- == 0) return i;
    }
    std::abort();
  }
  size_t at(size_t i) const { return placement_.at[i]; }
  Bytes field(size_t i) const {
    const uint8_t *first = request_.data + at(i);
    return Bytes(first, first + placement_.size[i]);
  }

  Request request_;
  const layout::Layout *layout_;
  layout::Placement placement_;
  bool masked_ = false;
};

}  // namespace korvane::sim
