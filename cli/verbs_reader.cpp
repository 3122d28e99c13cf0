// Ports and the reader's own settings: ports, info, set, defaults.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "Korvane.h"
#include "verbs.h"

namespace korvane::cli {

namespace {

struct Band {
  const char *name;
  double first;  // MHz
  double step;
  unsigned channels;
};

constexpr Band kBands[] = {{"User band", 902.6, 0.4, 63},
                           {"Chinese band2", 920.125, 0.25, 20},
                           {"US band", 902.75, 0.5, 50},
                           {"Korean band", 917.1, 0.2, 32}};

const std::vector<std::string> kBandNames = {"user", "chinese", "us", "korean"};
constexpr long kMostChannels = 63;

// Channel frequencies are multiples of 1 kHz.
double megahertz(double value) {
  return std::round(value * 1000) / 1000;
}

std::string modelName(unsigned type) {
  switch (type) {
    case 3:
      return "Pelmark";
    case 6:
      return "Korvane";
    case 9:
    case 0x89:
      return "Sundrel";
    default:
      return "";
  }
}

std::string twoDigits(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u", value);
  return text;
}

int ports(Context &ctx) {
  std::vector<std::vector<Cell>> rows;
  for (int port = 1; port <= 12; ++port) {
    const std::string device = deviceOf(port);
    const bool present = ::access(device.c_str(), F_OK) == 0;
    Cell reader = nullptr;
    const char *state = "absent";
    if (present) {
      unsigned char address = 0xFF;
      int index = -1;
      errno = 0;
      const int result = OpenComPort(port, &address, ctx.baudCode(), &index);
      const int error = errno;
      if (result == 0) {
        reader = hexCell(address);
        CloseSpecComPort(port);
      }
      state = result == 0 ? "reader" : portStateOf(error);
    }
    rows.push_back({"COM" + std::to_string(port), device, state, reader});
  }
  printTable(ctx.format(), {"port", "device", "state", "address"}, rows);
  return exitcode::kOk;
}

int info(Context &ctx) {
  unsigned char version[2] = {}, type = 0, protocols[2] = {}, dmax = 0, dmin = 0, power = 0,
                scan = 0;
  const int port = ctx.port();
  ctx.check("GetReaderInformation", GetReaderInformation(ctx.address(), version, &type, protocols,
                                                         &dmax, &dmin, &power, &scan, port));
  const unsigned bandCode = (dmax >> 6) * 4 + (dmin >> 6);
  Json protocolList = Json::array();
  if (protocols[0] & 0x02) protocolList = {"EPC C1G2", "ISO 18000-6B"};
  std::vector<Field> fields = {{"port", "COM" + std::to_string(port)},
                               {"address", hexCell(*ctx.address())},
                               {"type", hexCell(type)},
                               {"model", modelName(type)},
                               {"version", twoDigits(version[0]) + "." + twoDigits(version[1])},
                               {"protocols", protocolList},
                               {"power_dbm", power},
                               {"scan_time_ms", scan * 100},
                               {"band", bandCode < 4 ? Json(kBands[bandCode].name) : Json(nullptr)},
                               {"band_code", bandCode},
                               {"min_channel", dmin & 0x3F},
                               {"max_channel", dmax & 0x3F}};
  if (bandCode < 4) {
    const Band &band = kBands[bandCode];
    fields.push_back({"min_mhz", megahertz(band.first + band.step * (dmin & 0x3F))});
    fields.push_back({"max_mhz", megahertz(band.first + band.step * (dmax & 0x3F))});
  }
  printRecord(ctx.format(), fields);
  return exitcode::kOk;
}

struct SetOptions {
  long address = kUnset, power = kUnset, min = kUnset, max = kUnset, baud = kUnset,
       scanTime = kUnset;
  int band = -1;
};

int set(Context &ctx, const SetOptions &options) {
  std::optional<unsigned char> address, power, scanTime, baudCode, dmax, dmin;
  std::vector<Field> written;
  if (options.address != kUnset) address = static_cast<unsigned char>(options.address);
  if (options.power != kUnset) power = static_cast<unsigned char>(options.power);
  if (options.band >= 0) {
    const auto code = static_cast<unsigned>(options.band);
    const Band &band = kBands[code];
    const long last = band.channels - 1;
    for (const auto &[name, value] : {std::pair{"--min", options.min}, {"--max", options.max}})
      if (value > last)
        throw InputError(std::string(name) + " " + std::to_string(value) +
                         " is out of range 0 to " + std::to_string(last) + " for the " + band.name);
    const long low = options.min == kUnset ? 0 : options.min;
    const long high = options.max == kUnset ? last : options.max;
    if (low > high) throw InputError("--min is above --max");
    dmax = static_cast<unsigned char>(((code >> 2) & 3) << 6 | static_cast<unsigned>(high));
    dmin = static_cast<unsigned char>((code & 3) << 6 | static_cast<unsigned>(low));
  } else if (options.min != kUnset || options.max != kUnset) {
    throw InputError("--min and --max are channels of a band: give --band too");
  }
  if (options.scanTime != kUnset) scanTime = static_cast<unsigned char>(options.scanTime);
  if (options.baud != kUnset) baudCode = baudCodeOf(static_cast<unsigned>(options.baud));
  if (!address && !power && !dmax && !scanTime && !baudCode)
    throw InputError(
        "nothing to set: give --new-address, --power, --band, --scan-time or --new-baud");

  const int port = ctx.port();
  if (address) {
    unsigned char value = *address;
    ctx.check("WriteComAdr", WriteComAdr(ctx.address(), &value, port));
    written.push_back({"address", hexCell(value)});
  }
  if (power) {
    ctx.check("SetPowerDbm", SetPowerDbm(ctx.address(), *power, port));
    written.push_back({"power_dbm", *power});
  }
  if (dmax) {
    unsigned char high = *dmax, low = *dmin;
    ctx.check("Writedfre", Writedfre(ctx.address(), &high, &low, port));
    const unsigned code = (high >> 6) * 4 + (low >> 6);
    written.push_back({"band", kBands[code].name});
    written.push_back({"min_channel", low & 0x3F});
    written.push_back({"max_channel", high & 0x3F});
  }
  if (scanTime) {
    unsigned char value = *scanTime;
    ctx.check("WriteScanTime", WriteScanTime(ctx.address(), &value, port));
    written.push_back({"scan_time_ms", value * 100});
  }
  if (baudCode) {  // last: the line changes rate with it
    unsigned char value = *baudCode;
    ctx.check("Writebaud", Writebaud(ctx.address(), &value, port));
    written.push_back({"baud", bitRateOf(value)});
  }
  printRecord(ctx.format(), written);
  return exitcode::kOk;
}

int defaults(Context &ctx) {
  const int port = ctx.port();
  unsigned char address = 0x00, dmax = 0x3E, dmin = 0x00, baud = 5, scan = 10;
  ctx.check("WriteComAdr", WriteComAdr(ctx.address(), &address, port));
  ctx.check("SetPowerDbm", SetPowerDbm(ctx.address(), 30, port));
  ctx.check("Writedfre", Writedfre(ctx.address(), &dmax, &dmin, port));
  ctx.check("Writebaud", Writebaud(ctx.address(), &baud, port));
  ctx.check("WriteScanTime", WriteScanTime(ctx.address(), &scan, port));
  printRecord(ctx.format(), {{"address", hexCell(address)},
                             {"power_dbm", 30},
                             {"band", kBands[0].name},
                             {"min_channel", 0},
                             {"max_channel", 62},
                             {"baud", 57600},
                             {"scan_time_ms", 1000}});
  return exitcode::kOk;
}

}  // namespace

void addReaderVerbs(CLI::App &app, Registry &registry) {
  registry.add(app.add_subcommand("ports", "COM1 to COM12: device, and whether a reader answers"),
               ports);
  registry.add(app.add_subcommand("info", "the reader's model, version, address, power, band"),
               info);

  auto options = std::make_shared<SetOptions>();
  CLI::App *verb = app.add_subcommand(
      "set", "write reader settings (address, power, frequency, scan time, then bit rate)");
  addHexNumber(verb, "--new-address", options->address, 0xFE, "new reader address");
  addNumber(verb, "--power", options->power, 0, 30, "output power in dBm");
  addChoice(verb, "--band", options->band, kBandNames,
            "frequency band: user 902.6 MHz + 0.4 MHz steps, chinese 920.125 + 0.25, "
            "us 902.75 + 0.5, korean 917.1 + 0.2");
  addNumber(verb, "--min", options->min, 0, kMostChannels - 1,
            "lowest channel of the band (default its first)");
  addNumber(verb, "--max", options->max, 0, kMostChannels - 1,
            "highest channel of the band (default its last)");
  addNumberChoice(verb, "--new-baud", options->baud, bitRates(),
                  "new bit rate; the line follows it");
  addNumber(verb, "--scan-time", options->scanTime, 3, 255, "inventory scan time, x 100 ms");
  registry.add(verb, [options](Context &ctx) { return set(ctx, *options); });

  registry.add(app.add_subcommand("defaults",
                                  "factory settings: address 00, 30 dBm, user band 902.6 to "
                                  "927.4 MHz, 57600 bit/s, scan time 1 s"),
               defaults);
}

}  // namespace korvane::cli
