// SPDX-License-Identifier: MIT
// What the bridge publishes, as JSON text of one line.
#pragma once

#include <cstdint>
#include <korvane/korvane.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace korvane::bridge {

// `tags` in the order first seen, each with how often the round listed it.
std::string tagsEvent(uint64_t seq, const std::string &epoch, const std::string &host,
                      const std::string &reader, const std::string &time,
                      const std::vector<Sighting> &tags);

}  // namespace korvane::bridge
