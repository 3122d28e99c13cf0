// SPDX-License-Identifier: MIT
// Line settings of a pseudo-terminal as its slave side set them, read
// through the master (kept apart: <termios.h> and the kernel's termios2
// definitions do not mix).
#pragma once

#include <cstdint>

namespace korvane::sim {

// The bit rate the host configured on the slave side; 0 when unknown.
uint32_t ptyHostBitRate(int masterFd);

// Raw mode on a fresh terminal, so nothing is translated before a host
// configures it.
void ptyMakeRaw(int fd);

}  // namespace korvane::sim
