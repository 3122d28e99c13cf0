// SPDX-License-Identifier: MIT
// Every call ends within its limits against a reader that has stopped
// reading its line and goes on sending the frames of an endless inventory
// answer ("more follows"), with many requests from several threads on a
// machine under load.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Korvane.h"
#include "frame.h"
#include "timeouts.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPort = 9;
// One call on its own: the wait for an earlier request's answer window, the
// write, the tag-write pause and the answer.
constexpr long long kCallMs =
    2 * timeouts::kWholeAnswerMs + timeouts::kRequestWriteMs + timeouts::kTagWritePauseMs;
// What a loaded machine may add to a limit before the call notices it.
constexpr long long kSchedulingMs = 300;

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class StuckLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    folder = fs::temp_directory_path() / ("korvane-stuck-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::create_symlink(slave, folder / ("COM" + std::to_string(kPort)));
    if (const char *old = std::getenv("KORVANE_PORT_DIR")) previousDir = old;
    setenv("KORVANE_PORT_DIR", folder.c_str(), 1);
    ASSERT_EQ(OpenCom(kPort, 6), 0);
    // The reader: never reads what it is sent, and sends inventory frames
    // that each say more follow, two tags apiece, back to back.
    streamer = std::thread([this] {
      const uint8_t tags[] = {2, 4, 0xE2, 0, 0, 1, 4, 0xE2, 0, 0, 2};
      uint8_t frame[kMaxFrame];
      const size_t size = buildAnswer(frame, 0x00, 0x01, 0x03, tags, sizeof tags);
      const auto giveUp = Clock::now() + std::chrono::seconds(15);
      while (!stopStream && Clock::now() < giveUp) {
        if (write(master, frame, size) < 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    // The machine under load: a burner per core.
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
      burners.emplace_back([this] {
        volatile unsigned long spin = 0;
        while (!stopBurners) spin = spin + 1;
      });
  }
  void TearDown() override {
    stopBurners = true;
    stopStream = true;
    for (auto &t : burners) t.join();
    if (streamer.joinable()) streamer.join();
    CloseComPort();
    if (master >= 0) close(master);
    if (previousDir.empty())
      unsetenv("KORVANE_PORT_DIR");
    else
      setenv("KORVANE_PORT_DIR", previousDir.c_str(), 1);
    fs::remove_all(folder);
  }

  int master = -1;
  fs::path folder;
  std::string previousDir;
  std::atomic<bool> stopStream{false}, stopBurners{false};
  std::thread streamer;
  std::vector<std::thread> burners;
};

TEST_F(StuckLineTest, EveryCallEndsWithinItsLimits) {
  // Inventories that take the answer's frames in turn, and settings that
  // must first see the rest of that answer off, from three threads for
  // two seconds.
  std::atomic<long long> longest{0};
  std::atomic<int> calls{0};
  const auto until = Clock::now() + std::chrono::seconds(2);
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t)
    callers.emplace_back([&, t] {
      for (int i = 0; Clock::now() < until; ++i) {
        unsigned char address = 0x00, list[249];
        int total = 0, count = 0;
        const auto start = Clock::now();
        if ((i + t) % 2 == 0)
          Inventory_G2(&address, list, &total, &count, kPort);
        else
          SetPowerDbm(&address, 20, kPort);
        const long long ms = msSince(start);
        long long seen = longest.load();
        while (ms > seen && !longest.compare_exchange_weak(seen, ms)) {
        }
        ++calls;
      }
    });
  for (auto &t : callers) t.join();
  stopStream = true;
  EXPECT_GT(calls.load(), 3);
  // No call waits for the lock longer than one other call can hold it,
  // and none holds it longer than its own limits.
  EXPECT_LE(longest.load(), timeouts::kLockWaitMs + kCallMs + kSchedulingMs);
}

}  // namespace
}  // namespace korvane
