// SPDX-License-Identifier: MIT
#include "TagField.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace korvane::sim {

namespace {

using std::chrono::milliseconds;

// Compared against password arguments and stored passwords: authorize, kill, read protection and
// EAS each treat it apart.
constexpr Password kZeroPassword{};
// E.g. a six-word EPC fills bytes 4 to 15 of the bank; bytes 0 and 1 hold the StoredCRC and 2 and
// 3 the PC.
constexpr size_t kPcOffset = 2;   // EPC bank: StoredCRC word, then PC word
constexpr size_t kEpcOffset = 4;  // then the EPC
// The PC's first byte keeps the EPC length in words in its top five bits, so 31 is the most it can
// state.
constexpr size_t kMaxEpcWords = 31;
// One answer carries at most 250 data bytes.
constexpr size_t kMaxAnswerData = 250;
// 250 / 2 = 125 words for one G2 read.
constexpr size_t kMaxReadWords = kMaxAnswerData / 2;
// Area code 4 in scan asks for the EPC or 6B ID instead of memory.
constexpr uint8_t kAreaInventory = 4;

// CRC-16 of the EPC C1G2 air protocol: polynomial 0x1021 most significant
// bit first, preset 0xFFFF, complemented.
uint16_t gen2Crc(const uint8_t *bytes, size_t count) {
  // Each byte is folded into the top of the register, then shifted out bit by bit, applying the
  // polynomial whenever a 1 leaves bit 15.
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < count; ++i) {
    crc ^= static_cast<uint16_t>(bytes[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
  }
  return static_cast<uint16_t>(~crc);
}

enum class TagState { Open, Secured };

// A zero password means the reader skips the access step: a tag without
// an access password is then secured at once, any other stays open.  A
// password the tag does not have fails the access (nullopt).
std::optional<TagState> authorize(const G2Tag &tag, const Password &password) {
  // Secured is what locking needs; Open still passes lockAllows for Open and PermanentlyOpen
  // areas.
  if (password == kZeroPassword)
    return tag.accessPassword() == kZeroPassword ? TagState::Secured : TagState::Open;
  if (password == tag.accessPassword()) return TagState::Secured;
  return std::nullopt;
}

// SecuredOnly areas need the secured state from authorize; Never refuses every state.
bool lockAllows(LockMode mode, TagState state) {
  switch (mode) {
    case LockMode::Open:
    case LockMode::PermanentlyOpen:
      return true;
    case LockMode::SecuredOnly:
      return state == TagState::Secured;
    case LockMode::Never:
      return false;
  }
  return false;
}

// locks is indexed by the LockArea value; lockG2 indexes it by the request's area code 0 to 4 the
// same way.
LockMode lockOf(const G2Tag &tag, LockArea area) {
  return tag.locks[static_cast<size_t>(area)];
}

// Words 0 and 1 of the reserved bank are the kill password, 2 and 3 the
// access password; each is read and written under its own lock.
bool reservedWordsAllowed(const G2Tag &tag, size_t first, size_t count, TagState state) {
  // E.g. words 1 and 2 check word 1 under the kill-password lock and word 2 under the
  // access-password lock; either refusal fails the whole range.
  for (size_t word = first; word < first + count; ++word) {
    const LockArea area = word < 2 ? LockArea::KillPassword : LockArea::AccessPassword;
    if (!lockAllows(lockOf(tag, area), state)) return false;
  }
  return true;
}

// Reserved words are checked word by word elsewhere; any bank but EPC and TID falls to the User
// lock.
LockArea areaOfBank(G2Bank bank) {
  switch (bank) {
    case G2Bank::Epc:
      return LockArea::Epc;
    case G2Bank::Tid:
      return LockArea::Tid;
    default:
      return LockArea::User;
  }
}

Password passwordAt(const Bytes &reserved, size_t offset) {
  Password password{};
  // offset is in bytes: 0 for the kill password, 4 for the access password.
  std::copy_n(reserved.begin() + static_cast<long>(offset), password.size(), password.begin());
  return password;
}

// lockG2 refuses to change a permanent mode, though setting the same mode again succeeds.
bool isPermanent(LockMode mode) {
  return mode == LockMode::PermanentlyOpen || mode == LockMode::Never;
}

}  // namespace

// ---- Tags -------------------------------------------------------------------

G2Tag G2Tag::make(Bytes epc, Bytes tid, size_t userWords, size_t epcCapacityWords) {
  // An odd EPC gets a zero byte to make whole words.
  if (epc.size() % 2 != 0) epc.push_back(0);
  G2Tag tag;
  // The bank holds at least the EPC and at most 31 words. E.g. a 12-byte EPC with capacity 8 gives
  // max(8, 6) = 8 words, a 20-byte bank; a 70-byte EPC gives 35, cut to 31, so a 66-byte bank and
  // the EPC truncated to 62 bytes below.
  const size_t capacity = std::min(kMaxEpcWords, std::max(epcCapacityWords, epc.size() / 2));
  tag.epcBank.assign(kEpcOffset + 2 * capacity, 0);
  // setEpc keeps the low three bits of this byte, so the flag survives EPC changes.
  if (userWords > 0) tag.epcBank[kPcOffset] = 0x04;  // PC: user memory present
  if (epc.size() / 2 > capacity) epc.resize(2 * capacity);
  tag.setEpc(epc);
  if (tid.empty()) {
    // A maker and model code, then a serial number taken from the EPC.
    const uint16_t serial = gen2Crc(epc.data(), epc.size());
    tid = {0xE2, 0x80, 0x11, 0x05, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0};
    // Bytes 6 to 9 take the EPC's last four bytes in reverse order, bytes 10 and 11 the CRC high
    // byte first; a shorter EPC leaves the rest zero.
    for (size_t i = 0; i < 4 && i < epc.size(); ++i) tid[6 + i] = epc[epc.size() - 1 - i];
    tid[10] = static_cast<uint8_t>(serial >> 8);
    tid[11] = static_cast<uint8_t>(serial);
  }
  if (tid.size() % 2 != 0) tid.push_back(0);
  tag.tid = std::move(tid);
  tag.user.assign(2 * userWords, 0);
  // One flag per user word: entry n set means a locked block starts at word n.
  tag.lockedUserBlocks.assign(userWords, false);
  // The TID can then never be written, and lockG2 cannot change a Never lock.
  tag.locks[static_cast<size_t>(LockArea::Tid)] = LockMode::Never;
  return tag;
}

bool G2Tag::userWordLocked(size_t word) const {
  // A word is locked when a locked block starts at it or at any of the kUserBlockWords - 1 words
  // before it; the min keeps first from going below 0, so word 0 looks only at entry 0.
  for (size_t first = word + 1 - std::min(word + 1, kUserBlockWords); first <= word; ++first)
    if (first < lockedUserBlocks.size() && lockedUserBlocks[first]) return true;
  return false;
}

Bytes G2Tag::epc() const {
  // The length comes from the PC's top five bits, capped at what the bank holds: a PC byte of 0x34
  // gives 6 words, 12 bytes.
  const size_t words = epcBank[kPcOffset] >> 3;
  const size_t room = (epcBank.size() - kEpcOffset) / 2;
  const size_t count = 2 * std::min(words, room);
  return Bytes(epcBank.begin() + kEpcOffset,
               epcBank.begin() + static_cast<long>(kEpcOffset + count));
}

Password G2Tag::killPassword() const {
  return passwordAt(reserved, 0);
}

Password G2Tag::accessPassword() const {
  return passwordAt(reserved, 4);
}

void G2Tag::setKillPassword(const Password &password) {
  // The kill password starts at reserved byte 0, the access password at byte 4, matching
  // passwordAt.
  std::copy(password.begin(), password.end(), reserved.begin());
}

void G2Tag::setAccessPassword(const Password &password) {
  std::copy(password.begin(), password.end(), reserved.begin() + 4);
}

bool G2Tag::setEpc(const Bytes &epc) {
  const size_t words = epc.size() / 2;
  // Refuses odd sizes and EPCs longer than the bank's room or 31 words; writeEpcG2 turns false
  // into a memory-overrun error.
  if (epc.size() % 2 != 0 || words > (epcBank.size() - kEpcOffset) / 2 || words > kMaxEpcWords)
    return false;
  // E.g. 6 words with a PC byte of 0x04 give (6 << 3) | 4 = 0x34.
  epcBank[kPcOffset] = static_cast<uint8_t>((words << 3) | (epcBank[kPcOffset] & 0x07));
  std::copy(epc.begin(), epc.end(), epcBank.begin() + kEpcOffset);
  refreshCrc();
  return true;
}

Bytes &G2Tag::bank(G2Bank which) {
  // The non-const form reuses the const lookup.
  return const_cast<Bytes &>(static_cast<const G2Tag *>(this)->bank(which));
}

const Bytes &G2Tag::bank(G2Bank which) const {
  // Anything that is not Reserved, EPC or TID gets the user bank.
  switch (which) {
    case G2Bank::Reserved:
      return reserved;
    case G2Bank::Epc:
      return epcBank;
    case G2Bank::Tid:
      return tid;
    default:
      return user;
  }
}

void G2Tag::refreshCrc() {
  // The CRC covers the PC word and the EPC words it states, stored high byte first: 6 words mean
  // 14 bytes from byte 2. Writes to the EPC bank call this again, so a changed PC also changes the
  // covered length.
  const size_t words = std::min<size_t>(epcBank[kPcOffset] >> 3, (epcBank.size() - kEpcOffset) / 2);
  const uint16_t crc = gen2Crc(epcBank.data() + kPcOffset, 2 + 2 * words);
  epcBank[0] = static_cast<uint8_t>(crc >> 8);
  epcBank[1] = static_cast<uint8_t>(crc);
}

Iso6BTag Iso6BTag::make(const Bytes &id, size_t memorySize) {
  Iso6BTag tag;
  // Memory is at least the ID's size; a short ID leaves its rest zero, and the ID bytes start
  // locked so write6B refuses them.
  tag.memory.assign(std::max(memorySize, kIdSize), 0);
  std::copy_n(id.begin(), std::min(id.size(), kIdSize), tag.memory.begin());
  tag.locked.assign(tag.memory.size(), false);
  std::fill_n(tag.locked.begin(), kIdSize, true);
  return tag;
}

Bytes Iso6BTag::id() const {
  return Bytes(memory.begin(), memory.begin() + kIdSize);
}

// ---- The field ----------------------------------------------------------------

TagField::TagField() : start_(Clock::now()) {}

// Presence schedules are read in milliseconds since the field was built.
milliseconds TagField::sinceStart() const {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start_);
}

