// SPDX-License-Identifier: MIT
// korvane-bridge end to end on loopback: a simulated reader with 50 tags, a
// real mosquitto, the bridge as a child process and an MQTT 5 subscriber
// in this process.  Prints events published and acknowledged per second,
// the latency from the end of a round to the subscriber (p50, p99), the
// events lost across 10 broker restarts by SIGTERM and by SIGKILL, with and
// without mosquitto's autosave, the bridge's resident memory across a broker
// outage at full speed into a 64 MB spool file system (a tmpfs, as root) and
// its recovery, its CPU at the paced 57600 bit/s line, and the longest pause
// of the event stream while 1,000 requests arrive during paced rounds.
//
//   korvane_bridge_bench [SECONDS per phase, default 20] [OUTAGE MINUTES, default 10]
//                        [PHASES: latency,restarts,outage,paced,requests (all)]
#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Reader.h"
#include "Simulator.h"
#include "TagField.h"
#include "WorkMode.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

// Binds a loopback socket with port 0 so the kernel picks a free port, then reads that port back
// with getsockname and closes the socket so that the broker can listen on it.
int freePort() {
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

// Takes args by value so the char pointers gathered into argv stay valid in the child until
// execvp; returns the child's pid to the parent.
pid_t spawn(std::vector<std::string> args, const fs::path &log) {
  std::vector<char *> argv;
  for (auto &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  // In the child, stdout and stderr both go to the log, opened for appending so that restarts of
  // the same program add to one file.
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execvp(argv[0], argv.data());
    // Reached only when execvp fails; 127 is the exit status shells use for a command that could
    // not be run.
    _exit(127);
  }
  return pid;
}

// Blocks until the process has exited, so a later start of the same program cannot overlap it.
void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// Microseconds since the epoch of "2026-12-16T09:01:02.123456+01:00".
long long parseIso(const std::string &text) {
  std::tm tm{};
  int micros = 0, zoneHours = 0, zoneMinutes = 0;
  char sign = '+';
  // All ten fields must match or the result is 0; %6d reads at most six digits after the dot, and
  // %c takes the zone's sign.
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%6d%c%d:%d", &tm.tm_year, &tm.tm_mon,
                  &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &micros, &sign, &zoneHours,
                  &zoneMinutes) != 10)
    return 0;
  // struct tm counts years from 1900 and months from 0, while the text gives the calendar year and
  // month.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // A zone of +01:00 gives 3600 seconds and -02:30 gives -9000; subtracting it turns local time
  // into UTC, so 09:01 at +01:00 becomes 08:01 UTC.
  const long long offset = (zoneHours * 60 + zoneMinutes) * 60LL * (sign == '-' ? -1 : 1);
  // timegm reads tm as UTC, so the zone offset is the only correction applied.
  return (static_cast<long long>(timegm(&tm)) - offset) * 1000000 + micros;
}

// Wall-clock time, the same clock the bridge's time field is compared against in the latency.
long long nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// State shared between the subscriber's network thread, which fills it in onMessage, and the main
// thread, which reads it; every access takes mutex.
struct Received {
  std::mutex mutex;
  // Distinct sequence numbers received, so duplicates count once here but also in messages.
  std::set<uint64_t> seqs;
  std::vector<long long> latencies;  // microseconds
  // Every /tags message, duplicates included; messages minus seqs.size() is the duplicate count.
  size_t messages = 0;
  uint64_t highest = 0;
  size_t reordered = 0;           // first arrivals below a seq seen before
  std::vector<long long> events;  // arrival times, microseconds
  // replies counts answers on /reply; busy counts those whose body has busy set to true.
  size_t replies = 0, busy = 0;
  // The latest /health body, which replaces the one before it.
  Json health;
  std::string topic;  // this phase's: what earlier ones left queued is not counted
};

