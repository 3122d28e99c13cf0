// SPDX-License-Identifier: MIT
// Typed options for the verbs: numbers with their range, exact choices and
// seconds, all checked by CLI11 before any verb runs, and the one-line
// usage errors that name what was wrong.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace korvane::cli {

// A numeric option that was not given.
constexpr long kUnset = -1;

// One of `names`, exactly as listed; `index` receives its position.  The
// help shows the list.
CLI::Option *addChoice(CLI::App *app, const std::string &name, int &index,
                       const std::vector<std::string> &names, const std::string &help);

// A whole number, decimal or with an 0x prefix, within [min, max].
CLI::Option *addNumber(CLI::App *app, const std::string &name, long &value, long min, long max,
                       const std::string &help);

// An operation's number or choice, its range, choices, default and help
// as the catalogue of operations has them.
CLI::Option *addArgument(CLI::App *app, std::string_view operation, std::string_view argument,
                         long &value);
CLI::Option *addArgument(CLI::App *app, std::string_view operation, std::string_view argument,
                         int &index);

// A whole number that must be one of `values` (bit rates).
CLI::Option *addNumberChoice(CLI::App *app, const std::string &name, long &value,
                             const std::vector<long> &values, const std::string &help);

// A number always read as hexadecimal (reader addresses, bit masks), up to max.
CLI::Option *addHexNumber(CLI::App *app, const std::string &name, long &value, long max,
                          const std::string &help);

// A time in seconds, with or without a fraction, above 0.
CLI::Option *addSeconds(CLI::App *app, const std::string &name, double &value,
                        const std::string &help);

// The word of `candidates` closest to `word`, or "" when none is close.
std::string nearest(const std::string &word, const std::vector<std::string> &candidates);

// The one line that tells what was wrong with the command line.
std::string usageError(CLI::App &app, const CLI::ParseError &error,
                       const std::vector<std::string> &args);

// Parsers shared with the validators, for text that a verb reads itself.
// False when `text` is not a number; `value` then holds nothing useful.
bool readNumber(const std::string &text, unsigned long long &value);
bool readHexNumber(const std::string &text, unsigned long long &value);

}  // namespace korvane::cli
