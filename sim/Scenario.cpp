#include "Scenario.h"

#include <fstream>
#include <stdexcept>

namespace korvane::sim {

using nlohmann::json;

namespace {

uint8_t byteField(const json &object, const char *name, uint8_t fallback) {
  if (!object.contains(name)) return fallback;
  const json &value = object.at(name);
  if (!value.is_number_integer() || value.get<int>() < 0 || value.get<int>() > 255)
    throw std::runtime_error(std::string("\"") + name + "\" must be a number from 0 to 255");
  return static_cast<uint8_t>(value.get<int>());
}

int intField(const json &object, const char *name, int fallback) {
  if (!object.contains(name)) return fallback;
  const json &value = object.at(name);
  if (!value.is_number_integer())
    throw std::runtime_error(std::string("\"") + name + "\" must be a whole number");
  return value.get<int>();
}

void bytePair(const json &object, const char *name, uint8_t (&out)[2]) {
  if (!object.contains(name)) return;
  const json &value = object.at(name);
  if (!value.is_array() || value.size() != 2)
    throw std::runtime_error(std::string("\"") + name + "\" must be two bytes");
  for (size_t i = 0; i < 2; ++i) {
    if (!value[i].is_number_integer() || value[i].get<int>() < 0 || value[i].get<int>() > 255)
      throw std::runtime_error(std::string("\"") + name + "\" must be two bytes");
    out[i] = static_cast<uint8_t>(value[i].get<int>());
  }
}

ReaderConfig parseReader(const json &object) {
  ReaderConfig config;
  if (!object.is_object()) return config;
  config.address = byteField(object, "address", config.address);
  config.readerType = byteField(object, "type", config.readerType);
  bytePair(object, "version", config.version);
  bytePair(object, "protocols", config.protocolFlags);
  config.dmaxfre = byteField(object, "dmaxfre", config.dmaxfre);
  config.dminfre = byteField(object, "dminfre", config.dminfre);
  config.powerDbm = byteField(object, "power", config.powerDbm);
  config.scanTime = byteField(object, "scanTime", config.scanTime);
  config.baudCode = byteField(object, "baudCode", config.baudCode);
  return config;
}

Faults parseFaults(const json &object) {
  Faults faults;
  if (!object.is_object()) return faults;
  faults.delayMs = intField(object, "delayMs", 0);
  faults.chunkSize = static_cast<size_t>(intField(object, "chunkSize", 0));
  faults.chunkGapMs = intField(object, "chunkGapMs", 0);
  faults.corruptCrc = object.value("corruptCrc", false);
  faults.answerCommand = intField(object, "answerCommand", -1);
  faults.silent = object.value("silent", false);
  faults.paceBitRate = static_cast<uint32_t>(intField(object, "paceBitRate", 0));
  if (object.contains("trailing")) {
    for (const json &b : object.at("trailing")) {
      if (!b.is_number_integer() || b.get<int>() < 0 || b.get<int>() > 255)
        throw std::runtime_error("\"trailing\" must be a list of bytes");
      faults.trailing.push_back(static_cast<uint8_t>(b.get<int>()));
    }
  }
  return faults;
}

}  // namespace

Scenario parseScenario(const json &document) {
  Scenario scenario;
  scenario.folder = document.value("folder", std::string{});
  if (!document.contains("ports") || !document.at("ports").is_array())
    throw std::runtime_error("a scenario needs a \"ports\" list");
  for (const json &entry : document.at("ports")) {
    PortScenario port;
    port.com = intField(entry, "com", 1);
    if (port.com < 1 || port.com > 12) throw std::runtime_error("\"com\" must be 1 to 12");
    port.reader = parseReader(entry.value("reader", json::object()));
    port.faults = parseFaults(entry.value("faults", json::object()));
    port.raw = entry;
    scenario.ports.push_back(std::move(port));
  }
  return scenario;
}

Scenario loadScenario(const std::string &path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  try {
    return parseScenario(json::parse(in));
  } catch (const json::exception &error) {
    throw std::runtime_error(path + ": " + error.what());
  }
}

void applyScenario(Simulator &simulator, const Scenario &scenario) {
  for (const PortScenario &port : scenario.ports) {
    auto reader = std::make_shared<Reader>(port.reader);
    simulator.attach(port.com, reader).setFaults(port.faults);
  }
}

}  // namespace korvane::sim
