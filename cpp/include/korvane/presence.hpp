// SPDX-License-Identifier: MIT
// korvane::Presence: which tags arrived and which departed, from inventory
// rounds.  Pure logic: it reads no reader and keeps no thread; time comes
// from the caller, with every round, or from the clock it was given.
//
//   korvane::Presence presence;
//   for (;;)
//     for (auto &event : presence.feed("dock", reader.inventory()))
//       std::cout << korvane::name(event.kind) << ' ' << event.epc.hex() << '\n';
//
// Zones
//   Each round belongs to a zone (a reader, or an antenna of one), named by
//   the caller; a tag is present in each zone on its own.
//
// Arrival and departure
//   A tag arrives in a zone once it was seen in `confirm` rounds within
//   `confirmWithin`; it departs when no round of the zone saw it for
//   `departAfter`.  A departed tag seen again arrives again.  A tag seen
//   more than once in one round counts once.
//
// Outages
//   While a zone is lost (lost(), until back() or its next round), its tags
//   neither arrive nor depart: nobody could see them.  Once it is back, a
//   tag that is still missing departs `departAfter` after the return.
//
// Portals
//   Two zones on either side of a door.  A tag that arrives in one while it
//   was seen in the other within `passWithin` before (and first seen there
//   earlier) passed from that one to this one; one stay in a zone starts
//   at most one passage.  A tag seen in one zone only passes nothing.
//
// Threads
//   A Presence is not shared between threads without a lock of the caller's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/korvane.hpp"

namespace korvane {

using PresenceClock = std::function<std::chrono::system_clock::time_point()>;

struct PresenceOptions {
  unsigned confirm = 1;  // rounds; 1 arrives at the first sighting
  // The span the `confirm` rounds must fall within; zero: `departAfter`.
  std::chrono::milliseconds confirmWithin{0};
  std::chrono::milliseconds departAfter{3000};
  std::chrono::milliseconds passWithin{2000};
  // Where the overloads without a time read it; empty: the system clock.
  PresenceClock clock;
};

// A door between two zones.  The directions carry the site's names for them
// ("in", "out"); left empty, they are "A→B" from the zones' names.
struct Portal {
  std::string name;
  std::string zoneA, zoneB;
  std::string aToB, bToA;
};

struct PresenceEvent {
  enum class Kind : uint8_t { Arrived, Departed, Passed };
  Kind kind = Kind::Arrived;
  std::string zone;  // Passed: the zone it came into
  Epc epc;
  // Arrived: the round that confirmed it; Departed: `departAfter` after it
  // was last seen (or after its zone came back); Passed: its arrival.
  std::chrono::system_clock::time_point time;
  // Of this stay in `zone`, up to the event: sightings = rounds that saw it.
  std::chrono::system_clock::time_point firstSeen, lastSeen;
  unsigned sightings = 0;
  // Passed only.
  std::string portal, from, direction;
};

// "arrived", "departed", "passed".
KORVANEPP_API std::string_view name(PresenceEvent::Kind kind);

// A tag present in a zone now.
struct PresentTag {
  Epc epc;
  std::chrono::system_clock::time_point firstSeen, lastSeen;
  unsigned sightings = 0;
};

class KORVANEPP_API Presence {
 public:
  // std::invalid_argument for confirm 0 or a negative span.
  explicit Presence(PresenceOptions options = {});
  ~Presence();
  Presence(Presence &&) noexcept;
  Presence &operator=(Presence &&) noexcept;
  Presence(const Presence &) = delete;
  Presence &operator=(const Presence &) = delete;

  // std::invalid_argument for a portal whose zones are one, or a zone that
  // is in a portal already.
  void addPortal(Portal portal);

  // One round of `zone` at `when`: the departures due by then, anywhere, in
  // time order, and then what this round makes arrive and pass.  A round of
  // a lost zone brings it back first.  Times earlier than one fed already
  // count as that one.
  std::vector<PresenceEvent> feed(std::string_view zone, const Round &round,
                                  std::chrono::system_clock::time_point when);
  std::vector<PresenceEvent> feed(std::string_view zone, View<Epc> epcs,
                                  std::chrono::system_clock::time_point when);
  std::vector<PresenceEvent> feed(std::string_view zone, const Round &round);
  std::vector<PresenceEvent> feed(std::string_view zone, View<Epc> epcs);
  // The departures due by `when` (between rounds, or with no rounds at all).
  std::vector<PresenceEvent> tick(std::chrono::system_clock::time_point when);
  std::vector<PresenceEvent> tick();

  // The zone's reader cannot be read from `when` on; back() when it can.
  void lost(std::string_view zone, std::chrono::system_clock::time_point when);
  void lost(std::string_view zone);
  void back(std::string_view zone, std::chrono::system_clock::time_point when);
  void back(std::string_view zone);
  bool isLost(std::string_view zone) const;

  // The tags present in `zone`, in the order they arrived.
  std::vector<PresentTag> present(std::string_view zone) const;

  struct State;

 private:
  std::chrono::system_clock::time_point now() const;
  std::unique_ptr<State> state_;
};

}  // namespace korvane
