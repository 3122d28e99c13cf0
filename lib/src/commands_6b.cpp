// SPDX-License-Identifier: MIT
// ISO 18000-6B tag commands.  A tag is named by its 8-byte identifier; its
// memory is addressed by byte.  None of these writes the reader's address
// back.
#include <cstring>

#include "Korvane.h"
#include "protocol_codes.h"
#include "request_layout.h"
#include "tag_answer_internal.h"
#include "transaction_internal.h"

using namespace korvane;

namespace {

using namespace korvane::cmd;

// Sends ISO 18000-6B tag commands through transact and turns each reader answer into the status
// returned to the caller. Any identifiers or data the answer carries are copied into caller
// buffers. Single-tag operations go through tagCommand, which rejects answers short of the data
// they need, records the tag error code and runs the command's own success step only on status 0.
// The two inventory calls parse their answers themselves: Inventory_6B expects one 8-byte
// identifier, inventory2_6B a count byte followed by packed 8-byte identifiers.
constexpr size_t kIdSize = 8;
constexpr uint8_t kSingleIdAnswerLen = 0x0D;  // Status and 8 ID bytes

// Only an answer longer than 5 holds any data byte; at 5 there is nothing to parse.
bool carriesData(const Answer &answer) {
  return answer.len() > 5;
}

// `needed`: the data bytes a success answer must carry.
template <class Build, class OnSuccess>
int tagCommand(unsigned char *comAdr, int port, uint8_t code, int *errorCode, Build &&build,
               size_t needed, OnSuccess &&onSuccess) {
  return transact(comAdr, port, Command{code}, build, [&](const Answer &answer) {
    // The length check runs before recordTagError, so a short answer leaves *errorCode as it was
    // and the caller sees KORVANE_COMM_ERROR instead of the status.
    if (shortOfData(answer, needed)) return KORVANE_COMM_ERROR;
    recordTagError(answer, errorCode);
    // On any nonzero status the caller's output buffers stay unwritten, though the tag error has
    // already been recorded.
    if (answer.status() == 0) onSuccess(answer);
    return static_cast<int>(answer.status());
  });
}

}  // namespace

extern "C" {

KORVANE_API int KORVANE_CALL Inventory_6B(unsigned char *ComAdr, unsigned char *ID, int PortIndex) {
  return transact(
      ComAdr, PortIndex, Command{kInventory6B}, [](RequestWriter &) {},
      [&](const Answer &answer) {
        // Only the length decides here: an answer of exactly 0x0D has its identifier copied
        // whatever its status.
        if (answer.len() == kSingleIdAnswerLen) {
          std::memcpy(ID, answer.data(), kIdSize);
        } else if (answer.status() == 0) {
          return KORVANE_COMM_ERROR;  // a tag found, but no ID to show for it
        }
        return static_cast<int>(answer.status());
      });
}

KORVANE_API int KORVANE_CALL inventory2_6B(unsigned char *ComAdr, unsigned char Condition,
                                           unsigned char StartAddress, unsigned char Mask,
                                           unsigned char *ConditionContent, unsigned char *IDList,
                                           int *IDCount, int PortIndex) {
  return transact(
      ComAdr, PortIndex, Command{kInventory26B, false, 0, status::kInventoryMore6B},
      [&](RequestWriter &w) {
        writeRequest<kInventory26B>(w, Condition, StartAddress, Mask, ConditionContent);
      },
      [&](const Answer &answer) {
        // Every inventory outcome carries the identifiers found so far, as
        // many as the count says and the answer holds whole.
        if (carriesData(answer)) {
          // The first data byte is the reported count, and only whole 8-byte identifiers after it
          // are taken. For example, 20 data bytes give (20 - 1) / 8 = 2, so a count byte of 3 is
          // cut to 2 and 16 bytes are copied.
          const size_t carried = (answer.dataLength() - 1) / kIdSize;
          const size_t count = answer.data()[0] < carried ? answer.data()[0] : carried;
          *IDCount = static_cast<int>(count);
          if (count > 0) std::memcpy(IDList, answer.data() + 1, kIdSize * count);
        }
        return static_cast<int>(answer.status());
      });
}

KORVANE_API int KORVANE_CALL ReadCard_6B(unsigned char *ComAdr, unsigned char *ID,
                                         unsigned char StartAddress, unsigned char ReadLen,
                                         unsigned char *Data, int *ErrorCode, int PortIndex) {
  // At least ReadLen data bytes must come back, and copyData gets both the answer's length and
  // ReadLen.
  return tagCommand(
      ComAdr, PortIndex, kReadCard6B, ErrorCode,
      [&](RequestWriter &w) { writeRequest<kReadCard6B>(w, StartAddress, ID, ReadLen); }, ReadLen,
      [&](const Answer &answer) { copyData(Data, answer.data(), answer.dataLength(), ReadLen); });
}

KORVANE_API int KORVANE_CALL WriteCard_6B(unsigned char *ComAdr, unsigned char *ID,
                                          unsigned char StartAddress, unsigned char *WriteData,
                                          unsigned char WriteLen, unsigned char *WrittenLen,
                                          int *ErrorCode, int PortIndex) {
  // On status 0 WrittenLen is set to the requested WriteLen, not to anything the answer reports.
  return tagCommand(
      ComAdr, PortIndex, kWriteCard6B, ErrorCode,
      [&](RequestWriter &w) {
        writeRequest<kWriteCard6B>(w, StartAddress, ID, FieldValue{WriteData, WriteLen});
      },
      0, [&](const Answer &) { *WrittenLen = WriteLen; });
}

KORVANE_API int KORVANE_CALL CheckLock_6B(unsigned char *ComAdr, unsigned char *ID,
                                          unsigned char StartAddress, unsigned char *LockState,
                                          int *ErrorCode, int PortIndex) {
  // One data byte is required; on success it becomes *LockState.
  return tagCommand(
      ComAdr, PortIndex, kCheckLock6B, ErrorCode,
      [&](RequestWriter &w) { writeRequest<kCheckLock6B>(w, StartAddress, ID); }, 1,
      [&](const Answer &answer) { *LockState = firstDataByte(answer); });
}

KORVANE_API int KORVANE_CALL LockByte_6B(unsigned char *ComAdr, unsigned char *ID,
                                         unsigned char StartAddress, int *ErrorCode,
                                         int PortIndex) {
  return tagCommand(
      ComAdr, PortIndex, kLockByte6B, ErrorCode,
      [&](RequestWriter &w) { writeRequest<kLockByte6B>(w, StartAddress, ID); }, 0,
      [](const Answer &) {});
}

}  // extern "C"
