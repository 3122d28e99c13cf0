// SPDX-License-Identifier: MIT
// A real mosquitto broker on a free loopback port with its own config, a
// simulated reader on a pseudo-terminal, korvane-bridge run as a child
// process, and mosquitto_sub / mosquitto_pub as the clients on the other end.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Reader.h"
#include "Simulator.h"
#include "TagField.h"
#include "WorkMode.h"

namespace korvane::testing {

using namespace std::chrono_literals;
using Json = nlohmann::json;
namespace fs = std::filesystem;

inline std::string slurp(const fs::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void spit(const fs::path &path, const std::string &text) {
  std::ofstream(path) << text;
}

// Polls `condition` until it holds or `timeout` passes.
inline bool eventually(const std::function<bool()> &condition,
                       std::chrono::milliseconds timeout = 10s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

inline int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

inline bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// A child process with its output in files; killed at the end if still running.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string> &args, const fs::path &out, const fs::path &err) {
    std::vector<char *> argv;
    std::vector<std::string> store = args;
    for (auto &arg : store) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int nothing = ::open("/dev/null", O_RDONLY);
      const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(nothing, 0);
      ::dup2(outFd, 1);
      ::dup2(errFd, 2);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  Child(Child &&other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Child &operator=(Child &&other) noexcept {
    if (this != &other) {
      kill(SIGKILL);
      wait();
      pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
  }
  ~Child() {
    kill(SIGKILL);
    wait();
  }

  bool running() const { return pid_ > 0; }
  void kill(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
  }
  // The exit status (128 + N after signal N), or nullopt if still running after `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout = 10s) {
    if (pid_ <= 0) return status_;
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }
  std::optional<int> stop(int signal = SIGTERM) {
    kill(signal);
    return wait();
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A folder of its own under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string name = (fs::temp_directory_path() / "korvane-bridge-test-XXXXXX").string();
    path_ = ::mkdtemp(name.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path &path() const { return path_; }
  fs::path operator/(const std::string &name) const { return path_ / name; }

 private:
  fs::path path_;
};

// mosquitto with a config of the test's own; persistence on, so that a
// restart keeps the subscribers' sessions and their queued messages.
class Broker {
 public:
  explicit Broker(const TempDir &dir, std::string extraConfig = "allow_anonymous true\n")
      : dir_(dir), port_(freePort()), extra_(std::move(extraConfig)) {
    fs::create_directories(dir_ / "broker");
  }

  int port() const { return port_; }
  std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
  fs::path log() const { return dir_ / "broker/mosquitto.log"; }

  void start() {
    const fs::path conf = dir_ / "broker/mosquitto.conf";
    // Run as root, mosquitto would drop to its own user and lose its files.
    const passwd *me = ::getpwuid(::getuid());
    spit(conf, "listener " + std::to_string(port_) + " 127.0.0.1\n" + "persistence true\n" +
                   "persistence_location " + (dir_ / "broker").string() + "/\n" +
                   "log_dest stderr\nlog_type all\nconnection_messages true\n" +
                   "max_queued_messages 0\n" +
                   (me ? std::string("user ") + me->pw_name + "\n" : std::string()) + extra_);
    process_ = Child({MOSQUITTO_BROKER, "-c", conf.string()}, dir_ / "broker/out.log", log());
    ASSERT_TRUE(eventually([&] { return accepts(port_); }, 5s)) << "mosquitto did not start:\n"
                                                                << slurp(log());
  }
  // As an orderly restart would: SIGTERM, and mosquitto saves its sessions.
  void stop() { process_.stop(SIGTERM); }
  // Reads its password file again.
  void reload() { process_.kill(SIGHUP); }
  // As a crash would: what it had not saved is gone.
  void kill() { process_.stop(SIGKILL); }

 private:
  const TempDir &dir_;
  int port_;
  std::string extra_;
  Child process_;
};

// One line per message received: topic|retained|correlation|payload.
struct Message {
  std::string topic;
  bool retained = false;
  std::string correlation;
  std::string payload;
  Json json() const { return Json::parse(payload, nullptr, false); }
};

// mosquitto_sub on `topic`.  With a client id, a persistent session that
// outlives disconnects and broker restarts, at QoS 1.
class Subscriber {
 public:
  Subscriber(const TempDir &dir, const Broker &broker, const std::string &topic,
             const std::string &clientId = {}, std::vector<std::string> extra = {})
      : file_(dir / ("sub-" + std::to_string(counter()++) + ".txt")) {
    std::vector<std::string> args = {"mosquitto_sub",
                                     "-p",
                                     std::to_string(broker.port()),
                                     "-h",
                                     "127.0.0.1",
                                     "-t",
                                     topic,
                                     "-V",
                                     "mqttv5",
                                     "-q",
                                     "1",
                                     "-F",
                                     "%t|%r|%D|%p"};
    if (!clientId.empty()) args.insert(args.end(), {"-c", "-i", clientId, "-x", "3600"});
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = Child(args, file_, file_.string() + ".err");
  }

  std::vector<Message> messages() const {
    std::vector<Message> out;
    std::istringstream lines(slurp(file_));
    std::string line;
    while (std::getline(lines, line)) {
      if (lines.eof()) break;  // not yet whole
      Message m;
      size_t a = line.find('|'), b = line.find('|', a + 1), c = line.find('|', b + 1);
      if (c == std::string::npos) continue;
      m.topic = line.substr(0, a);
      m.retained = line.substr(a + 1, b - a - 1) == "1";
      m.correlation = line.substr(b + 1, c - b - 1);
      m.payload = line.substr(c + 1);
      out.push_back(m);
    }
    return out;
  }
  std::vector<Message> on(const std::string &topic) const {
    std::vector<Message> out;
    for (auto &m : messages())
      if (m.topic == topic) out.push_back(m);
    return out;
  }
  // Publishes on `probeTopic` (which the subscription covers) until the
  // subscriber has it: from then on nothing published is missed.
  bool waitSubscribed(const Broker &broker, const std::string &probeTopic) {
    return eventually([&] {
      Child({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(broker.port()), "-t",
             probeTopic, "-m", "{}"},
            "/dev/null", "/dev/null")
          .wait();
      return !on(probeTopic).empty();
    });
  }
  void stop() { process_.stop(SIGTERM); }
  std::string errors() const { return slurp(file_.string() + ".err"); }

 private:
  static int &counter() {
    static int n = 0;
    return n;
  }
  fs::path file_;
  Child process_;
};

// The last message on `topic` as JSON; null when none came.
inline Json lastOn(const Subscriber &subscriber, const std::string &topic) {
  const auto messages = subscriber.on(topic);
  return messages.empty() ? Json() : messages.back().json();
}

// The reply with `correlation` as its correlation data; null when none came.
inline Json replyTo(const Subscriber &replies, const std::string &correlation) {
  for (const auto &m : replies.messages())
    if (m.correlation == correlation) return m.json();
  return Json();
}

// A simulated reader with tags on COM5 and the bridge against it.
class BridgeTest : public ::testing::Test {
 protected:
  static constexpr int kCom = 5;

  void SetUp() override {
    simulator.exportPortDir();
    reader = std::make_shared<sim::Reader>();
    field = std::make_shared<sim::TagField>();
    sim::installTagField(*reader, field);
    sim::installWorkMode(*reader, std::make_shared<sim::WorkMode>(), field);
    simulator.attach(kCom, reader);
    prefix = std::string("test/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  void addTag(const std::string &epcHex) { field->add(sim::G2Tag::make(epcBytes(epcHex))); }
  static sim::Bytes epcBytes(const std::string &hex) {
    sim::Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
  }

  // korvane-bridge with the test's prefix and spool, quick rounds and
  // health; `args` come after (and override) these.
  Child startBridge(const std::string &brokerUrl, std::vector<std::string> args = {}) {
    std::vector<std::string> all = {KORVANE_BRIDGE,
                                    "--reader",
                                    "COM" + std::to_string(kCom),
                                    "--broker",
                                    brokerUrl,
                                    "--prefix",
                                    prefix,
                                    "--spool-dir",
                                    (dir / "spool").string(),
                                    "--interval",
                                    "50",
                                    "--health-interval",
                                    "1"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.begin(), launcher.begin(), launcher.end());
    return Child(all, dir / "bridge.out", bridgeLog());
  }
  fs::path bridgeLog() const { return dir / "bridge.log"; }

  // mosquitto_pub at QoS 1 with `args` after the broker's address.
  int publish(const Broker &broker, std::vector<std::string> args) {
    std::vector<std::string> all = {
        "mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(broker.port()), "-V",
        "mqttv5",        "-q", "1"};
    all.insert(all.end(), args.begin(), args.end());
    return Child(all, dir / "pub.out", dir / "pub.err").wait().value_or(-1);
  }

  // The seq of every tags event, in arrival order.
  static std::vector<uint64_t> seqs(const std::vector<Message> &events) {
    std::vector<uint64_t> out;
    for (const auto &m : events) out.push_back(m.json().value("seq", uint64_t{0}));
    return out;
  }

  std::vector<std::string> launcher;  // put before the bridge, as prlimit
  sim::Simulator simulator;
  std::shared_ptr<sim::Reader> reader;
  std::shared_ptr<sim::TagField> field;
  TempDir dir;
  std::string prefix;
};

}  // namespace korvane::testing