bool TagField::present(const G2Tag &tag) const {
  // A killed tag is never present again.
  return !tag.killed && tag.presence.at(sinceStart());
}

bool TagField::answers(const G2Tag &tag) const {
  // Read-protected tags are present but do not answer: inventoryG2, writeEpcG2 and scan skip them.
  return present(tag) && !tag.readProtected;
}

bool TagField::present(const Iso6BTag &tag) const {
  return tag.presence.at(sinceStart());
}

void TagField::add(G2Tag tag) {
  std::lock_guard lock(mutex_);
  g2_.push_back(std::move(tag));
}

void TagField::add(Iso6BTag tag) {
  std::lock_guard lock(mutex_);
  iso6B_.push_back(std::move(tag));
}

bool TagField::removeG2(const Bytes &epc) {
  std::lock_guard lock(mutex_);
  // Only the first tag with this EPC goes; duplicates stay.
  auto found = std::find_if(g2_.begin(), g2_.end(), [&](const G2Tag &t) { return t.epc() == epc; });
  if (found == g2_.end()) return false;
  g2_.erase(found);
  return true;
}

bool TagField::remove6B(const Bytes &id) {
  std::lock_guard lock(mutex_);
  auto found =
      std::find_if(iso6B_.begin(), iso6B_.end(), [&](const Iso6BTag &t) { return t.id() == id; });
  if (found == iso6B_.end()) return false;
  iso6B_.erase(found);
  return true;
}

