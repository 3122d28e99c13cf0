// SPDX-License-Identifier: MIT
#include "mqtt_link.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <utility>

#include <unistd.h>

#include "log.h"

namespace korvane::bridge {

namespace {

using namespace std::chrono_literals;

// Reconnect backoff doubles after each failed attempt and is capped: 0.5, 1, 2, 4, 8, 16, then 30
// s. A session that reached its CONNACK starts it over.
constexpr auto kFirstRetry = 500ms;
constexpr auto kLastRetry = 30s;
// A refused login is retried, but slowly: it is mostly a mistake, at times a
// broker being upgraded.
constexpr auto kFirstLoginRetry = 15s;
// A refused login waits 15, 30, 60, 120, 240, 480, then 600 s between attempts.
constexpr auto kLastLoginRetry = 600s;
// The largest value of an MQTT variable byte integer, the top of the range allowed for
// subscription identifiers, which start at 1.
constexpr int kMaxSubscriptionId = 268435455;

// Only these two CONNACK reasons take the slow login backoff. Every other refusal takes the
// ordinary one.
bool isLoginRefusal(int reason) {
  return reason == MQTT_RC_BAD_USERNAME_OR_PASSWORD || reason == MQTT_RC_NOT_AUTHORIZED;
}

// Frees the property list on every return path, including the early returns in publish().
struct Properties {
  mosquitto_property *list = nullptr;
  ~Properties() { mosquitto_property_free_all(&list); }
};

}  // namespace

MqttLink::MqttLink(LinkSettings settings, LinkHandlers handlers)
    : settings_(std::move(settings)), handlers_(std::move(handlers)) {}

// With no last-words topic set, run() skips the final publish and only leaves its loop. The join
// must come before mosquitto_destroy, because the thread still uses mosq_.
MqttLink::~MqttLink() {
  if (thread_.joinable()) {
    stopping_ = true;
    waitSignal_.notify_all();
    thread_.join();
  }
  if (mosq_) mosquitto_destroy(mosq_);
  // Scrub the password from memory.
  std::fill(settings_.password.begin(), settings_.password.end(), '\0');
}

bool MqttLink::start(std::string &error) {
  mosquitto_lib_init();
  // Clean start off: the broker keeps the session, and what it had not
  // acknowledged is sent again.
  mosq_ = mosquitto_new(settings_.clientId.c_str(), false, this);
  if (!mosq_) {
    error = "cannot make an MQTT client";
    return false;
  }
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  // publish() and subscribe() use the client from other threads while run() drives its loop.
  mosquitto_threaded_set(mosq_, true);
  // Events are small and each is due at once: no waiting to fill a segment.
  mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_connect_v5_callback_set(mosq_, onConnect);
  mosquitto_disconnect_v5_callback_set(mosq_, onDisconnect);
  mosquitto_publish_v5_callback_set(mosq_, onPublish);
  mosquitto_message_v5_callback_set(mosq_, onMessage);
  mosquitto_log_callback_set(mosq_, onLog);
  // With a username but no password, the login sends the username alone.
  if (!settings_.username.empty() &&
      mosquitto_username_pw_set(
          mosq_, settings_.username.c_str(),
          settings_.password.empty() ? nullptr : settings_.password.c_str()) != MOSQ_ERR_SUCCESS) {
    error = "cannot set the username";
    return false;
  }
  if (settings_.tls) {
    // Checked up front, so the error names the file and the errno reason rather than a library
    // code.
    for (const std::string *file : {&settings_.caFile, &settings_.certFile, &settings_.keyFile}) {
      if (!file->empty() && ::access(file->c_str(), R_OK) != 0) {
        error = "cannot read " + *file + ": " + std::strerror(errno);
        return false;
      }
    }
    const char *ca = settings_.caFile.empty() ? nullptr : settings_.caFile.c_str();
    // An explicit CA file wins. Without one, the system certificate folder is used.
    const char *caPath = ca ? nullptr : "/etc/ssl/certs";
    const int rc = mosquitto_tls_set(
        mosq_, ca, caPath, settings_.certFile.empty() ? nullptr : settings_.certFile.c_str(),
        settings_.keyFile.empty() ? nullptr : settings_.keyFile.c_str(), nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      error = std::string("cannot use the TLS files (") + mosquitto_strerror(rc) +
              "): check broker.ca_file, cert_file and key_file";
      return false;
    }
  }
  if (!settings_.willTopic.empty()) {
    // The will is QoS 1 and retained.
    const int rc = mosquitto_will_set_v5(mosq_, settings_.willTopic.c_str(),
                                         static_cast<int>(settings_.willPayload.size()),
                                         settings_.willPayload.data(), 1, true, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      error = std::string("cannot set the will: ") + mosquitto_strerror(rc);
      return false;
    }
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

// MOSQ_ERR_ERRNO leaves its cause in errno. For TLS, the OpenSSL reason caught by onLog is used
// once and then cleared, so a later failure does not repeat a stale reason.
std::string MqttLink::failureOf(int rc) {
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
  if (rc == MOSQ_ERR_TLS && !tlsError_.empty()) return "TLS: " + std::exchange(tlsError_, {});
  return mosquitto_strerror(rc);
}

void MqttLink::run() {
  auto retry = std::chrono::milliseconds(kFirstRetry);
  auto loginRetry = std::chrono::milliseconds(kFirstLoginRetry);
  const std::string broker = settings_.host + ":" + std::to_string(settings_.port);
  // Logs a failure only when its text differs from the last one. onConnect shares lastFailure_ and
  // clears it on success, so the next outage is logged again.
  auto sayOnce = [&](const std::string &failure) {
    if (failure == lastFailure_) return;
    lastFailure_ = failure;
    logLine("cannot reach the broker " + broker + " (" + failure + "); retrying with backoff");
  };
  while (!stopping_) {
    // Rebuilt on each attempt and freed at the end of the iteration.
    Properties connect;
    mosquitto_property_add_int32(&connect.list, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                 settings_.sessionExpiryS);
    // The broker drops larger packets for us, before they cost our memory.
    if (settings_.maxPacketBytes)
      mosquitto_property_add_int32(&connect.list, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                   settings_.maxPacketBytes);
    // Reset so that only a refusal from this attempt selects the login backoff.
    refusedNow_ = false;
    int rc =
        mosquitto_connect_bind_v5(mosq_, settings_.host.c_str(), settings_.port,
                                  static_cast<int>(settings_.keepaliveS), nullptr, connect.list);
    if (rc != MOSQ_ERR_SUCCESS) {
      sayOnce(failureOf(rc));
    } else {
      // Runs the network until the connection errors, stop() is called, or a refused login ends
      // retries. The CONNACK arrives in here, through onConnect.
      while (!stopping_ && !loginRefused_) {
        rc = mosquitto_loop(mosq_, 100, 1);
        if (rc != MOSQ_ERR_SUCCESS) break;
      }
      // connected_ is set only by a successful CONNACK, so a TCP connect that the broker then
      // refuses keeps the backoff growing.
      if (connected_) {  // the session worked: start the backoff over
        retry = kFirstRetry;
        loginRetry = kFirstLoginRetry;
      }
      // Leaves with connected_ still true, so the last-words block below runs and `lost` is not
      // called.
      if (stopping_ && connected_) break;
      const bool was = connected_;
      {
        // Waits for any publish holding the lock. After this, publish() returns nullopt until the
        // next CONNACK.
        std::lock_guard lock(publishMutex_);  // no publish slips in after it
        connected_ = false;
      }
      if (was && handlers_.lost) handlers_.lost();
      // Set only when exitOnRefusedLogin is on: the thread ends and no further attempt is made.
      if (loginRefused_) break;
      // A refused login was already logged by onConnect.
      if (rc != MOSQ_ERR_SUCCESS && !refusedNow_) sayOnce(failureOf(rc));
    }
    // Only one backoff advances per wait. For example, a refusal waits 15 s and raises loginRetry
    // to 30 s, while `retry` stays as it was.
    auto wait = retry;
    if (refusedNow_) {
      wait = loginRetry;
      loginRetry = std::min<std::chrono::milliseconds>(loginRetry * 2, kLastLoginRetry);
    } else {
      retry = std::min<std::chrono::milliseconds>(retry * 2, kLastRetry);
    }
    std::unique_lock lock(waitMutex_);
    // The predicate catches a stop that was signalled before the wait began, and the wait ends
    // early on stop.
    waitSignal_.wait_for(lock, wait, [this] { return stopping_.load(); });
  }
  // The destructor path leaves lastWordsTopic_ empty, so it disconnects without this publish.
  if (connected_ && !lastWordsTopic_.empty()) {
    // The broker sends the will only when the session ends unannounced: a
    // stop says it itself, and waits briefly for the acknowledgement.
    std::atomic<bool> done{false};
    // Points at a local; onPublish sets it under publishMutex_. It is cleared before `done` leaves
    // scope.
    lastWordsAcked_ = &done;
    int mid = 0;
    {
      std::lock_guard lock(publishMutex_);
      mosquitto_publish_v5(mosq_, &mid, lastWordsTopic_.c_str(),
                           static_cast<int>(lastWords_.size()), lastWords_.data(), 1, true,
                           nullptr);
      lastWordsMid_ = mid;
    }
    // Polls the network in 50 ms steps for at most 2 s, waiting for this message's PUBACK.
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (!done && std::chrono::steady_clock::now() < until &&
           mosquitto_loop(mosq_, 50, 1) == MOSQ_ERR_SUCCESS) {
    }
    lastWordsAcked_ = nullptr;
    mosquitto_disconnect_v5(mosq_, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
    // One more loop pass to send the DISCONNECT.
    mosquitto_loop(mosq_, 50, 1);
  }
  // Wakes waitRefused callers and anyone still waiting on the signal.
  connected_ = false;
  waitSignal_.notify_all();
}

// Does nothing if start() never ran or the thread was already joined. The topic and payload are
// stored before stopping_ is raised, and run() reads them only after its loop sees the stop.
void MqttLink::stop(const std::string &topic, const std::string &lastWords) {
  if (!thread_.joinable()) return;
  lastWordsTopic_ = topic;
  lastWords_ = lastWords;
  stopping_ = true;
  waitSignal_.notify_all();
  thread_.join();
}

bool MqttLink::waitRefused(std::chrono::milliseconds timeout) {
  std::unique_lock lock(waitMutex_);
  // Returns false on timeout or stop, and true only once a refusal has made the thread give up.
  waitSignal_.wait_for(lock, timeout, [this] { return loginRefused_ || stopping_; });
  return loginRefused_;
}

std::optional<int> MqttLink::publish(const std::string &topic, const std::string &payload, int qos,
                                     bool retain, const std::string &correlation,
                                     const std::function<void(int)> &beforeSend) {
  Properties properties;
  if (!correlation.empty())
    mosquitto_property_add_binary(&properties.list, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                  static_cast<uint16_t>(correlation.size()));
  // Held across the publish and beforeSend. onPublish takes the same lock, so an acknowledgement
  // cannot be handled before beforeSend has recorded the mid.
  std::lock_guard lock(publishMutex_);
  // Nothing before the CONNACK: the broker takes a PUBLISH ahead of it for a
  // protocol error, and the order of events is ours to keep, not the queue's.
  if (!connected_) return std::nullopt;
  int mid = 0;
  const int rc = mosquitto_publish_v5(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                      payload.data(), qos, retain, properties.list);
  // Lost since: a QoS 1 message waits in the client's queue for the reconnect.
  if (rc != MOSQ_ERR_SUCCESS && !(rc == MOSQ_ERR_NO_CONN && qos > 0)) return std::nullopt;
  if (beforeSend) beforeSend(mid);
  return mid;
}

// Meant to run on each connect. Each call takes the next identifier after the stored one, wrapping
// from 268435455 % 268435455 + 1 to 1.
void MqttLink::subscribe(const std::string &topic) {
  subscribed_ = topic;
  // Each connect subscribes anew, under an identifier of its own: what the
  // broker queued in the session while the bridge was away still carries
  // the old one.  Picked at random at the start, so that a restart of the
  // bridge does not take up an old one.
  if (subscriptionId_ == 0)
    subscriptionId_ = static_cast<int>(std::random_device()() % kMaxSubscriptionId) + 1;
  subscriptionId_ = subscriptionId_ % kMaxSubscriptionId + 1;
  Properties properties;
  mosquitto_property_add_varint(&properties.list, MQTT_PROP_SUBSCRIPTION_IDENTIFIER,
                                static_cast<uint32_t>(subscriptionId_.load()));
  // A retained request was for whoever was there when it was sent: never
  // the stored one, and a live one keeps its flag, so that it is seen.
  mosquitto_subscribe_v5(mosq_, nullptr, topic.c_str(), 1,
                         MQTT_SUB_OPT_SEND_RETAIN_NEVER | MQTT_SUB_OPT_RETAIN_AS_PUBLISHED,
                         properties.list);
}

// Runs on the network thread inside mosquitto_loop, with the CONNACK reason code in rc.
void MqttLink::onConnect(mosquitto *, void *context, int rc, int, const mosquitto_property *) {
  auto *self = static_cast<MqttLink *>(context);
  const std::string broker = self->settings_.host + ":" + std::to_string(self->settings_.port);
  if (rc != 0) {
    if (isLoginRefusal(rc)) {
      const bool giveUp = self->settings_.exitOnRefusedLogin;
      const std::string failure =
          "refused the login" +
          (self->settings_.username.empty() ? std::string()
                                            : " of user \"" + self->settings_.username + "\"") +
          " (" + mosquitto_reason_string(rc) + ")";
      self->refusedNow_ = true;
      // Repeated refusals log once, but giving up is always logged.
      if (failure != self->lastFailure_ || giveUp)
        logLine("the broker " + broker + " " + failure +
                (giveUp ? "; not retrying: correct the username or password file and restart"
                        : "; retrying with a long backoff, up to 10 minutes"));
      self->lastFailure_ = failure;
      if (giveUp) {
        // Ends run()'s inner loop and wakes waitRefused.
        self->loginRefused_ = true;
        self->waitSignal_.notify_all();
      }
    } else {
      const std::string failure = std::string("refused: ") + mosquitto_reason_string(rc);
      if (failure != self->lastFailure_) {
        self->lastFailure_ = failure;
        logLine("the broker " + broker + " " + failure + "; retrying with backoff");
      }
    }
    return;
  }
  // The first successful connect does not count. A third connect leaves reconnects at 2.
  if (self->everConnected_.exchange(true)) ++self->reconnects_;
  // Set before the `connected` handler, so publishes made from it pass publish()'s check.
  self->connected_ = true;
  self->lastFailure_.clear();
  logLine("connected to the broker " + broker);
  if (self->handlers_.connected) self->handlers_.connected();
}

void MqttLink::onDisconnect(mosquitto *, void *context, int rc, const mosquitto_property *) {
  auto *self = static_cast<MqttLink *>(context);
  // Only an unexpected loss of a working session is logged. A stop, or a CONNACK refusal where
  // connected_ stays false, is not.
  if (self->connected_ && !self->stopping_)
    logLine("lost the broker (" + std::string(mosquitto_reason_string(rc)) + "); reconnecting");
}

// For QoS 1, called when the PUBACK arrives, and under publishMutex_ to pair with publish().
void MqttLink::onPublish(mosquitto *, void *context, int mid, int rc, const mosquitto_property *) {
  auto *self = static_cast<MqttLink *>(context);
  std::lock_guard lock(self->publishMutex_);
  if (self->lastWordsAcked_ && mid == self->lastWordsMid_) {
    *self->lastWordsAcked_ = true;
    return;
  }
  // Reason codes below 0x80 are success (0x10: no subscriber yet).
  if (self->handlers_.acknowledged) self->handlers_.acknowledged(mid, rc < 0x80);
}

void MqttLink::onLog(mosquitto *, void *context, int level, const char *text) {
  // libmosquitto says which TLS check failed only here.
  if (level == MOSQ_LOG_ERR && std::strncmp(text, "OpenSSL Error", 13) == 0) {
    const char *reason = std::strrchr(text, ':');
    // Keeps the text after the last colon, or the whole line when there is none. failureOf reads
    // it afterwards.
    static_cast<MqttLink *>(context)->tlsError_ = reason ? reason + 1 : text;
  }
}

void MqttLink::onMessage(mosquitto *, void *context, const mosquitto_message *message,
                         const mosquitto_property *properties) {
  auto *self = static_cast<MqttLink *>(context);
  // Retained messages are dropped; live ones have the retained flag cleared by the broker under
  // retain-as-published.
  if (!self->handlers_.request || message->retain) return;
  Request request;
  uint32_t subscription = 0;
  if (mosquitto_property_read_varint(properties, MQTT_PROP_SUBSCRIPTION_IDENTIFIER, &subscription,
                                     false))
    request.sentWhileAway = static_cast<int>(subscription) != self->subscriptionId_;
  if (message->payload && message->payloadlen > 0)
    request.payload.assign(static_cast<const char *>(message->payload),
                           static_cast<size_t>(message->payloadlen));
  char *topic = nullptr;
  // The read returns an allocated copy, freed once it has been copied into the request.
  if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &topic, false)) {
    request.responseTopic = topic;
    std::free(topic);
  }
  void *data = nullptr;
  uint16_t length = 0;
  if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &data, &length,
                                     false)) {
    request.correlation.assign(static_cast<const char *>(data), length);
    std::free(data);
  }
  self->handlers_.request(std::move(request));
}

}  // namespace korvane::bridge
