// SPDX-License-Identifier: MIT
// Work-mode commands, and the raw bytes a reader in active mode sends by
// itself.
#include <cstring>

#include "Korvane.h"
#include "port_table_internal.h"
#include "protocol_codes.h"
#include "request_layout.h"
#include "timed_read.h"
#include "timeouts.h"
#include "transaction_internal.h"

using namespace korvane;

namespace {

using namespace korvane::cmd;

// What one ReadActiveModeData hands over; the rest is discarded.
constexpr size_t kActiveDataLimit = 1000;

ReadTimeouts activeReadTimeouts(ReadTimeouts port, size_t count) {
  if (port.multiplierMs * static_cast<long>(count) + port.constantMs <= timeouts::kActiveModeReadMs)
    return port;
  return {port.intervalMs, 0, timeouts::kActiveModeReadMs};
}

}  // namespace

extern "C" {

KORVANE_API int KORVANE_CALL SetWGParameter(unsigned char *ComAdr, unsigned char WiegandMode,
                                            unsigned char OutputInterval, unsigned char PulseWidth,
                                            unsigned char PulseInterval, int PortIndex) {
  return configure(ComAdr, PortIndex, Command{kSetWgParameter}, [&](RequestWriter &w) {
    writeRequest<kSetWgParameter>(w, WiegandMode, OutputInterval, PulseWidth, PulseInterval);
  });
}

KORVANE_API int KORVANE_CALL SetWorkMode(unsigned char *ComAdr, unsigned char *WorkModeParam,
                                         int PortIndex) {
  return configure(ComAdr, PortIndex, Command{kSetWorkMode},
                   [&](RequestWriter &w) { writeRequest<kSetWorkMode>(w, WorkModeParam); });
}

KORVANE_API int KORVANE_CALL GetWorkModeParameter(unsigned char *ComAdr,
                                                  unsigned char *WorkModeParam, int PortIndex) {
  return transact(
      ComAdr, PortIndex, Command{kGetWorkModeParameter, /*checkAnswerCommand=*/true},
      [](RequestWriter &) {},
      [&](const Answer &answer) {
        if (answer.status() != 0) return static_cast<int>(answer.status());
        // Four Wiegand bytes and work-mode bytes 0 to 4 at the least.
        constexpr size_t kParameters = 9;
        if (answer.dataLength() < kParameters) return KORVANE_COMM_ERROR;
        answer.writeBackAddress(ComAdr);
        if (answer.dataLength() > 0) std::memcpy(WorkModeParam, answer.data(), answer.dataLength());
        return KORVANE_OK;
      });
}

KORVANE_API int KORVANE_CALL ReadActiveModeData(unsigned char *ModeData, int *DataLen,
                                                int PortIndex) {
  PortEntry *entry = portEntry(PortIndex);
  if (!entry) return KORVANE_INVALID_HANDLE;
  const PortLockGuard lock(*entry);
  if (!lock.owns()) return KORVANE_COMM_ERROR;
  if (entry->handle == link::kNoHandle) return noLine(entry);

  // The purge below breaks off any inventory answer still coming in.
  entry->continuation.pending = false;
  uint8_t *reply = entry->reply;
  std::memset(reply, 0, kReplyBufferSize);
  // Bytes already read ahead of an inventory answer's end come first.
  const size_t carried = takeCarry(*entry, reply, kActiveDataLimit);
  const long waiting = link::bytesWaiting(entry->handle);
  long got = 0;
  if (waiting > 0) {
    const size_t room = kActiveDataLimit - carried;
    const size_t want = static_cast<size_t>(waiting) < room ? static_cast<size_t>(waiting) : room;
    got = timedRead(entry->handle, reply + carried, want,
                    activeReadTimeouts(entry->readTimeouts, want),
                    [want](size_t taken) { return want - taken; });
  }
  if (waiting == link::kLineGone || got == link::kLineGone) {
    lineGone(*entry, errno);
    return noLine(entry);
  }
  if (got < 0) got = 0;
  got += static_cast<long>(carried);
  // Reports are not framed for the caller: whatever did not fit goes.
  purgeLine(*entry);

  observeReceived(*entry, PortIndex, reply, static_cast<size_t>(got));
  if (got > 0) std::memcpy(ModeData, reply, static_cast<size_t>(got));
  *DataLen = static_cast<int>(got);
  return got > 0 ? KORVANE_OK : KORVANE_NO_ACTIVE_DATA;
}

}  // extern "C"
