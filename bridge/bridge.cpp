// SPDX-License-Identifier: MIT
#include "bridge.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <korvane/korvane.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "Korvane.h"
#include "commands.h"
#include "log.h"
#include "messages.h"
#include "mqtt_link.h"
#include "spool.h"

namespace korvane::bridge {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

constexpr auto kFirstReopen = 1s;
constexpr auto kLastReopen = 30s;
constexpr int kFailuresBeforeLost = 3;  // rounds in a row
// Events handed to libmosquitto and not yet acknowledged: the rest wait in
// the spool, so that an outage costs disk, not memory, and goes out in order.
constexpr size_t kInFlight = 64;
// While the spool cannot be written, a round is tried this often.
constexpr auto kSpoolRetry = 1s;
constexpr std::chrono::milliseconds kFirstRefusalRetry = 1s;
constexpr std::chrono::milliseconds kLastRefusalRetry = 60s;
// Requests wait in a short queue: more are answered "busy" at once, so that
// a burst costs the requester a retry, not the site its reads.
constexpr size_t kQueuedRequests = 32;
constexpr size_t kQueuedRequestBytes = 256 * 1024;
// Twice the largest request taken, so that one a little too large is still
// answered; the broker drops anything larger.
constexpr uint32_t kMaxPacketBytes = 32 * 1024;
// Requests take at most half of the line: after one that took t, rounds
// have the line for t.
constexpr int kRequestShareDivisor = 2;
// Per requester (its reply topic): a burst of this many, then the rate.
constexpr double kRequestBurst = 10;
constexpr double kRequestsPerSecond = 5;

// Where a tmpfs folder outlives a crash of the bridge but not a boot: the
// unit's RuntimeDirectory, else the user's runtime folder.
std::string runFolderFor(const Config &config) {
  if (const char *run = std::getenv("RUNTIME_DIRECTORY"); run && *run) {
    std::string folder = run;
    if (const size_t colon = folder.find(':'); colon != std::string::npos) folder.resize(colon);
    return folder;
  }
  if (const char *xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
    return std::string(xdg) + "/korvane-bridge/" + config.clientId;
  return {};
}

std::string hostName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) return "localhost";
  return host;
}

bool readPassword(const std::string &path, std::string &password, std::string &error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the password file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::getline(in, password);
  while (!password.empty() && (password.back() == '\r' || password.back() == '\n'))
    password.pop_back();
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && (info.st_mode & 0077))
    logLine("warning: others may read the password file " + path + " (chmod 600 it)");
  return true;
}

std::optional<BitRate> bitRateOf(unsigned baud) {
  for (BitRate rate : {BitRate::Bps9600, BitRate::Bps19200, BitRate::Bps38400, BitRate::Bps56000,
                       BitRate::Bps57600, BitRate::Bps115200})
    if (static_cast<unsigned>(rate) == baud) return rate;
  return std::nullopt;
}

class Bridge {
 public:
  Bridge(const Config &config, const std::atomic<bool> &stop) : config_(config), stop_(stop) {
    tagsTopic_ = config.prefix + "/tags";
    statusTopic_ = config.prefix + "/status";
    healthTopic_ = config.prefix + "/health";
    cmdTopic_ = config.prefix + "/cmd";
    replyTopic_ = config.prefix + "/reply";
    readerStatus_ = {{"port", config.reader}, {"connected", false}};
  }

  int run();

 private:
  bool openReader();
  void loseReader(const std::string &why);
  bool round();  // false when the spool refused the event
  void pump();
  bool publishEvent(const Spool::Event &event);
  void publishStatus(bool always = false);
  void publishHealth(Clock::time_point now);
  void answer(const Request &request);
  void take(Request request);  // on the network thread
  void busy(const Request &request, const std::string &why);
  // With the request's "id", if it gave one.
  void sendReply(const Request &request, nlohmann::json reply);
  // Offline: "stopped" when the bridge says it, "connection lost" as the will.
  std::string statusJson(bool online, const char *reason = "") const;
  std::string replyTopicFor(const std::string &asked) const;

