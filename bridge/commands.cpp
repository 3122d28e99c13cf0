// SPDX-License-Identifier: MIT
#include "commands.h"

#include <algorithm>
#include <korvane/korvane.hpp>
#include <korvane/operations.hpp>
#include <stdexcept>
#include <variant>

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

namespace ops = korvane::operations;

// JSON's values as the catalogue takes them; what fits no argument kind is
// refused with the argument's rule.
ops::Arguments argumentsOf(const ops::Operation &op, const Json &args) {
  ops::Arguments out;
  for (const auto &[key, value] : args.items()) {
    const ops::Argument *argument = op.argument(key);
    if (value.is_boolean())
      out.emplace(key, value.get<bool>());
    else if (value.is_number_integer())
      out.emplace(key, value.get<long>());
    else if (value.is_string())
      out.emplace(key, value.get<std::string>());
    else
      throw BadRequest(argument ? ops::rule(*argument) : std::string(op.name) + " takes no " + key);
  }
  return out;
}

Json jsonOf(const ops::FieldValue &value) {
  return std::visit([](const auto &v) { return Json(v); }, value);
}

Json jsonOf(const ops::Record &record) {
  Json out = Json::object();
  for (const ops::Field &field : record) out[std::string(field.name)] = jsonOf(field.value);
  return out;
}

}  // namespace

const std::vector<std::string> &verbNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const ops::Operation &op : ops::catalogue()) out.emplace_back(op.name);
    std::sort(out.begin(), out.end());
    return out;
  }();
  return names;
}

bool isIrreversible(const std::string &verb, const Json &args) {
  const ops::Operation *op = ops::find(verb);
  if (!op) return false;
  // What cannot be read as the verb reads it counts as guarded: the verb
  // would refuse it anyway.
  try {
    return ops::isGuarded(*op, argumentsOf(*op, args.is_object() ? args : Json::object()));
  } catch (const BadRequest &) {
    return true;
  }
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
    const ops::Operation *op = ops::find(verb);
    if (!op) {
      std::string list;
      for (const auto &name : verbNames()) list += (list.empty() ? "" : ", ") + name;
      throw BadRequest("unknown verb \"" + verb + "\"; the verbs are " + list);
    }
    if (isIrreversible(verb, args) && !allowIrreversible)
      throw BadRequest(verb +
                       " with these arguments changes a tag for good or what identifies or "
                       "guards it, and is off: set commands.allow_irreversible in the bridge's "
                       "config to allow it");
    if (!reader) {
      reply["error"] = "no reader open";
      reply["code"] = result::kCommError;
      return reply;
    }
    // Irreversible ones went past the guard above: the site allows them.
    reply["result"] = jsonOf(ops::run(*op, *reader, argumentsOf(*op, args), {true}));
    reply["ok"] = true;
  } catch (const Json::exception &) {
    reply["error"] = "the request is not JSON";
  } catch (const BadRequest &error) {
    reply["error"] = error.what();
  } catch (const ops::ArgumentError &error) {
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
