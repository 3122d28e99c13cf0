// SPDX-License-Identifier: MIT
#include "context.h"
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "korvane_domain.h"
#include "options.h"

namespace korvane::cli {

namespace {

Password passwordFromText(const std::string &text, const std::string &what,
                          const std::string &source) {
  Bytes bytes;
  try {
    bytes = bytesFromHex(text, what);
  } catch (const InputError &) {
    // The value itself is never repeated: it may be a real password.
    throw InputError(what + " from " + source + " is not hexadecimal");
  }
  if (bytes.size() != 4) throw InputError(what + " from " + source + " must be 8 hex digits");
  const Password password({bytes[0], bytes[1], bytes[2], bytes[3]});
  std::fill(bytes.begin(), bytes.end(), 0);
  return password;
}

// "5", "COM5" (as `ports` prints it): the port number; 0 when `text` is
// neither.
int portNumberOf(const std::string &text) {
  std::string digits = text;
  if (digits.size() > 3 && (digits.rfind("COM", 0) == 0 || digits.rfind("com", 0) == 0))
    digits.erase(0, 3);
  unsigned long long number = 0;
  if (digits.empty() || digits.size() > 2 || !readNumber(digits, number)) return 0;
  return number >= domain::kFirstPort && number <= domain::kLastPort ? static_cast<int>(number)
                                                                     : -1;
}

bool isDevicePath(const std::string &text) {
  return text.find('/') != std::string::npos;
}

}  // namespace

const std::vector<long> &bitRates() {
  static const std::vector<long> rates = [] {
    std::vector<long> out;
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
            if (text == "auto" || isDevicePath(text)) return "";
            const int number = portNumberOf(text);
            if (number > 0) return "";
            if (number < 0) return text + " is out of range 1 to 12";
            return "'" + text + "' is not a port: 1 to 12, COM1 to COM12, a device path or auto";
          },
          ""));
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
  format_ = static_cast<Format>(options_.format);
  if (options_.port != "auto") {
    requestedPort_ = std::max(portNumberOf(options_.port), 0);
    if (requestedPort_ == 0) requestedDevice_ = options_.port;
  }
  address_ = static_cast<uint8_t>(options_.address);
  bitRate_ = static_cast<korvane::BitRate>(options_.baud);  // one of bitRates()
  if (options_.verbose) echo_ = std::make_unique<FrameEcho>();
  if (const char *dir = std::getenv(domain::kPortDirVariable); dir && *dir) {
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error))
      std::cerr << "korvane: warning: KORVANE_PORT_DIR names " << dir
                << ", which is not a folder: no port can be found there\n";
  }
}

std::string Context::where() const {
  return portLabel_ + ", reader " + hexByte(reader_ ? reader_->address() : address_);
}

korvane::Reader Context::openPort(int number, const std::string &label, const std::string &device) {
  try {
    // Commands go to the address asked for, not to the one that answered.
    korvane::Reader reader = korvane::Reader::open(number, {address_, bitRate_});
    portLabel_ = label;
    return reader;
  } catch (const korvane::Error &error) {
    const std::string cause = openFailureText(error.osError(), device);
    throw CallFailed("",
                     "no reader answers on " + label + " at " + std::to_string(options_.baud) +
                         " bit/s" + (cause.empty() ? "" : " (" + cause + ")"),
                     error.result(), -1);
  }
}

korvane::Reader Context::openAuto() {
  std::string failures;
  int last = korvane::result::kCommError;
  for (int number = domain::kFirstPort; number <= domain::kLastPort; ++number) {
    if (!deviceExists(domain::devicePathOfPort(number))) continue;
    const std::string name = "COM" + std::to_string(number);
    try {
      korvane::Reader reader = korvane::Reader::open(number, {address_, bitRate_});
      portLabel_ = name;
      return reader;
    } catch (const korvane::Error &error) {
      last = error.result();
      failures += (failures.empty() ? "" : ", ") + name + " " +
                  std::string(korvane::text(korvane::portStateOfOpenError(error.osError())));
    }
  }
  throw CallFailed("",
                   "no reader answers on COM1 to COM12 at " + std::to_string(options_.baud) +
                       " bit/s (" + (failures.empty() ? "none of them exists" : failures) + ")",
                   last, -1);
}

// A path is opened as the port whose device it is.  A device that is none
// of COM1 to COM12 is opened as COM1 of a private folder that holds only a
// link to it; the library keeps the open line.
korvane::Reader Context::openDevice(const std::string &path) {
  try {
    korvane::Reader reader = korvane::Reader::open(std::string_view(path), {address_, bitRate_});
    portLabel_ = path;
    return reader;
  } catch (const korvane::Error &error) {
    if (error.result() != korvane::result::kInvalidPort) {
      const std::string cause = openFailureText(error.osError(), path);
      throw CallFailed("",
                       "no reader answers on " + path + " at " + std::to_string(options_.baud) +
                           " bit/s" + (cause.empty() ? "" : " (" + cause + ")"),
                       error.result(), -1);
    }
  }
  const DevicePortLink linked(path);
  return openPort(1, path, path);
}

korvane::Reader &Context::reader() {
  if (reader_) return *reader_;
  if (requestedPort_ > 0) {
    const std::string name = "COM" + std::to_string(requestedPort_);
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
    std::ifstream in(options_.passwordFile);
    std::string line;
    if (!in || !std::getline(in, line))
      throw InputError("cannot read the password file " + options_.passwordFile);
    return passwordFromText(line, what, "the password file");
  }
  if (!options_.password.empty()) {
    if (!passwordWarned_)
      std::cerr << "korvane: warning: --password can be seen by other users in the process "
                   "list; use --password-file or KORVANE_PASSWORD\n";
    passwordWarned_ = true;
    return passwordFromText(options_.password, what, "--password");
  }
  if (const char *env = std::getenv("KORVANE_PASSWORD"); env && *env)
    return passwordFromText(env, what, "KORVANE_PASSWORD");
  std::string line;
  if (askTerminal(what + " (8 hex digits, Enter for 00000000): ", line, true) && !line.empty())
    return passwordFromText(line, what, "the prompt");
  return Password();
}

void Context::confirm(const std::string &operation, const std::string &question, bool yes) {
  if (yes) return;
  std::string answer;
  if (!askTerminal(question + " [y/N] ", answer, false))
    throw InputError(operation +
                     " cannot be undone: confirm it with --yes when standard input is not a "
                     "terminal");
  std::transform(answer.begin(), answer.end(), answer.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (answer != "y" && answer != "yes")
    throw InputError(operation + " not confirmed: nothing sent");
}

}  // namespace korvane::cli
