// SPDX-License-Identifier: MIT
// The frame observer (SetFrameObserver): a client's hook that sees every
// frame the library sends or receives, masked as the traffic log masks it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Korvane.h"

namespace korvane::observer {

bool installed();

// nullptr removes it.  Under the observer's own lock.
void install(KorvaneFrameObserver observer, void *context);

// Hands `count` bytes to the observer, those with withheld[i] set replaced
// by 0x00, with the wall-clock time.  Under the observer's own lock, so one
// frame at a time from all ports.
void deliver(int port, int direction, const uint8_t *bytes, const uint8_t *withheld, size_t count);

}  // namespace korvane::observer
