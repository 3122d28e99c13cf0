// Pieces every verb of the command-line tool shares: input checks that run
// before anything is sent, result reporting and output in the three formats.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvane::cli {

using Bytes = std::vector<uint8_t>;
using Json = nlohmann::ordered_json;
using WallClock = std::chrono::system_clock;

// Documented exit statuses (see `korvane --help`).
namespace exitcode {
constexpr int kOk = 0;
constexpr int kRefused = 1;   // the reader answered with a failure status
constexpr int kBadInput = 2;  // bad option or value: nothing was sent
constexpr int kNoReader = 3;  // port cannot be opened, no or broken answer
constexpr int kTagError = 4;  // the tag refused (status 0xFC with its error code)
constexpr int kNoTag = 5;     // no tag to operate on (0xFB)
}  // namespace exitcode

// Bad input found before anything went to the reader.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A library call that did not succeed.
struct CallFailed : std::runtime_error {
  CallFailed(const std::string &call, int result, int tagError);
  int result;
  int tagError;
  int exitStatus() const;
};

// "0xFC (Tag Return ErrorCode)" and the tag error likewise.
std::string describeResult(int result);
std::string describeTagError(int tagError);

enum class Format { Text, Csv, JsonText };

// Hexadecimal text to bytes; blanks and an 0x prefix are allowed.  `what`
// names the value in the error.
Bytes parseHex(const std::string &text, const std::string &what);
// A number, decimal or with an 0x prefix, within [min, max].
unsigned parseNumber(const std::string &text, const std::string &what, unsigned min, unsigned max);
// A number always read as hexadecimal (reader addresses).
unsigned parseHexNumber(const std::string &text, const std::string &what, unsigned max);
// An EPC: 1 to 31 whole words.
Bytes parseEpc(const std::string &text, const std::string &what = "EPC");
// One of `names` (index) or its index as a number.
unsigned parseChoice(const std::string &text, const std::string &what,
                     const std::vector<std::vector<std::string>> &names);

std::string hexString(const Bytes &bytes, const char *separator = "");
std::string hexString(const uint8_t *bytes, size_t count, const char *separator = "");
std::string hexByte(unsigned value);
// ISO 8601 local time with milliseconds and the UTC offset.
std::string isoTime(WallClock::time_point when);

// Prints one record: "name  value" lines, a CSV header and row, or one JSON
// object.
void printRecord(Format format, const std::vector<std::pair<std::string, Json>> &fields);
// Prints a table: aligned columns, CSV with a header, or a JSON array of
// objects (JSON Lines when `jsonLines`).
void printTable(Format format, const std::vector<std::string> &columns,
                const std::vector<std::vector<Json>> &rows, bool jsonLines = false);
std::string csvField(const Json &value);
std::string textOf(const Json &value);

// The device behind port 1 to 12, as the library finds it.
std::string deviceOf(int port);
// Why an open failed, from the errno the library leaves: "" when nothing
// but the reader's silence is known.
std::string openFailureText(int error, const std::string &device);
// The `ports` state of a port whose open failed.
const char *portStateOf(int error);

// Set by SIGINT and SIGTERM once the handler is installed.
void installStopHandler();
bool stopRequested();

}  // namespace korvane::cli
