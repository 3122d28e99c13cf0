// SPDX-License-Identifier: MIT
// korvane::Watcher: inventory rounds from a reader that may vanish.  When
// the line hangs up, or rounds keep failing, the reader counts as lost: the
// Watcher says so, reopens it with a growing pause between tries, says when
// it is back, and goes on with rounds.
//
//   korvane::Watcher watcher(korvane::Reader::open("/dev/ttyUSB0"));
//   while (auto event = watcher.next()) {
//     if (event->kind == korvane::WatchEvent::Kind::Round) use(event->round);
//     else std::cerr << korvane::name(event->kind) << '\n';
//   }
//
// Threads
//   next() runs on one thread; stop() may come from any, and ends a pause
//   at once (a round under way ends first).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "korvane/korvane.hpp"

namespace korvane {

struct WatcherOptions {
  // Failed rounds in a row that make the reader lost; a hang-up (or a
  // closed port) makes it lost at once.
  unsigned failuresBeforeLost = 3;
  // The pause before the first reopen, doubled after each failed one up to
  // the last.
  std::chrono::milliseconds firstBackoff{1000};
  std::chrono::milliseconds lastBackoff{30000};
};

struct WatchEvent {
  enum class Kind : uint8_t {
    Round,   // `round`, a whole inventory round
    Failed,  // a round failed (`error`), not yet an outage
    Lost,    // the reader is gone (`error`); reopening begins
    Back,    // reopened after `outage`, `attempts` opens in all
  };
  Kind kind = Kind::Round;
  std::chrono::system_clock::time_point time;
  Round round;
  std::error_code error;
  std::chrono::milliseconds outage{0};
  unsigned attempts = 0;
};

// "round", "failed", "lost", "back".
KORVANEPP_API std::string_view name(WatchEvent::Kind kind);

class KORVANEPP_API Watcher {
 public:
  // std::invalid_argument for failuresBeforeLost 0, a backoff of zero or
  // below, or a last backoff shorter than the first.
  explicit Watcher(Reader reader, WatcherOptions options = {});
  ~Watcher();
  Watcher(const Watcher &) = delete;
  Watcher &operator=(const Watcher &) = delete;

  // The next round, failure or change of state; nothing once stopped.  While
  // the reader is lost this waits out the backoff and tries to reopen it,
  // and returns only when it is back (or stop()).
  std::optional<WatchEvent> next();
  void stop() noexcept;

  bool online() const noexcept;
  // The reader, for calls of its own between rounds (not while next() runs).
  Reader &reader() noexcept;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace korvane
