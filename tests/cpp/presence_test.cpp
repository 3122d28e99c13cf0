// SPDX-License-Identifier: MIT
// Presence on virtual time: every instant is a millisecond after `kStart`,
// and each event is written as one line so that a sequence reads at a glance.
#include "korvane/presence.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

const TimePoint kStart = TimePoint{} + 1'800'000'000'000ms;

TimePoint at(long long ms) {
  return kStart + std::chrono::milliseconds(ms);
}

long long msOf(TimePoint when) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(when - kStart).count();
}

// "arrived A E1 @0 [0..0 x1]", "passed B E1 @500 [500..500 x1] A→B in"
std::string line(const PresenceEvent &event) {
  std::string text =
      std::string(name(event.kind)) + " " + event.zone + " " + event.epc.hex() + " @" +
      std::to_string(msOf(event.time)) + " [" + std::to_string(msOf(event.firstSeen)) + ".." +
      std::to_string(msOf(event.lastSeen)) + " x" + std::to_string(event.sightings) + "]";
  if (event.kind == PresenceEvent::Kind::Passed)
    text += " " + event.from + "\xE2\x86\x92" + event.zone + " " + event.direction;
  return text;
}

std::vector<std::string> lines(const std::vector<PresenceEvent> &events) {
  std::vector<std::string> out;
  for (const PresenceEvent &event : events) out.push_back(line(event));
  return out;
}

std::vector<Epc> tags(std::initializer_list<const char *> hex) {
  std::vector<Epc> epcs;
  for (const char *text : hex) epcs.push_back(Epc::fromHex(text));
  return epcs;
}

using Lines = std::vector<std::string>;

TEST(Presence, ArrivesAtFirstSightingAndDepartsWhenUnseenForTheWindow) {
  Presence presence;
  EXPECT_EQ(lines(presence.feed("A", tags({"E1"}), at(0))), Lines{"arrived A E1 @0 [0..0 x1]"});
  EXPECT_TRUE(presence.feed("A", tags({"E1", "E1"}), at(1000)).empty());
  EXPECT_TRUE(presence.feed("A", tags({"E1"}), at(2000)).empty());
  EXPECT_TRUE(presence.tick(at(4999)).empty());
  // A repeat within one round is one sighting.
  EXPECT_EQ(lines(presence.tick(at(5000))), Lines{"departed A E1 @5000 [0..2000 x3]"});
  EXPECT_TRUE(presence.tick(at(9000)).empty());
  EXPECT_TRUE(presence.present("A").empty());

  // Back after departing: a new stay, counted afresh.
  EXPECT_EQ(lines(presence.feed("A", tags({"E1"}), at(9000))),
            Lines{"arrived A E1 @9000 [9000..9000 x1]"});
}

TEST(Presence, DeparturesOfEveryZoneComeInTimeOrderBeforeTheRoundsArrivals) {
  Presence presence(PresenceOptions{1, 0ms, 1000ms, 2000ms, {}});
  presence.feed("A", tags({"E1", "E2"}), at(0));
  presence.feed("B", tags({"E1"}), at(300));
  presence.feed("A", tags({"E2"}), at(500));
  EXPECT_EQ(lines(presence.feed("B", tags({"E3"}), at(2000))),
            (Lines{"departed A E1 @1000 [0..0 x1]", "departed B E1 @1300 [300..300 x1]",
                   "departed A E2 @1500 [0..500 x2]", "arrived B E3 @2000 [2000..2000 x1]"}));
}

