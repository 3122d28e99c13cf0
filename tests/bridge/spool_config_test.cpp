// SPDX-License-Identifier: MIT
// The bridge's spool on disk and its settings, in-process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "commands.h"
#include "config.h"
#include "spool.h"

namespace korvane::bridge {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kNoSizeLimit = uint64_t{1} << 40;

class SpoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "korvane-spool-test-XXXXXX").string();
    folder = ::mkdtemp(name.data());
  }
  void TearDown() override { fs::remove_all(folder); }

  static uint64_t add(Spool &spool) {
    Spool::Event event;
    std::string error;
    EXPECT_TRUE(spool.append([](uint64_t seq) { return "{\"seq\":" + std::to_string(seq) + "}"; },
                             event, error))
        << error;
    return event.seq;
  }
  static std::vector<uint64_t> pendingSeqs(const Spool &spool) {
    std::vector<uint64_t> out;
    for (const auto &event : spool.pending()) out.push_back(event.seq);
    return out;
  }

  // The segment files, oldest first, and their bytes.
  std::vector<fs::path> segments() const {
    std::vector<std::pair<uint64_t, fs::path>> found;
    for (const auto &entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name == "spool.log") found.emplace_back(0, entry.path());
      if (name.rfind("spool-", 0) == 0)
        found.emplace_back(std::stoull(name.substr(6)), entry.path());
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> out;
    for (auto &[number, path] : found) out.push_back(path);
    return out;
  }
  uint64_t onDisk() const {
    uint64_t total = 0;
    for (const auto &path : segments()) total += fs::file_size(path);
    return total;
  }

  fs::path folder;
};

TEST_F(SpoolTest, UnacknowledgedEventsAndTheNextNumberSurviveAReopen) {
  {
    Spool spool;
    std::string error;
    ASSERT_TRUE(spool.open(folder.string(), 100, kNoSizeLimit, error)) << error;
    for (int i = 0; i < 5; ++i) add(spool);
    spool.acknowledge(1);
    spool.acknowledge(3);
    spool.acknowledge(99);  // not pending: ignored
  }
  Spool spool;
  std::string error;
  ASSERT_TRUE(spool.open(folder.string(), 100, kNoSizeLimit, error)) << error;
  EXPECT_EQ(pendingSeqs(spool), (std::vector<uint64_t>{2, 4, 5}));
  EXPECT_EQ(spool.pending()[0].payload, "{\"seq\":2}");
  EXPECT_EQ(add(spool), 6u);
}

TEST_F(SpoolTest, TheNumberKeepsRisingWhenEverythingWasAcknowledged) {
  constexpr uint64_t kMax = 64 * 1024;
  {
    Spool spool;
    std::string error;
    ASSERT_TRUE(spool.open(folder.string(), 100, kMax, error));
    // Many segments' worth, so that all but the last are deleted, and the
    // last cut back in place.
    for (int i = 0; i < 5000; ++i) {
      spool.acknowledge(add(spool));
      if (i % 100 == 0) spool.sync();
    }
    add(spool);
    spool.sync();
    spool.acknowledge(5001);
    spool.sync();
  }
  Spool spool;
  std::string error;
  ASSERT_TRUE(spool.open(folder.string(), 100, kMax, error));
  EXPECT_EQ(spool.pendingCount(), 0u);
  EXPECT_EQ(add(spool), 5002u);
  EXPECT_LE(onDisk(), spool.segmentBytes() + 100);
}

TEST_F(SpoolTest, SpentSegmentsAreDeletedWholeAndThePendingStayReadable) {
  Spool spool;
  std::string error;
  ASSERT_TRUE(spool.open(folder.string(), 100000, 64 * 1024, error));
  // The broker's client has them all; a few stay unacknowledged, refused.
  for (int i = 0; i < 6000; ++i) {
    const uint64_t seq = add(spool);
    spool.handedOver(seq + 1);
    if (seq % 1000) spool.acknowledge(seq);
    if (seq % 100 == 0) spool.sync();
  }
  spool.sync();
  EXPECT_LE(spool.bytes(), 64u * 1024) << spool.segmentCount() << " segments";
  EXPECT_EQ(spool.bytes(), onDisk());
  EXPECT_EQ(spool.dropped(), 0u);  // all with the broker's client: none dropped
  EXPECT_EQ(pendingSeqs(spool), (std::vector<uint64_t>{1000, 2000, 3000, 4000, 5000, 6000}));
  for (const auto &pending : spool.pending())
    EXPECT_EQ(pending.payload, "{\"seq\":" + std::to_string(pending.seq) + "}");
}

