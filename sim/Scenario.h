// SPDX-License-Identifier: MIT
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
#include "TagField.h"
#include "WorkMode.h"

namespace korvane::sim {

// Moves cannot throw: clang-tidy follows nlohmann::json's noexcept move into
// the constructor that resets the source to null, which throws only when
// making an object or an array.
struct PortScenario {  // NOLINT(bugprone-exception-escape)
  int com = 1;
  ReaderConfig reader;
  Faults faults;
  std::vector<G2Tag> g2Tags;  // the field at start
  std::vector<Iso6BTag> iso6BTags;
  WorkModeSettings workMode;
  nlohmann::json raw;  // the port's whole object, for the parts read elsewhere
};

struct Scenario {
  std::string folder;  // empty: a fresh temporary folder
  std::vector<PortScenario> ports;
};

// Throws std::runtime_error naming the offending field.
Scenario parseScenario(const nlohmann::json &document);
Scenario loadScenario(const std::string &path);

// What runs on one attached port; tests and the demo change the field and
// the work mode through these while it serves.
struct AttachedPort {
  int com;
  std::shared_ptr<Reader> reader;
  std::shared_ptr<TagField> field;
  std::shared_ptr<WorkMode> workMode;
};

// Builds each port's reader with its tag field and work mode, and attaches
// it.  Tag presence times count from here.
std::vector<AttachedPort> applyScenario(Simulator &simulator, const Scenario &scenario);

}  // namespace korvane::sim
