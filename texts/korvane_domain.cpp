// SPDX-License-Identifier: MIT
#include "korvane_domain.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace korvane::domain {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool blank(char c) {
  return c == ' ' || c == '\t';
}

bool sameFile(const char *a, const char *b) {
#ifdef _WIN32
  // No inode numbers there (st_ino is 0): every device would be the same.
  (void)a;
  (void)b;
  return false;
#endif
  // stat follows links, so a link and its target share device and inode. It is false when either
  // stat fails.
  struct stat first {
  }, second{};
  return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

std::string frequencyText(double megahertz) {
  char text[40];
  // %.15g drops trailing zeros: 903.0 gives "903" and 920.125 gives "920.125".
  std::snprintf(text, sizeof text, "%.15g", megahertz);
  return text;
}

// clang-format off
const char *readerModelName(uint8_t readerType) {
  switch (readerType) {
    case 0x03: return "Pelmark";
    case 0x06: return "Korvane";
    case 0x09: return "Sundrel";
    case 0x89: return "Sundrel";
    default: return "";
  }
}
// clang-format on

bool devicePathOfPort(int port, char *path, size_t size) {
  // snprintf returns the full length it wanted, so a result below `size` means the path fit:
  // "/dev/ttyS0" in 10 bytes returns 10 and is refused.
  if (port < kFirstPort || port > kLastPort || size == 0) return false;
#ifdef _WIN32
  // Windows names its ports; this form reaches those above 9 too.
  return std::snprintf(path, size, "\\\\.\\COM%d", port) < static_cast<int>(size);
#endif
  // A set, non-empty directory variable takes precedence over the device families.
  if (const char *folder = std::getenv(kPortDirVariable); folder && *folder)
    return std::snprintf(path, size, "%s/COM%d", folder, port) < static_cast<int>(size);
  static const char *const kFamilies[] = {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM"};
  const int index = port - 1;
  // Four ports per family: port 6 gives index 5, family 5 / 4 = 1 and number 5 % 4 = 1, so
  // /dev/ttyUSB1.
  return std::snprintf(path, size, "%s%d", kFamilies[index / 4], index % 4) <
         static_cast<int>(size);
}

std::string devicePathOfPort(int port) {
  char path[4096];
  return devicePathOfPort(port, path, sizeof path) ? std::string(path) : std::string();
}

int portOfDevicePath(std::string_view path) {
  const std::string wanted(path);
  // Exact names are tried for every port before any file comparison, so an exact match wins over
  // an earlier port that is the same file.
  for (int port = kFirstPort; port <= kLastPort; ++port)
    if (devicePathOfPort(port) == wanted) return port;
  for (int port = kFirstPort; port <= kLastPort; ++port)
    if (sameFile(devicePathOfPort(port).c_str(), wanted.c_str())) return port;
  return 0;
}

int portOfComName(std::string_view name) {
  if (name.size() < 4 || name.size() > 5) return 0;
  for (size_t i = 0; i < 3; ++i)
    if ((name[i] | 0x20) != "com"[i]) return 0;
  int port = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    port = port * 10 + (name[i] - '0');
  }
  // A leading zero is refused, so "COM05" gives 0.
  if (name[3] == '0') return 0;
  return port >= kFirstPort && port <= kLastPort ? port : 0;
}

HexError parseHex(std::string_view text, uint8_t *out, size_t capacity, size_t *length) {
  *length = 0;
  size_t at = 0;
  while (at < text.size() && blank(text[at])) ++at;
  // The size check keeps the two index reads inside the text; the difference cannot underflow
  // because `at` never passes the size.
  if (text.size() - at >= 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X'))
    at += 2;
  int high = -1;
  size_t count = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    // Blanks are skipped even between a byte's two digits, so "A B" reads as 0xAB.
    if (blank(c)) continue;
    const int value = digitValue(c);
    if (value < 0) return HexError::NotHex;
    if (high < 0) {
      high = value;
      continue;
    }
    // Checked only when a whole byte is ready, so exactly `capacity` bytes fit. The output may
    // hold partial bytes on error, but `*length` stays 0.
    if (count == capacity) return HexError::TooLong;
    out[count++] = static_cast<uint8_t>(high << 4 | value);
    high = -1;
  }
  // A lone digit at the end, as in "0x123", is an error.
  if (high >= 0) return HexError::OddDigits;
  *length = count;
  return HexError::None;
}

long hexDigitCount(std::string_view text) {
  long digits = 0;
  size_t at = 0;
  while (at < text.size() && blank(text[at])) ++at;
  if (text.size() - at >= 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X'))
    at += 2;
  for (; at < text.size(); ++at) {
    if (blank(text[at])) continue;
    if (digitValue(text[at]) < 0) return -1;
    ++digits;
  }
  return digits;
}

long hexByteCount(std::string_view text) {
  const long digits = hexDigitCount(text);
  // Halves the digit count, so an odd count such as 3 gives -1.
  return digits < 0 || digits % 2 ? -1 : digits / 2;
}

// The caller's buffer must hold two characters per byte; no terminator is written.
void writeHex(std::span<const uint8_t> bytes, char *out) {
  for (uint8_t b : bytes) {
    *out++ = kDigits[b >> 4];
    *out++ = kDigits[b & 0x0F];
  }
}

std::string hexText(std::span<const uint8_t> bytes, std::string_view separator) {
  std::string text;
  text.reserve(bytes.size() * (2 + separator.size()));
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The separator goes only between bytes: {0x0A, 0xFF} with ":" gives "0A:FF".
    if (i) text += separator;
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace korvane::domain
