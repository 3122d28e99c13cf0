// SPDX-License-Identifier: MIT
#include "options.h"

#include <korvane/operations.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace korvane::cli {

namespace {

// Puts `separator` between items but never before the first: {"a","b","c"} joined with ", " gives
// "a, b, c", and an empty list gives "".
std::string join(const std::vector<std::string> &items, const char *separator) {
  std::string out;
  for (const auto &item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

// Upper-case hex, padded to at least two digits, so 5 gives "05" and 255 gives "FF". The 24 chars
// hold the 16 digits of any 64-bit value plus the terminator.
std::string hexText(unsigned long long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%02llX", value);
  return text;
}

// Returns false on empty text. Each char is cast to unsigned char first because the <cctype>
// classifiers are undefined for negative values other than EOF.
bool allDigits(const std::string &text, int (*isDigit)(int)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return isDigit(static_cast<unsigned char>(c));
  });
}

// Levenshtein distance.
size_t distance(const std::string &a, const std::string &b) {
  // Keeps a single row of the edit table. Before pass i updates it, row[j] is the distance between
  // the first i-1 chars of a and the first j chars of b. Row 0 is 0..b.size(), the cost of
  // inserting each char of b.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // `diagonal` carries the previous pass's row[j-1], the substitution corner. It has to be saved
    // because row[j-1] is overwritten before row[j] is computed.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // The minimum of deletion, insertion and substitution, where substitution is free on equal
      // chars. Example: "cat" against "cart" gives 1, a single insertion.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A lone "-" has length 1, so it is treated as a word rather than an option.
bool isOptionWord(const std::string &arg) {
  return arg.size() > 1 && arg[0] == '-';
}

// The option as the verb sees it: its own, or one of an enclosing verb's
// (they fall through).
const CLI::Option *findOption(CLI::App *app, const std::string &name) {
  // Walks from the verb up through its parents, so an option of the top-level app is still found
  // after a verb name. The nearest level wins.
  for (CLI::App *level = app; level; level = level->get_parent())
    if (const CLI::Option *option = level->get_option_no_throw(name)) return option;
  return nullptr;
}

// Collects every spelling of every option visible from `app`, as it would be typed: long names
// with "--" and short names with "-". These are the candidates for nearest().
std::vector<std::string> optionNames(CLI::App *app) {
  std::vector<std::string> names;
  for (CLI::App *level = app; level; level = level->get_parent())
    for (const CLI::Option *option : level->get_options()) {
      for (const auto &name : option->get_lnames()) names.push_back("--" + name);
      for (const auto &name : option->get_snames()) names.push_back("-" + name);
    }
  return names;
}

// Passes an empty filter, which CLI11 takes as keeping every subcommand.
std::vector<CLI::App *> verbsOf(CLI::App *app) {
  return app->get_subcommands(std::function<bool(CLI::App *)>());
}

std::vector<std::string> verbNames(CLI::App *app) {
  std::vector<std::string> names;
  for (CLI::App *verb : verbsOf(app)) names.push_back(verb->get_name());
  return names;
}

// Returns empty when nearest() finds nothing close, so callers can always append the result.
std::string suggestion(const std::string &word, const std::vector<std::string> &candidates) {
  const std::string near = nearest(word, candidates);
  return near.empty() ? "" : " (did you mean '" + near + "'?)";
}

}  // namespace

// A "0x" or "0X" prefix with at least one char after it switches to hex. A bare "0x" falls through
// and fails allDigits on the 'x'. Signs, spaces and empty text are all rejected.
bool readNumber(const std::string &text, unsigned long long &value) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return readHexNumber(text.substr(2), value);
  if (!allDigits(text, ::isdigit)) return false;
  // Leading zeros do not count toward the length. For "0", no non-zero char is found, so first
  // becomes size and the counted length is 0.
  const size_t first = std::min(text.find_first_not_of('0'), text.size());
  // Up to 18 significant digits stay below 10^18, so stoull can never throw out_of_range here.
  if (text.size() - first > 18) return false;  // beyond every range anyway
  value = std::stoull(text);
  return true;
}

bool readHexNumber(const std::string &text, unsigned long long &value) {
  // Strips the prefix itself as well, so both "0x1F" and "1F" give 31.
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits.erase(0, 2);
  if (!allDigits(digits, ::isxdigit)) return false;
  const size_t first = std::min(digits.find_first_not_of('0'), digits.size());
  // Fifteen hex digits reach at most 16^15 - 1, which is below 2^60, so stoull cannot overflow.
  if (digits.size() - first > 15) return false;
  value = std::stoull(digits, nullptr, 16);
  return true;
}

