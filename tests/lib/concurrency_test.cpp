// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "port_table_internal.h"
#include "sim_fixture.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// Each exchange is one "W" line followed by its "R" lines; an exchange that
// started while another was waiting for its answer would show as "W", "W".
TEST_F(SimulatorTest, ThreadsOnSeveralPortsNeverInterleaveExchanges) {
  const fs::path previous = fs::current_path();
  const fs::path folder =
      fs::temp_directory_path() / ("korvane-threads-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::current_path(folder);
  std::ofstream(folder / "writelog.txt") << "on";

  constexpr int kPorts = 3, kCommandsPerThread = 8;
  for (int com = 1; com <= kPorts; ++com) {
    openReader(com).setFaults({.delayMs = 15, .chunkSize = 5, .chunkGapMs = 2});
  }
  // Only the exchanges below count (a port that logged before logs its
  // identification too).
  for (const auto &entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".log") fs::remove(entry.path());
  std::vector<std::thread> threads;
  std::vector<int> failures(kPorts, 0);
  for (int com = 1; com <= kPorts; ++com) {
    threads.emplace_back([com, &failures] {
      for (int i = 0; i < kCommandsPerThread; ++i) {
        unsigned char address = 0x00, scanTime = static_cast<unsigned char>(3 + i);
        if (WriteScanTime(&address, &scanTime, com) != 0) ++failures[com - 1];
      }
    });
  }
  for (auto &t : threads) t.join();

  for (int com = 1; com <= kPorts; ++com) {
    EXPECT_EQ(failures[com - 1], 0) << "COM" << com;
    EXPECT_EQ(simulator.port(com)->receivedFrames().size(), size_t{kCommandsPerThread});
  }
  std::vector<std::string> directions;
  for (const auto &entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".log") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) directions.push_back(line.substr(16, 1));
  }
  ASSERT_FALSE(directions.empty());
  int sent = 0;
  for (size_t i = 0; i < directions.size(); ++i) {
    if (directions[i] != "W") continue;
    ++sent;
    ASSERT_LT(i + 1, directions.size());
    EXPECT_EQ(directions[i + 1], "R") << "exchange at line " << i << " was interleaved";
  }
  EXPECT_EQ(sent, kPorts * kCommandsPerThread);

  for (int com = 1; com <= kPorts; ++com) portEntry(com)->logging = false;
  fs::current_path(previous);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace korvane::testing
