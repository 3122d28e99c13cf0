// SPDX-License-Identifier: MIT
// korvane-bridge against a real broker and a simulated reader.
#include <regex>
#include <set>

#include "bridge_fixture.h"

namespace korvane::testing {
namespace {

// Tests korvane-bridge, run as a child process, against a real mosquitto broker and the simulated
// reader on COM5 that the BridgeTest fixture sets up. Each test starts its own broker, then
// mosquitto_sub clients whose output lines the fixture parses into messages, then the bridge, and
// polls those files with eventually until a condition holds or its time runs out. Subscribers are
// made and confirmed with waitSubscribed before the bridge starts, so the first events are not
// missed. Subscribers with a client id keep a persistent QoS 1 session, so messages queued while
// they or the broker were down still reach them, and seq numbers can be checked for order and
// gaps.
const std::string kEpc1 = "E2003412012345678900AA01";
const std::string kEpc2 = "E2003412012345678900AA02";

// Two tags in the field, so every round's event is expected to list both, each seen once.
TEST_F(BridgeTest, RoundsArriveAsNumberedEventsAndTheNumbersSurviveARestart) {
  addTag(kEpc1);
  addTag(kEpc2);
  Broker broker(dir);
  broker.start();
  Subscriber all(dir, broker, prefix + "/#");
  ASSERT_TRUE(all.waitSubscribed(broker, prefix + "/probe"));
  Child bridge = startBridge(broker.url());

  // The subscriber was confirmed before the bridge started, so the first event it holds is the
  // first one made: index 0 must carry seq 1, index 4 seq 5.
  ASSERT_TRUE(eventually([&] { return all.on(prefix + "/tags").size() >= 5; }))
      << slurp(bridgeLog());
  const auto events = all.on(prefix + "/tags");
  // The time needs milliseconds and a numeric offset such as +02:00; a trailing Z does not match
  // this pattern.
  const std::regex isoWithZone(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
  for (size_t i = 0; i < events.size(); ++i) {
    const Json event = events[i].json();
    EXPECT_EQ(event["seq"], i + 1);
    EXPECT_EQ(event["reader"], "COM5");
    EXPECT_TRUE(std::regex_match(event["time"].get<std::string>(), isoWithZone)) << event;
    // The comparison is exact: both entries, their order and a count of 1 each must match.
    EXPECT_EQ(event["tags"],
              (Json::array({{{"epc", kEpc1}, {"count", 1}}, {{"epc", kEpc2}, {"count", 1}}})));
    EXPECT_FALSE(events[i].retained);
  }

  ASSERT_TRUE(eventually([&] { return !all.on(prefix + "/health").empty(); }));
  const Json health = all.on(prefix + "/health").back().json();
  // Only the presence of these keys is checked; rounds_per_s above 1 is a loose floor, since the
  // fixture asks for a round every 50 ms.
  for (const char *key : {"rounds_per_s", "tags_per_s", "failed_calls", "reconnects", "dropped"})
    EXPECT_TRUE(health.contains(key)) << key << " missing in " << health;
  EXPECT_GT(health["rounds_per_s"].get<double>(), 1.0);

  // A late subscriber gets the retained status with the reader's information.
  Subscriber late(dir, broker, prefix + "/status");
  // This subscriber came after the status was published, so the first message it gets is the
  // broker's retained copy.
  ASSERT_TRUE(eventually([&] { return !late.messages().empty(); }));
  const Message status = late.messages().front();
  EXPECT_TRUE(status.retained);
  EXPECT_EQ(status.json()["status"], "online");
  EXPECT_EQ(status.json()["reader"]["connected"], true);
  EXPECT_EQ(status.json()["reader"]["version"], "03.12");

  // A SIGTERM must end the bridge with exit status 0, and it then publishes an offline status of
  // its own.
  EXPECT_EQ(bridge.stop(SIGTERM), 0);
  ASSERT_TRUE(eventually([&] { return late.messages().back().json()["status"] == "offline"; }));
  // Said by the bridge itself, not left to the will.
  EXPECT_EQ(late.messages().back().json()["reason"], "stopped");
  // The highest seq of the first run, the point from which the second run must carry on.
  const uint64_t last = seqs(all.on(prefix + "/tags")).back();

  // Same spool folder as the first run, so numbering is expected to continue rather than restart
  // at 1.
  Child again = startBridge(broker.url());
  ASSERT_TRUE(eventually([&] { return seqs(all.on(prefix + "/tags")).back() > last + 2; }));
  const auto after = seqs(all.on(prefix + "/tags"));
  // From the first copy of `last` on, each seq must be one more than the one before, so the new
  // run starts at last + 1 with no gap.
  const auto first = std::find(after.begin(), after.end(), last);
  ASSERT_NE(first, after.end());
  for (auto it = first; it + 1 != after.end(); ++it) EXPECT_EQ(*(it + 1), *it + 1);
}

// A SIGKILL gives the bridge no chance to publish offline, so the status must come from the will,
// with reason "connection lost" rather than "stopped".
TEST_F(BridgeTest, AKilledBridgeLeavesTheWillOnStatus) {
  Broker broker(dir);
  broker.start();
  Subscriber status(dir, broker, prefix + "/status");
  Child bridge = startBridge(broker.url(), {"--no-commands"});
  ASSERT_TRUE(eventually([&] {
    auto m = status.messages();
    return !m.empty() && m.back().json()["reader"]["connected"] == true;
  })) << slurp(bridgeLog())
      << status.errors() << status.messages().size();
  bridge.stop(SIGKILL);
  // The wait above made sure the list is not empty, so back() has a message to read.
  ASSERT_TRUE(eventually([&] { return status.messages().back().json()["status"] == "offline"; }));
  Subscriber late(dir, broker, prefix + "/status");
  ASSERT_TRUE(eventually([&] { return !late.messages().empty(); }));
  EXPECT_TRUE(late.messages().front().retained);
  EXPECT_EQ(late.messages().front().json()["status"], "offline");
  EXPECT_EQ(late.messages().front().json()["reason"], "connection lost");
}

// The reader vanishes under a running bridge, which must report it once, keep retrying, and pick
// it up again.
TEST_F(BridgeTest, AnUnpluggedReaderIsReportedAndReopened) {
  addTag(kEpc1);
  Broker broker(dir);
  broker.start();
  Subscriber status(dir, broker, prefix + "/status");
  Child bridge = startBridge(broker.url());
  auto lastReader = [&] {
    auto m = status.messages();
    return m.empty() ? Json() : m.back().json()["reader"];
  };
  ASSERT_TRUE(eventually([&] { return lastReader()["connected"] == true; }));
  // Takes the simulated reader off COM5 while the bridge is polling it.
  simulator.unplug(kCom);
  ASSERT_TRUE(eventually([&] { return lastReader()["connected"] == false; })) << slurp(bridgeLog());
  EXPECT_TRUE(lastReader().contains("error"));
  // Said once, not at each attempt to reopen it (1 s, 2 s, 4 s...).
  std::this_thread::sleep_for(4s);
  size_t offline = 0;
  // A bool added to the count: each status message whose reader part has an error adds one.
  for (const auto &m : status.messages()) offline += m.json()["reader"].contains("error");
  EXPECT_EQ(offline, 1u);
  // The same reader object is attached again, so its tags and settings are as before.
  simulator.attach(kCom, reader);
  // Fifteen seconds leaves room for the bridge's growing wait between reopen attempts.
  ASSERT_TRUE(eventually([&] { return lastReader()["connected"] == true; }, 15s))
      << slurp(bridgeLog());
}

// The subscriber's persistent session, made before the events it is to get.
void registerSession(const TempDir &dir, Broker &broker, const std::string &topic,
                     const std::string &id) {
  // A client id gives a persistent session; once stopped, the broker queues the events for it
  // until a subscriber with the same id returns.
  Subscriber first(dir, broker, topic, id);
  ASSERT_TRUE(first.waitSubscribed(broker, topic));
  first.stop();
}

// The bridge starts with no broker to reach, so its first events can only be kept in the spool and
// sent once the broker is up.
TEST_F(BridgeTest, EventsMadeWhileTheBrokerIsDownAtStartArriveLater) {
  addTag(kEpc1);
  Broker broker(dir);
  broker.start();
  registerSession(dir, broker, prefix + "/tags", "late-reader");
  broker.stop();

  Child bridge = startBridge(broker.url());
  ASSERT_TRUE(eventually([&] {
    return slurp(bridgeLog()).find("cannot reach the broker") != std::string::npos;
  })) << slurp(bridgeLog());
  // At a round every 50 ms, two seconds give about 40 events in the spool, which is what the wait
  // below expects.
  std::this_thread::sleep_for(2s);  // rounds go on into the spool
  broker.start();
  Subscriber events(dir, broker, prefix + "/tags", "late-reader");
  ASSERT_TRUE(eventually([&] { return events.messages().size() >= 40; }, 15s))
      << slurp(bridgeLog());
  std::set<uint64_t> seen;
  for (uint64_t seq : seqs(events.messages())) {
    // In order from the first: a seq comes again only after it came once.
    if (seen.insert(seq).second) {
      EXPECT_EQ(seq, seen.size()) << "out of order";
    }
  }
  EXPECT_EQ(*seen.begin(), 1u);
  // Starting at 1 with as many distinct seqs as the highest one means every number in between
  // arrived.
  EXPECT_EQ(seen.size(), *seen.rbegin());  // no gap
  // The broker's log must show no protocol error from the bridge's replayed session.
  EXPECT_EQ(slurp(broker.log()).find("protocol error"), std::string::npos) << slurp(broker.log());
  const std::string log = slurp(bridgeLog());
  // The first and last place of the message in the log coincide only if it was logged once.
  EXPECT_EQ(log.find("cannot reach the broker"), log.rfind("cannot reach the broker")) << log;
}

// Events spooled by a run that was killed before the broker ever acknowledged them must be sent,
// from seq 1, by the next run.
TEST_F(BridgeTest, EventsSpooledBeforeACrashAreSentByTheNextRun) {
  addTag(kEpc1);
  Broker broker(dir);
  broker.start();
  registerSession(dir, broker, prefix + "/tags", "after-crash");
  broker.stop();

  Child crashed = startBridge(broker.url());
  // The broker is down, so the rounds of these 1.5 s go only into the spool; the SIGKILL below
  // gives no orderly shutdown.
  std::this_thread::sleep_for(1500ms);  // rounds into the spool, none acknowledged
  crashed.stop(SIGKILL);

  broker.start();
  Subscriber events(dir, broker, prefix + "/tags", "after-crash");
  // This run finds the previous run's spool and logs where its backlog starts.
  Child next = startBridge(broker.url());
  ASSERT_TRUE(eventually([&] {
    return slurp(bridgeLog()).find("events left in the spool, from seq 1") != std::string::npos;
  })) << slurp(bridgeLog());
  std::this_thread::sleep_for(1s);
  // Emptying the field stops new tag events, so the total becomes fixed and can be checked for
  // gaps.
  field->clear();
  std::this_thread::sleep_for(1s);
  ASSERT_EQ(next.stop(SIGTERM), 0);
  std::set<uint64_t> seen;
  // The result of this wait is not used; the checks after it decide, with whatever seqs arrived
  // within three seconds.
  eventually(
      [&] {
        for (uint64_t seq : seqs(events.messages())) seen.insert(seq);
        return !seen.empty() && seen.size() == *seen.rbegin();
      },
      3s);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(*seen.begin(), 1u);
  // Both runs together, at 50 ms a round, should make well over 20 events.
  EXPECT_GT(*seen.rbegin(), 20u);
  EXPECT_EQ(seen.size(), *seen.rbegin()) << "a gap in the events";
}

// A round every 20 ms for about a minute, with the broker stopped for 3 s at the 20 s mark; every
// seq made must arrive.
TEST_F(BridgeTest, ABrokerRestartInASixtySecondRunLosesNoEvent) {
  addTag(kEpc1);
  addTag(kEpc2);
  Broker broker(dir);
  broker.start();
  Subscriber events(dir, broker, prefix + "/#", "long-run");
  ASSERT_TRUE(events.waitSubscribed(broker, prefix + "/probe"));
  Child bridge = startBridge(broker.url(), {"--interval", "20"});

  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(20s);
  broker.stop();
  std::this_thread::sleep_for(3s);
  broker.start();
  // Waits until 58 s after the bridge started, whatever the restart above took.
  std::this_thread::sleep_until(start + 58s);
  field->clear();  // no more events; wait until the spool is empty
  auto lastHealth = [&] {
    auto h = events.on(prefix + "/health");
    return h.empty() ? Json() : h.back().json();
  };
  ASSERT_TRUE(eventually(
      [&] {
        const Json h = lastHealth();
        // Nothing left in the spool and no tags per second means the backlog is sent and no new
        // rounds come.
        return h.is_object() && h["spool_pending"] == 0 && h["tags_per_s"] == 0.0;
      },
      15s))
      << lastHealth() << slurp(bridgeLog());
  // next_seq is the number the next event would get, so one less is the last one issued.
  const uint64_t last = lastHealth()["next_seq"].get<uint64_t>() - 1;
  EXPECT_GT(last, 500u);
  ASSERT_TRUE(eventually([&] {
    return !seqs(events.on(prefix + "/tags")).empty() &&
           seqs(events.on(prefix + "/tags")).back() == last;
  }));
  std::set<uint64_t> seen;
  for (uint64_t seq : seqs(events.on(prefix + "/tags"))) seen.insert(seq);
  std::vector<uint64_t> missing;
  // Collects each seq from 1 to `last` that never arrived; none may be missing.
  for (uint64_t seq = 1; seq <= last; ++seq)
    if (!seen.count(seq)) missing.push_back(seq);
  EXPECT_TRUE(missing.empty()) << missing.size() << " events lost, first " << missing.front();
  // The broker restart must show as at least one reconnect and no dropped event.
  EXPECT_GE(lastHealth()["reconnects"], 1);
  EXPECT_EQ(lastHealth()["dropped"], 0);
}

// One row of the command table: a request body, whether it should succeed, and what the reply must
// hold either way.
struct CommandCase {
  const char *name;
  std::string request;
  bool ok;
  const char *resultKey;      // in "result", when ok
  const char *errorFragment;  // in "error", when not
  bool coded = false;         // the reader answered: the reply has its code
};

TEST_F(BridgeTest, ARequestIsAnsweredWithItsCorrelationData) {
  addTag(kEpc1);
  Broker broker(dir);
  broker.start();
  Subscriber replies(dir, broker, prefix + "/reply/#");
  ASSERT_TRUE(replies.waitSubscribed(broker, prefix + "/reply/probe"));
  Child bridge = startBridge(broker.url());
  Subscriber status(dir, broker, prefix + "/status");
  // Requests are sent only once the reader is connected, so the answers come from the reader and
  // not from an offline error.
  ASSERT_TRUE(eventually([&] {
    auto m = status.messages();
    return !m.empty() && m.back().json()["reader"]["connected"] == true;
  })) << slurp(bridgeLog());

  // An MQTT 5 request on <prefix>/cmd, as a client of the bridge sends it.
  const auto sendRequest = [&](const std::string &body, const std::string &correlation,
                               const std::string &responseTopic) {
    // Publishes at QoS 1 with the correlation data and the response topic as MQTT 5 properties;
    // the lambda returns the publisher's exit status, or nullopt if it ran past the wait.
    Child pub({"mosquitto_pub",
               "-h",
               "127.0.0.1",
               "-p",
               std::to_string(broker.port()),
               "-V",
               "mqttv5",
               "-q",
               "1",
               "-t",
               prefix + "/cmd",
               "-m",
               body,
               "-D",
               "publish",
               "correlation-data",
               correlation,
               "-D",
               "publish",
               "response-topic",
               responseTopic},
              dir / "pub.out", dir / "pub.err");
    return pub.wait();
  };
  // In "no such tag" the error fragment is empty, which find always matches; only the reader's
  // code is checked there.
  const std::vector<CommandCase> cases = {
      {"info", R"({"verb":"info"})", true, "model", ""},
      {"read", R"({"verb":"read","args":{"epc":")" + kEpc1 + R"(","bank":"tid","count":2}})", true,
       "data", ""},
      {"kill is off", R"({"verb":"kill","args":{"epc":")" + kEpc1 + R"(","password":"12345678"}})",
       false, "", "allow_irreversible"},
      {"permanent lock is off",
       R"({"verb":"lock","args":{"epc":")" + kEpc1 + R"(","area":"epc","mode":"never"}})", false,
       "", "allow_irreversible"},
      {"bank in capitals",
       R"({"verb":"read","args":{"epc":")" + kEpc1 + R"(","bank":"TID","count":2}})", true, "data",
       ""},
      {"no such bank",
       R"({"verb":"read","args":{"epc":")" + kEpc1 + R"(","bank":"rom","count":2}})", false, "",
       "bank is one of password, epc, tid, user"},
      {"no such tag", R"({"verb":"read","args":{"epc":"0011","bank":"epc","count":1}})", false, "",
       "", true},
      // Three bytes are no whole words: refused before anything is sent.
      {"odd EPC", R"({"verb":"read","args":{"epc":"E20011","bank":"epc","count":1}})", false, "",
       "1 to 31 whole words"},
      // Every way to the tag's EPC, PC word or passwords is held back as
      // write-epc is.
      {"write-epc is off", R"({"verb":"write-epc","args":{"epc":"11112222"}})", false, "",
       "allow_irreversible"},
      {"EPC words are off",
       R"({"verb":"write","args":{"epc":")" + kEpc1 + R"(","bank":"epc","word":2,"data":"1111"}})",
       false, "", "allow_irreversible"},
      {"the PC word is off",
       R"({"verb":"write","args":{"epc":")" + kEpc1 + R"(","bank":"Epc","word":1,"data":"3000"}})",
       false, "", "allow_irreversible"},
      {"block writes of EPC words are off",
       R"({"verb":"write","args":{"epc":")" + kEpc1 +
           R"(","bank":"epc","word":2,"data":"1111","block":true}})",
       false, "", "allow_irreversible"},
      {"erasing EPC words is off",
       R"({"verb":"erase","args":{"epc":")" + kEpc1 + R"(","bank":"epc","word":2,"count":1}})",
       false, "", "allow_irreversible"},
      {"passwords are off",
       R"({"verb":"write","args":{"epc":")" + kEpc1 +
           R"(","bank":"password","word":2,"data":"00000001"}})",
       false, "", "allow_irreversible"},
      {"a bank given as a number is off",
       R"({"verb":"write","args":{"epc":")" + kEpc1 + R"(","bank":1,"word":2,"data":"1111"}})",
       false, "", "allow_irreversible"},
      {"the user bank is written",
       R"({"verb":"write","args":{"epc":")" + kEpc1 + R"(","bank":"user","data":"0102"}})", true,
       "done", ""},
      {"workmode get", R"({"verb":"workmode get"})", true, "wiegand_format", ""},
      {"unknown verb", R"({"verb":"dance"})", false, "", "unknown verb"},
      {"not JSON", "dance", false, "", "not JSON"},
  };
  // Cases run one by one: each request waits for its own reply before the next is sent.
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string id = "req-" + std::to_string(i);
    // A requester of its own for each case, within the bridge's rate per requester.
    const std::string replyTopic = prefix + "/reply/tester-" + std::to_string(i);
    // Each request carries its own correlation id, so its reply can be told apart from the earlier
    // ones.
    ASSERT_EQ(sendRequest(cases[i].request, id, replyTopic), 0) << slurp(dir / "pub.err");
    ASSERT_TRUE(eventually([&] {
      for (auto &m : replies.messages())
        if (m.correlation == id) return true;
      return false;
    })) << cases[i].name
        << "\n"
        << slurp(bridgeLog());
    for (auto &m : replies.messages()) {
      if (m.correlation != id) continue;
      const Json reply = m.json();
      // The reply must go to the response topic given in the request.
      EXPECT_EQ(m.topic, replyTopic) << cases[i].name;
      EXPECT_EQ(reply["ok"], cases[i].ok) << cases[i].name << ": " << reply;
      if (cases[i].ok) {
        EXPECT_TRUE(reply["result"].contains(cases[i].resultKey)) << reply;
      } else {
        EXPECT_NE(reply["error"].get<std::string>().find(cases[i].errorFragment), std::string::npos)
            << cases[i].name << ": " << reply;
        // A code appears only where the reader itself answered; errors the bridge raises before
        // sending anything have none.
        EXPECT_EQ(reply.contains("code"), cases[i].coded) << cases[i].name << ": " << reply;
      }
    }
  }
  // The tag the refused kill named is still there, under its own EPC.
  EXPECT_EQ(field->inventoryG2().size(), 1u);
  // The refused writes left the tag's EPC as it was.
  EXPECT_EQ(field->g2Tags().at(0).epc(), epcBytes(kEpc1));

  // A response topic outside <prefix>/reply is not taken.
  ASSERT_EQ(sendRequest(R"({"verb":"info"})", "elsewhere", prefix + "/status"), 0);
  // With a response topic outside the reply tree, the reply goes to the plain reply topic instead.
  ASSERT_TRUE(eventually([&] {
    for (auto &m : replies.messages())
      if (m.correlation == "elsewhere") return m.topic == prefix + "/reply";
    return false;
  }));
  // The last status message is still a status, not a reply with an "ok" field.
  EXPECT_NE(status.messages().back().json()["status"], nullptr);
  EXPECT_EQ(status.messages().back().json().value("ok", Json()), Json());
  // Nor a wildcard, which is no topic to publish on.
  ASSERT_EQ(sendRequest(R"({"verb":"info"})", "wild", prefix + "/reply/+"), 0);
  // A wildcard response topic is sent to the plain reply topic as well.
  ASSERT_TRUE(eventually([&] {
    for (auto &m : replies.messages())
      if (m.correlation == "wild") return m.topic == prefix + "/reply";
    return false;
  }));
}

