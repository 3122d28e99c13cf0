// SPDX-License-Identifier: MIT
// Watcher: rounds while the reader answers; once it is lost, reopen() after
// each backoff until it answers again.
#include "korvane/watcher.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace korvane {

using SteadyClock = std::chrono::steady_clock;

struct Watcher::State {
  State(Reader opened, WatcherOptions chosen) : reader(std::move(opened)), options(chosen) {}

  Reader reader;
  WatcherOptions options;
  std::mutex mutex;  // for the pause only
  std::condition_variable wake;
  std::atomic<bool> stopped{false};
  std::atomic<bool> online{true};
  unsigned failuresInRow = 0;
  SteadyClock::time_point lostAt;
  std::chrono::milliseconds backoff{0};
  unsigned attempts = 0;

  // False when stopped during the pause.
  bool pause() {
    std::unique_lock lock(mutex);
    // wait_for with a predicate returns the predicate's last value, so this is false when stop()
    // came before or during the wait, and true only after the whole backoff passed without a stop.
    return !wake.wait_for(lock, backoff, [this] { return stopped.load(); });
  }

  WatchEvent made(WatchEvent::Kind kind) const {
    WatchEvent event;
    event.kind = kind;
    event.time = std::chrono::system_clock::now();
    return event;
  }

  std::optional<WatchEvent> reopen() {
    for (;;) {
      // Each failed reopen doubles the pause, capped at lastBackoff: with firstBackoff 100 ms and
      // lastBackoff 1000 ms the pauses run 100, 200, 400, 800, 1000, 1000 ms.
      if (!pause()) return std::nullopt;
      ++attempts;
      std::error_code ec;
      reader.reopen(ec);
      if (!ec) break;
      backoff = std::min(backoff * 2, options.lastBackoff);
    }
    // The outage is measured from lostAt, stamped by round(), and attempts counts the successful
    // try too.
    online = true;
    failuresInRow = 0;
    WatchEvent back = made(WatchEvent::Kind::Back);
    back.outage =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - lostAt);
    back.attempts = attempts;
    return back;
  }

  WatchEvent round() {
    std::error_code ec;
    Round result = reader.inventory(ec);
    if (!ec) {
      failuresInRow = 0;
      WatchEvent event = made(WatchEvent::Kind::Round);
      event.round = std::move(result);
      return event;
    }
    // gone short-circuits, so a hang-up or a closed port is lost at once without counting. Other
    // errors count: with failuresBeforeLost 3, two failures in a row give Failed and the third
    // gives Lost.
    const ErrorKind kind = kindOf(ec);
    // A hung-up line or a closed port answers nothing more until reopened.
    const bool gone = kind == ErrorKind::HungUp || kind == ErrorKind::NotOpen ||
                      ++failuresInRow >= options.failuresBeforeLost;
    WatchEvent event = made(gone ? WatchEvent::Kind::Lost : WatchEvent::Kind::Failed);
    event.error = ec;
    // These reset values start the next reopen() from firstBackoff. failuresInRow is only cleared
    // on success, either here in round() or in reopen().
    if (gone) {
      online = false;
      lostAt = SteadyClock::now();
      backoff = options.firstBackoff;
      attempts = 0;
    }
    return event;
  }
};

std::string_view name(WatchEvent::Kind kind) {
  switch (kind) {
    case WatchEvent::Kind::Round:
      return "round";
    case WatchEvent::Kind::Failed:
      return "failed";
    case WatchEvent::Kind::Lost:
      return "lost";
    case WatchEvent::Kind::Back:
      return "back";
  }
  // Reached only for a value that is none of the four enumerators.
  return "";
}

Watcher::Watcher(Reader reader, WatcherOptions options) {
  // A zero backoff would stay zero when doubled, and zero failures could never be reached, since
  // the counter is incremented before it is compared.
  if (options.failuresBeforeLost == 0)
    throw std::invalid_argument("failuresBeforeLost must be at least 1");
  if (options.firstBackoff <= std::chrono::milliseconds(0) ||
      options.lastBackoff < options.firstBackoff)
    throw std::invalid_argument("the backoff must be positive and grow");
  state_ = std::make_unique<State>(std::move(reader), options);
}

Watcher::~Watcher() = default;

std::optional<WatchEvent> Watcher::next() {
  // While offline, each next() blocks inside reopen() until the reader answers again or stop() is
  // called.
  if (state_->stopped) return std::nullopt;
  if (!state_->online) return state_->reopen();
  return state_->round();
}

void Watcher::stop() noexcept {
  {
    // Under the pause's lock, so that a pause about to begin sees it.
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
  }
  state_->wake.notify_all();
}

bool Watcher::online() const noexcept {
  return state_->online;
}

Reader &Watcher::reader() noexcept {
  return state_->reader;
}

}  // namespace korvane
