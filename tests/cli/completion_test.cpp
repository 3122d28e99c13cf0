// SPDX-License-Identifier: MIT
// The bash completion offers what the program's own help lists: verbs,
// options and the names of every choice.
#include <cstdio>
#include <map>
#include <regex>
#include <set>

#include "cli_fixture.h"

namespace korvane::testing {
namespace {

// Runs `command` through the shell and gathers everything it writes to standard output, reading
// until fread returns 0. If popen fails the result is an empty string, and the exit status from
// pclose is discarded.
std::string output(const std::string &command) {
  std::string out;
  if (FILE *pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// What bash offers for the last of `words` (the word being typed).
std::set<std::string> complete(const std::vector<std::string> &words) {
  // Builds a bash script that sources the completion file and fills COMP_WORDS with "korvane" and
  // then each word in single quotes, so a word must not itself contain a single quote. COMP_CWORD
  // is words.size(), which points at the last word: for {"lock", "--mode=p"} it is 2, the index of
  // "--mode=p". The script then calls _korvane and prints each COMPREPLY entry on its own line.
  std::string script = "source '" KORVANE_COMPLETION "'\nCOMP_WORDS=(korvane";
  for (const auto &word : words) script += " '" + word + "'";
  script += ")\nCOMP_CWORD=" + std::to_string(words.size()) +
            "\n_korvane\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  // The script goes to a temporary file, which bash runs and which is removed afterwards.
  char name[] = "/tmp/korvane-cli-complete-XXXXXX";
  const int fd = mkstemp(name);
  (void)!::write(fd, script.data(), script.size());
  ::close(fd);
  const auto found = lines(output(std::string("bash ") + name));
  unlink(name);
  // Empty lines are dropped because printf with an empty COMPREPLY still prints one bare newline,
  // so "nothing offered" comes out as an empty set.
  std::set<std::string> out;
  for (const auto &word : found)
    if (!word.empty()) out.insert(word);
  return out;
}

// What one help page lists: verbs come from the lines after "Subcommands:", options from the lines
// before it, and choices map an option to the names in its brace list.
struct Help {
  std::vector<std::string> verbs;
  std::vector<std::string> options;
  std::map<std::string, std::set<std::string>> choices;
};

Help helpOf(const std::vector<std::string> &path) {
  std::vector<std::string> args = path;
  args.push_back("--help");
  const Result run = korvane(args);
  Help help;
  // An option line is two spaces, an optional short form such as "-p,", then the long option,
  // optionally followed by " {a|b}". For "  --mode {open|permanently-open|secured|never}", m[1] is
  // "--mode" and m[2] is the list. A verb line is two spaces, a name, then two more spaces.
  const std::regex option(R"(^  (?:-\w,)?(--[\w-]+)(?: \{([^}]*)\})?)");
  const std::regex verb(R"(^  ([\w-]+)  )");
  bool inVerbs = false;
  for (const auto &text : lines(run.out)) {
    // Once the header has been seen, every later line is read only as a verb, so options listed
    // after it are not collected.
    if (text == "Subcommands:") inVerbs = true;
    std::smatch m;
    if (inVerbs && std::regex_search(text, m, verb)) {
      help.verbs.push_back(m[1]);
    } else if (!inVerbs && std::regex_search(text, m, option)) {
      help.options.push_back(m[1]);
      if (m[2].matched) {
        std::set<std::string> names;
        std::stringstream list(m[2].str());
        // The brace list is split on '|' into the choice names.
        for (std::string name; std::getline(list, name, '|');) names.insert(name);
        help.choices[m[1]] = names;
      }
    }
  }
  return help;
}

TEST(CompletionTest, OffersTheVerbsOptionsAndChoicesThatTheHelpLists) {
  std::vector<std::vector<std::string>> paths = {{}};
  size_t verbs = 0, choices = 0;
  // Walks the help tree depth first, with `paths` as a stack of verb paths, starting from the
  // top-level help.
  while (!paths.empty()) {
    const std::vector<std::string> path = paths.back();
    paths.pop_back();
    const Help help = helpOf(path);
    std::string where = "korvane";
    for (const auto &word : path) where += " " + word;

    auto typing = [&](std::vector<std::string> more) {
      std::vector<std::string> words = path;
      words.insert(words.end(), more.begin(), more.end());
      return complete(words);
    };
    if (!help.verbs.empty()) {
      // An empty word after a group verb must offer exactly its verbs. Each verb is then pushed so
      // that its own help is checked later.
      EXPECT_EQ(typing({""}), std::set<std::string>(help.verbs.begin(), help.verbs.end())) << where;
      for (const auto &verb : help.verbs) {
        std::vector<std::string> next = path;
        next.push_back(verb);
        paths.push_back(next);
        ++verbs;
      }
    }
    // Completing "--" must offer at least every listed option, and extra offers are allowed.
    const std::set<std::string> options = typing({"--"});
    for (const auto &option : help.options)
      EXPECT_TRUE(options.count(option)) << where << " " << option;
    for (const auto &[option, names] : help.choices) {
      // An empty word after an option with choices must offer exactly its choice names.
      EXPECT_EQ(typing({option, ""}), names) << where << " " << option;
      ++choices;
    }
  }
  EXPECT_GE(verbs, 30u);  // the walk reached the nested verbs
  // Together with the verb count, this shows the brace lists were actually parsed and not silently
  // skipped.
  EXPECT_GE(choices, 15u);
  // Beginnings, values given with '=', and files.
  EXPECT_EQ(complete({"inv"}), std::set<std::string>{"inventory"});
  // A value joined to its option with '=' completes from the option's choices.
  EXPECT_EQ(complete({"lock", "--mode=p"}), std::set<std::string>{"permanently-open"});
  // The prefix "COM1" also matches COM10 to COM12.
  EXPECT_EQ(complete({"--port", "COM1"}),
            (std::set<std::string>{"COM1", "COM10", "COM11", "COM12"}));
  // A file argument completes from the filesystem, so this depends on /etc/hostname existing on
  // the test host.
  EXPECT_EQ(complete({"inventory", "--csv", "/etc/host"}).count("/etc/hostname"), 1u);
}

// The manual has a part for every verb that lists every option its help
// lists, and tells the exit statuses, the signals and the JSON fields.
TEST(ManualTest, DescribesEveryVerbAndOption) {
  const std::string manual = slurp(KORVANE_MANUAL);
  ASSERT_FALSE(manual.empty());
  for (const char *section : {".SH OPTIONS", ".SH VERBS", ".SH PASSWORDS", ".SH CONFIRMATION",
                              ".SH OUTPUT", ".SH EXIT STATUS", ".SH SIGNALS", ".SH ENVIRONMENT"})
    EXPECT_NE(manual.find(section), std::string::npos) << section;
  // roff writes hyphens as "\-", so "--port" is searched for as "\-\-port".
  auto escaped = [](const std::string &text) {
    std::string out;
    for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
  };
  std::vector<std::vector<std::string>> paths = {{}};
  while (!paths.empty()) {
    const std::vector<std::string> path = paths.back();
    paths.pop_back();
    const Help help = helpOf(path);
    std::string part = manual;
    std::string name;
    for (const auto &word : path) name += (name.empty() ? "" : " ") + word;
    // Only leaf verbs are checked against their own .SS part. The top level and group verbs are
    // checked against the whole manual.
    if (!path.empty() && help.verbs.empty()) {
      // The heading is the space-joined path in quotes with hyphens escaped; for example,
      // write-epc is looked for as `.SS "write\-epc"`.
      const size_t at = manual.find(".SS \"" + escaped(name) + "\"\n");
      ASSERT_NE(at, std::string::npos) << name;
      // The part runs to the next line starting with ".S", whether .SS or .SH, or to the end of
      // the manual if there is none.
      const size_t end = manual.find("\n.S", at + 4);
      part = manual.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    // --help is exempt from the check.
    for (const auto &option : help.options)
      if (option != "--help") {
        EXPECT_NE(part.find(escaped(option)), std::string::npos) << name << " " << option;
      }
    for (const auto &verb : help.verbs) {
      std::vector<std::string> next = path;
      next.push_back(verb);
      paths.push_back(next);
    }
  }
}

}  // namespace
}  // namespace korvane::testing
