// Traffic log: one text line per frame sent and per chunk received, in a
// file named after the local minute, in the current directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "port_table_internal.h"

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
