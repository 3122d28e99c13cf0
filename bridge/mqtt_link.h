// SPDX-License-Identifier: MIT
// The bridge's one MQTT 5 session with the broker, over libmosquitto: a
// persistent session (clean start off, a session expiry), the will, and
// its own network thread that reconnects with backoff.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;

namespace korvane::bridge {

struct LinkSettings {
  std::string host;
  int port = 1883;
  bool tls = false;
  std::string caFile, certFile, keyFile;
  std::string username, password;
  std::string clientId;
  unsigned keepaliveS = 30;
  unsigned sessionExpiryS = 0;
  std::string willTopic, willPayload;  // retained, QoS 1
  bool exitOnRefusedLogin = false;     // else retried, slowly
  uint32_t maxPacketBytes = 0;         // that the broker may send us; 0: no limit
};

struct Request {
  std::string payload;
  std::string responseTopic;   // "" when the request named none
  std::string correlation;     // bytes, as given
  bool sentWhileAway = false;  // queued by the broker before this connect
};

struct LinkHandlers {
  std::function<void()> connected;  // each (re)connect, on the network thread
  // The session broke: no publish is taken from here until `connected`.
  std::function<void()> lost;
  std::function<void(int mid, bool ok)> acknowledged;  // a QoS 1 publish's PUBACK
  std::function<void(Request)> request;                // a message on the subscribed topic
};

class MqttLink {
 public:
  MqttLink(LinkSettings settings, LinkHandlers handlers);
  ~MqttLink();
  MqttLink(const MqttLink &) = delete;
  MqttLink &operator=(const MqttLink &) = delete;

  // Sets up the session and starts the network thread; false on settings
  // that cannot work (a TLS file that cannot be read...).
  bool start(std::string &error);
  // Publishes `lastWords` (topic, payload, retained), disconnects and joins.
  void stop(const std::string &topic, const std::string &lastWords);

  // Publishes while connected (after the CONNACK), nullopt otherwise or when
  // libmosquitto refused it.  A QoS 1 message caught by a disconnect is sent
  // again after the reconnect until acknowledged.  `beforeSend` runs with the
  // mid before the acknowledgement can arrive.
  std::optional<int> publish(const std::string &topic, const std::string &payload, int qos,
                             bool retain, const std::string &correlation = {},
                             const std::function<void(int)> &beforeSend = {});
  void subscribe(const std::string &topic);

  bool connected() const { return connected_; }
  // The broker refused the login and exitOnRefusedLogin is set: the network
  // thread has given up.
  bool loginRefused() const { return loginRefused_; }
  unsigned reconnects() const { return reconnects_; }
  // Waits up to `timeout` for a refused login or stop(); true when refused.
  bool waitRefused(std::chrono::milliseconds timeout);

 private:
  void run();
  static void onConnect(mosquitto *, void *self, int rc, int flags, const mosquitto_property *);
  static void onDisconnect(mosquitto *, void *self, int rc, const mosquitto_property *);
  static void onPublish(mosquitto *, void *self, int mid, int rc, const mosquitto_property *);
  static void onMessage(mosquitto *, void *self, const mosquitto_message *,
                        const mosquitto_property *);
  static void onLog(mosquitto *, void *self, int level, const char *text);
  std::string failureOf(int rc);

  LinkSettings settings_;
  LinkHandlers handlers_;
  mosquitto *mosq_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> loginRefused_{false};
  std::atomic<unsigned> reconnects_{0};
  std::atomic<bool> everConnected_{false};
  std::mutex publishMutex_;  // a publish and its beforeSend, against onPublish
  std::mutex waitMutex_;
  std::condition_variable waitSignal_;
  std::string subscribed_;
  std::atomic<int> subscriptionId_{0};
  std::string lastWordsTopic_, lastWords_;
  int lastWordsMid_ = -1;
  std::atomic<bool> *lastWordsAcked_ = nullptr;
  std::string lastFailure_;  // said once until it changes
  bool refusedNow_ = false;  // the last CONNACK refused the login
  std::string tlsError_;     // OpenSSL's last word, from libmosquitto's log
};

}  // namespace korvane::bridge
