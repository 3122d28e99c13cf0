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

const std::vector<std::vector<std::string>> kWiegand = {
    {"26-msb"}, {"34-msb"}, {"26-lsb"}, {"34-lsb"}};
const std::vector<std::vector<std::string>> kAreas = {
    {"password", "reserved"}, {"epc"}, {"tid"}, {"user"}, {"inventory"}};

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
  printRecord(ctx.format(), {{"wiegand_format", s.wiegand[0] < 4 ? Json(kWiegand[s.wiegand[0]][0])
                                                                 : Json(s.wiegand[0])},
                             {"wiegand_interval", s.wiegand[1]},
                             {"pulse_width", s.wiegand[2]},
                             {"pulse_interval", s.wiegand[3]},
                             {"mode", s.mode[0] == 1   ? "active"
                                      : s.mode[0] == 0 ? "answer"
                                                       : std::to_string(s.mode[0])},
                             {"protocol", s.mode[1] & 0x01 ? "6b" : "g2"},
                             {"output", s.mode[1] & 0x02 ? "serial" : "wiegand"},
                             {"buzzer", s.mode[1] & 0x04 ? "off" : "on"},
                             {"area", area < kAreas.size() ? Json(kAreas[area][0]) : Json(area)},
                             {"start", s.mode[3]},
                             {"count", s.mode[4]}});
  return exitcode::kOk;
}

struct ModeOptions {
  std::string mode, protocol, output, buzzer, area, start, count;
};

int setMode(Context &ctx, const ModeOptions &o) {
  // Every value is checked before the current settings are read.
  std::optional<unsigned> mode, protocol, output, buzzer, area, start, count;
  if (!o.mode.empty()) mode = parseChoice(o.mode, "mode", {{"answer"}, {"active"}});
  if (!o.protocol.empty()) protocol = parseChoice(o.protocol, "protocol", {{"g2", "epc"}, {"6b"}});
  if (!o.output.empty()) output = parseChoice(o.output, "output", {{"wiegand"}, {"serial"}});
  if (!o.buzzer.empty()) buzzer = parseChoice(o.buzzer, "buzzer", {{"on"}, {"off"}});
  if (!o.area.empty()) area = parseChoice(o.area, "area", kAreas);
  if (!o.start.empty()) start = parseNumber(o.start, "--start", 0, 255);
  if (!o.count.empty()) count = parseNumber(o.count, "--count", 1, 255);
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
  bit(output, 0x02);
  bit(buzzer, 0x04);
  if (area) s.mode[2] = static_cast<uint8_t>(*area);
  if (start) s.mode[3] = static_cast<uint8_t>(*start);
  if (count) s.mode[4] = static_cast<uint8_t>(*count);
  s.mode[5] = 0;
  ctx.check("SetWorkMode", SetWorkMode(ctx.address(), s.mode, ctx.port()));
  return get(ctx);
}

struct WiegandOptions {
  std::string format, order, interval, pulseWidth, pulseInterval;
};

int setWiegand(Context &ctx, const WiegandOptions &o) {
  std::optional<unsigned> bits, order, interval, width, gap;
  if (!o.format.empty()) bits = parseChoice(o.format, "Wiegand format", {{"26"}, {"34"}});
  if (!o.order.empty()) order = parseChoice(o.order, "bit order", {{"msb"}, {"lsb"}});
  if (!o.interval.empty()) interval = parseNumber(o.interval, "--interval", 0, 255);
  if (!o.pulseWidth.empty()) width = parseNumber(o.pulseWidth, "--pulse-width", 1, 255);
  if (!o.pulseInterval.empty()) gap = parseNumber(o.pulseInterval, "--pulse-interval", 1, 255);
  if (!bits && !order && !interval && !width && !gap)
    throw InputError(
        "nothing to set: give --format, --order, --interval, --pulse-width or "
        "--pulse-interval");
  Settings s = current(ctx);
  // Mode byte: bit 0 the 34-bit format, bit 1 LSB first.
  unsigned wiegand = s.wiegand[0] & 3;
  if (bits) wiegand = (wiegand & 2) | *bits;
  if (order) wiegand = (wiegand & 1) | (*order << 1);
  if (interval) s.wiegand[1] = static_cast<uint8_t>(*interval);
  if (width) s.wiegand[2] = static_cast<uint8_t>(*width);
  if (gap) s.wiegand[3] = static_cast<uint8_t>(*gap);
  ctx.check("SetWGParameter", SetWGParameter(ctx.address(), static_cast<unsigned char>(wiegand),
                                             s.wiegand[1], s.wiegand[2], s.wiegand[3], ctx.port()));
  return get(ctx);
}

