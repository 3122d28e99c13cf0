// `korvane inventory`: one round, a number of rounds or seconds, or a live
// watch with per-tag statistics.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "Korvane.h"
#include "verbs.h"

namespace korvane::cli {

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kMoreData = 0x03;

struct Sighting {
  std::string epc;
  size_t length = 0;
  uint64_t count = 0;
  WallClock::time_point first, last;
};

class TagTable {
 public:
  // True when the tag is new.
  bool see(const Bytes &epc, WallClock::time_point now) {
    const std::string key = hexString(epc);
    auto [it, added] = index_.try_emplace(key, tags_.size());
    if (added) tags_.push_back({key, epc.size(), 0, now, now});
    Sighting &tag = tags_[it->second];
    ++tag.count;
    tag.last = now;
    return added;
  }
  const std::vector<Sighting> &tags() const { return tags_; }

 private:
  std::vector<Sighting> tags_;
  std::unordered_map<std::string, size_t> index_;
};

void takeRecords(const uint8_t *records, int total, std::vector<Bytes> &epcs) {
  for (int i = 0; i < total;) {
    const int length = records[i];
    if (i + 1 + length > total) break;
    epcs.emplace_back(records + i + 1, records + i + 1 + length);
    i += 1 + length;
  }
}

// One inventory: every answer frame of it.  While the reader says more
// follows, the next call takes the next frame without sending.
int inventoryRound(Context &ctx, std::vector<Bytes> &epcs) {
  unsigned char list[5000];
  int status = kMoreData;
  for (int frames = 0; (status & 0xFF) == kMoreData && frames < 64; ++frames) {
    int total = 0, count = 0;
    status = Inventory_G2(ctx.address(), list, &total, &count, ctx.port());
    ctx.echo();
    if (!isInventoryOutcome(status)) throw CallFailed("Inventory_G2", status, -1);
    if (count > 0) takeRecords(list, std::min(total, static_cast<int>(sizeof list)), epcs);
  }
  return status;
}

std::string clockTime(WallClock::time_point when) {
  const std::string iso = isoTime(when);
  return iso.substr(11, 12);  // hh:mm:ss.mmm
}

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

// Redraws in place; as many rows as the terminal has room for.
void drawTable(const TagTable &table, const Rates &rates) {
  winsize size{};
  const size_t height =
      ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 6 ? size.ws_row : 24;
  const size_t room = height - 4;
  const auto &tags = table.tags();
  size_t width = 4;
  for (const Sighting &tag : tags) width = std::max(width, tag.epc.size() + 2);
  std::ostringstream out;
  out << "\x1b[H\x1b[2J" << std::left << std::setw(static_cast<int>(width)) << "EPC" << std::setw(5)
      << "LEN" << std::setw(10) << "COUNT" << std::setw(14) << "FIRST SEEN"
      << "LAST SEEN\n";
  const size_t shown = tags.size() > room ? room - 1 : tags.size();
  for (size_t i = 0; i < shown; ++i) {
    const Sighting &tag = tags[i];
    out << std::setw(static_cast<int>(width)) << tag.epc << std::setw(5) << tag.length
        << std::setw(10) << tag.count << std::setw(14) << clockTime(tag.first)
        << clockTime(tag.last) << '\n';
  }
  if (shown < tags.size()) out << "... " << tags.size() - shown << " more (--csv FILE keeps all)\n";
  out << '\n' << rateLine(rates, tags.size()) << " (Ctrl-C stops)\n";
  std::cout << out.str() << std::flush;
}

void writeCsv(const std::string &path, const TagTable &table) {
  std::ofstream out(path, std::ios::trunc);
  if (!out) throw InputError("cannot write " + path);
  out << "epc,count,first_seen,last_seen\n";
  for (const Sighting &tag : table.tags())
    out << tag.epc << ',' << tag.count << ',' << isoTime(tag.first) << ',' << isoTime(tag.last)
        << '\n';
  if (!out.flush()) throw InputError("cannot write " + path);
}

struct Options {
  bool watch = false;
  std::string rounds;
  std::string seconds;
  std::string each;
  std::string csv;
};

int run(Context &ctx, const Options &options) {
  const uint64_t roundLimit =
      options.rounds.empty() ? 0 : parseNumber(options.rounds, "--rounds", 1, 1000000000);
  double secondLimit = 0;
  if (!options.seconds.empty()) {
    try {
      size_t used = 0;
      secondLimit = std::stod(options.seconds, &used);
      if (used != options.seconds.size()) throw std::invalid_argument(options.seconds);
    } catch (const std::exception &) {
      throw InputError("--seconds is not a number: '" + options.seconds + "'");
    }
    if (!(secondLimit > 0 && secondLimit <= 1e7)) throw InputError("--seconds must be above 0");
  }
  const bool eachRound =
      !options.each.empty() && parseChoice(options.each, "--each", {{"tag"}, {"round"}}) == 1;
  const std::string csvPath =
      options.csv.empty() ? std::string() : std::filesystem::absolute(options.csv).string();
  const bool single = !options.watch && roundLimit == 0 && secondLimit == 0;
  const bool live = options.watch || !options.each.empty();
  const bool table = live && ctx.format() == Format::Text && isatty(STDOUT_FILENO);
  const bool stream = live && !table;

  installStopHandler();
  TagTable tags;
  Rates rates;
  ctx.port();
  const auto start = Steady::now();
  auto lastDraw = start - std::chrono::seconds(1);
  bool csvHeader = false;
  std::exception_ptr failure;
  try {
    while (!stopRequested()) {
      std::vector<Bytes> epcs;
      try {
        inventoryRound(ctx, epcs);
      } catch (const CallFailed &) {
        if (stopRequested()) break;  // the signal cut the exchange short
        throw;
      }
      const auto now = WallClock::now();
      ++rates.rounds;
      rates.reads += epcs.size();
      rates.seconds = std::chrono::duration<double>(Steady::now() - start).count();
      std::vector<Bytes> fresh;
      for (const Bytes &epc : epcs)
        if (tags.see(epc, now)) fresh.push_back(epc);

      if (stream) {
        const Format format = ctx.format();
        if (format == Format::Csv && !csvHeader) {
          std::cout << (eachRound ? "time,round,tags,epcs\n" : "time,epc,length\n");
          csvHeader = true;
        }
        if (eachRound) {
          Json list = Json::array();
          for (const Bytes &epc : epcs) list.push_back(hexString(epc));
          if (format == Format::JsonText)
            std::cout << Json{{"event", "round"},
                              {"round", rates.rounds},
                              {"time", isoTime(now)},
                              {"count", epcs.size()},
                              {"tags", list}}
                             .dump()
                      << '\n';
          else if (format == Format::Csv)
            std::cout << isoTime(now) << ',' << rates.rounds << ',' << epcs.size() << ','
                      << textOf(list) << '\n';
          else
            std::cout << isoTime(now) << "  round " << rates.rounds << "  " << epcs.size()
                      << " tags" << (epcs.empty() ? "" : "  ") << textOf(list) << '\n';
        } else {
          for (const Bytes &epc : fresh) {
            if (format == Format::JsonText)
              std::cout << Json{{"event", "tag"},
                                {"time", isoTime(now)},
                                {"epc", hexString(epc)},
                                {"length", epc.size()},
                                {"round", rates.rounds}}
                               .dump()
                        << '\n';
            else if (format == Format::Csv)
              std::cout << isoTime(now) << ',' << hexString(epc) << ',' << epc.size() << '\n';
            else
              std::cout << isoTime(now) << "  " << hexString(epc) << "  " << epc.size() << '\n';
          }
        }
        std::cout.flush();
      }
      if (table && Steady::now() - lastDraw > std::chrono::milliseconds(200)) {
        drawTable(tags, rates);
        lastDraw = Steady::now();
      }
      if (single || (roundLimit && rates.rounds >= roundLimit) ||
          (secondLimit > 0 && rates.seconds >= secondLimit))
        break;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  rates.seconds = std::chrono::duration<double>(Steady::now() - start).count();
  if (table) drawTable(tags, rates);
  if (!csvPath.empty()) writeCsv(csvPath, tags);
  if (!single) {
    std::cerr << "korvane: " << rateLine(rates, tags.tags().size()) << '\n';
    if (stream && ctx.format() == Format::JsonText)
      std::cout << Json{{"event", "summary"},
                        {"rounds", rates.rounds},
                        {"reads", rates.reads},
                        {"seconds", rates.seconds},
                        {"roundsPerSecond", rates.roundsPerSecond()},
                        {"readsPerSecond", rates.readsPerSecond()},
                        {"unique", tags.tags().size()}}
                       .dump()
                << std::endl;
  }
  if (!live) {
    std::vector<std::vector<Json>> rows;
    for (const Sighting &tag : tags.tags())
      rows.push_back({tag.epc, tag.length, tag.count, isoTime(tag.first), isoTime(tag.last)});
    printTable(ctx.format(), {"epc", "length", "count", "first_seen", "last_seen"}, rows);
  }
  if (failure) std::rethrow_exception(failure);
  return exitcode::kOk;
}

}  // namespace

bool isInventoryOutcome(int result) {
  switch (result & 0xFF) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0xFB:
      return result <= 0xFF;
    default:
      return false;
  }
}

void addInventoryVerb(CLI::App &app, Registry &registry) {
  auto options = std::make_shared<Options>();
  CLI::App *verb = app.add_subcommand(
      "inventory",
      "EPC C1G2 inventory: one round by default, or --rounds N, --seconds S, or --watch until "
      "Ctrl-C; prints EPC, length, count, first and last seen");
  verb->add_flag("--watch", options->watch,
                 "keep going; on a terminal a live table, piped one line per new tag or round");
  verb->add_option("--rounds", options->rounds, "stop after N rounds");
  verb->add_option("--seconds", options->seconds, "stop after S seconds");
  verb->add_option("--each", options->each,
                   "live output: one line per new tag (tag, the default) or per round (round)");
  verb->add_option("--csv", options->csv,
                   "write the tag list to FILE when it stops: epc,count,first_seen,last_seen");
  registry.add(verb, [options](Context &ctx) { return run(ctx, *options); });
}

}  // namespace korvane::cli