  const Config &config_;
  const std::atomic<bool> &stop_;
  std::string tagsTopic_, statusTopic_, healthTopic_, cmdTopic_, replyTopic_;
  Spool spool_;
  std::unique_ptr<MqttLink> link_;
  std::optional<Reader> reader_;
  std::string readerLabel_;
  std::string host_ = hostName();  // with the port, names the reader across hosts

  mutable std::mutex statusMutex_;
  std::mutex statusPublishMutex_;
  Json readerStatus_;
  Json spoolError_;         // null, or why the spool takes no events
  std::string lastStatus_;  // as published, without the time

  std::mutex inflightMutex_;
  std::map<int, std::deque<uint64_t>> inflight_;  // mid -> seqs, oldest first
  size_t inflightCount_ = 0;
  // After a reconnect libmosquitto sends again what was in flight: nothing
  // newer goes before those are acknowledged, so events arrive in seq order.
  bool replaying_ = false;
  // Events the broker refused (an ACL): the stream holds, to keep the order,
  // and goes on from the first of them after a backoff.
  uint64_t retryFrom_ = UINT64_MAX;
  Clock::time_point retryAt_;
  std::chrono::milliseconds refusalBackoff_ = kFirstRefusalRetry;
  std::atomic<bool> refusing_{false};
  std::atomic<bool> statusDue_{false};
  uint64_t nextToSend_ = 0;    // the first seq not yet handed to the link
  bool windowOpened_ = false;  // under requestMutex_: wakes the main thread
  std::atomic<uint64_t> refusedEvents_{0};
  std::mutex ackMutex_;
  std::vector<uint64_t> acks_;  // acknowledged, not yet marked in the spool

  std::mutex requestMutex_;
  std::condition_variable wake_;
  std::deque<Request> requests_;
  size_t requestBytes_ = 0;
  struct Bucket {
    double tokens = kRequestBurst;
    Clock::time_point at = Clock::now();
  };
  std::map<std::string, Bucket> buckets_;  // under requestMutex_
  Clock::time_point nextRequest_ = Clock::now();
  std::atomic<uint64_t> busyReplies_{0};

  // Counters for health.
  uint64_t rounds_ = 0, tags_ = 0, failedCalls_ = 0, readerReopens_ = 0;
  uint64_t roundsNotSpooled_ = 0;  // read, but thrown away: the spool took nothing
  uint64_t roundsAtHealth_ = 0, tagsAtHealth_ = 0;
  Clock::time_point lastHealth_ = Clock::now();
  int failuresInRow_ = 0;
  std::chrono::milliseconds reopenDelay_ = kFirstReopen;
  Clock::time_point nextOpen_ = Clock::now();
  bool openFailureSaid_ = false;
  bool spoolFailureSaid_ = false;
  bool backlog_ = false;  // for giving memory back once it is sent
};

std::string Bridge::statusJson(bool online, const char *reason) const {
  Json status = {{"status", online ? "online" : "offline"}, {"version", KORVANE_VERSION_STRING}};
  if (!online) status["reason"] = reason;
  if (online) {
    std::lock_guard lock(statusMutex_);
    status["reader"] = readerStatus_;
    status["spool_error"] = spoolError_;
    status["events_refused"] = refusing_.load();
  }
  return status.dump();
}

void Bridge::publishStatus(bool always) {
  if (!link_->connected()) return;  // the connect publishes it
  // Made and queued in one step: from two threads, a status made earlier
  // must not be sent later and stay retained.
  std::lock_guard lock(statusPublishMutex_);
  const std::string content = statusJson(true);
  if (content == lastStatus_ && !always) return;  // said already
  Json status = Json::parse(content);
  status["time"] = isoTime(std::chrono::system_clock::now());
  if (link_->publish(statusTopic_, status.dump(), 1, true)) lastStatus_ = content;
}

