// A simulator set-up read from JSON: which ports exist, the reader on each,
// and how it misbehaves.  See sim/README.md for the format.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Reader.h"
#include "SimulatedPort.h"
#include "Simulator.h"

namespace korvane::sim {

struct PortScenario {
  int com = 1;
  ReaderConfig reader;
  Faults faults;
  nlohmann::json raw;  // the port's whole object, for the parts read elsewhere
};

struct Scenario {
  std::string folder;  // empty: a fresh temporary folder
  std::vector<PortScenario> ports;
};

// Throws std::runtime_error naming the offending field.
Scenario parseScenario(const nlohmann::json &document);
Scenario loadScenario(const std::string &path);

// Builds each port's reader and attaches it.
void applyScenario(Simulator &simulator, const Scenario &scenario);

}  // namespace korvane::sim
