// Traffic log: one text line per frame sent and per chunk received, in a
// file named after the local minute, in the current directory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane {

// Byte ranges of a frame that the log must not show (passwords, and what
// would give them away).
struct Redaction {
  static constexpr int kMaxRanges = 4;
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

}  // namespace korvane

namespace korvane::trafficlog {

struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};
using Clock = LocalTime (*)();

// Tests put a clock of their own in; nullptr restores the system's.
void setClock(Clock clock);

// Logging is on for a port opened while "writelog.txt" can be read.
bool switchFilePresent();

// direction is "W;" or "R;".  Bytes inside `redaction` are written as "**";
// its offsets count from the frame's start, where bytes[0] is at
// `frameOffset` (a frame received in several reads gives several lines).
void writeLine(const char *direction, const uint8_t *bytes, size_t count,
               const Redaction *redaction, size_t frameOffset = 0);

}  // namespace korvane::trafficlog
