// SPDX-License-Identifier: MIT
// korvane-bridge against what a site throws at it: hostile requests, a full
// disk, a long broker outage, a second bridge with a similar prefix.
#include <algorithm>
#include <map>
#include <set>

#include "bridge_fixture.h"

namespace korvane::testing {
namespace {

// EPC of the tag placed in the simulated field at the start of most tests; the second reader in
// the prefix test is given the same one.
const std::string kEpc1 = "E2003412012345678900AA01";

// Scans every message the subscriber has received so far and returns true on the first whose
// correlation data matches; false when none does, including when nothing has arrived.
bool hasReply(const Subscriber &replies, const std::string &correlation) {
  for (const auto &m : replies.messages())
    if (m.correlation == correlation) return true;
  return false;
}

TEST_F(BridgeTest, HostileRequestsAreAnsweredAndARetainedOneIsNotRun) {
  addTag(kEpc1);
  Broker broker(dir);
  broker.start();
  Subscriber replies(dir, broker, prefix + "/reply/#");
  // Waiting on the probe topic confirms the reply subscription is live before any request goes
  // out, so an early reply cannot be missed.
  ASSERT_TRUE(replies.waitSubscribed(broker, prefix + "/reply/probe"));
  // Left retained on cmd before the bridge starts: for whoever was there then.
  ASSERT_EQ(publish(broker, {"-t", prefix + "/cmd", "-r", "-m", R"({"verb":"info"})", "-D",
                             "publish", "correlation-data", "stale"}),
            0);
  // Started only after the retained request sits on cmd, so the broker hands that request to the
  // bridge when the bridge subscribes.
  Child bridge = startBridge(broker.url());
  Subscriber status(dir, broker, prefix + "/status");
  // Requests are sent only once status reports the reader connected, so every case below meets a
  // fully running bridge.
  ASSERT_TRUE(eventually([&] {
    return lastOn(status, prefix + "/status")["reader"]["connected"] == true;
  })) << slurp(bridgeLog());

  struct Case {
    const char *name;
    std::string body;
    const char *errorFragment;
  };
  // Each case targets a different check: 10,000 opening plus 10,000 closing brackets make a body
  // of about 20 KB, expected to fail on size; 5,000 pairs is about 10 KB and expected to fail on
  // depth; 100 levels inside args is small yet still expected to fail on depth.
  const Case cases[] = {
      {"20 KB nested 10,000 deep",
       R"({"verb":"info","args":{"a":)" + std::string(10000, '[') + std::string(10000, ']') + "}}",
       "too large"},
      {"small but nested 5,000 deep", std::string(5000, '[') + std::string(5000, ']'), "deep"},
      {"deep inside the arguments",
       R"({"verb":"info","args":{"a":)" + std::string(100, '[') + std::string(100, ']') + "}}",
       "deep"},
  };
  // Each body goes out from a file with the case name as correlation data and a response topic
  // under reply/, so the reply can be matched to its case.
  for (const Case &c : cases) {
    spit(dir / "request.json", c.body);
    ASSERT_EQ(publish(broker, {"-t", prefix + "/cmd", "-f", (dir / "request.json").string(), "-D",
                               "publish", "correlation-data", c.name, "-D", "publish",
                               "response-topic", prefix + "/reply/t"}),
              0)
        << slurp(dir / "pub.err");
    // Also stops waiting if the bridge has exited, so a crash fails at once instead of running out
    // the timeout.
    ASSERT_TRUE(eventually([&] {
      return hasReply(replies, c.name) || bridge.wait(0ms).has_value();
    })) << c.name
        << ": " << slurp(bridgeLog());
    // An empty optional from wait(0ms) means the process is still running.
    ASSERT_FALSE(bridge.wait(0ms)) << c.name << " ended the bridge:\n" << slurp(bridgeLog());
    const Json reply = replyTo(replies, c.name);
    EXPECT_EQ(reply["ok"], false) << c.name;
    EXPECT_NE(reply.value("error", std::string()).find(c.errorFragment), std::string::npos)
        << c.name << ": " << reply;
  }
  // Far too large: the broker drops it, as the bridge's CONNECT asked, so
  // that it never reaches the bridge's memory.
  spit(dir / "request.json",
       R"({"verb":"info","args":{"a":")" + std::string(4 << 20, 'x') + "\"}}");
  // 4 << 20 is 4,194,304 bytes of 'x' plus the JSON around them.
  ASSERT_EQ(publish(broker, {"-t", prefix + "/cmd", "-f", (dir / "request.json").string(), "-D",
                             "publish", "correlation-data", "4 MB"}),
            0);
  // Still answering, and the retained request was never run.
  ASSERT_EQ(publish(broker, {"-t", prefix + "/cmd", "-m", R"({"verb":"info"})", "-D", "publish",
                             "correlation-data", "now"}),
            0);
  // A reply to "now" shows the bridge still answers after the 4 MB publish.
  ASSERT_TRUE(eventually([&] { return hasReply(replies, "now"); })) << slurp(bridgeLog());
  EXPECT_EQ(replyTo(replies, "now")["ok"], true);
  EXPECT_FALSE(hasReply(replies, "4 MB"));
  EXPECT_FALSE(hasReply(replies, "stale"));

