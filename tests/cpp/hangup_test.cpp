// SPDX-License-Identifier: MIT
// A Reader whose simulator process is killed under it: the call ends as a
// hang-up, the port is free again, and reopen() works once a simulator
// serves the port again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "korvane/korvane.hpp"
#include "sim_program.h"

namespace korvane {
namespace {

using testing::SimulatorProgram;

// korvane-sim serving COM3 in `folder`; it prints the export line once its
// ports are there.
std::unique_ptr<SimulatorProgram> startSimulator(const std::string &folder, bool *ready) {
  auto program =
      std::make_unique<SimulatorProgram>(std::vector<std::string>{"--dir", folder, "--com", "3"});
  *ready = program->waitForLine("export KORVANE_PORT_DIR=");
  return program;
}

TEST(HangUp, KilledSimulatorEndsTheCallAsAHangUpAndReopenRecovers) {
  const std::string folder = ::testing::TempDir() + "korvane-hangup-" + std::to_string(::getpid());
  ::setenv("KORVANE_PORT_DIR", folder.c_str(), 1);
  bool ready = false;
  auto sim = startSimulator(folder, &ready);
  ASSERT_TRUE(ready);
  Reader reader = Reader::open(3);
  ASSERT_EQ(reader.info().readerType, 0x06);

  sim->kill();
  std::error_code ec;
  reader.info(ec);
  EXPECT_EQ(kindOf(ec), ErrorKind::HungUp) << ec.message();
  EXPECT_NE(osErrorOf(ec), 0);
  try {
    reader.inventory();
    ADD_FAILURE() << "answered";
  } catch (const Error &e) {
    EXPECT_EQ(e.kind(), ErrorKind::HungUp) << e.what();
  }
  // The dead line holds the port against no one.
  Reader::open(3, {}, ec);
  EXPECT_NE(resultOf(ec), result::kPortOpened) << ec.message();

  sim = startSimulator(folder, &ready);
  ASSERT_TRUE(ready);
  reader.reopen();
  EXPECT_EQ(reader.info().readerType, 0x06);
  reader.close();
  sim.reset();
  ::unsetenv("KORVANE_PORT_DIR");
}

}  // namespace
}  // namespace korvane
