// What a verb works with: the common options, the reader (opened on first
// use, so that a verb whose input is bad never sends anything), passwords,
// and the frame echo of -v.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>

#include "common.h"

namespace korvane::cli {

struct CommonOptions {
  std::string port = "auto";
  std::string address = "FF";
  unsigned baud = 57600;
  std::string format = "text";
  bool verbose = false;
  std::string passwordFile;
  std::string password;  // from the command line: accepted with a warning
};

// Echoes the library's traffic log (passwords already masked there) on
// standard error: the process works in a private folder that holds the
// switch file, and each new log line is printed after every call.
class FrameEcho {
 public:
  FrameEcho();
  ~FrameEcho();
  FrameEcho(const FrameEcho &) = delete;
  FrameEcho &operator=(const FrameEcho &) = delete;
  void flush();

 private:
  std::string folder_;
  int home_ = -1;  // the user's working folder
  std::map<std::string, long> printed_;
};

using Password = std::array<uint8_t, 4>;

class Context {
 public:
  explicit Context(CommonOptions options);
  ~Context();

  Format format() const { return format_; }
  // The opened reader's port number; opens it on first use.
  int port();
  unsigned char *address();
  uint8_t baudCode() const { return baudCode_; }
  // Throws CallFailed unless `result` is 0; echoes frames under -v.  The
  // tag error is taken by reference: it is read after the call wrote it.
  void check(const char *call, int result, const int &tagError = kNoTagError);
  static constexpr int kNoTagError = -1;
  void echo();
  // Starts the -v echo for verbs that open ports themselves.
  void beginTraffic();

  // The access or kill password.  Sources, first found wins: --password-file,
  // --password (with a warning), KORVANE_PASSWORD, a prompt without echo on
  // the terminal.  Without any of them an optional password is zero (the
  // reader skips the access step) and a required one is an input error.
  Password password(bool required, const std::string &what = "access password");

 private:
  CommonOptions options_;
  Format format_ = Format::Text;
  int requestedPort_ = 0;  // 0: auto
  uint8_t baudCode_ = 5;
  unsigned char address_ = 0xFF;
  int port_ = -1;
  std::unique_ptr<FrameEcho> echo_;
  bool passwordWarned_ = false;
};

uint8_t baudCodeOf(unsigned bitRate, const std::string &what);
unsigned bitRateOf(uint8_t code);

}  // namespace korvane::cli
