// SPDX-License-Identifier: MIT
// The typed values and the errors of the C++ API: no reader involved.
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "crc16.h"

#include "korvane/korvane.hpp"
#include "korvane_domain.h"
#include "korvane_texts.h"

namespace korvane {

namespace {

// The band's enum value is used directly as the index into the band plan table.
const domain::BandPlan &planOf(Band band) {
  return domain::kBandPlans[static_cast<uint8_t>(band)];
}

// Reads exactly `size` bytes of hexadecimal text.
template <size_t N>
std::array<uint8_t, N> fixedFromHex(std::string_view text, const char *what) {
  std::array<uint8_t, N> bytes{};
  size_t length = 0;
  // A parse error and a byte count other than N both throw. For a password (N = 4) the message
  // reads "a password must be 8 hexadecimal digits".
  if (domain::parseHex(text, bytes.data(), N, &length) != domain::HexError::None || length != N)
    throw std::invalid_argument(std::string(what) + " must be " + std::to_string(2 * N) +
                                " hexadecimal digits");
  return bytes;
}

// Goes through hexByte, so only the low byte is shown: 0x1F5 would print as "0xF5". Its callers
// pass it only codes of at most 0xFF.
std::string hexCode(int code) {
  return hexByte(static_cast<unsigned>(code));
}

// A result-category value packs the code in its low 16 bits and the OS error from bit 16 up. For
// example, result 0x30 with OS error 5 is stored as 0x50030.
constexpr int kOsShift = 16;
constexpr int kCodeMask = 0xFFFF;

// The texts of the API's own codes, which no reader sends.
const char *ownCodeText(int code) {
  // Any code this switch does not list gives the empty string, which callers treat as "no text".
  switch (code) {
    case static_cast<int>(errc::invalid_argument):
      return "Invalid argument: nothing sent";
    case static_cast<int>(errc::in_frame_handler):
      return "Reader call from a frame handler";
    case static_cast<int>(errc::not_confirmed):
      return "Cannot be undone and not confirmed: nothing sent";
    case static_cast<int>(errc::several_tags):
      return "More than one tag in the field: nothing written";
    default:
      return "";
  }
}

// These OS errors are taken to mean the device went away, as opposed to merely not answering.
// kindOf uses this to tell HungUp from Timeout.
bool isHangUp(int osError) {
  return osError == EIO || osError == ENODEV || osError == ENXIO || osError == EPIPE;
}

std::string codeText(int code) {
  // Codes above 0xFF are the API's own, from errc. Codes at or below 0xFF are reader result bytes
  // and fall back to "result 0xNN" when the reader text table has nothing for them.
  if (code > 0xFF) return ownCodeText(code);
  const char *text = resultCodeText(static_cast<uint8_t>(code));
  return *text ? text : "result " + hexCode(code);
}

class ResultCategory : public std::error_category {
 public:
  const char *name() const noexcept override { return "korvane"; }
  std::string message(int value) const override {
    // Splits the packed value back into its OS error and its code. The OS part is appended to the
    // message only when present.
    const int os = value >> kOsShift;
    std::string text = codeText(value & kCodeMask);
    if (os != 0) text += ": " + std::generic_category().message(os);
    return text;
  }
  std::error_condition default_error_condition(int value) const noexcept override {
    // A stored OS error takes precedence, so it compares equal to the generic condition for that
    // errno whatever the code.
    if (const int os = value >> kOsShift)
      return std::generic_category().default_error_condition(os);
    switch (value & kCodeMask) {
      case result::kCommError:
        return std::errc::timed_out;
      case result::kCrcError:
      case result::kWrongAnswer:
        return std::errc::bad_message;
      case result::kPortOpened:
        return std::errc::device_or_resource_busy;
      case result::kInvalidHandle:
        return std::errc::bad_file_descriptor;
      case result::kInvalidPort:
        return std::errc::no_such_device;
      case result::kNoActiveData:
        return std::errc::no_message_available;
      case static_cast<int>(errc::invalid_argument):
        return std::errc::invalid_argument;
      case static_cast<int>(errc::in_frame_handler):
        return std::errc::resource_deadlock_would_occur;
      case static_cast<int>(errc::not_confirmed):
        return std::errc::operation_not_permitted;
      case static_cast<int>(errc::several_tags):
        return std::errc::invalid_argument;
      default:
        // An unmapped code stays in this category, so it only matches a condition with the same
        // packed value.
        return {value, *this};
    }
  }
};

class TagErrorCategory : public std::error_category {
 public:
  const char *name() const noexcept override { return "korvane-tag"; }
  std::string message(int value) const override {
    // The value carries kTagError in its second byte; the cast to uint8_t keeps just the tag error
    // byte.
    const char *text = tagErrorText(static_cast<uint8_t>(value));
    return std::string(resultCodeText(result::kTagError)) + ": " +
           (*text ? text : "tag error " + hexCode(value));
  }
};

// Names and their codes, in code order.
template <typename E, size_t N>
std::optional<E> parseName(const std::array<std::string_view, N> &names, std::string_view text) {
  for (size_t i = 0; i < N; ++i) {
    // Only the input is lowercased, so this relies on every stored name being lowercase. The
    // position in the array becomes the enum value: "EPC" matches index 1 of kBankNames and yields
    // the Bank with value 1.
    if (names[i].size() != text.size()) continue;
    if (std::equal(text.begin(), text.end(), names[i].begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
      return static_cast<E>(i);
  }
  return std::nullopt;
}

// Each array lists names in enum code order. parseName and nameIn both depend on index equalling
// the enum value.
constexpr std::array<std::string_view, 4> kBankNames = {"password", "epc", "tid", "user"};
constexpr std::array<std::string_view, 5> kAreaNames = {"kill", "access", "epc", "tid", "user"};
constexpr std::array<std::string_view, 4> kModeNames = {"open", "permanently-open", "secured",
                                                        "never"};
constexpr std::array<std::string_view, 4> kBandNames = {"user", "chinese", "us", "korean"};

template <size_t N>
std::vector<std::string_view> listOf(const std::array<std::string_view, N> &names) {
  return {names.begin(), names.end()};
}

template <typename E, size_t N>
std::string_view nameIn(const std::array<std::string_view, N> &names, E value) {
  const auto i = static_cast<size_t>(value);
  // A value outside the array gives an empty view rather than a name.
  return i < N ? names[i] : std::string_view();
}

// Tag-category values carry kTagError in bits 8 to 15 and the tag's own error code in the low
// byte.
constexpr int kTagErrorBase = result::kTagError << 8;

// Writing through a volatile pointer keeps the compiler from dropping the zeroing in ~Password as
// dead stores.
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
  // A rate with no baud code (negative result) falls back to code 5.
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
  // The buffer is sized from the digit count before parsing. A negative count means the text is
  // not valid hex at two digits per byte.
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
  // A function-local static gives one category object for the program. That matters because
  // error_category equality compares identity.
  static const ResultCategory category;
  return category;
}

const std::error_category &tagErrorCategory() noexcept {
  static const TagErrorCategory category;
  return category;
}

std::error_code make_error_code(errc code) noexcept {
  // The API's own codes go into the result category with no OS error part.
  return {static_cast<int>(code), resultCategory()};
}

std::error_code makeErrorCode(int result, int tagError, int osError) noexcept {
  // The tag category is chosen only for a reader result whose byte is kTagError and a non-negative
  // tag error. A negative tagError keeps the code in the result category.
  if (result <= 0xFF && (result & 0xFF) == result::kTagError && tagError >= 0)
    return {kTagErrorBase | (tagError & 0xFF), tagErrorCategory()};
  // Own codes above 0xFF keep 16 bits and reader codes keep their low byte. The OS error is cut to
  // 15 bits so that shifting it by 16 stays within a positive int.
  const int code = result > 0xFF ? result & kCodeMask : result & 0xFF;
  return {code | (osError & 0x7FFF) << kOsShift, resultCategory()};
}

int resultOf(const std::error_code &ec) noexcept {
  // Every tag-category code reports kTagError as its result. Codes from any other foreign category
  // report 0.
  if (ec.category() == tagErrorCategory()) return result::kTagError;
  return ec.category() == resultCategory() ? ec.value() & kCodeMask : 0;
}

int tagErrorOf(const std::error_code &ec) noexcept {
  // -1 means the code carries no tag error.
  return ec.category() == tagErrorCategory() ? ec.value() & 0xFF : -1;
}

int osErrorOf(const std::error_code &ec) noexcept {
  // For generic and system codes the value itself is the OS error. Result-category codes hold it
  // above bit 16, and other categories give 0.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return ec.value();
  return ec.category() == resultCategory() ? ec.value() >> kOsShift : 0;
}

ErrorKind kindOf(const std::error_code &ec, bool opening) noexcept {
  if (ec.category() == tagErrorCategory()) return ErrorKind::TagError;
  // From a foreign category, only a code equivalent to invalid_argument is classed as such.
  // Anything else counts as Refused.
  if (ec.category() != resultCategory())
    return ec == std::errc::invalid_argument ? ErrorKind::InvalidArgument : ErrorKind::Refused;
  switch (resultOf(ec)) {
    case static_cast<int>(errc::invalid_argument):
    case static_cast<int>(errc::not_confirmed):
    case static_cast<int>(errc::several_tags):
      return ErrorKind::InvalidArgument;
    case static_cast<int>(errc::in_frame_handler):
      return ErrorKind::InFrameHandler;
    case result::kPortOpened:
      return ErrorKind::PortBusy;
    case result::kInvalidHandle:
      return ErrorKind::NotOpen;
    case result::kInvalidPort:
      return ErrorKind::NoReader;
    case result::kCommError:
      // While opening, a communication failure means no reader answered on that port. Afterwards,
      // a hang-up errno gives HungUp and anything else Timeout.
      if (opening) return ErrorKind::NoReader;
      return isHangUp(osErrorOf(ec)) ? ErrorKind::HungUp : ErrorKind::Timeout;
    case result::kCrcError:
    case result::kWrongAnswer:
      return ErrorKind::BadAnswer;
    case result::kNoTag:
      return ErrorKind::NoTag;
    case result::kTagError:
      return ErrorKind::TagError;
    default:
      return ErrorKind::Refused;
  }
}

std::string_view name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InvalidArgument:
      return "invalid-argument";
    case ErrorKind::InFrameHandler:
      return "in-frame-handler";
    case ErrorKind::NoReader:
      return "no-reader";
    case ErrorKind::PortBusy:
      return "port-busy";
    case ErrorKind::NotOpen:
      return "not-open";
    case ErrorKind::Timeout:
      return "timeout";
    case ErrorKind::HungUp:
      return "hung-up";
    case ErrorKind::BadAnswer:
      return "bad-answer";
    case ErrorKind::NoTag:
      return "no-tag";
    case ErrorKind::TagError:
      return "tag-error";
    case ErrorKind::Refused:
      break;
  }
  // Refused, and any value outside the enum, both end up here.
  return "refused";
}

Error::Error(std::string call, int resultCode, int tagErrorCode, int osErrorCode)
    : Error(std::move(call), makeErrorCode(resultCode, tagErrorCode, osErrorCode)) {}

Error::Error(std::string call, std::error_code code, bool opening)
    : std::system_error(code), opening_(opening) {
  const int result = resultOf(code);
  std::string what = call + ": ";
  // Own codes show only their text. Reader codes show as "0xNN (text)", e.g. "read: 0x30 (text)"
  // with the call name first.
  what += result > 0xFF ? codeText(result) : hexCode(result) + " (" + resultText() + ")";
  if (tagError() >= 0) what += ", tag error " + hexCode(tagError()) + " (" + tagErrorText() + ")";
  if (osError() != 0) what += ": " + std::generic_category().message(osError());
  call_ = std::make_shared<const std::string>(std::move(call));
  // Both strings sit behind shared pointers to const, so copies of an Error share them.
  what_ = std::make_shared<const std::string>(std::move(what));
}

const char *Error::resultText() const noexcept {
  const int result = resultOf(code());
  // Own codes and reader codes come from separate text tables; both give an empty string when
  // unknown.
  return result > 0xFF ? ownCodeText(result) : resultCodeText(static_cast<uint8_t>(result));
}

const char *Error::tagErrorText() const noexcept {
  const int tag = tagError();
  return tag < 0 ? "" : korvane::tagErrorText(static_cast<uint8_t>(tag));
}

const std::vector<PortStatus> &Error::tried() const noexcept {
  static const std::vector<PortStatus> none;
  // Without a tried list, an empty static vector is returned so the reference stays valid.
  return tried_ ? *tried_ : none;
}

void Error::setTried(std::vector<PortStatus> ports) {
  std::string list;
  for (const PortStatus &port : ports)
    list += (list.empty() ? "" : ", ") + port.name + " " + std::string(text(port.state));
  // Each call appends another parenthesised list to the message and replaces the stored ports. An
  // empty list is reported as "no port exists".
  what_ = std::make_shared<const std::string>(
      *what_ + " (" + (list.empty() ? std::string("no port exists") : list) + ")");
  tried_ = std::make_shared<const std::vector<PortStatus>>(std::move(ports));
}

// Records exactly one port in the Reader state; answered() recognises an Error by that shape.
void Error::setAnswered(int port, uint8_t address) {
  PortStatus status;
  status.port = port;
  status.name = comName(port);
  status.device = domain::devicePathOfPort(port);
  status.state = PortState::Reader;
  status.address = address;
  // The new entry takes the OS error already carried by this error's code.
  status.osError = osError();
  what_ = std::make_shared<const std::string>(*what_ + " (" + status.name + " answers at address " +
                                              hexCode(address) + ")");
  tried_ = std::make_shared<const std::vector<PortStatus>>(1, std::move(status));
}

std::optional<uint8_t> Error::answered() const noexcept {
  // Anything other than a single Reader entry, including a list set by setTried, gives no address.
  if (!tried_ || tried_->size() != 1 || tried_->front().state != PortState::Reader)
    return std::nullopt;
  return tried_->front().address;
}

std::string_view name(Bank bank) {
  return nameIn(kBankNames, bank);
}
std::string_view name(LockArea area) {
  return nameIn(kAreaNames, area);
}
std::string_view name(LockMode mode) {
  return nameIn(kModeNames, mode);
}
std::string_view name(Band band) {
  return nameIn(kBandNames, band);
}
std::optional<Bank> parseBank(std::string_view text) {
  return parseName<Bank>(kBankNames, text);
}
std::optional<LockArea> parseLockArea(std::string_view text) {
  return parseName<LockArea>(kAreaNames, text);
}
std::optional<LockMode> parseLockMode(std::string_view text) {
  return parseName<LockMode>(kModeNames, text);
}
std::optional<Band> parseBand(std::string_view text) {
  // The short names are tried first. After that, each plan's full name is compared with both sides
  // lowercased, and the match yields the plan's own code as the Band.
  if (auto band = parseName<Band>(kBandNames, text)) return band;
  for (const domain::BandPlan &plan : domain::kBandPlans) {
    const std::string_view full = plan.name;
    if (full.size() == text.size() &&
        std::equal(text.begin(), text.end(), full.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        }))
      return static_cast<Band>(plan.code);
  }
  return std::nullopt;
}
const std::vector<std::string_view> &bankNames() {
  // Built once on the first call and then shared by every caller.
  static const std::vector<std::string_view> list = listOf(kBankNames);
  return list;
}
const std::vector<std::string_view> &lockAreaNames() {
  static const std::vector<std::string_view> list = listOf(kAreaNames);
  return list;
}
const std::vector<std::string_view> &lockModeNames() {
  static const std::vector<std::string_view> list = listOf(kModeNames);
  return list;
}
const std::vector<std::string_view> &bandNames() {
  static const std::vector<std::string_view> list = listOf(kBandNames);
  return list;
}

