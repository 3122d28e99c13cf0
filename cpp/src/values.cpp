// SPDX-License-Identifier: MIT
// The typed values and the errors of the C++ API: no reader involved.
#include <cstdio>
#include <string>

#include "korvane/korvane.hpp"
#include "korvane_domain.h"
#include "korvane_texts.h"

namespace korvane {

namespace {

const domain::BandPlan &planOf(Band band) {
  return domain::kBandPlans[static_cast<uint8_t>(band)];
}

// Reads exactly `size` bytes of hexadecimal text.
template <size_t N>
std::array<uint8_t, N> fixedFromHex(std::string_view text, const char *what) {
  std::array<uint8_t, N> bytes{};
  size_t length = 0;
  if (domain::parseHex(text, bytes.data(), N, &length) != domain::HexError::None || length != N)
    throw std::invalid_argument(std::string(what) + " must be " + std::to_string(2 * N) +
                                " hexadecimal digits");
  return bytes;
}

std::string hexCode(int code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(code) & 0xFF);
  return text;
}

class ResultCategory : public std::error_category {
 public:
  const char *name() const noexcept override { return "korvane"; }
  std::string message(int code) const override {
    const char *text = resultCodeText(static_cast<uint8_t>(code));
    return *text ? text : "result " + hexCode(code);
  }
};

class TagErrorCategory : public std::error_category {
 public:
  const char *name() const noexcept override { return "korvane-tag"; }
  std::string message(int value) const override {
    const char *text = tagErrorText(static_cast<uint8_t>(value));
    return std::string(resultCodeText(result::kTagError)) + ": " +
           (*text ? text : "tag error " + hexCode(value));
  }
};

constexpr int kTagErrorBase = result::kTagError << 8;

volatile uint8_t *volatileBytes(std::array<uint8_t, 4> &bytes) {
  return bytes.data();
}

}  // namespace

const char *nameOf(Band band) {
  return planOf(band).name;
}

unsigned channelCount(Band band) {
  return planOf(band).channels;
}

double megahertz(Band band, unsigned channel) {
  return planOf(band).megahertz(channel);
}

uint8_t baudCodeOf(BitRate rate) {
  const int code = domain::baudCodeOfBitRate(static_cast<uint32_t>(rate));
  return static_cast<uint8_t>(code < 0 ? 5 : code);
}

Password Password::fromHex(std::string_view text) {
  return Password(fixedFromHex<4>(text, "a password"));
}

Password::~Password() {
  // Not left behind in freed memory.
  volatile uint8_t *bytes = volatileBytes(bytes_);
  for (size_t i = 0; i < bytes_.size(); ++i) bytes[i] = 0;
}

Epc Epc::fromHex(std::string_view text) {
  const long count = domain::hexByteCount(text);
  if (count < 0) throw std::invalid_argument("an EPC must be hexadecimal, two digits per byte");
  Bytes bytes(static_cast<size_t>(count));
  size_t length = 0;
  domain::parseHex(text, bytes.data(), bytes.size(), &length);
  return Epc(std::move(bytes));
}

std::string Epc::hex() const {
  return domain::hexText(bytes_);
}

Iso6BId Iso6BId::fromHex(std::string_view text) {
  return Iso6BId(fixedFromHex<kSize>(text, "an ISO 18000-6B ID"));
}

std::string Iso6BId::hex() const {
  return domain::hexText(bytes_);
}

const std::error_category &resultCategory() noexcept {
  static const ResultCategory category;
  return category;
}

const std::error_category &tagErrorCategory() noexcept {
  static const TagErrorCategory category;
  return category;
}

std::error_code makeErrorCode(int result, int tagError) noexcept {
  if ((result & 0xFF) == result::kTagError && tagError >= 0)
    return {kTagErrorBase | (tagError & 0xFF), tagErrorCategory()};
  return {result & 0xFF, resultCategory()};
}

int tagErrorOf(const std::error_code &ec) noexcept {
  return ec.category() == tagErrorCategory() ? ec.value() & 0xFF : -1;
}

Error::Error(std::string call, int resultCode, int tagErrorCode, int osErrorCode)
    : call_(std::move(call)),
      result_(resultCode & 0xFF),
      tagError_(tagErrorCode),
      osError_(osErrorCode) {
  what_ = call_ + ": " + hexCode(result_) + " (" + resultText() + ")";
  if (result_ == result::kTagError && tagError_ >= 0)
    what_ += ", tag error " + hexCode(tagError_) + " (" + tagErrorText() + ")";
  if (osError_ != 0) what_ += ": " + std::generic_category().message(osError_);
}

const char *Error::resultText() const noexcept {
  return resultCodeText(static_cast<uint8_t>(result_));
}

const char *Error::tagErrorText() const noexcept {
  return tagError_ < 0 ? "" : korvane::tagErrorText(static_cast<uint8_t>(tagError_));
}

std::string ReaderInfo::version() const {
  char text[8];
  std::snprintf(text, sizeof text, "%02u.%02u", versionMajor, versionMinor);
  return text;
}

Condition6B Condition6B::equal(uint8_t address, std::span<const uint8_t> data) {
  Condition6B condition;
  condition.address = address;
  for (size_t i = 0; i < data.size() && i < condition.content.size(); ++i) {
    condition.content[i] = data[i];
    condition.mask = static_cast<uint8_t>(condition.mask | (0x80 >> i));
  }
  return condition;
}

Condition6B Condition6B::unequal(uint8_t address, std::span<const uint8_t> data) {
  Condition6B condition = equal(address, data);
  condition.relation = Relation::Unequal;
  return condition;
}

Condition6B Condition6B::greater(uint8_t address, std::span<const uint8_t> data) {
  Condition6B condition = equal(address, data);
  condition.relation = Relation::Greater;
  return condition;
}

Condition6B Condition6B::less(uint8_t address, std::span<const uint8_t> data) {
  Condition6B condition = equal(address, data);
  condition.relation = Relation::Less;
  return condition;
}

}  // namespace korvane

namespace {
size_t fnv1a(const uint8_t *bytes, size_t size) {
  size_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}
}  // namespace

size_t std::hash<korvane::Epc>::operator()(const korvane::Epc &epc) const noexcept {
  return fnv1a(epc.bytes().data(), epc.size());
}

size_t std::hash<korvane::Iso6BId>::operator()(const korvane::Iso6BId &id) const noexcept {
  return fnv1a(id.bytes().data(), id.bytes().size());
}
