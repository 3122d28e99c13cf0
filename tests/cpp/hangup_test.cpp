// SPDX-License-Identifier: MIT
// A Reader whose simulator process is killed under it: the call ends as a
// hang-up, the port is free again, and reopen() works once a simulator
// serves the port again; a Watcher over it says so and reopens by itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvane/korvane.hpp"
#include "korvane/watcher.hpp"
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

TEST(HangUp, WatcherReportsTheOutageReopensWithBackoffAndGoesOn) {
  using namespace std::chrono_literals;
  const std::string folder = ::testing::TempDir() + "korvane-watch-" + std::to_string(::getpid());
  ::setenv("KORVANE_PORT_DIR", folder.c_str(), 1);
  bool ready = false;
  auto sim = startSimulator(folder, &ready);
  ASSERT_TRUE(ready);
  Watcher watcher(Reader::open(3), WatcherOptions{3, 40ms, 160ms});
  auto event = watcher.next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->kind, WatchEvent::Kind::Round) << event->error.message();

  // A killed simulator leaves its link behind, and the terminal it names
  // may soon be another test's: without the link the port is plainly gone.
  const auto unplug = [&] {
    sim->kill();
    std::filesystem::remove(folder + "/COM3");
  };
  unplug();
  event = watcher.next();
  ASSERT_TRUE(event);
  ASSERT_EQ(event->kind, WatchEvent::Kind::Lost);
  EXPECT_EQ(kindOf(event->error), ErrorKind::HungUp) << event->error.message();
  EXPECT_FALSE(watcher.online());

  // Reopening goes on, more slowly each time, until the reader is there.
  auto back = std::async(std::launch::async, [&watcher] { return watcher.next(); });
  std::this_thread::sleep_for(400ms);
  sim = startSimulator(folder, &ready);
  ASSERT_TRUE(ready);
  event = back.get();
  ASSERT_TRUE(event);
  ASSERT_EQ(event->kind, WatchEvent::Kind::Back);
  // 40 + 80 + 160 ms of pauses fit in the 400 ms before it came back.
  EXPECT_GE(event->attempts, 3u);
  EXPECT_GE(event->outage, 400ms);
  EXPECT_TRUE(watcher.online());
  event = watcher.next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->kind, WatchEvent::Kind::Round) << event->error.message();

  // stop() ends the wait for a reader that does not come back.
  unplug();
  event = watcher.next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->kind, WatchEvent::Kind::Lost);
  auto stopped = std::async(std::launch::async, [&watcher] { return watcher.next(); });
  std::this_thread::sleep_for(100ms);
  watcher.stop();
  ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(stopped.get());
  EXPECT_FALSE(watcher.next());
  watcher.reader().close();
  ::unsetenv("KORVANE_PORT_DIR");
}

}  // namespace
}  // namespace korvane
