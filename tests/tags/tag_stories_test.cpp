// SPDX-License-Identifier: MIT
// The library against the simulated tag field, command after command, as an
// operator works with tags.
#include <set>

#include "tag_fixture.h"

namespace korvane::testing {
namespace {

using sim::G2Tag;
using sim::Iso6BTag;

// The two EPCs differ only in their last byte, which the masked-command test uses to pick tag B.
const Bytes kEpcA = hex("E200 0000 0000 0000 0000 000A");
const Bytes kEpcB = hex("E200 0000 0000 0000 0000 000B");
const Bytes kAccess = hex("11223344");
const Bytes kKill = hex("55667788");

// Put into the error code before a call, so a test can tell whether that call wrote the code at
// all.
constexpr int kUntouched = 0x5A5A;

class TagStoriesTest : public TagReaderTest {
 protected:
  // Tag A has both passwords set and tag B neither. The field is shared with the reader, so tags
  // can still be added after the port has opened.
  void SetUp() override {
    TagReaderTest::SetUp();
    G2Tag a = G2Tag::make(kEpcA);
    a.setAccessPassword({0x11, 0x22, 0x33, 0x44});
    a.setKillPassword({0x55, 0x66, 0x77, 0x88});
    field->add(a);
    field->add(G2Tag::make(kEpcB));
  }

  // The EPCs of one inventory, as the operator's list shows them.
  std::vector<Bytes> inventory(int *result = nullptr) {
    unsigned char address = 0xFF, list[5000];
    int total = 0, count = 0;
    const int r = Inventory_G2(&address, list, &total, &count, kPort);
    if (result) *result = r;
    std::vector<Bytes> epcs;
    // Only results 0x01 and 0x03 come with a list. Any other result gives an empty list.
    if (r != 0x01 && r != 0x03) return epcs;
    // Each entry is a length byte followed by that many EPC bytes. Two 12-byte EPCs put entries at
    // offsets 0 and 13 and need a total of 26.
    for (int at = 0, i = 0; i < count && at < total; ++i) {
      epcs.emplace_back(list + at + 1, list + at + 1 + list[at]);
      at += 1 + list[at];
    }
    return epcs;
  }

  // The password defaults to four zero bytes. On success exactly 2 * words bytes are copied out,
  // so "data" keeps its old contents after a failure.
  int read(const Bytes &epc, uint8_t bank, uint8_t wordPtr, uint8_t words, Bytes *data,
           const Bytes &password = Bytes(4, 0)) {
    unsigned char address = 0xFF, buffer[256] = {};
    error = kUntouched;
    const int r = ReadCard_G2(&address, p(epc), bank, wordPtr, words, p(password), 0, 0, 0, buffer,
                              static_cast<uint8_t>(epc.size()), &error, kPort);
    // A failed read leaves "data" as it was.
    if (r == 0) data->assign(buffer, buffer + 2 * words);
    return r;
  }

  // The byte count of data is passed as is: "CAFE F00D" is 4 bytes, written as two words from
  // wordPtr on.
  int write(const Bytes &epc, uint8_t bank, uint8_t wordPtr, const Bytes &data,
            const Bytes &password = Bytes(4, 0)) {
    unsigned char address = 0xFF;
    error = kUntouched;
    return WriteCard_G2(&address, p(epc), bank, wordPtr, static_cast<uint8_t>(data.size()), p(data),
                        p(password), 0, 0, 0, 0, static_cast<uint8_t>(epc.size()), &error, kPort);
  }

  // Lets const Bytes be passed where the library's parameters are non-const pointers.
  static unsigned char *p(const Bytes &bytes) { return const_cast<unsigned char *>(bytes.data()); }

