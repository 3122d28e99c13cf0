// SPDX-License-Identifier: MIT
// korvane-bridge against what a site does to it: a disk that fills, broker
// restarts at full speed, a burst of requests, a /proc that hides the boot.
#include <sys/mount.h>

#include <algorithm>
#include <set>

#include "bridge_fixture.h"

namespace korvane::testing {
namespace {

const std::string kEpc1 = "E2003412012345678900AA01";

// A tmpfs of its own at `path`, as a small data partition; root only.
class SmallDisk {
 public:
  SmallDisk(const fs::path &path, const std::string &size) : path_(path) {
    fs::create_directories(path);
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path path_;
  bool mounted_ = false;
};

TEST_F(BridgeTest, ASpoolThatFilledItsDiskRecoversOnceTheBrokerTookTheBacklog) {
  SmallDisk disk(dir / "disk", "512k");
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a tmpfs";
  // Most of the disk taken by something else: the spool's own limit (half
  // the disk) is more than is left.
  spit(dir / "disk/other", std::string(400 * 1024, 'x'));
  addTag(kEpc1);
  Broker broker(dir);
  Child bridge =
      startBridge(broker.url(), {"--interval", "2", "--spool-dir", (dir / "disk/spool").string()});
  ASSERT_TRUE(eventually(
      [&] { return slurp(bridgeLog()).find("cannot write the spool") != std::string::npos; }, 20s))
      << slurp(bridgeLog());
  broker.start();
  Subscriber all(dir, broker, prefix + "/#");
  ASSERT_TRUE(eventually(
      [&] {
        const Json health = lastOn(all, prefix + "/health");
        return health.is_object() && health["spool_error"].is_null() &&
               health["spool_pending"].get<int>() < 100;
      },
      20s))
      << lastOn(all, prefix + "/health") << "\n"
      << slurp(bridgeLog());
  const Json health = lastOn(all, prefix + "/health");
  EXPECT_GT(health["rounds_not_spooled"].get<int>(), 0) << health;
  // New rounds are numbered and sent again.
  const uint64_t before = health["next_seq"];
  ASSERT_TRUE(eventually([&] {
    const auto seqs = BridgeTest::seqs(all.on(prefix + "/tags"));
    return !seqs.empty() && seqs.back() > before + 50;
  })) << slurp(bridgeLog());
  EXPECT_NE(slurp(bridgeLog()).find("the spool takes events again"), std::string::npos);
  for (const char *leftover : {"seq.new", "spool.log.new"})
    EXPECT_FALSE(fs::exists(dir / "disk/spool" / leftover)) << leftover;

  // A restart on the still crowded disk runs, rather than exit 3 for ever.
  ASSERT_EQ(bridge.stop(SIGTERM), 0) << slurp(bridgeLog());
  const size_t sent = all.on(prefix + "/tags").size();
  Child again =
      startBridge(broker.url(), {"--interval", "2", "--spool-dir", (dir / "disk/spool").string()});
  ASSERT_TRUE(eventually([&] { return all.on(prefix + "/tags").size() > sent + 50; }))
      << slurp(bridgeLog());
  EXPECT_FALSE(again.wait(0ms));
}

TEST_F(BridgeTest, AfterBrokerRestartsAtFullSpeedNoEventArrivesAfterANewerOne) {
  addTag(kEpc1);
  Broker broker(dir);
  broker.start();
  std::vector<std::unique_ptr<Subscriber>> sessions;
  sessions.push_back(std::make_unique<Subscriber>(dir, broker, prefix + "/#", "in-order"));
  ASSERT_TRUE(sessions.back()->waitSubscribed(broker, prefix + "/probe"));
  Child bridge = startBridge(broker.url(), {"--interval", "0"});
  for (int restart = 0; restart < 4; ++restart) {
    ASSERT_TRUE(eventually([&] { return sessions.back()->on(prefix + "/tags").size() > 200; }))
        << slurp(bridgeLog());
    broker.stop();
    sessions.back()->stop();
    broker.start();
    sessions.push_back(std::make_unique<Subscriber>(dir, broker, prefix + "/#", "in-order"));
  }
  ASSERT_TRUE(eventually([&] { return sessions.back()->on(prefix + "/tags").size() > 200; }));
  // A consumer that keeps the highest seq seen must never be handed an
  // older one it has not seen: a repeat of a seen one is QoS 1's right.
  std::set<uint64_t> seen;
  uint64_t highest = 0, late = 0;
  for (const auto &session : sessions)
    for (uint64_t seq : seqs(session->on(prefix + "/tags"))) {
      if (seq < highest && !seen.count(seq) && late++ == 0)
        ADD_FAILURE() << "seq " << seq << " arrived after " << highest;
      seen.insert(seq);
      highest = std::max(highest, seq);
    }
  EXPECT_EQ(late, 0u);
}

TEST_F(BridgeTest, ABurstOfRequestsIsAnsweredBusyAndTheEventsKeepComing) {
  addTag(kEpc1);
  Broker broker(dir);
  broker.start();
  Subscriber all(dir, broker, prefix + "/#");
  ASSERT_TRUE(all.waitSubscribed(broker, prefix + "/probe"));
  Child bridge = startBridge(broker.url());
  ASSERT_TRUE(eventually([&] { return all.on(prefix + "/tags").size() > 5; }));
  constexpr int kRequests = 300;
  std::string lines;
  for (int i = 0; i < kRequests; ++i)
    lines += R"({"verb":"inventory"})"
             "\n";
  spit(dir / "burst.txt", lines);
  const std::string pub = "mosquitto_pub -h 127.0.0.1 -p " + std::to_string(broker.port()) +
                          " -V mqttv5 -q 1 -t " + prefix + "/cmd -l < " +
                          (dir / "burst.txt").string();
  ASSERT_EQ(Child({"sh", "-c", pub}, dir / "pub.out", dir / "pub.err").wait(), 0)
      << slurp(dir / "pub.err");
  // Until every request has its answer, events never stop for long.
  auto replies = [&] { return all.on(prefix + "/reply"); };
  size_t events = all.on(prefix + "/tags").size();
  auto lastEvent = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration longest{};
  const auto until = lastEvent + 60s;
  while (replies().size() < kRequests && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(50ms);
    const auto now = std::chrono::steady_clock::now();
    if (const size_t count = all.on(prefix + "/tags").size(); count > events) {
      events = count;
      lastEvent = now;
    }
    longest = std::max(longest, now - lastEvent);
  }
  ASSERT_EQ(replies().size(), size_t{kRequests}) << slurp(bridgeLog());
  size_t busy = 0, ran = 0;
  for (const auto &reply : replies()) {
    const Json answer = reply.json();
    if (answer.value("busy", false)) ++busy;
    if (answer.value("ok", false)) ++ran;
  }
  EXPECT_GT(busy, kRequests / 2u);
  EXPECT_GT(ran, 0u);
  EXPECT_EQ(busy + ran, size_t{kRequests});
  // Seconds, against minutes when every request went before the rounds.
  EXPECT_LT(longest, 3s);
  EXPECT_TRUE(eventually([&] {
    const Json health = lastOn(all, prefix + "/health");
    return health.is_object() && health["busy_replies"] == busy;
  })) << lastOn(all, prefix + "/health");
}

TEST_F(BridgeTest, ARequestRunsOnlyWhenSentAndNotRetained) {
  addTag(kEpc1);
  Broker broker(dir);
  broker.start();
  Subscriber replies(dir, broker, prefix + "/reply/#");
  ASSERT_TRUE(replies.waitSubscribed(broker, prefix + "/reply/probe"));
  Child bridge = startBridge(broker.url());
  auto ask = [&](const std::string &correlation, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "-t",      prefix + "/cmd",    "-m",       R"({"verb":"info"})", "-D",
        "publish", "correlation-data", correlation};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(publish(broker, args), 0);
  };
  ASSERT_TRUE(eventually([&] {
    ask("up");
    return !replyTo(replies, "up").is_null();
  })) << slurp(bridgeLog());
  // Retained while the bridge listens: the broker clears the flag on live
  // delivery unless asked to keep it.
  ask("retained", {"-r"});
  ask("after");
  ASSERT_TRUE(eventually([&] { return !replyTo(replies, "after").is_null(); }));
  EXPECT_TRUE(replyTo(replies, "retained").is_null()) << replyTo(replies, "retained");
  ASSERT_EQ(publish(broker, {"-t", prefix + "/cmd", "-r", "-n"}), 0);  // clear it

