// SPDX-License-Identifier: MIT
// The frame observer: one per process, called on the caller's thread.
#include <time.h>

#include <atomic>
#include <mutex>

#include "Korvane.h"
#include "frame_observer_internal.h"

namespace korvane::observer {

namespace {

// Written and read under gLock; atomic so that installed() may be asked
// without it.
std::atomic<KorvaneFrameObserver> gObserver{nullptr};
void *gContext = nullptr;
// Deliveries from several ports are one after another: an observer is never
// called on two threads at once.  Re-entrant, so that an observer that
// breaks the rule and calls an export does not hang its thread here.
std::recursive_mutex gLock;

// What one call hands over at most; a longer stretch of raw bytes goes in
// pieces.
constexpr size_t kPiece = 5120;

long long unixMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace

bool installed() {
  return gObserver.load(std::memory_order_relaxed) != nullptr;
}

void deliver(int port, int direction, const uint8_t *bytes, const uint8_t *withheld, size_t count) {
  if (count == 0) return;
  const std::lock_guard<std::recursive_mutex> lock(gLock);
  const KorvaneFrameObserver observer = gObserver.load();
  if (observer == nullptr) return;
  const long long when = unixMicroseconds();
  uint8_t shown[kPiece];
  uint8_t hidden[kPiece];
  for (size_t from = 0; from < count; from += kPiece) {
    const size_t n = count - from < kPiece ? count - from : kPiece;
    for (size_t i = 0; i < n; ++i) {
      hidden[i] = withheld[from + i] != 0 ? 1 : 0;
      shown[i] = hidden[i] != 0 ? 0 : bytes[from + i];
    }
    observer(gContext, port, direction, shown, hidden, static_cast<int>(n), when);
  }
}

void install(KorvaneFrameObserver observer, void *context) {
  const std::lock_guard<std::recursive_mutex> lock(gLock);
  gContext = observer != nullptr ? context : nullptr;
  gObserver.store(observer);
}

}  // namespace korvane::observer
