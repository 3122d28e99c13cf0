// SPDX-License-Identifier: MIT
#include "messages.h"

#include <ctime>
#include <unordered_map>

namespace korvane::bridge {

std::string isoTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char base[32], zone[8];
  std::strftime(base, sizeof base, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(zone, sizeof zone, "%z", &local);  // +0100
  char text[64];
  std::snprintf(text, sizeof text, "%s.%06lld%.3s:%s", base,
                static_cast<long long>(micros % 1000000), zone, zone + 3);
  return text;
}

std::vector<TagCount> countTags(const std::vector<std::string> &epcs) {
  std::vector<TagCount> tags;
  std::unordered_map<std::string, size_t> index;
  for (const std::string &epc : epcs) {
    const auto [at, fresh] = index.emplace(epc, tags.size());
    if (fresh) tags.push_back({epc, 0});
    ++tags[at->second].count;
  }
  return tags;
}

std::string tagsEvent(uint64_t seq, const std::string &reader, const std::string &time,
                      const std::vector<TagCount> &tags) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const TagCount &tag : tags) list.push_back({{"epc", tag.epc}, {"count", tag.count}});
  return nlohmann::ordered_json{{"seq", seq}, {"reader", reader}, {"time", time}, {"tags", list}}
      .dump();
}

}  // namespace korvane::bridge