TEST_F(SpoolTest, TheSizeLimitDropsTheOldestNotYetSentAndCountsThem) {
  constexpr uint64_t kMax = 32 * 1024;
  {
    Spool spool;
    std::string error;
    ASSERT_TRUE(spool.open(folder.string(), 100000, kMax, error));
    for (int i = 0; i < 5; ++i) add(spool);
    spool.handedOver(6);  // 1 to 5 are on their way: they may still arrive
    for (int i = 0; i < 3000; ++i) {
      add(spool);
      if (i % 50 == 0) spool.sync();
    }
    spool.sync();
    EXPECT_LE(spool.bytes(), kMax);
    const auto pending = pendingSeqs(spool);
    ASSERT_GT(pending.size(), 100u);
    EXPECT_EQ(std::vector<uint64_t>(pending.begin(), pending.begin() + 5),
              (std::vector<uint64_t>{1, 2, 3, 4, 5}));
    // Dropped from the sixth on, oldest first: the rest are one run up to the last.
    EXPECT_EQ(pending[5] + (pending.size() - 6), 3005u);
    EXPECT_EQ(spool.dropped(), 3005u - pending.size());
  }
  Spool spool;
  std::string error;
  ASSERT_TRUE(spool.open(folder.string(), 100000, kMax, error));
  EXPECT_EQ(spool.dropped() + spool.pendingCount(), 3005u);
  EXPECT_EQ(add(spool), 3006u);
}

TEST_F(SpoolTest, AnOlderBridgesLogIsReadAndGoesOnceSent) {
  std::ofstream(folder / "spool.log")
      << "S 10 2\nE 10 {\"seq\":10}\nE 11 {\"seq\":11}\nA 10\nD 12\n";
  std::ofstream(folder / "spool.log.new") << "S 1 0\n";  // a rewrite cut short
  Spool spool;
  std::string error;
  ASSERT_TRUE(spool.open(folder.string(), 100, kNoSizeLimit, error)) << error;
  EXPECT_FALSE(fs::exists(folder / "spool.log.new"));
  EXPECT_EQ(pendingSeqs(spool), (std::vector<uint64_t>{11}));
  EXPECT_EQ(spool.dropped(), 2u);
  EXPECT_EQ(add(spool), 13u);
  spool.acknowledge(11);
  spool.sync();
  EXPECT_FALSE(fs::exists(folder / "spool.log"));
}

TEST_F(SpoolTest, AtTheLimitTheOldestGoAndAreCounted) {
  Spool spool;
  std::string error;
  ASSERT_TRUE(spool.open(folder.string(), 3, kNoSizeLimit, error));
  for (int i = 0; i < 5; ++i) add(spool);
  EXPECT_EQ(pendingSeqs(spool), (std::vector<uint64_t>{3, 4, 5}));
  EXPECT_EQ(spool.dropped(), 2u);

  Spool reopened;
  ASSERT_FALSE(reopened.open(folder.string(), 3, kNoSizeLimit, error));  // still held
  EXPECT_NE(error.find("another korvane-bridge"), std::string::npos) << error;
}

