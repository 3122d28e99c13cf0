// SPDX-License-Identifier: MIT
#include "common.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "console.h"
#include "korvane/korvane.hpp"
#include "korvane_domain.h"
#include "korvane_texts.h"

namespace korvane::cli {

namespace {

// Cuts spaces, tabs, CR and LF from both ends; text that is empty or all blanks gives "", e.g. "
// 0A1B\n" becomes "0A1B".
std::string trimmed(const std::string &text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

// The message is built in a lambda run at once, since the base class takes it before any member is
// set: "where: call: 0xNN (text)", with no "where: " prefix when `where` is empty.
CallFailed::CallFailed(const std::string &where, const std::string &call, int result_,
                       int tagError_, korvane::ErrorKind kind_)
    : std::runtime_error([&] {
        std::string text =
            (where.empty() ? "" : where + ": ") + call + ": " + describeResult(result_);
        // Only the low byte of the result is compared; a negative tag error counts as none, so
        // nothing is appended for it.
        if ((result_ & 0xFF) == kTagErrorStatus && tagError_ >= 0)
          text += ", tag error " + describeTagError(tagError_);
        return text;
      }()),
      result(result_),
      tagError(tagError_),
      kind(kind_) {}

CallFailed::CallFailed(const std::string &where, const korvane::Error &error)
    : CallFailed(where, error.call(), error.result(), error.tagError(), error.kind()) {}

// Each kind the reader or port caused maps to its documented status; InFrameHandler, Refused and
// any kind not listed end as kRefused.
int CallFailed::exitStatus() const {
  using korvane::ErrorKind;
  switch (kind) {
    case ErrorKind::InvalidArgument:
      return exitcode::kBadInput;
    case ErrorKind::NoReader:
    case ErrorKind::PortBusy:
    case ErrorKind::NotOpen:
    case ErrorKind::Timeout:
    case ErrorKind::HungUp:
    case ErrorKind::BadAnswer:
      return exitcode::kNoReader;
    case ErrorKind::TagError:
      return exitcode::kTagError;
    case ErrorKind::NoTag:
      return exitcode::kNoTag;
    case ErrorKind::InFrameHandler:
    case ErrorKind::Refused:
      break;
  }
  return exitcode::kRefused;
}

// Only the low byte is shown, so a result of 0x1FC reads as 0xFC with the text for 0xFC.
std::string describeResult(int result) {
  return hexByte(result & 0xFF) + " (" + resultCodeText(static_cast<uint8_t>(result)) + ")";
}

std::string describeTagError(int tagError) {
  return hexByte(tagError & 0xFF) + " (" + tagErrorText(static_cast<uint8_t>(tagError)) + ")";
}

// Two digits make at most one byte, so size/2 + 1 has room for all of them; parseHex reports the
// bytes written in `length` and the buffer is cut to it, e.g. "0A1B" gives a buffer of 3 and 2
// bytes.
Bytes bytesFromHex(const std::string &text, const std::string &what) {
  const std::string body = trimmed(text);
  Bytes out(body.size() / 2 + 1);
  size_t length = 0;
  switch (domain::parseHex(body, out.data(), out.size(), &length)) {
    case domain::HexError::None:
      out.resize(length);
      return out;
    case domain::HexError::OddDigits:
      throw InputError(what + " has an odd number of hex digits (" +
                       std::to_string(domain::hexDigitCount(body)) + "): two per byte");
    // Any other parse failure quotes the text as given, before trimming.
    default:
      throw InputError(what + " is not hexadecimal: '" + text + "'");
  }
}

// An EPC must be 2 to 62 bytes, in pairs: "30001" fails as odd digits, "300012" as three bytes,
// not whole words, and 64 bytes as "32 words long".
Bytes parseEpc(const std::string &text, const std::string &what) {
  Bytes epc = bytesFromHex(text, what);
  if (epc.empty()) throw InputError(what + " is empty");
  if (epc.size() % 2 != 0)
    throw InputError(what + " must be whole 16-bit words (a multiple of 4 hex digits)");
  if (epc.size() > 62)
    throw InputError(what + " is " + std::to_string(epc.size() / 2) +
                     " words long; an EPC has at most 31");
  return epc;
}

// JSON keeps the number, while text and CSV show it in hex.
Cell hexCell(unsigned value) {
  return Cell(value, hexByte(value));
}

// A given `shown` wins; otherwise strings appear unquoted, null as "", arrays as their items'
// texts joined by single spaces, and other values as their JSON, e.g. ["a", 1] gives "a 1".
std::string textOf(const Cell &cell) {
  if (!cell.shown.empty()) return cell.shown;
  const Json &value = cell.value;
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  if (value.is_array()) {
    std::string out;
    for (const auto &item : value) out += (out.empty() ? "" : " ") + textOf(Cell(item));
    return out;
  }
  return value.dump();
}

// Quoting is added only for a comma, a double quote or a newline; each inner quote is doubled, so
// a"b becomes "a""b".
std::string csvField(const Cell &cell) {
  const std::string text = textOf(cell);
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Text pads every name to the longest plus two spaces, so values line up; CSV and JSON go through
// printLine with the header, so a CSV record is a header row and one value row.
void printRecord(Format format, const std::vector<Field> &fields) {
  switch (format) {
    case Format::Text: {
      size_t width = 0;
      for (const auto &field : fields) width = std::max(width, field.first.size());
      for (const auto &[name, value] : fields)
        std::cout << name << std::string(width + 2 - name.size(), ' ') << textOf(value) << '\n';
      break;
    }
    case Format::Csv:
    case Format::JsonText:
      printLine(format, fields, true);
      break;
  }
  std::cout.flush();
}

// Text joins the values by two spaces and drops the names; the CSV header ends in its own newline,
// so the one newline at the end closes the value row.
void printLine(Format format, const std::vector<Field> &fields, bool header) {
  std::string line;
  switch (format) {
    case Format::Text:
      for (const auto &field : fields) line += (line.empty() ? "" : "  ") + textOf(field.second);
      break;
    case Format::Csv:
      if (header) {
        for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i].first;
        line += '\n';
      }
      for (size_t i = 0; i < fields.size(); ++i)
        line += (i ? "," : "") + csvField(fields[i].second);
      break;
    case Format::JsonText: {
      Json object = Json::object();
      // JSON takes the value, never `shown`; a repeated name keeps its first place and its last
      // value.
      for (const auto &[name, value] : fields) object[name] = value.value;
      line = object.dump();
      break;
    }
  }
  std::cout << line << '\n' << std::flush;
}

// Text starts each width at its header's length and widens it to the longest cell; cells past the
// last column do not widen anything.
void printTable(Format format, const std::vector<std::string> &columns,
                const std::vector<std::vector<Cell>> &rows, std::ostream &out) {
  switch (format) {
    case Format::Text: {
      std::vector<size_t> widths;
      for (const auto &column : columns) widths.push_back(column.size());
      for (const auto &row : rows)
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
          widths[i] = std::max(widths[i], textOf(row[i]).size());
      auto line = [&](const std::vector<std::string> &cells) {
        std::string text;
        for (size_t i = 0; i < cells.size(); ++i) {
          text += cells[i];
          // The last cell is not padded, so lines carry no trailing blanks.
          if (i + 1 < cells.size()) text += std::string(widths[i] + 2 - cells[i].size(), ' ');
        }
        out << text << '\n';
      };
      line(columns);
      for (const auto &row : rows) {
        std::vector<std::string> cells;
        for (const auto &cell : row) cells.push_back(textOf(cell));
        line(cells);
      }
      break;
    }
    case Format::Csv: {
      for (size_t i = 0; i < columns.size(); ++i) out << (i ? "," : "") << columns[i];
      out << '\n';
      for (const auto &row : rows) {
        for (size_t i = 0; i < row.size(); ++i) out << (i ? "," : "") << csvField(row[i]);
        out << '\n';
      }
      break;
    }
    case Format::JsonText: {
      Json array = Json::array();
      for (const auto &row : rows) {
        Json object = Json::object();
        // Cells are matched to columns by position: extra cells are dropped and a short row gives
        // an object with fewer keys.
        for (size_t i = 0; i < row.size() && i < columns.size(); ++i)
          object[columns[i]] = row[i].value;
        array.push_back(object);
      }
      out << array.dump() << '\n';
      break;
    }
  }
  out.flush();
}

void printTable(Format format, const std::vector<std::string> &columns,
                const std::vector<std::vector<Cell>> &rows) {
  printTable(format, columns, rows, std::cout);
}

// An errno not listed gives "", so the caller falls back to its own wording for a silent reader.
std::string openFailureText(int error, const std::string &device) {
  switch (error) {
    case ENOENT:
      return device + " does not exist";
    case EBUSY:
      return device + " is in use by another program";
    case EACCES:
      return "no permission to open " + device;
    case ENOTTY:
      return device + " is not a serial line";
    case EPROTO:
      return "garbled answers: is the reader at another bit rate?";
    default:
      return "";
  }
}

// No signal, or SIGINT ending an open-ended run, is a normal end with status 0; otherwise it is
// 128 + the signal, e.g. SIGTERM gives 143 and SIGINT on a bounded run gives 130.
int signalStatus(bool openEnded) {
  const int number = stopSignal();
  constexpr int kInterrupt = 2;  // SIGINT, and Ctrl-C on every console
  if (number == 0 || (openEnded && number == kInterrupt)) return exitcode::kOk;
  return exitcode::kSignalBase + number;
}

}  // namespace korvane::cli
