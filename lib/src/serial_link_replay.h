// SPDX-License-Identifier: MIT
// A serial line that replays scripted bytes on a virtual clock, for tests
// and fuzzing of the protocol code: what is scripted is what the reader
// sends, and time passes only when the code waits, so a time-out costs no
// real time.  One line stands for every port.  Built only into tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "serial_link_internal.h"

namespace korvane::link::replay {

// Back to an empty line at virtual time 0, nothing written, every port
// openable.
void reset();

// Virtual milliseconds since reset(), and microseconds.
uint32_t now();
uint64_t nowUs();

// Bytes that arrive `afterMs` after the next request is written (the
// reader's answer); a purge before that request does not touch them.  They
// are copied.
void answer(uint32_t afterMs, const uint8_t *bytes, size_t count);
void answerUs(uint64_t afterUs, const uint8_t *bytes, size_t count);
// Bytes that arrive at virtual time `atMs` (reports the reader sends by
// itself), whatever is written.
void arrive(uint32_t atMs, const uint8_t *bytes, size_t count);
// The fuzzers' answer: `count` bytes there from now on, through every purge,
// handed out at most `chunk` at a time (0: as many as asked for).  Clears
// what was scripted and written before.
void load(const uint8_t *bytes, size_t count, size_t chunk);

// Reads return at most this many bytes (0: no limit).
void setChunk(size_t chunk);
// The line's byte time at its rate, as a terminal reports it (0: none).
void setByteTimeNs(uint32_t byteNs);
// A converter that hands every written frame straight back.
void setEcho(bool echoes);
// Reads and pauses made since reset(): the receive's wake-ups.
size_t reads();
// The next opens of any port fail with `failure` (kNone: they succeed).
void failOpens(OpenFailure failure);

// Frames written since the last reset or load, and the last of them.
size_t writes();
const uint8_t *lastWrite(size_t *count);
// Bytes scripted but not yet read (arrived or still to come).
size_t unread();

}  // namespace korvane::link::replay
