// SPDX-License-Identifier: MIT
// Traffic log: one text line per frame sent and per chunk received, in a
// file named after the local minute, in the current directory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane::trafficlog {

struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};
using Clock = LocalTime (*)();

// Tests put a clock of their own in; nullptr restores the system's.
void setClock(Clock clock);

// Logging is on for a port opened while "writelog.txt" can be read.
bool switchFilePresent();

// direction is "W;" or "R;".  Bytes with withheld[i] set are written as
// "**"; withheld (nullptr: none) covers `count` bytes.
void writeLine(const char *direction, const uint8_t *bytes, size_t count, const uint8_t *withheld);

}  // namespace korvane::trafficlog