// Runs a tool to its end within 30 s and needs exit status 0; a failed ASSERT ends only this
// helper, and the test goes on.
void run(const std::vector<std::string> &args, const TempDir &dir) {
  Child tool(args, dir / "tool.out", dir / "tool.err");
  ASSERT_EQ(tool.wait(30s), 0) << args[0] << ": " << slurp(dir / "tool.err");
}

TEST_F(BridgeTest, TlsWithACertificateMadeForTheTest) {
  addTag(kEpc1);
  const auto file = [&](const std::string &name) { return (dir / name).string(); };
  spit(dir / "san.cnf", "subjectAltName=IP:127.0.0.1\n");
  run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
       "/CN=test CA", "-keyout", file("ca.key"), "-out", file("ca.crt")},
      dir);
  for (const std::string name : {"server", "client"}) {
    run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name, "-keyout",
         file(name + ".key"), "-out", file(name + ".csr")},
        dir);
    run({"openssl", "x509", "-req", "-in", file(name + ".csr"), "-CA", file("ca.crt"), "-CAkey",
         file("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", file("san.cnf"), "-out",
         file(name + ".crt")},
        dir);
  }
  // require_certificate makes the broker refuse any client without a certificate signed by the
  // test CA.
  Broker broker(dir, "allow_anonymous true\ncafile " + file("ca.crt") + "\ncertfile " +
                         file("server.crt") + "\nkeyfile " + file("server.key") +
                         "\nrequire_certificate true\n");
  broker.start();
  const std::string url = "mqtts://127.0.0.1:" + std::to_string(broker.port());
  Subscriber events(
      dir, broker, prefix + "/tags", {},
      {"--cafile", file("ca.crt"), "--cert", file("client.crt"), "--key", file("client.key")});
  // Half a second for the subscription; the check below needs only three events, so a few missed
  // ones do not matter.
  std::this_thread::sleep_for(500ms);
  Child bridge = startBridge(url, {"--ca-file", file("ca.crt"), "--cert-file", file("client.crt"),
                                   "--key-file", file("client.key")});
  ASSERT_TRUE(eventually([&] { return events.messages().size() >= 3; }))
      << slurp(bridgeLog()) << events.errors() << slurp(broker.log());
  // The first event seen over TLS names the one tag in the field.
  EXPECT_EQ(events.messages().front().json()["tags"][0]["epc"], kEpc1);

  // Without the client certificate the broker does not let it in.
  bridge.stop(SIGTERM);
  // The log is removed so the checks below see only the next run's lines.
  fs::remove(bridgeLog());
  // The CA alone and no client certificate, with a client id and spool of its own.
  Child stranger = startBridge(
      url, {"--ca-file", file("ca.crt"), "--client-id", "stranger", "--spool-dir", file("spool2")});
  ASSERT_TRUE(eventually([&] {
    return slurp(bridgeLog()).find("cannot reach the broker") != std::string::npos;
  })) << slurp(bridgeLog());
  // The broker must never have let this bridge in.
  EXPECT_EQ(slurp(bridgeLog()).find("connected to the broker"), std::string::npos);
  stranger.stop(SIGTERM);

  // A CA that did not sign the broker's certificate: the log says which check failed.
  run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
       "/CN=other CA", "-keyout", file("other.key"), "-out", file("other.crt")},
      dir);
  // Cleared again so the verify failure below is looked for in this run's log only.
  fs::remove(bridgeLog());
  Child misled =
      startBridge(url, {"--ca-file", file("other.crt"), "--cert-file", file("client.crt"),
                        "--key-file", file("client.key"), "--spool-dir", file("spool3")});
  ASSERT_TRUE(eventually([&] {
    return slurp(bridgeLog()).find("cannot reach the broker") != std::string::npos;
  })) << slurp(bridgeLog());
  // The log names the failed TLS check along with the connection error.
  EXPECT_NE(slurp(bridgeLog()).find("(TLS: certificate verify failed)"), std::string::npos)
      << slurp(bridgeLog());
}

