// SPDX-License-Identifier: MIT
// The bridge's settings: defaults, then the TOML file, then the command
// line, each overriding the one before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvane::bridge {

struct BrokerUrl {
  bool tls = false;
  std::string host;
  int port = 0;
};

// mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883); an IPv6 host in
// brackets.  Nothing else: no path, no user part (the password comes from
// a file).
std::optional<BrokerUrl> parseBrokerUrl(const std::string &text, std::string &error);

struct Config {
  // Reader.
  std::string reader = "auto";  // as the tool's --port: auto, COM5, 5, /dev/...
  int address = 0xFF;           // 0xFF: whichever address answers
  unsigned baud = 57600;
  unsigned intervalMs = 100;  // from the start of one round to the next

  // Broker.
  std::string broker = "mqtt://127.0.0.1:1883";
  std::string caFile, certFile, keyFile;
  std::string username, passwordFile;
  std::string clientId;  // default: from the prefix
  unsigned keepaliveS = 30;
  unsigned sessionExpiryS = 7 * 24 * 3600;

  // Topics.
  std::string prefix;  // default: korvane/<hostname>

  // Spool.
  std::string spoolDir;              // default: $STATE_DIRECTORY, else ~/.local/state/...
  size_t spoolLimit = 100000;        // events kept unacknowledged
  uint64_t spoolMaxKb = 256 * 1024;  // of files; at most half the file system
  unsigned spoolSyncMs = 50;         // most time written events wait for fdatasync

  // Commands.
  bool commands = true;
  bool allowIrreversible = false;

  unsigned healthIntervalS = 10;
  bool exitOnRefusedLogin = false;  // exit 4 instead of retrying
};

// The reader's bit rates.
bool isBitRate(long long baud);

// Reads `path` into `config`; false with `error` ("FILE:LINE: what").
bool loadConfigFile(const std::string &path, Config &config, std::string &error);

// Fills the defaults that depend on the machine and checks the whole, with
// the same rules as the file's keys (values from the command line meet them
// here); false with `error` when something cannot work.
bool finishConfig(Config &config, std::string &error);

// The prefix's characters a client id may hold and a hash of the prefix
// itself, so that site/door1 and site-door1 get ids of their own.
std::string clientIdFor(const std::string &prefix);

}  // namespace korvane::bridge
