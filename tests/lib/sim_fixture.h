// SPDX-License-Identifier: MIT
// A port folder of simulated readers, pointed to by KORVANE_PORT_DIR, and a
// library with every port closed again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Korvane.h"
#include "Reader.h"
#include "Simulator.h"
#include "reader_calls.h"

namespace korvane::testing {

using sim::Bytes;

class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override { simulator.exportPortDir(); }
  void TearDown() override { CloseComPort(); }

  // A reader on COM<com>, already identified by the library.
  sim::SimulatedPort &openReader(int com, sim::ReaderConfig config = {}) {
    auto &port = simulator.attach(com, std::make_shared<sim::Reader>(config));
    unsigned char address = 0;
    int index = 0;
    EXPECT_EQ(OpenComPort(com, &address, config.baudCode, &index), 0);
    port.clearReceivedFrames();
    return port;
  }

  sim::Simulator simulator;
};

// The request as the library frames it: Len, Adr, Cmd, data, CRC.
inline Bytes request(uint8_t address, uint8_t command, Bytes data = {}) {
  return sim::requestFrame(address, command, data);
}

}  // namespace korvane::testing
