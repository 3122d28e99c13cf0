// SPDX-License-Identifier: MIT
// Simulated readers for the C++ API: a port folder pointed to by
// KORVANE_PORT_DIR, a tag field per reader, every port closed afterwards.
#pragma once

#include <Korvane.h>
#include <gtest/gtest.h>

#include <memory>

#include "Reader.h"
#include "Simulator.h"
#include "TagField.h"
#include "WorkMode.h"

namespace korvane::testing {

class SimulatedReaders : public ::testing::Test {
 protected:
  void SetUp() override { simulator.exportPortDir(); }
  void TearDown() override { CloseComPort(); }

  // A reader with an empty field on COM<com>; not opened.
  std::shared_ptr<sim::TagField> attach(int com, sim::ReaderConfig config = {}) {
    auto reader = std::make_shared<sim::Reader>(config);
    auto field = std::make_shared<sim::TagField>();
    sim::installTagField(*reader, field);
    sim::installWorkMode(*reader, std::make_shared<sim::WorkMode>(), field);
    simulator.attach(com, reader);
    return field;
  }

  sim::Simulator simulator;
};

}  // namespace korvane::testing
