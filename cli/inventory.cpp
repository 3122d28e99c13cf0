// SPDX-License-Identifier: MIT
// `korvane inventory`: one round, a number of rounds or seconds, or a live
// watch with per-tag statistics.
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "verbs.h"

namespace korvane::cli {

namespace {

using Steady = std::chrono::steady_clock;

// Redraws of the live table and the progress line are limited to about five a second, however fast
// rounds arrive.
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
// A long run's CSV is brought up to date this often, so that a run that is
// killed leaves the list as it was at most this long ago.
constexpr auto kSaveCsvEvery = std::chrono::seconds(10);

using korvane::Epc;

using TagTable = korvane::Sightings;
using korvane::Sighting;

// Takes the time of day out of the ISO timestamp; it assumes isoTime puts the hour at position 11.
std::string clockTime(WallClock::time_point when) {
  const std::string iso = isoTime(when);
  return iso.substr(11, 12);  // hh:mm:ss.mmm
}

// Counters of one run; both rates are 0 until some time has passed, which avoids dividing by zero
// on the first round.
struct Rates {
  uint64_t rounds = 0;
  uint64_t reads = 0;
  double seconds = 0;
  double roundsPerSecond() const { return seconds > 0 ? static_cast<double>(rounds) / seconds : 0; }
  double readsPerSecond() const { return seconds > 0 ? static_cast<double>(reads) / seconds : 0; }
};

std::string rateLine(const Rates &rates, size_t unique) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(1) << rates.rounds << " rounds in " << std::setprecision(2)
      << rates.seconds << " s: " << std::setprecision(1) << rates.roundsPerSecond() << " rounds/s, "
      << rates.readsPerSecond() << " tag reads/s, " << unique << " unique tags";
  return out.str();
}

// The live line: short enough for a narrow terminal.
std::string liveLine(const Rates &rates, size_t unique) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(1) << rates.roundsPerSecond() << " rounds/s  "
      << std::setprecision(0) << rates.readsPerSecond() << " reads/s  " << unique << " tags  "
      << std::setprecision(1) << rates.seconds << " s";
  return out.str();
}

// At most `columns` characters (UTF-8: continuation bytes take no column).
std::string cut(const std::string &line, size_t columns) {
  // Counts only lead bytes, so a multi-byte character takes one column; with columns 3, "abcd" is
  // cut to "abc" just as the fourth lead byte is reached.
  size_t seen = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    if (seen++ == columns) return line.substr(0, i);
  }
  return line;
}

// The tag table as lines that fit `size`: the header, as many tags as there
// is room for, "… N more" for the rest, and the status line when given.
std::vector<std::string> tableLines(const TagTable &table, const std::string &status,
                                    TerminalSize size) {
  const auto &tags = table.list();
  size_t width = 4;
  // Two hex digits per EPC byte plus two spaces, and never narrower than the "EPC" header: a
  // 12-byte EPC makes the column 26 wide.
  for (const Sighting &tag : tags) width = std::max(width, 2 * tag.epc.size() + 2);
  auto row = [&](const std::string &epc, const std::string &length, const std::string &count,
                 const std::string &first, const std::string &last) {
    std::ostringstream out;
    out << std::left << std::setw(static_cast<int>(width)) << epc << std::setw(5) << length
        << std::setw(10) << count << std::setw(14) << first << last;
    return out.str();
  };
  std::vector<std::string> lines = {row("EPC", "LEN", "COUNT", "FIRST SEEN", "LAST SEEN")};
  const size_t footer = status.empty() ? 0 : 2;  // a blank line, the status
  // Rows left for tags after the header and the footer; with 10 rows and a status, 10 - 1 - 2 = 7.
  const size_t room = size.rows > 1 + footer ? size.rows - 1 - footer : 0;
  // When the tags do not fit, one row goes to the "more" line: 20 tags in 7 rows show 6 and "… 14
  // more".
  const size_t shown = tags.size() > room ? (room > 0 ? room - 1 : 0) : tags.size();
  for (size_t i = 0; i < shown; ++i) {
    const Sighting &tag = tags[i];
    lines.push_back(row(tag.epc.hex(), std::to_string(tag.epc.size()), std::to_string(tag.count),
                        clockTime(tag.first), clockTime(tag.last)));
  }
  if (shown < tags.size() && room > 0)
    lines.push_back("\u2026 " + std::to_string(tags.size() - shown) +
                    " more (--csv FILE keeps all)");
  if (!status.empty()) {
    lines.push_back("");
    lines.push_back(status);
  }
  // The last column stays free: a character there would wrap on some terminals.
  const size_t columns = size.columns > 1 ? size.columns - 1 : 1;
  for (auto &line : lines) line = cut(line, columns);
  // On a very short terminal the top lines go first, so the status line stays visible; with 2 rows
  // only the blank line and the status remain.
  if (lines.size() > size.rows)
    lines.erase(lines.begin(), lines.end() - static_cast<long>(size.rows));
  return lines;
}

