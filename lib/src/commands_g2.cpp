// SPDX-License-Identifier: MIT
// EPC C1G2 tag commands.
//
// Each command is its code, its request data and what it takes from the
// answer.  A tag is selected by EPCLen / 2 words followed by all EPCLen EPC
// bytes; the mask tail goes last, only when MaskFlag is 1.  What the traffic
// log and the frame observer must not show is decided by the frame itself
// (frame_secrets.h), not here.
#include <cstring>

#include "Korvane.h"
#include "protocol_codes.h"
#include "tag_answer_internal.h"
#include "timeouts.h"
#include "transaction_internal.h"

using namespace korvane;

namespace {

using namespace korvane::cmd;

constexpr size_t kPasswordSize = 4;

enum class WriteBack { No, Yes };

void selector(RequestWriter &w, const uint8_t *epc, uint8_t epcLen) {
  w.byte(epcLen / 2).bytes(epc, epcLen).oddEpc(epcLen % 2 == 1);
}

void maskTail(RequestWriter &w, uint8_t maskFlag, uint8_t maskAdr, uint8_t maskLen) {
  w.maskTail(maskFlag == 1);
  if (maskFlag == 1) w.byte(maskAdr).byte(maskLen);
}

// A tag command: status, the tag's error code, the reader's address where
// the command writes it back, and on status 0 whatever `onSuccess` takes
// from the `needed` data bytes a success answer must carry.
template <class Build, class OnSuccess>
int tagCommand(unsigned char *comAdr, int port, Command command, WriteBack writeBack,
               int *errorCode, Build &&build, size_t needed, OnSuccess &&onSuccess) {
  return transact(comAdr, port, command, build, [&](const Answer &answer) {
    if (shortOfData(answer, needed)) return KORVANE_COMM_ERROR;
    recordTagError(answer, errorCode);
    if (writeBack == WriteBack::Yes) answer.writeBackAddress(comAdr);
    if (answer.status() == 0) onSuccess(answer);
    return static_cast<int>(answer.status());
  });
}

template <class Build>
int tagCommand(unsigned char *comAdr, int port, Command command, WriteBack writeBack,
               int *errorCode, Build &&build) {
  return tagCommand(comAdr, port, command, writeBack, errorCode, build, 0, [](const Answer &) {});
}

int writeWords(uint8_t code, unsigned char *comAdr, unsigned char *epc, unsigned char mem,
               unsigned char wordPtr, unsigned char writeLen, unsigned char *writeData,
               unsigned char *password, unsigned char maskAdr, unsigned char maskLen,
               unsigned char maskFlag, unsigned char epcLen, int *errorCode, int port) {
  return tagCommand(comAdr, port, Command{code, false, timeouts::kTagWritePauseMs}, WriteBack::Yes,
                    errorCode, [&](RequestWriter &w) {
                      w.byte(writeLen / 2).byte(epcLen / 2).bytes(epc, epcLen);
                      w.oddEpc(epcLen % 2 == 1).oddData(writeLen % 2 == 1);
                      w.byte(mem).byte(wordPtr);
                      w.bytes(writeData, writeLen);
                      w.bytes(password, kPasswordSize);
                      maskTail(w, maskFlag, maskAdr, maskLen);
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
          return static_cast<int>(answer.status());
        }
        // Whatever the status: the reader reports the tags it has found
        // with every inventory outcome.  Only whole records count, no more
        // than the answer announces: a cut record is no tag.
        const uint8_t *records = answer.data() + 1;
        const size_t carried = answer.dataLength() - 1;
        size_t taken = 0;
        int count = 0;
        while (count < answer.data()[0] && taken < carried &&
               taken + 1 + records[taken] <= carried) {
          taken += size_t{1} + records[taken];
          ++count;
        }
        *ComAdr = answer.address();
        *TagCount = count;
        *TotalLen = static_cast<int>(taken);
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
  return tagCommand(
      ComAdr, PortIndex, Command{kReadCardG2}, WriteBack::Yes, ErrorCode,
      [&](RequestWriter &w) {
        selector(w, EPC, EPCLen);
        w.byte(Mem).byte(WordPtr).byte(WordNum).bytes(Password, kPasswordSize);
        maskTail(w, MaskFlag, MaskAdr, MaskLen);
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
  return writeWords(kWriteCardG2, ComAdr, EPC, Mem, WordPtr, WriteLen, WriteData, Password, MaskAdr,
                    MaskLen, MaskFlag, EPCLen, ErrorCode, PortIndex);
}

KORVANE_API int KORVANE_CALL WriteBlock_G2(unsigned char *ComAdr, unsigned char *EPC,
                                           unsigned char Mem, unsigned char WordPtr,
                                           unsigned char WriteLen, unsigned char *WriteData,
                                           unsigned char *Password, unsigned char MaskAdr,
                                           unsigned char MaskLen, unsigned char MaskFlag,
                                           int /*Reserved*/, unsigned char EPCLen, int *ErrorCode,
                                           int PortIndex) {
  return writeWords(kWriteBlockG2, ComAdr, EPC, Mem, WordPtr, WriteLen, WriteData, Password,
                    MaskAdr, MaskLen, MaskFlag, EPCLen, ErrorCode, PortIndex);
}

KORVANE_API int KORVANE_CALL WriteEPC_G2(unsigned char *ComAdr, unsigned char *Password,
                                         unsigned char *NewEPC, unsigned char NewEPCLen,
                                         int *ErrorCode, int PortIndex) {
  return tagCommand(ComAdr, PortIndex, Command{kWriteEpcG2}, WriteBack::No, ErrorCode,
                    [&](RequestWriter &w) {
                      w.byte(NewEPCLen / 2).bytes(Password, kPasswordSize);
                      w.bytes(NewEPC, NewEPCLen);
                    });
}

KORVANE_API int KORVANE_CALL DestroyCard_G2(unsigned char *ComAdr, unsigned char *EPC,
                                            unsigned char *KillPassword, unsigned char MaskAdr,
                                            unsigned char MaskLen, unsigned char MaskFlag,
                                            unsigned char EPCLen, int *ErrorCode, int PortIndex) {
  return tagCommand(ComAdr, PortIndex, Command{kDestroyCardG2}, WriteBack::No, ErrorCode,
                    [&](RequestWriter &w) {
                      selector(w, EPC, EPCLen);
                      w.bytes(KillPassword, kPasswordSize);
                      maskTail(w, MaskFlag, MaskAdr, MaskLen);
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
                      selector(w, EPC, EPCLen);
                      w.byte(ProtectArea).byte(ProtectMode).bytes(Password, kPasswordSize);
                      maskTail(w, MaskFlag, MaskAdr, MaskLen);
                    });
}

KORVANE_API int KORVANE_CALL EraseCard_G2(unsigned char *ComAdr, unsigned char *EPC,
                                          unsigned char Mem, unsigned char WordPtr,
                                          unsigned char WordNum, unsigned char *Password,
                                          unsigned char MaskAdr, unsigned char MaskLen,
                                          unsigned char MaskFlag, unsigned char EPCLen,
                                          int *ErrorCode, int PortIndex) {
  return tagCommand(ComAdr, PortIndex, Command{kEraseCardG2}, WriteBack::No, ErrorCode,
                    [&](RequestWriter &w) {
                      selector(w, EPC, EPCLen);
                      w.byte(Mem).byte(WordPtr).byte(WordNum).bytes(Password, kPasswordSize);
                      maskTail(w, MaskFlag, MaskAdr, MaskLen);
                    });
}

KORVANE_API int KORVANE_CALL SetReadProtect_G2(unsigned char *ComAdr, unsigned char *EPC,
                                               unsigned char *Password, unsigned char MaskAdr,
                                               unsigned char MaskLen, unsigned char MaskFlag,
                                               unsigned char EPCLen, int *ErrorCode,
                                               int PortIndex) {
  return tagCommand(ComAdr, PortIndex, Command{kSetReadProtectG2}, WriteBack::No, ErrorCode,
                    [&](RequestWriter &w) {
                      selector(w, EPC, EPCLen);
                      w.bytes(Password, kPasswordSize);
                      maskTail(w, MaskFlag, MaskAdr, MaskLen);
                    });
}

KORVANE_API int KORVANE_CALL SetMultiReadProtect_G2(unsigned char *ComAdr, unsigned char *Password,
                                                    int *ErrorCode, int PortIndex) {
  return tagCommand(ComAdr, PortIndex, Command{kSetMultiReadProtectG2}, WriteBack::No, ErrorCode,
                    [&](RequestWriter &w) { w.bytes(Password, kPasswordSize); });
}

KORVANE_API int KORVANE_CALL RemoveReadProtect_G2(unsigned char *ComAdr, unsigned char *Password,
                                                  int *ErrorCode, int PortIndex) {
  return tagCommand(ComAdr, PortIndex, Command{kRemoveReadProtectG2}, WriteBack::No, ErrorCode,
                    [&](RequestWriter &w) { w.bytes(Password, kPasswordSize); });
}

KORVANE_API int KORVANE_CALL CheckReadProtected_G2(unsigned char *ComAdr,
                                                   unsigned char *ReadProtected, int *ErrorCode,
                                                   int PortIndex) {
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
  return tagCommand(ComAdr, PortIndex, Command{kSetEasAlarmG2}, WriteBack::Yes, ErrorCode,
                    [&](RequestWriter &w) {
                      selector(w, EPC, EPCLen);
                      w.bytes(Password, kPasswordSize).byte(EASFlag);
                      maskTail(w, MaskFlag, MaskAdr, MaskLen);
                    });
}

KORVANE_API int KORVANE_CALL CheckEASAlarm_G2(unsigned char *ComAdr, int *ErrorCode,
                                              int PortIndex) {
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
                      selector(w, EPC, EPCLen);
                      w.bytes(Password, kPasswordSize).byte(BlockNum);
                      maskTail(w, MaskFlag, MaskAdr, MaskLen);
                    });
}

}  // extern "C"
