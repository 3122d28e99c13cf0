// SPDX-License-Identifier: MIT
// Presence: one table of tags per zone, each tag a candidate, present, or
// gone (kept only as long as a portal may still need where it was).
#include "korvane/presence.hpp"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace korvane {

using TimePoint = std::chrono::system_clock::time_point;

namespace {

// A tag moves from Candidate to Present once it has been sighted `confirm` times within the
// confirm window; a departure turns it Gone, and a Gone entry stays only while a portal might
// still ask about it.
enum class Stage : uint8_t { Candidate, Present, Gone };

// One tag's record in one zone; `seen` is filled only while the tag is a Candidate and is cleared
// when it becomes Present.
struct Entry {
  Stage stage = Stage::Candidate;
  TimePoint firstSeen, lastSeen;
  unsigned sightings = 0;
  uint64_t round = 0;          // the last round that counted it
  uint64_t arrival = 0;        // arrival order, for present()
  bool passedOn = false;       // this stay started a passage already
  std::deque<TimePoint> seen;  // a candidate's sightings within the window
};

// `portal` stays -1 unless some portal names this zone; addPortal and State::zone set it whichever
// of the two is called first.
struct Zone {
  std::string name;
  std::unordered_map<Epc, Entry> tags;
  bool lost = false;
  TimePoint lostAt;
  TimePoint backAt = TimePoint::min();  // missing tags depart counting from here
  int portal = -1;                      // index into State::portals
};

}  // namespace

// `rounds` and `arrivals` are shared by all zones, so a tag's `round` and `arrival` values compare
// across every zone.
struct Presence::State {
  PresenceOptions options;
  // Filled in by the constructor: a zero option falls back to departAfter.
  std::chrono::milliseconds confirmWithin{0};
  std::vector<Zone> zones;  // few: a linear search beats a map
  std::vector<Portal> portals;
  TimePoint latest = TimePoint::min();
  uint64_t rounds = 0, arrivals = 0;

  Zone *find(std::string_view name) {
    for (Zone &zone : zones)
      if (zone.name == name) return &zone;
    return nullptr;
  }
  const Zone *find(std::string_view name) const { return const_cast<State *>(this)->find(name); }
  // Creates a zone on its first mention and links it to a portal added earlier; addPortal allows a
  // zone in only one portal, so at most one index matches.
  Zone &zone(std::string_view name) {
    if (Zone *found = find(name)) return *found;
    zones.push_back(Zone{std::string(name), {}, false, {}, TimePoint::min(), -1});
    Zone &added = zones.back();
    for (size_t i = 0; i < portals.size(); ++i)
      if (portals[i].zoneA == name || portals[i].zoneB == name) added.portal = static_cast<int>(i);
    return added;
  }

  // Clocks step back (NTP, a caller's mix of sources); events never do.
  TimePoint monotonic(TimePoint when) {
    // Example: feeds stamped 10:00:05 and then 10:00:03 are both handled as 10:00:05, so departure
    // times and sighting windows never run backwards.
    latest = std::max(latest, when);
    return latest;
  }

  // After a lost zone comes back, its tags get a fresh departAfter counted from `backAt`. Example:
  // last seen 10:00, back 10:05, departAfter 30 s gives a departure no earlier than 10:05:30.
  TimePoint missingSince(const Zone &zone, const Entry &entry) const {
    return std::max(entry.lastSeen, zone.backAt);
  }

  static PresenceEvent event(PresenceEvent::Kind kind, const Zone &zone, const Epc &epc,
                             const Entry &entry, TimePoint time) {
    PresenceEvent made;
    made.kind = kind;
    made.zone = zone.name;
    made.epc = epc;
    made.time = time;
    made.firstSeen = entry.firstSeen;
    made.lastSeen = entry.lastSeen;
    made.sightings = entry.sightings;
    return made;
  }

