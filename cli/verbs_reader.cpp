// Ports and the reader's own settings: ports, info, set, defaults.
#include <unistd.h>

#include <cerrno>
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

const std::vector<std::vector<std::string>> kBandNames = {
    {"user"}, {"chinese", "chinese2", "china"}, {"us"}, {"korean", "korea"}};

std::string megahertz(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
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
  ctx.beginTraffic();
  std::vector<std::vector<Json>> rows;
  for (int port = 1; port <= 12; ++port) {
    const std::string device = deviceOf(port);
    const bool present = ::access(device.c_str(), F_OK) == 0;
    Json reader = nullptr;
    const char *state = "absent";
    if (present) {
      unsigned char address = 0xFF;
      int index = -1;
      const int result = OpenComPort(port, &address, ctx.baudCode(), &index);
      const int error = errno;
      if (result == 0) {
        reader = hexByte(address);
        CloseSpecComPort(port);
      }
      state = result == 0 ? "reader" : portStateOf(error);
      ctx.echo();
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
  std::vector<std::pair<std::string, Json>> fields = {
      {"port", "COM" + std::to_string(port)},
      {"address", hexByte(*ctx.address())},
      {"type", hexByte(type)},
      {"model", modelName(type)},
      {"version", twoDigits(version[0]) + "." + twoDigits(version[1])},
      {"protocols", protocolList},
      {"power_dbm", power},
      {"scan_time_ms", scan * 100},
      {"band", bandCode < 4 ? Json(kBands[bandCode].name) : Json(bandCode)},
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
  std::string address, power, band, min, max, baud, scanTime;
};

int set(Context &ctx, const SetOptions &options) {
  std::optional<unsigned char> address, power, scanTime, baudCode, dmax, dmin;
  std::vector<std::pair<std::string, Json>> written;
  if (!options.address.empty())
    address = static_cast<unsigned char>(parseHexNumber(options.address, "new address", 0xFE));
  if (!options.power.empty())
    power = static_cast<unsigned char>(parseNumber(options.power, "--power", 0, 30));
  if (!options.band.empty()) {
    const unsigned code = parseChoice(options.band, "band", kBandNames);
    const Band &band = kBands[code];
    const unsigned low =
        options.min.empty() ? 0 : parseNumber(options.min, "--min", 0, band.channels - 1);
    const unsigned high = options.max.empty()
                              ? band.channels - 1
                              : parseNumber(options.max, "--max", 0, band.channels - 1);
    if (low > high) throw InputError("--min is above --max");
    dmax = static_cast<unsigned char>(((code >> 2) & 3) << 6 | high);
    dmin = static_cast<unsigned char>((code & 3) << 6 | low);
  } else if (!options.min.empty() || !options.max.empty()) {
    throw InputError("--min and --max are channels of a band: give --band too");
  }
  if (!options.scanTime.empty())
    scanTime = static_cast<unsigned char>(parseNumber(options.scanTime, "--scan-time", 3, 255));
  if (!options.baud.empty())
    baudCode = baudCodeOf(parseNumber(options.baud, "--baud", 0, 1000000), "--baud");
  if (!address && !power && !dmax && !scanTime && !baudCode)
    throw InputError("nothing to set: give --address, --power, --band, --scan-time or --baud");

  const int port = ctx.port();
  if (address) {
    unsigned char value = *address;
    ctx.check("WriteComAdr", WriteComAdr(ctx.address(), &value, port));
    written.push_back({"address", hexByte(value)});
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
  printRecord(ctx.format(), {{"address", hexByte(address)},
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
  verb->add_option("--address", options->address, "new reader address, hex 00 to FE");
  verb->add_option("--power", options->power, "output power, 0 to 30 dBm");
  verb->add_option("--band", options->band, "user, chinese, us or korean (or 0 to 3)");
  verb->add_option("--min", options->min, "lowest channel of the band (default its first)");
  verb->add_option("--max", options->max, "highest channel of the band (default its last)");
  verb->add_option("--baud", options->baud, "new bit rate; the line follows it");
  verb->add_option("--scan-time", options->scanTime, "inventory scan time, 3 to 255 x 100 ms");
  registry.add(verb, [options](Context &ctx) { return set(ctx, *options); });

  registry.add(app.add_subcommand("defaults",
                                  "factory settings: address 00, 30 dBm, user band 902.6 to "
                                  "927.4 MHz, 57600 bit/s, scan time 1 s"),
               defaults);
}

}  // namespace korvane::cli