TEST_F(SpoolTest, ALineCutShortByACrashIsIgnored) {
  {
    Spool spool;
    std::string error;
    ASSERT_TRUE(spool.open(folder.string(), 10, kNoSizeLimit, error));
    add(spool);
    add(spool);
  }
  std::ofstream(segments().back(), std::ios::app) << "E 3 {\"seq\":3";  // no newline
  Spool spool;
  std::string error;
  ASSERT_TRUE(spool.open(folder.string(), 10, kNoSizeLimit, error));
  EXPECT_EQ(pendingSeqs(spool), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(add(spool), 3u);
  Spool::Event unused;
  (void)unused;
}

TEST_F(SpoolTest, ALowerLimitAtOpenDropsTheOldest) {
  {
    Spool spool;
    std::string error;
    ASSERT_TRUE(spool.open(folder.string(), 10, kNoSizeLimit, error));
    for (int i = 0; i < 6; ++i) add(spool);
  }
  Spool spool;
  std::string error;
  ASSERT_TRUE(spool.open(folder.string(), 4, kNoSizeLimit, error));
  EXPECT_EQ(pendingSeqs(spool), (std::vector<uint64_t>{3, 4, 5, 6}));
  EXPECT_EQ(spool.dropped(), 2u);
}

// In a child process; `body` ends it with _exit() to leave a spool open, as a crash would.
template <class Body>
int crashAfter(Body body) {
  const pid_t child = ::fork();
  if (child == 0) _exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SpoolTest, NumbersGoOnAfterACrashAndSkipWhatAPowerCutMayHaveSent) {
  ASSERT_EQ(crashAfter([&] {
              Spool spool;
              std::string error;
              if (!spool.open(folder.string(), 100, kNoSizeLimit, error)) return 1;
              for (int i = 0; i < 3; ++i) add(spool);
              _exit(0);  // with the spool open
            }),
            0);
  {
    Spool spool;
    std::string error;
    ASSERT_TRUE(spool.open(folder.string(), 100, kNoSizeLimit, error)) << error;
    EXPECT_TRUE(spool.notice().empty()) << spool.notice();
    EXPECT_EQ(add(spool), 4u);  // the same boot: the log has every event written
  }
  // The closed spool reserved exactly what it used: no skip at the next boot.
  std::string reservation;
  std::getline(std::ifstream(folder / "seq"), reservation);
  EXPECT_EQ(reservation.rfind("R 5 ", 0), 0u) << reservation;

  ASSERT_EQ(crashAfter([&] {
              Spool spool;
              std::string error;
              if (!spool.open(folder.string(), 100, kNoSizeLimit, error)) return 1;
              add(spool);
              _exit(0);
            }),
            0);
  std::getline(std::ifstream(folder / "seq"), reservation);
  ASSERT_EQ(reservation.rfind("R 1005 ", 0), 0u) << reservation;
  std::ofstream(folder / "seq") << "R 1005 another-boot\n";  // as after a power cut
  Spool spool;
  std::string error;
  ASSERT_TRUE(spool.open(folder.string(), 100, kNoSizeLimit, error)) << error;
  EXPECT_NE(spool.notice().find("1005"), std::string::npos) << spool.notice();
  EXPECT_EQ(add(spool), 1005u);
}

TEST_F(SpoolTest, AnEventTheDiskRefusesIsNotNumberedAndLeavesNoPartOfItself) {
  // RLIMIT_FSIZE: the log cannot grow past 4 KiB, as on a full disk.
  const int kept = crashAfter([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Spool spool;
    std::string error;
    if (!spool.open(folder.string(), 1000, kNoSizeLimit, error)) return 255;
    const std::string payload(100, 'x');
    Spool::Event event;
    int count = 0;
    while (spool.append([&](uint64_t) { return payload; }, event, error)) ++count;
    // Refused again, and still not numbered.
    if (spool.append([&](uint64_t) { return payload; }, event, error)) return 254;
    if (spool.nextSeq() != static_cast<uint64_t>(count) + 1) return 253;
    if (error.find("File too large") == std::string::npos) return 252;
    return count;
  });
  ASSERT_GT(kept, 10);
  ASSERT_LT(kept, 250);
  Spool spool;
  std::string error;
  ASSERT_TRUE(spool.open(folder.string(), 1000, kNoSizeLimit, error)) << error;
  EXPECT_EQ(spool.pendingCount(), static_cast<size_t>(kept));
  for (const auto &event : spool.pending()) EXPECT_EQ(event.payload, std::string(100, 'x'));
  EXPECT_EQ(add(spool), static_cast<uint64_t>(kept) + 1);
}

TEST(BrokerUrl, HostsPortsAndRefusals) {
  struct Case {
    const char *text;
    bool ok;
    bool tls;
    const char *host;
    int port;
  };
  const Case cases[] = {
      {"mqtt://127.0.0.1:1883", true, false, "127.0.0.1", 1883},
      {"mqtt://broker.site", true, false, "broker.site", 1883},
      {"mqtts://broker.site", true, true, "broker.site", 8883},
      {"mqtts://broker.site:9999/", true, true, "broker.site", 9999},
      {"mqtt://[::1]:1884", true, false, "::1", 1884},
      {"http://broker:1883", false, false, "", 0},
      {"mqtt://user:secret@broker:1883", false, false, "", 0},
      {"mqtt://broker:0", false, false, "", 0},
      {"mqtt://broker:70000", false, false, "", 0},
      {"mqtt://broker:", false, false, "", 0},
      {"mqtt://:1883", false, false, "", 0},
  };
  for (const Case &c : cases) {
    std::string error;
    const auto url = parseBrokerUrl(c.text, error);
    ASSERT_EQ(url.has_value(), c.ok) << c.text << " " << error;
    if (!url) {
      EXPECT_FALSE(error.empty()) << c.text;
      EXPECT_EQ(error.find("secret"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(url->tls, c.tls) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
  }
}

class ConfigFileTest : public SpoolTest {
 protected:
  bool load(const std::string &text, Config &config, std::string &error) {
    std::ofstream(folder / "bridge.toml") << text;
    return loadConfigFile((folder / "bridge.toml").string(), config, error);
  }
};

TEST_F(ConfigFileTest, TheFileSetsEverySection) {
  Config config;
  std::string error;
  ASSERT_TRUE(load(R"(
[reader]
port = "COM7"
address = 0x03
interval_ms = 250
[broker]
url = "mqtts://broker.site"
ca_file = "/etc/ssl/ca.pem"
username = "door1"
password_file = "/etc/korvane/door1.password"
[topics]
prefix = "site/door1/"
[spool]
limit = 500
[commands]
allow_irreversible = true
)",
                   config, error))
      << error;
  EXPECT_EQ(config.reader, "COM7");
  EXPECT_EQ(config.address, 3);
  EXPECT_EQ(config.intervalMs, 250u);
  EXPECT_EQ(config.spoolLimit, 500u);
  EXPECT_TRUE(config.allowIrreversible);
  ASSERT_TRUE(finishConfig(config, error)) << error;
  EXPECT_EQ(config.prefix, "site/door1");
  EXPECT_EQ(config.clientId.rfind("korvane-bridge-site-door1-", 0), 0u) << config.clientId;
  // Prefixes that read alike still part.
  EXPECT_NE(clientIdFor("site/door1"), clientIdFor("site-door1"));
  EXPECT_NE(clientIdFor("site/door1"), clientIdFor("site+door1"));
  EXPECT_EQ(clientIdFor("site/door1"), clientIdFor("site/door1"));
}

TEST(ShippedConfig, LoadsAsItIs) {
  Config config;
  std::string error;
  ASSERT_TRUE(loadConfigFile(KORVANE_BRIDGE_TOML, config, error)) << error;
  ASSERT_TRUE(finishConfig(config, error)) << error;
  EXPECT_FALSE(config.allowIrreversible);
  EXPECT_TRUE(config.passwordFile.empty());
}

TEST_F(ConfigFileTest, MistakesNameTheLine) {
  struct Case {
    const char *text;
    const char *fragment;
  };
  const Case cases[] = {
      {"[reader]\nprot = \"COM5\"\n", ":2: unknown key prot"},
      {"[reader]\naddress = 300\n", ":2: reader.address takes"},
      {"[broker]\n\npassword = \"hunter2\"\n", ":3: the password is never kept in the config"},
      {"[readers]\nport = \"COM5\"\n", ":1: unknown section [readers]"},
      {"port = \"COM5\"\n[reader]\n", ":1: unknown key port"},
      {"[reader]\nbaud = 12345\n", ":2: reader.baud takes 9600, 19200"},
      {"[reader\n", ":1:"},
  };
  for (const Case &c : cases) {
    Config config;
    std::string error;
    EXPECT_FALSE(load(c.text, config, error)) << c.text;
    EXPECT_NE(error.find(c.fragment), std::string::npos) << c.text << " gave " << error;
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
  }
}

TEST(ConfigCheck, SettingsThatCannotWorkAreRefused) {
  struct Case {
    Config config;
    const char *fragment;
  };
  Config caOnPlain;
  caOnPlain.caFile = "ca.pem";
  Config certWithoutKey;
  certWithoutKey.broker = "mqtts://b";
  certWithoutKey.certFile = "c.pem";
  Config passwordWithoutUser;
  passwordWithoutUser.passwordFile = "p";
  Config wildcard;
  wildcard.prefix = "site/#";
  Config portThirteen;
  portThirteen.reader = "COM13";
  Config portWord;
  portWord.reader = "door";
  for (auto c : {Case{caOnPlain, "mqtts://"}, Case{certWithoutKey, "key"},
                 Case{passwordWithoutUser, "username"}, Case{wildcard, "#"},
                 Case{portThirteen, "COM1 to COM12"}, Case{portWord, "device path"}}) {
    std::string error;
    EXPECT_FALSE(finishConfig(c.config, error));
    EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
  }
  Config defaults;
  std::string error;
  ::setenv("STATE_DIRECTORY", "/var/lib/korvane-bridge/door1", 1);
  ASSERT_TRUE(finishConfig(defaults, error)) << error;
  ::unsetenv("STATE_DIRECTORY");
  EXPECT_EQ(defaults.prefix.rfind("korvane/", 0), 0u);
  EXPECT_EQ(defaults.spoolDir, "/var/lib/korvane-bridge/door1");
}

TEST(Commands, IrreversibleVerbsAreRefusedUnlessAllowed) {
  struct Case {
    const char *request;
    bool irreversible;
  };
  const Case cases[] = {
      {R"({"verb":"kill","args":{"epc":"E200"}})", true},
      {R"({"verb":"user-lock","args":{"epc":"E200","block":0}})", true},
      {R"({"verb":"6b lock","args":{"id":"E004000000000001"}})", true},
      {R"({"verb":"write-epc","args":{"epc":"E200"}})", true},
      {R"({"verb":"protect set","args":{"epc":"E200"}})", true},
      {R"({"verb":"protect set-any"})", true},
      {R"({"verb":"lock","args":{"epc":"E200","area":"epc","mode":"never"}})", true},
      {R"({"verb":"lock","args":{"epc":"E200","area":"epc","mode":"permanently-open"}})", true},
      // The verbs take names in any case: so does the guard.
      {R"({"verb":"lock","args":{"epc":"E200","area":"epc","mode":"Never"}})", true},
      {R"({"verb":"write","args":{"epc":"E200","bank":"PASSWORD","data":"00000001"}})", true},
      {R"({"verb":"write","args":{"epc":"E200","bank":"password","data":"00000001"}})", true},
      {R"({"verb":"erase","args":{"epc":"E200","bank":"password","count":2}})", true},
      {R"({"verb":"lock","args":{"epc":"E200","area":"epc","mode":"secured"}})", false},
      {R"({"verb":"write","args":{"epc":"E200","bank":"user","data":"0001"}})", false},
      {R"({"verb":"protect reset"})", false},
      {R"({"verb":"info"})", false},
  };
  for (const Case &c : cases) {
    // No reader: a verb that gets past the guard fails for want of one.
    const auto refused = runCommand(nullptr, c.request, false);
    EXPECT_FALSE(refused["ok"]);
    EXPECT_EQ(refused["error"].get<std::string>().find("allow_irreversible") != std::string::npos,
              c.irreversible)
        << c.request << " gave " << refused;
    const auto allowed = runCommand(nullptr, c.request, true);
    EXPECT_EQ(allowed["error"], "no reader open") << c.request;
  }
}

}  // namespace
}  // namespace korvane::bridge
