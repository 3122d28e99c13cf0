// SPDX-License-Identifier: MIT
// The classic serial read time-out model (ReadTimeouts in timeouts.h) over
// link::readSome.
#pragma once

#include <cstddef>
#include <cstdint>

#include "serial_link_internal.h"
#include "timeouts.h"

namespace korvane {

constexpr uint32_t kNoBudget = UINT32_MAX;

// `wanted(got)` is asked before every chunk: how many more bytes to take
// now (at most n - got); 0 ends the read.  Taking no more than that keeps
// bytes that belong to the next frame on the line.  `budgetMs` caps the
// read's total time below what the model allows.  Returns the count read,
// link::kLineFailed when the line failed before any byte came, or
// link::kLineGone when its device went away.
template <class Wanted>
long timedRead(link::Handle handle, uint8_t *bytes, size_t n, ReadTimeouts timeouts,
               Wanted &&wanted, uint32_t budgetMs = kNoBudget) {
  const uint32_t start = link::tickMs();
  uint32_t total = static_cast<uint32_t>(timeouts.multiplierMs) * static_cast<uint32_t>(n) +
                   static_cast<uint32_t>(timeouts.constantMs);
  if (budgetMs < total) total = budgetMs;
  size_t got = 0;
  while (got < n) {
    size_t take = wanted(got);
    if (take == 0) break;
    if (take > n - got) take = n - got;
    const uint32_t elapsed = link::tickMs() - start;
    if (elapsed >= total) break;
    int wait = static_cast<int>(total - elapsed);
    if (got > 0 && wait > timeouts.intervalMs) wait = timeouts.intervalMs;
    const long chunk = link::readSome(handle, bytes + got, take, 1, wait);
    if (chunk == link::kLineGone) return chunk;
    if (chunk < 0) return got > 0 ? static_cast<long>(got) : link::kLineFailed;
    if (chunk == 0) {
      if (got > 0) break;  // the line fell quiet for the interval
      continue;
    }
    got += static_cast<size_t>(chunk);
  }
  return static_cast<long>(got);
}

}  // namespace korvane