bool Bridge::openReader() {
  Options options;
  if (config_.address != 0xFF) options.address = static_cast<uint8_t>(config_.address);
  const auto bitRate = bitRateOf(config_.baud);
  if (!bitRate) return false;  // finishConfig refuses it first
  options.bitRate = *bitRate;
  const PortName port = parsePort(config_.reader);
  try {
    reader_ = Reader::open(std::string_view(config_.reader), options);
  } catch (const Error &error) {
    const std::string why = error.what();
    if (!openFailureSaid_) {
      logLine("cannot open the reader " + config_.reader + " (" + why + "); retrying with backoff");
      openFailureSaid_ = true;
      std::lock_guard lock(statusMutex_);
      readerStatus_ = {{"port", config_.reader}, {"connected", false}, {"error", why}};
    }
    publishStatus();
    nextOpen_ = Clock::now() + reopenDelay_;
    reopenDelay_ = std::min<std::chrono::milliseconds>(reopenDelay_ * 2, kLastReopen);
    return false;
  }
  // "5" and "com05" are COM5 as well; a device keeps the path it was given.
  readerLabel_ = port.kind == PortName::Kind::Device ? config_.reader : comName(reader_->port());
  Json info = {{"port", readerLabel_}, {"connected", true}};
  std::error_code ec;
  const ReaderInfo about = reader_->info(ec);
  if (!ec) {
    info["address"] = about.address;
    info["model"] = about.model;
    info["type"] = about.readerType;
    info["version"] = about.version();
    info["power_dbm"] = about.powerDbm;
    info["scan_time_ms"] = about.scanTime * 100;
    if (about.band) info["band"] = nameOf(*about.band);
    if (about.minMHz) info["min_mhz"] = *about.minMHz;
    if (about.maxMHz) info["max_mhz"] = *about.maxMHz;
  } else {
    ++failedCalls_;
  }
  {
    std::lock_guard lock(statusMutex_);
    readerStatus_ = info;
  }
  logLine("reader " + readerLabel_ + " open" +
          (ec ? std::string() : " (" + about.model + " " + about.version() + ")"));
  openFailureSaid_ = false;
  reopenDelay_ = kFirstReopen;
  failuresInRow_ = 0;
  publishStatus();
  return true;
}

void Bridge::loseReader(const std::string &why) {
  logLine("lost the reader " + readerLabel_ + " (" + why + "); reopening with backoff");
  reader_.reset();
  ++readerReopens_;
  {
    std::lock_guard lock(statusMutex_);
    readerStatus_ = {{"port", config_.reader}, {"connected", false}, {"error", why}};
  }
  openFailureSaid_ = true;
  publishStatus();
  nextOpen_ = Clock::now() + reopenDelay_;
}

bool Bridge::round() {
  std::error_code ec;
  const Round result = reader_->inventory(ec);
  const auto end = std::chrono::system_clock::now();
  if (ec) {
    ++failedCalls_;
    if (++failuresInRow_ >= kFailuresBeforeLost) loseReader(ec.message());
    return true;
  }
  failuresInRow_ = 0;
  ++rounds_;
  tags_ += result.size();
  if (result.empty()) return true;
  Sightings counted;
  counted.add(result, end);
  const std::string time = isoTime(end);
  Spool::Event event;
  std::string error;
  const bool kept = spool_.append(
      [&](uint64_t seq) {
        return tagsEvent(seq, spool_.epoch(), host_, readerLabel_, time, counted.list());
      },
      event, error);
  bool changed = false;
  {
    std::lock_guard lock(statusMutex_);
    if (!kept && spoolError_.is_null()) {
      // An event that cannot be kept is not numbered, nor sent: a number
      // used once must never come again.
      logLine(error + "; no new rounds until it can be written");
      spoolError_ = error;
      changed = true;
    } else if (kept && !spoolError_.is_null()) {
      logLine("the spool takes events again");
      spoolError_ = nullptr;
      changed = true;
    }
  }
  if (changed) publishStatus();
  if (kept) pump();
  if (!kept) ++roundsNotSpooled_;
  return kept;
}

void Bridge::pump() {
  Spool::Event event;
  for (;;) {
    {
      std::lock_guard lock(inflightMutex_);
      if (inflightCount_ >= kInFlight || replaying_) return;
      if (retryFrom_ != UINT64_MAX) {
        if (Clock::now() < retryAt_ || inflightCount_ > 0) return;
        nextToSend_ = retryFrom_;
        retryFrom_ = UINT64_MAX;
      }
      // One event at a time until the broker takes one.
      if (refusing_ && inflightCount_ > 0) return;
    }
    if (!link_->connected() || !spool_.next(nextToSend_, event) || !publishEvent(event)) return;
    nextToSend_ = event.seq + 1;
    spool_.handedOver(nextToSend_);
  }
}

