// The reader's autonomous work: work mode, Wiegand output and the data a
// reader in active mode sends by itself.
#include <cstring>
#include <iostream>
#include <optional>
#include <thread>

#include "Korvane.h"
#include "verbs.h"

namespace korvane::cli {

namespace {

const std::vector<std::string> kWiegand = {"26-msb", "34-msb", "26-lsb", "34-lsb"};
const std::vector<std::string> kAreas = {"password", "epc", "tid", "user", "inventory"};
constexpr unsigned char kActiveMode = 1;
constexpr unsigned char kSerialOutput = 0x02;  // bit of the mode state byte

// A name from `names`, or null for a value the tool has no name for.
Json nameOf(const std::vector<std::string> &names, unsigned value) {
  return value < names.size() ? Json(names[value]) : Json(nullptr);
}

// The four Wiegand bytes and work-mode bytes 0 to 4, as the reader keeps them.
struct Settings {
  uint8_t wiegand[4];
  uint8_t mode[6];
};

Settings current(Context &ctx) {
  unsigned char answer[256] = {};
  const int port = ctx.port();
  ctx.check("GetWorkModeParameter", GetWorkModeParameter(ctx.address(), answer, port));
  Settings s{};
  std::memcpy(s.wiegand, answer, 4);
  std::memcpy(s.mode, answer + 4, 5);
  return s;
}

int get(Context &ctx) {
  const Settings s = current(ctx);
  const unsigned area = s.mode[2];
  printRecord(ctx.format(), {{"wiegand_format", nameOf(kWiegand, s.wiegand[0])},
                             {"wiegand_interval", s.wiegand[1]},
                             {"pulse_width", s.wiegand[2]},
                             {"pulse_interval", s.wiegand[3]},
                             {"mode", nameOf({"answer", "active"}, s.mode[0])},
                             {"protocol", s.mode[1] & 0x01 ? "6b" : "g2"},
                             {"output", s.mode[1] & 0x02 ? "serial" : "wiegand"},
                             {"buzzer", s.mode[1] & 0x04 ? "off" : "on"},
                             {"area", nameOf(kAreas, area)},
                             {"start", s.mode[3]},
                             {"count", s.mode[4]}});
  return exitcode::kOk;
}

struct ModeOptions {
  int mode = -1, protocol = -1, output = -1, buzzer = -1, area = -1;
  long start = kUnset, count = kUnset;
};

int setMode(Context &ctx, const ModeOptions &o) {
  auto given = [](int choice) {
    return choice >= 0 ? std::optional<unsigned>(choice) : std::nullopt;
  };
  auto givenNumber = [](long value) {
    return value != kUnset ? std::optional<unsigned>(value) : std::nullopt;
  };
  const std::optional<unsigned> mode = given(o.mode), protocol = given(o.protocol),
                                output = given(o.output), buzzer = given(o.buzzer),
                                area = given(o.area), start = givenNumber(o.start),
                                count = givenNumber(o.count);
  if (!mode && !protocol && !output && !buzzer && !area && !start && !count)
    throw InputError(
        "nothing to set: give --mode, --protocol, --output, --buzzer, --area, "
        "--start or --count");
  Settings s = current(ctx);
  auto bit = [&](std::optional<unsigned> value, uint8_t mask) {
    if (value) s.mode[1] = static_cast<uint8_t>(*value ? s.mode[1] | mask : s.mode[1] & ~mask);
  };
  if (mode) s.mode[0] = static_cast<uint8_t>(*mode);
  bit(protocol, 0x01);
  bit(output, kSerialOutput);
  bit(buzzer, 0x04);
  if (area) s.mode[2] = static_cast<uint8_t>(*area);
  if (start) s.mode[3] = static_cast<uint8_t>(*start);
  if (count) s.mode[4] = static_cast<uint8_t>(*count);
  s.mode[5] = 0;
  ctx.check("SetWorkMode", SetWorkMode(ctx.address(), s.mode, ctx.port()));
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
  Settings s = current(ctx);
  // Mode byte: bit 0 the 34-bit format, bit 1 LSB first.
  unsigned wiegand = s.wiegand[0] & 3;
  if (o.bits >= 0) wiegand = (wiegand & 2) | static_cast<unsigned>(o.bits);
  if (o.order >= 0) wiegand = (wiegand & 1) | (static_cast<unsigned>(o.order) << 1);
  if (o.interval != kUnset) s.wiegand[1] = static_cast<uint8_t>(o.interval);
  if (o.pulseWidth != kUnset) s.wiegand[2] = static_cast<uint8_t>(o.pulseWidth);
  if (o.pulseInterval != kUnset) s.wiegand[3] = static_cast<uint8_t>(o.pulseInterval);
  ctx.check("SetWGParameter", SetWGParameter(ctx.address(), static_cast<unsigned char>(wiegand),
                                             s.wiegand[1], s.wiegand[2], s.wiegand[3], ctx.port()));
  return get(ctx);
}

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
  const int port = ctx.port();
  const auto start = std::chrono::steady_clock::now();
  bool asked = false;
  Bytes pending;
  bool header = true;
  auto emit = [&](const std::vector<Field> &fields) {
    printLine(ctx.format(), fields, header);
    header = false;
  };
  while (!stopRequested()) {
    unsigned char data[1000];
    int length = 0;
    const int result = ReadActiveModeData(data, &length, port);
    if (result != 0 && result != KORVANE_NO_ACTIVE_DATA) ctx.fail("ReadActiveModeData", result);
    if (result == 0 && length > 0) {
      asked = true;  // data comes: no need to ask
      const std::string time = isoTime(WallClock::now());
      if (!o.frames) {
        emit({{"time", time}, {"data", hexString(data, static_cast<size_t>(length), " ")}});
      } else {
        pending.insert(pending.end(), data, data + length);
        while (!pending.empty() && pending.size() >= pending[0] + 1u) {
          const size_t size = pending[0] + 1u;
          unsigned char copy[260];
          std::memcpy(copy, pending.data(), size);
          if (size < 6 || CheckCRC(copy, static_cast<int>(size)) != 0) {
            pending.erase(pending.begin());  // out of step: look for the next report
            continue;
          }
          emit({{"time", time},
                {"address", hexCell(pending[1])},
                {"data", hexString(pending.data() + 4, size - 6)}});
          pending.erase(pending.begin(), pending.begin() + static_cast<long>(size));
        }
      }
    }
    if (!asked && std::chrono::steady_clock::now() - start >= kQuietBeforeHint) {
      asked = true;
      unsigned char answer[256] = {};
      const int mode = GetWorkModeParameter(ctx.address(), answer, port);
      // Work-mode bytes follow the four Wiegand bytes.
      const unsigned char workMode = answer[4], state = answer[5];
      if (mode == 0 && workMode != kActiveMode)
        std::cerr << "korvane: " << ctx.where()
                  << ": the reader is in answer mode, not active mode, and sends nothing by "
                     "itself; set it with: korvane workmode set --mode active --output serial"
                  << std::endl;
      else if (mode == 0 && !(state & kSerialOutput))
        std::cerr << "korvane: " << ctx.where()
                  << ": the reader reports on its Wiegand output, not on this line; set it "
                     "with: korvane workmode set --output serial"
                  << std::endl;
    }
    if (o.seconds > 0 &&
        std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(o.seconds))
      return exitcode::kOk;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return signalStatus(o.seconds == 0);
}

}  // namespace

void addWorkModeVerbs(CLI::App &app, Registry &registry) {
  CLI::App *workmode = app.add_subcommand("workmode", "answer or active mode and what it reports");
  workmode->require_subcommand(1);
  registry.add(workmode->add_subcommand("get", "the work-mode and Wiegand settings"), get);
  {
    auto o = std::make_shared<ModeOptions>();
    CLI::App *verb =
        workmode->add_subcommand("set", "change work-mode settings; others stay as they are");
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