TEST(Presence, ArrivesOnlyAfterConfirmRoundsWithinTheWindow) {
  struct Case {
    std::vector<long long> sightings;
    std::string arrival;  // "" for none
  };
  const std::vector<Case> cases = {
      {{0, 400, 800}, "arrived A E1 @800 [0..800 x3]"},
      {{0, 400}, ""},
      {{0, 500, 500, 900}, "arrived A E1 @900 [0..900 x3]"},  // twice in one round: once
      {{0, 600, 1200}, ""},                                   // 0 fell out of the window
      {{0, 600, 1200, 1300}, "arrived A E1 @1300 [600..1300 x3]"},
  };
  for (const Case &c : cases) {
    Presence presence(PresenceOptions{3, 1000ms, 3000ms, 2000ms, {}});
    Lines seen;
    long long previous = -1;
    for (long long ms : c.sightings) {
      // Equal times stand for the same tag twice in one round.
      if (ms == previous) continue;
      const size_t times =
          static_cast<size_t>(std::count(c.sightings.begin(), c.sightings.end(), ms));
      std::vector<Epc> round(times, Epc::fromHex("E1"));
      for (const std::string &text : lines(presence.feed("A", round, at(ms)))) seen.push_back(text);
      previous = ms;
    }
    EXPECT_EQ(seen, c.arrival.empty() ? Lines{} : Lines{c.arrival}) << c.arrival;
    // A tag that never arrived never departs.
    const Lines later = lines(presence.tick(at(60000)));
    EXPECT_EQ(later.size(), c.arrival.empty() ? 0u : 1u);
  }
}

TEST(Presence, ALostZonesTagsNeitherDepartNorArriveAndDepartAfterTheWindowOnceBack) {
  Presence presence;
  presence.feed("A", tags({"E1"}), at(0));
  presence.feed("A", tags({"E2"}), at(2500));
  presence.feed("B", tags({"E9"}), at(2500));
  presence.lost("A", at(5000));
  EXPECT_TRUE(presence.isLost("A"));
  // E1 was due before the outage; E2 and the other zone's tag go on as ever.
  EXPECT_EQ(lines(presence.tick(at(60000))),
            (Lines{"departed A E1 @3000 [0..0 x1]", "departed B E9 @5500 [2500..2500 x1]"}));
  ASSERT_EQ(presence.present("A").size(), 1u);

  presence.back("A", at(60000));
  EXPECT_FALSE(presence.isLost("A"));
  EXPECT_TRUE(presence.tick(at(62999)).empty());
  EXPECT_EQ(lines(presence.tick(at(63000))), Lines{"departed A E2 @63000 [2500..2500 x1]"});

  // A round of a lost zone is its return; back() of a zone never lost
  // changes nothing.
  presence.feed("A", tags({"E3"}), at(70000));
  presence.lost("A", at(71000));
  presence.feed("A", tags({}), at(90000));
  EXPECT_FALSE(presence.isLost("A"));
  presence.back("A", at(92000));
  EXPECT_EQ(lines(presence.tick(at(93000))), Lines{"departed A E3 @93000 [70000..70000 x1]"});
}

TEST(Presence, TagsMovedThroughAPortalPassInTheOrderTheyMoved) {
  Presence presence;
  presence.addPortal({"door", "yard", "hall", "in", "out"});
  // E1 goes in, E2 comes out through fields that overlap; E3 stays in the
  // yard; E4 is in the hall only.
  presence.feed("yard", tags({"E1", "E3"}), at(0));
  presence.feed("hall", tags({"E2", "E4"}), at(100));
  EXPECT_EQ(lines(presence.feed("hall", tags({"E1", "E2", "E4"}), at(400))),
            (Lines{"arrived hall E1 @400 [400..400 x1]",
                   "passed hall E1 @400 [400..400 x1] yard→hall in"}));
  EXPECT_EQ(lines(presence.feed("yard", tags({"E1", "E2", "E3"}), at(500))),
            (Lines{"arrived yard E2 @500 [500..500 x1]",
                   "passed yard E2 @500 [500..500 x1] hall→yard out"}));
  // E1 flickers in the hall while it stays in the yard: its yard stay
  // passed once already.
  presence.feed("yard", tags({"E1", "E3"}), at(3000));
  presence.tick(at(3500));
  ASSERT_TRUE(presence.present("hall").empty());
  const Lines again = lines(presence.feed("hall", tags({"E1"}), at(4000)));
  EXPECT_EQ(again, Lines{"arrived hall E1 @4000 [4000..4000 x1]"});
}

