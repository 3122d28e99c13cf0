// SPDX-License-Identifier: MIT
// The simulated antenna field: EPC C1G2 and ISO 18000-6B tags with their
// memory, passwords and locks, and the operations a reader runs on them.
// Pure logic, no frames: TagCommands.cpp parses requests and builds answers.
//
// Every operation is one step under the field's own lock, so that tests may
// add, remove and change tags while a port thread serves commands.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Reader.h"

namespace korvane::sim {

// Error codes an EPC C1G2 tag answers with (status 0xFC).
namespace tagerror {
constexpr uint8_t kMemoryOverrun = 0x03;
constexpr uint8_t kMemoryLocked = 0x04;
}  // namespace tagerror

using Password = std::array<uint8_t, 4>;

enum class G2Bank : uint8_t { Reserved = 0, Epc = 1, Tid = 2, User = 3 };
enum class LockArea : uint8_t { KillPassword = 0, AccessPassword = 1, Epc = 2, Tid = 3, User = 4 };
// For the banks these govern writing; for the passwords reading and writing.
enum class LockMode : uint8_t { Open = 0, PermanentlyOpen = 1, SecuredOnly = 2, Never = 3 };

// Where a tag is, relative to the moment its field was made: in the field
// from `enters` on, until `leaves` (never, when unset).
struct Presence {
  std::chrono::milliseconds enters{0};
  std::optional<std::chrono::milliseconds> leaves;
  bool at(std::chrono::milliseconds sinceStart) const {
    return sinceStart >= enters && (!leaves || sinceStart < *leaves);
  }
};

struct G2Tag {
  // LockUserBlock_G2 locks two words, named by the address of the first.
  static constexpr size_t kUserBlockWords = 2;

  // A tag with this EPC (padded to whole words), room for `epcCapacityWords`
  // EPC words, a TID derived from the EPC unless given, and a zeroed user
  // bank.  The TID is locked for good, as on real tags.
  static G2Tag make(Bytes epc, Bytes tid = {}, size_t userWords = 32, size_t epcCapacityWords = 8);

  Bytes reserved = Bytes(8, 0);  // kill password, access password; first byte first
  Bytes epcBank;                 // StoredCRC, PC, EPC words
  Bytes tid;
  Bytes user;
  std::array<LockMode, 5> locks{};     // by LockArea
  std::vector<bool> lockedUserBlocks;  // by user word address: a locked block starts here
  bool readProtected = false;
  bool eas = false;
  bool killed = false;
  Presence presence;

  Bytes epc() const;  // as long as the PC word says
  Password killPassword() const;
  Password accessPassword() const;
  void setKillPassword(const Password &password);
  void setAccessPassword(const Password &password);
  // New EPC and the PC word's length; false when it does not fit the bank.
  bool setEpc(const Bytes &epc);
  Bytes &bank(G2Bank bank);
  const Bytes &bank(G2Bank bank) const;
  // StoredCRC over the PC and EPC words, as the tag computes it.
  void refreshCrc();
  // Whether a locked block covers this user word.
  bool userWordLocked(size_t word) const;
};

struct Iso6BTag {
  static constexpr size_t kIdSize = 8;
  // An 8-byte ID at bytes 0 to 7 (locked from the factory), then zeros.
  static Iso6BTag make(const Bytes &id, size_t memorySize = 224);

  Bytes memory;
  std::vector<bool> locked;  // per byte
  Presence presence;

  Bytes id() const;
};

struct EpcMask {
  uint8_t address;  // first EPC byte compared
  uint8_t length;   // number of bytes compared
};

// The tag a command addresses: the one with this EPC, or, with a mask, the
// first whose EPC bytes in the mask's range equal those of `epc`.
struct G2Selector {
  Bytes epc;
  std::optional<EpcMask> mask;
};

// A reader's answer to one tag operation.
struct Outcome {
  uint8_t status = status::kOk;
  uint8_t tagError = 0;  // with status 0xFC
  Bytes data;

  static Outcome ok(Bytes data = {}) { return {status::kOk, 0, std::move(data)}; }
  static Outcome fail(uint8_t status) { return {status, 0, {}}; }
  static Outcome tag(uint8_t error) { return {status::kTagError, error, {}}; }
};

class TagField {
 public:
  TagField();

