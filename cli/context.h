// What a verb works with: the common options, the reader (opened on first
// use, so that a verb whose input is bad never sends anything), passwords,
// confirmations and the frame echo of -v.
#pragma once

#include <array>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "common.h"

namespace korvane::cli {

struct CommonOptions {
  std::string port = "auto";
  long address = 0xFF;
  long baud = 57600;
  int format = 0;  // text, csv, json
  bool verbose = false;
  std::string passwordFile;
  std::string password;  // from the command line: accepted with a warning
};

// Adds the options above to the tool.
void addCommonOptions(CLI::App &app, CommonOptions &options);

// Under -v, prints each frame that the library sends or receives on
// standard error, once and whole, with its time and port; the bytes that the
// traffic log masks (passwords, and what could reveal them) show as **.
class FrameEcho {
 public:
  FrameEcho();
  ~FrameEcho();
  FrameEcho(const FrameEcho &) = delete;
  FrameEcho &operator=(const FrameEcho &) = delete;

 private:
  static void observe(void *context, int port, int direction, const unsigned char *frame,
                      const unsigned char *withheld, int length, long long unixMicroseconds);
};

using Password = std::array<uint8_t, 4>;

class Context {
 public:
  explicit Context(CommonOptions options);
  ~Context();
  Context(const Context &) = delete;
  Context &operator=(const Context &) = delete;

  Format format() const { return format_; }
  // The opened reader's port number; opens it on first use.
  int port();
  unsigned char *address();
  uint8_t baudCode() const { return baudCode_; }
  // "COM5, reader 0x00": where a failure happened.
  std::string where() const;
  // Throws CallFailed unless `result` is 0.  The tag error is taken by
  // reference: it is read after the call wrote it.
  void check(const char *call, int result, const int &tagError = kNoTagError);
  [[noreturn]] void fail(const char *call, int result, int tagError = kNoTagError);
  static constexpr int kNoTagError = -1;

  // The access or kill password, from the first of: --password-file,
  // --password (with a warning), KORVANE_PASSWORD, a prompt without echo when
  // standard input is a terminal (Enter alone: zeros); else zeros.
  Password password(const std::string &what = "access password");

  // An operation that cannot be undone goes ahead only when confirmed: by
  // --yes, or by answering `question` on the terminal.  Without a terminal
  // and without --yes it is an input error.
  void confirm(const std::string &operation, const std::string &question, bool yes);

 private:
  int openPort(int number, const std::string &label);
  int openAuto();
  int openDevice(const std::string &path);

  CommonOptions options_;
  Format format_ = Format::Text;
  int requestedPort_ = 0;  // 0: auto or a device path
  std::string requestedDevice_;
  std::string portLabel_;
  uint8_t baudCode_ = 5;
  unsigned char address_ = 0xFF;
  int port_ = -1;
  std::unique_ptr<FrameEcho> echo_;
  bool passwordWarned_ = false;
};

uint8_t baudCodeOf(unsigned bitRate);
unsigned bitRateOf(uint8_t code);
// The bit rates the reader offers, in code order.
const std::vector<long> &bitRates();

}  // namespace korvane::cli