struct MonitorOptions {
  bool frames = false;
  std::string seconds;
};

// Prints the raw bytes as they come, or cut into reports: Len, Adr, Cmd,
// Status, data, CRC.
int monitor(Context &ctx, const MonitorOptions &o) {
  const unsigned seconds = o.seconds.empty() ? 0 : parseNumber(o.seconds, "--seconds", 1, 10000000);
  installStopHandler();
  const int port = ctx.port();
  const auto start = std::chrono::steady_clock::now();
  Bytes pending;
  bool header = false;
  auto emit = [&](const std::vector<std::pair<std::string, Json>> &fields) {
    if (ctx.format() == Format::JsonText) {
      Json object = Json::object();
      for (const auto &[name, value] : fields) object[name] = value;
      std::cout << object.dump() << '\n';
    } else if (ctx.format() == Format::Csv) {
      if (!header)
        for (size_t i = 0; i < fields.size(); ++i)
          std::cout << (i ? "," : "") << fields[i].first << (i + 1 == fields.size() ? "\n" : "");
      for (size_t i = 0; i < fields.size(); ++i)
        std::cout << (i ? "," : "") << csvField(fields[i].second);
      std::cout << '\n';
    } else {
      for (size_t i = 0; i < fields.size(); ++i)
        std::cout << (i ? "  " : "") << textOf(fields[i].second);
      std::cout << '\n';
    }
    header = true;
    std::cout.flush();
  };
  while (!stopRequested()) {
    unsigned char data[1000];
    int length = 0;
    const int result = ReadActiveModeData(data, &length, port);
    if (result != 0 && result != 0x0E) throw CallFailed("ReadActiveModeData", result, -1);
    if (result == 0 && length > 0) {
      const std::string time = isoTime(WallClock::now());
      if (!o.frames) {
        emit({{"time", time}, {"data", hexString(data, length, " ")}});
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
                {"address", hexByte(pending[1])},
                {"data", hexString(pending.data() + 4, size - 6)}});
          pending.erase(pending.begin(), pending.begin() + static_cast<long>(size));
        }
      }
    }
    if (seconds && std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exitcode::kOk;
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
    verb->add_option("--mode", o->mode, "answer or active");
    verb->add_option("--protocol", o->protocol, "g2 or 6b");
    verb->add_option("--output", o->output, "serial or wiegand");
    verb->add_option("--buzzer", o->buzzer, "on or off");
    verb->add_option("--area", o->area, "password, epc, tid, user or inventory");
    verb->add_option("--start", o->start, "start address");
    verb->add_option("--count", o->count, "read count, from 1");
    registry.add(verb, [o](Context &ctx) { return setMode(ctx, *o); });
  }
  {
    CLI::App *wiegand = app.add_subcommand("wiegand", "Wiegand output");
    wiegand->require_subcommand(1);
    auto o = std::make_shared<WiegandOptions>();
    CLI::App *verb =
        wiegand->add_subcommand("set", "change Wiegand settings; others stay as they are");
    verb->add_option("--format", o->format, "26 or 34 bits");
    verb->add_option("--order", o->order, "msb or lsb first");
    verb->add_option("--interval", o->interval, "data output interval");
    verb->add_option("--pulse-width", o->pulseWidth, "pulse width, from 1");
    verb->add_option("--pulse-interval", o->pulseInterval, "pulse interval, from 1");
    registry.add(verb, [o](Context &ctx) { return setWiegand(ctx, *o); });
  }
  {
    auto o = std::make_shared<MonitorOptions>();
    CLI::App *verb = app.add_subcommand(
        "monitor", "data a reader in active mode sends by itself, as hex lines (Ctrl-C stops)");
    verb->add_flag("--frames", o->frames, "cut the bytes into reports: address and data");
    verb->add_option("--seconds", o->seconds, "stop after S seconds");
    registry.add(verb, [o](Context &ctx) { return monitor(ctx, *o); });
  }
}

}  // namespace korvane::cli