// The live table of --watch on a terminal.  It is drawn on the terminal's
// alternate screen, which keeps no scroll-back, so redrawing leaves nothing
// behind; at the end the final table is printed once on the normal screen.
class LiveTable {
 public:
  // The first draw enters the alternate screen; later draws only move home and overwrite, with
  // erase-to-end-of-line per row and erase-below at the end, so a shrinking table leaves nothing
  // behind without a full-screen clear.
  void draw(const TagTable &table, const Rates &rates, bool resized) {
    std::string out;
    if (!open_) out += "\x1b[?1049h\x1b[?25l";  // alternate screen, no cursor
    if (!open_ || resized) out += "\x1b[H\x1b[2J";
    open_ = true;
    out += "\x1b[H";
    const auto lines = tableLines(table, liveLine(rates, table.list().size()) + "  Ctrl-C stops",
                                  terminalSize(Stream::Out));
    for (size_t i = 0; i < lines.size(); ++i)
      out += lines[i] + "\x1b[K" + (i + 1 < lines.size() ? "\r\n" : "");
    out += "\x1b[J";
    std::cout << out << std::flush;
  }
  // Restores the cursor and the normal screen, then prints the table once so it stays in the
  // scroll-back.
  void close(const TagTable &table) {
    std::string out;
    if (open_) out += "\x1b[?25h\x1b[?1049l";
    open_ = false;
    TerminalSize size = terminalSize(Stream::Out);
    size.rows = size.rows > 2 ? size.rows - 2 : 1;  // room for the summary and the prompt
    for (const auto &line : tableLines(table, "", size)) out += line + "\n";
    std::cout << out << std::flush;
  }

 private:
  bool open_ = false;
};

// The one-line rate on standard error of a long run without --watch.
class ProgressLine {
 public:
  // Carriage return and erase-to-end-of-line rewrite the same line on standard error in place.
  void show(const Rates &rates, size_t unique) {
    const TerminalSize size = terminalSize(Stream::Err);
    std::cerr << '\r' << cut(liveLine(rates, unique), size.columns - 1) << "\x1b[K" << std::flush;
    shown_ = true;
  }
  // Erases the progress line so that the summary written after it starts on a clean line.
  void clear() {
    if (shown_) std::cerr << "\r\x1b[K" << std::flush;
    shown_ = false;
  }

 private:
  bool shown_ = false;
};

const std::vector<std::string> kListColumns = {"epc", "length", "count", "first_seen", "last_seen"};

std::vector<std::vector<Cell>> listRows(const TagTable &table) {
  std::vector<std::vector<Cell>> rows;
  for (const Sighting &tag : table.list())
    rows.push_back(
        {tag.epc.hex(), tag.epc.size(), tag.count, isoTime(tag.first), isoTime(tag.last)});
  return rows;
}

// rounds keeps kUnset when --rounds is absent; each is the index of the --each choice, or -1 when
// it is not given.
struct Options {
  bool watch = false;
  long rounds = kUnset;
  double seconds = 0;
  int each = -1;  // tag, round
  std::string csv;
};
constexpr int kEachRound = 1;

