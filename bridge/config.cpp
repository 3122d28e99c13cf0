// SPDX-License-Identifier: MIT
#include "config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <korvane/korvane.hpp>
#include <map>

namespace korvane::bridge {

std::optional<BrokerUrl> parseBrokerUrl(const std::string &text, std::string &error) {
  BrokerUrl url;
  std::string rest;
  if (text.rfind("mqtt://", 0) == 0) {
    rest = text.substr(7);
  } else if (text.rfind("mqtts://", 0) == 0) {
    url.tls = true;
    rest = text.substr(8);
  } else {
    error = "the broker is mqtt://HOST:PORT or mqtts://HOST:PORT, not \"" + text + "\"";
    return std::nullopt;
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.find_first_of("/@?#") != std::string::npos) {
    error = "the broker URL takes a host and a port only (the password comes from a file)";
    return std::nullopt;
  }
  std::string portText;
  // A bracketed host is taken whole, colons and all; anything after the ] must be :PORT.
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) {
      error = "unclosed [ in the broker's host";
      return std::nullopt;
    }
    url.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') {
        error = "expected :PORT after the broker's host";
        return std::nullopt;
      }
      // Nothing after the colon leaves portText empty; the port check below still refuses that,
      // because rest ends in ':'.
      portText = rest.substr(close + 2);
    }
  } else {
    // Without brackets the first colon ends the host, so a bare IPv6 address is refused, either as
    // an empty host (::1) or as a port with colons in it (fe80::1).
    const size_t colon = rest.find(':');
    url.host = rest.substr(0, colon);
    if (colon != std::string::npos) portText = rest.substr(colon + 1);
  }
  if (url.host.empty()) {
    error = "the broker URL has no host";
    return std::nullopt;
  }
  url.port = url.tls ? 8883 : 1883;
  if (!portText.empty() || rest.back() == ':') {
    char *end = nullptr;
    const long port = std::strtol(portText.c_str(), &end, 10);
    // *end catches trailing characters such as 8883x, and the range catches 0 and values past
    // 65535; strtol's overflow value is past that range too.
    if (portText.empty() || *end || port < 1 || port > 65535) {
      error = "the broker's port is 1 to 65535, not \"" + portText + "\"";
      return std::nullopt;
    }
    url.port = static_cast<int>(port);
  }
  return url;
}

// Only an exact match with one of the six rates counts; 57601 falls inside the rule's range but
// fails here.
bool isBitRate(long long baud) {
  for (long long rate : {9600, 19200, 38400, 56000, 57600, 115200})
    if (rate == baud) return true;
  return false;
}

