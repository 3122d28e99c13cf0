// The twelve ports the library owns, and the lock that makes every call a
// whole exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "serial_link_internal.h"
#include "timed_read.h"

namespace korvane {

constexpr int kPortCount = 12;

struct PortEntry {
  link::Handle handle = link::kNoHandle;
  bool opened = false;   // identified by OpenComPort
  bool logging = false;  // traffic log switched on at the last OpenComPort
  ReadTimeouts readTimeouts = kOpenReadTimeouts;
};

// nullptr for numbers outside 1 to 12.
PortEntry *portEntry(int port);

// Held by every command, open, close and ReadActiveModeData.
std::recursive_mutex &libraryLock();

// Byte ranges of a frame that the traffic log must not show (passwords).
struct Redaction {
  static constexpr int kMaxRanges = 2;
  struct Range {
    uint16_t offset;
    uint16_t count;
  } ranges[kMaxRanges]{};
  int rangeCount = 0;
  bool hides(size_t offset) const {
    for (int i = 0; i < rangeCount; ++i)
      if (offset >= ranges[i].offset && offset < size_t{ranges[i].offset} + ranges[i].count)
        return true;
    return false;
  }
};

// SendDataToPort with a redaction for the log line.
int sendFrame(const uint8_t *frame, size_t count, int port, const Redaction *redaction);

// GetDataFromPort into a buffer of `capacity` bytes; never stores past it.
int receiveFrame(uint8_t *frame, size_t capacity, int *frameLen, int port);

// Applies a bit-rate code (keep the rate for 7 to 255) and 8N1; false for
// code 3 or when the line refuses.
bool bitRateForCode(uint8_t code, uint32_t *bitRate);

void closeEntry(PortEntry &entry);

}  // namespace korvane
