// SPDX-License-Identifier: MIT
// One reader to one broker: inventory rounds become spooled, numbered
// events on <prefix>/tags; status, health and commands beside them.
#pragma once

#include <atomic>

#include "config.h"

namespace korvane::bridge {

namespace exitcode {
constexpr int kOk = 0;
constexpr int kBadConfig = 2;
constexpr int kSpool = 3;
constexpr int kLoginRefused = 4;  // the unit does not restart on it
}  // namespace exitcode

// Runs until `stop` is set (or the broker refuses the login); the exit status.
int runBridge(const Config &config, const std::atomic<bool> &stop);

}  // namespace korvane::bridge
