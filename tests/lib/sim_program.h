// SPDX-License-Identifier: MIT
// korvane-sim as a child process: started by a test, its output read line by
// line, ended by it.  The one copy for every suite that runs the program
// (KORVANE_SIM_PROGRAM is its path).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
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
  }
  ~SimulatorProgram() {
    kill();
    if (output_) ::fclose(output_);
  }
  SimulatorProgram(const SimulatorProgram &) = delete;
  SimulatorProgram &operator=(const SimulatorProgram &) = delete;

  // The next line it prints, without its end; "" once its output ends.
  std::string nextLine() {
    char line[512];
    if (!output_ || !std::fgets(line, sizeof line, output_)) return {};
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // Reads its output up to a line that begins with `prefix`.
  bool waitForLine(const std::string &prefix) {
    for (std::string line = nextLine(); !line.empty(); line = nextLine())
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }

  // The device of its first port, from its first line
  // "korvane-sim: serving COM1 (/dev/pts/N)"; "" when it printed none.
  const std::string &device() {
    if (!deviceRead_) {
      deviceRead_ = true;
      const std::string text = nextLine();
      const size_t open = text.find('('), close = text.find(')');
      if (open != std::string::npos && close != std::string::npos)
        device_ = text.substr(open + 1, close - open - 1);
    }
    return device_;
  }

  // SIGKILL: the program cannot tidy up, the terminal hangs up at once.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Sends `signal` and waits up to `limit` for the program to end; its
  // exit status (128 + the signal when one ended it), or -1 while it still
  // runs.
  int stop(int signal, std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  FILE *output_ = nullptr;
  bool deviceRead_ = false;
  std::string device_;
};

}  // namespace korvane::testing