  // Queued in the bridge's session while it was away: refused, not run late.
  ASSERT_EQ(bridge.stop(SIGTERM), 0);
  ask("while away");
  Child again = startBridge(broker.url());
  ASSERT_TRUE(eventually([&] { return !replyTo(replies, "while away").is_null(); }))
      << slurp(bridgeLog());
  const Json late = replyTo(replies, "while away");
  EXPECT_EQ(late["ok"], false);
  EXPECT_NE(late.value("error", "").find("while the bridge was away"), std::string::npos) << late;
  ask("now");
  ASSERT_TRUE(eventually([&] { return !replyTo(replies, "now").is_null(); }));
  EXPECT_EQ(replyTo(replies, "now")["ok"], true) << replyTo(replies, "now");
}

TEST_F(BridgeTest, RefusedEventsAreSaidOnceKeptAndSentInOrderOnceAllowed) {
  addTag(kEpc1);
  // Anonymous clients may do all but publish the events.
  const fs::path acl = dir / "acl";
  spit(acl, "topic read " + prefix + "/#\ntopic write " + prefix + "/status\ntopic write " +
                prefix + "/health\ntopic write " + prefix + "/probe\n");
  Broker broker(dir,
                "allow_anonymous true\nmax_queued_messages 1000\nacl_file " + acl.string() + "\n");
  broker.start();
  Subscriber all(dir, broker, prefix + "/#");
  ASSERT_TRUE(all.waitSubscribed(broker, prefix + "/probe"));
  Child bridge = startBridge(broker.url());
  // mosquitto also drops the connection on each refused publish.
  ASSERT_TRUE(eventually([&] {
    const Json health = lastOn(all, prefix + "/health");
    return health.is_object() && health["refused"].get<int>() > 0;
  })) << lastOn(all, prefix + "/health")
      << slurp(bridgeLog());
  ASSERT_TRUE(
      eventually([&] { return lastOn(all, prefix + "/status")["events_refused"] == true; }));
  EXPECT_TRUE(all.on(prefix + "/tags").empty());
  std::this_thread::sleep_for(1500ms);  // a retry or two: said once all the same
  const std::string log = slurp(bridgeLog());
  EXPECT_EQ(log.find("refused event"), log.rfind("refused event")) << log;

  // Allowed again: taken at the next retry, at most the backoff reached so far.
  spit(acl, "topic readwrite " + prefix + "/#\n");
  broker.reload();
  ASSERT_TRUE(eventually(
      [&] {
        const Json health = lastOn(all, prefix + "/health");
        return health.is_object() && health["spool_pending"].get<int>() < 10;
      },
      30s))
      << lastOn(all, prefix + "/health") << slurp(bridgeLog());
  const auto order = seqs(all.on(prefix + "/tags"));
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), 1u);  // the first refused, not only what came after
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_EQ(lastOn(all, prefix + "/status")["events_refused"], false);
  EXPECT_NE(slurp(bridgeLog()).find("takes the events on"), std::string::npos);
}