namespace {

// Every number's rule, for the file and the command line alike.
struct NumberRule {
  // ruleFor matches this string exactly; number() and finishConfig pass the same strings.
  const char *key;     // section.key
  // Empty for keys that have no command-line option; finishConfig then names the key instead.
  const char *option;  // the command line's
  // Both bounds are inclusive.
  long long min, max;
  // Ends every error about this key, after the word "takes".
  const char *takes;
  // Runs only once the value is within min and max; baud uses it to allow only the listed rates.
  bool (*check)(long long) = nullptr;  // beyond the range
};

// Bounds are long long so that 0xFFFFFFFF and 1 << 32 fit.
const NumberRule kRules[] = {
    {"reader.address", "--address", 0, 0xFF, "an address 0 to 0xFF"},
    {"reader.baud", "--baud", 9600, 115200, "9600, 19200, 38400, 56000, 57600 or 115200",
     isBitRate},
    {"reader.interval_ms", "--interval", 0, 3600000, "milliseconds, 0 to 3600000"},
    {"broker.keepalive_s", "", 5, 65535, "seconds, 5 to 65535"},
    {"broker.session_expiry_s", "", 0, 0xFFFFFFFF, "seconds, 0 to 4294967295"},
    {"spool.limit", "--spool-limit", 1, 100000000, "a number of events, 1 to 100000000"},
    {"spool.max_kb", "--spool-max-kb", 16, 1LL << 32, "kibibytes, 16 to 4294967296"},
    {"spool.sync_ms", "", 0, 60000, "milliseconds, 0 to 60000"},
    {"health.interval_s", "--health-interval", 1, 3600, "seconds, 1 to 3600"},
};

// A linear search of kRules by key.
const NumberRule &ruleFor(const std::string &key) {
  for (const NumberRule &rule : kRules)
    if (key == rule.key) return rule;
  std::abort();  // a key without a rule is the code's mistake
}

// The range comes first, so check only ever sees values within min and max.
bool meets(const NumberRule &rule, long long value) {
  return value >= rule.min && value <= rule.max && (!rule.check || rule.check(value));
}

using Setter = std::function<bool(const toml::node &)>;

// Each setter captures a reference to one Config field and writes it only when the node has the
// right type. On false the caller reports the key's rule, so the Config must outlive the setter.
Setter text(std::string &to) {
  return [&to](const toml::node &node) {
    if (auto value = node.value<std::string>()) {
      to = *value;
      return true;
    }
    return false;
  };
}

// The range is checked on the long long before the cast to T, so an accepted value is in range
// before it is narrowed; for example, 4294967295 for session_expiry_s passes the rule and then
// goes into an unsigned field.
template <class T>
Setter number(T &to, const char *key) {
  return [&to, key](const toml::node &node) {
    auto value = node.value<long long>();
    if (!value || !meets(ruleFor(key), *value)) return false;
    to = static_cast<T>(*value);
    return true;
  };
}

// Only a TOML boolean is taken; "true" as a string or 1 is refused.
Setter flag(bool &to) {
  return [&to](const toml::node &node) {
    if (auto value = node.value<bool>()) {
      to = *value;
      return true;
    }
    return false;
  };
}

// Gives the FILE:LINE prefix from the node's source position.
std::string where(const std::string &path, const toml::node &node) {
  return path + ":" + std::to_string(node.source().begin.line);
}

}  // namespace

