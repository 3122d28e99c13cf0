// SPDX-License-Identifier: MIT
#include "context.h"
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

#include "korvane_domain.h"
#include "options.h"

namespace korvane::cli {

namespace {

// Turns hex text into a four-byte password; any hex error is replaced by one that names only the
// setting and its source, so the rejected text never reaches a message or a log.
Password passwordFromText(const std::string &text, const std::string &what,
                          const std::string &source) {
  Bytes bytes;
  try {
    bytes = bytesFromHex(text, what);
  } catch (const InputError &) {
    // The value itself is never repeated: it may be a real password.
    throw InputError(what + " from " + source + " is not hexadecimal");
  }
  // Eight hex digits make four bytes, so "0011AABB" passes while "0011AA" (three bytes) or
  // "0011AABB00" (five) is refused here.
  if (bytes.size() != 4) throw InputError(what + " from " + source + " must be 8 hex digits");
  const Password password({bytes[0], bytes[1], bytes[2], bytes[3]});
  // Zeroes the local copy of the bytes once the Password holds them, so the plain bytes do not
  // linger in the vector's memory.
  std::fill(bytes.begin(), bytes.end(), 0);
  return password;
}

}  // namespace

// Built once, on the first call, from the domain table of bit-rate codes; the result serves both
// as the --baud choices and for the cast in Context's constructor.
const std::vector<long> &bitRates() {
  static const std::vector<long> rates = [] {
    std::vector<long> out;
    // Zero entries in the code table are codes with no rate and are left out, so the list is
    // shorter than the table but keeps its order.
    for (uint32_t rate : domain::kBitRateOfCode)
      if (rate) out.push_back(rate);
    return out;
  }();
  return rates;
}

void addCommonOptions(CLI::App &app, CommonOptions &o) {
  app.add_option("--port", o.port,
                 "port: N (1 to 12), COMn as `ports` prints it, a device path, or auto: the "
                 "first that answers")
      ->type_name("PORT")
      ->capture_default_str()
      ->check(CLI::Validator(
          [](std::string &text) -> std::string {
            // CLI11 takes an empty string from the validator as success and any other text as the
            // error to print; a valid number, a device path and auto all land in the default
            // branch.
            switch (korvane::parsePort(text).kind) {
              case korvane::PortName::Kind::OutOfRange:
                return text + " is out of range 1 to 12";
              case korvane::PortName::Kind::Invalid:
                return "'" + text +
                       "' is not a port: 1 to 12, COM1 to COM12, a device path or auto";
              default:
                return "";
            }
          },
          ""));
  // The address is read as hex and capped at 0xFF, so it fits the uint8_t that Context keeps.
  addHexNumber(&app, "--address", o.address, 0xFF, "reader address; FF reaches any reader")
      ->default_str("FF");
  addNumberChoice(&app, "--baud", o.baud, bitRates(), "bit rate of the line")->default_str("57600");
  addChoice(&app, "--format", o.format, {"text", "csv", "json"},
            "output format; live output is JSON Lines")
      ->default_str("text");
  app.add_flag("-v,--verbose", o.verbose,
               "print each frame sent and received on standard error, passwords as **");
  app.add_option("--password-file", o.passwordFile, "file whose first line is the password")
      ->type_name("FILE");
  app.add_option("--password", o.password,
                 "password as 8 hex digits (visible to others: prefer --password-file)")
      ->type_name("HEX");
}

// Each frame prints as "hh:mm:ss.mmm COMn > text" for a frame sent and with "<" for one received;
// the time is the 12 characters from position 11 of the ISO time.
FrameEcho::FrameEcho() {
  korvane::onEveryFrame([](int port, const korvane::FrameView &frame) {
    std::cerr << isoTime(frame.time).substr(11, 12) + " COM" + std::to_string(port) +
                     (frame.direction == korvane::Direction::Sent ? " > " : " < ") + frame.text() +
                     '\n'
              << std::flush;
  });
}

FrameEcho::~FrameEcho() {
  korvane::onEveryFrame(nullptr);
}

Context::Context(CommonOptions options) : options_(std::move(options)) {
  // options_.format is the index of the --format choice (0 text, 1 csv, 2 json), so the cast needs
  // Format to list its values in that order.
  format_ = static_cast<Format>(options_.format);
  const korvane::PortName port = korvane::parsePort(options_.port);
  // Only one of the two fields is set; for auto both stay at 0 and empty, which is what sends
  // reader() to openAuto.
  if (port.kind == korvane::PortName::Kind::Number) requestedPort_ = port.number;
  if (port.kind == korvane::PortName::Kind::Device) requestedDevice_ = port.device;
  address_ = static_cast<uint8_t>(options_.address);
  bitRate_ = static_cast<korvane::BitRate>(options_.baud);  // one of bitRates()
  // Created before any port is opened, so the frames exchanged while opening are echoed too.
  if (options_.verbose) echo_ = std::make_unique<FrameEcho>();
  // Only a warning: the run goes on, and the error_code overload keeps is_directory from throwing
  // when the folder is missing or unreadable.
  if (const char *dir = std::getenv(domain::kPortDirVariable); dir && *dir) {
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error))
      std::cerr << "korvane: warning: KORVANE_PORT_DIR names " << dir
                << ", which is not a folder: no port can be found there\n";
  }
}

