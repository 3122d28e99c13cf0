// SPDX-License-Identifier: MIT
// One line on standard error, "korvane-bridge: ...": the journal under
// systemd.  Never given a secret.
#pragma once

#include <string>

namespace korvane::bridge {

void logLine(const std::string &line);

}  // namespace korvane::bridge
