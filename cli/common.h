// SPDX-License-Identifier: MIT
// Pieces every verb of the command-line tool shares: input checks that run
// before anything is sent, result reporting, output in the three formats
// and the signals that end a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "console.h"
#include "files.h"
#include "korvane/korvane.hpp"

namespace korvane::cli {

using korvane::Bytes;
using Json = nlohmann::ordered_json;
using WallClock = std::chrono::system_clock;

// Documented exit statuses (see `korvane --help`).
namespace exitcode {
constexpr int kOk = 0;
constexpr int kRefused = 1;   // the reader answered with a failure status
constexpr int kBadInput = 2;  // bad option or value, or not confirmed: nothing was sent
constexpr int kNoReader = 3;  // port cannot be opened, no or broken answer
constexpr int kTagError = 4;  // the tag refused (status 0xFC with its error code)
constexpr int kNoTag = 5;     // no tag to operate on (0xFB)
constexpr int kSignalBase = 128;
}  // namespace exitcode

constexpr int kNoTagStatus = korvane::result::kNoTag;
constexpr int kTagErrorStatus = korvane::result::kTagError;

// Bad input found before anything went to the reader.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A library call that did not succeed.  `where` names the port and reader.
struct CallFailed : std::runtime_error {
  CallFailed(const std::string &where, const std::string &call, int result, int tagError,
             korvane::ErrorKind kind);
  CallFailed(const std::string &where, const korvane::Error &error);
  int result;
  int tagError;
  korvane::ErrorKind kind;
  int exitStatus() const;
};

// "0xFC (Tag Return ErrorCode)" and the tag error likewise.
std::string describeResult(int result);
std::string describeTagError(int tagError);

enum class Format { Text, Csv, JsonText };

// Hexadecimal text to bytes; blanks and an 0x prefix are allowed.  `what`
// names the value in the error.
Bytes bytesFromHex(const std::string &text, const std::string &what);
// An EPC: 1 to 31 whole words.
Bytes parseEpc(const std::string &text, const std::string &what = "EPC");

using korvane::hexByte;
using korvane::isoTime;

// One value of the output: JSON keeps the value, text and CSV show `shown`
// when it is given (a reader address is the number 58 in JSON, 0x3A to read).
struct Cell {
  template <typename T>
  requires(!std::is_same_v<std::decay_t<T>, Cell>) Cell(T &&v) : value(std::forward<T>(v)) {}
  Cell(Json v, std::string text) : value(std::move(v)), shown(std::move(text)) {}
  Json value;
  std::string shown;
};
Cell hexCell(unsigned value);
using Field = std::pair<std::string, Cell>;

// Prints one record: "name  value" lines, a CSV header and row, or one JSON
// object.
void printRecord(Format format, const std::vector<Field> &fields);
// Prints a table: aligned columns, CSV with a header, or a JSON array of
// objects.
void printTable(Format format, const std::vector<std::string> &columns,
                const std::vector<std::vector<Cell>> &rows, std::ostream &out);
void printTable(Format format, const std::vector<std::string> &columns,
                const std::vector<std::vector<Cell>> &rows);
// One JSON Lines object, or one CSV row (with the header first when asked),
// or one text line of the values.
void printLine(Format format, const std::vector<Field> &fields, bool header);
std::string csvField(const Cell &cell);
std::string textOf(const Cell &cell);

// Why an open failed, from the errno the library leaves: "" when nothing
// but the reader's silence is known.
std::string openFailureText(int error, const std::string &device);

// installStopHandler, stopRequested, stopSignal, takeResize: console.h.
// The exit status of a run that a signal ended: 0 when it was the normal end
// of an open-ended run (Ctrl-C), else 128 + the signal.
int signalStatus(bool openEnded);

}  // namespace korvane::cli
