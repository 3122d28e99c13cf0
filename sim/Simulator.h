// SPDX-License-Identifier: MIT
// A folder of COMn links to simulated ports, as the library finds its ports
// through KORVANE_PORT_DIR.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "SimulatedPort.h"

namespace korvane::sim {

class Simulator {
 public:
  // An empty folder name makes a fresh temporary folder, removed at the end.
  explicit Simulator(std::string folder = {});
  ~Simulator();
  Simulator(const Simulator &) = delete;
  Simulator &operator=(const Simulator &) = delete;

  // Serves `reader` on COM<com> (1 to 12).
  SimulatedPort &attach(int com, std::shared_ptr<Reader> reader);
  // A port whose line is there but where no reader answers.
  SimulatedPort &attachSilent(int com);
  void detach(int com);
  // As an adapter pulled out: its line and its COMn link go away.
  void unplug(int com);
  SimulatedPort *port(int com);

  const std::string &folder() const { return folder_; }
  // Sets KORVANE_PORT_DIR for this process.
  void exportPortDir() const;

 private:
  std::string folder_;
  bool ownsFolder_ = false;
  std::map<int, std::unique_ptr<SimulatedPort>> ports_;
};

}  // namespace korvane::sim
