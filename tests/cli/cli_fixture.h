// SPDX-License-Identifier: MIT
// A simulated reader with a tag field and work mode on COM5, and the real
// korvane program run against it as a child process.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Reader.h"
#include "Simulator.h"
#include "TagField.h"
#include "WorkMode.h"

extern char **environ;

namespace korvane::testing {

using sim::Bytes;
using Json = nlohmann::json;

constexpr int kPort = 5;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The korvane command line and environment for execve: `args` after the
// program, and a copy of this process's environment without
// KORVANE_PASSWORD plus the `env` entries ("NAME=value"), which replace
// those of the same name.
class ChildCommand {
 public:
  ChildCommand(const std::vector<std::string> &args, const std::vector<std::string> &env) {
    argStore_ = {KORVANE_CLI};
    argStore_.insert(argStore_.end(), args.begin(), args.end());
    auto replaced = [&](const std::string &entry) {
      if (entry.rfind("KORVANE_PASSWORD=", 0) == 0) return true;
      for (const auto &given : env)
        if (entry.rfind(given.substr(0, given.find('=') + 1), 0) == 0) return true;
      return false;
    };
    for (char **e = environ; *e; ++e)
      if (!replaced(*e)) envStore_.push_back(*e);
    envStore_.insert(envStore_.end(), env.begin(), env.end());
    for (auto &arg : argStore_) argv_.push_back(arg.data());
    argv_.push_back(nullptr);
    for (auto &entry : envStore_) envp_.push_back(entry.data());
    envp_.push_back(nullptr);
  }
  ChildCommand(const ChildCommand &) = delete;
  ChildCommand &operator=(const ChildCommand &) = delete;

  [[noreturn]] void exec() {
    execve(argv_[0], argv_.data(), envp_.data());
    _exit(127);
  }

 private:
  std::vector<std::string> argStore_, envStore_;
  std::vector<char *> argv_, envp_;
};

// Runs korvane with `args`; `env` entries ("NAME=value") are added to a copy
// of this process's environment without KORVANE_PASSWORD.  Standard input is
// /dev/null: no terminal.  With `signal`, the program gets it `after` the
// start.
inline Result korvane(const std::vector<std::string> &args,
                      const std::vector<std::string> &env = {}, int signal = 0,
                      std::chrono::milliseconds after = std::chrono::milliseconds(0)) {
  char outName[] = "/tmp/korvane-cli-out-XXXXXX";
  char errName[] = "/tmp/korvane-cli-err-XXXXXX";
  const int outFd = mkstemp(outName);
  const int errFd = mkstemp(errName);
  ChildCommand command(args, env);

  const pid_t pid = fork();
  if (pid == 0) {
    const int nothing = ::open("/dev/null", O_RDONLY);
    dup2(nothing, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    command.exec();
  }
  if (signal) {
    std::this_thread::sleep_for(after);
    ::kill(pid, signal);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ::close(outFd);
  ::close(errFd);
  Result run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = slurp(outName);
  run.err = slurp(errName);
  unlink(outName);
  unlink(errName);
  return run;
}

// What the terminal user types once the program's output shows `prompt`.
struct Reply {
  std::string prompt;
  std::string input;
};

// Runs korvane on a pseudo-terminal of 24 rows, as from an interactive
// shell: standard input, output and error are the terminal.  The replies
// are typed in order, each once its prompt has appeared.
inline Result korvaneOnTerminal(const std::vector<std::string> &args,
                                const std::vector<Reply> &replies = {},
                                const std::vector<std::string> &env = {}) {
  ChildCommand command(args, env);

  winsize size{};
  size.ws_row = 24;
  size.ws_col = 120;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) command.exec();
  Result run;
  size_t next = 0, searchFrom = 0;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // the program ended and closed the terminal
    run.out.append(buffer, static_cast<size_t>(n));
    if (next < replies.size()) {
      const size_t at = run.out.find(replies[next].prompt, searchFrom);
      if (at != std::string::npos) {
        (void)!::write(master, replies[next].input.data(), replies[next].input.size());
        searchFrom = at + replies[next].prompt.size();
        ++next;
      }
    }
  }
  ::close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

inline std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline Bytes hex(const std::string &text) {
  Bytes out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    simulator.exportPortDir();
    reader = std::make_shared<sim::Reader>();
    sim::installTagField(*reader, field);
    sim::installWorkMode(*reader, workMode, field);
    line = &simulator.attach(kPort, reader);
  }

  // The requests that reached the reader with this command code.
  std::vector<Bytes> requests(uint8_t command) const {
    std::vector<Bytes> out;
    for (const Bytes &frame : line->receivedFrames())
      if (frame.size() > 2 && frame[2] == command) out.push_back(frame);
    return out;
  }
  // Every request but the identification that opening a port makes.
  std::vector<Bytes> commands() const {
    std::vector<Bytes> out;
    for (const Bytes &frame : line->receivedFrames())
      if (frame.size() > 2 && frame[2] != 0x21) out.push_back(frame);
    return out;
  }
  // The request as the program frames it, to the broadcast address.
  static Bytes request(uint8_t command, const Bytes &data = {}) {
    return sim::requestFrame(0xFF, command, data);
  }

  sim::Simulator simulator;
  std::shared_ptr<sim::Reader> reader;
  std::shared_ptr<sim::TagField> field = std::make_shared<sim::TagField>();
  std::shared_ptr<sim::WorkMode> workMode = std::make_shared<sim::WorkMode>();
  sim::SimulatedPort *line = nullptr;
};

}  // namespace korvane::testing
