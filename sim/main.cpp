// SPDX-License-Identifier: MIT
// korvane-sim: simulated readers on pseudo-terminals, reachable through a
// folder of COMn links.  Serves until interrupted.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "Scenario.h"
#include "Simulator.h"
#include "korvane_domain.h"

using namespace korvane::sim;

namespace {

// Prints the help text to standard output; main returns 0 right after it, before any port is
// served.
void usage() {
  std::cout <<
      R"(usage: korvane-sim [options]

Serves simulated readers on pseudo-terminals and links them as COMn in a
port folder.  Point the library at it with KORVANE_PORT_DIR=<folder>.

  --dir FOLDER         port folder (default: a fresh temporary folder)
  --com N              serve a reader on COMN (1 to 12; repeatable; default 1)
  --scenario FILE      read ports, readers and faults from a JSON file
                       (the options below apply to --com ports only)
  --tags N             a field of N EPC C1G2 tags, EPCs E2 00 ... 00 01 to
                       ... N (12 bytes)
  --access-password P  their access password, 8 hex digits (default none)
  --address A          reader address, hex (default 00)
  --baud-code C        reader bit-rate code 0-6 (default 5: 57600)
  --pace RATE          space the reader's bytes as a line at RATE bit/s
  --delay MS           wait MS before each answer
  --chunk N --gap MS   send answers in pieces of N bytes, MS apart
  --packets N,MS       hand bytes over as a USB adapter: packets of N, timer MS
  --fifo N             hand bytes over as a UART: bursts of N, idle flush
  --speed F            the line runs at F times its rate
  --jitter US          each handing-over up to US microseconds late
  --echo               hand the host's own bytes back, as an RS-485 converter
  --corrupt-crc        answer with a wrong CRC
  --answer-command C   answer with command code C (hex)
  --trailing HEX       send these bytes after each answer
  --silent             never answer
  --help
)";
}

}  // namespace