  // Nor at the next start.
  ASSERT_EQ(bridge.stop(SIGTERM), 0);
  // Same broker and the retained request is still on cmd, so this start receives it again on
  // subscribing.
  Child again = startBridge(broker.url());
  // find differs from rfind only when the phrase occurs at least twice: once from the first run
  // and once from this one. With no occurrence both give npos and the wait goes on.
  ASSERT_TRUE(eventually([&] {
    return slurp(bridgeLog()).find("connected to the broker") !=
           slurp(bridgeLog()).rfind("connected to the broker");
  }));
  // Gives the retained request a second in which it would have been answered if run.
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(again.wait(0ms));
  EXPECT_FALSE(hasReply(replies, "stale"));
}

// RLIMIT_FSIZE makes the spool's file refuse to grow, as a full disk would,
// without a mount: the bridge's other files stay small.
TEST_F(BridgeTest, AFullSpoolStopsTheRoundsAndNoNumberIsUsedTwice) {
  addTag(kEpc1);
  Broker broker(dir);
  broker.start();
  Subscriber all(dir, broker, prefix + "/#");
  ASSERT_TRUE(all.waitSubscribed(broker, prefix + "/probe"));
  // With the launcher set, the bridge starts under prlimit with a 24,576-byte (24 KB) limit on the
  // size of any file it writes.
  launcher = {"prlimit", "--fsize=24576"};
  Child full = startBridge(broker.url());
  // A longer 20 s wait, since the spool first has to grow to the limit.
  ASSERT_TRUE(
      eventually([&] { return !lastOn(all, prefix + "/status")["spool_error"].is_null(); }, 20s))
      << slurp(bridgeLog());
  // "File too large" is the strerror text for EFBIG, the error a write past RLIMIT_FSIZE returns.
  EXPECT_NE(
      lastOn(all, prefix + "/status")["spool_error"].get<std::string>().find("File too large"),
      std::string::npos);
  ASSERT_TRUE(
      eventually([&] { return !lastOn(all, prefix + "/health")["spool_error"].is_null(); }));
  // No new numbers while nothing can be written.
  const size_t seen = all.on(prefix + "/tags").size();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(all.on(prefix + "/tags").size(), seen);
  EXPECT_TRUE(full.wait(0ms) == std::nullopt) << slurp(bridgeLog());
  ASSERT_EQ(full.stop(SIGTERM), 0) << slurp(bridgeLog());

  // Maps each number from the limited run to its payload; a number sent twice keeps the later
  // payload.
  std::map<uint64_t, std::string> first;
  for (const auto &m : all.on(prefix + "/tags")) first[m.json()["seq"]] = m.payload;
  // Fewer than 21 distinct numbers would make the reuse check below too weak to mean much.
  ASSERT_GT(first.size(), 20u);
  const size_t before = all.on(prefix + "/tags").size();
  // Cleared so the second run has no file size limit and its spool can grow again.
  launcher.clear();
  Child again = startBridge(broker.url());
  ASSERT_TRUE(eventually([&] { return all.on(prefix + "/tags").size() > before + 20; }))
      << slurp(bridgeLog());
  const auto later = all.on(prefix + "/tags");
  // Only messages from the second run are checked against the first.
  for (size_t i = before; i < later.size(); ++i) {
    const uint64_t seq = later[i].json()["seq"];
    // Sent again from the spool is fine; the same number on another event is not.
    if (first.count(seq)) {
      EXPECT_EQ(later[i].payload, first[seq]) << "seq " << seq << " reused";
    }
  }
  EXPECT_TRUE(lastOn(all, prefix + "/status")["spool_error"].is_null());
}

// The spool is held to 50 events at a 5 interval, so a 5 s broker outage produces far more events
// than it can keep.
TEST_F(BridgeTest, AnOutageSendsOnlyWhatTheSpoolKeptAndInOrder) {
  addTag(kEpc1);
  Broker broker(dir);
  broker.start();
  Subscriber events(dir, broker, prefix + "/#", "outage");
  ASSERT_TRUE(events.waitSubscribed(broker, prefix + "/probe"));
  constexpr int kLimit = 50;
  Child bridge =
      startBridge(broker.url(), {"--interval", "5", "--spool-limit", std::to_string(kLimit)});
  ASSERT_TRUE(eventually([&] { return events.on(prefix + "/tags").size() > 20; }));
  // The subscriber is stopped with the broker and replaced afterwards, so events holds only what
  // arrived before the outage.
  broker.stop();
  events.stop();
  std::this_thread::sleep_for(5s);  // far more rounds than the spool keeps
  broker.start();
  Subscriber back(dir, broker, prefix + "/#", "outage");
  ASSERT_TRUE(eventually(
      [&] {
        const Json h = lastOn(back, prefix + "/health");
        // One reconnect and fewer than 25 pending means the bridge is back and has started
        // draining the spool.
        return h.is_object() && h["reconnects"] == 1 && h["spool_pending"].get<int>() < kLimit / 2;
      },
      15s))
      << slurp(bridgeLog());
  // Emptying the field stops new events, so the spool can drain to 0 and next_seq stops moving.
  field->clear();
  ASSERT_TRUE(eventually([&] { return lastOn(back, prefix + "/health")["spool_pending"] == 0; }));
  const Json health = lastOn(back, prefix + "/health");
  // The highest number handed out, one below the next to be assigned.
  const uint64_t last = health["next_seq"].get<uint64_t>() - 1;
  const uint64_t dropped = health["dropped"];
  ASSERT_GT(dropped, 200u) << "the outage was too short to fill the spool";

  // Numbers in arrival order, from before the outage first and then after it.
  std::vector<uint64_t> order;
  for (const auto *list : {&events, &back})
    for (uint64_t seq : seqs(list->on(prefix + "/tags"))) order.push_back(seq);
  const std::set<uint64_t> distinct(order.begin(), order.end());
  ASSERT_EQ(*distinct.rbegin(), last);
  // The dropped never travel: at most the few already on their way when
  // the broker went.
  EXPECT_LE(distinct.size(), last - dropped + 100) << last << " made, " << dropped << " dropped";
  // Each event first arrives after every lower one that arrives at all.
  std::set<uint64_t> arrived;
  // insert(...).second is true only on a first arrival, which must then be the largest in the set;
  // the order 5, 7, 6 fails at 6. Repeats are skipped.
  for (uint64_t seq : order) {
    if (arrived.insert(seq).second && seq != *arrived.rbegin())
      ADD_FAILURE() << "seq " << seq << " first arrived after " << *arrived.rbegin();
  }
  // What is missing is the dropped, oldest first: one run of numbers, no
  // kept event lost after it.
  std::vector<uint64_t> missing;
  // Every number from 1 to last that never arrived.
  for (uint64_t seq = 1; seq <= last; ++seq)
    if (!distinct.count(seq)) missing.push_back(seq);
  EXPECT_EQ(missing.size(), dropped);  // counted as dropped: exactly what never came
  if (!missing.empty()) {
    std::string runs;
    // Builds the start of each run for the failure message; missing 3, 4, 5, 9 gives " from 3 from
    // 9".
    for (size_t i = 0; i < missing.size(); ++i)
      if (i == 0 || missing[i] != missing[i - 1] + 1) runs += " from " + std::to_string(missing[i]);
    // The missing numbers form a single unbroken run exactly when back − front + 1 equals their
    // count.
    EXPECT_EQ(missing.back() - missing.front() + 1, missing.size()) << "missing:" << runs;
  }
}

// The two prefixes differ only in '/' versus '-', so client IDs derived from them must not
// collide.
TEST_F(BridgeTest, PrefixesThatLookAlikeKeepTheirOwnSessions) {
  addTag(kEpc1);
  Broker broker(dir);
  broker.start();
  Subscriber all(dir, broker, "site/#");
  ASSERT_TRUE(all.waitSubscribed(broker, "site/probe"));
  // A reader of its own for the second.
  auto second = std::make_shared<sim::Reader>();
  auto secondField = std::make_shared<sim::TagField>();
  sim::installTagField(*second, secondField);
  secondField->add(sim::G2Tag::make(epcBytes(kEpc1)));
  simulator.attach(kCom + 1, second);
  Child slash = startBridge(broker.url(), {"--prefix", "site/door1"});
  // Its own spool directory keeps the two bridges from sharing spool files.
  Child dash = startBridge(broker.url(), {"--prefix", "site-door1", "--reader", "COM6",
                                          "--spool-dir", (dir / "spool2").string()});
  Subscriber dashed(dir, broker, "site-door1/#");
  ASSERT_TRUE(eventually([&] {
    return all.on("site/door1/tags").size() > 20 && dashed.on("site-door1/tags").size() > 20;
  })) << slurp(bridgeLog());
  // "already connected" in the broker log would mean one client ID took over another session.
  EXPECT_EQ(slurp(broker.log()).find("already connected"), std::string::npos)
      << slurp(broker.log());
  EXPECT_EQ(lastOn(all, "site/door1/status")["status"], "online");
  EXPECT_EQ(lastOn(dashed, "site-door1/status")["status"], "online");
  EXPECT_EQ(slash.stop(SIGTERM), 0);
  EXPECT_EQ(dash.stop(SIGTERM), 0);
  for (const std::string topic : {"site/door1/status", "site-door1/status"}) {
    // Subscribed after both bridges stopped, so any status it receives must be retained, and that
    // retained status must read offline.
    Subscriber late(dir, broker, topic);
    ASSERT_TRUE(eventually([&] { return !late.messages().empty(); })) << topic;
    EXPECT_EQ(late.messages().back().json()["status"], "offline") << topic;
  }

  // The config's client_id wins over the one made from the prefix.
  spit(dir / "bridge.toml", "[broker]\nclient_id = \"door-one\"\n");
  // The broker log names the client ID after " as ", which shows which ID this bridge connected
  // with.
  Child named = startBridge(broker.url(), {"--config", (dir / "bridge.toml").string()});
  ASSERT_TRUE(eventually([&] {
    return slurp(broker.log()).find("New client connected from 127.0.0.1") != std::string::npos &&
           slurp(broker.log()).find(" as door-one ") != std::string::npos;
  })) << slurp(broker.log());
}

// Each case points at port 1 on the loopback address, so no case ever reaches a broker; the exit
// status and message come from argument and config checks alone.
TEST_F(BridgeTest, MistakesAtStartSayWhyAndEndWithStatus2) {
  spit(dir / "baud.toml", "[reader]\nbaud = 12345\n");
  spit(dir / "interval.toml", "[reader]\ninterval_ms = -1\n");
  const std::string missing = (dir / "missing").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;  // on standard error, or standard output for status 0
  };
  const Case cases[] = {
      {{"--config", (dir / "baud.toml").string()}, 2, "baud.toml:2: reader.baud takes 9600"},
      {{"--config", (dir / "interval.toml").string()}, 2, "interval.toml:2: reader.interval_ms"},
      {{"--baud", "12345"}, 2, "--baud takes 9600"},
      {{"--config", missing}, 2, "cannot open " + missing + ": No such file or directory"},
      {{"--username", "u", "--password-file", missing},
       2,
       "cannot read the password file " + missing + ": No such file or directory"},
      {{"--broker", "mqtts://127.0.0.1:1", "--ca-file", missing},
       2,
       "cannot read " + missing + ": No such file or directory"},
      {{"--check-config", "--prefix", "site/door1"}, 0, "the config is good"},
      {{"--check-config", "--interval", "-5"}, 2, "--interval"},
      {{"--check-config", "--prefix", "$SYS/door1"}, 2, "must not begin with $ or /"},
      {{"--check-config", "--prefix", "/site/door1"}, 2, "must not begin with $ or /"},
      {{"--check-config", "--prefix", "site//door1"}, 2, "an empty level"},
      {{"--reader", "COM13"}, 2, "the reader port takes COM1 to COM12"},
  };
  for (const Case &c : cases) {
    // Both output files are removed so each case reads only its own run.
    fs::remove(bridgeLog());
    fs::remove(dir / "bridge.out");
    std::vector<std::string> args = {"--broker", "mqtt://127.0.0.1:1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Child bridge = startBridge("mqtt://127.0.0.1:1", args);
    EXPECT_EQ(bridge.wait(10s), c.status) << c.args.back() << ": " << slurp(bridgeLog());
    // Failing cases (nonzero status) are checked against the bridge log, which holds standard
    // error; the status 0 case is checked against bridge.out.
    const std::string output = slurp(c.status ? bridgeLog() : dir / "bridge.out");
    EXPECT_NE(output.find(c.said), std::string::npos) << c.args.back() << " said " << output;
  }
}

}  // namespace
}  // namespace korvane::testing
