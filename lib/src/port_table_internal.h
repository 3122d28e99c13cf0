// SPDX-License-Identifier: MIT
// The bottom of the library above the serial line: the twelve ports it
// owns, the lock of each that makes every call on it a whole exchange,
// opening and closing a line, and the two raw transfers every command rests
// on.  Nothing here
// calls a command; opening with identification (connection.cpp) sits above
// the commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "frame.h"
#include "frame_secrets.h"
#include "serial_link_internal.h"
#include "timed_read.h"
#include "timeouts.h"
#include "traffic_log_internal.h"

namespace korvane {

constexpr int kPortCount = 12;
constexpr size_t kReplyBufferSize = 5000;

// An inventory answer of several frames that is still coming in.  A reader
// may send the frames back to back after one request (hearing nothing while
// it sends), or one frame per request.  The next call of the same inventory
// takes the next frame instead of sending a new request, but only while the
// answer is still arriving: within the first-byte limit after its last
// frame (transaction_internal.h).
struct Continuation {
  static constexpr size_t kMaxData = 16;  // inventory requests carry at most 11
  bool pending = false;
  uint8_t moreStatus = 0;  // the status that says another frame follows
  uint8_t requestLen = 0;  // Len of the request that started the answer
  uint8_t requestAddress = 0;
  uint8_t answerAddress = 0;  // the reader that answers
  uint8_t command = 0;
  uint8_t data[kMaxData] = {};
  uint32_t lastFrameAt = 0;  // tick when its last frame was complete
};

// What the masking of received frames needs to know of the port's reads.
struct ReadSecrets {
  bool lastReadReserved = false;  // the last read sent was of the reserved bank
  bool reservedOpen = false;      // ... and its answer has not come yet
  uint32_t reservedSentAt = 0;
};

// A request whose call ended without its answer: the answer may still come
// until the request's overall limit, counted from its send, has passed.
struct LateAnswerGuard {
  bool armed = false;
  uint32_t sentAt = 0;
};

// Longest device path a port can be bound to, with its terminating zero.
constexpr size_t kDevicePathSize = 4096;

struct PortEntry {
  // Held by every command, open, close and ReadActiveModeData on this port
  // for the whole exchange; re-entrant, as opening identifies the reader
  // with a command.  Calls on other ports do not wait for it.
  std::recursive_timed_mutex lock;
  // The port's own request and reply buffers, used only under its lock.
  uint8_t request[kMaxFrame] = {};
  uint8_t reply[kReplyBufferSize] = {};
  link::Handle handle = link::kNoHandle;
  // errno of a line whose device went away: the line is closed, and calls
  // fail with 0x30 until the port is opened again or closed.
  int goneError = 0;
  char device[kDevicePathSize] = {};  // bound by SetPortDevice; "" for the port's own
  bool opened = false;                // identified by OpenComPort
  bool logging = false;               // traffic log switched on at the last OpenComPort
  ReadTimeouts readTimeouts = timeouts::kOpenRead;
  // Bytes read past the end of the frame being received (a read takes all
  // that waits): the next receives start with them, a purge drops them.
  static constexpr size_t kReadAheadSize = 1024;
  uint8_t carry[kReadAheadSize] = {};
  size_t carryLen = 0;
  Continuation continuation;
  ReadSecrets reads;
  LateAnswerGuard lateAnswer;
  uint32_t lastSentAt = 0;                       // tick when the last request went out
  bool sentIntoTraffic = false;                  // ... while the reader was sending
  OpenFailure openFailure = OpenFailure::kNone;  // why the last open failed
};

// nullptr for numbers outside 1 to 12.
PortEntry *portEntry(int port);

// The result for a call on a port without a line: 0x37, or 0x30 with the
// cause in errno when its device went away.
int noLine(const PortEntry *entry);
// The device of the line went away: lets go of it (and of its number) and
// keeps the cause.
void lineGone(PortEntry &entry, int error);

// Takes the port's lock, waiting at most timeouts::kLockWaitMs: a call
// that cannot have it by then fails rather than waiting on.
class PortLockGuard {
 public:
  explicit PortLockGuard(PortEntry &entry);
  ~PortLockGuard();
  PortLockGuard(const PortLockGuard &) = delete;
  PortLockGuard &operator=(const PortLockGuard &) = delete;
  bool owns() const { return owns_; }

