// SPDX-License-Identifier: MIT
// The simulated reader's answers to the EPC C1G2 and ISO 18000-6B commands:
// each request is taken apart as the reader reads it, run on the tag field,
// and answered.
//
// How the reader reads a request that selects a tag: the first byte is the
// EPC's length in words, the EPC is twice that many bytes, then come the
// command's own fields; two more bytes at the end are the mask (address and
// length in EPC bytes).  Any other length is answered with 0xFD, so an EPC
// of an odd number of bytes is refused.
#include <optional>

#include "TagField.h"
#include "protocol_codes.h"

namespace korvane::sim {

namespace {

using namespace korvane::cmd;

constexpr size_t kPasswordSize = 4;
constexpr size_t kIdSize = Iso6BTag::kIdSize;
// An answer carries at most 250 data bytes: a count and 249 record bytes.
constexpr size_t kMaxRecordBytes = 249;
constexpr size_t kIdsPerFrame = kMaxRecordBytes / kIdSize;
constexpr size_t kWrite6BTrailer = 6;

using Answers = std::vector<Bytes>;

Password passwordAt(const Request &request, size_t at) {
  Password password{};
  for (size_t i = 0; i < kPasswordSize; ++i) password[i] = request.data[at + i];
  return password;
}

Bytes bytesAt(const Request &request, size_t at, size_t count) {
  return Bytes(request.data + at, request.data + at + count);
}

struct Selected {
  G2Selector selector;
  size_t fieldsAt;  // offset of the command's own fields
};

// The EPC's word count at `epcWordsAt`, the EPC, `fixed` bytes of fields,
// and the mask tail when the length leaves room for exactly two more.
std::optional<Selected> parseSelected(const Request &request, size_t epcWordsAt, size_t fixed) {
  if (request.dataLength <= epcWordsAt) return std::nullopt;
  const size_t epcBytes = 2 * size_t{request.data[epcWordsAt]};
  const size_t fieldsAt = epcWordsAt + 1 + epcBytes;
  const size_t bare = fieldsAt + fixed;
  Selected selected{{bytesAt(request, 0, 0), std::nullopt}, fieldsAt};
  if (request.dataLength == bare + 2)
    selected.selector.mask = EpcMask{request.data[bare], request.data[bare + 1]};
  else if (request.dataLength != bare)
    return std::nullopt;
  selected.selector.epc = bytesAt(request, epcWordsAt + 1, epcBytes);
  return selected;
}

Answers reply(const Reader &reader, uint8_t command, const Outcome &outcome) {
  if (outcome.status == status::kTagError)
    return {reader.frame(command, status::kTagError, {outcome.tagError})};
  return {reader.frame(command, outcome.status, outcome.data)};
}

Answers lengthWrong(const Reader &reader, uint8_t command) {
  return {reader.frame(command, status::kLengthWrong)};
}

// Records (length byte, EPC) in as many frames as they need: every frame
// but the last says that more follows.
Answers inventoryFrames(const Reader &reader, const std::vector<Bytes> &epcs) {
  if (epcs.empty()) return {reader.frame(kInventoryG2, status::kNoTag)};
  Answers frames;
  Bytes data{0};
  for (const Bytes &epc : epcs) {
    if (data.size() - 1 + 1 + epc.size() > kMaxRecordBytes) {
      frames.push_back(reader.frame(kInventoryG2, status::kInventoryMore, data));
      data = {0};
    }
    ++data[0];
    data.push_back(static_cast<uint8_t>(epc.size()));
    data.insert(data.end(), epc.begin(), epc.end());
  }
  frames.push_back(reader.frame(kInventoryG2, status::kInventoryDone, data));
  return frames;
}

// IDs, 31 to a frame.  No tag: 0xFB with a count of 0.
Answers idFrames(const Reader &reader, const Bytes &ids) {
  const size_t total = ids.size() / kIdSize;
  if (total == 0) return {reader.frame(kInventory26B, status::kNoTag, {0})};
  Answers frames;
  for (size_t first = 0; first < total; first += kIdsPerFrame) {
    const size_t count = std::min(kIdsPerFrame, total - first);
    Bytes data{static_cast<uint8_t>(count)};
    data.insert(data.end(), ids.begin() + static_cast<long>(first * kIdSize),
                ids.begin() + static_cast<long>((first + count) * kIdSize));
    const bool last = first + count == total;
    frames.push_back(reader.frame(
        kInventory26B, last ? status::kInventoryDone6B : status::kInventoryMore6B, data));
  }
  return frames;
}

void installG2(Reader &reader, const std::shared_ptr<TagField> &field) {
  reader.setHandler(kInventoryG2, [field](Reader &r, const Request &q) {
    if (q.dataLength != 0) return lengthWrong(r, q.command);
    return inventoryFrames(r, field->inventoryG2());
  });

  reader.setHandler(kReadCardG2, [field](Reader &r, const Request &q) {
    const auto s = parseSelected(q, 0, 3 + kPasswordSize);
    if (!s) return lengthWrong(r, q.command);
    const size_t f = s->fieldsAt;
    return reply(
        r, q.command,
        field->readG2(s->selector, passwordAt(q, f + 3), q.data[f], q.data[f + 1], q.data[f + 2]));
  });

  // Write and block write: the data's word count, then the selector, the
  // bank, the word pointer, the words and the password.
  const auto write = [field](Reader &r, const Request &q) {
    if (q.dataLength < 2) return lengthWrong(r, q.command);
    const size_t dataBytes = 2 * size_t{q.data[0]};
    const auto s = parseSelected(q, 1, 2 + dataBytes + kPasswordSize);
    if (!s) return lengthWrong(r, q.command);
    const size_t f = s->fieldsAt;
    return reply(r, q.command,
                 field->writeG2(s->selector, passwordAt(q, f + 2 + dataBytes), q.data[f],
                                q.data[f + 1], bytesAt(q, f + 2, dataBytes)));
  };
  reader.setHandler(kWriteCardG2, write);
  reader.setHandler(kWriteBlockG2, write);

  reader.setHandler(kWriteEpcG2, [field](Reader &r, const Request &q) {
    if (q.dataLength < 1 + kPasswordSize) return lengthWrong(r, q.command);
    const size_t epcBytes = 2 * size_t{q.data[0]};
    if (q.dataLength != 1 + kPasswordSize + epcBytes) return lengthWrong(r, q.command);
    return reply(r, q.command,
                 field->writeEpcG2(passwordAt(q, 1), bytesAt(q, 1 + kPasswordSize, epcBytes)));
  });

  reader.setHandler(kDestroyCardG2, [field](Reader &r, const Request &q) {
    const auto s = parseSelected(q, 0, kPasswordSize);
    if (!s) return lengthWrong(r, q.command);
    return reply(r, q.command, field->killG2(s->selector, passwordAt(q, s->fieldsAt)));
  });

  reader.setHandler(kSetCardProtectG2, [field](Reader &r, const Request &q) {
    const auto s = parseSelected(q, 0, 2 + kPasswordSize);
    if (!s) return lengthWrong(r, q.command);
    const size_t f = s->fieldsAt;
    return reply(r, q.command,
                 field->lockG2(s->selector, passwordAt(q, f + 2), q.data[f], q.data[f + 1]));
  });

  reader.setHandler(kEraseCardG2, [field](Reader &r, const Request &q) {
    const auto s = parseSelected(q, 0, 3 + kPasswordSize);
    if (!s) return lengthWrong(r, q.command);
    const size_t f = s->fieldsAt;
    const Bytes zeros(2 * size_t{q.data[f + 2]}, 0);
    return reply(
        r, q.command,
        field->writeG2(s->selector, passwordAt(q, f + 3), q.data[f], q.data[f + 1], zeros));
  });

  reader.setHandler(kSetReadProtectG2, [field](Reader &r, const Request &q) {
    const auto s = parseSelected(q, 0, kPasswordSize);
    if (!s) return lengthWrong(r, q.command);
    return reply(r, q.command, field->setReadProtectG2(s->selector, passwordAt(q, s->fieldsAt)));
  });

  reader.setHandler(kSetMultiReadProtectG2, [field](Reader &r, const Request &q) {
    if (q.dataLength != kPasswordSize) return lengthWrong(r, q.command);
    return reply(r, q.command, field->setMultiReadProtectG2(passwordAt(q, 0)));
  });

  reader.setHandler(kRemoveReadProtectG2, [field](Reader &r, const Request &q) {
    if (q.dataLength != kPasswordSize) return lengthWrong(r, q.command);
    return reply(r, q.command, field->removeReadProtectG2(passwordAt(q, 0)));
  });

  reader.setHandler(kCheckReadProtectedG2, [field](Reader &r, const Request &q) {
    if (q.dataLength != 0) return lengthWrong(r, q.command);
    return reply(r, q.command, field->checkReadProtectedG2());
  });

  reader.setHandler(kSetEasAlarmG2, [field](Reader &r, const Request &q) {
    const auto s = parseSelected(q, 0, kPasswordSize + 1);
    if (!s) return lengthWrong(r, q.command);
    const size_t f = s->fieldsAt;
    return reply(r, q.command,
                 field->setEasG2(s->selector, passwordAt(q, f), q.data[f + kPasswordSize]));
  });

  reader.setHandler(kCheckEasAlarmG2, [field](Reader &r, const Request &q) {
    if (q.dataLength != 0) return lengthWrong(r, q.command);
    return Answers{r.frame(q.command, field->easAlarm() ? status::kOk : status::kNoTag)};
  });

  reader.setHandler(kLockUserBlockG2, [field](Reader &r, const Request &q) {
    const auto s = parseSelected(q, 0, kPasswordSize + 1);
    if (!s) return lengthWrong(r, q.command);
    const size_t f = s->fieldsAt;
    return reply(r, q.command,
                 field->lockUserBlockG2(s->selector, passwordAt(q, f), q.data[f + kPasswordSize]));
  });
}

void install6B(Reader &reader, const std::shared_ptr<TagField> &field) {
  reader.setHandler(kInventory6B, [field](Reader &r, const Request &q) {
    if (q.dataLength != 0) return lengthWrong(r, q.command);
    const auto id = field->inventory6B();
    return Answers{id ? r.frame(q.command, status::kOk, *id) : r.frame(q.command, status::kNoTag)};
  });

  // Condition, start address, mask, 8 bytes of condition content.
  reader.setHandler(kInventory26B, [field](Reader &r, const Request &q) {
    if (q.dataLength != 3 + 8) return lengthWrong(r, q.command);
    uint8_t content[8];
    for (size_t i = 0; i < 8; ++i) content[i] = q.data[3 + i];
    const Outcome found = field->select6B(q.data[0], q.data[1], q.data[2], content);
    if (found.status != status::kOk) return reply(r, q.command, found);
    return idFrames(r, found.data);
  });

  // Start address, ID, count.
  reader.setHandler(kReadCard6B, [field](Reader &r, const Request &q) {
    if (q.dataLength != 1 + kIdSize + 1) return lengthWrong(r, q.command);
    return reply(r, q.command,
                 field->read6B(bytesAt(q, 1, kIdSize), q.data[0], q.data[1 + kIdSize]));
  });

  // Start address, ID, the data, and six bytes the reader does not use.
  reader.setHandler(kWriteCard6B, [field](Reader &r, const Request &q) {
    if (q.dataLength < 1 + kIdSize + 1 + kWrite6BTrailer) return lengthWrong(r, q.command);
    const size_t count = q.dataLength - 1 - kIdSize - kWrite6BTrailer;
    return reply(r, q.command,
                 field->write6B(bytesAt(q, 1, kIdSize), q.data[0], bytesAt(q, 1 + kIdSize, count)));
  });

  reader.setHandler(kCheckLock6B, [field](Reader &r, const Request &q) {
    if (q.dataLength != 1 + kIdSize) return lengthWrong(r, q.command);
    return reply(r, q.command, field->checkLock6B(bytesAt(q, 1, kIdSize), q.data[0]));
  });

  reader.setHandler(kLockByte6B, [field](Reader &r, const Request &q) {
    if (q.dataLength != 1 + kIdSize) return lengthWrong(r, q.command);
    return reply(r, q.command, field->lockByte6B(bytesAt(q, 1, kIdSize), q.data[0]));
  });
}

}  // namespace

void installTagField(Reader &reader, const std::shared_ptr<TagField> &field) {
  installG2(reader, field);
  install6B(reader, field);
}

}  // namespace korvane::sim
