// SPDX-License-Identifier: MIT
#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "port_table_internal.h"
#include "sim_fixture.h"
#include "timeouts.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What GetReaderInformation gave on a port.
struct Info {
  int result = -1;
  unsigned char address = 0xFF, version[2] = {}, type = 0, protocols[2] = {}, dmax = 0, dmin = 0,
                power = 0, scanTime = 0;
};

Info readInfo(int port) {
  Info i;
  i.result = GetReaderInformation(&i.address, i.version, &i.type, i.protocols, &i.dmax, &i.dmin,
                                  &i.power, &i.scanTime, port);
  return i;
}

// A reader whose answers name its port: address, version and power.
sim::ReaderConfig readerOf(int com) {
  sim::ReaderConfig config;
  config.address = static_cast<uint8_t>(0x10 + com);
  config.version[1] = static_cast<uint8_t>(com);
  config.powerDbm = static_cast<uint8_t>(com);
  return config;
}

bool answeredBy(const Info &info, int com) {
  return info.result == 0 && info.address == 0x10 + com && info.version[1] == com &&
         info.power == com;
}

class ConcurrencyTest : public SimulatorTest {};

// Each exchange is one "W" line followed by its "R" lines; an exchange that
// started while another was waiting for its answer would show as "W", "W".
TEST_F(ConcurrencyTest, ThreadsOnOnePortNeverInterleaveExchanges) {
  const fs::path previous = fs::current_path();
  const fs::path folder =
      fs::temp_directory_path() / ("korvane-threads-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::current_path(folder);
  std::ofstream(folder / "writelog.txt") << "on";

  constexpr int kThreads = 3, kCommandsPerThread = 8, kPort = 1;
  openReader(kPort).setFaults({.delayMs = 15, .chunkSize = 5, .chunkGapMs = 2});
  // Only the exchanges below count.
  for (const auto &entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".log") fs::remove(entry.path());
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kCommandsPerThread; ++i) {
        unsigned char address = 0x00, scanTime = static_cast<unsigned char>(3 + i);
        if (WriteScanTime(&address, &scanTime, kPort) != 0) ++failures[t];
      }
    });
  }
  for (auto &t : threads) t.join();

  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_EQ(simulator.port(kPort)->receivedFrames().size(), size_t{kThreads * kCommandsPerThread});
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
  EXPECT_EQ(sent, kThreads * kCommandsPerThread);

  portEntry(kPort)->logging = false;
  fs::current_path(previous);
  fs::remove_all(folder);
}

// Four slow readers on four threads: the exchanges wait at the same time,
// not one after another.
TEST_F(ConcurrencyTest, ExchangesOnDifferentPortsRunAtTheSameTime) {
  constexpr int kPorts = 4, kDelayMs = 300;
  for (int com = 1; com <= kPorts; ++com)
    openReader(com, readerOf(com)).setFaults({.delayMs = kDelayMs});
  std::vector<Info> infos(kPorts + 1);
  std::vector<std::thread> threads;
  const long long ms = millisecondsOf([&] {
    for (int com = 1; com <= kPorts; ++com)
      threads.emplace_back([com, &infos] { infos[com] = readInfo(com); });
    for (auto &t : threads) t.join();
  });
  for (int com = 1; com <= kPorts; ++com) EXPECT_TRUE(answeredBy(infos[com], com)) << com;
  EXPECT_LT(ms, 2 * kDelayMs) << "one after another would take " << kPorts * kDelayMs;
}

// 100,000 exchanges, 25,000 on each of four ports from its own thread:
// every answer goes to the caller on its port, and none fails.
TEST_F(ConcurrencyTest, HundredThousandExchangesAcrossFourPorts) {
  constexpr int kPorts = 4, kExchangesPerPort = 25000;
  for (int com = 1; com <= kPorts; ++com) openReader(com, readerOf(com));
  std::vector<int> wrong(kPorts + 1, 0);
  std::vector<std::thread> threads;
  for (int com = 1; com <= kPorts; ++com)
    threads.emplace_back([com, &wrong] {
      for (int i = 0; i < kExchangesPerPort; ++i)
        if (!answeredBy(readInfo(com), com)) ++wrong[com];
    });
  for (auto &t : threads) t.join();
  for (int com = 1; com <= kPorts; ++com) {
    EXPECT_EQ(wrong[com], 0) << "COM" << com;
    EXPECT_EQ(simulator.port(com)->receivedFrames().size(), size_t{kExchangesPerPort}) << com;
  }
}