void TagField::clear() {
  std::lock_guard lock(mutex_);
  g2_.clear();
  iso6B_.clear();
}

std::vector<G2Tag> TagField::g2Tags() const {
  std::lock_guard lock(mutex_);
  return g2_;
}

std::vector<Iso6BTag> TagField::iso6BTags() const {
  std::lock_guard lock(mutex_);
  return iso6B_;
}

bool TagField::updateG2(const Bytes &epc, const std::function<void(G2Tag &)> &change) {
  std::lock_guard lock(mutex_);
  // change runs with the field's lock held, on the first tag whose EPC matches, present or not.
  for (G2Tag &tag : g2_) {
    if (tag.epc() == epc) {
      change(tag);
      return true;
    }
  }
  return false;
}

bool TagField::update6B(const Bytes &id, const std::function<void(Iso6BTag &)> &change) {
  std::lock_guard lock(mutex_);
  for (Iso6BTag &tag : iso6B_) {
    if (tag.id() == id) {
      change(tag);
      return true;
    }
  }
  return false;
}

// Takes no lock: every caller holds mutex_ already. failure is written only when nullptr is
// returned.
G2Tag *TagField::select(const G2Selector &selector, bool includeProtected, uint8_t *failure) {
  const std::optional<EpcMask> &mask = selector.mask;
  // The mask counts bytes of the EPC. E.g. address 2 and length 4 compare bytes 2 to 5 of the
  // tag's EPC with the same bytes of selector.epc, which must reach byte 5 or the request is a
  // parameter error.
  const size_t maskEnd = mask ? size_t{mask->address} + mask->length : 0;
  if (mask && maskEnd > selector.epc.size()) {
    *failure = status::kParameterError;
    return nullptr;
  }
  for (G2Tag &tag : g2_) {
    // includeProtected lets setReadProtectG2 find a protected tag and report it as already
    // protected rather than absent.
    if (!present(tag) || (tag.readProtected && !includeProtected)) continue;
    const Bytes epc = tag.epc();
    // Without a mask the whole EPC must be equal; a tag whose EPC ends before the mask does never
    // matches. The first match in field order wins.
    const bool matches =
        mask ? epc.size() >= maskEnd &&
                   std::equal(epc.begin() + mask->address, epc.begin() + static_cast<long>(maskEnd),
                              selector.epc.begin() + mask->address)
             : epc == selector.epc;
    if (matches) return &tag;
  }
  *failure = status::kNoTag;
  return nullptr;
}