// Parses the options into a scenario, serves its ports, then waits for SIGINT or SIGTERM; a signal
// ends it with 0, and any exception thrown while parsing or starting ends it with 2.
int main(int argc, char **argv) {
  try {
    Scenario scenario;
    bool fromScenario = false;
    std::vector<int> coms;
    PortScenario defaults;
    std::string portOption;  // the first reader or fault option given
    int tagCount = 0;
    std::optional<Password> accessPassword;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      // Takes the argument after `arg` and moves `i` past it, so the loop skips it; an option
      // given last without its value throws instead.
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
        return argv[++i];
      };
      const bool general =
          arg == "--help" || arg == "-h" || arg == "--dir" || arg == "--com" || arg == "--scenario";
      // Records only the first reader or fault option seen, for the error text when a scenario has
      // no --com ports to apply it to.
      if (!general && portOption.empty()) portOption = arg;
      if (arg == "--help" || arg == "-h") {
        usage();
        return 0;
      } else if (arg == "--dir") {
        scenario.folder = value();
      } else if (arg == "--com") {
        coms.push_back(std::stoi(value()));
      } else if (arg == "--scenario") {
        // A whole scenario replaces the one built so far, but a folder set by an earlier --dir is
        // kept; a later --dir still overwrites it, and --com numbers live in `coms`, so they
        // survive too.
        const std::string folder = scenario.folder;
        scenario = loadScenario(value());
        fromScenario = true;
        if (!folder.empty()) scenario.folder = folder;
      } else if (arg == "--tags") {
        const std::string text = value();
        size_t end = 0;
        // The end position rejects trailing text: "12x" stops at 2 and fails, while "x12" makes
        // stol throw, which is also caught below.
        const long count = std::stol(text, &end);
        if (end != text.size() || count < 0 || count > 100000)
          throw std::runtime_error("--tags takes 0 to 100000");
        tagCount = static_cast<int>(count);
      } else if (arg == "--access-password") {
        const std::string hex = value();
        uint8_t bytes[4];
        size_t length = 0;
        // Exactly four bytes are accepted: "0A0B0C0D" gives 0A 0B 0C 0D; six or ten hex digits
        // parse but fail the length check.
        if (korvane::domain::parseHex(hex, bytes, sizeof bytes, &length) !=
                korvane::domain::HexError::None ||
            length != 4)
          throw std::runtime_error("--access-password takes 8 hexadecimal digits");
        accessPassword = Password{bytes[0], bytes[1], bytes[2], bytes[3]};
      } else if (arg == "--address") {
        // Read as hex, so "3C" gives 0x3C; the cast keeps only the low byte of a larger number.
        defaults.reader.address = static_cast<uint8_t>(std::stoi(value(), nullptr, 16));
      } else if (arg == "--baud-code") {
        defaults.reader.baudCode = static_cast<uint8_t>(std::stoi(value()));
      } else if (arg == "--pace") {
        defaults.faults.paceBitRate = static_cast<uint32_t>(std::stoul(value()));
      } else if (arg == "--delay") {
        defaults.faults.delayMs = std::stoi(value());
      } else if (arg == "--chunk") {
        defaults.faults.chunkSize = static_cast<size_t>(std::stoul(value()));
      } else if (arg == "--gap") {
        defaults.faults.chunkGapMs = std::stoi(value());
      } else if (arg == "--packets") {
        // "64,16" sets packets of 64 bytes and a 16 ms timer; "64" without a comma sets only the
        // packet size and leaves the timer as it was.
        const std::string shape = value();
        const size_t comma = shape.find(',');
        defaults.faults.delivery.packetBytes = std::stoul(shape.substr(0, comma));
        if (comma != std::string::npos)
          defaults.faults.delivery.packetTimerMs = std::stoi(shape.substr(comma + 1));
      } else if (arg == "--fifo") {
        defaults.faults.delivery.fifoBytes = std::stoul(value());
      } else if (arg == "--speed") {
        defaults.faults.delivery.speedFactor = std::stod(value());
      } else if (arg == "--jitter") {
        defaults.faults.delivery.jitterUs = std::stoi(value());
      } else if (arg == "--echo") {
        defaults.faults.delivery.echo = true;
      } else if (arg == "--corrupt-crc") {
        defaults.faults.corruptCrc = true;
      } else if (arg == "--answer-command") {
        defaults.faults.answerCommand = std::stoi(value(), nullptr, 16);
      } else if (arg == "--trailing") {
        const std::string hex = value();
        // At most 256 bytes fit; parseHex reports any other outcome as an error, and `length`
        // bytes are copied.
        uint8_t bytes[256];
        size_t length = 0;
        if (korvane::domain::parseHex(hex, bytes, sizeof bytes, &length) !=
            korvane::domain::HexError::None)
          throw std::runtime_error("--trailing takes hexadecimal bytes");
        defaults.faults.trailing.assign(bytes, bytes + length);
      } else if (arg == "--silent") {
        defaults.faults.silent = true;
      } else {
        throw std::runtime_error("unknown option " + arg + " (see --help)");
      }
    }
    // Reader and fault options set up the --com ports; a scenario's ports
    // take theirs from the file.  Given for no port, they would do nothing.
    if (fromScenario && coms.empty() && !portOption.empty())
      throw std::runtime_error(portOption +
                               " applies to --com ports only; with --scenario, set it in the "
                               "file's \"reader\" or \"faults\" of each port");
    // The password is only applied to generated tags, so without --tags it would be dropped
    // silently.
    if (accessPassword && tagCount == 0)
      throw std::runtime_error(
          "--access-password is the password of the --tags field: give --tags");
    // Tags get 12-byte EPCs and are added to `defaults` before the ports copy it, so every --com
    // port gets the same field; a count of 0 adds none.
    for (G2Tag &tag : generatedG2Tags(static_cast<size_t>(tagCount), 12)) {
      if (accessPassword) tag.setAccessPassword(*accessPassword);
      defaults.g2Tags.push_back(std::move(tag));
    }
    // COM1 is the default only when neither the scenario nor --com named a port.
    if (scenario.ports.empty() && coms.empty()) coms.push_back(1);
    for (int com : coms) {
      // The range is checked here, after parsing, so --com 13 fails even when given before other
      // errors.
      if (com < 1 || com > 12) throw std::runtime_error("--com takes 1 to 12");
      // Each --com port is a copy of the defaults, so all of them share the same reader, faults
      // and tags, and differ only in number.
      PortScenario port = defaults;
      port.com = com;
      scenario.ports.push_back(port);
    }

    // The port threads start with SIGINT and SIGTERM blocked, as this thread
    // has them, and this thread takes them with sigwait: a signal always
    // reaches the loop below, whichever thread the kernel picks.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before the simulator exists, because its port threads inherit this thread's mask;
    // blocking later could let a thread take the signal and end the process by default.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Simulator simulator(scenario.folder);
    applyScenario(simulator, scenario);

    std::cout << "korvane-sim: serving";
    for (const PortScenario &port : scenario.ports)
      std::cout << " COM" << port.com << " (" << simulator.port(port.com)->devicePath() << ")";
    std::cout << "\nexport KORVANE_PORT_DIR=" << simulator.folder() << std::endl;

    int signal = 0;
    // sigwait returns 0 once a blocked signal is taken; any other result loops and waits again.
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    // Every wait of the port threads looks at their stop flag at least every
    // few milliseconds, a write into a full line too: the ports close at once.
    std::cout << "korvane-sim: stopped" << std::endl;
    return 0;
  } catch (const std::exception &error) {
    std::cerr << "korvane-sim: " << error.what() << std::endl;
    // Exit code 2 tells an option, scenario or start-up error apart from a normal stop.
    return 2;
  }
}
