// SPDX-License-Identifier: MIT
#include "commands.h"

#include <algorithm>
#include <functional>
#include <korvane/korvane.hpp>
#include <map>
#include <stdexcept>

#include "korvane_domain.h"

namespace korvane::bridge {

namespace {

using Json = nlohmann::json;

struct BadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A request is a verb and a few arguments: far below these.  Checked before
// anything is built from it, so that no request can exhaust the stack or memory.
constexpr size_t kMaxRequestBytes = 16 * 1024;
constexpr int kMaxRequestDepth = 8;

Json parseRequest(const std::string &payload) {
  if (payload.size() > kMaxRequestBytes)
    throw BadRequest("the request is too large (" + std::to_string(payload.size()) +
                     " bytes; at most " + std::to_string(kMaxRequestBytes) + ")");
  // The parser itself keeps its own stack; the callback stops it early.
  return Json::parse(payload, [](int depth, Json::parse_event_t, Json &) {
    if (depth > kMaxRequestDepth)
      throw BadRequest("the request is nested too deep (at most " +
                       std::to_string(kMaxRequestDepth) + " levels)");
    return true;
  });
}

// Argument access with the tool's names and ranges.
class Args {
 public:
  explicit Args(const Json &args) : args_(args) {}

  bool has(const char *name) const { return args_.contains(name); }

  bool flag(const char *name) const {
    if (!args_.contains(name)) return false;
    if (!args_.at(name).is_boolean()) throw BadRequest(std::string(name) + " is true or false");
    return args_.at(name).get<bool>();
  }

  long number(const char *name, long min, long max, std::optional<long> fallback = {}) const {
    if (!args_.contains(name)) {
      if (fallback) return *fallback;
      throw BadRequest(std::string("missing ") + name);
    }
    const Json &value = args_.at(name);
    if (!value.is_number_integer() || value.get<long>() < min || value.get<long>() > max)
      throw BadRequest(std::string(name) + " takes a whole number " + std::to_string(min) + " to " +
                       std::to_string(max));
    return value.get<long>();
  }

  std::string text(const char *name) const {
    if (!args_.contains(name) || !args_.at(name).is_string())
      throw BadRequest(std::string("missing ") + name + " (a text)");
    return args_.at(name).get<std::string>();
  }

  // A name of one of the API's tables, in any case.
  template <typename Value>
  Value choice(const char *name, std::optional<Value> (*parse)(std::string_view),
               const std::vector<std::string_view> &names) const {
    if (const auto value = parse(text(name))) return *value;
    std::string list;
    for (const auto n : names) list += (list.empty() ? "" : ", ") + std::string(n);
    throw BadRequest(std::string(name) + " is one of " + list);
  }

  Bank bank() const { return choice("bank", parseBank, bankNames()); }
  LockArea area() const { return choice("area", parseLockArea, lockAreaNames()); }
  LockMode mode() const { return choice("mode", parseLockMode, lockModeNames()); }

  Epc epc(const char *name = "epc") const {
    try {
      return Epc::fromHex(text(name));
    } catch (const std::invalid_argument &) {
      throw BadRequest(std::string(name) + " takes hexadecimal bytes");
    }
  }

  Bytes hex(const char *name) const {
    if (auto bytes = bytesFromHex(text(name))) return std::move(*bytes);
    throw BadRequest(std::string(name) + " takes hexadecimal bytes");
  }

  Iso6BId id() const {
    try {
      return Iso6BId::fromHex(text("id"));
    } catch (const std::invalid_argument &) {
      throw BadRequest("id takes 16 hexadecimal digits");
    }
  }

  Password password() const {
    if (!has("password")) return Password{};
    try {
      return Password::fromHex(text("password"));
    } catch (const std::invalid_argument &) {
      throw BadRequest("password takes 8 hexadecimal digits");
    }
  }

  std::optional<Mask> mask() const {
    if (has("mask-addr") != has("mask-len"))
      throw BadRequest("a mask needs both mask-addr and mask-len");
    if (!has("mask-addr")) return std::nullopt;
    return Mask{static_cast<uint8_t>(number("mask-addr", 0, 255)),
                static_cast<uint8_t>(number("mask-len", 0, 255))};
  }