  int error = kUntouched;
};

// Reading words 1 to 4 around the two written words (2 and 3) shows that the words next to them
// stay zero.
TEST_F(TagStoriesTest, WrittenWordsReadBack) {
  ASSERT_EQ(write(kEpcB, 3, 2, hex("CAFE F00D")), 0);
  // After a success, the error code is set to -1 rather than left as it was.
  EXPECT_EQ(error, -1);
  Bytes data;
  ASSERT_EQ(read(kEpcB, 3, 1, 4, &data), 0);
  EXPECT_EQ(data, hex("0000 CAFE F00D 0000"));

  unsigned char address = 0xFF;
  Bytes block = hex("0102 0304 0506");
  // Six bytes from word 8 fill words 8 to 10. Erasing one word at 9 then zeroes only the middle
  // one.
  ASSERT_EQ(WriteBlock_G2(&address, p(kEpcB), 3, 8, 6, block.data(), p(Bytes(4, 0)), 0, 0, 0, 0, 12,
                          &error, kPort),
            0);
  ASSERT_EQ(EraseCard_G2(&address, p(kEpcB), 3, 9, 1, p(Bytes(4, 0)), 0, 0, 0, 12, &error, kPort),
            0);
  ASSERT_EQ(read(kEpcB, 3, 8, 3, &data), 0);
  EXPECT_EQ(data, hex("0102 0000 0506"));

  // The TID comes from the factory; the password of tag A needs its own.
  EXPECT_EQ(read(kEpcA, 0, 0, 4, &data, kAccess), 0);
  // Bank 0 of tag A reads back as its kill password followed by its access password.
  EXPECT_EQ(data, concat({kKill, kAccess}));
  // A wrong password gives 0x05 and leaves the error code untouched.
  EXPECT_EQ(read(kEpcA, 3, 0, 1, &data, hex("99999999")), 0x05);
  EXPECT_EQ(error, kUntouched);
}

TEST_F(TagStoriesTest, LockedBankRefusesWritesWithTheTagsError) {
  unsigned char address = 0xFF;
  // After lock setting 2, a write needs the access password. Setting 3 refuses it even with the
  // password, and setting 0 can no longer be applied after that.
  ASSERT_EQ(SetCardProtect_G2(&address, p(kEpcA), 4, 2, p(kAccess), 0, 0, 0, 12, &error, kPort), 0);
  EXPECT_EQ(write(kEpcA, 3, 0, hex("1234")), 0xFC) << "secured only, and no password given";
  // 0xFC comes with the tag's own error code, here 4.
  EXPECT_EQ(error, 4);
  EXPECT_EQ(write(kEpcA, 3, 0, hex("1234"), kAccess), 0);

  ASSERT_EQ(SetCardProtect_G2(&address, p(kEpcA), 4, 3, p(kAccess), 0, 0, 0, 12, &error, kPort), 0);
  EXPECT_EQ(write(kEpcA, 3, 0, hex("5678"), kAccess), 0xFC);
  EXPECT_EQ(error, 4);
  EXPECT_EQ(SetCardProtect_G2(&address, p(kEpcA), 4, 0, p(kAccess), 0, 0, 0, 12, &error, kPort),
            0xFC)
      << "a permanent lock stays";
  Bytes data;
  ASSERT_EQ(read(kEpcA, 3, 0, 1, &data), 0);
  EXPECT_EQ(data, hex("1234"));
  // Words 31 and 32 run past the end, so the tag's error is 3.
  EXPECT_EQ(read(kEpcA, 3, 31, 2, &data), 0xFC);
  EXPECT_EQ(error, 3) << "memory overrun";
}

TEST_F(TagStoriesTest, KilledTagLeavesTheInventoryForGood) {
  EXPECT_EQ(inventory(), (std::vector<Bytes>{kEpcA, kEpcB}));
  unsigned char address = 0xFF;
  // A wrong kill password gives 0x09 and the tag stays.
  EXPECT_EQ(DestroyCard_G2(&address, p(kEpcA), p(hex("00000001")), 0, 0, 0, 12, &error, kPort),
            0x09);
  ASSERT_EQ(DestroyCard_G2(&address, p(kEpcA), p(kKill), 0, 0, 0, 12, &error, kPort), 0);
  EXPECT_EQ(inventory(), std::vector<Bytes>{kEpcB});
  EXPECT_EQ(DestroyCard_G2(&address, p(kEpcB), p(kKill), 0, 0, 0, 12, &error, kPort), 0x0A)
      << "tag B has no kill password";
  // Reset here because the call before it wrote the error code.
  error = kUntouched;
  // Tag A is gone, so 0xFB comes back and the error code is not written.
  EXPECT_EQ(DestroyCard_G2(&address, p(kEpcA), p(kKill), 0, 0, 0, 12, &error, kPort), 0xFB);
  EXPECT_EQ(error, kUntouched);
}

TEST_F(TagStoriesTest, ReadProtectedTagIsHiddenUntilReset) {
  unsigned char address = 0xFF, state = 0xAB;
  // Once it is protected, tag A drops out of the inventory. Protecting it again gives 0x0D, and
  // removing the protection twice gives 0x0E the second time.
  ASSERT_EQ(SetReadProtect_G2(&address, p(kEpcA), p(kAccess), 0, 0, 0, 12, &error, kPort), 0);
  EXPECT_EQ(inventory(), std::vector<Bytes>{kEpcB});
  ASSERT_EQ(CheckReadProtected_G2(&address, &state, &error, kPort), 0);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(SetReadProtect_G2(&address, p(kEpcA), p(kAccess), 0, 0, 0, 12, &error, kPort), 0x0D);

  ASSERT_EQ(RemoveReadProtect_G2(&address, p(kAccess), &error, kPort), 0);
  EXPECT_EQ(inventory(), (std::vector<Bytes>{kEpcA, kEpcB}));
  EXPECT_EQ(RemoveReadProtect_G2(&address, p(kAccess), &error, kPort), 0x0E);
  // Even with all-zero passwords, protecting every tag gives 0x0C.
  EXPECT_EQ(SetMultiReadProtect_G2(&address, p(Bytes(4, 0)), &error, kPort), 0x0C);
}

TEST_F(TagStoriesTest, EasAlarmShowsWhileATagHasItsBitSet) {
  unsigned char address = 0xFF;
  // With no tag's bit set the result is 0xFB. The argument before the 12 switches the bit: 1 sets
  // it and 0 clears it.
  EXPECT_EQ(CheckEASAlarm_G2(&address, &error, kPort), 0xFB);
  ASSERT_EQ(SetEASAlarm_G2(&address, p(kEpcA), p(kAccess), 0, 0, 0, 1, 12, &error, kPort), 0);
  EXPECT_EQ(CheckEASAlarm_G2(&address, &error, kPort), 0);
  EXPECT_EQ(error, -1);
  ASSERT_EQ(SetEASAlarm_G2(&address, p(kEpcA), p(kAccess), 0, 0, 0, 0, 12, &error, kPort), 0);
  EXPECT_EQ(CheckEASAlarm_G2(&address, &error, kPort), 0xFB);
}

// The operator's "4and5" sends block number 4: words 4 and 5 lock, no others.
TEST_F(TagStoriesTest, PermalockedUserBlockRefusesWritesToItsTwoWords) {
  unsigned char address = 0xFF;
  // Block 4 covers words 4 and 5 only. Words 3 and 6 on each side, and 16 to 19, stay writable.
  ASSERT_EQ(LockUserBlock_G2(&address, p(kEpcA), p(kAccess), 0, 0, 0, 4, 12, &error, kPort), 0);
  for (int word : {4, 5}) {
    EXPECT_EQ(write(kEpcA, 3, static_cast<uint8_t>(word), hex("0001"), kAccess), 0xFC) << word;
    EXPECT_EQ(error, 4);
  }
  for (int word : {0, 3, 6, 16, 17, 18, 19})
    EXPECT_EQ(write(kEpcA, 3, static_cast<uint8_t>(word), hex("0001"), kAccess), 0) << word;
  // Block 31 would need words 31 and 32, so the tag answers with error 3.
  EXPECT_EQ(LockUserBlock_G2(&address, p(kEpcA), p(kAccess), 0, 0, 0, 31, 12, &error, kPort), 0xFC)
      << "a pair past the 32 user words";
  EXPECT_EQ(error, 3);
}

TEST_F(TagStoriesTest, MaskedCommandReachesTheTagWithThoseBytes) {
  unsigned char address = 0xFF;
  // Only the last byte given: 0x0B names tag B.
  Bytes given = Bytes(12, 0);
  given[11] = 0x0B;
  // Mask start 11, length 1 and flag 1 compare only byte 11 of the given EPC, which is 0x0B. That
  // byte matches tag B alone, and "BEEF" is written at word 0.
  ASSERT_EQ(WriteCard_G2(&address, given.data(), 3, 0, 2, p(hex("BEEF")), p(Bytes(4, 0)), 11, 1, 1,
                         0, 12, &error, kPort),
            0);
  Bytes data;
  ASSERT_EQ(read(kEpcB, 3, 0, 1, &data), 0);
  EXPECT_EQ(data, hex("BEEF"));
}

TEST_F(TagStoriesTest, NewEpcShowsInTheNextInventory) {
  // Tag B is removed first, so only tag A is in the field. The EPC is written with tag A's access
  // password and no EPC to pick a tag.
  field->removeG2(kEpcB);
  const Bytes renamed = hex("3000 0000 0000 0001");
  unsigned char address = 0xFF;
  // The new EPC is 8 bytes long, and the next inventory lists it with that length.
  ASSERT_EQ(WriteEPC_G2(&address, p(kAccess), p(renamed), 8, &error, kPort), 0);
  EXPECT_EQ(inventory(), std::vector<Bytes>{renamed});
}

TEST_F(TagStoriesTest, TagsEnterAndLeaveTheFieldWhileItRuns) {
  field->removeG2(kEpcA);
  field->removeG2(kEpcB);
  int result = 0;
  // With no tags in the field, the result is 0xFB and the list is empty.
  EXPECT_TRUE(inventory(&result).empty());
  EXPECT_EQ(result, 0xFB);
  // A tag added while the port stays open appears in the very next inventory.
  field->add(G2Tag::make(hex("0102")));
  EXPECT_EQ(inventory(), std::vector<Bytes>{hex("0102")});
}

// ---- ISO 18000-6B ------------------------------------------------------------------

class Iso6BStoriesTest : public TagReaderTest {
 protected:
  // Seven fixed bytes followed by n make an 8-byte ID, so tags differ only in their last byte.
  static Bytes idOf(uint8_t n) { return concat({hex("E004 0100 0000 00"), Bytes{n}}); }

