// SPDX-License-Identifier: MIT
// Files the user names: opened by their wide names on Windows, written
// whole or not at all, and text files as Windows editors save them.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace korvane::cli {

// The path of a UTF-8 file name, as the command line gives it.
std::filesystem::path pathOfName(const std::string &utf8);

// A file whose content is replaced whole: stream() collects one complete
// version, finish() writes it to a temporary file beside the target and
// renames that over the target, so that a run killed at any moment leaves
// the last complete version (or the file as it was).  "-" is standard
// output, written as it comes.
class OutputFile {
 public:
  OutputFile() = default;
  // Throws InputError when the folder takes no file.
  explicit OutputFile(const std::string &path);
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  bool isOpen() const { return toStdout_ || !path_.empty(); }
  // False for standard output, which takes one version only.
  bool replaceable() const { return !toStdout_ && !path_.empty(); }
  std::ostream &stream();
  // Throws InputError when the version did not all reach the file.
  void finish();

 private:
  std::string name_;  // as the user wrote it, for messages
  std::filesystem::path path_, partial_;
  bool toStdout_ = false;
  std::ostringstream version_;
};

// The first line of a text file, whatever a Windows editor or PowerShell
// saved it as: UTF-8 with or without a byte order mark, or UTF-16 (little
// or big endian, with its mark).  False when the file cannot be read.
bool readFirstLine(const std::string &name, std::string *line);

// The program's arguments as UTF-8: on Windows from the wide command line
// (the narrow argv holds only the ANSI code page), elsewhere argv itself.
std::vector<std::string> utf8Arguments(int argc, char **argv);

}  // namespace korvane::cli