 private:
  const Json &args_;
};

uint8_t byte(long value) {
  return static_cast<uint8_t>(value);
}

Json infoJson(const ReaderInfo &info) {
  Json out = {{"address", info.address},       {"version", info.version()},
              {"type", info.readerType},       {"model", info.model},
              {"power_dbm", info.powerDbm},    {"scan_time_ms", info.scanTime * 100},
              {"band_code", info.bandCode},    {"min_channel", info.minChannel},
              {"max_channel", info.maxChannel}};
  if (info.band) out["band"] = nameOf(*info.band);
  if (info.minMHz) out["min_mhz"] = *info.minMHz;
  if (info.maxMHz) out["max_mhz"] = *info.maxMHz;
  return out;
}

using Verb = std::function<Json(Reader &, const Args &)>;

const std::map<std::string, Verb> &verbs() {
  static const std::map<std::string, Verb> table = {
      {"info", [](Reader &r, const Args &) { return infoJson(r.info()); }},
      {"inventory",
       [](Reader &r, const Args &) {
         Json tags = Json::array();
         for (const Tag &tag : r.inventory()) tags.push_back(tag.epc.hex());
         return Json{{"tags", tags}};
       }},
      {"read",
       [](Reader &r, const Args &a) {
         const Bytes data = r.read(a.epc(), a.bank(), byte(a.number("word", 0, 255, 0)),
                                   byte(a.number("count", 1, 125)), a.password(), a.mask());
         return Json{{"data", hexText(data)}};
       }},
      {"write",
       [](Reader &r, const Args &a) {
         const Bytes data = a.hex("data");
         if (data.empty() || data.size() % 2) throw BadRequest("data must be whole 16-bit words");
         const bool block = a.flag("block");
         const auto bank = a.bank();
         const uint8_t word = byte(a.number("word", 0, 255, 0));
         if (block)
           r.writeBlock(a.epc(), bank, word, data, a.password(), a.mask());
         else
           r.write(a.epc(), bank, word, data, a.password(), a.mask());
         return Json{{"done", "written"}, {"count", data.size() / 2}};
       }},
      {"erase",
       [](Reader &r, const Args &a) {
         r.erase(a.epc(), a.bank(), byte(a.number("word", 0, 255, 0)),
                 byte(a.number("count", 1, 255)), a.password(), a.mask());
         return Json{{"done", "erased"}};
       }},
      {"lock",
       [](Reader &r, const Args &a) {
         r.lock(a.epc(), a.area(), a.mode(), a.password(), a.mask());
         return Json{{"done", "locked"}};
       }},
      {"kill",
       [](Reader &r, const Args &a) {
         r.kill(a.epc(), a.password(), a.mask());
         return Json{{"done", "killed"}};
       }},
      {"write-epc",
       [](Reader &r, const Args &a) {
         r.writeEpc(a.epc(), a.password());
         return Json{{"done", "written"}};
       }},
      {"protect set",
       [](Reader &r, const Args &a) {
         r.setReadProtection(a.epc(), a.password(), a.mask());
         return Json{{"done", "protected"}};
       }},
      {"protect set-any",
       [](Reader &r, const Args &a) {
         r.setReadProtectionAll(a.password());
         return Json{{"done", "protected"}};
       }},
      {"protect reset",
       [](Reader &r, const Args &a) {
         r.removeReadProtection(a.password());
         return Json{{"done", "unprotected"}};
       }},
      {"protect check",
       [](Reader &r, const Args &) {
         return Json{{"protected", r.isReadProtected()}};
       }},
      {"eas set",
       [](Reader &r, const Args &a) {
         r.setEas(a.epc(), true, a.password(), a.mask());
         return Json{{"done", "set"}};
       }},
      {"eas clear",
       [](Reader &r, const Args &a) {
         r.setEas(a.epc(), false, a.password(), a.mask());
         return Json{{"done", "cleared"}};
       }},
      {"user-lock",
       [](Reader &r, const Args &a) {
         r.lockUserBlock(a.epc(), byte(a.number("block", 0, 255)), a.password(), a.mask());
         return Json{{"done", "locked"}};
       }},
      {"6b inventory",
       [](Reader &r, const Args &) {
         const auto id = r.inventory6B();
         return Json{{"ids", id ? Json::array({id->hex()}) : Json::array()}};
       }},
      {"6b read",
       [](Reader &r, const Args &a) {
         return Json{{"data", hexText(r.read6B(a.id(), byte(a.number("start", 0, 255, 0)),
                                               byte(a.number("count", 1, 250))))}};
       }},
      {"6b write",
       [](Reader &r, const Args &a) {
         r.write6B(a.id(), byte(a.number("start", 0, 255, 0)), a.hex("data"));
         return Json{{"done", "written"}};
       }},
      {"6b lock",
       [](Reader &r, const Args &a) {
         r.lock6B(a.id(), byte(a.number("start", 0, 255, 0)));
         return Json{{"done", "locked"}};
       }},
      {"6b check-lock",
       [](Reader &r, const Args &a) {
         return Json{{"locked", r.isLocked6B(a.id(), byte(a.number("start", 0, 255, 0)))}};
       }},
      {"workmode get",
       [](Reader &r, const Args &) {
         const WorkModeReading w = r.workMode();
         return Json{
             {"mode", w.workMode.mode == WorkModeSettings::Mode::Active ? "active" : "answer"},
             {"protocol", w.workMode.iso6B ? "6b" : "g2"},
             {"output", w.workMode.serialOutput ? "serial" : "wiegand"},
             {"buzzer", w.workMode.buzzer},
             {"start", w.workMode.startAddress},
             {"read_count", w.workMode.readCount}};
       }},
  };
  return table;
}

}  // namespace

const std::vector<std::string> &verbNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto &[name, verb] : verbs()) out.push_back(name);
    return out;
  }();
  return names;
}