  // A departure is stamped with the time it became due, not with `now`, so a late tick still
  // reports accurate times; events are then sorted by that time, and by arrival order on ties.
  void depart(TimePoint now, std::vector<PresenceEvent> &events) {
    std::vector<std::pair<uint64_t, PresenceEvent>> due;  // with arrival order, for ties
    for (Zone &zone : zones) {
      // A lost zone departs only what was due before it was lost.
      const TimePoint limit = zone.lost ? std::min(now, zone.lostAt) : now;
      for (auto it = zone.tags.begin(); it != zone.tags.end();) {
        Entry &entry = it->second;
        const TimePoint since = missingSince(zone, entry);
        bool erase = false;
        // Example: missing since 10:00:00 with departAfter 5 s departs on any call at or after
        // 10:00:05, stamped 10:00:05.
        if (entry.stage == Stage::Present && since + options.departAfter <= limit) {
          due.emplace_back(entry.arrival, event(PresenceEvent::Kind::Departed, zone, it->first,
                                                entry, since + options.departAfter));
          entry.stage = Stage::Gone;
        }
        // A candidate with no sighting in the last confirm window is forgotten, together with its
        // partial count.
        if (entry.stage == Stage::Candidate) erase = since + confirmWithin < limit;
        // Only a portal asks later where a departed tag was.
        if (entry.stage == Stage::Gone)
          erase = zone.portal < 0 || entry.lastSeen + options.passWithin < now;
        it = erase ? zone.tags.erase(it) : std::next(it);
      }
    }
    std::sort(due.begin(), due.end(), [](const auto &a, const auto &b) {
      return a.second.time != b.second.time ? a.second.time < b.second.time : a.first < b.first;
    });
    for (auto &[order, departed] : due) events.push_back(std::move(departed));
  }

  // A passage into `zone` when the other side of its portal saw the tag
  // before this stay began, and lately.
  void pass(Zone &zone, const Epc &epc, const Entry &entry, TimePoint now,
            std::vector<PresenceEvent> &events) {
    if (zone.portal < 0) return;
    const Portal &portal = portals[static_cast<size_t>(zone.portal)];
    const bool intoB = portal.zoneB == zone.name;
    Zone *other = find(intoB ? portal.zoneA : portal.zoneB);
    if (!other) return;
    const auto found = other->tags.find(epc);
    if (found == other->tags.end()) return;
    Entry &origin = found->second;
    // A candidate on the other side is not evidence; `passedOn` makes one stay there yield at most
    // one passage.
    if (origin.stage == Stage::Candidate || origin.passedOn) return;
    // The origin must have begun strictly before this stay and have been seen within passWithin of
    // now.
    if (!(origin.firstSeen < entry.firstSeen) || now - origin.lastSeen > options.passWithin) return;
    origin.passedOn = true;
    PresenceEvent passed = event(PresenceEvent::Kind::Passed, zone, epc, entry, now);
    passed.portal = portal.name;
    passed.from = other->name;
    // A portal's own direction label is preferred; the arrow text is built only when that label is
    // empty.
    passed.direction = intoB ? portal.aToB : portal.bToA;
    // U+2192 RIGHTWARDS ARROW in UTF-8.
    if (passed.direction.empty()) passed.direction = other->name + "\xE2\x86\x92" + zone.name;
    events.push_back(std::move(passed));
  }

  void sight(Zone &zone, const Epc &epc, TimePoint now, std::vector<PresenceEvent> &events) {
    auto [it, added] = zone.tags.try_emplace(epc);
    Entry &entry = it->second;
    // A Gone tag seen again starts over as a fresh candidate, which also clears `passedOn`.
    if (added || entry.stage == Stage::Gone) entry = Entry{};
    // feed increments `rounds` before sighting, so an EPC listed twice in one call counts once; a
    // new entry's round 0 never equals `rounds`.
    if (!added && entry.round == rounds) return;  // twice in one round
    entry.round = rounds;
    entry.lastSeen = now;
    // A present tag only refreshes `lastSeen` and its count; confirmation no longer applies.
    if (entry.stage == Stage::Present) {
      ++entry.sightings;
      return;
    }
    entry.seen.push_back(now);
    while (entry.seen.front() + confirmWithin < now) entry.seen.pop_front();
    entry.firstSeen = entry.seen.front();
    entry.sightings = static_cast<unsigned>(entry.seen.size());
    if (entry.sightings < options.confirm) return;
    entry.seen.clear();
    entry.stage = Stage::Present;
    entry.arrival = ++arrivals;
    events.push_back(event(PresenceEvent::Kind::Arrived, zone, epc, entry, now));
    // Arrived is pushed before Passed, so a caller sees the arrival first.
    pass(zone, epc, entry, now, events);
  }
};

std::string_view name(PresenceEvent::Kind kind) {
  switch (kind) {
    case PresenceEvent::Kind::Arrived:
      return "arrived";
    case PresenceEvent::Kind::Departed:
      return "departed";
    case PresenceEvent::Kind::Passed:
      return "passed";
  }
  return "";
}

// Checks the options before moving them; a confirm window of zero becomes departAfter.
Presence::Presence(PresenceOptions options) : state_(std::make_unique<State>()) {
  using std::chrono::milliseconds;
  if (options.confirm == 0) throw std::invalid_argument("confirm must be at least 1 round");
  if (options.confirmWithin < milliseconds(0) || options.departAfter < milliseconds(0) ||
      options.passWithin < milliseconds(0))
    throw std::invalid_argument("a presence time span cannot be negative");
  state_->confirmWithin =
      options.confirmWithin == milliseconds(0) ? options.departAfter : options.confirmWithin;
  state_->options = std::move(options);
}

