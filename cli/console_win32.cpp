// SPDX-License-Identifier: MIT
// The console on Windows: SetConsoleCtrlHandler for Ctrl-C, Ctrl-Break and
// closing the console, the console's virtual-terminal mode for the live
// table, and a prompt without echo through the console mode.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "console.h"

namespace korvane::cli {

namespace {

// The numbers the POSIX signals have, so that exit statuses stay 128 + N.
constexpr int kHangUp = 1;
constexpr int kInterrupt = 2;
constexpr int kTerminate = 15;

std::atomic<int> gStopSignal{0};

BOOL WINAPI onConsoleEvent(DWORD event) {
  int number = kTerminate;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      number = kInterrupt;
      break;
    case CTRL_CLOSE_EVENT:
      number = kHangUp;
      break;
    default:
      break;
  }
  int none = 0;
  gStopSignal.compare_exchange_strong(none, number);
  // Windows ends the process once this returns from a close, logoff or
  // shutdown: give the run the moment it needs to write the CSV and the
  // summary (it ends the process itself when done).
  if (number != kInterrupt) Sleep(4000);
  return TRUE;
}

HANDLE handleOf(Stream stream) {
  switch (stream) {
    case Stream::In:
      return GetStdHandle(STD_INPUT_HANDLE);
    case Stream::Out:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    default:
      return GetStdHandle(STD_ERROR_HANDLE);
  }
}

}  // namespace

void installStopHandler() {
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool stopRequested() {
  return gStopSignal.load() != 0;
}

int stopSignal() {
  return gStopSignal.load();
}

// The table is redrawn at its own pace; a resize shows at the next draw.
bool takeResize() {
  return false;
}

bool isTerminal(Stream stream) {
  DWORD mode = 0;
  return GetConsoleMode(handleOf(stream), &mode) != 0;
}

TerminalSize terminalSize(Stream stream) {
  TerminalSize out;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(handleOf(stream), &info)) {
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (rows > 0 && columns > 0) {
      out.rows = static_cast<size_t>(rows);
      out.columns = static_cast<size_t>(columns);
    }
  }
  return out;
}

bool enableEscapeCodes(Stream stream) {
  const HANDLE out = handleOf(stream);
  DWORD mode = 0;
  if (!GetConsoleMode(out, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool askTerminal(const std::string &prompt, std::string &line, bool secret) {
  const HANDLE in =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  DWORD saved = 0;
  if (!GetConsoleMode(in, &saved)) {
    CloseHandle(in);
    return false;
  }
  const HANDLE out =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (secret) SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  DWORD done = 0;
  if (out != INVALID_HANDLE_VALUE)
    WriteConsoleA(out, prompt.data(), static_cast<DWORD>(prompt.size()), &done, nullptr);
  char c;
  while (ReadFile(in, &c, 1, &done, nullptr) && done == 1 && c != '\n') line += c;
  if (secret && out != INVALID_HANDLE_VALUE) WriteConsoleA(out, "\r\n", 2, &done, nullptr);
  if (secret) SetConsoleMode(in, saved);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  CloseHandle(in);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return true;
}

}  // namespace korvane::cli
