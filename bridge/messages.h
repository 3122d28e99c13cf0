// SPDX-License-Identifier: MIT
// What the bridge publishes, as JSON text of one line.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace korvane::bridge {

// ISO 8601 local time with microseconds and the zone: 2026-12-16T09:01:02.123456+01:00.
std::string isoTime(std::chrono::system_clock::time_point time);

struct TagCount {
  std::string epc;  // upper-case hexadecimal
  unsigned count = 0;
};

// Tags in the order first seen, each with how often the round listed it.
std::vector<TagCount> countTags(const std::vector<std::string> &epcs);

std::string tagsEvent(uint64_t seq, const std::string &reader, const std::string &time,
                      const std::vector<TagCount> &tags);

}  // namespace korvane::bridge