  // Tags entering, leaving and changing.
  void add(G2Tag tag);
  void add(Iso6BTag tag);
  bool removeG2(const Bytes &epc);
  bool remove6B(const Bytes &id);
  void clear();
  // Every tag, killed and absent ones included.
  std::vector<G2Tag> g2Tags() const;
  std::vector<Iso6BTag> iso6BTags() const;
  // Changes the first tag with this EPC in place; false when there is none.
  bool updateG2(const Bytes &epc, const std::function<void(G2Tag &)> &change);
  bool update6B(const Bytes &id, const std::function<void(Iso6BTag &)> &change);

  // EPC C1G2.  Passwords are the 4 request bytes.
  std::vector<Bytes> inventoryG2() const;  // EPCs of the tags that answer
  Outcome readG2(const G2Selector &selector, const Password &password, uint8_t bank,
                 uint8_t wordPtr, uint8_t wordNum);
  Outcome writeG2(const G2Selector &selector, const Password &password, uint8_t bank,
                  uint8_t wordPtr, const Bytes &words);
  Outcome writeEpcG2(const Password &password, const Bytes &epc);
  Outcome killG2(const G2Selector &selector, const Password &killPassword);
  Outcome lockG2(const G2Selector &selector, const Password &password, uint8_t area, uint8_t mode);
  Outcome setReadProtectG2(const G2Selector &selector, const Password &password);
  Outcome setMultiReadProtectG2(const Password &password);
  Outcome removeReadProtectG2(const Password &password);
  Outcome checkReadProtectedG2() const;
  Outcome setEasG2(const G2Selector &selector, const Password &password, uint8_t flag);
  bool easAlarm() const;
  Outcome lockUserBlockG2(const G2Selector &selector, const Password &password, uint8_t block);

  // ISO 18000-6B.
  std::optional<Bytes> inventory6B() const;
  // data: the IDs of the matching tags, 8 bytes each.
  Outcome select6B(uint8_t condition, uint8_t startAddress, uint8_t mask,
                   const uint8_t (&content)[8]) const;
  Outcome read6B(const Bytes &id, uint8_t startAddress, uint8_t count) const;
  Outcome write6B(const Bytes &id, uint8_t startAddress, const Bytes &data);
  Outcome checkLock6B(const Bytes &id, uint8_t address) const;
  Outcome lockByte6B(const Bytes &id, uint8_t address);

  // What an active-mode scan reads: the EPCs or IDs of the tags that answer,
  // or `count` words (C1G2, `bank` 0 to 3) or bytes (6B) from `start` of
  // each tag whose memory can be read without a password.
  std::vector<Bytes> scan(bool iso6B, uint8_t area, uint8_t start, uint8_t count) const;

 private:
  std::chrono::milliseconds sinceStart() const;
  bool answers(const G2Tag &tag) const;  // present, alive, not read-protected
  bool present(const G2Tag &tag) const;  // present and alive
  bool present(const Iso6BTag &tag) const;
  // The addressed tag, or the status to answer when there is none.
  G2Tag *select(const G2Selector &selector, bool includeProtected, uint8_t *failure);
  Iso6BTag *find6B(const Bytes &id);
  const Iso6BTag *find6B(const Bytes &id) const;

  const Clock::time_point start_;
  mutable std::mutex mutex_;
  std::vector<G2Tag> g2_;
  std::vector<Iso6BTag> iso6B_;
};

// A crowded field: `count` C1G2 tags with distinct EPCs of `epcBytes` bytes
// (even, 2 to 62), E2 then zeros then the tag's number counting from 1,
// most significant byte first; and 6B tags with IDs E0 04 00 00 and the
// number.  Throws std::invalid_argument when the EPCs cannot be distinct.
std::vector<G2Tag> generatedG2Tags(size_t count, size_t epcBytes = 12);
std::vector<Iso6BTag> generated6BTags(size_t count);

// Lets `reader` answer the EPC C1G2 and ISO 18000-6B commands from `field`
// (TagCommands.cpp).
void installTagField(Reader &reader, const std::shared_ptr<TagField> &field);

}  // namespace korvane::sim
