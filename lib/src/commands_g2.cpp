// SPDX-License-Identifier: MIT
// EPC C1G2 tag commands.
//
// Each command is its code, its request's field values in the order of its
// layout (command_layouts.h) and what it takes from the answer.  What the
// traffic log and the frame observer must not show follows from the layout
// (frame_secrets.h), not from here.
#include <cstring>

#include "Korvane.h"
#include "protocol_codes.h"
#include "request_layout.h"
#include "tag_answer_internal.h"
#include "timeouts.h"
#include "transaction_internal.h"

using namespace korvane;

namespace {

using namespace korvane::cmd;

// Sends EPC C1G2 tag commands through transact and maps each answer to the status the caller gets
// back. Most commands pass through tagCommand. It rejects an answer carrying fewer data bytes than
// required with KORVANE_COMM_ERROR, records the tag error code, and copies the answer's reader
// address into comAdr when asked. It runs the command's success step on status 0 only. The shorter
// overload serves commands that need nothing back, and writeWords gives word and block writes one
// request shape and the tag write pause. Inventory_G2 parses its answer itself, walking
// length-prefixed EPC records.
enum class WriteBack { No, Yes };

// A tag command: status, the tag's error code, the reader's address where
// the command writes it back, and on status 0 whatever `onSuccess` takes
// from the `needed` data bytes a success answer must carry.
template <class Build, class OnSuccess>
int tagCommand(unsigned char *comAdr, int port, Command command, WriteBack writeBack,
               int *errorCode, Build &&build, size_t needed, OnSuccess &&onSuccess) {
  // The order matters: a short answer returns KORVANE_COMM_ERROR before anything is written, so
  // neither *errorCode nor comAdr changes.
  return transact(comAdr, port, command, build, [&](const Answer &answer) {
    if (shortOfData(answer, needed)) return KORVANE_COMM_ERROR;
    recordTagError(answer, errorCode);
    // With WriteBack::Yes the reader's address is written back on every status, not only on
    // success.
    if (writeBack == WriteBack::Yes) answer.writeBackAddress(comAdr);
    if (answer.status() == 0) onSuccess(answer);
    return static_cast<int>(answer.status());
  });
}

// Serves status-only commands: it requires no data bytes and takes nothing from a success answer.
template <class Build>
int tagCommand(unsigned char *comAdr, int port, Command command, WriteBack writeBack,
               int *errorCode, Build &&build) {
  return tagCommand(comAdr, port, command, writeBack, errorCode, build, 0, [](const Answer &) {});
}

// Code picks the layout writeRequest fills. Unlike the other commands here, the Command carries
// timeouts::kTagWritePauseMs.
template <uint8_t Code>
int writeWords(unsigned char *comAdr, unsigned char *epc, unsigned char mem, unsigned char wordPtr,
               unsigned char writeLen, unsigned char *writeData, unsigned char *password,
               unsigned char maskAdr, unsigned char maskLen, unsigned char maskFlag,
               unsigned char epcLen, int *errorCode, int port) {
  return tagCommand(comAdr, port, Command{Code, false, timeouts::kTagWritePauseMs}, WriteBack::Yes,
                    errorCode, [&](RequestWriter &w) {
                      // FieldValue::mask takes the flag before the mask address and length, unlike
                      // the parameter order maskAdr, maskLen, maskFlag.
                      writeRequest<Code>(w, FieldValue{epc, epcLen}, mem, wordPtr,
                                         FieldValue{writeData, writeLen}, password,
                                         FieldValue::mask(maskFlag, maskAdr, maskLen));
                    });
}

}  // namespace

