// SPDX-License-Identifier: MIT
// The reader's operations, each described once: its name as the front ends
// spell it ("read", "6b read", "workmode get"), its arguments with their
// kinds, ranges, choices and defaults, when it cannot be undone, when it
// reaches what identifies or guards a tag, whether it wants the one tag in
// the field, the fields of its result in order, and how it runs on a
// Reader.  The tool, the bridge and the Python module take their verbs,
// checks, guards and result keys from here and keep only their syntax and
// printing.  C++17 or later.
//
//   const auto *op = korvane::operations::find("read");
//   auto record = korvane::operations::run(*op, reader,
//                                          {{"epc", "E2001234"}, {"bank", "tid"}, {"count", 2L}});
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvane/korvane.hpp"

namespace korvane::operations {

enum class Kind : uint8_t {
  Number,    // a whole number, min to max
  Hex,       // bytes as hexadecimal text: min to max bytes, a multiple of `step`
  Epc,       // an EPC: 1 to 31 whole words
  TagId,     // an ISO 18000-6B tag's 8-byte identifier
  Password,  // 8 hexadecimal digits; zero when not given
  Choice,    // one of `choices`, in any case
  Flag,      // true or false; false when not given
};

struct Argument {
  std::string_view name;  // as the tool's option without its dashes: "mask-addr"
  Kind kind = Kind::Number;
  long min = 0, max = 0;
  long step = 1;
  std::vector<std::string_view> choices;  // in code order
  std::optional<long> fallback;           // a Number's value when not given
  bool required = false;
  std::string_view help;
  std::string_view valueName;  // "HEX", "N": how help texts show the value
};

// When an operation holds: always, or when `argument` names one of
// `values` (in any case), or when an argument it needs cannot be read.
struct Condition {
  bool always = false;
  std::string_view argument;
  std::vector<std::string_view> values;
};

// An argument as a front end hands it over: a flag, a number, or text
// (hexadecimal bytes, a password, a choice).
using Value = std::variant<bool, long, std::string>;
using Arguments = std::map<std::string, Value, std::less<>>;

// One field of a result: nothing (a value the reader does not have), a
// truth, a number, a frequency, a text, or a list of texts (EPCs, IDs).
using FieldValue =
    std::variant<std::nullptr_t, bool, long, double, std::string, std::vector<std::string>>;
struct Field {
  std::string_view name;
  FieldValue value;
};
using Record = std::vector<Field>;

// Arguments that do not fit the operation: nothing was sent.  what() says
// which and why in the words the tool and the bridge print.
struct ArgumentError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// What the caller says yes to.
struct Consent {
  bool irreversible = false;  // the operation may change a tag for good
};

struct Operation;

// The arguments of one call, checked against its operation.
class KORVANEPP_API Values {
 public:
  Values(const Operation &operation, const Arguments &arguments);  // throws ArgumentError
  ~Values();

  bool has(std::string_view name) const;
  long number(std::string_view name) const;
  bool flag(std::string_view name) const;
  const Bytes &bytes(std::string_view name) const;  // Hex, Epc, TagId, Password
  size_t choice(std::string_view name) const;       // the index in `choices`
  std::string_view choiceName(std::string_view name) const;
  Epc epc(std::string_view name = "epc") const;
  Iso6BId tagId(std::string_view name = "id") const;
  Password password(std::string_view name = "password") const;
  // From mask-addr and mask-len, both or neither.
  std::optional<Mask> mask() const;
  TagTarget target() const;

 private:
  struct Slot {
    bool given = false;
    long number = 0;
    Bytes bytes;
  };
  const Operation *operation_;
  std::map<std::string_view, Slot> slots_;
  const Slot &slot(std::string_view name) const;
};

struct Operation {
  std::string_view name;
  std::string_view help;
  std::vector<Argument> arguments;
  Condition irreversible;                // changes a tag for good: asked for, or refused
  Condition changesIdentity;             // its EPC, PC word, passwords or protection
  bool needsOneTag = false;              // unless told "any-tag"
  std::vector<std::string_view> result;  // the record's field names, in order
  Record (*run)(Reader &, const Values &, Consent) = nullptr;

  KORVANEPP_API const Argument *argument(std::string_view name) const;
};

// Every operation, in the order the tool's help lists them.
KORVANEPP_API const std::vector<Operation> &catalogue();
// By name, exactly as spelt; nullptr for none.
KORVANEPP_API const Operation *find(std::string_view name);

KORVANEPP_API bool holds(const Condition &condition, const Arguments &arguments);
inline bool isIrreversible(const Operation &operation, const Arguments &arguments) {
  return holds(operation.irreversible, arguments);
}
// What a caller from the network may not do unless the site allows it:
// change a tag for good, or reach what identifies or guards it.
inline bool isGuarded(const Operation &operation, const Arguments &arguments) {
  return holds(operation.irreversible, arguments) || holds(operation.changesIdentity, arguments);
}

// Checks the arguments, and runs the operation.  Throws ArgumentError for
// arguments that do not fit (nothing sent), Error for what the reader or
// the line answered; an irreversible use without consent is
// errc::not_confirmed.
KORVANEPP_API Record run(const Operation &operation, Reader &reader, const Arguments &arguments,
                         Consent consent = {});

// "read --epc HEX --bank password|epc|tid|user [--word 0..255] --count 1..125 ...":
// the operation's line of a synopsis, options spelt with two dashes.
KORVANEPP_API std::string synopsis(const Operation &operation);
// "count takes a whole number 1 to 125": the argument's rule in words.
KORVANEPP_API std::string rule(const Argument &argument);

}  // namespace korvane::operations
