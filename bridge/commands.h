// SPDX-License-Identifier: MIT
// Requests on <prefix>/cmd: {"verb": "read", "args": {"epc": "...", ...}},
// verbs and argument names as the korvane tool's (without the dashes).
// The answer is {"ok": true, "verb": ..., "result": {...}} or {"ok": false,
// "verb": ..., "error": "...", "code": n, "tag_error": n}.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace korvane {
class Reader;
}

namespace korvane::bridge {

// The requests that change a tag for good, or its EPC, PC word, passwords
// or protection: refused unless the config allows them.
bool isIrreversible(const std::string &verb, const nlohmann::json &args);

const std::vector<std::string> &verbNames();

// Runs one request on `reader` (nullptr: none open).  Never throws.
nlohmann::json runCommand(Reader *reader, const std::string &payload, bool allowIrreversible);

}  // namespace korvane::bridge