 private:
  PortEntry &entry_;
  bool owns_;
};

// The table's own short lock: held only to read or change a port's device
// binding, never during an exchange.
std::mutex &tableLock();

// SendDataToPort: purges, writes (giving up after `writeLimitMs` at most,
// below the line's own write time-out), then logs and observes the frame.
// `reading` tells how the lengths of a request the library built read.
int sendFrame(const uint8_t *frame, size_t count, int port, int writeLimitMs,
              const secrets::Reading &reading = {});
constexpr int kNoWriteLimit = -1;

// One wait for an answer, which may span several received frames (those
// that turn out not to be the answer): no byte within firstByteMs of
// `start`, or no answer within wholeMs of it, ends it.
struct ReceiveClock {
  uint32_t start = link::tickMs();
  uint32_t firstByteMs = timeouts::kFirstByteMs;
  uint32_t wholeMs = timeouts::kWholeAnswerMs;
  bool heard = false;  // a byte has come since start
  // Frames with this status are followed by another (0: none expected).
  uint8_t moreStatus = 0;
  uint32_t elapsed() const { return link::tickMs() - start; }
};

// Collects one frame into a buffer of `capacity` bytes; never stores past it
// and never reads past the frame, so whatever follows stays on the line.
// Each chunk goes to the traffic log, the frame (or what came of it) once
// to the frame observer.
int receiveFrame(uint8_t *frame, size_t capacity, int *frameLen, PortEntry &entry, int port,
                 ReceiveClock &clock);

// The line's echo of a request, dropped: noted in the traffic log, masked
// as the request was.
void noteEcho(const PortEntry &entry, const uint8_t *frame, size_t count,
              const secrets::Reading &reading);

// Before a request: what the reader is sending by itself (active-mode
// reports) is let finish, so that the purge does not cut a frame and a
// half-duplex reader is not sent to while it cannot hear.  Returns at once
// on a line without a pace or with nothing waiting, and at most after
// timeouts::kQuietLineMs.
void awaitQuietLine(PortEntry &entry);

// On a line with a pace: waits, within timeouts::kQuietLineMs, until no
// byte has come for a few bytes' time, dropping what comes; false where the
// line has no pace.
bool awaitIdleLine(PortEntry &entry);

// A read answer taken by the call that asked for it: no more secrets to
// expect on the port.
void answerTaken(PortEntry &entry, const uint8_t *frame);

// Hands received bytes that are not framed (active-mode data) to the
// observer, masked as a received frame.
void observeReceived(PortEntry &entry, int port, const uint8_t *bytes, size_t count);

// Applies a bit-rate code (keep the rate for 7 to 255) and 8N1; false for
// code 3 or when the line refuses.
bool bitRateForCode(uint8_t code, uint32_t *bitRate);

// Opens and configures the line of `port` without talking to a reader (the
// work of OpenCom): 0, 0x30 or 0x37.  The cause of a failure goes to
// *failure and, for ports 1 to 12, to the entry.
int openLine(int port, uint8_t baudCode, OpenFailure *failure);

// Discards what waits on the line, and what was read of it ahead.
void purgeLine(PortEntry &entry);

// Moves bytes read ahead into `bytes` (at most `max`): their count.
size_t takeCarry(PortEntry &entry, uint8_t *bytes, size_t max);

// Lets go of the line whatever close() says; the entry is not open after.
void closeEntry(PortEntry &entry);
// Closes the line: false, and the entry unchanged, when closing fails.
bool closeLine(PortEntry &entry);

}  // namespace korvane