std::vector<Bytes> TagField::inventoryG2() const {
  std::lock_guard lock(mutex_);
  std::vector<Bytes> epcs;
  for (const G2Tag &tag : g2_)
    if (answers(tag)) epcs.push_back(tag.epc());
  return epcs;
}

Outcome TagField::readG2(const G2Selector &selector, const Password &password, uint8_t bankCode,
                         uint8_t wordPtr, uint8_t wordNum) {
  // Checked before the lock: bank code 0 to 3 and 1 to 125 words.
  if (bankCode > 3 || wordNum == 0 || wordNum > kMaxReadWords)
    return Outcome::fail(status::kParameterError);
  std::lock_guard lock(mutex_);
  uint8_t failure = 0;
  G2Tag *tag = select(selector, false, &failure);
  if (!tag) return Outcome::fail(failure);
  // A wrong password fails before any range or lock check; non-reserved banks are readable in
  // either state.
  const auto state = authorize(*tag, password);
  if (!state) return Outcome::fail(status::kAccessPasswordWrong);
  const G2Bank bank = static_cast<G2Bank>(bankCode);
  const Bytes &memory = tag->bank(bank);
  // E.g. wordPtr 2 and wordNum 6 read bytes 4 to 15; a bank smaller than 16 bytes gives a
  // memory-overrun tag error.
  const size_t first = 2 * size_t{wordPtr}, count = 2 * size_t{wordNum};
  if (first + count > memory.size()) return Outcome::tag(tagerror::kMemoryOverrun);
  if (bank == G2Bank::Reserved && !reservedWordsAllowed(*tag, wordPtr, wordNum, *state))
    return Outcome::tag(tagerror::kMemoryLocked);
  return Outcome::ok(Bytes(memory.begin() + static_cast<long>(first),
                           memory.begin() + static_cast<long>(first + count)));
}

Outcome TagField::writeG2(const G2Selector &selector, const Password &password, uint8_t bankCode,
                          uint8_t wordPtr, const Bytes &words) {
  if (bankCode > 3 || words.empty() || words.size() % 2 != 0)
    return Outcome::fail(status::kParameterError);
  std::lock_guard lock(mutex_);
  uint8_t failure = 0;
  G2Tag *tag = select(selector, false, &failure);
  if (!tag) return Outcome::fail(failure);
  const auto state = authorize(*tag, password);
  if (!state) return Outcome::fail(status::kAccessPasswordWrong);
  const G2Bank bank = static_cast<G2Bank>(bankCode);
  Bytes &memory = tag->bank(bank);
  const size_t first = 2 * size_t{wordPtr};
  // All checks run before the copy, so a refused write leaves memory untouched.
  if (first + words.size() > memory.size()) return Outcome::tag(tagerror::kMemoryOverrun);
  const size_t wordCount = words.size() / 2;
  if (bank == G2Bank::Reserved) {
    if (!reservedWordsAllowed(*tag, wordPtr, wordCount, *state))
      return Outcome::tag(tagerror::kMemoryLocked);
  } else if (!lockAllows(lockOf(*tag, areaOfBank(bank)), *state)) {
    return Outcome::tag(tagerror::kMemoryLocked);
  }
  if (bank == G2Bank::User) {
    // Each written user word is tested against the locked blocks.
    for (size_t word = wordPtr; word < wordPtr + wordCount; ++word)
      if (tag->userWordLocked(word)) return Outcome::tag(tagerror::kMemoryLocked);
  }
  std::copy(words.begin(), words.end(), memory.begin() + static_cast<long>(first));
  // The tag keeps its StoredCRC in step with its PC and EPC.
  if (bank == G2Bank::Epc) tag->refreshCrc();
  return Outcome::ok();
}

