// SPDX-License-Identifier: MIT
// inventory: one round, rounds, seconds, the live stream and the CSV file.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "cli_fixture.h"

namespace korvane::testing {
namespace {

using ::testing::HasSubstr;

const std::regex kIsoTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");

// Builds a 12-byte EPC that differs only in its last two bytes, which hold n big-endian. For
// example, n = 300 (0x012C) sets bytes 10 and 11 to 01 2C. Values above 65535 wrap, so tests stay
// far below that.
Bytes epcOf(int n) {
  Bytes epc = hex("E200 0000 0000 0000 0000 0000");
  epc[10] = static_cast<uint8_t>(n >> 8);
  epc[11] = static_cast<uint8_t>(n);
  return epc;
}

// Prints upper-case hex, two digits per byte with no separator, the form the CLI output is
// compared against. For example, {0x01, 0x2C} becomes "012C". digits has room for the two
// characters and the null that snprintf writes.
std::string hexText(const Bytes &bytes) {
  std::string out;
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    out += digits;
  }
  return out;
}

class InventoryTest : public CliTest {
 protected:
  // Tags are numbered 0 to count-1, so a test can predict each EPC with epcOf(n) and its position
  // in the output.
  void addTags(int count) {
    for (int n = 0; n < count; ++n) field->add(sim::G2Tag::make(epcOf(n)));
  }
  // mkstemp replaces XXXXXX to create a unique empty file. Only the name is needed, so the
  // descriptor is closed at once. The name is recorded so TearDown removes the file even when an
  // assertion ends the test early.
  std::string tempFile() {
    char name[] = "/tmp/korvane-cli-csv-XXXXXX";
    ::close(mkstemp(name));
    files.push_back(name);
    return name;
  }
  void TearDown() override {
    for (const auto &file : files) unlink(file.c_str());
  }
  std::vector<std::string> files;
};

TEST_F(InventoryTest, OneRoundListsEveryTagOfEveryAnswerFrame) {
  addTags(50);  // 13-byte records: three answer frames
  // The JSON array keeps the tags in the order they were added, so element n must be epcOf(n).
  const Result json = korvane({"inventory", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const Json tags = Json::parse(json.out);
  ASSERT_EQ(tags.size(), 50u);
  for (int n = 0; n < 50; ++n) {
    EXPECT_EQ(tags[n]["epc"], hexText(epcOf(n)));
    EXPECT_EQ(tags[n]["length"], 12);
    EXPECT_EQ(tags[n]["count"], 1);
    EXPECT_TRUE(std::regex_match(tags[n]["first_seen"].get<std::string>(), kIsoTime));
  }
  // Exactly one inventory request is sent, although the answer takes three frames: the later
  // frames follow the first without being asked for.
  EXPECT_EQ(requests(0x01), (std::vector<Bytes>{request(0x01)}));
  EXPECT_EQ(json.err, "");  // one round: no rate line

  const Result text = korvane({"inventory"});
  ASSERT_EQ(text.status, 0) << text.err;
  const auto rows = lines(text.out);
  // The text table is one header row plus one row per tag: 1 + 50 = 51.
  ASSERT_EQ(rows.size(), 51u);
  EXPECT_EQ(rows[0].rfind("epc", 0), 0u);
  // Only the prefix is compared (EPC, length 12, count 1 in padded columns), because clock times
  // follow it.
  EXPECT_EQ(rows[50].rfind(hexText(epcOf(49)) + "  12      1      ", 0), 0u) << rows[50];
}

TEST_F(InventoryTest, EmptyFieldIsNoError) {
  // An empty field still ends with status 0 and an empty JSON array, not an error.
  const Result run = korvane({"inventory", "--format", "json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Json::parse(run.out), Json::array());
}

TEST_F(InventoryTest, RoundsCountSightingsAndTheCsvFileHasThem) {
  addTags(2);
  const std::string csv = tempFile();
  // The same run writes the CSV file and prints CSV on standard output, so the two can be compared
  // line for line.
  const Result run = korvane({"inventory", "--rounds", "3", "--csv", csv, "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  // --rounds 3 sends exactly three inventory requests.
  EXPECT_EQ(requests(0x01).size(), 3u);
  const auto file = lines(slurp(csv));
  // The file has a header and one row per tag: 1 + 2 = 3.
  ASSERT_EQ(file.size(), 3u);
  // The same columns as --format csv.
  EXPECT_EQ(file[0], "epc,length,count,first_seen,last_seen");
  // Captures the EPC (24 hex digits) and the two times. Count 3 is fixed in the pattern, because
  // each tag answers in each of the three rounds.
  const std::regex row("([0-9A-F]{24}),12,3,(" + std::string(R"(\d{4}-[^,]+)") +
                       "),(\\d{4}-[^,]+)");
  for (int n = 0; n < 2; ++n) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(file[1 + n], m, row)) << file[1 + n];
    EXPECT_EQ(m[1], hexText(epcOf(n)));
    EXPECT_TRUE(std::regex_match(m[2].str(), kIsoTime)) << m[2];
    EXPECT_LE(m[2].str(), m[3].str());  // same day: text order is time order
  }
  // Standard output has the same list with the length.
  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "epc,length,count,first_seen,last_seen");
  EXPECT_EQ(out[1].rfind(hexText(epcOf(0)) + ",12,3,", 0), 0u);
  EXPECT_THAT(run.err, HasSubstr("3 rounds in "));
  EXPECT_EQ(lines(run.err).size(), 1u) << "piped: no live rate";
  // The file and standard output must match line for line.
  EXPECT_EQ(lines(slurp(csv)), lines(run.out));
}

TEST_F(InventoryTest, WatchStreamsEachNewTagOnceAndEndsWithItsRates) {
  addTags(3);
  sim::G2Tag late = sim::G2Tag::make(epcOf(99));
  // This tag enters 1.2 s into the 2 s watch, so it cannot appear in the first round. It must
  // still show up once before the run ends.
  late.presence.enters = std::chrono::milliseconds(1200);
  field->add(late);
  const Result run = korvane({"inventory", "--watch", "--seconds", "2", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto out = lines(run.out);
  // Four tag events, one per EPC, then one summary line: 5 lines.
  ASSERT_EQ(out.size(), 5u) << run.out;
  std::set<std::string> seen;
  for (int n = 0; n < 4; ++n) {
    const Json event = Json::parse(out[n]);
    EXPECT_EQ(event["event"], "tag");
    // set::insert returns false for an EPC already seen, so a repeated tag event fails here.
    EXPECT_TRUE(seen.insert(event["epc"].get<std::string>()).second);
    EXPECT_TRUE(std::regex_match(event["time"].get<std::string>(), kIsoTime));
  }
  EXPECT_EQ(Json::parse(out[3])["epc"], hexText(epcOf(99)));
  // The late tag's first sighting must come in a round after the first.
  EXPECT_GT(Json::parse(out[3])["round"].get<int>(), 1);

  const Json summary = Json::parse(out[4]);
  EXPECT_EQ(summary["event"], "summary");
  const double seconds = summary["seconds"], rounds = summary["rounds"];
  // The run lasts at least the requested 2 s. The upper bound of 10 s leaves room for a slow
  // machine.
  EXPECT_GE(seconds, 2.0);
  EXPECT_LT(seconds, 10.0);
  EXPECT_EQ(summary["unique"], 4);
  // The summary's round count must equal the number of inventory requests the reader received.
  EXPECT_EQ(static_cast<size_t>(rounds), requests(0x01).size());
  // Every round read the three tags, the late one too once it was there.
  EXPECT_GT(summary["reads"].get<double>(), 3 * rounds);
  EXPECT_LE(summary["reads"].get<double>(), 4 * rounds);
  // The reported rates must agree with reads or rounds divided by seconds, within a tolerance that
  // grows with the count.
  EXPECT_NEAR(summary["rounds_per_second"].get<double>(), rounds / seconds, 0.01 * rounds);
  EXPECT_GT(summary["rounds_per_second"].get<double>(), 2.0);  // plausible for an unpaced line
  EXPECT_LT(summary["rounds_per_second"].get<double>(), 1e6);
  EXPECT_NEAR(summary["reads_per_second"].get<double>(), summary["reads"].get<double>() / seconds,
              0.01 * summary["reads"].get<double>());
  for (const auto &[key, value] : summary.items())  // snake_case, like every other key
    EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) {
      return std::islower(c) || c == '_';
    })) << key;

  // The same line on standard error, for people.
  const std::regex rate(
      R"(korvane: (\d+) rounds in ([0-9.]+) s: ([0-9.]+) rounds/s, ([0-9.]+) tag reads/s, 4 unique tags\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(run.err, m, rate)) << run.err;
  // The round count on standard error equals the one in the JSON summary.
  EXPECT_EQ(std::stod(m[1]), rounds);
}

TEST_F(InventoryTest, WatchOnATerminalDrawsOnTheAlternateScreenAndLeavesTheTableOnce) {
  // 30 tags at 24 rows forces the overflow line.
  addTags(30);  // more than the 24 rows hold
  const Result run = korvaneOnTerminal({"inventory", "--watch", "--seconds", "1"});
  ASSERT_EQ(run.status, 0) << run.out;
  // \x1b[?1049h enters and \x1b[?1049l leaves the xterm alternate screen. The first enter and the
  // last leave bound everything drawn live.
  const size_t enter = run.out.find("\x1b[?1049h"), leave = run.out.rfind("\x1b[?1049l");
  ASSERT_NE(enter, std::string::npos) << run.out;
  ASSERT_NE(leave, std::string::npos) << run.out;
  ASSERT_LT(enter, leave);
  // Live: redrawn from the top, one screenful, the rest counted.
  const std::string live = run.out.substr(enter, leave - enter);
  // Each redraw starts with cursor home, \x1b[H. Text after the last one is the final live frame;
  // the + 3 skips that sequence.
  const size_t lastDraw = live.rfind("\x1b[H");
  ASSERT_NE(lastDraw, std::string::npos);
  const auto screen = lines(live.substr(lastDraw + 3));
  EXPECT_EQ(screen.size(), 24u);
  EXPECT_EQ(screen[0].rfind("EPC                       LEN  COUNT     FIRST SEEN    LAST SEEN", 0),
            0u)
      << screen[0];
  EXPECT_EQ(screen[21].rfind("\u2026 10 more (--csv FILE keeps all)", 0), 0u) << screen[21];
  EXPECT_THAT(screen[23], HasSubstr(" tags  "));

  // Then the final table, once, on the normal screen, above the summary.
  const auto after = lines(run.out.substr(leave + 8));
  ASSERT_GE(after.size(), 23u) << run.out.substr(leave);
  EXPECT_EQ(after[0].rfind("EPC  ", 0), 0u) << after[0];
  // Rows on the normal screen end in \r and show clock time only, without the date.
  const std::regex row(R"([0-9A-F]{24}  12   \d+ +\d\d:\d\d:\d\d\.\d{3}  \d\d:\d\d:\d\d\.\d{3}\r)");
  // Counts consecutive tag rows after the header; rows ends on the first line that is not a tag
  // row.
  size_t rows = 1;
  while (rows < after.size() && std::regex_match(after[rows], row)) ++rows;
  EXPECT_EQ(rows - 1, 20u);  // 24 rows less the summary and the prompt: header, 20, the rest
  // The overflow line follows the last row, counting the 10 tags not shown.
  EXPECT_EQ(after[rows], "\u2026 10 more (--csv FILE keeps all)\r");
  EXPECT_THAT(after[rows + 1], HasSubstr(" tag reads/s, 30 unique tags"));
}

// A real terminal, tmux, at 80 x 24: the table fits, follows a resize, and
// redrawing leaves nothing in the scroll-back.
class Tmux {
 public:
  // Each test process gets its own tmux server, with the socket named by its pid. The session is
  // named t, detached, and given the requested size. After the command, the exit status is echoed
  // and the pane sleeps, so its last screen stays readable.
  Tmux(const std::string &command, int columns, int rows)
      : socket_("korvane-cli-test-" + std::to_string(::getpid())) {
    run("new-session -d -s t -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " '" +
        command + "; echo korvane-exit=$?; sleep 60'");
  }
  // Killing the server ends the session and its 60 s sleep.
  ~Tmux() { run("kill-server"); }
  // Runs tmux on this test's socket. -f /dev/null keeps any user configuration out. Standard error
  // is merged in and all output is read to the end. If popen fails, the result is an empty string.
  std::string run(const std::string &args) const {
    std::string out;
    if (FILE *pipe =
            ::popen(("tmux -L " + socket_ + " -f /dev/null " + args + " 2>&1").c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
      ::pclose(pipe);
    }
    return out;
  }
  // -J joins wrapped lines, so a line that wrapped comes back as one line wider than the pane.
  std::vector<std::string> screen() const { return lines(run("capture-pane -p -J -t t")); }
  int number(const std::string &format) const {
    // Reads one tmux format variable such as alternate_on or history_size. stoi throws if tmux
    // prints no number.
    return std::stoi(run("display-message -p -t t '#{" + format + "}'"));
  }
  // Polls the pane every 100 ms until text appears, or returns false once the limit has passed.
  bool waitFor(const std::string &text, std::chrono::seconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (run("capture-pane -p -J -t t").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  std::string socket_;
};

size_t widest(const std::vector<std::string> &screen) {
  size_t most = 0;
  for (const auto &line : screen) {
    size_t columns = 0;
    for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
    most = std::max(most, columns);
  }
  return most;
}

TEST_F(InventoryTest, WatchFitsARealTerminalAndFollowsItsSize) {
  // The test needs the tmux binary and is skipped without it.
  if (std::system("command -v tmux > /dev/null") != 0)
    GTEST_SKIP() << "tmux is not installed (tools/install-deps.sh installs it)";
  addTags(300);
  // 300 tags overflow any screen, so the overflow line must be drawn.
  const Tmux tmux(std::string(KORVANE_CLI) + " --port 5 inventory --watch --seconds 4", 80, 24);
  ASSERT_TRUE(tmux.waitFor("more (--csv FILE keeps all)", std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(tmux.number("alternate_on"), 1);
  auto screen = tmux.screen();
  EXPECT_LE(screen.size(), 24u);
  // A wrapped line comes back joined and wider than the pane, so every line must stay below 80
  // columns.
  EXPECT_LT(widest(screen), 80u) << "a line wrapped";
  EXPECT_THAT(screen, ::testing::Contains(::testing::StartsWith("\u2026 ")));

  // After shrinking to 50 x 12, the table has 700 ms to redraw within the new size, still with its
  // header, overflow and count lines.
  tmux.run("resize-window -t t -x 50 -y 12");
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  screen = tmux.screen();
  EXPECT_LE(screen.size(), 12u);
  EXPECT_LT(widest(screen), 50u);
  EXPECT_EQ(screen[0].rfind("EPC ", 0), 0u);
  EXPECT_THAT(screen, ::testing::Contains(::testing::StartsWith("\u2026 ")));
  EXPECT_THAT(screen, ::testing::Contains(::testing::HasSubstr(" tags ")));

  // The run lasts 4 s. The echoed marker shows the program has ended and its exit status.
  ASSERT_TRUE(tmux.waitFor("korvane-exit=", std::chrono::seconds(15)));
  EXPECT_EQ(tmux.number("alternate_on"), 0);
  EXPECT_THAT(tmux.screen(), ::testing::Contains("korvane-exit=0"));
  // Four seconds of redraws: what the scroll-back holds is at most the
  // lines that the final table and the summary pushed up, less than a screen.
  EXPECT_LT(tmux.number("history_size"), 12);
}

// Without --watch, a run on a terminal shows a rate line while it runs.
TEST_F(InventoryTest, ALongRunShowsItsRateOnATerminalOnly) {
  addTags(2);
  const Result run = korvaneOnTerminal({"inventory", "--seconds", "1"});
  ASSERT_EQ(run.status, 0) << run.out;
  // The line starts with \r to return to column 0 and ends with \x1b[K (erase to end of line), so
  // each update overwrites the last.
  const std::regex rate("\r[0-9.]+ rounds/s  [0-9]+ reads/s  2 tags  [0-9.]+ s\x1b\\[K");
  EXPECT_TRUE(std::regex_search(run.out, rate)) << run.out;
  // The last \r\x1b[K erases the rate line. No rate text may follow it, and the summary must.
  const size_t cleared = run.out.rfind("\r\x1b[K");
  ASSERT_NE(cleared, std::string::npos);
  EXPECT_EQ(run.out.find(" rounds/s  ", cleared), std::string::npos);  // gone before the summary
  EXPECT_THAT(run.out.substr(cleared), HasSubstr("korvane: "));
}

TEST_F(InventoryTest, OutputFileIsOpenedBeforeAnythingIsSent) {
  // The folder does not exist, so the run must fail with usage status 2 before any frame reaches
  // the line.
  const Result run = korvane({"inventory", "--seconds", "3", "--csv", "/nonexistent/dir/t.csv"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "korvane: cannot write /nonexistent/dir/t.csv: No such file or directory\n");
  EXPECT_TRUE(line->receivedFrames().empty());

  addTags(1);  // "-": the list goes to standard output as well
  const Result out = korvane({"inventory", "--rounds", "2", "--csv", "-", "--format", "json"});
  ASSERT_EQ(out.status, 0) << out.err;
  const auto printed = lines(out.out);
  // With --csv -, the CSV (header plus one row) is printed first, then the JSON array as the third
  // line.
  ASSERT_EQ(printed.size(), 3u) << out.out;
  EXPECT_EQ(printed[0], "epc,length,count,first_seen,last_seen");
  EXPECT_EQ(printed[1].rfind(hexText(epcOf(0)) + ",12,2,", 0), 0u);
  // Two rounds give the one tag a count of 2 in both forms.
  EXPECT_EQ(Json::parse(printed[2])[0]["count"], 2);
}

TEST_F(InventoryTest, AnUnpluggedReaderEndsAWatchWithStatusThree) {
  addTags(2);
  const std::string csv = tempFile();
  // The watch has no time limit, so only unplugging the port 700 ms in can end it.
  std::thread unplug([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    simulator.unplug(kPort);
  });
  const Result run = korvane({"--port", "5", "inventory", "--watch", "--csv", csv});
  unplug.join();
  // A lost reader ends the watch with status 3, and the error line names the port, address and
  // command.
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_THAT(run.err, HasSubstr("korvane: COM5, reader 0x00: Inventory_G2: 0x30"));
  // The list so far is still saved: header plus two tags.
  EXPECT_EQ(lines(slurp(csv)).size(), 3u);
}

// Runs korvane, stops it with a signal once it is under way, and returns
// what it left.
class SignalTest : public InventoryTest {
 protected:
  Result stopped(const std::vector<std::string> &args, int signal,
                 const std::vector<std::string> &env = {}) {
    // Forwards the signal and a 700 ms delay to korvane(), with the environment given.
    return korvane(args, env, signal, std::chrono::milliseconds(700));
  }
};

TEST_F(SignalTest, HangUpEndsTheRunAsTerminateDoes) {
  addTags(3);
  const std::string csv = tempFile();
  // A private TMPDIR, so the test can check that -v leaves no files there.
  char folder[] = "/tmp/korvane-cli-tmp-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const Result run = stopped({"-v", "inventory", "--watch", "--csv", csv, "--format", "json"},
                             SIGHUP, {std::string("TMPDIR=") + folder});
  // SIGHUP ends the run as a cut-short run does: status 128 + 1 = 129.
  EXPECT_EQ(run.status, 128 + SIGHUP) << run.err;
  // Header plus three tags.
  EXPECT_EQ(lines(slurp(csv)).size(), 4u) << "the CSV is written";
  EXPECT_EQ(Json::parse(lines(run.out).back())["event"], "summary");
  EXPECT_THAT(run.err, HasSubstr(" rounds in "));
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "-v leaves nothing behind";
  std::filesystem::remove_all(folder);
}

TEST_F(SignalTest, ACutShortRunExitsWith128PlusTheSignalAndCtrlCEndsAWatch) {
  addTags(2);
  struct Case {
    std::vector<std::string> args;
    int signal;
    int status;
  };
  const std::string csv = tempFile();
  // SIGINT ends an open-ended watch normally, with status 0. A run with --seconds or --rounds
  // counts as cut short, with status 128 + 2 = 130. SIGTERM always gives 128 + 15 = 143.
  const Case cases[] = {
      {{"inventory", "--seconds", "60", "--csv", csv}, SIGTERM, 128 + SIGTERM},
      {{"inventory", "--rounds", "100000000", "--csv", csv}, SIGINT, 128 + SIGINT},
      {{"inventory", "--watch", "--seconds", "60", "--csv", csv}, SIGINT, 128 + SIGINT},
      {{"inventory", "--watch", "--csv", csv}, SIGINT, 0},
      {{"inventory", "--watch", "--csv", csv}, SIGTERM, 128 + SIGTERM},
      {{"eas", "watch"}, SIGINT, 0},
      {{"eas", "watch", "--seconds", "60"}, SIGHUP, 128 + SIGHUP},
      {{"monitor"}, SIGINT, 0},
      {{"monitor", "--seconds", "60"}, SIGINT, 128 + SIGINT},
  };
  for (const Case &c : cases) {
    // The CSV is emptied first, so one case's three lines cannot pass for the next case's.
    std::ofstream(csv, std::ios::trunc).flush();
    const Result run = stopped(c.args, c.signal);
    EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args[1] << ": " << run.err;
    if (c.args[0] == "inventory") {
      // Every inventory case saves a header and two tags.
      EXPECT_EQ(lines(slurp(csv)).size(), 3u) << c.args[1];
    }
  }
}

// The file is replaced whole: before the first save the old list stays,
// after it the list as saved, and no part of a file is ever left.
TEST_F(SignalTest, AKilledRunLeavesTheLastCompleteCsv) {
  addTags(3);
  const std::string csv = tempFile();
  // The old file has two lines, different from any list the run could save.
  const std::string old = "epc,length,count,first_seen,last_seen\nE200,2,1,x,y\n";
  std::ofstream(csv, std::ios::trunc) << old;
  // SIGKILL at 700 ms cannot be caught, so the old file must stay byte for byte.
  stopped({"inventory", "--watch", "--csv", csv}, SIGKILL);
  EXPECT_EQ(slurp(csv), old) << "killed before the first save";
  EXPECT_FALSE(std::filesystem::exists(csv + ".partial"));

  // Killed after 11 s, past the save made at 10 s.
  const Result run =
      korvane({"inventory", "--watch", "--csv", csv}, {}, SIGKILL, std::chrono::seconds(11));
  EXPECT_EQ(run.status, 128 + SIGKILL);
  const auto saved = lines(slurp(csv));
  // The saved list is a header and three tags.
  ASSERT_EQ(saved.size(), 4u) << "saved after 10 s";
  EXPECT_EQ(saved[0], "epc,length,count,first_seen,last_seen");
  for (int n = 0; n < 3; ++n)
    EXPECT_THAT(slurp(csv), HasSubstr("\n" + hexText(epcOf(n)) + ",12,")) << n;
  EXPECT_FALSE(std::filesystem::exists(csv + ".partial"));
}

TEST_F(InventoryTest, WatchPipedAsTextPrintsNewTagsOnly) {
  addTags(2);
  // Piped, a text watch prints one line per new tag, with no table or rate line.
  const Result run = korvane({"inventory", "--watch", "--seconds", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), 2u) << run.out;
  // Each line is a time, the EPC and its length 12, separated by two spaces.
  const std::regex entry(R"((\S+)  ([0-9A-F]+)  12)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(out[1], m, entry)) << out[1];
  EXPECT_TRUE(std::regex_match(m[1].str(), kIsoTime));
  EXPECT_EQ(m[2], hexText(epcOf(1)));
  EXPECT_THAT(run.err, HasSubstr(" tag reads/s, 2 unique tags"));
}

TEST_F(InventoryTest, EachRoundPrintsOneLinePerRound) {
  addTags(2);
  // --each round prints one CSV line per round instead of the tag list.
  const Result run = korvane({"inventory", "--rounds", "4", "--each", "round", "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), 5u) << run.out;
  EXPECT_EQ(out[0], "time,round,count,tags");
  for (int n = 1; n <= 4; ++n)
    EXPECT_THAT(out[n], HasSubstr("," + std::to_string(n) + ",2," + hexText(epcOf(0)) + " " +
                                  hexText(epcOf(1))));
}

TEST_F(InventoryTest, AFailedRoundEndsTheRunWithTheListSoFar) {
  const std::string csv = tempFile();
  // Two good rounds with one tag, then answers with a broken CRC.
  auto rounds = std::make_shared<int>(0);
  reader->setHandler(0x01, [rounds](sim::Reader &r, const sim::Request &) {
    // One tag, EPC AABB with length 2, in a frame with status 0x01.
    Bytes answer = r.frame(0x01, 0x01, hex("01 02 AABB"));
    // From the third round on, the last bit of the last byte is flipped, so the CRC no longer
    // matches.
    if (++*rounds > 2) answer.back() ^= 0x01;
    return std::vector<Bytes>{answer};
  });
  const Result run = korvane({"--port", "5", "inventory", "--watch", "--csv", csv});
  EXPECT_EQ(run.status, 3);
  EXPECT_THAT(
      run.err,
      HasSubstr("korvane: COM5, reader 0x00: Inventory_G2: 0x31 (CRC checksummat error)\n"));
  // Only the two good rounds are counted. The CSV keeps AABB with count 2.
  EXPECT_THAT(run.err, HasSubstr("korvane: 2 rounds in "));
  const auto file = lines(slurp(csv));
  ASSERT_EQ(file.size(), 2u);
  EXPECT_EQ(file[1].rfind("AABB,2,2,", 0), 0u) << file[1];
}

// A crowded answer is taken whole, however many frames it takes (a field of
// long EPCs needs more than 64); an answer with status 0x00 is no inventory
// outcome and carries no tags, as for the operator program.
TEST_F(InventoryTest, EveryFrameOfACrowdedAnswerAndNoTagsFromStatusZero) {
  const struct {
    const char *name;
    int frames;
    uint8_t lastStatus;
    size_t tags;
  } cases[] = {{"70 frames", 70, 0x01, 70}, {"status 0x00", 1, 0x00, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    reader->setHandler(0x01, [c](sim::Reader &r, const sim::Request &) {
      std::vector<Bytes> answer;
      for (int n = 0; n < c.frames; ++n)
        answer.push_back(r.frame(0x01, n + 1 < c.frames ? 0x03 : c.lastStatus,
                                 concat({{0x01, 0x0C}, epcOf(n)})));
      return answer;
    });
    const Result run = korvane({"inventory", "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json tags = Json::parse(run.out);
    ASSERT_EQ(tags.size(), c.tags);
    if (c.tags) {
      EXPECT_EQ(tags.back()["epc"], hexText(epcOf(c.frames - 1)));
    }
    // One request per case, however many frames answer it.
    EXPECT_EQ(requests(0x01).size(), 1u);  // one request, the rest followed by itself
    // Clears the received frames, so the next case counts only its own request.
    line->clearReceivedFrames();
  }
}

}  // namespace
}  // namespace korvane::testing