// Four readers on four threads.  In the middle, COM1's adapter is pulled
// out and COM2's reader answers one request too late.  COM3 and COM4 go
// on as if nothing happened; COM1 fails at once; COM2's call ends at its
// first-byte limit, and the late answer goes to nobody.
TEST_F(ConcurrencyTest, UnplugAndLateAnswerTouchOnlyTheirOwnPorts) {
  constexpr int kPorts = 4;
  for (int com = 1; com <= kPorts; ++com) openReader(com, readerOf(com));
  std::atomic<bool> stop{false};
  std::vector<int> calls(kPorts + 1, 0), wrong(kPorts + 1, 0);
  std::vector<long long> slowest(kPorts + 1, 0);
  std::vector<std::thread> threads;
  for (int com = 3; com <= kPorts; ++com)
    threads.emplace_back([&, com] {
      while (!stop) {
        Info info;
        const long long ms = millisecondsOf([&] { info = readInfo(com); });
        ++calls[com];
        if (!answeredBy(info, com)) ++wrong[com];
        slowest[com] = std::max(slowest[com], ms);
      }
    });
  std::this_thread::sleep_for(100ms);

  // COM1: unplugged under its caller's feet.
  Info unplugged;
  int unpluggedError = 0;
  long long unpluggedMs = 0;
  std::thread com1([&] {
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(answeredBy(readInfo(1), 1)) << i;
    simulator.unplug(1);
    unpluggedMs = millisecondsOf([&] {
      unplugged = readInfo(1);
      unpluggedError = errno;
    });
  });

  // COM2: a late answer, with a new scan time behind it.
  sim::SimulatedPort &late = *simulator.port(2);
  late.setFaults({.delayMs = 650});
  Info timedOut;
  const long long timedOutMs = millisecondsOf([&] { timedOut = readInfo(2); });
  late.setFaults({});
  {
    const std::lock_guard<std::recursive_mutex> lock(late.reader().mutex());
    late.reader().config().scanTime = 42;
  }
  Info next;
  const long long nextMs = millisecondsOf([&] { next = readInfo(2); });

  com1.join();
  std::this_thread::sleep_for(100ms);
  stop = true;
  for (auto &t : threads) t.join();

  EXPECT_EQ(unplugged.result, 0x30);
  EXPECT_TRUE(unpluggedError == EIO || unpluggedError == ENODEV || unpluggedError == ENXIO)
      << unpluggedError;
  EXPECT_LT(unpluggedMs, 100);
  EXPECT_EQ(timedOut.result, 0x30);
  EXPECT_GE(timedOutMs, 500);
  EXPECT_LT(timedOutMs, 600);
  // The next call waits out the late answer's window (1000 ms from its
  // request) and takes its own answer, not the late one.
  EXPECT_TRUE(answeredBy(next, 2));
  EXPECT_EQ(next.scanTime, 42);
  EXPECT_LT(nextMs, 700);
  for (int com = 3; com <= kPorts; ++com) {
    EXPECT_GT(calls[com], 20) << com;
    EXPECT_EQ(wrong[com], 0) << com;
    EXPECT_LT(slowest[com], 200) << "COM" << com << " waited for another port";
  }
}

// Another thread holds the locks of two open ports for longer than any
// call may wait: OpenComPort gives up with PortIndex -1, and CloseComPort
// waits one lock limit in all, not one per held port, and closes the rest.
TEST_F(ConcurrencyTest, HeldLocksBoundTheOpenAndTheWholeClose) {
  openReader(1);
  openReader(2);
  openReader(3);
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    portEntry(1)->lock.lock();
    portEntry(2)->lock.lock();
    held = true;
    while (!release) std::this_thread::sleep_for(5ms);
    portEntry(2)->lock.unlock();
    portEntry(1)->lock.unlock();
  });
  while (!held) std::this_thread::sleep_for(1ms);

  unsigned char address = 0;
  int index = 7;
  EXPECT_EQ(OpenComPort(1, &address, 5, &index), 0x30);
  EXPECT_EQ(index, -1) << "also when the lock is not had";

  const long long closeMs = millisecondsOf([] { EXPECT_EQ(CloseComPort(), 0); });
  EXPECT_GE(closeMs, timeouts::kLockWaitMs - 20);
  EXPECT_LT(closeMs, timeouts::kLockWaitMs + 400) << "one wait for both held ports";
  EXPECT_EQ(readInfo(3).result, KORVANE_INVALID_HANDLE) << "the free port is closed";
  release = true;
  holder.join();
  EXPECT_EQ(readInfo(1).result, 0) << "a port still held is left open";
}

}  // namespace
}  // namespace korvane::testing
