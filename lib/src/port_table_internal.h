// The bottom of the library above the serial line: the twelve ports it
// owns, the lock that makes every call a whole exchange, opening and closing
// a line, and the two raw transfers every command rests on.  Nothing here
// calls a command; opening with identification (connection.cpp) sits above
// the commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "serial_link_internal.h"
#include "timed_read.h"
#include "traffic_log_internal.h"

namespace korvane {

constexpr int kPortCount = 12;

// An inventory answer of several frames that is still coming in.  The
// reader sends the frames back to back after one request and hears nothing
// while it sends, so the next call of the same inventory takes the next
// frame instead of sending a new request; any other command first drains
// the rest (transaction_internal.h).
struct Continuation {
  static constexpr size_t kMaxData = 16;  // inventory requests carry at most 11
  bool pending = false;
  uint8_t moreStatus = 0;  // the status that says another frame follows
  uint8_t requestLen = 0;  // Len of the request that started the answer
  uint8_t requestAddress = 0;
  uint8_t answerAddress = 0;  // the reader that answers
  uint8_t command = 0;
  uint8_t data[kMaxData] = {};
};

struct PortEntry {
  link::Handle handle = link::kNoHandle;
  bool opened = false;   // identified by OpenComPort
  bool logging = false;  // traffic log switched on at the last OpenComPort
  ReadTimeouts readTimeouts = timeouts::kOpenRead;
  Continuation continuation;
  OpenFailure openFailure = OpenFailure::kNone;  // why the last open failed
};

// nullptr for numbers outside 1 to 12.
PortEntry *portEntry(int port);

// Held by every command, open, close and ReadActiveModeData.
std::recursive_mutex &libraryLock();

// SendDataToPort with a redaction for the log line.
int sendFrame(const uint8_t *frame, size_t count, int port, const Redaction *redaction);

// One wait for an answer, which may span several received frames (those
// that turn out not to be the answer): no byte within timeouts::kFirstByteMs
// of `start`, or no answer within timeouts::kWholeAnswerMs, ends it.
struct ReceiveClock {
  uint32_t start = link::tickMs();
  bool heard = false;  // a byte has come since start
};

// Collects one frame into a buffer of `capacity` bytes; never stores past it
// and never reads past the frame, so whatever follows stays on the line.
// `redaction` applies to the received frame's offsets in the log.
int receiveFrame(uint8_t *frame, size_t capacity, int *frameLen, PortEntry &entry,
                 ReceiveClock &clock, const Redaction *redaction);

// Applies a bit-rate code (keep the rate for 7 to 255) and 8N1; false for
// code 3 or when the line refuses.
bool bitRateForCode(uint8_t code, uint32_t *bitRate);

// Opens and configures the line of `port` without talking to a reader (the
// work of OpenCom): 0, 0x30 or 0x37.  The cause of a failure goes to
// *failure and, for ports 1 to 12, to the entry.
int openLine(int port, uint8_t baudCode, OpenFailure *failure);

// Lets go of the line whatever close() says; the entry is not open after.
void closeEntry(PortEntry &entry);
// Closes the line: false, and the entry unchanged, when closing fails.
bool closeLine(PortEntry &entry);

}  // namespace korvane
