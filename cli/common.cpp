#include "common.h"

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "korvane_texts.h"

namespace korvane::cli {

namespace {

std::atomic<bool> gStop{false};

void onStop(int) {
  gStop.store(true);
}

std::string trimmed(const std::string &text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

CallFailed::CallFailed(const std::string &call, int result_, int tagError_)
    : std::runtime_error([&] {
        std::string text = call + ": " + describeResult(result_);
        if ((result_ & 0xFF) == 0xFC && tagError_ >= 0)
          text += ", tag error " + describeTagError(tagError_);
        return text;
      }()),
      result(result_),
      tagError(tagError_) {}

int CallFailed::exitStatus() const {
  switch (result & 0xFF) {
    case 0x30:
    case 0x31:
    case 0x35:
    case 0x37:
    case 0xEE:
      return exitcode::kNoReader;
    case 0xFC:
      return exitcode::kTagError;
    case 0xFB:
      return exitcode::kNoTag;
    default:
      return exitcode::kRefused;
  }
}

std::string describeResult(int result) {
  return hexByte(result & 0xFF) + " (" + resultCodeText(static_cast<uint8_t>(result)) + ")";
}

std::string describeTagError(int tagError) {
  return hexByte(tagError & 0xFF) + " (" + tagErrorText(static_cast<uint8_t>(tagError)) + ")";
}

Bytes parseHex(const std::string &text, const std::string &what) {
  std::string digits;
  std::string body = trimmed(text);
  if (body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) body.erase(0, 2);
  for (char c : body) {
    if (c == ' ' || c == '\t') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      throw InputError(what + " is not hexadecimal: '" + text + "'");
    digits += c;
  }
  if (digits.size() % 2 != 0)
    throw InputError(what + " has an odd number of hex digits (" + std::to_string(digits.size()) +
                     "): two per byte");
  Bytes out;
  for (size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

unsigned parseNumber(const std::string &text, const std::string &what, unsigned min, unsigned max) {
  const std::string body = trimmed(text);
  size_t used = 0;
  unsigned long value = 0;
  try {
    const bool hex = body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
    if (body.empty() || body[0] == '-' || body[0] == '+') throw std::invalid_argument(body);
    value = std::stoul(body, &used, hex ? 16 : 10);
  } catch (const std::exception &) {
    throw InputError(what + " is not a number: '" + text + "'");
  }
  if (used != body.size()) throw InputError(what + " is not a number: '" + text + "'");
  if (value < min || value > max)
    throw InputError(what + " must be " + std::to_string(min) + " to " + std::to_string(max) +
                     ", not " + body);
  return static_cast<unsigned>(value);
}

unsigned parseHexNumber(const std::string &text, const std::string &what, unsigned max) {
  std::string digits = trimmed(text);
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits.erase(0, 2);
  if (digits.size() % 2) digits.insert(0, "0");
  const Bytes bytes = parseHex(digits, what);
  if (bytes.empty()) throw InputError(what + " is empty");
  unsigned value = 0;
  for (uint8_t b : bytes) {
    if (value > (max >> 8)) throw InputError(what + " must be at most " + hexByte(max));
    value = value << 8 | b;
  }
  if (value > max) throw InputError(what + " must be at most " + hexByte(max));
  return value;
}

Bytes parseEpc(const std::string &text, const std::string &what) {
  Bytes epc = parseHex(text, what);
  if (epc.empty()) throw InputError(what + " is empty");
  if (epc.size() % 2 != 0)
    throw InputError(what + " must be whole 16-bit words (a multiple of 4 hex digits)");
  if (epc.size() > 62)
    throw InputError(what + " is " + std::to_string(epc.size() / 2) +
                     " words long; an EPC has at most 31");
  return epc;
}

unsigned parseChoice(const std::string &text, const std::string &what,
                     const std::vector<std::vector<std::string>> &names) {
  const std::string key = lower(trimmed(text));
  for (size_t i = 0; i < names.size(); ++i)
    for (const auto &name : names[i])
      if (key == name) return static_cast<unsigned>(i);
  if (!key.empty() && std::all_of(key.begin(), key.end(), ::isdigit) && key.size() < 4 &&
      std::stoul(key) < names.size())
    return static_cast<unsigned>(std::stoul(key));
  std::string list;
  for (const auto &name : names) list += (list.empty() ? "" : ", ") + name.front();
  throw InputError(what + " '" + text + "' does not exist: one of " + list);
}

std::string hexString(const uint8_t *bytes, size_t count, const char *separator) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += separator;
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string hexString(const Bytes &bytes, const char *separator) {
  return hexString(bytes.data(), bytes.size(), separator);
}

std::string hexByte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

std::string isoTime(WallClock::time_point when) {
  const auto since = when.time_since_epoch();
  const time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  const int millis =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000);
  tm local{};
  localtime_r(&seconds, &local);
  char date[32], zone[8];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(zone, sizeof zone, "%z", &local);  // +hhmm
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03d%.3s:%.2s", date, millis, zone, zone + 3);
  return out;
}

std::string textOf(const Json &value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  if (value.is_array()) {
    std::string out;
    for (const auto &item : value) out += (out.empty() ? "" : " ") + textOf(item);
    return out;
  }
  return value.dump();
}

std::string csvField(const Json &value) {
  const std::string text = textOf(value);
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

void printRecord(Format format, const std::vector<std::pair<std::string, Json>> &fields) {
  switch (format) {
    case Format::Text: {
      size_t width = 0;
      for (const auto &field : fields) width = std::max(width, field.first.size());
      for (const auto &[name, value] : fields)
        std::cout << name << std::string(width + 2 - name.size(), ' ') << textOf(value) << '\n';
      break;
    }
    case Format::Csv: {
      std::string header, row;
      for (size_t i = 0; i < fields.size(); ++i) {
        header += (i ? "," : "") + fields[i].first;
        row += (i ? "," : "") + csvField(fields[i].second);
      }
      std::cout << header << '\n' << row << '\n';
      break;
    }
    case Format::JsonText: {
      Json object = Json::object();
      for (const auto &[name, value] : fields) object[name] = value;
      std::cout << object.dump() << '\n';
      break;
    }
  }
  std::cout.flush();
}

void printTable(Format format, const std::vector<std::string> &columns,
                const std::vector<std::vector<Json>> &rows, bool jsonLines) {
  switch (format) {
    case Format::Text: {
      std::vector<size_t> widths;
      for (const auto &column : columns) widths.push_back(column.size());
      for (const auto &row : rows)
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
          widths[i] = std::max(widths[i], textOf(row[i]).size());
      auto line = [&](const std::vector<std::string> &cells) {
        std::string out;
        for (size_t i = 0; i < cells.size(); ++i) {
          out += cells[i];
          if (i + 1 < cells.size()) out += std::string(widths[i] + 2 - cells[i].size(), ' ');
        }
        std::cout << out << '\n';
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
      for (size_t i = 0; i < columns.size(); ++i) std::cout << (i ? "," : "") << columns[i];
      std::cout << '\n';
      for (const auto &row : rows) {
        for (size_t i = 0; i < row.size(); ++i) std::cout << (i ? "," : "") << csvField(row[i]);
        std::cout << '\n';
      }
      break;
    }
    case Format::JsonText: {
      Json array = Json::array();
      for (const auto &row : rows) {
        Json object = Json::object();
        for (size_t i = 0; i < row.size() && i < columns.size(); ++i) object[columns[i]] = row[i];
        if (jsonLines)
          std::cout << object.dump() << '\n';
        else
          array.push_back(object);
      }
      if (!jsonLines) std::cout << array.dump() << '\n';
      break;
    }
  }
  std::cout.flush();
}

std::string deviceOf(int port) {
  if (const char *dir = std::getenv("KORVANE_PORT_DIR"); dir && *dir)
    return std::string(dir) + "/COM" + std::to_string(port);
  const char *families[] = {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM"};
  return std::string(families[(port - 1) / 4]) + std::to_string((port - 1) % 4);
}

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

const char *portStateOf(int error) {
  switch (error) {
    case EBUSY:
      return "busy";
    case EACCES:
      return "no permission";
    case ENOTTY:
      return "not a serial line";
    default:
      return "no answer";
  }
}

void installStopHandler() {
  struct sigaction action {};
  action.sa_handler = onStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested() {
  return gStop.load();
}

}  // namespace korvane::cli
