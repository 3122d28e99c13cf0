// SPDX-License-Identifier: MIT
// Ports and the reader's own settings: ports, info, set, defaults.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "korvane_domain.h"
#include "verbs.h"

namespace korvane::cli {

namespace {

// A copy of korvane::bandNames() that bandHelp indexes in step with domain::kBandPlans, so name i
// belongs to plan i, and defaultsHelp indexes it by a plan's code; --band stores an index into
// this list.
const std::vector<std::string> kBandNames(korvane::bandNames().begin(), korvane::bandNames().end());

// Computed at compile time as the largest channel count of any band plan, so --min and --max can
// be bounded before the band is known; set() then checks them against the chosen band.
constexpr long mostChannels() {
  long most = 0;
  for (const auto &plan : domain::kBandPlans) most = std::max<long>(most, plan.channels);
  return most;
}
constexpr long kMostChannels = mostChannels();

// Channel frequencies are multiples of 1 kHz.
double megahertz(double value) {
  // Rounds a value in MHz to three decimals, the nearest 1 kHz, so a computed frequency such as
  // 927.40000001 prints as 927.4.
  return std::round(value * 1000) / 1000;
}

// "user 902.6 MHz + 0.4 MHz steps, chinese 920.125 + 0.25, ...".
std::string bandHelp() {
  std::string help = "frequency band: ";
  for (size_t i = 0; i < kBandNames.size(); ++i) {
    const domain::BandPlan &plan = domain::kBandPlans[i];
    // Only the first band carries " MHz" and " steps", so the help reads "user 902.6 MHz + 0.4 MHz
    // steps, chinese 920.125 + 0.25". The loop runs over the names, so kBandPlans must hold at
    // least that many plans.
    const char *unit = i == 0 ? " MHz" : "";
    help += (i ? ", " : "") + kBandNames[i] + " " + domain::frequencyText(plan.firstMHz) + unit +
            " + " + domain::frequencyText(plan.stepMHz) + unit + (i == 0 ? " steps" : "");
  }
  return help;
}

// defaults() writes these constants and defaultsHelp prints them, so the help text and what is
// written come from the same values.
const domain::BandPlan &kFactoryBand = domain::kBandPlans[0];
constexpr uint8_t kFactoryAddress = 0x00, kFactoryPower = 30;
constexpr auto kFactoryBitRate = korvane::BitRate::Bps57600;
constexpr auto kFactoryScanTime = std::chrono::milliseconds(1000);

// "factory settings: address 00, 30 dBm, user band 902.6 to 927.4 MHz, ...".
std::string defaultsHelp() {
  char address[4];
  // A uint8_t gives two hex digits, and those plus the terminator fit the four bytes.
  std::snprintf(address, sizeof address, "%02X", kFactoryAddress);
  // The band's last frequency is that of channel channels - 1, and the scan time is shown in whole
  // seconds, so 1000 ms prints as 1.
  return std::string("factory settings: address ") + address + ", " +
         std::to_string(kFactoryPower) + " dBm, " + kBandNames[kFactoryBand.code] + " band " +
         domain::frequencyText(kFactoryBand.megahertz(0)) + " to " +
         domain::frequencyText(megahertz(kFactoryBand.megahertz(kFactoryBand.channels - 1u))) +
         " MHz, " + std::to_string(static_cast<uint32_t>(kFactoryBitRate)) + " bit/s, scan time " +
         std::to_string(kFactoryScanTime.count() / 1000) + " s";
}

// Writes one table row per port that korvane::ports reports at the context's bit rate; the address
// cell is null when the port status has no address. It returns kOk whatever state the ports are
// in.
int ports(Context &ctx) {
  std::vector<std::vector<Cell>> rows;
  for (const korvane::PortStatus &port : korvane::ports(ctx.bitRate()))
    rows.push_back({port.name, port.device, std::string(korvane::text(port.state)),
                    port.address ? hexCell(*port.address) : Cell(nullptr)});
  printTable(ctx.format(), {"port", "device", "state", "address"}, rows);
  return exitcode::kOk;
}

int info(Context &ctx) {
  korvane::Reader &reader = ctx.reader();
  const korvane::ReaderInfo info = reader.info();
  Json protocolList = Json::array();
  if (info.epcAndIso6B) protocolList = {"EPC C1G2", "ISO 18000-6B"};
  // scan_time_ms multiplies the reader's scan time by 100 because it counts in 100 ms units, the
  // same unit --scan-time takes. The protocols list stays empty unless epcAndIso6B is set.
  std::vector<Field> fields = {
      {"port", reader.name()},
      {"address", hexCell(info.address)},
      {"type", hexCell(info.readerType)},
      {"model", info.model},
      {"version", info.version()},
      {"protocols", protocolList},
      {"power_dbm", info.powerDbm},
      {"scan_time_ms", info.scanTime * 100},
      {"band", info.band ? Json(korvane::nameOf(*info.band)) : Json(nullptr)},
      {"band_code", info.bandCode},
      {"min_channel", info.minChannel},
      {"max_channel", info.maxChannel}};
  // min_mhz and max_mhz are dereferenced only when a band is known, and they are left out of the
  // record otherwise.
  if (info.band) {
    fields.push_back({"min_mhz", megahertz(*info.minMHz)});
    fields.push_back({"max_mhz", megahertz(*info.maxMHz)});
  }
  printRecord(ctx.format(), fields);
  return exitcode::kOk;
}

// kUnset marks a number option that was not given; band uses -1 because it holds a choice index.
struct SetOptions {
  long address = kUnset, power = kUnset, min = kUnset, max = kUnset, baud = kUnset,
       scanTime = kUnset;
  int band = -1;
};

// All options are checked before ctx.reader() is called, so an input error is thrown before any
// setting is written. Writes then go in a fixed order, and the record is printed only after every
// write has returned.
int set(Context &ctx, const SetOptions &options) {
  std::optional<uint8_t> address, power;
  std::optional<korvane::Band> band;
  unsigned low = 0, high = 0;
  std::optional<std::chrono::milliseconds> scanTime;
  std::optional<korvane::BitRate> bitRate;
  std::vector<Field> written;
  if (options.address != kUnset) address = static_cast<uint8_t>(options.address);
  if (options.power != kUnset) power = static_cast<uint8_t>(options.power);
  if (options.band >= 0) {
    band = static_cast<korvane::Band>(options.band);
    // The command line only bounds --min and --max by the widest band, so here they are checked
    // against the chosen band's last channel. An unset option is kUnset and is not rejected by
    // this check.
    const long last = korvane::channelCount(*band) - 1;
    for (const auto &[name, value] : {std::pair{"--min", options.min}, {"--max", options.max}})
      if (value > last)
        throw InputError(std::string(name) + " " + std::to_string(value) +
                         " is out of range 0 to " + std::to_string(last) + " for the " +
                         korvane::nameOf(*band));
    // An omitted bound takes the band's edge; for example, --band with only --min 5 gives channels
    // 5 to last.
    low = static_cast<unsigned>(options.min == kUnset ? 0 : options.min);
    high = static_cast<unsigned>(options.max == kUnset ? last : options.max);
    if (low > high) throw InputError("--min is above --max");
  } else if (options.min != kUnset || options.max != kUnset) {
    throw InputError("--min and --max are channels of a band: give --band too");
  }
  // --scan-time counts 100 ms units, so --scan-time 10 becomes 1000 ms.
  if (options.scanTime != kUnset) scanTime = std::chrono::milliseconds(options.scanTime * 100);
  if (options.baud != kUnset) bitRate = static_cast<korvane::BitRate>(options.baud);
  // At least one setting must be given, otherwise the command would do nothing.
  if (!address && !power && !band && !scanTime && !bitRate)
    throw InputError(
        "nothing to set: give --new-address, --power, --band, --scan-time or --new-baud");

  korvane::Reader &reader = ctx.reader();
  if (address) {
    reader.setAddress(*address);
    written.push_back({"address", hexCell(*address)});
  }
  if (power) {
    reader.setPower(*power);
    written.push_back({"power_dbm", *power});
  }
  if (band) {
    reader.setFrequency(*band, low, high);
    written.push_back({"band", korvane::nameOf(*band)});
    written.push_back({"min_channel", low});
    written.push_back({"max_channel", high});
  }
  if (scanTime) {
    reader.setScanTime(*scanTime);
    written.push_back({"scan_time_ms", scanTime->count()});
  }
  if (bitRate) {  // last: the line changes rate with it
    reader.setBitRate(*bitRate);
    written.push_back({"baud", static_cast<uint32_t>(*bitRate)});
  }
  printRecord(ctx.format(), written);
  return exitcode::kOk;
}

// Writes every factory value without reading the reader first, then prints exactly the values it
// wrote. Channels 0 to last select the whole factory band.
int defaults(Context &ctx) {
  korvane::Reader &reader = ctx.reader();
  const auto band = static_cast<korvane::Band>(kFactoryBand.code);
  const unsigned last = kFactoryBand.channels - 1u;
  reader.setAddress(kFactoryAddress);
  reader.setPower(kFactoryPower);
  reader.setFrequency(band, 0, last);
  reader.setBitRate(kFactoryBitRate);
  reader.setScanTime(kFactoryScanTime);
  printRecord(ctx.format(), {{"address", hexCell(kFactoryAddress)},
                             {"power_dbm", kFactoryPower},
                             {"band", kFactoryBand.name},
                             {"min_channel", 0},
                             {"max_channel", last},
                             {"baud", static_cast<uint32_t>(kFactoryBitRate)},
                             {"scan_time_ms", kFactoryScanTime.count()}});
  return exitcode::kOk;
}

}  // namespace

// The set options live in a shared_ptr that the registered lambda captures, so the values CLI11
// fills during parsing are still there when the verb runs.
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
  addChoice(verb, "--band", options->band, kBandNames, bandHelp());
  // Both --min and --max are bounded by the widest band here; set() narrows them to the chosen
  // band.
  addNumber(verb, "--min", options->min, 0, kMostChannels - 1,
            "lowest channel of the band (default its first)");
  addNumber(verb, "--max", options->max, 0, kMostChannels - 1,
            "highest channel of the band (default its last)");
  addNumberChoice(verb, "--new-baud", options->baud, bitRates(),
                  "new bit rate; the line follows it");
  addNumber(verb, "--scan-time", options->scanTime, 3, 255, "inventory scan time, x 100 ms");
  registry.add(verb, [options](Context &ctx) { return set(ctx, *options); });

  // The help text is built from the same factory constants that defaults() writes.
  registry.add(app.add_subcommand("defaults", defaultsHelp()), defaults);
}

}  // namespace korvane::cli