std::string hexByte(unsigned value) {
  char text[8];
  // Masks to the low byte, so 0x1AB prints as "0xAB".
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

std::string hexText(ByteView bytes, std::string_view separator) {
  return domain::hexText({bytes.data(), bytes.size()}, separator);
}

std::optional<Bytes> bytesFromHex(std::string_view text) {
  const long count = domain::hexByteCount(text);
  if (count < 0) return std::nullopt;
  Bytes bytes(static_cast<size_t>(count));
  size_t length = 0;
  // A parse failure gives nullopt. On success the vector is cut to the bytes actually written.
  if (domain::parseHex(text, bytes.data(), bytes.size(), &length) != domain::HexError::None)
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

namespace {

// Local or UTC time of day, with the thread-safe call each platform has.
tm brokenDown(time_t seconds, bool local) {
  tm out{};
#ifdef _WIN32
  local ? localtime_s(&out, &seconds) : gmtime_s(&out, &seconds);
#else
  local ? localtime_r(&seconds, &out) : gmtime_r(&seconds, &out);
#endif
  return out;
}

}  // namespace

std::string isoTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto millis = duration_cast<milliseconds>(when.time_since_epoch()).count();
  // Division truncates toward zero, so for times before the epoch the fraction comes out negative.
  // It is borrowed from the seconds: -1500 ms gives -1 s and -500 ms, corrected to -2 s and 500
  // ms.
  auto seconds = static_cast<time_t>(millis / 1000);
  long fraction = static_cast<long>(millis % 1000);
  if (fraction < 0) {
    fraction += 1000;
    --seconds;
  }
  const tm local = brokenDown(seconds, true);
  const tm utc = brokenDown(seconds, false);
  // The zone's offset from the two broken-down times, as %z is not +hhmm
  // on every platform's C library.
  int dayShift = local.tm_yday - utc.tm_yday;
  // Within one year the day-of-year difference gives the day shift. Across a year boundary that
  // difference is meaningless, so only the year order is used, as ±1.
  if (local.tm_year != utc.tm_year) dayShift = local.tm_year > utc.tm_year ? 1 : -1;
  // Example: local 01:30 on January 1 against UTC 23:00 on December 31 gives a day shift of 1. The
  // offset is 1440 + (1 − 23) × 60 + 30 = 150 minutes, printed as +02:30.
  const int offset =
      dayShift * 1440 + (local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min;
  const int magnitude = offset < 0 ? -offset : offset;
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  char out[48];
  // Produces, for example, "2000-01-01T01:30:00.250+02:30", with milliseconds and the offset as
  // ±hh:mm.
  std::snprintf(out, sizeof out, "%s.%03ld%c%02d:%02d", date, fraction, offset < 0 ? '-' : '+',
                magnitude / 60, magnitude % 60);
  return out;
}

namespace {
size_t hashOf(const Epc &epc) {
  return std::hash<Epc>()(epc);
}
}  // namespace

bool Sightings::add(const Epc &epc, std::chrono::system_clock::time_point when) {
  const size_t hash = hashOf(epc);
  // index_ is kept sorted by (hash, position). Searching with position 0 lands on the first entry
  // with this hash, and colliding EPCs are then told apart by full comparison.
  auto at = std::lower_bound(index_.begin(), index_.end(), std::make_pair(hash, size_t{0}));
  for (auto it = at; it != index_.end() && it->first == hash; ++it) {
    Sighting &seen = list_[it->second];
    if (seen.epc == epc) {
      ++seen.count;
      seen.last = when;
      // A repeat sighting bumps the count and the last time but leaves the first time alone.
      return false;
    }
  }
  // Inserting at the lower bound keeps index_ sorted. list_ only grows at its end, so the stored
  // positions stay valid until clear().
  index_.insert(at, {hash, list_.size()});
  // A new sighting starts with a count of 1 and with both times set to `when`.
  list_.push_back(Sighting{epc, 1, when, when});
  return true;
}

size_t Sightings::add(const Round &round, std::chrono::system_clock::time_point when) {
  size_t fresh = 0;
  // Counts only EPCs first seen by this call; the same EPC twice in one round counts once.
  for (const Tag &tag : round) fresh += add(tag.epc, when) ? 1 : 0;
  return fresh;
}

const Sighting *Sightings::find(const Epc &epc) const {
  const size_t hash = hashOf(epc);
  auto at = std::lower_bound(index_.begin(), index_.end(), std::make_pair(hash, size_t{0}));
  // Same hash scan as in add. The result points into the stored list, or is null when the EPC was
  // never seen.
  for (; at != index_.end() && at->first == hash; ++at)
    if (list_[at->second].epc == epc) return &list_[at->second];
  return nullptr;
}

void Sightings::clear() {
  // Both are cleared together, because index_ holds positions into list_.
  list_.clear();
  index_.clear();
}

std::vector<ActiveReport> ActiveReportSplitter::feed(ByteView bytes) {
  // Len, Adr, Cmd, Status, data, CRC: the shortest report has no data.
  constexpr size_t kShortest = 6;
  std::vector<ActiveReport> reports;
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  size_t at = 0;
  // The first byte of a report counts the bytes after itself, so a report spans that value plus
  // one. The loop stops once the remaining bytes cannot hold the whole report.
  while (at < pending_.size() && pending_.size() - at >= pending_[at] + 1u) {
    const size_t size = pending_[at] + 1u;
    // A length too short for a report, or a CRC mismatch, means the stream is out of step. The
    // scan then moves on by one byte and tries again.
    if (size < kShortest || !frameCrcValid(pending_.data() + at, size)) {
      ++at;  // out of step: look for the next report
      continue;
    }
    // The report keeps the address byte and the data between the status byte and the two CRC
    // bytes. A length byte of 5 gives size 6 and empty data.
    reports.push_back(
        ActiveReport{pending_[at + 1], Bytes(pending_.begin() + static_cast<long>(at + 4),
                                             pending_.begin() + static_cast<long>(at + size - 2))});
    at += size;
  }
  // Consumed and skipped bytes are dropped. An incomplete trailing report stays pending for the
  // next feed.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
  return reports;
}

std::string ReaderInfo::version() const {
  char text[8];
  // Two digits each, so major 3 and minor 7 give "03.07".
  std::snprintf(text, sizeof text, "%02u.%02u", versionMajor, versionMinor);
  return text;
}

Condition6B Condition6B::equal(uint8_t address, ByteView data) {
  Condition6B condition;
  condition.address = address;
  // Copies at most as many bytes as content holds. Each copied byte sets one mask bit from the top
  // down: three bytes give 0xE0.
  for (size_t i = 0; i < data.size() && i < condition.content.size(); ++i) {
    condition.content[i] = data[i];
    condition.mask = static_cast<uint8_t>(condition.mask | (0x80 >> i));
  }
  return condition;
}

Condition6B Condition6B::unequal(uint8_t address, ByteView data) {
  // All the other relations reuse equal's content and mask and change only the relation.
  Condition6B condition = equal(address, data);
  condition.relation = Relation::Unequal;
  return condition;
}

Condition6B Condition6B::greater(uint8_t address, ByteView data) {
  Condition6B condition = equal(address, data);
  condition.relation = Relation::Greater;
  return condition;
}

Condition6B Condition6B::less(uint8_t address, ByteView data) {
  Condition6B condition = equal(address, data);
  condition.relation = Relation::Less;
  return condition;
}

}  // namespace korvane

namespace {
// FNV-1a at the width of size_t: each width has its own offset and prime.
size_t fnv1a(const uint8_t *bytes, size_t size) {
  constexpr bool wide = sizeof(size_t) >= 8;
  size_t hash = static_cast<size_t>(wide ? 14695981039346656037ull : 2166136261u);
  constexpr size_t prime = static_cast<size_t>(wide ? 1099511628211ull : 16777619u);
  // XOR before multiply, with unsigned wraparound doing the modular arithmetic.
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * prime;
  return hash;
}
}  // namespace

size_t std::hash<korvane::Epc>::operator()(const korvane::Epc &epc) const noexcept {
  // Hashes all of the EPC's bytes, so equal EPCs always hash alike. Sightings depends on this.
  return fnv1a(epc.bytes().data(), epc.size());
}

size_t std::hash<korvane::Iso6BId>::operator()(const korvane::Iso6BId &id) const noexcept {
  return fnv1a(id.bytes().data(), id.bytes().size());
}