TEST_F(BridgeTest, AnMqtt311RequesterGetsItsIdBackAndALateDashboardTheHealth) {
  addTag(kEpc1);
  Broker broker(dir);
  broker.start();
  Subscriber replies(dir, broker, prefix + "/reply");
  ASSERT_TRUE(replies.waitSubscribed(broker, prefix + "/reply"));
  Child bridge = startBridge(broker.url());
  Subscriber events(dir, broker, prefix + "/tags");
  ASSERT_TRUE(eventually([&] { return !events.messages().empty(); })) << slurp(bridgeLog());
  // No correlation data in MQTT 3.1.1: the id in the request matches the reply.
  ASSERT_TRUE(eventually([&] {
    Child({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(broker.port()), "-V",
           "mqttv311", "-q", "1", "-t", prefix + "/cmd", "-m", R"({"verb":"info","id":"q-17"})"},
          "/dev/null", "/dev/null")
        .wait();
    for (const auto &m : replies.messages())
      if (m.json().value("id", "") == "q-17") return m.json()["ok"] == true;
    return false;
  })) << slurp(bridgeLog());
  // Retained: who connects later has the last figures at once.
  ASSERT_TRUE(eventually([&] { return slurp(bridgeLog()).find("open") != std::string::npos; }));
  std::this_thread::sleep_for(1500ms);
  Subscriber late(dir, broker, prefix + "/health");
  ASSERT_TRUE(eventually([&] { return !late.messages().empty(); }, 3s));
  EXPECT_TRUE(late.messages().front().retained);
}

