// SPDX-License-Identifier: MIT
// The simulated reader's answers to the EPC C1G2 and ISO 18000-6B commands:
// each request is taken apart by its command's layout as the reader reads
// it (RequestFields.h), run on the tag field, and answered.
#include "RequestFields.h"
#include "TagField.h"
#include "protocol_codes.h"

namespace korvane::sim {

namespace {

using namespace korvane::cmd;

constexpr size_t kIdSize = Iso6BTag::kIdSize;
// An answer carries at most 250 data bytes: a count and 249 record bytes.
constexpr size_t kMaxRecordBytes = 249;
// Eight-byte IDs give 249 / 8 = 31 to a frame, leaving one record byte unused.
constexpr size_t kIdsPerFrame = kMaxRecordBytes / kIdSize;

using Answers = std::vector<Bytes>;

// A tag error sends the tag-error status with the tag's error code as the only data byte; any
// other outcome sends its own status and data.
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
  // An empty field answers one no-tag frame without records.
  if (epcs.empty()) return {reader.frame(kInventoryG2, status::kNoTag)};
  Answers frames;
  // data[0] is the record count of the frame being built; each EPC adds one.
  Bytes data{0};
  for (const Bytes &epc : epcs) {
    // data.size() - 1 bytes of records are in use, and a record adds a length byte plus its EPC.
    // E.g. twenty 12-byte EPCs take 13 bytes each: 19 fill 247 bytes, the twentieth would make
    // 260, so the first frame closes with 19 records and the more-follows status, and the second
    // holds one.
    if (data.size() - 1 + 1 + epc.size() > kMaxRecordBytes) {
      frames.push_back(reader.frame(kInventoryG2, status::kInventoryMore, data));
      data = {0};
    }
    ++data[0];
    data.push_back(static_cast<uint8_t>(epc.size()));
    data.insert(data.end(), epc.begin(), epc.end());
  }
  // The last frame carries the done status, even when it is the only one.
  frames.push_back(reader.frame(kInventoryG2, status::kInventoryDone, data));
  return frames;
}

// IDs, 31 to a frame.  No tag: 0xFB with a count of 0.
Answers idFrames(const Reader &reader, const Bytes &ids) {
  // Bytes past the last whole ID are dropped by the integer division.
  const size_t total = ids.size() / kIdSize;
  if (total == 0) return {reader.frame(kInventory26B, status::kNoTag, {0})};
  Answers frames;
  // E.g. 70 IDs go out as 31, 31 and 8; only the frame that reaches total gets the 6B done status.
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

// Every handler reads its request by the command's layout; a length that
// fits none is answered with 0xFD.
template <class Run>
auto byLayout(Run run) {
  // The returned handler keeps its own copy of run; it answers the length-wrong status without
  // calling run when RequestFields::read finds no layout the request fits.
  return [run](Reader &r, const Request &q) {
    const auto f = RequestFields::read(q);
    if (!f) return lengthWrong(r, q.command);
    return run(r, q, *f);
  };
}

void installG2(Reader &reader, const std::shared_ptr<TagField> &field) {
  using F = RequestFields;
  // Inventory reads no fields: it reports every tag that answers, in field order.
  reader.setHandler(kInventoryG2, byLayout([field](Reader &r, const Request &, const F &) {
                      return inventoryFrames(r, field->inventoryG2());
                    }));

  reader.setHandler(
      kReadCardG2, byLayout([field](Reader &r, const Request &q, const F &f) {
        return reply(r, q.command,
                     field->readG2(f.selector(), f.password(), f.byte(0), f.byte(1), f.byte(2)));
      }));

  // Word and block writes share one handler: bank code, word pointer and data words go to writeG2
  // alike.
  const auto write = byLayout([field](Reader &r, const Request &q, const F &f) {
    return reply(r, q.command,
                 field->writeG2(f.selector(), f.password(), f.byte(0), f.byte(1), f.data()));
  });
  reader.setHandler(kWriteCardG2, write);
  reader.setHandler(kWriteBlockG2, write);

  // No selector here: writeEpcG2 picks the first answering tag itself.
  reader.setHandler(kWriteEpcG2, byLayout([field](Reader &r, const Request &q, const F &f) {
                      return reply(r, q.command, field->writeEpcG2(f.password(), f.epc()));
                    }));

  reader.setHandler(kDestroyCardG2, byLayout([field](Reader &r, const Request &q, const F &f) {
                      return reply(r, q.command, field->killG2(f.selector(), f.password()));
                    }));

  reader.setHandler(kSetCardProtectG2, byLayout([field](Reader &r, const Request &q, const F &f) {
                      return reply(r, q.command,
                                   field->lockG2(f.selector(), f.password(), f.byte(0), f.byte(1)));
                    }));

  reader.setHandler(kEraseCardG2, byLayout([field](Reader &r, const Request &q, const F &f) {
                      // Erasing is a write of zeros: byte(2) counts words, so 3 gives six zero
                      // bytes; a count of 0 gives no data, which writeG2 answers with a parameter
                      // error.
                      const Bytes zeros(2 * size_t{f.byte(2)}, 0);
                      return reply(
                          r, q.command,
                          field->writeG2(f.selector(), f.password(), f.byte(0), f.byte(1), zeros));
                    }));

  reader.setHandler(kSetReadProtectG2, byLayout([field](Reader &r, const Request &q, const F &f) {
                      return reply(r, q.command,
                                   field->setReadProtectG2(f.selector(), f.password()));
                    }));

  // Both multi-tag commands act on every present tag and take only the password.
  reader.setHandler(kSetMultiReadProtectG2,
                    byLayout([field](Reader &r, const Request &q, const F &f) {
                      return reply(r, q.command, field->setMultiReadProtectG2(f.password()));
                    }));

  reader.setHandler(kRemoveReadProtectG2,
                    byLayout([field](Reader &r, const Request &q, const F &f) {
                      return reply(r, q.command, field->removeReadProtectG2(f.password()));
                    }));

  reader.setHandler(kCheckReadProtectedG2,
                    byLayout([field](Reader &r, const Request &q, const F &) {
                      return reply(r, q.command, field->checkReadProtectedG2());
                    }));

  reader.setHandler(kSetEasAlarmG2, byLayout([field](Reader &r, const Request &q, const F &f) {
                      return reply(r, q.command,
                                   field->setEasG2(f.selector(), f.password(), f.byte(0)));
                    }));

  reader.setHandler(
      kCheckEasAlarmG2, byLayout([field](Reader &r, const Request &q, const F &) {
        // This answer has no data: OK when any present tag has its EAS flag set, the no-tag status
        // otherwise.
        return Answers{r.frame(q.command, field->easAlarm() ? status::kOk : status::kNoTag)};
      }));

  reader.setHandler(kLockUserBlockG2, byLayout([field](Reader &r, const Request &q, const F &f) {
                      return reply(r, q.command,
                                   field->lockUserBlockG2(f.selector(), f.password(), f.byte(0)));
                    }));
}

void install6B(Reader &reader, const std::shared_ptr<TagField> &field) {
  using F = RequestFields;
  reader.setHandler(kInventory6B, byLayout([field](Reader &r, const Request &q, const F &) {
                      // Only one ID comes back, the lowest present one, as the data of an OK
                      // frame.
                      const auto id = field->inventory6B();
                      return Answers{id ? r.frame(q.command, status::kOk, *id)
                                        : r.frame(q.command, status::kNoTag)};
                    }));

  reader.setHandler(kInventory26B, byLayout([field](Reader &r, const Request &q, const F &f) {
                      // select6B always compares eight bytes; they come from the request's first
                      // byte field.
                      uint8_t content[8];
                      const Bytes given = f.bytes(0);
                      std::copy(given.begin(), given.end(), content);
                      const Outcome found =
                          field->select6B(f.byte(0), f.byte(1), f.byte(2), content);
                      // A bad condition code answers with its status; any other result, even no
                      // match, goes through idFrames, which answers an empty list with a count of
                      // 0.
                      if (found.status != status::kOk) return reply(r, q.command, found);
                      return idFrames(r, found.data);
                    }));

  reader.setHandler(kReadCard6B, byLayout([field](Reader &r, const Request &q, const F &f) {
                      // 6B commands find their tag by the ID in bytes(0); the start address and
                      // then the count or the data follow.
                      return reply(r, q.command, field->read6B(f.bytes(0), f.byte(0), f.byte(1)));
                    }));

  reader.setHandler(kWriteCard6B, byLayout([field](Reader &r, const Request &q, const F &f) {
                      return reply(r, q.command, field->write6B(f.bytes(0), f.byte(0), f.data()));
                    }));

  reader.setHandler(kCheckLock6B, byLayout([field](Reader &r, const Request &q, const F &f) {
                      return reply(r, q.command, field->checkLock6B(f.bytes(0), f.byte(0)));
                    }));

  reader.setHandler(kLockByte6B, byLayout([field](Reader &r, const Request &q, const F &f) {
                      return reply(r, q.command, field->lockByte6B(f.bytes(0), f.byte(0)));
                    }));
}

}  // namespace

void installTagField(Reader &reader, const std::shared_ptr<TagField> &field) {
  // Every handler holds its own copy of the field pointer, so the field outlives this call; the G2
  // and 6B handlers share that one field.
  installG2(reader, field);
  install6B(reader, field);
}

}  // namespace korvane::sim
