// SPDX-License-Identifier: MIT
#include "Delivery.h"

#include <random>

namespace korvane::sim {

std::vector<Handover> schedule(const Delivery &delivery, size_t count,
                               std::chrono::nanoseconds byteTime, uint32_t seed) {
  using std::chrono::nanoseconds;
  std::vector<Handover> out;
  if (count == 0) return out;
  // Byte i is off the wire at (i + 1) byte times.
  const auto arrived = [&](size_t i) { return byteTime * static_cast<int64_t>(i + 1); };
  std::minstd_rand random(seed);
  const auto jitter = [&] {
    if (delivery.jitterUs <= 0) return nanoseconds(0);
    std::uniform_int_distribution<int> spread(0, delivery.jitterUs);
    return nanoseconds(std::chrono::microseconds(spread(random)));
  };
  const auto handOver = [&](nanoseconds at, size_t bytes) {
    // Never before the one before it: the line keeps its order.
    at += jitter();
    if (!out.empty() && at < out.back().at) at = out.back().at;
    out.push_back({at, bytes});
  };
  size_t from = 0;
  if (delivery.packetBytes > 0) {
    const nanoseconds timer = std::chrono::milliseconds(delivery.packetTimerMs);
    while (from < count) {
      // Full, or the bytes that came before the timer ran out.
      const nanoseconds due = arrived(from) + timer;
      size_t to = from + 1;
      while (to < count && to - from < delivery.packetBytes && arrived(to) <= due) ++to;
      handOver(to - from == delivery.packetBytes ? arrived(to - 1) : due, to - from);
      from = to;
    }
  } else if (delivery.fifoBytes > 0) {
    const nanoseconds idle = byteTime * delivery.fifoIdleChars;
    while (from < count) {
      const size_t to = count - from > delivery.fifoBytes ? from + delivery.fifoBytes : count;
      // A full FIFO at its last byte; the last, short burst after the idle time.
      handOver(to - from == delivery.fifoBytes ? arrived(to - 1) : arrived(to - 1) + idle,
               to - from);
      from = to;
    }
  } else if (byteTime.count() > 0) {
    for (size_t i = 0; i < count; ++i) handOver(arrived(i), 1);
  } else {
    handOver(nanoseconds(0), count);
  }
  return out;
}

}  // namespace korvane::sim