bool Bridge::publishEvent(const Spool::Event &event) {
  return link_
      ->publish(tagsTopic_, event.payload, 1, false, {},
                [&](int id) {
                  std::lock_guard lock(inflightMutex_);
                  inflight_[id].push_back(event.seq);
                  ++inflightCount_;
                })
      .has_value();
}

void Bridge::publishHealth(Clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - lastHealth_).count();
  auto perSecond = [&](uint64_t count) {
    return seconds > 0 ? static_cast<double>(count) / seconds : 0.0;
  };
  Json health = {{"time", isoTime(std::chrono::system_clock::now())},
                 {"rounds_per_s", perSecond(rounds_ - roundsAtHealth_)},
                 {"tags_per_s", perSecond(tags_ - tagsAtHealth_)},
                 {"failed_calls", failedCalls_},
                 {"reconnects", link_->reconnects()},
                 {"reader_open", reader_.has_value()},
                 {"reader_reopens", readerReopens_},
                 {"spool_pending", spool_.pendingCount()},
                 {"dropped", spool_.dropped()},
                 {"rounds_not_spooled", roundsNotSpooled_},
                 {"spool_bytes", spool_.bytes()},
                 {"busy_replies", busyReplies_.load()},
                 {"refused", refusedEvents_.load()},
                 {"next_seq", spool_.nextSeq()}};
  {
    std::lock_guard lock(statusMutex_);
    health["spool_error"] = spoolError_;
  }
  // Retained: a dashboard that connects sees the last figures at once.
  link_->publish(healthTopic_, health.dump(), 0, true);
  roundsAtHealth_ = rounds_;
  tagsAtHealth_ = tags_;
  lastHealth_ = now;
}

std::string Bridge::replyTopicFor(const std::string &asked) const {
  // A requester picks its own reply topic, but only under <prefix>/reply:
  // a request must not make the bridge publish on its other topics.
  if (asked.find_first_of("+#") != std::string::npos) return replyTopic_;
  if (asked == replyTopic_ || asked.rfind(replyTopic_ + "/", 0) == 0) return asked;
  return replyTopic_;
}

// The "id" a request gives in its JSON, for a requester without MQTT 5's
// correlation data; null when none.
nlohmann::json requestId(const std::string &payload) {
  const auto body = nlohmann::json::parse(payload, nullptr, false);
  return body.is_object() && body.contains("id") && !body["id"].is_structured() ? body["id"]
                                                                                : nullptr;
}

void Bridge::answer(const Request &request) {
  // A request means now: one that waited for the bridge is not run late.
  const nlohmann::json reply =
      request.sentWhileAway
          ? nlohmann::json{{"ok", false},
                           {"error",
                            "the request was sent while the bridge was away; send it "
                            "again if it still stands"}}
          : runCommand(reader_ ? &*reader_ : nullptr, request.payload, config_.allowIrreversible);
  if (reply.contains("code")) ++failedCalls_;
  sendReply(request, reply);
}

void Bridge::sendReply(const Request &request, nlohmann::json reply) {
  if (auto id = requestId(request.payload); !id.is_null()) reply["id"] = std::move(id);
  link_->publish(replyTopicFor(request.responseTopic), reply.dump(), 1, false, request.correlation);
}

void Bridge::busy(const Request &request, const std::string &why) {
  ++busyReplies_;
  sendReply(request, {{"ok", false}, {"busy", true}, {"error", "busy: " + why}});
}