// header is true only until the first CSV line, so column names are printed once per run; JSON
// lines never get a header.
void streamRound(Format format, const Rates &rates, WallClock::time_point now,
                 const korvane::Round &round, bool eachRound, const std::vector<Epc> &fresh,
                 bool &header) {
  const std::string time = isoTime(now);
  if (eachRound) {
    Json list = Json::array();
    // Per round every EPC read is listed, repeats included; otherwise only the tags seen for the
    // first time in this run are printed.
    for (const korvane::Tag &tag : round) list.push_back(tag.epc.hex());
    if (format == Format::JsonText)
      printLine(format,
                {{"event", "round"},
                 {"time", time},
                 {"round", rates.rounds},
                 {"count", round.size()},
                 {"tags", list}},
                false);
    else if (format == Format::Csv)
      printLine(format,
                {{"time", time}, {"round", rates.rounds}, {"count", round.size()}, {"tags", list}},
                header);
    else
      std::cout << time << "  round " << rates.rounds << "  " << round.size() << " tags"
                << (round.empty() ? "" : "  ") << textOf(list) << std::endl;
    header = false;
    return;
  }
  for (const Epc &epc : fresh) {
    if (format == Format::JsonText)
      printLine(format,
                {{"event", "tag"},
                 {"time", time},
                 {"epc", epc.hex()},
                 {"length", epc.size()},
                 {"round", rates.rounds}},
                false);
    else if (format == Format::Csv)
      printLine(
          format,
          {{"time", time}, {"epc", epc.hex()}, {"length", epc.size()}, {"round", rates.rounds}},
          header);
    else
      std::cout << time << "  " << epc.hex() << "  " << epc.size() << std::endl;
    header = false;
  }
}

// Writes the whole table each time, so the file always holds the full list, never a growing tail.
void saveCsv(OutputFile &csv, const TagTable &tags) {
  printTable(Format::Csv, kListColumns, listRows(tags), csv.stream());
  csv.finish();
}