  // The given bytes are stored from memory address 0x20, the same address query compares at.
  void addTag(uint8_t n, const Bytes &dataAt0x20) {
    Iso6BTag tag = Iso6BTag::make(idOf(n));
    std::copy(dataAt0x20.begin(), dataAt0x20.end(), tag.memory.begin() + 0x20);
    field->add(tag);
  }

  // The content is padded with zeros to the 8 bytes the request always carries. The list holds
  // count IDs of 8 bytes each, and the call's result is kept in result.
  std::set<Bytes> query(uint8_t condition, uint8_t mask, const Bytes &content) {
    unsigned char address = 0xFF, list[2040];
    Bytes condition8 = content;
    condition8.resize(8, 0);
    int count = 0;
    result = inventory2_6B(&address, condition, 0x20, mask, condition8.data(), list, &count, kPort);
    std::set<Bytes> ids;
    for (int i = 0; i < count; ++i) ids.emplace(list + 8 * i, list + 8 * i + 8);
    return ids;
  }
  int result = 0;
};

// Tags 1 and 3 start with 41 42, tag 2 with 41 43 and tag 4 with 50 00. Mask 0xC0 goes with two
// content bytes and 0x80 with one.
TEST_F(Iso6BStoriesTest, ConditionalInventoryFindsExactlyTheMatchingTags) {
  addTag(1, hex("4142"));
  addTag(2, hex("4143"));
  addTag(3, hex("4142"));
  addTag(4, hex("5000"));
  EXPECT_EQ(query(0, 0xC0, hex("4142")), (std::set<Bytes>{idOf(1), idOf(3)}));
  // 0x15 is returned when tags matched and 0xFB when none did.
  EXPECT_EQ(result, 0x15);
  EXPECT_EQ(query(1, 0xC0, hex("4142")), (std::set<Bytes>{idOf(2), idOf(4)}));
  EXPECT_EQ(query(2, 0xC0, hex("4142")), (std::set<Bytes>{idOf(2), idOf(4)}));
  // Tags 1, 2 and 3 start with 0x41 and tag 4 with 0x50; condition 3 returns the first three.
  EXPECT_EQ(query(3, 0x80, hex("50")), (std::set<Bytes>{idOf(1), idOf(2), idOf(3)}));
  EXPECT_EQ(query(0, 0xC0, hex("6666")), std::set<Bytes>{});
  EXPECT_EQ(result, 0xFB);
}

TEST_F(Iso6BStoriesTest, BytesWrittenReadBackAndLockedBytesRefuseWrites) {
  // Tag 1 gets no data copied; its bytes at 0x30 are written below.
  addTag(1, {});
  unsigned char address = 0xFF, single[8] = {}, written = 0, lockState = 0xAB, data[8] = {};
  int error = kUntouched;
  ASSERT_EQ(Inventory_6B(&address, single, kPort), 0);
  Bytes id(single, single + 8);
  EXPECT_EQ(id, idOf(1));

  Bytes bytes = hex("01020304");
  ASSERT_EQ(WriteCard_6B(&address, id.data(), 0x30, bytes.data(), 4, &written, &error, kPort), 0);
  // The written count is 4, the number of bytes given.
  EXPECT_EQ(written, 4);
  ASSERT_EQ(ReadCard_6B(&address, id.data(), 0x30, 4, data, &error, kPort), 0);
  EXPECT_EQ(Bytes(data, data + 4), bytes);

  // Byte 0x32 lies inside the four bytes written at 0x30. A second lock returns 0x12.
  ASSERT_EQ(LockByte_6B(&address, id.data(), 0x32, &error, kPort), 0);
  ASSERT_EQ(CheckLock_6B(&address, id.data(), 0x32, &lockState, &error, kPort), 0);
  EXPECT_EQ(lockState, 1);
  EXPECT_EQ(LockByte_6B(&address, id.data(), 0x32, &error, kPort), 0x12);
  written = 0xAB;
  // Because the range includes the locked byte, the write gives 0x10 and leaves the written count
  // as it was.
  EXPECT_EQ(WriteCard_6B(&address, id.data(), 0x30, bytes.data(), 4, &written, &error, kPort),
            0x10);
  EXPECT_EQ(written, 0xAB);
}

}  // namespace
}  // namespace korvane::testing
