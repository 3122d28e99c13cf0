// SPDX-License-Identifier: MIT
// The tag model on its own: memory, passwords, locks, kill, read
// protection, EAS, user blocks, 6B conditions and presence.
#include <gtest/gtest.h>

#include <thread>

#include "TagField.h"
#include "tag_fixture.h"

namespace korvane::testing {
namespace {

using namespace sim;

// Twelve bytes, which is six words; the PC check below expects that word count.
const Bytes kEpc = hex("E200 3412 0123 4567 89AB CDEF");
// Value-initialised, so every byte is zero.
const Password kNone{};
// kAccess and kKill go into tags through tagWithPasswords; kWrong matches neither of them.
const Password kAccess{0x12, 0x34, 0x56, 0x78};
const Password kKill{0xCA, 0xFE, 0xBA, 0xBE};
const Password kWrong{0x11, 0x11, 0x11, 0x11};

// No mask, so the whole EPC must match.
G2Selector byEpc(const Bytes &epc = kEpc) {
  return {epc, std::nullopt};
}

// Tag with both passwords set, used wherever a test needs a password to be required.
G2Tag tagWithPasswords() {
  G2Tag tag = G2Tag::make(kEpc);
  tag.setAccessPassword(kAccess);
  tag.setKillPassword(kKill);
  return tag;
}

// CRC-16 as the catalogues give it for EPC C1G2 (check 0xD64E).
uint16_t referenceGen2Crc(const Bytes &bytes) {
  // MSB-first CRC with polynomial 0x1021, start value 0xFFFF and the result inverted. The next
  // test checks it against the stated check value before relying on it.
  uint16_t crc = 0xFFFF;
  for (uint8_t b : bytes) {
    // Each byte goes into the high half, then each of eight shifts XORs the polynomial in when a
    // set top bit falls out.
    crc ^= static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return static_cast<uint16_t>(~crc);
}

TEST(TagModel, EpcBankHoldsCrcPcAndEpcAndFollowsWrites) {
  ASSERT_EQ(referenceGen2Crc(Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xD64E);
  TagField field;
  field.add(G2Tag::make(kEpc));
  // Eight words from word 0 of bank 1 give 16 bytes: the CRC in bytes 0–1, the PC in bytes 2–3 and
  // the 12 EPC bytes in bytes 4–15.
  const Outcome bank = field.readG2(byEpc(), kNone, 1, 0, 8);
  ASSERT_EQ(bank.status, 0);
  EXPECT_EQ(bank.data[2], 0x34) << "PC: 6 words, user memory present";
  EXPECT_EQ(bank.data[3], 0x00);
  EXPECT_EQ(Bytes(bank.data.begin() + 4, bank.data.end()), kEpc);
  // The CRC covers PC and EPC, bytes 2 to 15, and is stored high byte first.
  const uint16_t crc = referenceGen2Crc(Bytes(bank.data.begin() + 2, bank.data.end()));
  EXPECT_EQ(bank.data[0], crc >> 8);
  EXPECT_EQ(bank.data[1], crc & 0xFF);

  // A write to the EPC words renames the tag and the CRC follows.
  const Bytes renamed = hex("2800 1111 2222 3333 4444 5555");  // PC: 5 words
  // Writing 12 bytes from word 1 replaces the PC and places a 10-byte EPC after it, which becomes
  // the tag's new name.
  ASSERT_EQ(field.writeG2(byEpc(), kNone, 1, 1, renamed).status, 0);
  const Bytes newEpc(renamed.begin() + 2, renamed.end());
  EXPECT_EQ(field.inventoryG2(), std::vector<Bytes>{newEpc});
  // Seven words: 2 bytes of CRC, 2 of PC and 10 of EPC.
  const Outcome after = field.readG2(byEpc(newEpc), kNone, 1, 0, 7);
  ASSERT_EQ(after.status, 0);
  const uint16_t newCrc = referenceGen2Crc(Bytes(after.data.begin() + 2, after.data.end()));
  EXPECT_EQ(after.data[0] << 8 | after.data[1], newCrc);
}

// Each row: the lock of the area, the password the reader gives, and what a
// read and a write of that area answer (status, and the tag's error code
// for 0xFC).
TEST(TagModel, PasswordsAndLocksDecideReadsAndWrites) {
  struct Case {
    const char *name;
    uint8_t bank, wordPtr;
    LockArea area;
    LockMode lock;
    Password password;
    uint8_t readStatus, readError, writeStatus, writeError;
  } cases[] = {
      {"open user bank, no password", 3, 0, LockArea::User, LockMode::Open, kNone, 0, 0, 0, 0},
      {"wrong password", 3, 0, LockArea::User, LockMode::Open, kWrong, 0x05, 0, 0x05, 0},
      {"secured-only bank, open state", 3, 0, LockArea::User, LockMode::SecuredOnly, kNone, 0, 0,
       0xFC, 0x04},
      {"secured-only bank, password", 3, 0, LockArea::User, LockMode::SecuredOnly, kAccess, 0, 0, 0,
       0},
      {"never-writable bank", 3, 0, LockArea::User, LockMode::Never, kAccess, 0, 0, 0xFC, 0x04},
      {"permanently writable bank", 3, 0, LockArea::User, LockMode::PermanentlyOpen, kNone, 0, 0, 0,
       0},
      {"secured-only access password, open state", 0, 2, LockArea::AccessPassword,
       LockMode::SecuredOnly, kNone, 0xFC, 0x04, 0xFC, 0x04},
      {"secured-only access password, password", 0, 2, LockArea::AccessPassword,
       LockMode::SecuredOnly, kAccess, 0, 0, 0, 0},
      {"unreadable kill password", 0, 0, LockArea::KillPassword, LockMode::Never, kAccess, 0xFC,
       0x04, 0xFC, 0x04},
      {"TID is read-only from the factory", 2, 0, LockArea::Tid, LockMode::Never, kNone, 0, 0, 0xFC,
       0x04},
  };
  for (const Case &c : cases) {
    // Each row starts from a fresh field and tag, so locks and writes do not carry over between
    // rows.
    TagField field;
    G2Tag tag = tagWithPasswords();
    // locks is indexed by the LockArea value.
    tag.locks[static_cast<size_t>(c.area)] = c.lock;
    field.add(tag);
    // Two words are read from the row's word pointer: for bank 0 that is the kill password at word
    // 0 or the access password at word 2.
    const Outcome read = field.readG2(byEpc(), c.password, c.bank, c.wordPtr, 2);
    EXPECT_EQ(read.status, c.readStatus) << c.name;
    EXPECT_EQ(read.tagError, c.readError) << c.name;
    const Outcome write = field.writeG2(byEpc(), c.password, c.bank, c.wordPtr, Bytes(4, 0x5A));
    EXPECT_EQ(write.status, c.writeStatus) << c.name;
    EXPECT_EQ(write.tagError, c.writeError) << c.name;
    const Bytes memory = field.g2Tags()[0].bank(static_cast<G2Bank>(c.bank));
    // Four bytes from byte 2 × wordPtr are compared; for the access-password rows that is bytes 4
    // to 7 of bank 0.
    const bool written =
        Bytes(memory.begin() + 2 * c.wordPtr, memory.begin() + 2 * c.wordPtr + 4) == Bytes(4, 0x5A);
    EXPECT_EQ(written, c.writeStatus == 0) << c.name << ": a refused write changed the tag";
  }
}

TEST(TagModel, AccessBeyondABankIsAMemoryOverrun) {
  TagField field;
  // Eight user words, numbered 0 to 7.
  field.add(G2Tag::make(kEpc, {}, /*userWords=*/8));
  EXPECT_EQ(field.readG2(byEpc(), kNone, 3, 7, 1).status, 0);
  // Words 7 and 8 are asked for, and word 8 lies past the bank, so the answer is 0xFC with tag
  // error 0x03.
  const Outcome read = field.readG2(byEpc(), kNone, 3, 7, 2);
  EXPECT_EQ(read.status, 0xFC);
  EXPECT_EQ(read.tagError, 0x03);
  EXPECT_EQ(field.writeG2(byEpc(), kNone, 3, 8, Bytes(2, 1)).tagError, 0x03);
  // An unknown bank and a zero word count give 0xFF rather than a tag error.
  EXPECT_EQ(field.readG2(byEpc(), kNone, 4, 0, 1).status, 0xFF) << "no bank 4";
  EXPECT_EQ(field.readG2(byEpc(), kNone, 3, 0, 0).status, 0xFF) << "zero words";
}

TEST(TagModel, LockNeedsTheSecuredStateAndPermanentLocksStay) {
  TagField field;
  field.add(tagWithPasswords());
  EXPECT_EQ(field.lockG2(byEpc(), kNone, 4, 2).status, 0x05) << "open state cannot lock";
  // The arguments after the password are an area and a mode; area 5 and mode 4 are out of range
  // and give 0xFF.
  EXPECT_EQ(field.lockG2(byEpc(), kAccess, 5, 0).status, 0xFF);
  EXPECT_EQ(field.lockG2(byEpc(), kAccess, 4, 4).status, 0xFF);

  ASSERT_EQ(field.lockG2(byEpc(), kAccess, 4, 3).status, 0);  // user bank: never writable
  // Going back to mode 0 after the permanent lock is refused with 0xFC and tag error 0x04.
  const Outcome unlock = field.lockG2(byEpc(), kAccess, 4, 0);
  EXPECT_EQ(unlock.status, 0xFC);
  EXPECT_EQ(unlock.tagError, 0x04);
  EXPECT_EQ(field.lockG2(byEpc(), kAccess, 4, 3).status, 0) << "the same lock again is no change";

  ASSERT_EQ(field.lockG2(byEpc(), kAccess, 2, 1).status, 0);  // EPC bank: writable for good
  EXPECT_EQ(field.lockG2(byEpc(), kAccess, 2, 2).tagError, 0x04);
  // The EPC bank is now writable with no password at all.
  EXPECT_EQ(field.writeG2(byEpc(), kNone, 1, 2, Bytes(2, 0)).status, 0);
}

TEST(TagModel, SecuredByAZeroPasswordWhenTheTagHasNone) {
  TagField field;
  field.add(G2Tag::make(kEpc));
  // The tag has no access password set, so kNone is enough to lock, and the user-bank write after
  // the lock still succeeds.
  EXPECT_EQ(field.lockG2(byEpc(), kNone, 4, 2).status, 0);
  EXPECT_EQ(field.writeG2(byEpc(), kNone, 3, 0, Bytes(2, 1)).status, 0);
  EXPECT_EQ(field.readG2(byEpc(), kWrong, 3, 0, 1).status, 0x05)
      << "a password the tag does not have fails the access";
}

TEST(TagModel, KillNeedsTheTagsNonZeroKillPassword) {
  TagField field;
  field.add(G2Tag::make(hex("AAAA")));
  field.add(tagWithPasswords());
  // kNone, and a tag set up without a kill password, both give 0x0A; a wrong password gives 0x09
  // and an absent EPC 0xFB.
  EXPECT_EQ(field.killG2(byEpc(), kNone).status, 0x0A);
  EXPECT_EQ(field.killG2(byEpc(hex("AAAA")), kKill).status, 0x0A) << "tag without kill password";
  EXPECT_EQ(field.killG2(byEpc(), kWrong).status, 0x09);
  EXPECT_EQ(field.killG2(byEpc(hex("BBBB")), kKill).status, 0xFB);
  ASSERT_EQ(field.killG2(byEpc(), kKill).status, 0);
  // The killed tag leaves the field for good.
  EXPECT_EQ(field.inventoryG2(), std::vector<Bytes>{hex("AAAA")});
  EXPECT_EQ(field.killG2(byEpc(), kKill).status, 0xFB) << "a killed tag answers nothing";
  EXPECT_EQ(field.readG2(byEpc(), kNone, 1, 0, 1).status, 0xFB);
}

TEST(TagModel, MaskSelectsByEpcBytes) {
  TagField field;
  field.add(G2Tag::make(hex("1111 2222 3333")));
  field.add(G2Tag::make(hex("1111 9999 3333")));
  const Bytes given = hex("0000 9999 0000");
  // Bytes 2 and 3 compared: only the second tag has 99 99 there.
  EXPECT_EQ(field.writeG2({given, EpcMask{2, 2}}, kNone, 3, 0, hex("0102")).status, 0);
  EXPECT_EQ(field.readG2(byEpc(hex("1111 9999 3333")), kNone, 3, 0, 1).data, hex("0102"));
  EXPECT_EQ(field.readG2(byEpc(hex("1111 2222 3333")), kNone, 3, 0, 1).data, hex("0000"));
  // At offset 0, the given 00 00 meets 11 11 on both tags, so no tag answers.
  EXPECT_EQ(field.readG2({given, EpcMask{0, 2}}, kNone, 3, 0, 1).status, 0xFB);
  // {4, 4} needs bytes 4 to 7, but the given EPC has only six.
  EXPECT_EQ(field.readG2({given, EpcMask{4, 4}}, kNone, 3, 0, 1).status, 0xFF)
      << "a mask past the EPC given";
  EXPECT_EQ(field.readG2(byEpc(hex("1111 9999")), kNone, 3, 0, 1).status, 0xFB)
      << "without a mask the whole EPC must match";
}

TEST(TagModel, ReadProtectionHidesTheTagUntilReset) {
  TagField field;
  field.add(tagWithPasswords());
  field.add(G2Tag::make(hex("AAAA")));
  // Without a password, protection is refused with 0x0C; a wrong password gives 0x05, and setting
  // it a second time gives 0x0D.
  EXPECT_EQ(field.setReadProtectG2(byEpc(), kNone).status, 0x0C);
  EXPECT_EQ(field.setReadProtectG2(byEpc(), kWrong).status, 0x05);
  ASSERT_EQ(field.setReadProtectG2(byEpc(), kAccess).status, 0);
  EXPECT_EQ(field.setReadProtectG2(byEpc(), kAccess).status, 0x0D);
  EXPECT_EQ(field.inventoryG2(), std::vector<Bytes>{hex("AAAA")});
  EXPECT_EQ(field.readG2(byEpc(), kAccess, 3, 0, 1).status, 0xFB);
  // The check reports 1 now that the tag is hidden.
  EXPECT_EQ(field.checkReadProtectedG2().data, Bytes{1});

  EXPECT_EQ(field.removeReadProtectG2(kWrong).status, 0x05);
  ASSERT_EQ(field.removeReadProtectG2(kAccess).status, 0);
  // With no protected tag left, removal answers 0x0E.
  EXPECT_EQ(field.removeReadProtectG2(kAccess).status, 0x0E);
  EXPECT_EQ(field.inventoryG2().size(), 2u);
  EXPECT_EQ(field.checkReadProtectedG2().data, Bytes{0});

  // Every tag that has the password, at once.
  EXPECT_EQ(field.setMultiReadProtectG2(kWrong).status, 0x05);
  // Only tags whose access password is kAccess are hidden, so AAAA, which has none, stays visible.
  ASSERT_EQ(field.setMultiReadProtectG2(kAccess).status, 0);
  EXPECT_EQ(field.inventoryG2(), std::vector<Bytes>{hex("AAAA")});

  TagField empty;
  // On an empty field all three calls answer 0xFB.
  EXPECT_EQ(empty.checkReadProtectedG2().status, 0xFB);
  EXPECT_EQ(empty.removeReadProtectG2(kAccess).status, 0xFB);
  EXPECT_EQ(empty.setMultiReadProtectG2(kAccess).status, 0xFB);
}

TEST(TagModel, EasAlarmNeedsAnAccessPassword) {
  TagField field;
  field.add(tagWithPasswords());
  EXPECT_FALSE(field.easAlarm());
  // As with read protection, kNone gives 0x0C and kWrong 0x05. Only modes 0 and 1 are accepted;
  // mode 2 gives 0xFF.
  EXPECT_EQ(field.setEasG2(byEpc(), kNone, 1).status, 0x0C);
  EXPECT_EQ(field.setEasG2(byEpc(), kWrong, 1).status, 0x05);
  EXPECT_EQ(field.setEasG2(byEpc(), kAccess, 2).status, 0xFF);
  ASSERT_EQ(field.setEasG2(byEpc(), kAccess, 1).status, 0);
  EXPECT_TRUE(field.easAlarm());
  ASSERT_EQ(field.setEasG2(byEpc(), kAccess, 0).status, 0);
  EXPECT_FALSE(field.easAlarm());
}

// The block number is the word address of the first of the two words locked.
TEST(TagModel, PermalockedUserBlockRefusesWritesForGood) {
  TagField field;
  field.add(tagWithPasswords());
  EXPECT_EQ(field.lockUserBlockG2(byEpc(), kNone, 4).status, 0x05);
  ASSERT_EQ(field.lockUserBlockG2(byEpc(), kAccess, 4).status, 0);
  // The locks on 4 and 9 cover words 4–5 and 9–10.
  ASSERT_EQ(field.lockUserBlockG2(byEpc(), kAccess, 4).status, 0) << "locking again is accepted";
  ASSERT_EQ(field.lockUserBlockG2(byEpc(), kAccess, 9).status, 0) << "an odd address: 9 and 10";
  const struct {
    uint8_t word;
    size_t words;
    bool locked;
  } cases[] = {{4, 1, true},   {5, 1, true},  {3, 2, true},  {5, 2, true},   {9, 1, true},
               {10, 1, true},  {3, 1, false}, {6, 1, false}, {8, 1, false},  {11, 1, false},
               {16, 4, false}, {0, 4, false}, {6, 3, false}, {30, 2, false}, {2, 4, true}};
  for (const auto &c : cases) {
    // A write is refused if any word it covers is locked. For example, 3+2 touches word 4 and 2+4
    // covers words 2 to 5, while 6+3 covers words 6 to 8 and passes.
    const Outcome written = field.writeG2(byEpc(), kAccess, 3, c.word, Bytes(2 * c.words, 7));
    EXPECT_EQ(written.status, c.locked ? 0xFC : 0) << int{c.word} << " + " << c.words;
    EXPECT_EQ(written.tagError, c.locked ? 0x04 : 0);
  }
  // 32 user words: the last pair is 30 and 31.
  EXPECT_EQ(field.lockUserBlockG2(byEpc(), kAccess, 30).status, 0);
  // Block 31 would lock words 31 and 32, past the 32 user words, so it and block 200 give tag
  // error 0x03.
  EXPECT_EQ(field.lockUserBlockG2(byEpc(), kAccess, 31).tagError, 0x03);
  EXPECT_EQ(field.lockUserBlockG2(byEpc(), kAccess, 200).tagError, 0x03);
}

TEST(TagModel, WriteEpcRenamesTheFirstTagThatAnswers) {
  TagField field;
  field.add(G2Tag::make(hex("AAAA"), {}, 32, /*epcCapacityWords=*/8));
  field.add(G2Tag::make(hex("BBBB")));
  // Only the first tag in the field, AAAA, is renamed; BBBB keeps its EPC and its place in the
  // inventory.
  EXPECT_EQ(field.writeEpcG2(kNone, hex("0102 0304")).status, 0);
  EXPECT_EQ(field.inventoryG2(), (std::vector<Bytes>{hex("0102 0304"), hex("BBBB")}));
  EXPECT_EQ(field.writeEpcG2(kNone, Bytes(18, 1)).tagError, 0x03) << "9 words, room for 8";
  EXPECT_EQ(field.writeEpcG2(kWrong, hex("0102")).status, 0x05);

  TagField empty;
  // An empty field gives 0xFB.
  EXPECT_EQ(empty.writeEpcG2(kNone, hex("0102")).status, 0xFB);
}

TEST(TagModel, TagsComeAndGoWithTheirPresence) {
  TagField field;
  G2Tag later = G2Tag::make(hex("AAAA"));
  // AAAA is absent until 400 ms have passed and BBBB is present only until then, so the 500 ms
  // sleep swaps them.
  later.presence.enters = std::chrono::milliseconds(400);
  G2Tag leaving = G2Tag::make(hex("BBBB"));
  leaving.presence.leaves = std::chrono::milliseconds(400);
  field.add(later);
  field.add(leaving);
  EXPECT_EQ(field.inventoryG2(), std::vector<Bytes>{hex("BBBB")});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(field.inventoryG2(), std::vector<Bytes>{hex("AAAA")});
  // removeG2 returns true for the tag it found and removed.
  EXPECT_TRUE(field.removeG2(hex("AAAA")));
  EXPECT_TRUE(field.inventoryG2().empty());
}

// ---- ISO 18000-6B ---------------------------------------------------------------

const Bytes kId1 = hex("E004 0000 0000 0001");
const Bytes kId2 = hex("E004 0000 0000 0002");
// The three IDs differ only in their last byte.
const Bytes kId3 = hex("E004 0000 0000 0003");

TEST(TagModel6B, ConditionsCompareTheMaskedBytesAsOneNumber) {
  TagField field;
  // Bytes 0x20 and 0x21 of the three tags: 10 05, 10 20, 30 00.
  const Bytes values[] = {hex("1005"), hex("1020"), hex("3000")};
  const Bytes ids[] = {kId1, kId2, kId3};
  for (int i = 0; i < 3; ++i) {
    Iso6BTag tag = Iso6BTag::make(ids[i]);
    // The values go into each tag's memory from byte 0x20 on.
    std::copy(values[i].begin(), values[i].end(), tag.memory.begin() + 0x20);
    field.add(tag);
  }
  // With mask 0xC0, the first two content bytes 10 20 are compared as the number 0x1020; later
  // bytes matter only for wider masks.
  const uint8_t content[8] = {0x10, 0x20, 0xFF, 0xFF, 0, 0, 0, 0};
  // Against 0x1020 the tags hold 0x1005, 0x1020 and 0x3000. Condition 0 picks equal (kId2), 1
  // unequal (kId1, kId3), 2 greater (kId3) and 3 less (kId1). Mask 0x80 compares 0x10 alone, and
  // mask 0 compares nothing, which every tag matches.
  struct Case {
    uint8_t condition, mask;
    Bytes expected;
  } cases[] = {
      {0, 0xC0, kId2},
      {1, 0xC0, concat({kId1, kId3})},
      {2, 0xC0, kId3},
      {3, 0xC0, kId1},
      {0, 0x80, concat({kId1, kId2})},  // first byte only
      {0, 0x00, concat({kId1, kId2, kId3})},
      {0, 0xE0, {}},  // a third byte that no tag has
  };
  for (const Case &c : cases) {
    // Matching IDs come back concatenated in data, in the order the tags were added.
    const Outcome found = field.select6B(c.condition, 0x20, c.mask, content);
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.data, c.expected)
        << "condition " << int(c.condition) << " mask " << int(c.mask);
  }
  // Only conditions 0 to 3 are accepted; condition 4 gives 0xFF.
  EXPECT_EQ(field.select6B(4, 0x20, 0xC0, content).status, 0xFF);
  // Bytes beyond the tag's memory never match.
  EXPECT_TRUE(field.select6B(1, 220, 0xFF, content).data.empty());
}

TEST(TagModel6B, WriteStopsAtTheFirstLockedByte) {
  TagField field;
  field.add(Iso6BTag::make(kId1));
  ASSERT_EQ(field.lockByte6B(kId1, 0x12).status, 0);
  // A four-byte write from 0x10 writes 0x10 and 0x11, stops at the locked 0x12 and returns 0x10,
  // so the read shows the last two bytes unchanged.
  EXPECT_EQ(field.write6B(kId1, 0x10, hex("AABBCCDD")).status, 0x10);
  EXPECT_EQ(field.read6B(kId1, 0x10, 4).data, hex("AABB0000"));
  // From 0x13 on the bytes are free, so this write succeeds.
  EXPECT_EQ(field.write6B(kId1, 0x13, hex("0102")).status, 0);
  EXPECT_EQ(field.write6B(kId1, 0x00, hex("01")).status, 0x10) << "the ID is locked";
  EXPECT_EQ(field.write6B(kId1, 223, hex("0102")).status, 0xFF) << "past the memory";
  // An ID that is not in the field gives 0xFB.
  EXPECT_EQ(field.write6B(kId2, 0x10, hex("01")).status, 0xFB);
}

TEST(TagModel6B, LockAndCheckLockOfBytes) {
  TagField field;
  field.add(Iso6BTag::make(kId1));
  EXPECT_EQ(field.checkLock6B(kId1, 0x20).data, Bytes{0});
  // Byte 3 lies in the ID, which counts as locked from the start.
  EXPECT_EQ(field.checkLock6B(kId1, 0x03).data, Bytes{1});
  ASSERT_EQ(field.lockByte6B(kId1, 0x20).status, 0);
  EXPECT_EQ(field.checkLock6B(kId1, 0x20).data, Bytes{1});
  // Locking a byte that is already locked gives 0x12. Byte 0xF0 lies past the memory, so locking
  // it gives 0x11 and checking it gives 0xFF.
  EXPECT_EQ(field.lockByte6B(kId1, 0x20).status, 0x12);
  EXPECT_EQ(field.lockByte6B(kId1, 0xF0).status, 0x11);
  EXPECT_EQ(field.checkLock6B(kId1, 0xF0).status, 0xFF);
}

TEST(TagModel6B, SingleInventoryTakesTheLowestId) {
  TagField field;
  // With no tags, inventory6B gives an empty result.
  EXPECT_FALSE(field.inventory6B());
  field.add(Iso6BTag::make(kId3));
  field.add(Iso6BTag::make(kId2));
  // kId2 wins over kId3 although kId3 was added first: the lowest ID is taken, not the first one
  // added.
  EXPECT_EQ(field.inventory6B(), kId2);
}

}  // namespace
}  // namespace korvane::testing