// Runs on the mosquitto loop thread; the context is the Received passed to mosquitto_new.
void onMessage(mosquitto *, void *context, const mosquitto_message *message,
               const mosquitto_property *) {
  const long long at = nowMicros();
  auto *received = static_cast<Received *>(context);
  // Parsed without exceptions, so a payload that is not JSON gives a discarded value and is
  // dropped by the check below.
  const Json body = Json::parse(static_cast<const char *>(message->payload),
                                static_cast<const char *>(message->payload) + message->payloadlen,
                                nullptr, false);
  if (!body.is_object()) return;
  // The session keeps subscriptions of earlier runs: their leftovers are not this phase's.
  const std::string &topic = received->topic;
  // Strips the trailing '#' from the phase's filter, so "bench/unpaced/#" keeps only topics
  // beginning "bench/unpaced/".
  if (!std::string(message->topic).starts_with(topic.substr(0, topic.size() - 1))) return;
  std::lock_guard lock(received->mutex);
  if (std::string(message->topic).ends_with("/health")) {
    received->health = body;
    return;
  }
  if (std::string(message->topic).ends_with("/reply")) {
    ++received->replies;
    // The bool adds 1 when busy is true and 0 otherwise.
    received->busy += body.value("busy", false);
    return;
  }
  if (!std::string(message->topic).ends_with("/tags")) return;
  ++received->messages;
  const uint64_t seq = body.value("seq", uint64_t{0});
  // insert().second is true only on the first arrival of a seq; such an arrival below the highest
  // seen counts as reordered, and only the first five are printed.
  if (received->seqs.insert(seq).second && seq < received->highest && received->reordered++ < 5)
    std::printf("  seq %llu first arrived after %llu\n", static_cast<unsigned long long>(seq),
                static_cast<unsigned long long>(received->highest));
  received->highest = std::max(received->highest, seq);
  received->events.push_back(at);
  // Arrival time minus the event's own time field; both are microseconds since the epoch.
  received->latencies.push_back(at - parseIso(body.value("time", "")));
}

// Owns the broker's directory, port and process, the subscriber client and the way the bridge is
// launched; startBroker must come before startSubscriber or startBridge, which connect to port_.
class Run {
 public:
  Run(const fs::path &dir, const std::string &bridge) : dir_(dir), bridge_(bridge) {
    // The port is chosen once and written into every config, so the broker comes back on the same
    // port after each restart.
    port_ = freePort();
    const passwd *me = ::getpwuid(::getuid());
    // Persistence in dir keeps the subscriber's session across broker restarts,
    // max_queued_messages 0 lifts mosquitto's queue limit, and the user line names the current
    // user for a broker started as root.
    std::ofstream(dir / "mosquitto.conf")
        << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\npersistence true\n"
        << "max_queued_messages 0\nset_tcp_nodelay true\n"
        << "persistence_location " << dir.string() << "/\n"
        << (me ? std::string("user ") + me->pw_name + "\n" : std::string());
  }

  // Lines added to the broker's config from the next start on.
  void setBrokerExtra(const std::string &extra) {
    const passwd *me = ::getpwuid(::getuid());
    // Rewrites the whole config with the same base lines as the constructor, followed by extra; an
    // empty extra restores the base config.
    std::ofstream(dir_ / "mosquitto.conf")
        << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\npersistence true\n"
        << "max_queued_messages 0\nset_tcp_nodelay true\n"
        << "persistence_location " << dir_.string() << "/\n"
        << (me ? std::string("user ") + me->pw_name + "\n" : std::string()) << extra;
  }
  // SIGKILL gives mosquitto no chance to save, unlike stopBroker's SIGTERM.
  void killBroker() {
    ::kill(broker_, SIGKILL);
    ::waitpid(broker_, nullptr, 0);
  }

  void startBroker() {
    broker_ = spawn({"mosquitto", "-c", (dir_ / "mosquitto.conf").string()}, dir_ / "broker.log");
    // A fixed pause that gives mosquitto time to open its listener before clients connect.
    std::this_thread::sleep_for(300ms);
  }
  void stopBroker() { stop(broker_); }