// A wrong password ends the bridge with exit status 4 when asked; by default it is retried slowly
// until the broker takes it.
TEST_F(BridgeTest, ARefusedLoginIsRetriedSlowlyOrEndsTheBridgeWhenAsked) {
  addTag(kEpc1);
  const fs::path passwords = dir / "passwd";
  // door1 is the bridge's user and watcher the subscriber's; the bridge is given a password file
  // holding the wrong one.
  run({"mosquitto_passwd", "-c", "-b", passwords.string(), "door1", "right-horse"}, dir);
  run({"mosquitto_passwd", "-b", passwords.string(), "watcher", "eyes"}, dir);
  ::chmod(passwords.c_str(), 0644);  // mosquitto may run as another user
  Broker broker(dir, "allow_anonymous false\npassword_file " + passwords.string() + "\n");
  broker.start();
  spit(dir / "wrong", "wrong-horse\n");
  ::chmod((dir / "wrong").c_str(), 0600);
  // Counts the broker's refusals from its log; each failed login attempt of the bridge adds one.
  const auto refusals = [&] {
    const std::string brokerLog = slurp(broker.log());
    size_t count = 0;
    for (size_t at = brokerLog.find("disconnected, not authorised"); at != std::string::npos;
         at = brokerLog.find("disconnected, not authorised", at + 1))
      ++count;
    return count;
  };

  // With --exit-on-refused-login the bridge must stop after one refusal, within 15 s.
  Child refused = startBridge(broker.url(), {"--username", "door1", "--password-file",
                                             (dir / "wrong").string(), "--exit-on-refused-login"});
  // Exit status 4 for a refused login; nullopt here would mean the bridge was still running.
  EXPECT_EQ(refused.wait(15s), 4) << slurp(bridgeLog());
  EXPECT_EQ(refusals(), 1u);
  fs::remove(bridgeLog());

  // By default the bridge waits and tries again: the broker may be mid-upgrade.
  Subscriber events(dir, broker, prefix + "/tags", {}, {"-u", "watcher", "-P", "eyes"});
  // The same wrong password, but without the flag to exit.
  Child waiting = startBridge(broker.url(),
                              {"--username", "door1", "--password-file", (dir / "wrong").string()});
  // The second refusal overall is this run's first attempt.
  ASSERT_TRUE(eventually([&] { return refusals() == 2; })) << slurp(broker.log());
  std::this_thread::sleep_for(3s);
  // Three more seconds with no further refusal show the retry is not immediate.
  EXPECT_EQ(refusals(), 2u) << "retried at once";
  // wait(0ms) returns nullopt while the bridge still runs, which is what is expected here.
  EXPECT_FALSE(waiting.wait(0ms)) << slurp(bridgeLog());
  // The broker now takes that password, as after an upgrade gone right.
  run({"mosquitto_passwd", "-b", passwords.string(), "door1", "wrong-horse"}, dir);
  broker.reload();
  // Events reaching the watcher show the bridge logged in on its own after the reload.
  ASSERT_TRUE(eventually([&] { return !events.messages().empty(); }, 30s))
      << slurp(bridgeLog()) << events.errors();
  const std::string log = slurp(bridgeLog());
  EXPECT_NE(log.find("refused the login of user \"door1\""), std::string::npos) << log;
  // Logged once however many attempts were refused.
  EXPECT_EQ(log.find("refused the login"), log.rfind("refused the login")) << log;
  // The password from the file must never appear in the log.
  EXPECT_EQ(log.find("wrong-horse"), std::string::npos) << log;
}

}  // namespace
}  // namespace korvane::testing