Outcome TagField::writeEpcG2(const Password &password, const Bytes &epc) {
  if (epc.empty() || epc.size() % 2 != 0) return Outcome::fail(status::kParameterError);
  std::lock_guard lock(mutex_);
  // No selection: the first tag that answers in the field.
  auto found = std::find_if(g2_.begin(), g2_.end(), [&](const G2Tag &t) { return answers(t); });
  if (found == g2_.end()) return Outcome::fail(status::kNoTag);
  const auto state = authorize(*found, password);
  if (!state) return Outcome::fail(status::kAccessPasswordWrong);
  if (!lockAllows(lockOf(*found, LockArea::Epc), *state))
    return Outcome::tag(tagerror::kMemoryLocked);
  // An EPC that does not fit the bank or 31 words is a memory overrun; on success the PC and
  // StoredCRC change with it.
  if (!found->setEpc(epc)) return Outcome::tag(tagerror::kMemoryOverrun);
  return Outcome::ok();
}

Outcome TagField::killG2(const G2Selector &selector, const Password &killPassword) {
  // A zero kill password is refused before any tag is looked for.
  if (killPassword == kZeroPassword) return Outcome::fail(status::kKillPasswordZero);
  std::lock_guard lock(mutex_);
  uint8_t failure = 0;
  G2Tag *tag = select(selector, false, &failure);
  if (!tag) return Outcome::fail(failure);
  // A tag without a kill password cannot be killed.
  if (tag->killPassword() == kZeroPassword) return Outcome::fail(status::kKillPasswordZero);
  if (tag->killPassword() != killPassword) return Outcome::fail(status::kKillPasswordWrong);
  // killed makes present false, so the tag drops out of every later command.
  tag->killed = true;
  return Outcome::ok();
}

Outcome TagField::lockG2(const G2Selector &selector, const Password &password, uint8_t area,
                         uint8_t mode) {
  // area indexes locks directly; mode is cast to LockMode.
  if (area > 4 || mode > 3) return Outcome::fail(status::kParameterError);
  std::lock_guard lock(mutex_);
  uint8_t failure = 0;
  G2Tag *tag = select(selector, false, &failure);
  if (!tag) return Outcome::fail(failure);
  // Locking needs the secured state: the tag's access password, or none.
  const auto state = authorize(*tag, password);
  // Open is not enough: a wrong password and an open state both answer access-password wrong.
  if (state != TagState::Secured) return Outcome::fail(status::kAccessPasswordWrong);
  LockMode &current = tag->locks[area];
  const LockMode wanted = static_cast<LockMode>(mode);
  // E.g. PermanentlyOpen to Open fails with memory locked; PermanentlyOpen to PermanentlyOpen
  // succeeds.
  if (isPermanent(current) && wanted != current) return Outcome::tag(tagerror::kMemoryLocked);
  current = wanted;
  return Outcome::ok();
}

Outcome TagField::setReadProtectG2(const G2Selector &selector, const Password &password) {
  // Read protection needs a non-zero access password that matches the tag's.
  if (password == kZeroPassword) return Outcome::fail(status::kAccessPasswordZero);
  std::lock_guard lock(mutex_);
  uint8_t failure = 0;
  G2Tag *tag = select(selector, true, &failure);
  if (!tag) return Outcome::fail(failure);
  if (tag->accessPassword() != password) return Outcome::fail(status::kAccessPasswordWrong);
  if (tag->readProtected) return Outcome::fail(status::kAlreadyProtected);
  tag->readProtected = true;
  return Outcome::ok();
}