  void startSubscriber(Received &received, const std::string &prefix) {
    // A fixed client id and no clean session: every phase resumes the same broker session, so
    // queued messages of earlier phases can arrive, which onMessage filters by topic.
    sub_ = mosquitto_new("bench-subscriber", false, &received);
    mosquitto_int_option(sub_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_int_option(sub_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_message_v5_callback_set(sub_, onMessage);
    // Stored with the trailing '#' that onMessage strips off to get the prefix.
    received.topic = prefix + "/#";
    mosquitto_connect_v5_callback_set(
        sub_, [](mosquitto *m, void *, int rc, int, const mosquitto_property *) {
          // All of bench/, as the session the broker saved has it: a killed
          // broker keeps the subscription it saved, not one made since.
          if (rc == 0) mosquitto_subscribe_v5(m, nullptr, "bench/#", 1, 0, nullptr);
        });
    mosquitto_property *props = nullptr;
    // Session expiry of an hour keeps the session, and its QoS 1 messages, while the subscriber is
    // away or the broker restarts.
    mosquitto_property_add_int32(&props, MQTT_PROP_SESSION_EXPIRY_INTERVAL, 3600);
    mosquitto_connect_bind_v5(sub_, "127.0.0.1", port_, 30, nullptr, props);
    mosquitto_property_free_all(&props);
    // Reconnects after exactly one second, so the subscriber is back soon after each broker
    // restart; the connect callback subscribes again every time.
    mosquitto_reconnect_delay_set(sub_, 1, 1, false);
    mosquitto_loop_start(sub_);
  }
  void stopSubscriber() {
    mosquitto_disconnect(sub_);
    // The loop thread is joined after the disconnect and before destroy, so onMessage no longer
    // runs once this returns.
    mosquitto_loop_stop(sub_, false);
    mosquitto_destroy(sub_);
  }

  pid_t startBridge(const std::string &prefix, const std::string &spool,
                    const std::string &interval = "0", bool commands = false) {
    // "COM5" names the simulated port attached as 5 in main; the spool directory lies under the
    // run's directory, and the health interval of 1 gives drain a fresh spool report each second.
    std::vector<std::string> args = {bridge_,
                                     "--reader",
                                     "COM5",
                                     "--broker",
                                     "mqtt://127.0.0.1:" + std::to_string(port_),
                                     "--prefix",
                                     prefix,
                                     "--spool-dir",
                                     (dir_ / spool).string(),
                                     "--interval",
                                     interval,
                                     "--health-interval",
                                     "1"};
    // Without commands the bridge is told not to take requests; only the requests phase passes
    // true.
    if (!commands) args.push_back("--no-commands");
    return spawn(args, dir_ / "bridge.log");
  }
  int port() const { return port_; }
  const fs::path &dir() const { return dir_; }

 private:
  fs::path dir_;
  std::string bridge_;
  int port_ = 0;
  pid_t broker_ = -1;
  mosquitto *sub_ = nullptr;
};

double cpuSeconds(const std::string &statFile) {
  std::ifstream in(statFile);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces or ')', so the fields are split after the last
  // ')'; close + 2 skips it and the following space.
  const size_t close = text.rfind(')');
  // The first field read here is the state, field 3 of the stat line, so field 14 is all[11].
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  std::vector<std::string> all;
  while (fields >> field) all.push_back(field);
  // utime and stime are fields 14 and 15, the 12th and 13th after the name.
  return (std::stod(all[11]) + std::stod(all[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double cpuSeconds(pid_t pid) {
  return cpuSeconds("/proc/" + std::to_string(pid) + "/stat");
}
// The main thread, which makes the reader calls (and the library's reads).
double mainThreadCpuSeconds(pid_t pid) {
  // The main thread's task id equals the pid, so this reads that thread's own counters.
  return cpuSeconds("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
}

// VmRSS in MiB.
double rssMiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

long long percentile(std::vector<long long> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // With 200 values, p 0.99 gives index 198 and p 0.5 gives index 100; the min keeps p near 1
  // inside the vector.
  return values[std::min(values.size() - 1,
                         static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// Waits until the bridge's spool is empty and every event has arrived.
uint64_t drain(Received &received, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(500ms);
    std::lock_guard lock(received.mutex);
    // Drained means the bridge reports an empty spool and no tags per second, which needs
    // field->clear() beforehand so rounds stop finding tags.
    if (received.health.is_object() && received.health["spool_pending"] == 0 &&
        received.health["tags_per_s"] == 0.0)
      return received.health["next_seq"].get<uint64_t>() - 1;
  }
  // 0 on timeout; callers treat last 0 as "did not drain".
  return 0;
}

uint64_t settle(Received &received, std::chrono::seconds limit) {
  // The spool may be empty before the broker has passed everything on, so this waits up to 20
  // times 250 ms more for seqs to reach last.
  const uint64_t last = drain(received, limit);
  // The broker may still be passing the last ones on.
  for (int i = 0; i < 20; ++i) {
    {
      std::lock_guard lock(received.mutex);
      if (received.seqs.size() >= last) break;
    }
    std::this_thread::sleep_for(250ms);
  }
  return last;
}

}  // namespace

int main(int argc, char **argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  const int outageMinutes = argc > 2 ? std::atoi(argv[2]) : 10;
  // Selection is by substring, so "latency" runs both phase 1 and 1b; requests runs only when
  // named.
  const std::string phases = argc > 3 ? argv[3] : "latency,restarts,outage,paced";
  auto phase = [&](const char *name) { return phases.find(name) != std::string::npos; };
  std::string name = (fs::temp_directory_path() / "korvane-bridge-bench-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why name is a mutable string.
  const fs::path dir = ::mkdtemp(name.data());
  mosquitto_lib_init();

  korvane::sim::Simulator simulator;
  simulator.exportPortDir();
  auto reader = std::make_shared<korvane::sim::Reader>();
  auto field = std::make_shared<korvane::sim::TagField>();
  korvane::sim::installTagField(*reader, field);
  korvane::sim::installWorkMode(*reader, std::make_shared<korvane::sim::WorkMode>(), field);
  // Port number 5 matches the bridge's "--reader COM5".
  auto &port = simulator.attach(5, reader);
  auto fill = [&] {
    // Fifty tags whose EPCs differ only in the last byte, 1 to 50; each phase clears the field at
    // its end and fills it again.
    for (int i = 1; i <= 50; ++i)
      field->add(korvane::sim::G2Tag::make({0xE2, 0x00, 0x34, 0x12, 0x01, 0x23, 0x45, 0x67, 0x89,
                                            0x00, 0x00, static_cast<uint8_t>(i)}));
  };

  // KORVANE_BRIDGE is the bridge executable that execvp runs.
  Run run(dir, KORVANE_BRIDGE);
  run.startBroker();

  // 1. Unpaced: throughput and latency.
  if (phase("latency")) {
    fill();
    Received received;
    run.startSubscriber(received, "bench/unpaced");
    std::this_thread::sleep_for(500ms);
    // The subscriber is started and given 500 ms first, so that the first events already have a
    // subscription.
    const pid_t bridge = run.startBridge("bench/unpaced", "spool1");
    std::this_thread::sleep_for(2s);  // warm up
    size_t before;
    {
      std::lock_guard lock(received.mutex);
      // Counts and latencies from the 2 s warm-up are left out of the measurement.
      before = received.messages;
      received.latencies.clear();
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    size_t after;
    std::vector<long long> latencies;
    {
      std::lock_guard lock(received.mutex);
      after = received.messages;
      latencies = received.latencies;
    }
    // Emptying the field lets the bridge's tag rate fall to 0, which drain waits for.
    field->clear();
    const uint64_t last = settle(received, 30s);
    stop(bridge);
    run.stopSubscriber();
    // Events published and acknowledged are the /tags messages that arrived during the timed
    // window.
    std::printf("unpaced, 50 tags: %.0f events/s published and acknowledged (%zu in %d s)\n",
                static_cast<double>(after - before) / seconds, after - before, seconds);
    std::printf("latency end of round -> subscriber: p50 %.3f ms, p99 %.3f ms (%zu events)\n",
                static_cast<double>(percentile(latencies, 0.50)) / 1000.0,
                static_cast<double>(percentile(latencies, 0.99)) / 1000.0, latencies.size());
    size_t missing = 0;
    uint64_t firstMissing = 0;
    {
      std::lock_guard lock(received.mutex);
      // missing++ == 0 holds only the first time, so firstMissing keeps the lowest missing seq.
      for (uint64_t seq = 1; seq <= last; ++seq)
        if (!received.seqs.count(seq) && missing++ == 0) firstMissing = seq;
    }
    std::printf("%llu events, %zu missing (first %llu)\n", static_cast<unsigned long long>(last),
                missing, static_cast<unsigned long long>(firstMissing));
  }

  // 1b. Unpaced, but a round every 10 ms: the latency without the queues
  // of a saturated machine.
  if (phase("latency")) {
    fill();
    Received received;
    run.startSubscriber(received, "bench/interval");
    std::this_thread::sleep_for(500ms);
    // An interval of "10" gives a round every 10 ms instead of the default "0".
    const pid_t bridge = run.startBridge("bench/interval", "spool1b", "10");
    std::this_thread::sleep_for(2s);
    {
      std::lock_guard lock(received.mutex);
      received.latencies.clear();
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::vector<long long> latencies;
    {
      std::lock_guard lock(received.mutex);
      latencies = received.latencies;
    }
    field->clear();
    settle(received, 30s);
    stop(bridge);
    run.stopSubscriber();
    std::printf("a round every 10 ms: latency p50 %.3f ms, p99 %.3f ms (%zu events)\n",
                static_cast<double>(percentile(latencies, 0.50)) / 1000.0,
                static_cast<double>(percentile(latencies, 0.99)) / 1000.0, latencies.size());
  }

  // 2. Ten broker restarts at a round every 10 ms, orderly (SIGTERM: mosquitto saves) and killed
  // (SIGKILL: what it had not saved is gone), with and without autosave on
  // every change.
  struct Restarts {
    const char *name;
    int signal;
    const char *extra;
  };
  const Restarts kinds[] = {
      {"SIGTERM", SIGTERM, ""},
      {"SIGKILL", SIGKILL, ""},
      {"SIGTERM, autosave_on_changes 1", SIGTERM,
       "autosave_on_changes true\nautosave_interval 1\n"},
      {"SIGKILL, autosave_on_changes 1", SIGKILL,
       "autosave_on_changes true\nautosave_interval 1\n"},
  };
  // Each kind gets its own broker config, topic prefix and spool directory, so events of one kind
  // cannot be counted in another.
  for (size_t k = 0; phase("restarts") && k < std::size(kinds); ++k) {
    const Restarts &kind = kinds[k];
    run.stopBroker();
    run.setBrokerExtra(kind.extra);
    run.startBroker();
    fill();
    Received received;
    const std::string prefix = "bench/restarts" + std::to_string(k);
    run.startSubscriber(received, prefix);
    std::this_thread::sleep_for(500ms);
    // 100 events/s: mosquitto saving on every change keeps up with that, not with full speed.
    const pid_t bridge = run.startBridge(prefix, "spool2-" + std::to_string(k), "10");
    // About ten 3-second cycles: 2 s running, the broker stopped or killed, 1 s down, then started
    // again.
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(2s);
      if (kind.signal == SIGKILL)
        run.killBroker();
      else
        run.stopBroker();
      std::this_thread::sleep_for(1s);
      run.startBroker();
    }
    std::this_thread::sleep_for(2s);
    field->clear();
    const uint64_t last = settle(received, 60s);
    stop(bridge);
    run.stopSubscriber();
    size_t lost = 0;
    {
      std::lock_guard lock(received.mutex);
      // Seqs from 1 to last that never arrived at the subscriber.
      for (uint64_t seq = 1; seq <= last; ++seq) lost += received.seqs.count(seq) ? 0 : 1;
      std::printf(
          "10 broker restarts by %s: %llu events, %zu lost, %zu reordered, %zu duplicates "
          "received\n",
          kind.name, static_cast<unsigned long long>(last), lost, received.reordered,
          received.messages - received.seqs.size());
    }
    // last is 0 only when drain timed out, so the counts above cover no events.
    if (last == 0) std::printf("  (the spool did not drain: see %s)\n", dir.c_str());
  }
  // Brings the broker back to the base config, without the autosave lines of the last kind.
  run.stopBroker();
  run.setBrokerExtra("");
  run.startBroker();

  // 2b. The broker away for minutes while the bridge runs at full speed:
  // resident memory during and after, the spool within its limit.
  if (phase("outage")) {
    fill();
    Received received;
    run.startSubscriber(received, "bench/outage");
    std::this_thread::sleep_for(500ms);
    // A 64 MB file system for the spool alone, as a small data partition.
    const fs::path disk = run.dir() / "disk";
    fs::create_directories(disk);
    // Mounting needs root; otherwise the spool goes to the ordinary temporary folder, as the
    // message says.
    const bool small = ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64m") == 0;
    std::printf("outage into %s\n", small ? "a 64 MB tmpfs" : "the temporary folder (not root)");
    auto spoolMiB = [&] {
      uint64_t bytes = 0;
      std::error_code ignored;
      // The error_code overloads leave bytes at 0 when the spool directory does not exist yet.
      for (const auto &entry : fs::directory_iterator(disk / "spool", ignored))
        bytes += entry.file_size(ignored);
      return static_cast<double>(bytes) / 1048576.0;
    };
    // The spool directory is relative to the run's directory, so it lands inside the mount.
    const pid_t bridge = run.startBridge("bench/outage", "disk/spool");
    std::this_thread::sleep_for(3s);
    const double before = rssMiB(bridge);
    run.stopBroker();
    double peak = before;
    // Resident memory is sampled every 5 s while the broker is down and the bridge keeps spooling.
    const auto outageEnd = std::chrono::steady_clock::now() + std::chrono::minutes(outageMinutes);
    while (std::chrono::steady_clock::now() < outageEnd) {
      std::this_thread::sleep_for(5s);
      peak = std::max(peak, rssMiB(bridge));
    }
    const double atEnd = rssMiB(bridge);
    const double spoolAtEnd = spoolMiB();
    run.startBroker();
    const auto back = std::chrono::steady_clock::now();
    // Recovered: the backlog sent and new rounds spooled again.
    double recovery = -1;
    // Recovered when the last health seen reports no spool error and fewer than 1000 pending;
    // recovery stays -1 if that takes over 600 s.
    for (auto until = back + 600s; std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(200ms);
      std::lock_guard lock(received.mutex);
      if (received.health.is_object() && received.health["spool_error"].is_null() &&
          received.health["spool_pending"].get<uint64_t>() < 1000) {
        recovery = std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count();
        break;
      }
    }
    peak = std::max(peak, rssMiB(bridge));
    field->clear();
    const uint64_t last = settle(received, 600s);
    const double drained = rssMiB(bridge);
    stop(bridge);
    run.stopSubscriber();
    std::lock_guard lock(received.mutex);
    const uint64_t dropped = received.health.value("dropped", uint64_t{0});
    // The kept events are the last ones before the reconnect and all after:
    // every one of them must have arrived, in order.
    size_t missingAfterDrop = 0;
    uint64_t lastMissing = 0;
    // Finds the highest seq up to last that never arrived; 0 if none is missing.
    for (uint64_t seq = 1; seq <= last; ++seq)
      if (!received.seqs.count(seq)) lastMissing = seq;
    // Counts every missing seq below that one: with 1 to 10 received except 4 and 7, lastMissing
    // is 7 and the count 2.
    for (uint64_t seq = 1; seq <= lastMissing; ++seq) missingAfterDrop += !received.seqs.count(seq);
    std::printf(
        "broker away %d min at full speed: RSS %.1f MiB before, %.1f MiB peak, %.1f MiB at the "
        "end of the outage, %.1f MiB after the drain; %llu events, %llu dropped at the spool's "
        "limit, %zu never arrived, %zu duplicates\n",
        outageMinutes, before, peak, atEnd, drained, static_cast<unsigned long long>(last),
        static_cast<unsigned long long>(dropped), missingAfterDrop,
        received.messages - received.seqs.size());
    std::printf(
        "  spool %.1f MiB at the end of the outage, %.1f MiB after the drain; recovered %.1f s "
        "after the broker came back; %llu rounds not spooled, %zu reordered\n",
        spoolAtEnd, spoolMiB(), recovery,
        static_cast<unsigned long long>(received.health.value("rounds_not_spooled", uint64_t{0})),
        received.reordered);
    // MNT_DETACH unmounts even while files are open, so remove_all at the end can delete the mount
    // point.
    if (small) ::umount2(disk.c_str(), MNT_DETACH);
  }

  // 3. Paced at 57600 bit/s: the bridge's CPU.
  if (phase("paced")) {
    fill();
    // Pacing starts from the port's current faults and changes only the bit rate; it stays set for
    // the requests phase.
    korvane::sim::Faults faults = port.faults();
    faults.paceBitRate = 57600;
    port.setFaults(faults);
    Received received;
    run.startSubscriber(received, "bench/paced");
    std::this_thread::sleep_for(500ms);
    const pid_t bridge = run.startBridge("bench/paced", "spool3");
    std::this_thread::sleep_for(2s);
    // CPU is read as totals from /proc before and after, and the differences divided by the wall
    // time give the share of one core.
    const double cpu0 = cpuSeconds(bridge), main0 = mainThreadCpuSeconds(bridge);
    const auto t0 = std::chrono::steady_clock::now();
    size_t before;
    {
      std::lock_guard lock(received.mutex);
      before = received.messages;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu1 = cpuSeconds(bridge), main1 = mainThreadCpuSeconds(bridge);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    size_t after;
    {
      std::lock_guard lock(received.mutex);
      after = received.messages;
    }
    stop(bridge);
    run.stopSubscriber();
    // The rest is the whole process's CPU minus the main thread's, that is the bridge's other
    // threads.
    std::printf(
        "paced 57600 bit/s, 50 tags: %.1f events/s, bridge CPU %.1f%% of one core "
        "(main thread with the reader calls %.1f%%, the rest %.1f%%)\n",
        static_cast<double>(after - before) / wall, 100.0 * (cpu1 - cpu0) / wall,
        100.0 * (main1 - main0) / wall, 100.0 * ((cpu1 - cpu0) - (main1 - main0)) / wall);
  }
  // 4. 1,000 requests in a burst while the paced reader makes rounds: the
  // longest pause of the event stream until every request has its answer.
  if (phase("requests")) {
    fill();
    korvane::sim::Faults faults = port.faults();
    faults.paceBitRate = 57600;
    port.setFaults(faults);
    Received received;
    run.startSubscriber(received, "bench/requests");
    std::this_thread::sleep_for(500ms);
    // An interval of "100" and commands enabled, so the bridge takes requests on
    // bench/requests/cmd.
    const pid_t bridge = run.startBridge("bench/requests", "spool4", "100", true);
    std::this_thread::sleep_for(3s);
    // A second client with a clean session, only to publish the requests.
    mosquitto *asker = mosquitto_new("bench-requester", true, nullptr);
    mosquitto_int_option(asker, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_bind_v5(asker, "127.0.0.1", run.port(), 30, nullptr, nullptr);
    mosquitto_loop_start(asker);
    std::this_thread::sleep_for(300ms);
    constexpr int kRequests = 1000;
    const std::string request = R"({"verb":"inventory"})";
    const long long start = nowMicros();
    // All 1000 are issued at QoS 1 back to back; sent is the time these calls took.
    for (int i = 0; i < kRequests; ++i)
      mosquitto_publish_v5(asker, nullptr, "bench/requests/cmd", static_cast<int>(request.size()),
                           request.data(), 1, false, nullptr);
    const double sent = static_cast<double>(nowMicros() - start) / 1e6;
    for (auto until = std::chrono::steady_clock::now() + 600s;
         std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(100ms);
      std::lock_guard lock(received.mutex);
      if (received.replies >= kRequests) break;
    }
    const long long end = nowMicros();
    mosquitto_disconnect(asker);
    mosquitto_loop_stop(asker, false);
    mosquitto_destroy(asker);
    stop(bridge);
    run.stopSubscriber();
    std::lock_guard lock(received.mutex);
    // Gaps are measured from start, so a pause before the first event after start counts too.
    long long longest = 0, previous = start;
    for (long long at : received.events) {
      if (at < start) continue;
      longest = std::max(longest, at - previous);
      previous = at;
      // The first arrival after end is still counted, as the gap that closes the last pause, then
      // the walk stops; events at 50, 120 and 400 ms with end at 300 ms give gaps of 50, 70 and
      // 280 ms.
      if (at > end) break;
    }
    std::printf(
        "%d requests sent in %.2f s during paced rounds (57600 bit/s, every 100 ms): %zu answered "
        "in %.1f s, %zu of them busy; longest pause of the events %.0f ms\n",
        kRequests, sent, received.replies, static_cast<double>(end - start) / 1e6, received.busy,
        static_cast<double>(longest) / 1000.0);
  }
  // The broker is stopped before its directory is removed.
  run.stopBroker();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
