// SPDX-License-Identifier: MIT
// What the front ends share through the C++ API: port names, the names
// users type, text forms, the error classification, sighting counts and
// the cutting of active-mode data into reports.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "crc16.h"
#include "korvane/korvane.hpp"

namespace korvane {
namespace {

using Kind = PortName::Kind;

TEST(PortNames, OneRuleForEveryForm) {
  // Digits, with or without a COM prefix in any case and with any leading zeros, give a Number
  // from 1 to 12. Zero and 13 are OutOfRange but keep the parsed number. A missing number, a sign
  // or trailing text is Invalid. An overlong number is OutOfRange with 999999 as its number.
  const struct {
    const char *text;
    Kind kind;
    int number;
  } cases[] = {
      {"5", Kind::Number, 5},          {"05", Kind::Number, 5},
      {"COM5", Kind::Number, 5},       {"com05", Kind::Number, 5},
      {"cOm12", Kind::Number, 12},     {"12", Kind::Number, 12},
      {"0", Kind::OutOfRange, 0},      {"COM13", Kind::OutOfRange, 13},
      {"00013", Kind::OutOfRange, 13}, {"auto", Kind::Auto, 0},
      {"five", Kind::Invalid, 0},      {"COM", Kind::Invalid, 0},
      {"", Kind::Invalid, 0},          {"COM-1", Kind::Invalid, 0},
      {"5 ", Kind::Invalid, 0},        {"99999999999", Kind::OutOfRange, 999999},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const PortName port = parsePort(c.text);
    EXPECT_EQ(port.kind, c.kind);
    EXPECT_EQ(port.number, c.number);
  }
  // Text that looks like a path, even a relative "./COM5", is a Device and keeps the text as
  // given. A COM name inside a path is never read as a port number.
  const PortName path = parsePort("/dev/serial/by-id/usb-x-if00");
  EXPECT_EQ(path.kind, Kind::Device);
  EXPECT_EQ(path.device, "/dev/serial/by-id/usb-x-if00");
  EXPECT_EQ(parsePort("./COM5").kind, Kind::Device);
  EXPECT_EQ(comName(7), "COM7");
}

// Relies on the enum values running 0..n-1 in the order of the names list. Value i must be named
// names[i], must parse back from that name and from its upper-case form, and empty or unknown text
// must give nullopt.
template <typename E>
void expectRoundTrip(const std::vector<std::string_view> &names,
                     std::optional<E> (*parse)(std::string_view)) {
  for (size_t i = 0; i < names.size(); ++i) {
    const E value = static_cast<E>(i);
    EXPECT_EQ(name(value), names[i]);
    EXPECT_EQ(parse(name(value)), value) << names[i];
    std::string upper(names[i]);
    // The char is converted to unsigned char before toupper, because passing a negative char value
    // is undefined.
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(parse(upper), value) << upper;
  }
  EXPECT_FALSE(parse(""));
  EXPECT_FALSE(parse("nonsense"));
}

TEST(Names, RoundTripInAnyCase) {
  expectRoundTrip(bankNames(), parseBank);
  expectRoundTrip(lockAreaNames(), parseLockArea);
  expectRoundTrip(lockModeNames(), parseLockMode);
  expectRoundTrip(bandNames(), parseBand);
  // The fixed sizes pin the lists, since the round-trip loop checks only what the lists contain.
  EXPECT_EQ(bankNames().size(), 4u);
  EXPECT_EQ(lockAreaNames().size(), 5u);
  // Besides the listed names, the shorter forms "access" and "secured" are accepted.
  EXPECT_EQ(parseLockArea("access"), LockArea::AccessPassword);
  EXPECT_EQ(parseLockMode("secured"), LockMode::SecuredOnly);
  // A band as the reader information shows it is taken back.
  for (Band band : {Band::User, Band::Chinese2, Band::Us, Band::Korean})
    EXPECT_EQ(parseBand(nameOf(band)), band) << nameOf(band);
  // The band text is matched regardless of case, so "us BAND" gives Us.
  EXPECT_EQ(parseBand("us BAND"), Band::Us);
}

TEST(Text, HexAndTime) {
  EXPECT_EQ(hexByte(0x3A), "0x3A");
  // Only the low byte is printed: 0x1FF gives "0xFF".
  EXPECT_EQ(hexByte(0x1FF), "0xFF");
  EXPECT_EQ(hexText(Bytes{0x00, 0xAB, 0x0F}), "00AB0F");
  EXPECT_EQ(hexText(Bytes{0x00, 0xAB}, " "), "00 AB");
  EXPECT_EQ(hexText(Bytes{}), "");
  // bytesFromHex accepts one 0x prefix, spaces and either case. An odd digit count, a non-hex
  // character, a repeated prefix or a dash makes it return nullopt.
  EXPECT_EQ(bytesFromHex("0x00ab 0F"), (Bytes{0x00, 0xAB, 0x0F}));
  EXPECT_EQ(bytesFromHex(""), Bytes{});
  for (const char *bad : {"abc", "zz", "0x0x00", "12-34"}) EXPECT_FALSE(bytesFromHex(bad)) << bad;

  using namespace std::chrono;
  // The instant carries 42 ms, and the clock fields depend on the local zone. Only positions that
  // are fixed are checked: the fraction starts at 19, the offset sign sits at 23 and the colon in
  // the offset at 26, for 29 characters in all.
  const std::string text = isoTime(system_clock::time_point(milliseconds(1'700'000'000'042)));
  ASSERT_EQ(text.size(), 29u) << text;  // 2023-11-14T23:13:20.042+01:00
  EXPECT_EQ(text.substr(19, 4), ".042");
  EXPECT_EQ(text[26], ':');
  EXPECT_TRUE(text[23] == '+' || text[23] == '-') << text;
  // Before 1970 the fraction still counts forward within its second.
  EXPECT_EQ(isoTime(system_clock::time_point(milliseconds(-1))).substr(19, 4), ".999");
}

// The offset is worked out, not taken from strftime's %z, so it is checked
// in zones on both sides of UTC, with half hours, and across a new year.
TEST(Text, TimeCarriesTheZonesOffset) {
  using namespace std::chrono;
  // TZ is saved so it can be restored after the loop. The test changes the process environment,
  // and later tests would otherwise see the last zone set here.
  const char *saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  const struct {
    const char *zone;
    long long seconds;
    const char *expected;
  } cases[] = {
      {"UTC0", 1'700'000'000, "2023-11-14T22:13:20.000+00:00"},
      {"IST-5:30", 1'700'000'000, "2023-11-15T03:43:20.000+05:30"},
      {"EST5", 1'704'069'000, "2023-12-31T19:30:00.000-05:00"},
      {"NZST-12", 1'704'067'200, "2024-01-01T12:00:00.000+12:00"},
  };
  for (const auto &c : cases) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    // tzset() has just reread TZ, so isoTime formats in that zone. The EST and NZST cases sit on
    // either side of a year boundary.
    EXPECT_EQ(isoTime(system_clock::time_point(seconds(c.seconds))), c.expected) << c.zone;
  }
  // The saved TZ is restored, or removed if there was none, and tzset() is called again so the C
  // library forgets the test zones.
  saved ? ::setenv("TZ", previous.c_str(), 1) : ::unsetenv("TZ");
  ::tzset();
}

TEST(Errors, CodesCompareWithTheStandardConditions) {
  const struct {
    std::error_code code;
    std::errc condition;
    ErrorKind kind;
  } cases[] = {
      {makeErrorCode(0x30), std::errc::timed_out, ErrorKind::Timeout},
      {makeErrorCode(0x30, -1, ENOENT), std::errc::no_such_file_or_directory, ErrorKind::Timeout},
      {makeErrorCode(0x30, -1, EIO), std::errc::io_error, ErrorKind::HungUp},
      {makeErrorCode(0x30, -1, ENODEV), std::errc::no_such_device, ErrorKind::HungUp},
      {makeErrorCode(0x31), std::errc::bad_message, ErrorKind::BadAnswer},
      {makeErrorCode(0xEE), std::errc::bad_message, ErrorKind::BadAnswer},
      {makeErrorCode(0x35), std::errc::device_or_resource_busy, ErrorKind::PortBusy},
      {makeErrorCode(0x37), std::errc::bad_file_descriptor, ErrorKind::NotOpen},
      {make_error_code(errc::invalid_argument), std::errc::invalid_argument,
       ErrorKind::InvalidArgument},
      {errc::in_frame_handler, std::errc::resource_deadlock_would_occur, ErrorKind::InFrameHandler},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code.message());
    EXPECT_EQ(c.code, c.condition);
    EXPECT_EQ(kindOf(c.code), c.kind);
  }
  // With the second argument true, a timeout (0x30 with ETIMEDOUT) and 0x38 both class as
  // NoReader.
  EXPECT_EQ(kindOf(makeErrorCode(0x30, -1, ETIMEDOUT), true), ErrorKind::NoReader);
  EXPECT_EQ(kindOf(makeErrorCode(0x38), true), ErrorKind::NoReader);
  EXPECT_EQ(kindOf(makeErrorCode(0xFB)), ErrorKind::NoTag);
  EXPECT_EQ(kindOf(makeErrorCode(0xFC, 0x0B)), ErrorKind::TagError);
  EXPECT_EQ(kindOf(makeErrorCode(0x05)), ErrorKind::Refused);
  EXPECT_EQ(name(ErrorKind::HungUp), "hung-up");

  const std::error_code absent = makeErrorCode(0x30, -1, ENOENT);
  EXPECT_EQ(resultOf(absent), 0x30);
  EXPECT_EQ(osErrorOf(absent), ENOENT);
  EXPECT_NE(absent, makeErrorCode(0x30));  // the cause tells them apart
  EXPECT_NE(absent.message().find(std::generic_category().message(ENOENT)), std::string::npos);

  // A tag error of 0x00 still gives a code that tests true, and resultOf and tagErrorOf both
  // recover their parts.
  const std::error_code tag = makeErrorCode(0xFC, 0x00);
  EXPECT_TRUE(tag);
  EXPECT_EQ(resultOf(tag), 0xFC);
  EXPECT_EQ(tagErrorOf(tag), 0x00);
}

TEST(Errors, TheExceptionIsASystemErrorThatKeepsItsParts) {
  const Error error("OpenComPort", 0x30, -1, EACCES);
  // Error derives from std::system_error, so through the base class its code compares equal to
  // permission_denied for EACCES. what() begins with the call name and the result in hex.
  const std::system_error &base = error;
  EXPECT_EQ(base.code(), std::errc::permission_denied);
  EXPECT_EQ(error.result(), 0x30);
  EXPECT_EQ(error.osError(), EACCES);
  EXPECT_EQ(error.call(), "OpenComPort");
  EXPECT_NE(std::string(error.what()).find("OpenComPort: 0x30 ("), std::string::npos);
  const Error tag("ReadCard_G2", 0xFC, 0x0B);
  EXPECT_EQ(tag.tagError(), 0x0B);
  EXPECT_EQ(tag.kind(), ErrorKind::TagError);
  EXPECT_NE(std::string(tag.what()).find("tag error 0x0B"), std::string::npos) << tag.what();
  // An Error built from a library errc still has a non-empty resultText, even though no reader
  // result came with it.
  const Error refused("Writedfre", make_error_code(errc::invalid_argument));
  EXPECT_EQ(refused.kind(), ErrorKind::InvalidArgument);
  EXPECT_STRNE(refused.resultText(), "");
  const Error copy = tag;  // copies share, never throw
  EXPECT_STREQ(copy.what(), tag.what());
}

TEST(Sightings, CountsInTheOrderFirstSeen) {
  using namespace std::chrono;
  const system_clock::time_point t0{}, t1 = t0 + seconds(1);
  const Epc a(Bytes{0xA0, 0x01}), b(Bytes{0xB0, 0x02});
  Sightings seen;
  Round first;
  first.tags = {Tag{a}, Tag{b}, Tag{a}};
  // The first round sees a twice and b once. add() returns 2, the number of EPCs new to the list,
  // and the list keeps them in the order first seen.
  EXPECT_EQ(seen.add(first, t0), 2u);
  Round second;
  second.tags = {Tag{b}};
  // b is no longer new, so add() returns 0. b's count rises to 2, and its last time moves to t1
  // while its first time stays t0.
  EXPECT_EQ(seen.add(second, t1), 0u);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen.list()[0].epc, a);
  EXPECT_EQ(seen.list()[0].count, 2u);
  EXPECT_EQ(seen.list()[1].count, 2u);
  EXPECT_EQ(seen.find(b)->first, t0);
  EXPECT_EQ(seen.find(b)->last, t1);
  EXPECT_EQ(seen.find(Epc(Bytes{0xC0, 0x03})), nullptr);
  // Many EPCs: the index keeps each apart.
  for (int i = 0; i < 1000; ++i)
    seen.add(Epc(Bytes{static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)}), t1);
  // The loop adds 1000 two-byte EPCs built from i. Their high byte is at most 0x03, so none equals
  // a or b, and the size becomes 1002. 0x03E7 is i = 999, added once.
  EXPECT_EQ(seen.size(), 1002u);
  EXPECT_EQ(seen.find(Epc(Bytes{0x03, 0xE7}))->count, 1u);
  seen.clear();
  EXPECT_TRUE(seen.empty());
  // After clear(), a counts as new again, and add() for a single Epc returns true.
  EXPECT_TRUE(seen.add(a, t0));
}

// Builds a frame: length, address, 0xEE, 0x00, the data, then the CRC over all of that, low byte
// first. The length byte counts every byte after itself, so 4 data bytes give length 9 in a frame
// of 10 bytes.
Bytes report(uint8_t address, const Bytes &data) {
  Bytes frame = {static_cast<uint8_t>(data.size() + 5), address, 0xEE, 0x00};
  frame.insert(frame.end(), data.begin(), data.end());
  const uint16_t crc = crc16(frame.data(), frame.size());
  frame.push_back(static_cast<uint8_t>(crc));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  return frame;
}

TEST(ActiveReports, CutAcrossCallsAndSkipBytesOutOfStep) {
  const Bytes one = report(0x01, {0xE2, 0x00, 0x11, 0x22});
  const Bytes two = report(0x02, {});
  // The splitter must skip these three leading bytes, which do not start a valid frame.
  Bytes stream = {0x02, 0x00, 0x09};  // noise first
  stream.insert(stream.end(), one.begin(), one.end());
  stream.insert(stream.end(), two.begin(), two.end());
  ActiveReportSplitter splitter;
  std::vector<ActiveReport> got;
  // The 19 bytes (3 noise + 10 + 6) go in as pieces of 3, with a last piece of 1. Both reports
  // cross call boundaries, and the splitter must hold partial frames between calls.
  for (size_t at = 0; at < stream.size(); at += 3) {  // in pieces, as the line brings them
    const size_t size = std::min<size_t>(3, stream.size() - at);
    for (auto &r : splitter.feed(ByteView(stream.data() + at, size))) got.push_back(r);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].address, 0x01);
  EXPECT_EQ(got[0].data, (Bytes{0xE2, 0x00, 0x11, 0x22}));
  EXPECT_EQ(got[1].address, 0x02);
  EXPECT_TRUE(got[1].data.empty());
  // Nothing stays buffered after the last complete report.
  EXPECT_EQ(splitter.pending(), 0u);
  Bytes broken = one;
  // Flipping a bit in the high CRC byte makes the frame fail its check, so it yields no report.
  broken.back() ^= 0x01;
  EXPECT_TRUE(splitter.feed(broken).empty());
}

}  // namespace
}  // namespace korvane
