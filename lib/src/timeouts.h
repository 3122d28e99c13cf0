// SPDX-License-Identifier: MIT
// Every time limit of the library, in milliseconds, with the reason for it.
#pragma once

#include <cstdint>

namespace korvane {

// The classic serial time-out model (timed_read.h): a read of n bytes ends
// when n have come, when more than intervalMs pass between two bytes once
// the first has come, or after multiplierMs * n + constantMs in all.
struct ReadTimeouts {
  int intervalMs;
  int multiplierMs;
  int constantMs;
};

// A write of n bytes gives up after multiplierMs * n + constantMs.
struct WriteTimeouts {
  int multiplierMs;
  int constantMs;
};

namespace timeouts {

// Reads on a freshly opened port: a 100-byte read of a silent line waits 510 ms.
constexpr ReadTimeouts kOpenRead{10, 5, 10};
// Reads after Writebaud: slower rates need longer gaps; a silent 100-byte read waits 1010 ms.
constexpr ReadTimeouts kBaudChangeRead{15, 10, 10};
// Writes at any rate: 20 ms per byte is slower than 9600 bit/s by far, so only a stuck line fails.
constexpr WriteTimeouts kWrite{20, 20};
// No byte of an answer within this long: the reader is not there.
constexpr uint32_t kFirstByteMs = 500;
// No complete answer within this long: the answer is broken or never ends.
constexpr uint32_t kWholeAnswerMs = 1000;
// A request (256 bytes at most) takes 267 ms at 9600 bit/s: a write that
// has not gone out by this long is stuck on a line nobody reads.
constexpr int kRequestWriteMs = 1000;
// The rest of an answer broken off by the caller is drained before the next
// request while its frames keep coming (each within kFirstByteMs of the
// last), for at most this long: a 500-tag inventory answer goes on for
// about 1.2 s at 57600 bit/s, and the reader hears no request meanwhile.
constexpr uint32_t kDrainAnswerMs = 2500;
// Before a request: the longest wait for the reports that arrive back to
// back to pause, so that the request does not go into the middle of one.
constexpr uint32_t kQuietLineMs = 100;
// WriteCard_G2 and WriteBlock_G2: the reader writes the tag before it answers.
constexpr int kTagWritePauseMs = 100;
// The longest a call waits for its port's lock: as long as one other call
// can hold it (a drain, or the shorter late-answer wait; the wait for a
// quiet line, the write, the tag-write pause and the answer).  A call that
// cannot have the lock by then fails with 0x30.
constexpr int kLockWaitMs = static_cast<int>(kDrainAnswerMs + kQuietLineMs) + kRequestWriteMs +
                            kTagWritePauseMs + static_cast<int>(kWholeAnswerMs);
// After a failed read (not a hang-up, which ends the call): a pause, so the
// receive loop does not spin.
constexpr int kRetryAfterFailedReadMs = 10;
// ReadActiveModeData: the reports are already waiting, so a read that goes on longer is cut off.
constexpr int kActiveModeReadMs = 500;

}  // namespace timeouts

}  // namespace korvane