void Bridge::take(Request request) {
  std::string refusal;
  {
    std::lock_guard lock(requestMutex_);
    const auto now = Clock::now();
    // Requesters come and go: a full bucket is the same as none.
    if (buckets_.size() > 1024)
      std::erase_if(buckets_, [&](const auto &entry) {
        return now - entry.second.at >
               std::chrono::duration<double>(kRequestBurst / kRequestsPerSecond);
      });
    Bucket &bucket = buckets_[request.responseTopic];
    const std::chrono::duration<double> since = now - bucket.at;
    bucket.tokens = std::min(kRequestBurst, bucket.tokens + kRequestsPerSecond * since.count());
    bucket.at = now;
    if (requests_.size() >= kQueuedRequests ||
        requestBytes_ + request.payload.size() > kQueuedRequestBytes) {
      refusal = std::to_string(requests_.size()) + " requests wait already; try again later";
    } else if (bucket.tokens < 1) {
      refusal = "more than " + std::to_string(static_cast<int>(kRequestsPerSecond)) +
                " requests a second from this requester; try again later";
    } else {
      bucket.tokens -= 1;
      requestBytes_ += request.payload.size();
      requests_.push_back(std::move(request));
    }
  }
  if (refusal.empty()) {
    wake_.notify_one();
    return;
  }
  busy(request, refusal);
}

