// SPDX-License-Identifier: MIT
// What a verb works with: the common options, the reader (opened on first
// use, so that a verb whose input is bad never sends anything), passwords,
// confirmations and the frame echo of -v.
#pragma once

#include <memory>
#include <optional>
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
};

using korvane::Password;

class Context {
 public:
  explicit Context(CommonOptions options);
  Context(const Context &) = delete;
  Context &operator=(const Context &) = delete;

  Format format() const { return format_; }
  korvane::BitRate bitRate() const { return bitRate_; }
  // The reader; the port is opened on first use.
  korvane::Reader &reader();
  // "COM5, reader 0x00": where a failure happened.
  std::string where() const;

  // The access or kill password, from the first of: --password-file,
  // --password (with a warning), KORVANE_PASSWORD, a prompt without echo when
  // standard input is a terminal (Enter alone: zeros); else zeros.
  Password password(const std::string &what = "access password");

  // An operation that cannot be undone goes ahead only when confirmed: by
  // --yes, or by answering `question` on the terminal.  Without a terminal
  // and without --yes it is an input error.
  void confirm(const std::string &operation, const std::string &question, bool yes);

 private:
  korvane::Reader openPort(int number, const std::string &label, const std::string &device);
  korvane::Reader openAuto();
  korvane::Reader openDevice(const std::string &path);

  CommonOptions options_;
  Format format_ = Format::Text;
  int requestedPort_ = 0;  // 0: auto or a device path
  std::string requestedDevice_;
  std::string portLabel_;
  korvane::BitRate bitRate_ = korvane::BitRate::Bps57600;
  uint8_t address_ = 0xFF;
  std::unique_ptr<FrameEcho> echo_;  // before the reader: it sees the open
  std::optional<korvane::Reader> reader_;
  bool passwordWarned_ = false;
};

// The bit rates the reader offers, in code order.
const std::vector<long> &bitRates();

}  // namespace korvane::cli
