// SPDX-License-Identifier: MIT
// korvane-bridge: one reader's tag events to an MQTT broker.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <iostream>
#include <thread>

#include "Korvane.h"
#include "bridge.h"
#include "config.h"
#include "log.h"

using namespace korvane::bridge;

namespace korvane::bridge {

// The line is put together first, written with one insertion and then flushed.
void logLine(const std::string &line) {
  std::cerr << "korvane-bridge: " + line + "\n" << std::flush;
}

}  // namespace korvane::bridge

namespace {

// Printed by CLI11 after the option list in --help.
const char kFooter[] = R"(Options given on the command line override those of the config file.
The password is read from the first line of --password-file, never from the
command line or the config itself.

Publishes <prefix>/tags (one event per round that saw tags, QoS 1, numbered by
"seq"), <prefix>/status (retained; "offline" is the will) and <prefix>/health;
answers requests on <prefix>/cmd on <prefix>/reply.

Exit status: 0 stopped by SIGTERM or SIGINT, or --check-config found nothing
wrong; 2 bad options or config; 3 the spool cannot be used; 4 the broker
refused the login, with --exit-on-refused-login (else retried, up to every
10 minutes).)";

}  // namespace

// The command line is parsed into a separate Config and the file into the real one. Only the
// options actually given are then copied over, so an option that is left out does not reset a
// file's value to its default. finishConfig checks the result before any signal is arranged or
// runBridge is started.
int main(int argc, char **argv) {
  CLI::App app{"korvane-bridge: tag events from a Korvane reader to an MQTT broker",
               "korvane-bridge"};
  app.footer(kFooter);
  app.set_version_flag("--version", std::string("korvane-bridge ") + KORVANE_VERSION_STRING);

  // A later option wins, as over the config file.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  std::string configFile;
  // Holds defaults for every option not named, which is why take copies a field only when its
  // option was counted.
  Config given;  // what the command line names
  app.add_option("--config", configFile, "TOML config file")->type_name("FILE");
  auto *reader = app.add_option("--reader", given.reader,
                                "reader port: auto, COM1 to COM12, 1 to 12 or a device path")
                     ->type_name("PORT");
  // Hex text becomes decimal text before CLI11 stores it in the int: FF becomes 255 and 1a becomes
  // 26. Trailing characters and values above FF are refused.
  auto *address = app.add_option("--address", given.address, "reader address, hex; FF: any")
                      ->type_name("HEX")
                      ->transform([](std::string text) {
                        size_t end = 0;
                        const unsigned long value = std::stoul(text, &end, 16);
                        if (end != text.size() || value > 0xFF)
                          throw CLI::ValidationError("--address is hex 00 to FF");
                        return std::to_string(value);
                      });
  // Values are checked with the config file's by finishConfig.
  auto *baud = app.add_option("--baud", given.baud,
                              "bit rate of the line: 9600, 19200, 38400, 56000, 57600 or 115200");
  auto *interval = app.add_option("--interval", given.intervalMs,
                                  "milliseconds from one inventory round to the next");
  auto *broker = app.add_option("--broker", given.broker, "mqtt://HOST:PORT or mqtts://HOST:PORT")
                     ->type_name("URL");
  auto *caFile =
      app.add_option("--ca-file", given.caFile, "CA certificate for mqtts://")->type_name("FILE");
  auto *certFile =
      app.add_option("--cert-file", given.certFile, "client certificate")->type_name("FILE");
  auto *keyFile =
      app.add_option("--key-file", given.keyFile, "client certificate's key")->type_name("FILE");
  auto *username =
      app.add_option("--username", given.username, "username at the broker")->type_name("NAME");
  auto *passwordFile =
      app.add_option("--password-file", given.passwordFile, "file whose first line is the password")
          ->type_name("FILE");
  auto *clientId = app.add_option("--client-id", given.clientId, "MQTT client id")->type_name("ID");
  auto *prefix = app.add_option("--prefix", given.prefix, "topic prefix (korvane/<hostname>)")
                     ->type_name("TOPIC");
  auto *spoolDir =
      app.add_option("--spool-dir", given.spoolDir, "folder of the spool")->type_name("DIR");
  auto *spoolLimit = app.add_option("--spool-limit", given.spoolLimit,
                                    "most unacknowledged events kept; then the oldest go");
  auto *spoolMaxKb = app.add_option("--spool-max-kb", given.spoolMaxKb,
                                    "most KiB of spool files, at most half the file system");
  auto *health =
      app.add_option("--health-interval", given.healthIntervalS, "seconds between health messages");
  // Each flag can only switch its setting one way; when a flag is absent, the file's value stands.
  bool noCommands = false, allowIrreversible = false, exitOnRefusedLogin = false, check = false;
  app.add_flag("--exit-on-refused-login", exitOnRefusedLogin,
               "exit with status 4 when the broker refuses the login, instead of retrying");
  app.add_flag("--check-config", check, "check the config and options, then exit");
  app.add_flag("--no-commands", noCommands, "take no requests on <prefix>/cmd");
  app.add_flag("--allow-irreversible", allowIrreversible,
               "allow kill, permanent locks, protection, EPC and password writes by request");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success &done) {  // --help, --version
    // Help and version print their text, and app.exit returns their status.
    return app.exit(done);
  } catch (const CLI::ParseError &failure) {
    // app.exit prints the parse error, and its status is replaced by kBadConfig.
    app.exit(failure);
    return exitcode::kBadConfig;
  }

  Config config;
  std::string error;
  // Without --config, the Config stays at its defaults and only the command line changes it.
  if (!configFile.empty() && !loadConfigFile(configFile, config, error)) {
    logLine(error);
    return exitcode::kBadConfig;
  }
  // option->count() is nonzero only when the option appeared on the command line.
  auto take = [](CLI::Option *option, auto &to, const auto &from) {
    if (option->count()) to = from;
  };
  take(reader, config.reader, given.reader);
  take(address, config.address, given.address);
  take(baud, config.baud, given.baud);
  take(interval, config.intervalMs, given.intervalMs);
  take(broker, config.broker, given.broker);
  take(caFile, config.caFile, given.caFile);
  take(certFile, config.certFile, given.certFile);
  take(keyFile, config.keyFile, given.keyFile);
  take(username, config.username, given.username);
  take(passwordFile, config.passwordFile, given.passwordFile);
  take(clientId, config.clientId, given.clientId);
  take(prefix, config.prefix, given.prefix);
  take(spoolDir, config.spoolDir, given.spoolDir);
  take(spoolLimit, config.spoolLimit, given.spoolLimit);
  take(spoolMaxKb, config.spoolMaxKb, given.spoolMaxKb);
  take(health, config.healthIntervalS, given.healthIntervalS);
  if (noCommands) config.commands = false;
  if (allowIrreversible) config.allowIrreversible = true;
  if (exitOnRefusedLogin) config.exitOnRefusedLogin = true;
  if (!finishConfig(config, error)) {
    logLine(error);
    return exitcode::kBadConfig;
  }
  // By here the prefix, client id and spool folder are derived and everything is checked; none of
  // the reader, the broker or the spool is opened.
  if (check) {
    std::cout << "korvane-bridge: the config is good: publishing under " << config.prefix << " to "
              << config.broker << " as " << config.clientId << ", spool " << config.spoolDir
              << "\n";
    return exitcode::kOk;
  }

  // Every thread starts with the stop signals blocked; this one waits for them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Threads created after this inherit the mask, so SIGINT and SIGTERM stay pending until the
  // waiter's sigwait takes them, instead of ending the process or interrupting another thread.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A write to a closed connection then fails with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  // A file size limit is a full disk to the spool, not a reason to die.
  signal(SIGXFSZ, SIG_IGN);
  std::atomic<bool> stop{false};
  // Only the first signal is taken. A second SIGINT or SIGTERM stays blocked and pending, so it
  // cannot end the process while runBridge winds down.
  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    stop = true;
  });
  // It may still be in sigwait when main returns, and the process's exit ends it.
  waiter.detach();

  logLine("publishing under " + config.prefix + " to " + config.broker + ", spool " +
          config.spoolDir);
  // runBridge's status becomes the process's exit status: 0, 3 or 4 from the exitcode constants.
  return runBridge(config, stop);
}
