// SPDX-License-Identifier: MIT
// The console on Linux and other POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

#include "console.h"

namespace korvane::cli {

namespace {

// The first stop signal's number, 0 while there is none; atomics, since the signal handler writes
// them.
std::atomic<int> gStopSignal{0};
std::atomic<bool> gResized{false};

// A resize only raises the flag and never stops the run; the compare-exchange keeps the first stop
// signal and ignores any later ones.
void onSignal(int number) {
  if (number == SIGWINCH) {
    gResized.store(true);
    return;
  }
  int none = 0;
  gStopSignal.compare_exchange_strong(none, number);
}

int descriptorOf(Stream stream) {
  switch (stream) {
    case Stream::In:
      return STDIN_FILENO;
    case Stream::Out:
      return STDOUT_FILENO;
    default:
      return STDERR_FILENO;
  }
}

}  // namespace

void installStopHandler() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART resumes reads and writes a signal interrupts instead of failing them with EINTR.
  action.sa_flags = SA_RESTART;
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaction(number, &action, nullptr);
}

bool stopRequested() {
  return gStopSignal.load() != 0;
}

int stopSignal() {
  return gStopSignal.load();
}

// Exchanging clears the flag, so each resize is reported once.
bool takeResize() {
  return gResized.exchange(false);
}

bool isTerminal(Stream stream) {
  return isatty(descriptorOf(stream)) != 0;
}

TerminalSize terminalSize(Stream stream) {
  winsize size{};
  TerminalSize out;
  // The 24 by 80 default stays when the query fails or reports a zero size, as off a terminal.
  if (ioctl(descriptorOf(stream), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    out.rows = size.ws_row;
    out.columns = size.ws_col;
  }
  return out;
}

bool enableEscapeCodes(Stream) {
  return true;
}

// The prompt and reply go through /dev/tty even when output is redirected; echo is turned off only
// when secret and the settings could be read, and TCSAFLUSH drops input typed ahead.
bool askTerminal(const std::string &prompt, std::string &line, bool secret) {
  if (!isatty(STDIN_FILENO)) return false;
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return false;
  termios saved{};
  const bool haveTermios = secret && tcgetattr(tty, &saved) == 0;
  if (haveTermios) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  (void)!::write(tty, prompt.data(), prompt.size());
  char c;
  while (::read(tty, &c, 1) == 1 && c != '\n') line += c;
  // The Enter key was not echoed, so a newline ends the prompt's line.
  if (secret) (void)!::write(tty, "\n", 1);
  if (haveTermios) tcsetattr(tty, TCSAFLUSH, &saved);
  ::close(tty);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return true;
}

}  // namespace korvane::cli