Outcome TagField::setMultiReadProtectG2(const Password &password) {
  if (password == kZeroPassword) return Outcome::fail(status::kAccessPasswordZero);
  std::lock_guard lock(mutex_);
  // Only open tags are tried; protected ones only shape the failure status.
  bool anyOpen = false, anyProtected = false, anyMatched = false;
  for (G2Tag &tag : g2_) {
    if (!present(tag)) continue;
    if (tag.readProtected) {
      anyProtected = true;
      continue;
    }
    anyOpen = true;
    if (tag.accessPassword() == password) {
      tag.readProtected = true;
      anyMatched = true;
    }
  }
  // The first rule that holds gives the result: any tag protected by this call means OK; else open
  // tags mean the password was wrong; else protected tags alone mean already protected; else no
  // tag.
  if (anyMatched) return Outcome::ok();
  if (anyOpen) return Outcome::fail(status::kAccessPasswordWrong);
  return Outcome::fail(anyProtected ? status::kAlreadyProtected : status::kNoTag);
}

Outcome TagField::removeReadProtectG2(const Password &password) {
  if (password == kZeroPassword) return Outcome::fail(status::kAccessPasswordZero);
  std::lock_guard lock(mutex_);
  // Mirrors setMultiReadProtectG2: every protected present tag with this access password is
  // unprotected.
  bool anyPresent = false, anyProtected = false, anyMatched = false;
  for (G2Tag &tag : g2_) {
    if (!present(tag)) continue;
    anyPresent = true;
    if (!tag.readProtected) continue;
    anyProtected = true;
    if (tag.accessPassword() == password) {
      tag.readProtected = false;
      anyMatched = true;
    }
  }
  if (anyMatched) return Outcome::ok();
  if (anyProtected) return Outcome::fail(status::kAccessPasswordWrong);
  // Present tags that are all open give not-protected; an empty field gives no tag.
  return Outcome::fail(anyPresent ? status::kNotProtected : status::kNoTag);
}

Outcome TagField::checkReadProtectedG2() const {
  std::lock_guard lock(mutex_);
  bool anyPresent = false;
  for (const G2Tag &tag : g2_) {
    if (!present(tag)) continue;
    // One protected present tag is enough for 1; 0 needs present tags with none protected.
    if (tag.readProtected) return Outcome::ok({1});
    anyPresent = true;
  }
  return anyPresent ? Outcome::ok({0}) : Outcome::fail(status::kNoTag);
}

Outcome TagField::setEasG2(const G2Selector &selector, const Password &password, uint8_t flag) {
  if (flag > 1) return Outcome::fail(status::kParameterError);
  if (password == kZeroPassword) return Outcome::fail(status::kAccessPasswordZero);
  std::lock_guard lock(mutex_);
  uint8_t failure = 0;
  G2Tag *tag = select(selector, false, &failure);
  if (!tag) return Outcome::fail(failure);
  if (tag->accessPassword() != password) return Outcome::fail(status::kAccessPasswordWrong);
  // flag 1 sets the alarm, 0 clears it; easAlarm reports it for present tags.
  tag->eas = flag == 1;
  return Outcome::ok();
}

bool TagField::easAlarm() const {
  std::lock_guard lock(mutex_);
  return std::any_of(g2_.begin(), g2_.end(),
                     [&](const G2Tag &tag) { return present(tag) && tag.eas; });
}

Outcome TagField::lockUserBlockG2(const G2Selector &selector, const Password &password,
                                  uint8_t block) {
  std::lock_guard lock(mutex_);
  uint8_t failure = 0;
  G2Tag *tag = select(selector, false, &failure);
  if (!tag) return Outcome::fail(failure);
  if (authorize(*tag, password) != TagState::Secured)
    return Outcome::fail(status::kAccessPasswordWrong);
  // The block must fit wholly inside user memory: block plus kUserBlockWords words.
  if (size_t{block} + G2Tag::kUserBlockWords > tag->lockedUserBlocks.size())
    return Outcome::tag(tagerror::kMemoryOverrun);
  // Blocks may start at any word and overlap; userWordLocked checks all of them.
  tag->lockedUserBlocks[block] = true;
  return Outcome::ok();
}

// ---- ISO 18000-6B -------------------------------------------------------------

const Iso6BTag *TagField::find6B(const Bytes &id) const {
  // Absent tags are never found, so commands on them answer no tag.
  for (const Iso6BTag &tag : iso6B_)
    if (present(tag) && tag.id() == id) return &tag;
  return nullptr;
}