// CLI11 converts into the int `index`, so the transform replaces the matched text with its
// position: with names {"a","b","c"}, "b" becomes "1". Matching is exact and case-sensitive. A
// non-empty return is CLI11's error text, and "" means the value is accepted.
CLI::Option *addChoice(CLI::App *app, const std::string &name, int &index,
                       const std::vector<std::string> &names, const std::string &help) {
  CLI::Option *option = app->add_option(name, index, help);
  option->transform(CLI::Validator(
      [names](std::string &value) -> std::string {
        const auto it = std::find(names.begin(), names.end(), value);
        if (it == names.end()) return "'" + value + "' is not one of " + join(names, ", ");
        value = std::to_string(it - names.begin());
        return "";
      },
      ""));
  // The help shows the set as {a|b|c}.
  option->type_name("{" + join(names, "|") + "}");
  return option;
}

// The range is checked before CLI11 converts the text. With range 0..255, "0x100" reads as 256 and
// is rejected with "0x100 is out of range 0 to 255".
CLI::Option *addNumber(CLI::App *app, const std::string &name, long &value, long min, long max,
                       const std::string &help) {
  CLI::Option *option = app->add_option(name, value, help);
  option->transform(CLI::Validator(
      [min, max](std::string &text) -> std::string {
        unsigned long long number = 0;
        if (!readNumber(text, number)) return "'" + text + "' is not a number";
        if (number < static_cast<unsigned long long>(min) ||
            number > static_cast<unsigned long long>(max))
          return text + " is out of range " + std::to_string(min) + " to " + std::to_string(max);
        // The long is then filled from this decimal text, whichever form was typed, so "0x10"
        // arrives as 16.
        text = std::to_string(number);
        return "";
      },
      ""));
  option->type_name(std::to_string(min) + ".." + std::to_string(max));
  return option;
}

namespace {
// Looked up while the verbs are being built. A missing operation or argument throws logic_error
// there, before any command line is parsed.
const korvane::operations::Argument &catalogued(std::string_view operation,
                                                std::string_view argument) {
  const korvane::operations::Operation *op = korvane::operations::find(operation);
  const korvane::operations::Argument *found = op ? op->argument(argument) : nullptr;
  if (!found)
    throw std::logic_error(std::string(operation) + " has no argument " + std::string(argument));
  return *found;
}
}  // namespace

CLI::Option *addArgument(CLI::App *app, std::string_view operation, std::string_view argument,
                         long &value) {
  const auto &a = catalogued(operation, argument);
  CLI::Option *option =
      addNumber(app, "--" + std::string(a.name), value, a.min, a.max, std::string(a.help));
  // default_str only sets the text CLI11 shows as the default. `value` keeps whatever it already
  // held, such as kUnset or 0 in the option structs.
  if (a.fallback) option->default_str(std::to_string(*a.fallback));
  if (a.required) option->required();
  return option;
}

CLI::Option *addArgument(CLI::App *app, std::string_view operation, std::string_view argument,
                         int &index) {
  // The catalogue's choices are copied to strings for addChoice. Unlike the numeric overload, no
  // default text is set here.
  const auto &a = catalogued(operation, argument);
  CLI::Option *option =
      addChoice(app, "--" + std::string(a.name), index,
                std::vector<std::string>(a.choices.begin(), a.choices.end()), std::string(a.help));
  if (a.required) option->required();
  return option;
}

// The same decimal names serve both the error message and the help. The comparison uses the parsed
// number, so "0x2580" matches a listed 9600.
CLI::Option *addNumberChoice(CLI::App *app, const std::string &name, long &value,
                             const std::vector<long> &values, const std::string &help) {
  std::vector<std::string> names;
  for (long v : values) names.push_back(std::to_string(v));
  CLI::Option *option = app->add_option(name, value, help);
  option->transform(CLI::Validator(
      [values, names](std::string &text) -> std::string {
        unsigned long long number = 0;
        if (!readNumber(text, number)) return "'" + text + "' is not a number";
        if (std::find(values.begin(), values.end(), static_cast<long>(number)) == values.end())
          return text + " is not one of " + join(names, ", ");
        text = std::to_string(number);
        return "";
      },
      ""));
  option->type_name("{" + join(names, "|") + "}");
  return option;
}

// The text is always read as hex, even without a prefix, so "10" means 16. With max 0xFF, the help
// shows "HEX:00..FF".
CLI::Option *addHexNumber(CLI::App *app, const std::string &name, long &value, long max,
                          const std::string &help) {
  CLI::Option *option = app->add_option(name, value, help);
  option->transform(CLI::Validator(
      [max](std::string &text) -> std::string {
        unsigned long long number = 0;
        if (!readHexNumber(text, number)) return "'" + text + "' is not a hexadecimal number";
        if (number > static_cast<unsigned long long>(max))
          return text + " is out of range 00 to " + hexText(static_cast<unsigned long long>(max));
        // Rewritten to decimal so CLI11 stores the hex value and does not read "10" as ten.
        text = std::to_string(number);
        return "";
      },
      ""));
  option->type_name("HEX:00.." + hexText(static_cast<unsigned long long>(max)));
  return option;
}

