// SPDX-License-Identifier: MIT
// What differs between consoles: stop requests (signals, Ctrl-C and closing
// the console), terminal detection and size, the live table's escape codes
// and the hidden prompt.  One file per platform: console_posix.cpp,
// console_win32.cpp.
#pragma once

#include <cstddef>
#include <string>

namespace korvane::cli {

enum class Stream { In, Out, Err };

// Stop requests end a run in order: the first one's number is kept, as a
// signal number (Ctrl-C is SIGINT's 2, closing the console or a hang-up 1,
// a termination request 15).  A resize is noted for the live table.
void installStopHandler();
bool stopRequested();
int stopSignal();
bool takeResize();

bool isTerminal(Stream stream);

struct TerminalSize {
  size_t rows = 24, columns = 80;
};
TerminalSize terminalSize(Stream stream);

// Makes standard output take the live table's escape codes; false where the
// console refuses them (the run then prints a plain line per tag).
bool enableEscapeCodes(Stream stream);

// Asks on the terminal and reads one line, with echo off for secrets;
// false without a terminal.
bool askTerminal(const std::string &prompt, std::string &line, bool secret);

}  // namespace korvane::cli
