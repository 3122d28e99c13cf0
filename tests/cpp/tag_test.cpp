// SPDX-License-Identifier: MIT
// Tags through the C++ API: whole inventory rounds, memory, locks, kill,
// protection, EAS, 6B and the work mode, against simulated readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "korvane/korvane.hpp"
#include "sim_reader.h"

namespace korvane::testing {
namespace {

// Every TagTest uses this one port.
constexpr int kCom = 4;

class TagTest : public SimulatedReaders {
 protected:
  void SetUp() override {
    // The base SetUp runs first, so the port folder is exported before attach() places the reader
    // on it.
    SimulatedReaders::SetUp();
    field = attach(kCom);
  }
  Reader open() { return Reader::open(kCom); }
  sim::SimulatedPort &line() { return *simulator.port(kCom); }

  std::shared_ptr<sim::TagField> field;
};

// A 12-byte EPC that the single-tag tests put in the field and address calls to.
const Epc kEpc = Epc::fromHex("E20034120123456789ABCDEF");

TEST_F(TagTest, InventoryCollectsEveryFrameOfACrowdedField) {
  for (auto &tag : sim::generatedG2Tags(500)) field->add(tag);
  Reader reader = open();
  std::set<std::string> seen;
  int listed = 0;
  const Round round = reader.inventory();
  for (auto &tag : round) {
    seen.insert(tag.epc.hex());
    ++listed;
  }
  EXPECT_EQ(listed, 500);
  EXPECT_EQ(seen.size(), 500u);
  // The generated EPCs count up from 1, so the 500th ends in 1F4, which is 500.
  EXPECT_TRUE(seen.count("E20000000000000000000001"));
  EXPECT_TRUE(seen.count("E200000000000000000001F4"));
  // At 19 records per frame, 500 tags need at least 27 frames, since 26 frames hold only 494.
  EXPECT_GT(round.frames, 20);  // 19 records of 12 bytes fit one frame
  // A full round ends with status 0x01, while an empty field ends with 0xFB, the result that
  // kindOf classes as NoTag.
  EXPECT_EQ(round.status, 0x01);
  // The next round starts afresh and finds them all again.
  EXPECT_EQ(reader.inventory().size(), 500u);
}

// A call from another thread gets the line at the end of the round in
// progress, not after whatever a looping thread asks next.
TEST_F(TagTest, AWaitingCallGetsTheLineAtTheEndOfTheRoundInProgress) {
  for (auto &tag : sim::generatedG2Tags(120)) field->add(tag);
  Reader reader = open();
  std::atomic<int> rounds{0};
  std::atomic<bool> stop{false};
  std::thread looping([&] {
    while (!stop) {
      reader.inventory();
      ++rounds;
    }
  });
  // worst records the most rounds the looping thread finished between the moment a round was under
  // way and the return of info().
  int worst = 0;
  for (int i = 0; i < 20; ++i) {
    const int before = rounds.load();
    while (rounds.load() == before) std::this_thread::yield();  // a round is under way
    const int started = rounds.load();
    reader.info();
    worst = std::max(worst, rounds.load() - started);
  }
  stop = true;
  looping.join();
  // The round in progress, and at most the next one while info() returns.
  EXPECT_LE(worst, 2);
}

TEST_F(TagTest, InventoryOfAnEmptyFieldIsAnEmptyRound) {
  Reader reader = open();
  const Round round = reader.inventory();
  EXPECT_TRUE(round.empty());
  // An empty field is not an error: the round is empty, made of one frame, with status 0xFB.
  EXPECT_EQ(round.frames, 1);
  EXPECT_EQ(round.status, 0xFB);
}

TEST_F(TagTest, InventoryCutShortIsAnErrorWithTheFramesSoFar) {
  for (auto &tag : sim::generatedG2Tags(100)) field->add(tag);
  Reader reader = open();
  sim::Faults faults;
  faults.corruptCrc = true;
  line().setFaults(faults);
  std::error_code ec;
  // Every answer fails its CRC check, so the error_code overload returns the round collected so
  // far, here with no frames, and sets ec to kCrcError.
  const Round round = reader.inventory(ec);
  EXPECT_EQ(ec, makeErrorCode(result::kCrcError));
  EXPECT_EQ(round.frames, 0);
  try {
    reader.inventory();
    FAIL() << "no error";
  } catch (const Error &e) {
    EXPECT_EQ(e.result(), result::kCrcError);
    // The thrown Error names Inventory_G2 as the call that failed.
    EXPECT_EQ(e.call(), "Inventory_G2");
  }
}

TEST_F(TagTest, MemoryWritesReadBackAndEraseClears) {
  field->add(sim::G2Tag::make(kEpc.bytes()));
  Reader reader = open();
  const Bytes data = {0x11, 0x22, 0x33, 0x44};
  reader.write(kEpc, Bank::User, 2, data);
  EXPECT_EQ(reader.read(kEpc, Bank::User, 2, 2), data);
  // After writing 4 bytes at word 2, reading 2 words returns them. The same holds for writeBlock
  // at word 4.
  reader.writeBlock(kEpc, Bank::User, 4, data, {}, Mask{0, 4});
  EXPECT_EQ(reader.read(kEpc, Bank::User, 4, 2), data);
  reader.erase(kEpc, Bank::User, 2, 4);
  // Erasing 4 words from word 2 clears both writes, so the read returns 8 zero bytes.
  EXPECT_EQ(reader.read(kEpc, Bank::User, 2, 4), Bytes(8, 0));
  simulator.port(kCom)->clearReceivedFrames();
  // Half words, and an EPC of an odd byte count, never go out.
  const TagTarget oddEpc{Epc(Bytes{0xE2}), {}, {}};
  std::error_code ec;
  for (const auto &call : std::vector<std::function<void()>>{
           [&] {
             reader.write(kEpc, Bank::User, 0, Bytes{1, 2, 3}, {}, {}, ec);
           },
           [&] { reader.read(oddEpc, Bank::User, 0, 1, ec); },
           [&] { reader.lock(oddEpc, LockArea::User, LockMode::Never, ec); },
           [&] {
             reader.writeEpc(Epc(Bytes{1, 2, 3}), {}, ec);
           }}) {
    call();
    EXPECT_EQ(ec, errc::invalid_argument);
  }
  // None of the refused calls reached the reader.
  EXPECT_TRUE(simulator.port(kCom)->receivedFrames().empty());
  EXPECT_THROW(reader.read(oddEpc, Bank::User, 0, 1), Error);
}

TEST_F(TagTest, TagRefusalCarriesTheTagErrorAndItsText) {
  field->add(sim::G2Tag::make(kEpc.bytes()));
  Reader reader = open();
  const Bytes data = {0xAB, 0xCD};
  try {
    reader.write(kEpc, Bank::Tid, 0, data);  // the TID is locked for good
    FAIL() << "written";
  } catch (const Error &e) {
    EXPECT_EQ(e.result(), result::kTagError);
    // The tag's refusal comes through as kTagError with tag error 0x04 and its text.
    EXPECT_EQ(e.tagError(), 0x04);
    EXPECT_STREQ(e.tagErrorText(), "Memory Locked and unwritable");
  }
  std::error_code ec;
  reader.write(kEpc, Bank::Tid, 0, data, {}, {}, ec);
  EXPECT_EQ(tagErrorOf(ec), 0x04);
  reader.read(Epc::fromHex("3000"), Bank::Epc, 0, 1, {}, {}, ec);
  // No tag in the field has EPC 3000, so the read fails with kNoTag instead of a tag error.
  EXPECT_EQ(ec, makeErrorCode(result::kNoTag));
}

TEST_F(TagTest, PasswordLocksKillAndNewEpc) {
  const Password access(0x11223344u), killing(0xCAFE0001u);
  sim::G2Tag tag = sim::G2Tag::make(kEpc.bytes());
  tag.setAccessPassword({0x11, 0x22, 0x33, 0x44});
  tag.setKillPassword({0xCA, 0xFE, 0x00, 0x01});
  field->add(tag);
  Reader reader = open();
  const Bytes data = {0x01, 0x02};

  // Locking User as SecuredOnly with the access password means a write without the password is
  // refused with tag error 0x04, and one with the password goes through.
  reader.lock(kEpc, LockArea::User, LockMode::SecuredOnly, access);
  std::error_code ec;
  reader.write(kEpc, Bank::User, 0, data, {}, {}, ec);
  EXPECT_EQ(tagErrorOf(ec), 0x04);
  reader.write(kEpc, Bank::User, 0, data, access);
  // After the user block lock, made with irreversible, a write at word 5 is refused and a write at
  // word 6 is accepted.
  reader.lockUserBlock(kEpc, 4, access, {}, irreversible);
  reader.write(kEpc, Bank::User, 5, Bytes{0x03, 0x04}, access, {}, ec);
  EXPECT_EQ(tagErrorOf(ec), 0x04);
  reader.write(kEpc, Bank::User, 6, data, access);

  const Epc renamed = Epc::fromHex("300833B2DDD9014000000001");
  reader.writeEpc(renamed, access);
  ASSERT_EQ(reader.inventory().size(), 1u);
  EXPECT_EQ(reader.inventory().tags.front().epc, renamed);

  // Kill also needs irreversible. Afterwards the tag no longer answers, and the inventory is
  // empty.
  reader.kill(renamed, killing, {}, irreversible);
  EXPECT_TRUE(reader.inventory().empty());
}

// The reader writes a new EPC into whichever tag answers first: the API
// counts the field first and writes only when one tag is there.
TEST_F(TagTest, WriteEpcWritesOnlyTheOneTagInTheField) {
  const Epc first = Epc::fromHex("30000001"), second = Epc::fromHex("30000002");
  const Epc renamed = Epc::fromHex("11112222");
  Reader reader = open();
  std::error_code ec;
  // With an empty field there is nothing to write, and the call fails with kNoTag.
  reader.writeEpc(renamed, {}, ec);
  EXPECT_EQ(ec, makeErrorCode(result::kNoTag));
  EXPECT_EQ(kindOf(ec), ErrorKind::NoTag);

  field->add(sim::G2Tag::make(first.bytes()));
  field->add(sim::G2Tag::make(second.bytes()));
  reader.writeEpc(renamed, {}, ec);
  // Two tags answer the count, so the call fails with several_tags, classed as InvalidArgument.
  // The inventory then confirms that neither EPC changed.
  EXPECT_EQ(ec, errc::several_tags);
  EXPECT_EQ(kindOf(ec), ErrorKind::InvalidArgument);
  std::vector<Epc> epcs;
  for (const Tag &tag : reader.inventory()) epcs.push_back(tag.epc);
  std::sort(epcs.begin(), epcs.end());
  EXPECT_EQ(epcs, (std::vector<Epc>{first, second})) << "a tag was renamed";
  EXPECT_THROW(reader.writeEpc(renamed), Error);

  // Told so, it writes whichever answers.
  reader.writeEpc(renamed, {}, anyTag);
  // Both tags are still in the field, and one of them now carries the new EPC.
  EXPECT_EQ(field->g2Tags().size(), 2u);
  bool found = false;
  for (const Tag &tag : reader.inventory()) found = found || tag.epc == renamed;
  EXPECT_TRUE(found);

  field->clear();
  field->add(sim::G2Tag::make(first.bytes()));
  // With one tag in the field, the count allows the write without anyTag.
  reader.writeEpc(renamed);
  EXPECT_EQ(reader.inventory().tags.at(0).epc, renamed);
}

// A lock for good needs its confirmation as kill and the byte locks do;
// without it nothing goes out.
TEST_F(TagTest, LocksForGoodAreRefusedUnconfirmed) {
  field->add(sim::G2Tag::make(kEpc.bytes()));
  Reader reader = open();
  // Frames sent so far are counted, so the check after the refusals proves that none of them sent
  // anything.
  const size_t sent = line().receivedFrames().size();
  for (const LockMode mode : {LockMode::PermanentlyOpen, LockMode::Never}) {
    std::error_code ec;
    reader.lock(kEpc, LockArea::Epc, mode, {}, {}, ec);
    EXPECT_EQ(ec, errc::not_confirmed) << name(mode);
    EXPECT_EQ(kindOf(ec), ErrorKind::InvalidArgument);
  }
  EXPECT_THROW(reader.lock(TagTarget{kEpc, {}, {}}, LockArea::User, LockMode::Never), Error);
  EXPECT_EQ(line().receivedFrames().size(), sent);
  // With irreversible, the lock goes out. User becomes unwritable, and the write after it is
  // refused with tag error 0x04.
  reader.lock(kEpc, LockArea::User, LockMode::Never, {}, {}, irreversible);
  std::error_code ec;
  reader.write(kEpc, Bank::User, 0, Bytes{1, 2}, {}, {}, ec);
  EXPECT_EQ(tagErrorOf(ec), 0x04);
}

TEST_F(TagTest, ReadProtectionAndEasAlarm) {
  const Password access(0x01020304u);
  sim::G2Tag tag = sim::G2Tag::make(kEpc.bytes());
  tag.setAccessPassword({1, 2, 3, 4});
  field->add(tag);
  Reader reader = open();

  EXPECT_FALSE(reader.easAlarm());
  // setEas with the access password switches the tag's alarm, which easAlarm() then reports on and
  // off.
  reader.setEas(kEpc, true, access);
  EXPECT_TRUE(reader.easAlarm());
  reader.setEas(kEpc, false, access);
  EXPECT_FALSE(reader.easAlarm());

  EXPECT_FALSE(reader.isReadProtected());
  reader.setReadProtection(kEpc, access);
  // A read-protected tag drops out of the inventory, and isReadProtected() then reports true.
  EXPECT_TRUE(reader.inventory().empty());
  EXPECT_TRUE(reader.isReadProtected());
  // removeReadProtection with the password brings the tag back. setReadProtectionAll hides it
  // again.
  reader.removeReadProtection(access);
  EXPECT_EQ(reader.inventory().size(), 1u);
  reader.setReadProtectionAll(access);
  EXPECT_TRUE(reader.inventory().empty());
}

TEST_F(TagTest, Iso6BInventoriesDataAndByteLocks) {
  for (auto &tag : sim::generated6BTags(3)) field->add(tag);
  Reader reader = open();
  const uint8_t prefix[] = {0xE0, 0x04};
  const Round6B all = reader.inventory6B(Condition6B::equal(0, prefix));
  // All three generated tags match the equal condition and none matches the unequal one. A full 6B
  // round ends with status 0x15.
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(all.status, 0x15);
  EXPECT_TRUE(reader.inventory6B(Condition6B::unequal(0, prefix)).empty());
  const Iso6BId id = *all.begin();

  const Bytes data = {9, 8, 7};
  reader.write6B(id, 0x20, data);
  EXPECT_EQ(reader.read6B(id, 0x20, 3), data);
  EXPECT_FALSE(reader.isLocked6B(id, 0x20));
  // lock6B needs irreversible. After it, the byte at 0x20 reads as locked.
  reader.lock6B(id, 0x20, irreversible);
  EXPECT_TRUE(reader.isLocked6B(id, 0x20));
  EXPECT_TRUE(reader.isLocked6B(id, 0x00));  // the ID, locked from the factory

  // The single-tag query: the arbitration ends on the lowest ID.
  EXPECT_EQ(reader.inventory6B(), *std::min_element(all.begin(), all.end()));
  field->clear();
  // With no tag in the field, the single-tag query gives nullopt instead of an error.
  EXPECT_EQ(reader.inventory6B(), std::nullopt);
}

TEST_F(TagTest, WorkModeSettingsReadBack) {
  Reader reader = open();
  // The fields are the format, the output interval, the pulse width and the pulse interval, in the
  // order they are read back below.
  const WiegandSettings wiegand{WiegandSettings::Format::Wiegand34Lsb, 2, 10, 15};
  WorkModeSettings mode;
  mode.mode = WorkModeSettings::Mode::Active;
  mode.serialOutput = true;
  mode.buzzer = false;
  mode.area = WorkModeSettings::Area::Tid;
  mode.startAddress = 2;
  mode.readCount = 4;
  reader.setWiegand(wiegand);
  reader.setWorkMode(mode);
  const WorkModeReading back = reader.workMode();
  EXPECT_EQ(back.wiegand.format, wiegand.format);
  EXPECT_EQ(back.wiegand.outputInterval, 2);
  EXPECT_EQ(back.wiegand.pulseWidth, 10);
  EXPECT_EQ(back.wiegand.pulseInterval, 15);
  EXPECT_EQ(back.workMode.mode, WorkModeSettings::Mode::Active);
  EXPECT_TRUE(back.workMode.serialOutput);
  EXPECT_FALSE(back.workMode.buzzer);
  // iso6B was not set and reads back false.
  EXPECT_FALSE(back.workMode.iso6B);
  EXPECT_EQ(back.workMode.area, WorkModeSettings::Area::Tid);
  EXPECT_EQ(back.workMode.startAddress, 2);
  EXPECT_EQ(back.workMode.readCount, 4);
}

TEST_F(TagTest, ActiveDataIsWhatTheReaderSentByItself) {
  Reader reader = open();
  // The reader has sent nothing yet, so there is no data to read.
  EXPECT_TRUE(reader.readActiveData().empty());
  // 10 bytes shaped like a report: length 0x0A, address 0x00, then 0xEE 0x00 and four data bytes.
  // readActiveData must return them exactly as sent.
  const sim::Bytes report = {0x0A, 0x00, 0xEE, 0x00, 1, 2, 3, 4, 0x12, 0x34};
  line().sendRaw(report);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Bytes got;
  // The bytes can arrive over several reads. Up to 100 reads collect them until all 10 are in,
  // with a 5 ms pause after each empty one.
  for (int i = 0; i < 100 && got.size() < report.size(); ++i) {
    const Bytes more = reader.readActiveData();
    got.insert(got.end(), more.begin(), more.end());
    if (more.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(got, report);
}

}  // namespace
}  // namespace korvane::testing