TEST_F(BridgeTest, EventsNameTheirHostAndANewSpoolStartsANewEpoch) {
  addTag(kEpc1);
  Broker broker(dir);
  broker.start();
  Subscriber events(dir, broker, prefix + "/tags");
  ASSERT_TRUE(events.waitSubscribed(broker, prefix + "/tags"));
  // The epoch of the events from the bridge's next run on `spool`, and their first seq.
  auto run = [&](const std::string &spool) {
    const size_t before = events.messages().size();
    Child bridge = startBridge(broker.url(), {"--spool-dir", (dir / spool).string()});
    EXPECT_TRUE(eventually([&] { return events.messages().size() > before + 3; }))
        << slurp(bridgeLog());
    EXPECT_EQ(bridge.stop(SIGTERM), 0);
    const Json event = events.messages().at(before).json();
    EXPECT_FALSE(event.value("host", "").empty()) << event;
    return std::make_pair(event.value("epoch", ""), event.value("seq", uint64_t{0}));
  };
  const auto [epoch, firstSeq] = run("spool");
  EXPECT_EQ(epoch.size(), 32u);
  EXPECT_EQ(firstSeq, 1u);
  const auto [same, goesOn] = run("spool");
  EXPECT_EQ(same, epoch);
  EXPECT_GT(goesOn, 3u);
  // A spool deleted or purged numbers from 1 again, in an epoch of its own.
  const auto [fresh, again] = run("another-spool");
  EXPECT_EQ(again, 1u);
  EXPECT_NE(fresh, epoch);
}

// The unit's ProcSubset=pid hides the kernel's boot id: a crash must still
// not be taken for a power cut, and a power cut still must be.
TEST_F(BridgeTest, UnderAProcWithoutTheBootIdACrashLeavesNoGap) {
  SmallDisk run(dir / "run", "1m");
  if (!run.mounted()) GTEST_SKIP() << "needs root to mount a tmpfs and a /proc";
  // Without a fork: the bridge keeps the pid, and a SIGKILL reaches it.
  launcher = {"env",
              "RUNTIME_DIRECTORY=" + (dir / "run").string(),
              "unshare",
              "--mount",
              "sh",
              "-c",
              "mount -t proc -o subset=pid proc /proc && test ! -e /proc/sys && exec \"$@\"",
              "sh"};
  addTag(kEpc1);
  Broker broker(dir);
  broker.start();
  Subscriber all(dir, broker, prefix + "/#", "no-gap");
  ASSERT_TRUE(all.waitSubscribed(broker, prefix + "/probe"));
  auto crashAfterEvents = [&] {
    const size_t before = all.on(prefix + "/tags").size();
    Child bridge = startBridge(broker.url());
    ASSERT_TRUE(eventually([&] { return all.on(prefix + "/tags").size() > before + 10; }))
        << slurp(bridgeLog());
    bridge.stop(SIGKILL);
  };
  crashAfterEvents();
  crashAfterEvents();
  std::vector<uint64_t> order = seqs(all.on(prefix + "/tags"));
  const std::set<uint64_t> distinct(order.begin(), order.end());
  EXPECT_EQ(*distinct.rbegin() - *distinct.begin() + 1, distinct.size()) << "a gap after a crash";
  EXPECT_EQ(slurp(bridgeLog()).find("the machine restarted"), std::string::npos);

  // A boot empties the runtime folder: then numbering skips the block.
  for (const auto &entry : fs::directory_iterator(dir / "run")) fs::remove_all(entry.path());
  crashAfterEvents();
  order = seqs(all.on(prefix + "/tags"));
  EXPECT_GT(order.back(), *distinct.rbegin() + 500);
  EXPECT_NE(slurp(bridgeLog()).find("the machine restarted"), std::string::npos);
}

}  // namespace
}  // namespace korvane::testing