extern "C" {

KORVANE_API int KORVANE_CALL Inventory_G2(unsigned char *ComAdr, unsigned char *EPCList,
                                          int *TotalLen, int *TagCount, int PortIndex) {
  return transact(
      ComAdr, PortIndex, Command{kInventoryG2, false, 0, status::kInventoryMore},
      [](RequestWriter &) {},
      [&](const Answer &answer) {
        // An answer without data (Len 5, or a shorter one) lists no tag.
        if (answer.dataLength() == 0) {
          *TagCount = 0;
          // TotalLen and ComAdr stay as they were when no data came back.
          return static_cast<int>(answer.status());
        }
        // Whatever the status: the reader reports the tags it has found
        // with every inventory outcome.  Only whole records count, no more
        // than the answer announces: a cut record is no tag.
        const uint8_t *records = answer.data() + 1;
        // The count byte at data()[0] is not part of the records.
        const size_t carried = answer.dataLength() - 1;
        size_t taken = 0;
        int count = 0;
        // Each record is a length byte followed by that many EPC bytes. With count 2 and 7 carried
        // bytes [3,a,b,c,2,d,e], the first pass brings taken to 4 and the second to 7, giving
        // TagCount 2 and TotalLen 7. With only 6 carried bytes, the second record would end at 7 >
        // 6 and is dropped, leaving one tag. The taken < carried test keeps records[taken] inside
        // the answer.
        while (count < answer.data()[0] && taken < carried &&
               taken + 1 + records[taken] <= carried) {
          taken += size_t{1} + records[taken];
          ++count;
        }
        *ComAdr = answer.address();
        *TagCount = count;
        *TotalLen = static_cast<int>(taken);
        // EPCList receives the records as they arrived, length bytes included, TotalLen bytes in
        // all.
        if (taken > 0) std::memcpy(EPCList, records, taken);
        return static_cast<int>(answer.status());
      });
}

KORVANE_API int KORVANE_CALL ReadCard_G2(unsigned char *ComAdr, unsigned char *EPC,
                                         unsigned char Mem, unsigned char WordPtr,
                                         unsigned char WordNum, unsigned char *Password,
                                         unsigned char MaskAdr, unsigned char MaskLen,
                                         unsigned char MaskFlag, unsigned char *Data,
                                         unsigned char EPCLen, int *ErrorCode, int PortIndex) {
  // Success needs two data bytes per requested word, so WordNum 4 requires 8. Building the product
  // from size_t{2} keeps it in size_t.
  return tagCommand(
      ComAdr, PortIndex, Command{kReadCardG2}, WriteBack::Yes, ErrorCode,
      [&](RequestWriter &w) {
        writeRequest<kReadCardG2>(w, FieldValue{EPC, EPCLen}, Mem, WordPtr, WordNum, Password,
                                  FieldValue::mask(MaskFlag, MaskAdr, MaskLen));
      },
      size_t{2} * WordNum,
      [&](const Answer &answer) {
        if (answer.dataLength() > 0) std::memcpy(Data, answer.data(), answer.dataLength());
      });
}

KORVANE_API int KORVANE_CALL WriteCard_G2(unsigned char *ComAdr, unsigned char *EPC,
                                          unsigned char Mem, unsigned char WordPtr,
                                          unsigned char WriteLen, unsigned char *WriteData,
                                          unsigned char *Password, unsigned char MaskAdr,
                                          unsigned char MaskLen, unsigned char MaskFlag,
                                          int /*Reserved*/, unsigned char EPCLen, int *ErrorCode,
                                          int PortIndex) {
  // The Reserved argument takes no part in the request.
  return writeWords<kWriteCardG2>(ComAdr, EPC, Mem, WordPtr, WriteLen, WriteData, Password, MaskAdr,
                                  MaskLen, MaskFlag, EPCLen, ErrorCode, PortIndex);
}

KORVANE_API int KORVANE_CALL WriteBlock_G2(unsigned char *ComAdr, unsigned char *EPC,
                                           unsigned char Mem, unsigned char WordPtr,
                                           unsigned char WriteLen, unsigned char *WriteData,
                                           unsigned char *Password, unsigned char MaskAdr,
                                           unsigned char MaskLen, unsigned char MaskFlag,
                                           int /*Reserved*/, unsigned char EPCLen, int *ErrorCode,
                                           int PortIndex) {
  // Differs from WriteCard_G2 only in the command code, which selects the block-write layout.
  return writeWords<kWriteBlockG2>(ComAdr, EPC, Mem, WordPtr, WriteLen, WriteData, Password,
                                   MaskAdr, MaskLen, MaskFlag, EPCLen, ErrorCode, PortIndex);
}

KORVANE_API int KORVANE_CALL WriteEPC_G2(unsigned char *ComAdr, unsigned char *Password,
                                         unsigned char *NewEPC, unsigned char NewEPCLen,
                                         int *ErrorCode, int PortIndex) {
  // No EPC or mask is sent, only Password and the NewEPCLen bytes of the new EPC. The reader's
  // address is not written back.
  return tagCommand(ComAdr, PortIndex, Command{kWriteEpcG2}, WriteBack::No, ErrorCode,
                    [&](RequestWriter &w) {
                      writeRequest<kWriteEpcG2>(w, Password, FieldValue{NewEPC, NewEPCLen});
                    });
}

KORVANE_API int KORVANE_CALL DestroyCard_G2(unsigned char *ComAdr, unsigned char *EPC,
                                            unsigned char *KillPassword, unsigned char MaskAdr,
                                            unsigned char MaskLen, unsigned char MaskFlag,
                                            unsigned char EPCLen, int *ErrorCode, int PortIndex) {
  // KillPassword takes the place the other commands give to Password. The command is status only.
  return tagCommand(ComAdr, PortIndex, Command{kDestroyCardG2}, WriteBack::No, ErrorCode,
                    [&](RequestWriter &w) {
                      writeRequest<kDestroyCardG2>(w, FieldValue{EPC, EPCLen}, KillPassword,
                                                   FieldValue::mask(MaskFlag, MaskAdr, MaskLen));
                    });
}

KORVANE_API int KORVANE_CALL SetCardProtect_G2(unsigned char *ComAdr, unsigned char *EPC,
                                               unsigned char ProtectArea, unsigned char ProtectMode,
                                               unsigned char *Password, unsigned char MaskAdr,
                                               unsigned char MaskLen, unsigned char MaskFlag,
                                               unsigned char EPCLen, int *ErrorCode,
                                               int PortIndex) {
  return tagCommand(ComAdr, PortIndex, Command{kSetCardProtectG2}, WriteBack::No, ErrorCode,
                    [&](RequestWriter &w) {
                      // ProtectArea and ProtectMode go before the password, following the layout's
                      // field order.
                      writeRequest<kSetCardProtectG2>(w, FieldValue{EPC, EPCLen}, ProtectArea,
                                                      ProtectMode, Password,
                                                      FieldValue::mask(MaskFlag, MaskAdr, MaskLen));
                    });
}

KORVANE_API int KORVANE_CALL EraseCard_G2(unsigned char *ComAdr, unsigned char *EPC,
                                          unsigned char Mem, unsigned char WordPtr,
                                          unsigned char WordNum, unsigned char *Password,
                                          unsigned char MaskAdr, unsigned char MaskLen,
                                          unsigned char MaskFlag, unsigned char EPCLen,
                                          int *ErrorCode, int PortIndex) {
  return tagCommand(
      ComAdr, PortIndex, Command{kEraseCardG2}, WriteBack::No, ErrorCode, [&](RequestWriter &w) {
        // Takes the same request fields as ReadCard_G2, but the answer gives status only and the
        // reader's address is not written back.
        writeRequest<kEraseCardG2>(w, FieldValue{EPC, EPCLen}, Mem, WordPtr, WordNum, Password,
                                   FieldValue::mask(MaskFlag, MaskAdr, MaskLen));
      });
}

KORVANE_API int KORVANE_CALL SetReadProtect_G2(unsigned char *ComAdr, unsigned char *EPC,
                                               unsigned char *Password, unsigned char MaskAdr,
                                               unsigned char MaskLen, unsigned char MaskFlag,
                                               unsigned char EPCLen, int *ErrorCode,
                                               int PortIndex) {
  return tagCommand(ComAdr, PortIndex, Command{kSetReadProtectG2}, WriteBack::No, ErrorCode,
                    [&](RequestWriter &w) {
                      writeRequest<kSetReadProtectG2>(w, FieldValue{EPC, EPCLen}, Password,
                                                      FieldValue::mask(MaskFlag, MaskAdr, MaskLen));
                    });
}

KORVANE_API int KORVANE_CALL SetMultiReadProtect_G2(unsigned char *ComAdr, unsigned char *Password,
                                                    int *ErrorCode, int PortIndex) {
  // Names no tag: only Password goes into the request.
  return tagCommand(ComAdr, PortIndex, Command{kSetMultiReadProtectG2}, WriteBack::No, ErrorCode,
                    [&](RequestWriter &w) { writeRequest<kSetMultiReadProtectG2>(w, Password); });
}

KORVANE_API int KORVANE_CALL RemoveReadProtect_G2(unsigned char *ComAdr, unsigned char *Password,
                                                  int *ErrorCode, int PortIndex) {
  return tagCommand(ComAdr, PortIndex, Command{kRemoveReadProtectG2}, WriteBack::No, ErrorCode,
                    [&](RequestWriter &w) { writeRequest<kRemoveReadProtectG2>(w, Password); });
}

KORVANE_API int KORVANE_CALL CheckReadProtected_G2(unsigned char *ComAdr,
                                                   unsigned char *ReadProtected, int *ErrorCode,
                                                   int PortIndex) {
  // The request is empty. One data byte is required, and on success it becomes *ReadProtected.
  return tagCommand(
      ComAdr, PortIndex, Command{kCheckReadProtectedG2}, WriteBack::No, ErrorCode,
      [](RequestWriter &) {}, 1,
      [&](const Answer &answer) { *ReadProtected = firstDataByte(answer); });
}

KORVANE_API int KORVANE_CALL SetEASAlarm_G2(unsigned char *ComAdr, unsigned char *EPC,
                                            unsigned char *Password, unsigned char MaskAdr,
                                            unsigned char MaskLen, unsigned char MaskFlag,
                                            unsigned char EASFlag, unsigned char EPCLen,
                                            int *ErrorCode, int PortIndex) {
  // This command writes the reader's address back. EASFlag sits between the password and the mask.
  return tagCommand(ComAdr, PortIndex, Command{kSetEasAlarmG2}, WriteBack::Yes, ErrorCode,
                    [&](RequestWriter &w) {
                      writeRequest<kSetEasAlarmG2>(w, FieldValue{EPC, EPCLen}, Password, EASFlag,
                                                   FieldValue::mask(MaskFlag, MaskAdr, MaskLen));
                    });
}

KORVANE_API int KORVANE_CALL CheckEASAlarm_G2(unsigned char *ComAdr, int *ErrorCode,
                                              int PortIndex) {
  // Takes an empty request and gives status only, with the reader's address written back.
  return tagCommand(ComAdr, PortIndex, Command{kCheckEasAlarmG2}, WriteBack::Yes, ErrorCode,
                    [](RequestWriter &) {});
}

KORVANE_API int KORVANE_CALL LockUserBlock_G2(unsigned char *ComAdr, unsigned char *EPC,
                                              unsigned char *Password, unsigned char MaskAdr,
                                              unsigned char MaskLen, unsigned char MaskFlag,
                                              unsigned char BlockNum, unsigned char EPCLen,
                                              int *ErrorCode, int PortIndex) {
  return tagCommand(ComAdr, PortIndex, Command{kLockUserBlockG2}, WriteBack::No, ErrorCode,
                    [&](RequestWriter &w) {
                      // BlockNum goes between the password and the mask.
                      writeRequest<kLockUserBlockG2>(w, FieldValue{EPC, EPCLen}, Password, BlockNum,
                                                     FieldValue::mask(MaskFlag, MaskAdr, MaskLen));
                    });
}

}  // extern "C"