// Only checks the text and leaves it unchanged, so CLI11 converts the original text to double
// afterwards.
CLI::Option *addSeconds(CLI::App *app, const std::string &name, double &value,
                        const std::string &help) {
  constexpr double kLongest = 1e7;  // about 115 days
  CLI::Option *option = app->add_option(name, value, help + " (above 0, a fraction allowed)");
  option->transform(CLI::Validator(
      [](std::string &text) -> std::string {
        // Digits with an optional fraction: no sign, exponent, "inf" or "nan".
        const size_t point = text.find('.');
        // Examples: "2.5" splits into whole "2" and fraction "5"; ".5" has an empty whole; "3."
        // has an empty fraction, which is checked as "0"; "." has both empty and is rejected;
        // "1e3" and "-1" fail the digit check.
        const std::string whole = text.substr(0, point);
        const std::string fraction = point == std::string::npos ? "0" : text.substr(point + 1);
        if ((whole.empty() && fraction.empty()) ||
            (!whole.empty() && !allDigits(whole, ::isdigit)) ||
            !allDigits(fraction.empty() ? "0" : fraction, ::isdigit))
          return "'" + text + "' is not a number of seconds";
        // The leading "0" makes ".5" parse as "0.5", while "007" still gives 7.
        const double seconds = std::stod("0" + text);
        // "0" and "0.000" are rejected, and exactly 10000000 is accepted.
        if (!(seconds > 0 && seconds <= kLongest))
          return text + " is out of range: above 0, at most 10000000 seconds";
        return "";
      },
      ""));
  option->type_name("SECONDS");
  return option;
}

// Keeps the lowest distance. On a tie the earlier candidate stays, because only a strictly smaller
// distance replaces `best`.
std::string nearest(const std::string &word, const std::vector<std::string> &candidates) {
  std::string best;
  size_t bestDistance = std::string::npos;
  for (const auto &candidate : candidates) {
    size_t d = distance(word, candidate);
    // A beginning of the name counts as close.
    if (word.size() >= 3 && candidate.rfind(word, 0) == 0) d = std::min<size_t>(d, 1);
    if (d < bestDistance) bestDistance = d, best = candidate;
  }
  // The tolerance grows with length as max(2, size/3), so "protcet" (7 chars) allows 2. The
  // distance must also be below the word's length, so "ab" against "xy" (distance 2) is never
  // offered.
  const size_t allowed = std::max<size_t>(2, word.size() / 3);
  return bestDistance <= allowed && bestDistance < word.size() ? best : "";
}

// Replays `args` over the verb tree to name the first word that cannot be placed, and returns at
// the first problem found. If every word fits, it falls back to CLI11's own message.
std::string usageError(CLI::App &app, const CLI::ParseError &error,
                       const std::vector<std::string> &args) {
  CLI::App *current = &app;
  std::string path;  // the verbs so far: "protect set"
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    // After "--" every word is positional, so nothing beyond it is checked.
    if (arg == "--") break;
    if (isOptionWord(arg)) {
      // "--start=4" is looked up as "--start".
      const std::string name = arg.substr(0, arg.find('='));
      const CLI::Option *option = findOption(current, name);
      if (!option)
        return "unknown option '" + name + "'" + (path.empty() ? "" : " for " + path) +
               suggestion(name, optionNames(current));
      // An option that takes a value and was given without "=" consumes the next word. In "--start
      // 4 read", the "4" is skipped rather than taken for a verb.
      if (option->get_type_size_max() > 0 && name.size() == arg.size()) ++i;  // its value
      continue;
    }
    CLI::App *verb = nullptr;
    for (CLI::App *candidate : verbsOf(current))
      if (candidate->get_name() == arg) verb = candidate;
    if (verb) {
      current = verb;
      path += (path.empty() ? "" : " ") + arg;
      continue;
    }
    // Where verbs are still expected, an unplaced word is an unknown verb. Under a verb that has
    // no sub-verbs, it is a stray argument.
    if (!verbsOf(current).empty())
      return "unknown verb '" + (path.empty() ? arg : path + " " + arg) + "'" +
             suggestion(arg, verbNames(current));
    return "unexpected argument '" + arg + "' for " + path;
  }
  // A RequiredError while sub-verbs are still expected means the line stopped short of a verb. For
  // example, "protect" alone gives "protect needs a verb: set, set-any, reset, check; see korvane
  // protect --help".
  if (dynamic_cast<const CLI::RequiredError *>(&error) && !verbsOf(current).empty())
    return (path.empty() ? std::string("choose a verb") : path + " needs a verb") + ": " +
           join(verbNames(current), ", ") + "; see korvane " + (path.empty() ? "" : path + " ") +
           "--help";
  return error.what();
}

}  // namespace korvane::cli
