// SPDX-License-Identifier: MIT
// `korvane watch --events`: one line per arrival and departure, from rounds
// that go on through a reader's outage (it is reopened with backoff).
#include <atomic>
#include <iostream>
#include <memory>
#include <thread>

#include "korvane/presence.hpp"
#include "korvane/watcher.hpp"
#include "verbs.h"

namespace korvane::cli {

namespace {

using Steady = std::chrono::steady_clock;

constexpr char kZone[] = "reader";
// How soon Ctrl-C or the end of --seconds cuts a backoff short.
constexpr auto kStopPoll = std::chrono::milliseconds(100);

struct WatchOptions {
  bool events = false;
  double departAfter = 3.0;
  long confirm = 1;
  double seconds = 0;
};

// The same fields in every format, as the bridge's events have them:
// arrivals without the stay, departures with it.
void printEvent(Format format, const PresenceEvent &event, bool &header) {
  const std::string kind(name(event.kind));
  const bool departed = event.kind == PresenceEvent::Kind::Departed;
  std::vector<Field> fields = {
      {"time", isoTime(event.time)}, {"event", kind}, {"epc", event.epc.hex()}};
  // CSV keeps one set of columns; the other formats leave out what is empty.
  if (departed || format == Format::Csv) {
    fields.push_back({"first_seen", departed ? isoTime(event.firstSeen) : ""});
    fields.push_back({"last_seen", departed ? isoTime(event.lastSeen) : ""});
    fields.push_back({"count", departed ? Cell(event.sightings) : Cell("")});
  }
  printLine(format, fields, header);
  header = false;
}

int run(Context &ctx, const WatchOptions &options) {
  PresenceOptions presenceOptions;
  presenceOptions.confirm = static_cast<unsigned>(options.confirm);
  presenceOptions.departAfter =
      std::chrono::milliseconds(static_cast<long long>(options.departAfter * 1000 + 0.5));
  Presence presence(presenceOptions);
  installStopHandler();
  korvane::Reader &opened = ctx.reader();
  const std::string where = ctx.where();  // while the context still holds the reader
  Watcher watcher(std::move(opened));

  const auto start = Steady::now();
  auto timeUp = [&] {
    return options.seconds > 0 &&
           std::chrono::duration<double>(Steady::now() - start).count() >= options.seconds;
  };
  // A pause between reopens waits on the Watcher, which a signal does not wake.
  std::atomic<bool> done{false};
  std::thread guard([&] {
    while (!done) {
      if (stopRequested() || timeUp()) {
        watcher.stop();
        return;
      }
      std::this_thread::sleep_for(kStopPoll);
    }
  });

  bool header = true;
  while (auto event = watcher.next()) {
    if (stopRequested()) break;
    switch (event->kind) {
      case WatchEvent::Kind::Round:
        for (const PresenceEvent &change : presence.feed(kZone, event->round, event->time))
          if (change.kind != PresenceEvent::Kind::Passed) printEvent(ctx.format(), change, header);
        break;
      case WatchEvent::Kind::Failed:
        break;  // the next round tells whether the reader is gone
      case WatchEvent::Kind::Lost:
        presence.lost(kZone, event->time);
        std::cerr << "korvane: " << where << ": lost the reader (" << event->error.message()
                  << "); reopening with backoff" << std::endl;
        break;
      case WatchEvent::Kind::Back:
        presence.back(kZone, event->time);
        std::cerr << "korvane: " << where << ": the reader is back" << std::endl;
        break;
    }
    if (timeUp()) break;
  }
  done = true;
  guard.join();
  return stopRequested() ? signalStatus(options.seconds <= 0) : exitcode::kOk;
}

}  // namespace

void addWatchVerb(CLI::App &app, Registry &registry) {
  auto options = std::make_shared<WatchOptions>();
  CLI::App *verb = app.add_subcommand(
      "watch",
      "EPC C1G2 inventory until Ctrl-C or --seconds, through outages of the reader (reopened "
      "with backoff): --events prints one line per arrival and departure");
  verb->add_flag("--events", options->events,
                 "one line per arrival (time, epc) and departure (with first seen, last seen and "
                 "the count of rounds that saw it)")
      ->required();
  addSeconds(verb, "--depart-after", options->departAfter,
             "a tag departs when no round saw it for this long (default 3)");
  addNumber(verb, "--confirm", options->confirm, 1, 1000,
            "a tag arrives once seen in this many rounds (default 1)");
  addSeconds(verb, "--seconds", options->seconds, "stop after this many seconds");
  registry.add(verb, [options](Context &ctx) { return run(ctx, *options); });
}

}  // namespace korvane::cli
