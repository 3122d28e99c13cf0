// SPDX-License-Identifier: MIT
// How the line between the reader and the host hands the reader's bytes
// over: at once, byte by byte at the line's pace, in a USB adapter's
// packets or in a UART's FIFO bursts.  The schedule is a pure function of
// the shape, so tests can check it without a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvane::sim {

struct Delivery {
  // USB adapter: bytes gathered into packets of packetBytes, sent when full
  // or when the latency timer runs out after a packet's first byte.
  size_t packetBytes = 0;
  int packetTimerMs = 16;
  // UART: bursts of fifoBytes, or what the FIFO holds once the line has
  // been idle for fifoIdleChars character times.
  size_t fifoBytes = 0;
  int fifoIdleChars = 4;
  // The line runs at this many times its rate (an adapter that ignores the
  // rate, or a slow one); 1 keeps the rate.
  double speedFactor = 1.0;
  // Each handing-over comes up to this much later, at random.
  int jitterUs = 0;
  // The converter hands the host's own bytes back (RS-485 echo).
  bool echo = false;

  bool shaped() const { return packetBytes > 0 || fifoBytes > 0; }
};

// One handing-over: `count` bytes, `at` after the first byte began.
struct Handover {
  std::chrono::nanoseconds at;
  size_t count;
};

// The handing-overs of `count` bytes on a line that takes `byteTime` a
// byte.  `seed` drives the jitter.
std::vector<Handover> schedule(const Delivery &delivery, size_t count,
                               std::chrono::nanoseconds byteTime, uint32_t seed = 1);

}  // namespace korvane::sim
