#include "context.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "Korvane.h"

namespace korvane::cli {

namespace {

constexpr unsigned kBitRates[] = {9600, 19200, 38400, 0, 56000, 57600, 115200};

Password passwordFromText(const std::string &text, const std::string &what,
                          const std::string &source) {
  Bytes bytes;
  try {
    bytes = parseHex(text, what);
  } catch (const InputError &) {
    // The value itself is never repeated: it may be a real password.
    throw InputError(what + " from " + source + " is not hexadecimal");
  }
  if (bytes.size() != 4) throw InputError(what + " from " + source + " must be 8 hex digits");
  return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

// Reads a line from the terminal with echo off; false without a terminal.
bool promptHidden(const std::string &prompt, std::string &line) {
  if (!isatty(STDIN_FILENO)) return false;
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return false;
  termios saved{};
  const bool haveTermios = tcgetattr(tty, &saved) == 0;
  if (haveTermios) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  (void)!::write(tty, prompt.data(), prompt.size());
  char c;
  while (::read(tty, &c, 1) == 1 && c != '\n') line += c;
  (void)!::write(tty, "\n", 1);
  if (haveTermios) tcsetattr(tty, TCSAFLUSH, &saved);
  ::close(tty);
  return true;
}

}  // namespace

uint8_t baudCodeOf(unsigned bitRate, const std::string &what) {
  for (uint8_t code = 0; code < std::size(kBitRates); ++code)
    if (kBitRates[code] != 0 && kBitRates[code] == bitRate) return code;
  throw InputError(what + " " + std::to_string(bitRate) +
                   " bit/s is not offered: 9600, 19200, 38400, 56000, 57600 or 115200");
}

unsigned bitRateOf(uint8_t code) {
  return code < std::size(kBitRates) ? kBitRates[code] : 0;
}

FrameEcho::FrameEcho() {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvane-frames-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a folder for -v");
  folder_ = name.data();
  home_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::ofstream(folder_ + "/writelog.txt").flush();
  if (::chdir(folder_.c_str()) != 0) throw std::runtime_error("cannot enter " + folder_);
}

FrameEcho::~FrameEcho() {
  flush();
  if (home_ >= 0) {
    (void)!fchdir(home_);
    ::close(home_);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void FrameEcho::flush() {
  std::vector<std::string> logs;
  if (DIR *dir = opendir(folder_.c_str())) {
    while (dirent *entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.ends_with(".log")) logs.push_back(name);
    }
    closedir(dir);
  }
  std::sort(logs.begin(), logs.end());  // one file a minute, named by time
  for (const auto &name : logs) {
    std::ifstream in(folder_ + "/" + name);
    long &done = printed_[name];
    in.seekg(done);
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written
      done = static_cast<long>(in.tellg());
      // "[hh:mm:ss mmm]; W ; 04 FF 21 19 95 ; "
      const auto stampEnd = line.find("]; ");
      if (stampEnd == std::string::npos || line.size() < stampEnd + 7) continue;
      const char direction = line[stampEnd + 3];
      std::string bytes = line.substr(stampEnd + 7);
      const auto tail = bytes.rfind(';');
      if (tail != std::string::npos) bytes.erase(tail);
      while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
      std::cerr << line.substr(0, stampEnd + 1) << (direction == 'W' ? " > " : " < ") << bytes
                << '\n';
    }
  }
}

Context::Context(CommonOptions options) : options_(std::move(options)) {
  format_ =
      static_cast<Format>(parseChoice(options_.format, "format", {{"text"}, {"csv"}, {"json"}}));
  if (options_.port != "auto")
    requestedPort_ = static_cast<int>(parseNumber(options_.port, "port", 1, 12));
  address_ = static_cast<unsigned char>(parseHexNumber(options_.address, "address", 0xFF));
  baudCode_ = baudCodeOf(options_.baud, "bit rate");
  if (!options_.passwordFile.empty())
    options_.passwordFile = std::filesystem::absolute(options_.passwordFile).string();
}

Context::~Context() {
  if (port_ > 0) CloseSpecComPort(port_);
  echo();
  echo_.reset();
}

int Context::port() {
  if (port_ > 0) return port_;
  beginTraffic();
  unsigned char found = 0xFF;
  int index = -1;
  int result;
  std::string where, cause;
  if (requestedPort_ == 0) {
    int port = -1;
    result = AutoOpenComPort(&port, &found, baudCode_, &index);
    where = "COM1 to COM12";
  } else {
    result = OpenComPort(requestedPort_, &found, baudCode_, &index);
    const int error = errno;
    where = "COM" + std::to_string(requestedPort_);
    if (result != 0) cause = openFailureText(error, deviceOf(requestedPort_));
  }
  echo();
  if (result != 0 || index < 1)
    throw CallFailed("no reader answers on " + where + " at " + std::to_string(options_.baud) +
                         " bit/s" + (cause.empty() ? "" : " (" + cause + ")"),
                     result ? result : 0x30, -1);
  port_ = index;
  return port_;
}

unsigned char *Context::address() {
  return &address_;
}

void Context::beginTraffic() {
  if (options_.verbose && !echo_) echo_ = std::make_unique<FrameEcho>();
}

void Context::echo() {
  if (echo_) echo_->flush();
}

void Context::check(const char *call, int result, const int &tagError) {
  echo();
  if (result != 0) throw CallFailed(call, result, tagError);
}

Password Context::password(bool required, const std::string &what) {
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
  if (required) {
    std::string line;
    if (promptHidden(what + " (8 hex digits): ", line))
      return passwordFromText(line, what, "the prompt");
    throw InputError("the " + what +
                     " is needed: give --password-file FILE or KORVANE_PASSWORD, or run on a "
                     "terminal to be asked");
  }
  return {0, 0, 0, 0};
}

}  // namespace korvane::cli