int run(Context &ctx, const Options &options) {
  // Derives the run's mode: without --watch, --rounds or --seconds it is a single round; --watch
  // or --each makes it live, and live text on a terminal that takes escape codes becomes the
  // table, anything else a stream of lines.
  const bool limited = options.rounds != kUnset || options.seconds > 0;
  const bool single = !options.watch && !limited;
  const bool live = options.watch || options.each >= 0;
  const bool eachRound = options.each == kEachRound;
  const bool table = live && ctx.format() == Format::Text && isTerminal(Stream::Out) &&
                     enableEscapeCodes(Stream::Out);
  const bool stream = live && !table;
  const bool progress =
      !live && limited && isTerminal(Stream::Err) && enableEscapeCodes(Stream::Err);
  // Before anything is sent, so that a file that cannot be written costs no run.
  std::unique_ptr<OutputFile> csv;
  if (!options.csv.empty()) csv = std::make_unique<OutputFile>(options.csv);

  // Installed before the port is opened, so Ctrl-C during the open is noticed by the first
  // stopRequested() check.
  installStopHandler();
  TagTable tags;
  Rates rates;
  LiveTable screen;
  ProgressLine rateShown;
  korvane::Reader &reader = ctx.reader();
  const auto start = Steady::now();
  // Starting one second in the past makes the first round draw at once instead of after
  // kRedrawEvery.
  auto lastDraw = start - std::chrono::seconds(1);
  auto lastSaved = start;
  bool header = true;
  bool interrupted = false;
  std::exception_ptr failure;
  // Any exception is held until the CSV is saved and the screen restored, so a failed exchange
  // still leaves the file and the terminal in order.
  try {
    for (;;) {
      if (stopRequested()) {
        interrupted = true;
        break;
      }
      korvane::Round round;
      try {
        round = reader.inventory();
      } catch (const korvane::Error &) {
        if (stopRequested()) {  // the signal cut the exchange short
          interrupted = true;
          break;
        }
        throw;
      }
      const auto now = WallClock::now();
      ++rates.rounds;
      rates.reads += round.size();
      rates.seconds = std::chrono::duration<double>(Steady::now() - start).count();
      std::vector<Epc> fresh;
      for (const korvane::Tag &tag : round)
        if (tags.add(tag.epc, now)) fresh.push_back(tag.epc);

      if (stream) streamRound(ctx.format(), rates, now, round, eachRound, fresh, header);
      const bool resized = takeResize();
      if ((table || progress) && (resized || Steady::now() - lastDraw > kRedrawEvery)) {
        if (table) screen.draw(tags, rates, resized);
        if (progress) rateShown.show(rates, tags.list().size());
        lastDraw = Steady::now();
      }
      // Periodic saves only for a real file: standard output cannot be rewritten and gets the list
      // once, at the end.
      if (csv && csv->replaceable() && Steady::now() - lastSaved >= kSaveCsvEvery) {
        saveCsv(*csv, tags);
        lastSaved = Steady::now();
      }
      // Limits are checked after a full round, so a --seconds run can overrun by the length of one
      // round.
      if (single ||
          (options.rounds != kUnset && rates.rounds >= static_cast<uint64_t>(options.rounds)) ||
          (options.seconds > 0 && rates.seconds >= options.seconds))
        break;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  rates.seconds = std::chrono::duration<double>(Steady::now() - start).count();
  // The file first: after a hang-up the terminal may be gone.
  if (csv) saveCsv(*csv, tags);
  if (table) screen.close(tags);
  rateShown.clear();
  // A single round prints no rate summary; the summary goes to standard error so it does not mix
  // with data on standard output.
  if (!single) {
    std::cerr << "korvane: " << rateLine(rates, tags.list().size()) << std::endl;
    if (stream && ctx.format() == Format::JsonText)
      printLine(Format::JsonText,
                {{"event", "summary"},
                 {"rounds", rates.rounds},
                 {"reads", rates.reads},
                 {"seconds", rates.seconds},
                 {"rounds_per_second", rates.roundsPerSecond()},
                 {"reads_per_second", rates.readsPerSecond()},
                 {"unique", tags.list().size()}},
                false);
  }
  // Live runs have already printed as they went, so the final list is printed only for single or
  // limited runs.
  if (!live) printTable(ctx.format(), kListColumns, listRows(tags));
  if (failure) std::rethrow_exception(failure);
  // The argument is true only for a live run with neither --rounds nor --seconds, the case the
  // help text says ends with 0 on Ctrl-C.
  return interrupted ? signalStatus(live && !limited) : exitcode::kOk;
}

}  // namespace

void addInventoryVerb(CLI::App &app, Registry &registry) {
  // The options live in a shared_ptr so the fields bound to CLI11 outlive this function, and the
  // action captured below keeps them.
  auto options = std::make_shared<Options>();
  CLI::App *verb = app.add_subcommand(
      "inventory",
      "EPC C1G2 inventory: one round by default, or --rounds N, --seconds S, or --watch until "
      "Ctrl-C; prints EPC, length, count, first and last seen");
  verb->add_flag("--watch", options->watch,
                 "keep going; on a terminal a live table, piped one line per new tag or round");
  addNumber(verb, "--rounds", options->rounds, 1, 1000000000, "stop after this many rounds");
  addSeconds(verb, "--seconds", options->seconds, "stop after this many seconds");
  addChoice(verb, "--each", options->each, {"tag", "round"},
            "live output: one line per new tag (the default) or per round");
  verb->add_option("--csv", options->csv,
                   "also write the tag list to FILE (- for standard output) when the run ends, "
                   "and every 10 s of a long run: epc,length,count,first_seen,last_seen")
      ->type_name("FILE");
  registry.add(verb, [options](Context &ctx) { return run(ctx, *options); });
}

}  // namespace korvane::cli