Presence::~Presence() = default;
Presence::Presence(Presence &&) noexcept = default;
Presence &Presence::operator=(Presence &&) noexcept = default;

// An injected clock, when set, replaces the system clock for every overload without a time.
TimePoint Presence::now() const {
  return state_->options.clock ? state_->options.clock() : std::chrono::system_clock::now();
}

// Rejects a portal that reuses any zone, which is what lets each Zone hold a single portal index;
// zones that already exist are linked here.
void Presence::addPortal(Portal portal) {
  if (portal.zoneA == portal.zoneB) throw std::invalid_argument("a portal joins two zones");
  for (const Portal &known : state_->portals)
    for (const std::string *zone : {&portal.zoneA, &portal.zoneB})
      if (known.zoneA == *zone || known.zoneB == *zone)
        throw std::invalid_argument("zone " + *zone + " is in a portal already");
  state_->portals.push_back(std::move(portal));
  const Portal &added = state_->portals.back();
  for (Zone &zone : state_->zones)
    if (zone.name == added.zoneA || zone.name == added.zoneB)
      zone.portal = static_cast<int>(state_->portals.size() - 1);
}

// Departures due up to `when` are emitted before this round's arrivals. Feeding a lost zone brings
// it back first, so its missing tags count from now.
std::vector<PresenceEvent> Presence::feed(std::string_view zone, View<Epc> epcs, TimePoint when) {
  State &state = *state_;
  when = state.monotonic(when);
  std::vector<PresenceEvent> events;
  state.depart(when, events);
  Zone &fed = state.zone(zone);
  if (fed.lost) back(zone, when);
  ++state.rounds;
  for (const Epc &epc : epcs) state.sight(fed, epc, when, events);
  return events;
}

// Only the EPCs of a round matter to presence.
std::vector<PresenceEvent> Presence::feed(std::string_view zone, const Round &round,
                                          TimePoint when) {
  std::vector<Epc> epcs;
  epcs.reserve(round.size());
  for (const Tag &tag : round) epcs.push_back(tag.epc);
  return feed(zone, View<Epc>(epcs), when);
}

std::vector<PresenceEvent> Presence::feed(std::string_view zone, const Round &round) {
  return feed(zone, round, now());
}

std::vector<PresenceEvent> Presence::feed(std::string_view zone, View<Epc> epcs) {
  return feed(zone, epcs, now());
}

// Reports departures when no round arrives; it never creates zones.
std::vector<PresenceEvent> Presence::tick(TimePoint when) {
  std::vector<PresenceEvent> events;
  state_->depart(state_->monotonic(when), events);
  return events;
}

std::vector<PresenceEvent> Presence::tick() {
  return tick(now());
}

// Repeated calls keep the first `lostAt`, so a longer outage cannot push later departures forward.
void Presence::lost(std::string_view zone, TimePoint when) {
  Zone &gone = state_->zone(zone);
  if (gone.lost) return;
  gone.lost = true;
  gone.lostAt = state_->monotonic(when);
}

void Presence::lost(std::string_view zone) {
  lost(zone, now());
}

// Unknown zones are ignored rather than created.
void Presence::back(std::string_view zone, TimePoint when) {
  Zone *returned = state_->find(zone);
  // A zone that was never lost keeps its count: back() must not delay it.
  if (!returned || !returned->lost) return;
  returned->lost = false;
  returned->backAt = state_->monotonic(when);
}

void Presence::back(std::string_view zone) {
  back(zone, now());
}

// A zone that was never mentioned is not lost.
bool Presence::isLost(std::string_view zone) const {
  const Zone *found = state_->find(zone);
  return found && found->lost;
}

// Sorted by arrival because the unordered map's iteration order carries no meaning; an unknown
// zone yields an empty list.
std::vector<PresentTag> Presence::present(std::string_view zone) const {
  std::vector<std::pair<uint64_t, PresentTag>> found;
  if (const Zone *in = state_->find(zone))
    for (const auto &[epc, entry] : in->tags)
      if (entry.stage == Stage::Present)
        found.push_back(
            {entry.arrival, PresentTag{epc, entry.firstSeen, entry.lastSeen, entry.sightings}});
  std::sort(found.begin(), found.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<PresentTag> tags;
  tags.reserve(found.size());
  for (auto &[order, tag] : found) tags.push_back(std::move(tag));
  return tags;
}

}  // namespace korvane