Iso6BTag *TagField::find6B(const Bytes &id) {
  return const_cast<Iso6BTag *>(static_cast<const TagField *>(this)->find6B(id));
}

std::optional<Bytes> TagField::inventory6B() const {
  std::lock_guard lock(mutex_);
  // With several tags in the field, the arbitration ends on the lowest ID.
  std::optional<Bytes> lowest;
  for (const Iso6BTag &tag : iso6B_)
    if (present(tag) && (!lowest || tag.id() < *lowest)) lowest = tag.id();
  return lowest;
}

Outcome TagField::select6B(uint8_t condition, uint8_t startAddress, uint8_t mask,
                           const uint8_t (&content)[8]) const {
  // Conditions: 0 equal, 1 not equal, 2 tag greater than content, 3 tag less.
  if (condition > 3) return Outcome::fail(status::kParameterError);
  std::lock_guard lock(mutex_);
  Bytes ids;
  for (const Iso6BTag &tag : iso6B_) {
    if (!present(tag)) continue;
    // The selected bytes compare as one number, first byte most significant.
    int order = 0;
    bool inMemory = true;
    for (size_t i = 0; i < 8; ++i) {
      if (!(mask & (0x80 >> i))) continue;
      const size_t address = size_t{startAddress} + i;
      // A selected byte beyond the tag's memory leaves the tag out under every condition.
      if (address >= tag.memory.size()) {
        inMemory = false;
        break;
      }
      if (order == 0 && tag.memory[address] != content[i])
        order = tag.memory[address] < content[i] ? -1 : 1;
    }
    if (!inMemory) continue;
    const bool matches = (condition == 0 && order == 0) || (condition == 1 && order != 0) ||
                         (condition == 2 && order > 0) || (condition == 3 && order < 0);
    if (matches) {
      const Bytes id = tag.id();
      ids.insert(ids.end(), id.begin(), id.end());
    }
  }
  // No match is still OK with no IDs; idFrames then answers a count of 0.
  return Outcome::ok(std::move(ids));
}

Outcome TagField::read6B(const Bytes &id, uint8_t startAddress, uint8_t count) const {
  // 1 to 250 bytes, one answer's data.
  if (count == 0 || count > kMaxAnswerData) return Outcome::fail(status::kParameterError);
  std::lock_guard lock(mutex_);
  const Iso6BTag *tag = find6B(id);
  if (!tag) return Outcome::fail(status::kNoTag);
  const size_t end = size_t{startAddress} + count;
  if (end > tag->memory.size()) return Outcome::fail(status::kParameterError);
  return Outcome::ok(
      Bytes(tag->memory.begin() + startAddress, tag->memory.begin() + static_cast<long>(end)));
}

Outcome TagField::write6B(const Bytes &id, uint8_t startAddress, const Bytes &data) {
  if (data.empty()) return Outcome::fail(status::kParameterError);
  std::lock_guard lock(mutex_);
  Iso6BTag *tag = find6B(id);
  if (!tag) return Outcome::fail(status::kNoTag);
  if (size_t{startAddress} + data.size() > tag->memory.size())
    return Outcome::fail(status::kParameterError);
  // Byte by byte, as the air protocol writes: the bytes before the first
  // locked one are written.
  for (size_t i = 0; i < data.size(); ++i) {
    // E.g. writing 4 bytes from address 8 when byte 10 is locked changes bytes 8 and 9 and then
    // fails.
    if (tag->locked[startAddress + i]) return Outcome::fail(status::kBytesLocked6B);
    tag->memory[startAddress + i] = data[i];
  }
  return Outcome::ok();
}

Outcome TagField::checkLock6B(const Bytes &id, uint8_t address) const {
  std::lock_guard lock(mutex_);
  const Iso6BTag *tag = find6B(id);
  if (!tag) return Outcome::fail(status::kNoTag);
  // Addresses are bytes; one past the memory is a parameter error.
  if (address >= tag->memory.size()) return Outcome::fail(status::kParameterError);
  return Outcome::ok({static_cast<uint8_t>(tag->locked[address] ? 1 : 0)});
}

Outcome TagField::lockByte6B(const Bytes &id, uint8_t address) {
  std::lock_guard lock(mutex_);
  Iso6BTag *tag = find6B(id);
  if (!tag) return Outcome::fail(status::kNoTag);
  // Locking is one-way: nothing here unlocks a byte.
  if (address >= tag->memory.size()) return Outcome::fail(status::kCannotLock6B);
  if (tag->locked[address]) return Outcome::fail(status::kAlreadyLocked6B);
  tag->locked[address] = true;
  return Outcome::ok();
}

