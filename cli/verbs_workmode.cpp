// SPDX-License-Identifier: MIT
// The reader's autonomous work: work mode, Wiegand output and the data a
// reader in active mode sends by itself.
#include <iostream>
#include <optional>
#include <thread>

#include "korvane_domain.h"
#include "verbs.h"

namespace korvane::cli {

namespace {

// The index of each name is its Wiegand format code, where bit 0 selects 34 bits and bit 1 selects
// LSB first: 0 is 26-msb, 1 is 34-msb, 2 is 26-lsb and 3 is 34-lsb.
const std::vector<std::string> kWiegand = {"26-msb", "34-msb", "26-lsb", "34-lsb"};
// The index of each name is the WorkModeSettings::Area value it names; --area stores that index
// and nameOf reads it back.
const std::vector<std::string> kAreas = {"password", "epc", "tid", "user", "inventory"};

using korvane::WiegandSettings;
using korvane::WorkModeReading;
using korvane::WorkModeSettings;

// A name from `names`, or null for a value the tool has no name for.
template <typename Enum>
Json nameOf(const std::vector<std::string> &names, Enum value) {
  // An enum value beyond the list gives null instead of indexing out of range, so a format code of
  // 4 prints as null.
  const auto index = static_cast<size_t>(value);
  return index < names.size() ? Json(names[index]) : Json(nullptr);
}

// Prints the Wiegand and work-mode halves as one record. The mode names follow the --mode choice
// order, where answer is 0 and active is 1.
int print(Context &ctx, const WorkModeReading &s) {
  const WiegandSettings &w = s.wiegand;
  const WorkModeSettings &m = s.workMode;
  printRecord(ctx.format(), {{"wiegand_format", nameOf(kWiegand, w.format)},
                             {"wiegand_interval", w.outputInterval},
                             {"pulse_width", w.pulseWidth},
                             {"pulse_interval", w.pulseInterval},
                             {"mode", nameOf({"answer", "active"}, m.mode)},
                             {"protocol", m.iso6B ? "6b" : "g2"},
                             {"output", m.serialOutput ? "serial" : "wiegand"},
                             {"buzzer", m.buzzer ? "on" : "off"},
                             {"area", nameOf(kAreas, m.area)},
                             {"start", m.startAddress},
                             {"count", m.readCount}});
  return exitcode::kOk;
}

// setMode and setWiegand both end here, so after a write the output is what the reader now
// reports, not what was sent.
int get(Context &ctx) {
  return print(ctx, ctx.reader().workMode());
}

struct ModeOptions {
  int mode = -1, protocol = -1, output = -1, buzzer = -1, area = -1;
  long start = kUnset, count = kUnset;
};

// Reads the current work-mode settings first and changes only the fields given, so a partial set
// keeps the rest. The -1 and kUnset values mark options that were not given.
int setMode(Context &ctx, const ModeOptions &o) {
  if (o.mode < 0 && o.protocol < 0 && o.output < 0 && o.buzzer < 0 && o.area < 0 &&
      o.start == kUnset && o.count == kUnset)
    throw InputError(
        "nothing to set: give --mode, --protocol, --output, --buzzer, --area, "
        "--start or --count");
  korvane::Reader &reader = ctx.reader();
  WorkModeSettings m = reader.workMode().workMode;
  if (o.mode >= 0) m.mode = static_cast<WorkModeSettings::Mode>(o.mode);
  // The choice indexes are g2 = 0 and 6b = 1, and for --output wiegand = 0 and serial = 1.
  if (o.protocol >= 0) m.iso6B = o.protocol == 1;
  if (o.output >= 0) m.serialOutput = o.output == 1;
  // The --buzzer choices are listed as on, off, so index 0 means on.
  if (o.buzzer >= 0) m.buzzer = o.buzzer == 0;  // on, off
  if (o.area >= 0) m.area = static_cast<WorkModeSettings::Area>(o.area);
  if (o.start != kUnset) m.startAddress = static_cast<uint8_t>(o.start);
  if (o.count != kUnset) m.readCount = static_cast<uint8_t>(o.count);
  reader.setWorkMode(m);
  return get(ctx);
}

struct WiegandOptions {
  int bits = -1, order = -1;
  long interval = kUnset, pulseWidth = kUnset, pulseInterval = kUnset;
};

int setWiegand(Context &ctx, const WiegandOptions &o) {
  if (o.bits < 0 && o.order < 0 && o.interval == kUnset && o.pulseWidth == kUnset &&
      o.pulseInterval == kUnset)
    throw InputError(
        "nothing to set: give --bits, --order, --interval, --pulse-width or "
        "--pulse-interval");
  korvane::Reader &reader = ctx.reader();
  // This is the same read-modify-write, applied to the Wiegand half.
  WiegandSettings w = reader.workMode().wiegand;
  // Format code: bit 0 the 34-bit format, bit 1 LSB first.
  unsigned format = static_cast<unsigned>(w.format) & 3;
  // --bits (26 = 0, 34 = 1) replaces bit 0 and keeps the order bit, so 26-lsb (2) with --bits 34
  // gives 3, which is 34-lsb.
  if (o.bits >= 0) format = (format & 2) | static_cast<unsigned>(o.bits);
  // --order (msb = 0, lsb = 1) replaces bit 1 and keeps the size bit, so 34-msb (1) with --order
  // lsb gives 3.
  if (o.order >= 0) format = (format & 1) | (static_cast<unsigned>(o.order) << 1);
  w.format = static_cast<WiegandSettings::Format>(format);
  if (o.interval != kUnset) w.outputInterval = static_cast<uint8_t>(o.interval);
  if (o.pulseWidth != kUnset) w.pulseWidth = static_cast<uint8_t>(o.pulseWidth);
  if (o.pulseInterval != kUnset) w.pulseInterval = static_cast<uint8_t>(o.pulseInterval);
  reader.setWiegand(w);
  return get(ctx);
}

// A seconds value of 0 means the monitor runs until Ctrl-C.
struct MonitorOptions {
  bool frames = false;
  double seconds = 0;
};

// After this long without data the reader is asked whether it is in active
// mode at all.
constexpr auto kQuietBeforeHint = std::chrono::milliseconds(500);

// Prints the raw bytes as they come, or cut into reports: Len, Adr, Cmd,
// Status, data, CRC.
int monitor(Context &ctx, const MonitorOptions &o) {
  installStopHandler();
  korvane::Reader &reader = ctx.reader();
  const auto start = std::chrono::steady_clock::now();
  // This is a one-shot flag: the mode query below runs at most once, and never runs if data
  // arrives first.
  bool asked = false;
  // A single splitter serves the whole loop, so each read is fed into the same stream of reports.
  korvane::ActiveReportSplitter reports;
  bool header = true;
  auto emit = [&](const std::vector<Field> &fields) {
    printLine(ctx.format(), fields, header);
    header = false;
  };
  while (!stopRequested()) {
    const Bytes data = reader.readActiveData();
    if (!data.empty()) {
      asked = true;  // data comes: no need to ask
      const std::string time = isoTime(WallClock::now());
      if (!o.frames) {
        emit({{"time", time}, {"data", korvane::hexText(data, " ")}});
      } else {
        for (const korvane::ActiveReport &report : reports.feed(data))
          emit({{"time", time},
                {"address", hexCell(report.address)},
                {"data", korvane::hexText(report.data)}});
      }
    }
    // After 500 ms with no data, the reader is asked once for its work mode. The error_code
    // overload is used so that a failed query prints nothing and does not end the monitor.
    if (!asked && std::chrono::steady_clock::now() - start >= kQuietBeforeHint) {
      asked = true;
      std::error_code failed;
      const WorkModeSettings m = reader.workMode(failed).workMode;
      // The answer-mode hint is checked first; the output hint is given only for a reader already
      // in active mode.
      if (!failed && m.mode != WorkModeSettings::Mode::Active)
        std::cerr << "korvane: " << ctx.where()
                  << ": the reader is in answer mode, not active mode, and sends nothing by "
                     "itself; set it with: korvane workmode set --mode active --output serial"
                  << std::endl;
      else if (!failed && !m.serialOutput)
        std::cerr << "korvane: " << ctx.where()
                  << ": the reader reports on its Wiegand output, not on this line; set it "
                     "with: korvane workmode set --output serial"
                  << std::endl;
    }
    // Running out of --seconds returns kOk, while Ctrl-C leaves the loop and returns signalStatus.
    if (o.seconds > 0 &&
        std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(o.seconds))
      return exitcode::kOk;
    // A 20 ms pause between polls keeps the loop from spinning while no data comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return signalStatus(o.seconds == 0);
}

}  // namespace

// Registers workmode get and set, wiegand set and monitor. Each option struct is held in a
// shared_ptr captured by its lambda, so the values filled in by parsing are still there when the
// verb runs.
void addWorkModeVerbs(CLI::App &app, Registry &registry) {
  CLI::App *workmode = app.add_subcommand("workmode", "answer or active mode and what it reports");
  workmode->require_subcommand(1);
  registry.add(workmode->add_subcommand("get", "the work-mode and Wiegand settings"), get);
  {
    auto o = std::make_shared<ModeOptions>();
    CLI::App *verb =
        workmode->add_subcommand("set", "change work-mode settings; others stay as they are");
    // The order of each choice list sets the index that setMode maps to a setting, so reordering a
    // list changes what the value means.
    addChoice(verb, "--mode", o->mode, {"answer", "active"},
              "answer commands only, or also inventory and report by itself");
    addChoice(verb, "--protocol", o->protocol, {"g2", "6b"}, "tags that active mode reads");
    addChoice(verb, "--output", o->output, {"wiegand", "serial"}, "where active mode reports");
    addChoice(verb, "--buzzer", o->buzzer, {"on", "off"}, "beep on each tag read");
    addChoice(verb, "--area", o->area, kAreas, "memory that active mode reports");
    addNumber(verb, "--start", o->start, 0, 255, "start address in the area");
    addNumber(verb, "--count", o->count, 1, 255, "read count");
    registry.add(verb, [o](Context &ctx) { return setMode(ctx, *o); });
  }
  {
    CLI::App *wiegand = app.add_subcommand("wiegand", "Wiegand output");
    wiegand->require_subcommand(1);
    auto o = std::make_shared<WiegandOptions>();
    CLI::App *verb =
        wiegand->add_subcommand("set", "change Wiegand settings; others stay as they are");
    // The choice indexes here are the format bit values used by setWiegand: 34 is 1 and lsb is 1.
    addChoice(verb, "--bits", o->bits, {"26", "34"}, "Wiegand format: 26 or 34 bits");
    addChoice(verb, "--order", o->order, {"msb", "lsb"},
              "bit order: most or least significant first");
    addNumber(verb, "--interval", o->interval, 0, 255, "data output interval");
    addNumber(verb, "--pulse-width", o->pulseWidth, 1, 255, "pulse width");
    addNumber(verb, "--pulse-interval", o->pulseInterval, 1, 255, "pulse interval");
    registry.add(verb, [o](Context &ctx) { return setWiegand(ctx, *o); });
  }
  {
    auto o = std::make_shared<MonitorOptions>();
    CLI::App *verb = app.add_subcommand(
        "monitor", "data a reader in active mode sends by itself, as hex lines (Ctrl-C stops)");
    verb->add_flag("--frames", o->frames, "cut the bytes into reports: address and data");
    addSeconds(verb, "--seconds", o->seconds, "stop after this many seconds");
    registry.add(verb, [o](Context &ctx) { return monitor(ctx, *o); });
  }
}

}  // namespace korvane::cli