std::string Context::where() const {
  // Before the reader is open this uses the requested address; once it is open, the reader's own
  // address.
  return portLabel_ + ", reader " + hexByte(reader_ ? reader_->address() : address_);
}

korvane::Reader Context::openPort(int number, const std::string &label, const std::string &device) {
  try {
    // Commands go to the address asked for, not to the one that answered.
    korvane::Reader reader = korvane::Reader::open(number, {address_, bitRate_});
    // The label is set only after a successful open, so where() keeps an empty port label while no
    // port answers.
    portLabel_ = label;
    return reader;
  } catch (const korvane::Error &error) {
    // The OS error and the device path yield a cause such as a missing device; when it is empty
    // the message has no parentheses, e.g. "no reader answers on COM3 at 57600 bit/s".
    const std::string cause = openFailureText(error.osError(), device);
    throw CallFailed("",
                     "no reader answers on " + label + " at " + std::to_string(options_.baud) +
                         " bit/s" + (cause.empty() ? "" : " (" + cause + ")"),
                     error.result(), -1, error.kind());
  }
}

korvane::Reader Context::openAuto() {
  try {
    korvane::Reader reader = korvane::Reader::open(korvane::autoPort, {address_, bitRate_});
    portLabel_ = korvane::comName(reader.port());
    return reader;
  } catch (const korvane::Error &error) {
    std::string failures;
    // Lists every port tried with its state, comma-separated; an empty list means no port existed
    // at all.
    for (const korvane::PortStatus &port : error.tried())
      failures +=
          (failures.empty() ? "" : ", ") + port.name + " " + std::string(korvane::text(port.state));
    throw CallFailed("",
                     "no reader answers on COM1 to COM12 at " + std::to_string(options_.baud) +
                         " bit/s (" + (failures.empty() ? "none of them exists" : failures) + ")",
                     error.result(), -1, error.kind());
  }
}

// A path opens the port whose device it is, or one the API binds to it.
korvane::Reader Context::openDevice(const std::string &path) {
  try {
    korvane::Reader reader = korvane::Reader::open(std::string_view(path), {address_, bitRate_});
    portLabel_ = path;
    return reader;
  } catch (const korvane::Error &error) {
    const std::string cause = openFailureText(error.osError(), path);
    throw CallFailed("",
                     "no reader answers on " + path + " at " + std::to_string(options_.baud) +
                         " bit/s" + (cause.empty() ? "" : " (" + cause + ")"),
                     error.result(), -1, error.kind());
  }
}

// Opens lazily and caches the reader; when an open throws, reader_ stays empty, so a later call
// tries again.
korvane::Reader &Context::reader() {
  if (reader_) return *reader_;
  // An explicit number wins over a device path, and auto is the fallback when neither was parsed.
  if (requestedPort_ > 0) {
    const std::string name = korvane::comName(requestedPort_);
    reader_.emplace(openPort(requestedPort_, name, domain::devicePathOfPort(requestedPort_)));
  } else if (!requestedDevice_.empty()) {
    reader_.emplace(openDevice(requestedDevice_));
  } else {
    reader_.emplace(openAuto());
  }
  return *reader_;
}

Password Context::password(const std::string &what) {
  if (!options_.passwordFile.empty()) {
    std::string line;
    if (!readFirstLine(options_.passwordFile, &line))
      throw InputError("cannot read the password file " + options_.passwordFile);
    return passwordFromText(line, what, "the password file");
  }
  if (!options_.password.empty()) {
    // The flag limits the warning to one per run, even when a verb asks for both the access and
    // the kill password.
    if (!passwordWarned_)
      std::cerr << "korvane: warning: --password can be seen by other users in the process "
                   "list; use --password-file or KORVANE_PASSWORD\n";
    passwordWarned_ = true;
    return passwordFromText(options_.password, what, "--password");
  }
  if (const char *env = std::getenv("KORVANE_PASSWORD"); env && *env)
    return passwordFromText(env, what, "KORVANE_PASSWORD");
  std::string line;
  // The prompt does not echo; without a terminal, or on an empty answer, the zero default below is
  // used.
  if (askTerminal(what + " (8 hex digits, Enter for 00000000): ", line, true) && !line.empty())
    return passwordFromText(line, what, "the prompt");
  return Password();
}

// With --yes nothing is asked; otherwise the answer is echoed, and only "y" or "yes" in any case
// goes ahead, so Enter alone means no.
void Context::confirm(const std::string &operation, const std::string &question, bool yes) {
  if (yes) return;
  std::string answer;
  if (!askTerminal(question + " [y/N] ", answer, false))
    throw InputError(operation +
                     " cannot be undone: confirm it with --yes when standard input is not a "
                     "terminal");
  // Lower-cases byte by byte through unsigned char, so "YES" and "Y" are accepted and non-ASCII
  // bytes do not cause undefined behaviour in tolower.
  std::transform(answer.begin(), answer.end(), answer.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (answer != "y" && answer != "yes")
    throw InputError(operation + " not confirmed: nothing sent");
}

}  // namespace korvane::cli
