// SPDX-License-Identifier: MIT
#include "files.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>
#endif

#include "common.h"

namespace korvane::cli {

// Going through std::u8string makes the path take the bytes as UTF-8 instead of the platform's
// narrow code page, which matters for non-ASCII names on Windows.
std::filesystem::path pathOfName(const std::string &utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// "-" sets only toStdout_ and leaves path_ empty, which is how isOpen() and replaceable() tell the
// two cases apart.
OutputFile::OutputFile(const std::string &path) : name_(path), toStdout_(path == "-") {
  if (toStdout_) return;
  path_ = pathOfName(path);
  // The temporary sits beside the target so the rename stays within one folder: "tags.csv" writes
  // through "tags.csv.partial".
  partial_ = path_;
  partial_ += ".partial";
  // Tried now, so that a folder that takes no file costs no run; the target
  // itself is left as it is until the first version replaces it.
  std::ofstream probe(partial_, std::ios::out | std::ios::trunc);
  if (!probe.is_open()) throw InputError("cannot write " + path + ": " + std::strerror(errno));
  probe.close();
  std::error_code ignored;
  std::filesystem::remove(partial_, ignored);
}

// Removes a temporary that a failed or interrupted finish() left behind; with standard output or a
// default object partial_ is empty and nothing is touched.
OutputFile::~OutputFile() {
  if (partial_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(partial_, ignored);
}

// For a file the text only collects in memory; nothing reaches disk until finish().
std::ostream &OutputFile::stream() {
  return toStdout_ ? std::cout : static_cast<std::ostream &>(version_);
}

void OutputFile::finish() {
  if (toStdout_) {
    std::cout.flush();
    if (!std::cout) throw InputError("cannot write " + name_ + ": " + std::strerror(errno));
    return;
  }
  const std::string text = version_.str();
  // The buffer is emptied after each finish, so a caller must stream the complete version again
  // before every finish().
  version_.str({});
  {
    // Binary mode keeps "\n" as written, with no CRLF translation on Windows; close() before the
    // check so a failed final flush is caught too.
    std::ofstream out(partial_, std::ios::out | std::ios::trunc | std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) throw InputError("cannot write " + name_ + ": " + std::strerror(errno));
  }
  // One rename (MoveFileExW with replace on Windows): the target is the old
  // version or the new one, never a part.
  std::error_code error;
  std::filesystem::rename(partial_, path_, error);
  if (error) throw InputError("cannot write " + name_ + ": " + error.message());
}

namespace {

// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8OfUtf16(const std::u16string &units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    // A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    else if (c >= 0xD800 && c <= 0xDFFF)
      c = 0xFFFD;
    // Standard UTF-8 by range: one byte below 0x80, then two, three or four; U+00E9 gives 0xC0|3 =
    // C3 and 0x80|0x29 = A9.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The text of a file's bytes as UTF-8, by its byte order mark.
std::string textOfBytes(const std::string &bytes) {
  const auto starts = [&](const char *mark, size_t size) {
    return bytes.size() >= size && bytes.compare(0, size, mark, size) == 0;
  };
  // A UTF-8 mark is just stripped; text without any mark is taken to be UTF-8 already.
  if (starts("\xEF\xBB\xBF", 3)) return bytes.substr(3);
  const bool little = starts("\xFF\xFE", 2), big = starts("\xFE\xFF", 2);
  if (!little && !big) return bytes;
  std::u16string units;
  // Bytes are paired from just after the two-byte mark; an odd trailing byte is dropped. "FF FE 41
  // 00" yields the single unit 0x0041, 'A'.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const auto low = static_cast<unsigned char>(bytes[little ? i : i + 1]);
    const auto high = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
    units += static_cast<char16_t>(high << 8 | low);
  }
  return utf8OfUtf16(units);
}

}  // namespace

// Reads the whole file in binary, so the byte order mark and any CR reach textOfBytes unaltered.
bool readFirstLine(const std::string &name, std::string *line) {
  std::ifstream in(pathOfName(name), std::ios::in | std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  const std::string text = textOfBytes(bytes);
  // An empty file, or one holding only a mark, counts as unreadable, just as a file that cannot be
  // opened does.
  if (text.empty()) return false;
  std::string first = text.substr(0, text.find('\n'));
  // Drops the CR of a CRLF line end; with no newline at all the whole text is the first line.
  if (!first.empty() && first.back() == '\r') first.pop_back();
  *line = std::move(first);
  return true;
}

// Both branches keep the program name at index 0, as argv does, so callers skip the first element
// either way.
std::vector<std::string> utf8Arguments(int argc, char **argv) {
#ifdef _WIN32
  int count = 0;
  if (LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      const size_t length = std::wcslen(wide[i]);
      out.push_back(utf8OfUtf16(std::u16string(wide[i], wide[i] + length)));
    }
    // The array from CommandLineToArgvW is released with LocalFree; when that call fails, the
    // narrow argv below is the fallback.
    LocalFree(wide);
    return out;
  }
#endif
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace korvane::cli
