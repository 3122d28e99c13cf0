// SPDX-License-Identifier: MIT
#include "messages.h"

namespace korvane::bridge {

std::string tagsEvent(uint64_t seq, const std::string &epoch, const std::string &host,
                      const std::string &reader, const std::string &time,
                      const std::vector<Sighting> &tags) {
  // Starts as an explicit array, so an empty `tags` still gives "tags":[] and not null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Sighting &tag : tags) list.push_back({{"epc", tag.epc.hex()}, {"count", tag.count}});
  // ordered_json keeps the keys in insertion order, and dump() without an indent writes no
  // newline, so each event is one line with seq first.
  return nlohmann::ordered_json{{"seq", seq},       {"epoch", epoch}, {"host", host},
                                {"reader", reader}, {"time", time},   {"tags", list}}
      .dump();
}

}  // namespace korvane::bridge