TEST(Presence, NoPassageWhenTheOtherSideSawTheTagTooLongAgoOrNotFirst) {
  PresenceOptions options;
  options.departAfter = 1000ms;
  options.passWithin = 5000ms;
  Presence presence(options);
  presence.addPortal({"door", "A", "B", "", ""});
  presence.feed("A", tags({"E1", "E2"}), at(0));
  // E1 left A's field and reached B's 4 s later: gone from A, still a passage.
  EXPECT_EQ(
      lines(presence.feed("B", tags({"E1"}), at(4000))),
      (Lines{"departed A E1 @1000 [0..0 x1]", "departed A E2 @1000 [0..0 x1]",
             "arrived B E1 @4000 [4000..4000 x1]", "passed B E1 @4000 [4000..4000 x1] A→B A→B"}));
  // E2 was last seen in A more than 5 s before.
  EXPECT_EQ(lines(presence.feed("B", tags({"E2"}), at(5001))),
            (Lines{"departed B E1 @5000 [4000..4000 x1]", "arrived B E2 @5001 [5001..5001 x1]"}));
  // Seen by both in the same instant: no side came first.
  presence.feed("A", tags({"E5"}), at(9000));
  EXPECT_EQ(lines(presence.feed("B", tags({"E5"}), at(9000))),
            Lines{"arrived B E5 @9000 [9000..9000 x1]"});
}

TEST(Presence, ReadsTheInjectedClockAndNeverGoesBackInTime) {
  TimePoint now = at(0);
  PresenceOptions options;
  options.clock = [&now] { return now; };
  Presence presence(options);
  Round round;
  round.tags.push_back(Tag{Epc::fromHex("E1")});
  EXPECT_EQ(lines(presence.feed("A", round)), Lines{"arrived A E1 @0 [0..0 x1]"});
  now = at(2000);
  presence.feed("A", round);
  // The clock steps back an hour: the sighting counts at 2000, not before.
  now = at(2000 - 3600000);
  presence.feed("A", round);
  now = at(4999);
  EXPECT_TRUE(presence.tick().empty());
  now = at(5000);
  EXPECT_EQ(lines(presence.tick()), Lines{"departed A E1 @5000 [0..2000 x3]"});
}

TEST(Presence, PresentListsEachZonesTagsInArrivalOrder) {
  Presence presence;
  presence.feed("A", tags({"E2"}), at(0));
  presence.feed("A", tags({"E1", "E2"}), at(100));
  presence.feed("B", tags({"E3"}), at(100));
  const std::vector<PresentTag> inA = presence.present("A");
  ASSERT_EQ(inA.size(), 2u);
  EXPECT_EQ(inA[0].epc.hex(), "E2");
  EXPECT_EQ(inA[0].sightings, 2u);
  EXPECT_EQ(msOf(inA[0].lastSeen), 100);
  EXPECT_EQ(inA[1].epc.hex(), "E1");
  EXPECT_EQ(presence.present("B").size(), 1u);
  EXPECT_TRUE(presence.present("C").empty());
}

TEST(Presence, RefusesSettingsThatMeanNothing) {
  EXPECT_THROW(Presence(PresenceOptions{0, 0ms, 3000ms, 2000ms, {}}), std::invalid_argument);
  EXPECT_THROW(Presence(PresenceOptions{1, 0ms, -1ms, 2000ms, {}}), std::invalid_argument);
  Presence presence;
  EXPECT_THROW(presence.addPortal({"door", "A", "A", "", ""}), std::invalid_argument);
  presence.addPortal({"door", "A", "B", "", ""});
  EXPECT_THROW(presence.addPortal({"back door", "C", "B", "", ""}), std::invalid_argument);
}

}  // namespace
}  // namespace korvane
