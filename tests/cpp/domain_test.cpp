// SPDX-License-Identifier: MIT
// The shared tables: bands and channels, models, bit-rate codes, ports,
// inventory outcomes, the EPC record walk, hexadecimal text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "korvane_domain.h"

namespace korvane::domain {
namespace {

// Each case holds the two frequency bytes, the band code they give, and the texts of the lowest
// and highest channel. Codes 9 and 15 have no band plan.
TEST(FrequencyBands, ReadingDecodesBandCodeAndChannels) {
  struct Case {
    uint8_t dmaxfre, dminfre;
    unsigned code;
    const char *minText, *maxText;  // nullptr: no band plan
  } cases[] = {
      {0x05, 0x45, 1, "921.375", "921.375"}, {0x3E, 0x00, 0, "902.6", "927.4"},
      {0x80, 0x40, 9, nullptr, nullptr},     {0x31, 0x80, 2, "902.75", "927.25"},
      {0x1F, 0xC0, 3, "917.1", "923.3"},     {0xC0, 0xC0, 15, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(bandCodeOf(c.dmaxfre, c.dminfre), c.code);
    // bandPlan gives null for a code without a plan, and then the channel texts are not checked.
    const BandPlan *plan = bandPlan(c.code);
    ASSERT_EQ(plan != nullptr, c.minText != nullptr);
    if (!plan) continue;
    // The lowest channel comes from dminfre and the highest from dmaxfre.
    EXPECT_EQ(frequencyText(plan->megahertz(channelOf(c.dminfre))), c.minText);
    EXPECT_EQ(frequencyText(plan->megahertz(channelOf(c.dmaxfre))), c.maxText);
  }
}

// Codes 0 to 3 each have a plan, and its last channel, channels - 1, gives the top frequency.
TEST(FrequencyBands, EachBandEndsAtItsLastChannel) {
  const char *last[] = {"927.4", "924.875", "927.25", "923.3"};
  const char *names[] = {"User band", "Chinese band2", "US band", "Korean band"};
  for (unsigned code = 0; code < 4; ++code) {
    const BandPlan &plan = *bandPlan(code);
    EXPECT_STREQ(plan.name, names[code]);
    EXPECT_EQ(frequencyText(plan.megahertz(plan.channels - 1u)), last[code]) << plan.name;
  }
  // frequencyText drops a zero fraction, so 903.0 prints as 903.
  EXPECT_EQ(frequencyText(903.0), "903");
}

// Every code from 0 to 15 survives a round trip through the two bytes together with channels 7 and
// 63. So code and channel share each byte without disturbing each other.
TEST(FrequencyBands, WrittenBytesReadBackAsTheSameBandAndChannels) {
  for (unsigned code = 0; code < 16; ++code) {
    const FrequencyBytes bytes = frequencyBytesOf(code, 7, 63);
    EXPECT_EQ(bandCodeOf(bytes.dmaxfre, bytes.dminfre), code);
    EXPECT_EQ(channelOf(bytes.dminfre), 7);
    EXPECT_EQ(channelOf(bytes.dmaxfre), 63);
  }
}

// Types 3, 6, 9 and 0x89 have names; every other type tried gives an empty string.
TEST(ReaderModels, NamesByReaderType) {
  EXPECT_STREQ(readerModelName(3), "Pelmark");
  EXPECT_STREQ(readerModelName(6), "Korvane");
  EXPECT_STREQ(readerModelName(9), "Sundrel");
  EXPECT_STREQ(readerModelName(0x89), "Sundrel");
  for (int type : {0, 1, 7, 0x88, 0xFF}) EXPECT_STREQ(readerModelName(uint8_t(type)), "") << type;
  // Of the three types tried, only 0x02 supports both EPC and 6B tags.
  EXPECT_TRUE(supportsEpcAndIso6B(0x02));
  EXPECT_FALSE(supportsEpcAndIso6B(0x01));
  EXPECT_FALSE(supportsEpcAndIso6B(0x04));
}

// Codes 0 to 6 map to rates. Code 3 and every code from 7 up give 0.
TEST(BitRateCodes, CodesAndRatesBothWays) {
  const uint32_t rates[] = {9600, 19200, 38400, 0, 56000, 57600, 115200};
  for (int code = 0; code < 256; ++code)
    EXPECT_EQ(bitRateOfCode(uint8_t(code)), code < 7 ? rates[code] : 0u) << code;
  // Code 3 is left out of the reverse check because its rate is 0, and 0 maps to -1 like any rate
  // without a code.
  for (int code : {0, 1, 2, 4, 5, 6}) EXPECT_EQ(baudCodeOfBitRate(rates[code]), code);
  EXPECT_EQ(baudCodeOfBitRate(0), -1);
  EXPECT_EQ(baudCodeOfBitRate(14400), -1);
}

class PortRule : public ::testing::Test {
 protected:
  // Saves and clears the port folder variable so each test starts from the default rule. TearDown
  // restores it, and an unset variable stays unset.
  void SetUp() override {
    if (const char *dir = std::getenv(kPortDirVariable)) saved_ = dir;
    unsetenv(kPortDirVariable);
  }
  void TearDown() override {
    if (saved_.empty())
      unsetenv(kPortDirVariable);
    else
      setenv(kPortDirVariable, saved_.c_str(), 1);
  }
  std::string saved_;
};

TEST_F(PortRule, PortNumbersOpenTheSerialFamilies) {
  // Ports 1 to 4, 5 to 8 and 9 to 12 map to ttyS, ttyUSB and ttyACM numbered from 0. Ports 0 and
  // 13 have no device.
  const std::pair<int, const char *> cases[] = {{1, "/dev/ttyS0"},
                                                {4, "/dev/ttyS3"},
                                                {5, "/dev/ttyUSB0"},
                                                {8, "/dev/ttyUSB3"},
                                                {9, "/dev/ttyACM0"},
                                                {12, "/dev/ttyACM3"},
                                                {0, ""},
                                                {13, ""}};
  for (const auto &[port, device] : cases) {
    EXPECT_EQ(devicePathOfPort(port), device) << port;
    if (*device) {
      EXPECT_EQ(portOfDevicePath(device), port);
    }
  }
  // /dev/ttyUSB0 does not fit in eight chars, so the buffer form reports failure.
  char tooSmall[8];
  EXPECT_FALSE(devicePathOfPort(5, tooSmall, sizeof tooSmall));
}

TEST_F(PortRule, PortFolderNamesComLinksAndPathsFindTheirPortThroughLinks) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("korvane-ports-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // A plain file serves as the device. COM7 links to it, and by-id links to COM7.
  const auto device = folder / "pts7";
  std::ofstream(device).put('x');
  std::filesystem::create_symlink(device, folder / "COM7");
  std::filesystem::create_symlink(folder / "COM7", folder / "by-id");
  // With the folder set, ports are the COMn names inside it instead of the /dev families.
  setenv(kPortDirVariable, folder.c_str(), 1);

  EXPECT_EQ(devicePathOfPort(7), (folder / "COM7").string());
  EXPECT_EQ(portOfDevicePath((folder / "COM7").string()), 7);
  EXPECT_EQ(portOfDevicePath(device.string()), 7);              // the device behind the link
  EXPECT_EQ(portOfDevicePath((folder / "by-id").string()), 7);  // a link to the link
  EXPECT_EQ(portOfDevicePath((folder / "COM8").string()), 8);   // named, though absent
  EXPECT_EQ(portOfDevicePath((folder / "other").string()), 0);
  EXPECT_EQ(portOfDevicePath("/dev/ttyUSB0"), 0);  // not the rule while the folder is set
  std::filesystem::remove_all(folder);
}

TEST(PortNames, ComNamesOneToTwelve) {
  // Case does not matter. The number must be 1 to 12, with no leading zero and nothing after it.
  const std::pair<const char *, int> cases[] = {
      {"COM1", 1},  {"com5", 5}, {"Com12", 12}, {"COM13", 0}, {"COM0", 0},
      {"COM05", 0}, {"COM", 0},  {"COMx", 0},   {"LPT1", 0},  {"COM1 ", 0}};
  for (const auto &[name, port] : cases) EXPECT_EQ(portOfComName(name), port) << name;
}

TEST(InventoryOutcomes, StatusesThatCarryTags) {
  std::set<int> g2, iso6B;
  // Collects every status from 0 to 255 that counts as an inventory outcome. 0x101 lies outside a
  // byte and is not one.
  for (int status = 0; status < 256; ++status) {
    if (isInventoryOutcomeG2(status)) g2.insert(status);
    if (isInventoryOutcome6B(status)) iso6B.insert(status);
  }
  EXPECT_EQ(g2, (std::set<int>{0x01, 0x02, 0x03, 0x04, 0xFB}));
  EXPECT_EQ(iso6B, (std::set<int>{0x15, 0x16, 0x17, 0x18, 0xFB}));
  EXPECT_FALSE(isInventoryOutcomeG2(0x101));
}

// Runs forEachEpcRecord over the first total bytes for at most count records and returns each
// record as hex text.
std::vector<std::string> walk(const std::vector<uint8_t> &data, int total, int count) {
  std::vector<std::string> epcs;
  forEachEpcRecord(data.data(), total, count,
                   [&](const EpcRecord &record) { epcs.push_back(hexText(record.bytes())); });
  return epcs;
}

TEST(EpcRecords, WalkTakesWholeRecordsWithinTheData) {
  // Each record is a length byte followed by that many bytes: 02 AABB, 04 01020304, then 03 with
  // only two bytes after it.
  const std::vector<uint8_t> data = {0x02, 0xAA, 0xBB, 0x04, 1, 2, 3, 4, 0x03, 9, 9};
  EXPECT_EQ(walk(data, 8, 2), (std::vector<std::string>{"AABB", "01020304"}));
  EXPECT_EQ(walk(data, 8, 1), (std::vector<std::string>{"AABB"}));  // the count ends it
  // The third record claims three bytes, but only two remain within eleven, so it is dropped.
  EXPECT_EQ(walk(data, 11, 3), (std::vector<std::string>{"AABB", "01020304"}));  // cut off
  // Within seven bytes the second record, which needs eight, is incomplete and left out.
  EXPECT_EQ(walk(data, 7, 2), (std::vector<std::string>{"AABB"}));
  EXPECT_TRUE(walk(data, 0, 2).empty());
  // A zero length gives an empty record, and the walk goes on to the next one.
  EXPECT_EQ(walk({0x00, 0x01, 0x5A}, 3, 2), (std::vector<std::string>{"", "5A"}));
}

// parseHex fills a four-byte buffer. Blanks may fall anywhere, one 0x prefix may lead, and on any
// error the length is set to 0.
TEST(HexText, ParsesDigitsWithBlanksAndPrefix) {
  struct Case {
    const char *text;
    HexError error;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"E2003412", HexError::None, {0xE2, 0x00, 0x34, 0x12}},
      {"e2 00 34 12", HexError::None, {0xE2, 0x00, 0x34, 0x12}},
      {"  0x0aFf", HexError::None, {0x0A, 0xFF}},
      {"", HexError::None, {}},
      {"0x", HexError::None, {}},
      {"E 2", HexError::None, {0xE2}},
      {"ABC", HexError::OddDigits, {}},
      {"G1", HexError::NotHex, {}},
      {"12-34", HexError::NotHex, {}},
      {"0x0x12", HexError::NotHex, {}},
      {"0102030405", HexError::TooLong, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t out[4] = {};
    // Starts at 99 so a length left unwritten would show.
    size_t length = 99;
    EXPECT_EQ(parseHex(c.text, out, sizeof out, &length), c.error);
    if (c.error == HexError::None) {
      EXPECT_EQ(std::vector<uint8_t>(out, out + length), c.bytes);
    } else {
      EXPECT_EQ(length, 0u);
    }
  }
  // hexByteCount gives the byte count of valid text, and -1 for odd-length or non-hex text.
  EXPECT_EQ(hexByteCount("e2 00 34 12"), 4);
  EXPECT_EQ(hexByteCount("ABC"), -1);
  EXPECT_EQ(hexByteCount("XY"), -1);
}

TEST(HexText, UpperCaseTwoDigitsPerByte) {
  const uint8_t bytes[] = {0x00, 0x0A, 0xE2, 0xFF};
  EXPECT_EQ(hexText(bytes), "000AE2FF");
  // The separator goes only between bytes.
  EXPECT_EQ(hexText(bytes, " "), "00 0A E2 FF");
  EXPECT_EQ(hexText({}), "");
  char out[8];
  // writeHex writes two digits per byte into out, eight chars for these four bytes.
  writeHex(bytes, out);
  EXPECT_EQ(std::string(out, 8), "000AE2FF");
}

}  // namespace
}  // namespace korvane::domain