// ---- Active mode ----------------------------------------------------------------

std::vector<Bytes> TagField::scan(bool iso6B, uint8_t area, uint8_t start, uint8_t count) const {
  // Reads for active mode take no password and no selector: one entry for each present 6B tag or
  // each answering G2 tag, in field order.
  std::lock_guard lock(mutex_);
  std::vector<Bytes> reads;
  if (iso6B) {
    // For 6B count is in bytes, capped at 250; for G2 it is in words, capped at 125.
    const size_t bytes = std::min<size_t>(count, kMaxAnswerData);
    for (const Iso6BTag &tag : iso6B_) {
      if (!present(tag)) continue;
      if (area == kAreaInventory) {
        reads.push_back(tag.id());
      } else if (bytes > 0 && size_t{start} + bytes <= tag.memory.size()) {
        reads.emplace_back(tag.memory.begin() + start,
                           tag.memory.begin() + static_cast<long>(start + bytes));
      }
    }
    return reads;
  }
  const size_t words = std::min<size_t>(count, kMaxReadWords);
  for (const G2Tag &tag : g2_) {
    if (!answers(tag)) continue;
    if (area == kAreaInventory) {
      reads.push_back(tag.epc());
      continue;
    }
    if (area > 3 || words == 0) continue;
    const G2Bank bank = static_cast<G2Bank>(area);
    const Bytes &memory = tag.bank(bank);
    const size_t first = 2 * size_t{start};
    if (first + 2 * words > memory.size()) continue;
    // The zero password never fails authorize, so state always holds a value; it is Secured only
    // for tags with no access password.
    const auto state = authorize(tag, kZeroPassword);
    // Other banks are read whatever their lock.
    if (bank == G2Bank::Reserved && !reservedWordsAllowed(tag, start, words, *state)) continue;
    reads.emplace_back(memory.begin() + static_cast<long>(first),
                       memory.begin() + static_cast<long>(first + 2 * words));
  }
  return reads;
}

namespace {

// The tag's number, most significant byte first, in the last bytes.
void putNumber(Bytes &bytes, size_t width, uint64_t number) {
  // E.g. width 4 and number 258 end the bytes with 00 00 01 02.
  for (size_t i = 0; i < width; ++i)
    bytes[bytes.size() - 1 - i] = static_cast<uint8_t>(number >> (8 * i));
}

}  // namespace

std::vector<G2Tag> generatedG2Tags(size_t count, size_t epcBytes) {
  if (epcBytes < 2 || epcBytes > 62 || epcBytes % 2 != 0)
    throw std::invalid_argument("an EPC is 2 to 62 bytes, whole words");
  // Up to four bytes of number, never touching byte 0: a 2-byte EPC gets one byte, so at most 255
  // tags.
  const size_t width = std::min<size_t>(epcBytes - 1, 4);
  // The largest number, count itself, must fit in width bytes.
  if (count >= (uint64_t{1} << (8 * width)))
    throw std::invalid_argument("too many tags for EPCs that short");
  std::vector<G2Tag> tags;
  tags.reserve(count);
  for (size_t n = 1; n <= count; ++n) {
    Bytes epc(epcBytes, 0);
    epc[0] = 0xE2;
    putNumber(epc, width, n);
    // Each tag gets 32 user words and room for at least 8 EPC words; its TID is derived from the
    // EPC.
    tags.push_back(G2Tag::make(epc, {}, 32, std::max<size_t>(8, epcBytes / 2)));
  }
  return tags;
}

std::vector<Iso6BTag> generated6BTags(size_t count) {
  // Four bytes of number allow up to 2^32 - 1 tags.
  if (count >= (uint64_t{1} << 32)) throw std::invalid_argument("too many 6B tags");
  std::vector<Iso6BTag> tags;
  tags.reserve(count);
  for (size_t n = 1; n <= count; ++n) {
    // The first four bytes are fixed; putNumber fills the last four with n.
    Bytes id{0xE0, 0x04, 0x00, 0x00, 0, 0, 0, 0};
    putNumber(id, 4, n);
    tags.push_back(Iso6BTag::make(id));
  }
  return tags;
}

}  // namespace korvane::sim
