// SPDX-License-Identifier: MIT
// The C++ API's values and errors, without a reader.
#include <gtest/gtest.h>

#include <sstream>
#include <type_traits>
#include <unordered_set>

#include "korvane/korvane.hpp"

namespace korvane {
namespace {

// Holds when `out << value` compiles for a const T, so the asserts below can test at compile time
// which types have a stream operator.
template <class T>
concept Streamable = requires(std::ostream &out, const T &value) {
  out << value;
};

// Password must have no stream operator, and std::string is the control case showing that the
// concept does detect one.
static_assert(!Streamable<Password>, "a password is never printed");
static_assert(Streamable<std::string>);
// Reader can be moved but not copied, and its moves are declared not to throw.
static_assert(!std::is_copy_constructible_v<Reader> && !std::is_copy_assignable_v<Reader>);
static_assert(std::is_nothrow_move_constructible_v<Reader> &&
              std::is_nothrow_move_assignable_v<Reader>);
// Error derives from std::exception, so a handler for std::exception also catches it.
static_assert(std::is_base_of_v<std::exception, Error>);

TEST(ByteStrings, EpcAndIdTextRoundTrip) {
  // Spaces between digit groups and lower-case digits are accepted. hex() gives upper case without
  // spaces: 24 digits for these 12 bytes.
  const Epc epc = Epc::fromHex("e200 3412 0123 4567 89ab cdef");
  EXPECT_EQ(epc.size(), 12u);
  EXPECT_EQ(epc.hex(), "E20034120123456789ABCDEF");
  EXPECT_EQ(Epc::fromHex(epc.hex()), epc);
  // A leading "0x" is skipped, and "3000" gives the two bytes 0x30 and 0x00.
  EXPECT_EQ(Epc::fromHex("0x3000").bytes(), (Bytes{0x30, 0x00}));
  EXPECT_TRUE(Epc::fromHex("").empty());
  // An odd digit count, a '-' separator and non-hex letters are each rejected.
  for (const char *bad : {"ABC", "E2-00", "ZZ"})
    EXPECT_THROW(Epc::fromHex(bad), std::invalid_argument) << bad;

  // An Iso6BId takes exactly 16 digits, which is 8 bytes. Byte 7 is the last pair, "01", so the
  // first digits give the first byte.
  const Iso6BId id = Iso6BId::fromHex("E004000000000001");
  EXPECT_EQ(id.hex(), "E004000000000001");
  EXPECT_EQ(id.bytes()[7], 1);
  // 14 digits, 18 digits and a non-hex digit in the right length are each rejected.
  for (const char *bad : {"E0040000000000", "E00400000000000102", "E00400000000000G"})
    EXPECT_THROW(Iso6BId::fromHex(bad), std::invalid_argument) << bad;

  // Equal EPCs must hash alike and compare equal: the first two entries collapse, so the set holds
  // 2.
  std::unordered_set<Epc> seen{epc, Epc::fromHex(epc.hex()), Epc::fromHex("3000")};
  EXPECT_EQ(seen.size(), 2u);
}

TEST(Passwords, BytesFirstByteFirstAndTextNeverEchoed) {
  EXPECT_TRUE(Password().isZero());
  // The 32-bit value is stored with its most significant byte first.
  EXPECT_EQ(Password(0x12345678u).bytes(), (std::array<uint8_t, 4>{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(Password::fromHex("12345678"), Password(0x12345678u));
  // A try/catch is used rather than EXPECT_THROW so the message can be checked: it must not
  // contain the rejected text.
  try {
    Password::fromHex("1234567Z");
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(std::string(e.what()).find("1234567Z"), std::string::npos) << e.what();
  }
  // Six digits are too few, because a password takes exactly eight.
  EXPECT_THROW(Password::fromHex("123456"), std::invalid_argument);
}

TEST(Errors, CarryCodesAndTheSharedTexts) {
  // Without a tag error, tagError() is -1 and tagErrorText() is empty. what() has the form
  // "command: 0xNN (text)".
  const Error comm("GetReaderInformation", 0x30);
  EXPECT_EQ(comm.result(), 0x30);
  EXPECT_EQ(comm.tagError(), -1);
  EXPECT_STREQ(comm.resultText(), "Communication error");
  EXPECT_STREQ(comm.tagErrorText(), "");
  EXPECT_STREQ(comm.what(), "GetReaderInformation: 0x30 (Communication error)");
  EXPECT_EQ(comm.code(), std::error_code(0x30, resultCategory()));
  EXPECT_EQ(comm.code().message(), "Communication error");

  // A 0xFC result with a tag error moves the code into the tag category, and its message joins
  // both texts.
  const Error tag("WriteCard_G2", 0xFC, 0x04);
  EXPECT_STREQ(tag.tagErrorText(), "Memory Locked and unwritable");
  EXPECT_STREQ(tag.what(),
               "WriteCard_G2: 0xFC (Tag Return ErrorCode), tag error 0x04 (Memory Locked and "
               "unwritable)");
  EXPECT_EQ(tag.code().category(), tagErrorCategory());
  EXPECT_EQ(tagErrorOf(tag.code()), 4);
  EXPECT_EQ(tag.code().message(), "Tag Return ErrorCode: Memory Locked and unwritable");

  // The fourth argument is an OS error number, and its system text is appended to what().
  const Error open("OpenComPort", 0x30, -1, ENOENT);
  EXPECT_EQ(open.osError(), ENOENT);
  EXPECT_STREQ(open.what(), "OpenComPort: 0x30 (Communication error): No such file or directory");
}

TEST(Errors, TagErrorZeroIsStillAnError) {
  // The code is true even though its tag error is 0, and tagErrorOf still recovers that 0.
  const std::error_code ec = makeErrorCode(0xFC, 0x00);
  EXPECT_TRUE(ec);
  EXPECT_EQ(tagErrorOf(ec), 0);
  EXPECT_EQ(ec.message(), "Tag Return ErrorCode: Other error");
  // Without a tag error, 0xFC stays in the result category. tagErrorOf gives -1 for any code of
  // that category.
  EXPECT_EQ(makeErrorCode(0xFC), std::error_code(0xFC, resultCategory()));
  EXPECT_EQ(tagErrorOf(makeErrorCode(0x30)), -1);
  EXPECT_EQ(makeErrorCode(0x39).message(), "result 0x39");  // a code without a text
  // Result 0 means success and gives an empty, false error_code.
  EXPECT_FALSE(makeErrorCode(0));
}

TEST(Values, BandsRatesAndConditions) {
  EXPECT_STREQ(nameOf(Band::Chinese2), "Chinese band2");
  EXPECT_EQ(channelCount(Band::Us), 50u);
  // Korean band, channel 31, is 923.3 MHz.
  EXPECT_DOUBLE_EQ(megahertz(Band::Korean, 31), 923.3);
  EXPECT_EQ(baudCodeOf(BitRate::Bps9600), 0);
  EXPECT_EQ(baudCodeOf(BitRate::Bps56000), 4);
  EXPECT_EQ(baudCodeOf(BitRate::Bps115200), 6);

  const uint8_t prefix[] = {0xE0, 0x04, 0x00};
  // With a 3-byte prefix, the mask has its top three bits set (0xE0), one for each compared byte.
  // The content is zero-padded to 8 bytes.
  const Condition6B c = Condition6B::unequal(0x10, prefix);
  EXPECT_EQ(c.relation, Condition6B::Relation::Unequal);
  EXPECT_EQ(c.address, 0x10);
  EXPECT_EQ(c.mask, 0xE0);  // first three bytes, first byte most significant
  EXPECT_EQ(c.content, (std::array<uint8_t, 8>{0xE0, 0x04, 0, 0, 0, 0, 0, 0}));

  ReaderInfo info;
  info.versionMajor = 3;
  info.versionMinor = 12;
  // Each part is printed as two digits: 3 and 12 give "03.12".
  EXPECT_EQ(info.version(), "03.12");
}

}  // namespace
}  // namespace korvane
