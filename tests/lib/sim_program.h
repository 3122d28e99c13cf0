// SPDX-License-Identifier: MIT
// korvane-sim as a child process: started by a test, killed by it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace korvane::testing {

class SimulatorProgram {
 public:
  explicit SimulatorProgram(std::vector<std::string> args) {
    std::vector<char *> argv{const_cast<char *>(KORVANE_SIM_PROGRAM)};
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    output_ = ::fdopen(out[0], "r");
    // "korvane-sim: serving COM1 (/dev/pts/N)": the device of its first port.
    char line[512];
    if (output_ && std::fgets(line, sizeof line, output_)) {
      const std::string text = line;
      const size_t open = text.find('('), close = text.find(')');
      if (open != std::string::npos && close != std::string::npos)
        device_ = text.substr(open + 1, close - open - 1);
    }
  }
  ~SimulatorProgram() {
    kill();
    if (output_) ::fclose(output_);
  }
  SimulatorProgram(const SimulatorProgram &) = delete;
  SimulatorProgram &operator=(const SimulatorProgram &) = delete;

  const std::string &device() const { return device_; }
  // SIGKILL: the program cannot tidy up, the terminal hangs up at once.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE *output_ = nullptr;
  std::string device_;
};

}  // namespace korvane::testing
