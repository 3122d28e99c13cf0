// SPDX-License-Identifier: MIT
// Reader information and configuration.
#include "Korvane.h"
#include "protocol_codes.h"
#include "request_layout.h"
#include "timeouts.h"
#include "transaction_internal.h"

using namespace korvane;

namespace {

using namespace korvane::cmd;

// Switches the local end of the line to a new rate code, with the time-outs
// that hold after a rate change.  Under the port's lock.
int reconfigureLine(int port, uint8_t baudCode) {
  PortEntry *entry = portEntry(port);
  uint32_t bitRate = 0;
  // A code the port table rejects fails before anything changes, and a code that maps to 0 keeps
  // the line's present rate.
  if (!bitRateForCode(baudCode, &bitRate)) return KORVANE_COMM_ERROR;
  if (!link::applyLine(entry->handle, bitRate)) {
    // If the new rate cannot be applied, the entry is closed, so later calls on this port find no
    // line.
    closeEntry(*entry);
    return KORVANE_COMM_ERROR;
  }
  // Replaces the time-outs set at open with those that hold after a changed rate.
  entry->readTimeouts = timeouts::kBaudChangeRead;
  // Drops whatever arrived at the old rate, along with any bytes already read ahead.
  purgeLine(*entry);
  return KORVANE_OK;
}

}  // namespace

extern "C" {

KORVANE_API int KORVANE_CALL GetReaderInformation(unsigned char *ComAdr, unsigned char *Version,
                                                  unsigned char *ReaderType,
                                                  unsigned char *ProtocolFlags,
                                                  unsigned char *dmaxfre, unsigned char *dminfre,
                                                  unsigned char *PowerDbm, unsigned char *ScanTime,
                                                  int PortIndex) {
  // Sends an empty request and checks that the answer carries this command's code; OpenComPort
  // calls this to identify a reader.
  return transact(
      ComAdr, PortIndex, Command{kGetReaderInformation, /*checkAnswerCommand=*/true},
      [](RequestWriter &) {},
      [&](const Answer &answer) {
        // A nonzero reader status is returned as it stands, and no output is written.
        if (answer.status() != 0) return static_cast<int>(answer.status());
        // Fixed offsets: an answer too short for all of them is broken.
        constexpr size_t kFields = 9;
        // An answer with eight data bytes, for instance, fails here, and ComAdr is not written
        // back.
        if (answer.dataLength() < kFields) return KORVANE_COMM_ERROR;
        const uint8_t *data = answer.data();
        answer.writeBackAddress(ComAdr);
        // Version and ProtocolFlags each need room for two bytes.
        Version[0] = data[0];
        Version[1] = data[1];
        *ReaderType = data[2];
        ProtocolFlags[0] = data[3];
        ProtocolFlags[1] = data[4];
        *dmaxfre = data[5];
        *dminfre = data[6];
        *PowerDbm = data[7];
        *ScanTime = data[8];
        return KORVANE_OK;
      });
}

KORVANE_API int KORVANE_CALL Writedfre(unsigned char *ComAdr, unsigned char *dmaxfre,
                                       unsigned char *dminfre, int PortIndex) {
  return configure(ComAdr, PortIndex, Command{kWriteDfre},
                   [&](RequestWriter &w) { writeRequest<kWriteDfre>(w, *dmaxfre, *dminfre); });
}

KORVANE_API int KORVANE_CALL WriteComAdr(unsigned char *ComAdr, unsigned char *NewComAdr,
                                         int PortIndex) {
  // ComAdr addresses the reader as it is now, and NewComAdr is the address sent.
  return configure(ComAdr, PortIndex, Command{kWriteComAdr},
                   [&](RequestWriter &w) { writeRequest<kWriteComAdr>(w, *NewComAdr); });
}

KORVANE_API int KORVANE_CALL WriteScanTime(unsigned char *ComAdr, unsigned char *ScanTime,
                                           int PortIndex) {
  return configure(ComAdr, PortIndex, Command{kWriteScanTime},
                   [&](RequestWriter &w) { writeRequest<kWriteScanTime>(w, *ScanTime); });
}

KORVANE_API int KORVANE_CALL SetPowerDbm(unsigned char *ComAdr, unsigned char PowerDbm,
                                         int PortIndex) {
  // Unlike the other setters here, the power is passed by value.
  return configure(ComAdr, PortIndex, Command{kSetPowerDbm},
                   [&](RequestWriter &w) { writeRequest<kSetPowerDbm>(w, PowerDbm); });
}

KORVANE_API int KORVANE_CALL Writebaud(unsigned char *ComAdr, unsigned char *BaudCode,
                                       int PortIndex) {
  // Read once, so the request and the local line switch use the same code.
  const uint8_t code = *BaudCode;
  return transact(
      ComAdr, PortIndex, Command{kWriteBaud},
      [&](RequestWriter &w) { writeRequest<kWriteBaud>(w, code); },
      [&](const Answer &answer) {
        // The reader switches once its answer is out, whatever its status.
        const int lineResult = reconfigureLine(PortIndex, code);
        // A failed local switch outweighs the reader's status: status 0 with a refused rate still
        // gives KORVANE_COMM_ERROR, and the port is left closed.
        return lineResult != KORVANE_OK ? lineResult : static_cast<int>(answer.status());
      });
}

}  // extern "C"