// Sets only the keys present in the file; other fields keep what config held. It stops at the
// first problem, and fields set before the failing key stay set.
bool loadConfigFile(const std::string &path, Config &config, std::string &error) {
  // The file is opened first so that a missing or unreadable file is reported with errno's text
  // instead of as a parse error.
  if (std::FILE *probe = std::fopen(path.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  toml::table file;
  try {
    file = toml::parse_file(path);
  } catch (const toml::parse_error &failure) {
    error = path + ":" + std::to_string(failure.source().begin.line) + ": " +
            std::string(failure.description());
    return false;
  }
  // Maps each section to its keys, and each key to its setter and to the text placed after
  // "takes". The setters hold references into config, and the map lives only for this call.
  const std::map<std::string, std::map<std::string, std::pair<Setter, const char *>>> keys = {
      {"reader",
       {{"port", {text(config.reader), "a port: auto, COM5, 5 or a device path"}},
        {"address", {number(config.address, "reader.address"), ruleFor("reader.address").takes}},
        {"baud", {number(config.baud, "reader.baud"), ruleFor("reader.baud").takes}},
        {"interval_ms",
         {number(config.intervalMs, "reader.interval_ms"), ruleFor("reader.interval_ms").takes}}}},
      {"broker",
       {{"url", {text(config.broker), "mqtt://HOST:PORT or mqtts://HOST:PORT"}},
        {"ca_file", {text(config.caFile), "a file name"}},
        {"cert_file", {text(config.certFile), "a file name"}},
        {"key_file", {text(config.keyFile), "a file name"}},
        {"username", {text(config.username), "a text"}},
        {"password_file", {text(config.passwordFile), "a file name"}},
        {"client_id", {text(config.clientId), "a text"}},
        {"keepalive_s",
         {number(config.keepaliveS, "broker.keepalive_s"), ruleFor("broker.keepalive_s").takes}},
        {"exit_on_refused_login", {flag(config.exitOnRefusedLogin), "true or false"}},
        {"session_expiry_s",
         {number(config.sessionExpiryS, "broker.session_expiry_s"),
          ruleFor("broker.session_expiry_s").takes}}}},
      {"topics", {{"prefix", {text(config.prefix), "a topic"}}}},
      {"spool",
       {{"dir", {text(config.spoolDir), "a folder"}},
        {"limit", {number(config.spoolLimit, "spool.limit"), ruleFor("spool.limit").takes}},
        {"max_kb", {number(config.spoolMaxKb, "spool.max_kb"), ruleFor("spool.max_kb").takes}},
        {"sync_ms",
         {number(config.spoolSyncMs, "spool.sync_ms"), ruleFor("spool.sync_ms").takes}}}},
      {"commands",
       {{"enabled", {flag(config.commands), "true or false"}},
        {"allow_irreversible", {flag(config.allowIrreversible), "true or false"}}}},
      {"health",
       {{"interval_s",
         {number(config.healthIntervalS, "health.interval_s"),
          ruleFor("health.interval_s").takes}}}},
  };
  for (const auto &[sectionName, section] : file) {
    const std::string name(sectionName.str());
    const auto known = keys.find(name);
    // A top-level value that is not a table is a key outside any section; this is checked before
    // the section name is looked up.
    if (!section.is_table()) {
      error = where(path, section) + ": unknown key " + name +
              " (keys belong in a section such as [reader])";
      return false;
    }
    if (known == keys.end()) {
      error = where(path, section) + ": unknown section [" + name + "]";
      return false;
    }
    for (const auto &[keyName, value] : *section.as_table()) {
      const std::string key(keyName.str());
      // Checked before the key lookup, since [broker] has no password key and the key would
      // otherwise be reported only as unknown.
      if (name == "broker" && key == "password") {
        error = where(path, value) +
                ": the password is never kept in the config: put it in a file and name that file "
                "in broker.password_file";
        return false;
      }
      const auto setter = known->second.find(key);
      if (setter == known->second.end()) {
        error = where(path, value) + ": unknown key " + key + " in [" + name + "]";
        return false;
      }
      if (!setter->second.first(value)) {
        error = where(path, value) + ": " + name + "." + key + " takes " + setter->second.second;
        return false;
      }
    }
  }
  return true;
}

// Every character other than letters, digits and '-' becomes '-', then '-' and the prefix's 32-bit
// FNV-1a hash in eight hex digits follow. site/door1 and site-door1 both give
// korvane-bridge-site-door1, and the suffix tells them apart. The fixed part is 15 characters,
// which finishConfig removes with substr(15).
std::string clientIdFor(const std::string &prefix) {
  std::string id = "korvane-bridge-";
  for (char c : prefix) id += (std::isalnum(static_cast<unsigned char>(c)) || c == '-') ? c : '-';
  uint32_t hash = 2166136261u;  // FNV-1a: short, stable across versions and machines
  for (char c : prefix) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  // '-', eight hex digits and the terminator.
  char suffix[10];
  std::snprintf(suffix, sizeof suffix, "-%08x", hash);
  return id + suffix;
}

// The order matters: the numbers and the reader port first, then the prefix, because the client id
// and the default spool folder are derived from the final prefix, then the broker URL and the file
// and credential pairs.
bool finishConfig(Config &config, std::string &error) {
  // These are the values as they stand after the file and the command line; the command line's
  // meet their rules for the first time here.
  const std::pair<const char *, long long> values[] = {
      {"reader.address", config.address},
      {"reader.baud", config.baud},
      {"reader.interval_ms", config.intervalMs},
      {"broker.keepalive_s", config.keepaliveS},
      {"broker.session_expiry_s", config.sessionExpiryS},
      {"spool.limit", static_cast<long long>(config.spoolLimit)},
      {"spool.sync_ms", config.spoolSyncMs},
      {"health.interval_s", config.healthIntervalS},
  };
  for (const auto &[key, value] : values) {
    const NumberRule &rule = ruleFor(key);
    if (!meets(rule, value)) {
      // Names the option when there is one, e.g. "--baud takes 9600, ... or 115200, not 9601",
      // else the config key.
      error = std::string(rule.option[0] ? rule.option : rule.key) + " takes " + rule.takes +
              ", not " + std::to_string(value);
      return false;
    }
  }
  // Only OutOfRange and Invalid fail; any other kind of port name passes.
  switch (parsePort(config.reader).kind) {
    case PortName::Kind::OutOfRange:
      error = "the reader port takes COM1 to COM12 (or 1 to 12), not \"" + config.reader + "\"";
      return false;
    case PortName::Kind::Invalid:
      error = "the reader port takes auto, COM5, 5 or a device path, not \"" + config.reader + "\"";
      return false;
    default:
      break;
  }
  if (config.prefix.empty()) {
    char host[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte always ends the name even
    // if it is cut short.
    if (gethostname(host, sizeof host - 1) != 0 || !host[0])
      std::snprintf(host, sizeof host, "localhost");
    config.prefix = std::string("korvane/") + host;
  }
  while (!config.prefix.empty() && config.prefix.back() == '/') config.prefix.pop_back();
  // Trailing slashes were stripped first, so korvane/x/ becomes korvane/x, and a prefix made only
  // of slashes becomes empty and is refused here.
  if (config.prefix.empty() || config.prefix.find_first_of("#+") != std::string::npos) {
    error = "the topic prefix must not be empty or hold # or +";
    return false;
  }
  // Brokers keep $ topics for themselves ($SYS), and an empty level makes a
  // topic that subscribers' wildcards do not expect.
  if (config.prefix[0] == '$' || config.prefix[0] == '/' ||
      config.prefix.find("//") != std::string::npos) {
    error = "the topic prefix must not begin with $ or /, nor hold an empty level (//), not \"" +
            config.prefix + "\"";
    return false;
  }
  // Derived from the prefix after any default and trimming.
  if (config.clientId.empty()) config.clientId = clientIdFor(config.prefix);
  if (config.spoolDir.empty()) {
    // Under systemd the unit's StateDirectory; elsewhere the user's state folder.
    std::string base;
    // STATE_DIRECTORY may list folders separated by colons; only the first is used, as it is, with
    // no per-prefix subfolder.
    if (const char *state = std::getenv("STATE_DIRECTORY"); state && *state) {
      base = state;
      if (const size_t colon = base.find(':'); colon != std::string::npos) base.resize(colon);
      config.spoolDir = base;
    } else {
      if (const char *xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg)
        base = xdg;
      else if (const char *home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/state";
      else
        base = "/tmp";
      // substr(15) removes "korvane-bridge-", leaving the cleaned prefix and its hash, so each
      // prefix gets its own folder under $HOME/.local/state/korvane-bridge when XDG_STATE_HOME is
      // unset.
      config.spoolDir = base + "/korvane-bridge/" + clientIdFor(config.prefix).substr(15);
    }
  }
  std::string urlError;
  const auto url = parseBrokerUrl(config.broker, urlError);
  if (!url) {
    error = urlError;
    return false;
  }
  if (!url->tls && (!config.caFile.empty() || !config.certFile.empty())) {
    error = "a CA file or client certificate needs an mqtts:// broker";
    return false;
  }
  // Both are given, or neither is.
  if (config.certFile.empty() != config.keyFile.empty()) {
    error = "a client certificate needs its key, and a key its certificate";
    return false;
  }
  // Under the unit, the password is the service's credential "password".
  if (config.passwordFile.empty() && !config.username.empty()) {
    // Looked up only when a username is set and no password file is named.
    if (const char *credentials = std::getenv("CREDENTIALS_DIRECTORY");
        credentials && *credentials) {
      // The unit sets an empty line when the instance has no password file.
      const std::string file = std::string(credentials) + "/password";
      std::ifstream in(file);
      std::string first;
      // A first line that is empty or a lone carriage return leaves passwordFile empty, so the
      // login goes without one.
      if (std::getline(in, first) && !first.empty() && first != "\r") config.passwordFile = file;
    }
  }
  // Also reached when a credential file was taken above, since that step needs a username.
  if (!config.passwordFile.empty() && config.username.empty()) {
    error = "a password file needs a username";
    return false;
  }
  return true;
}

}  // namespace korvane::bridge