bool isIrreversible(const std::string &verb, const Json &args) {
  // Read as the verbs read them (any case); what they cannot read, they
  // refuse anyway, so it is held back here too.
  if (verb == "lock") {
    const Json mode = args.value("mode", Json());
    const auto parsed = mode.is_string() ? parseLockMode(mode.get<std::string>()) : std::nullopt;
    return !parsed || domain::isIrreversible(verb, name(*parsed));
  }
  if (domain::isIrreversible(verb)) return true;
  // Not for good, but from the network they change what guards a tag: its
  // EPC, its read protection, and the bank that holds its passwords.
  if (verb == "write-epc" || verb == "protect set" || verb == "protect set-any") return true;
  if (verb == "write" || verb == "erase") {
    const Json bank = args.value("bank", Json());
    const auto parsed = bank.is_string() ? parseBank(bank.get<std::string>()) : std::nullopt;
    return !parsed || *parsed == Bank::Reserved;
  }
  return false;
}

Json runCommand(Reader *reader, const std::string &payload, bool allowIrreversible) {
  Json reply = {{"ok", false}};
  try {
    const Json request = parseRequest(payload);
    if (!request.is_object() || !request.contains("verb") || !request.at("verb").is_string())
      throw BadRequest("a request is a JSON object with \"verb\" and \"args\"");
    const std::string verb = request.at("verb").get<std::string>();
    reply["verb"] = verb;
    const Json args = request.value("args", Json::object());
    if (!args.is_object()) throw BadRequest("\"args\" is a JSON object");
    const auto found = verbs().find(verb);
    if (found == verbs().end()) {
      std::string list;
      for (const auto &name : verbNames()) list += (list.empty() ? "" : ", ") + name;
      throw BadRequest("unknown verb \"" + verb + "\"; the verbs are " + list);
    }
    if (isIrreversible(verb, args) && !allowIrreversible)
      throw BadRequest(verb +
                       " cannot be undone and is off: set commands.allow_irreversible in the "
                       "bridge's config to allow it");
    if (!reader) {
      reply["error"] = "no reader open";
      reply["code"] = result::kCommError;
      return reply;
    }
    reply["result"] = found->second(*reader, Args(args));
    reply["ok"] = true;
  } catch (const Json::exception &) {
    reply["error"] = "the request is not JSON";
  } catch (const BadRequest &error) {
    reply["error"] = error.what();
  } catch (const Error &error) {
    reply["error"] = error.what();
    // A value the reader cannot be sent: nothing went out, so no code.
    if (error.kind() == ErrorKind::InvalidArgument) return reply;
    reply["code"] = error.result();
    if (error.tagError() >= 0) reply["tag_error"] = error.tagError();
  } catch (const std::exception &error) {
    reply["error"] = error.what();
  }
  return reply;
}

}  // namespace korvane::bridge