int Bridge::run() {
  std::string error;
  if (!spool_.open(config_.spoolDir, config_.spoolLimit, config_.spoolMaxKb * 1024, error,
                   runFolderFor(config_))) {
    logLine(error);
    return exitcode::kSpool;
  }
  if (!spool_.notice().empty()) logLine(spool_.notice());
  const auto url = *parseBrokerUrl(config_.broker, error);
  LinkSettings settings;
  settings.host = url.host;
  settings.port = url.port;
  settings.tls = url.tls;
  settings.caFile = config_.caFile;
  settings.certFile = config_.certFile;
  settings.keyFile = config_.keyFile;
  settings.username = config_.username;
  if (!config_.passwordFile.empty() &&
      !readPassword(config_.passwordFile, settings.password, error)) {
    logLine(error);
    return exitcode::kBadConfig;
  }
  settings.clientId = config_.clientId;
  settings.keepaliveS = config_.keepaliveS;
  settings.sessionExpiryS = config_.sessionExpiryS;
  settings.willTopic = statusTopic_;
  settings.willPayload = statusJson(false, "connection lost");
  settings.exitOnRefusedLogin = config_.exitOnRefusedLogin;
  settings.maxPacketBytes = kMaxPacketBytes;

  LinkHandlers handlers;
  handlers.connected = [this] {
    if (config_.commands) link_->subscribe(cmdTopic_);
    publishStatus(true);  // the will may have taken its place
    {
      std::lock_guard lock(requestMutex_);
      windowOpened_ = true;  // what waited for the connection goes now
    }
    wake_.notify_one();
  };
  handlers.acknowledged = [this](int mid, bool ok) {
    uint64_t seq = 0;
    {
      std::lock_guard lock(inflightMutex_);
      auto found = inflight_.find(mid);
      if (found == inflight_.end()) return;  // a status or reply
      seq = found->second.front();
      found->second.pop_front();
      if (found->second.empty()) inflight_.erase(found);
      const bool wasFull = inflightCount_-- == kInFlight;
      const bool replayed = replaying_ && inflightCount_ == 0;
      if (replayed) replaying_ = false;
      if (wasFull || replayed) {
        std::lock_guard wakeLock(requestMutex_);
        windowOpened_ = true;
      }
    }
    wake_.notify_one();
    if (!ok) ++refusedEvents_;
    bool changed = false;
    {
      std::lock_guard lock(inflightMutex_);
      if (!ok) {
        // Not delivered: kept in the spool and sent again, in order.
        retryFrom_ = std::min(retryFrom_, seq);
        retryAt_ = Clock::now() + refusalBackoff_;
        refusalBackoff_ = std::min(refusalBackoff_ * 2, kLastRefusalRetry);
      } else {
        refusalBackoff_ = kFirstRefusalRetry;
      }
      changed = refusing_.exchange(!ok) != !ok;
    }
    if (changed) {
      logLine(ok ? "the broker takes the events on " + tagsTopic_ + " again"
                 : "the broker refused event " + std::to_string(seq) + " on " + tagsTopic_ +
                       " (not authorised?); kept in the spool and tried again with backoff");
      statusDue_ = true;  // by the main thread: a publish here would wait on this callback
    }
    if (ok) {
      // The disk is the main thread's: this thread only passes it on.
      std::lock_guard lock(ackMutex_);
      acks_.push_back(seq);
    }
  };
  handlers.request = [this](Request request) { take(std::move(request)); };
  handlers.lost = [this] {
    std::lock_guard lock(inflightMutex_);
    replaying_ = inflightCount_ > 0;
  };
  link_ = std::make_unique<MqttLink>(settings, handlers);
  if (!link_->start(error)) {
    logLine(error);
    return exitcode::kBadConfig;
  }
  std::fill(settings.password.begin(), settings.password.end(), '\0');

  if (Spool::Event first; spool_.next(0, first))
    logLine("sending " + std::to_string(spool_.pendingCount()) +
            " events left in the spool, from seq " + std::to_string(first.seq));

  const auto interval = std::chrono::milliseconds(config_.intervalMs);
  const auto healthEvery = std::chrono::seconds(config_.healthIntervalS);
  auto nextRound = Clock::now();
  auto nextHealth = Clock::now() + healthEvery;
  const auto syncEvery = std::chrono::milliseconds(config_.spoolSyncMs);
  auto nextSync = Clock::now();
  auto applyAcks = [this] {
    std::vector<uint64_t> done;
    {
      std::lock_guard lock(ackMutex_);
      done.swap(acks_);
    }
    for (uint64_t seq : done) spool_.acknowledge(seq);
    // After a long outage, the memory of the backlog goes back to the system.
    const size_t pending = spool_.pendingCount();
    if (pending > 10 * kInFlight) backlog_ = true;
    if (backlog_ && pending == 0) {
      backlog_ = false;
      ::malloc_trim(0);
    }
  };
  while (!stop_ && !link_->loginRefused()) {
    if (Clock::now() >= nextSync) {
      applyAcks();
      // After the publish, not before it: the disk's latency stays off the
      // way to the broker; a crash of the bridge loses nothing either way.
      if (!spool_.sync() && !spoolFailureSaid_) {
        logLine("cannot sync the spool in " + config_.spoolDir);
        spoolFailureSaid_ = true;
      }
      nextSync = Clock::now() + syncEvery;
    }
    pump();
    if (statusDue_.exchange(false)) publishStatus();

    auto now = Clock::now();
    // One request at a time, between rounds, and no more than its share.
    if (now >= nextRequest_) {
      std::optional<Request> request;
      {
        std::lock_guard lock(requestMutex_);
        if (!requests_.empty()) {
          request = std::move(requests_.front());
          requests_.pop_front();
          requestBytes_ -= request->payload.size();
        }
      }
      if (request) {
        answer(*request);
        const auto took = Clock::now() - now;
        nextRequest_ = Clock::now() + took * (kRequestShareDivisor - 1);
        continue;
      }
    }

    if (now >= nextHealth) {
      publishHealth(now);
      nextHealth += healthEvery;
      if (nextHealth < now) nextHealth = now + healthEvery;
    }
    if (!reader_ && now >= nextOpen_) openReader();
    if (reader_ && now >= nextRound) {
      nextRound = std::max(nextRound + interval, now);
      if (!round()) nextRound = now + kSpoolRetry;
      continue;
    }
    auto until = std::min({nextHealth, reader_ ? nextRound : nextOpen_, nextSync});
    until = std::min(until, Clock::now() + 200ms);
    const bool requestWaits = Clock::now() < nextRequest_;
    if (requestWaits) until = std::min(until, nextRequest_);
    std::unique_lock lock(requestMutex_);
    wake_.wait_until(lock, until, [&] {
      return (!requests_.empty() && !requestWaits) || stop_ || windowOpened_;
    });
    windowOpened_ = false;
  }
  const bool refused = link_->loginRefused();
  link_->stop(statusTopic_, statusJson(false, "stopped"));
  applyAcks();
  spool_.sync();
  reader_.reset();
  return refused ? exitcode::kLoginRefused : exitcode::kOk;
}

}  // namespace

int runBridge(const Config &config, const std::atomic<bool> &stop) {
  Bridge bridge(config, stop);
  return bridge.run();
}

}  // namespace korvane::bridge
