// SPDX-License-Identifier: MIT
// A simulated reader with a field of generated EPC C1G2 tags, attached as
// a port and opened: the set-up of the inventory benchmarks.
#pragma once

#include <memory>

#include "Korvane.h"
#include "Simulator.h"
#include "TagField.h"

namespace korvane::bench {

// The attached line, or nullptr when the port did not open.
inline sim::SimulatedPort *openCrowdedReader(sim::Simulator &simulator, int port, size_t tags) {
  simulator.exportPortDir();
  auto reader = std::make_shared<sim::Reader>();
  auto field = std::make_shared<sim::TagField>();
  for (sim::G2Tag &tag : sim::generatedG2Tags(tags)) field->add(std::move(tag));
  sim::installTagField(*reader, field);
  sim::SimulatedPort &line = simulator.attach(port, reader);
  unsigned char address = 0xFF;
  int index = 0;
  return OpenComPort(port, &address, 5, &index) == 0 ? &line : nullptr;
}

}  // namespace korvane::bench
