// SPDX-License-Identifier: MIT
// The library's receive side by side with a plain loop (VMIN 1 set once,
// poll and a read of all the room) on every delivery shape of the
// simulator, for rounds of Inventory_G2 over a field of 1 and 50 tags:
// records per second, and the calling thread's CPU time per frame.  Prints
// one table row per shape and tag count; run time is about 2 s a row.
//
//   korvane_receive_shapes_bench [seconds per measurement]
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "Korvane.h"
#include "Simulator.h"
#include "TagField.h"
#include "crowded_field.h"
#include "frame.h"

namespace {

using namespace korvane::sim;
using Clock = std::chrono::steady_clock;

constexpr int kPort = 4;
// Status values in the answer frame: 0x01 ends a round, and 0x03 means more frames of the same
// round follow.
constexpr uint8_t kInventory = 0x01, kMore = 0x03;

// Uses the thread's own CPU clock, so time spent by the simulator's threads is not counted, only
// the caller's.
double threadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// infoViaLibrary puts calls per second in recordsPerS.
struct Figures {
  double recordsPerS = 0;
  double cpuUsPerFrame = 0;
  long failed = 0;
};

// Each successful Inventory_G2 call hands over one answer frame, so the CPU time is divided by
// successful calls. Failed calls are counted but not divided in.
Figures viaLibrary(double seconds) {
  unsigned char address = 0xFF, list[5000];
  long records = 0, frames = 0, failed = 0;
  const double cpu0 = threadCpuUs();
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    int total = 0, count = 0;
    const int result = Inventory_G2(&address, list, &total, &count, kPort);
    if (result != kInventory && result != kMore) {
      ++failed;
      continue;
    }
    ++frames;
    records += count;
  }
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  return {static_cast<double>(records) / took, (threadCpuUs() - cpu0) / static_cast<double>(frames),
          failed};
}

// The plain loop: reads whatever is there into a buffer and cuts frames
// from it by their length byte.
Figures viaPlainLoop(const std::string &device, double seconds, uint8_t command = kInventory) {
  // The device is opened non-blocking, and every read below is preceded by a poll that says data
  // is there.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  termios tio{};
  tcgetattr(fd, &tio);
  // Raw mode with VMIN 1 and VTIME 0 is set once, before the loop, and is not touched per request.
  cfmakeraw(&tio);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetspeed(&tio, B57600);
  tcsetattr(fd, TCSANOW, &tio);
  uint8_t request[8];
  // sealRequest writes the framed request for this command with no data bytes into the 8-byte
  // buffer and returns how many bytes to send.
  const size_t requestSize = korvane::sealRequest(request, 0xFF, command, 0);
  uint8_t buffer[8192];
  size_t have = 0;
  long records = 0, frames = 0, failed = 0;
  const double cpu0 = threadCpuUs();
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    // Each request starts with the line flushed and the buffer emptied, so bytes left over from a
    // failed or unfinished round are never cut as frames of this one.
    tcflush(fd, TCIOFLUSH);
    have = 0;
    if (::write(fd, request, requestSize) != static_cast<ssize_t>(requestSize)) break;
    bool last = false;
    const auto asked = Clock::now();
    // A round may take up to one second. A poll timeout or error ends it early, and it is then
    // counted as failed.
    while (!last && Clock::now() - asked < std::chrono::seconds(1)) {
      pollfd pfd{fd, POLLIN, 0};
      if (::poll(&pfd, 1, 1000) <= 0) break;
      const ssize_t n = ::read(fd, buffer + have, sizeof buffer - have);
      if (n <= 0) continue;
      have += static_cast<size_t>(n);
      // The length byte counts the bytes after itself, so a frame is buffer[0] + 1 bytes; with Len
      // 0x12, 19 bytes must be buffered before the frame is cut.
      while (have > 0 && have >= size_t{buffer[0]} + 1u) {
        const size_t size = size_t{buffer[0]} + 1u;
        ++frames;
        // An inventory frame's records, or one per answer.
        records += command == kInventory ? (size > 5 ? buffer[4] : 0) : 1;
        // Any status other than 0x03 ends the round, including error statuses.
        last = buffer[3] != kMore;
        // The rest of the buffer is moved to the front so that the next frame's length byte is
        // again at buffer[0].
        std::memmove(buffer, buffer + size, have - size);
        have -= size;
      }
    }
    // A round that timed out without its final frame counts as one failure.
    if (!last) ++failed;
  }
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return {static_cast<double>(records) / took,
          frames > 0 ? (threadCpuUs() - cpu0) / static_cast<double>(frames) : 0, failed};
}

struct Shape {
  const char *name;
  Faults faults;
};

// Maps the arguments onto Faults: pace, delivery packet size and timer, FIFO size, speed factor
// and jitter, plus optional chunk size and gap. A chunk of 0 leaves chunking off.
Faults shaped(uint32_t pace, size_t packet, int timerMs, size_t fifo, double speed, int jitterUs,
              size_t chunk = 0, int gapMs = 0) {
  Faults f;
  f.paceBitRate = pace;
  f.delivery.packetBytes = packet;
  f.delivery.packetTimerMs = timerMs;
  f.delivery.fifoBytes = fifo;
  f.delivery.speedFactor = speed;
  f.delivery.jitterUs = jitterUs;
  f.chunkSize = chunk;
  f.chunkGapMs = gapMs;
  return f;
}

// GetReaderInformation calls per second.
Figures infoViaLibrary(double seconds) {
  unsigned char address = 0xFF, version[2], type, protocols[2], dmax, dmin, power, scanTime;
  long calls = 0, failed = 0;
  const double cpu0 = threadCpuUs();
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    if (GetReaderInformation(&address, version, &type, protocols, &dmax, &dmin, &power, &scanTime,
                             kPort) == 0)
      ++calls;
    else
      ++failed;
  }
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  // Only successful calls count, both for the rate and for the CPU share.
  return {static_cast<double>(calls) / took,
          calls > 0 ? (threadCpuUs() - cpu0) / static_cast<double>(calls) : 0, failed};
}

}  // namespace

int main(int argc, char **argv) {
  // Seconds per measurement, 1.0 when no argument is given.
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  const Shape shapes[] = {
      {"unpaced, whole", shaped(0, 0, 16, 0, 1, 0)},
      {"57600 byte by byte", shaped(57600, 0, 16, 0, 1, 0)},
      {"57600 x4 faster", shaped(57600, 0, 16, 0, 4, 0)},
      {"57600 x0.5 slower", shaped(57600, 0, 16, 0, 0.5, 0)},
      {"FTDI 62/16 ms, unpaced", shaped(921600, 62, 16, 0, 1, 0)},
      {"FTDI 62/1 ms, 57600", shaped(57600, 62, 1, 0, 1, 0)},
      {"16550 14, unpaced", shaped(921600, 0, 16, 14, 1, 0)},
      {"16550 14, 57600", shaped(57600, 0, 16, 14, 1, 0)},
      {"57600, 2 ms gaps / 20 B", shaped(57600, 0, 16, 0, 1, 0, 20, 2)},
      {"FTDI 62/1, jitter 500 us", shaped(57600, 62, 1, 0, 1, 500)},
  };
  std::printf(
      "| shape | tags | library rec/s | plain rec/s | ratio | library CPU us/frame | plain "
      "CPU us/frame | failed |\n|---|---|---|---|---|---|---|---|\n");
  // A fresh simulator for each row keeps one shape's faults and reader state out of the next row.
  for (const size_t tags : {size_t{1}, size_t{50}}) {
    for (const Shape &shape : shapes) {
      Simulator simulator;
      SimulatedPort *line = korvane::bench::openCrowdedReader(simulator, kPort, tags);
      if (line == nullptr) {
        std::printf("| %s | %zu | no reader |\n", shape.name, tags);
        continue;
      }
      line->setFaults(shape.faults);
      const Figures lib = viaLibrary(seconds);
      // The library's port is closed before the plain loop opens the same device path directly.
      CloseSpecComPort(kPort);
      // The reader finishes what it was sending before the loop's first request.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const Figures plain = viaPlainLoop(line->devicePath(), seconds);
      std::printf("| %s | %zu | %.0f | %.0f | %.3f | %.1f | %.1f | %ld/%ld |\n", shape.name, tags,
                  lib.recordsPerS, plain.recordsPerS,
                  plain.recordsPerS > 0 ? lib.recordsPerS / plain.recordsPerS : 0,
                  lib.cpuUsPerFrame, plain.cpuUsPerFrame, lib.failed, plain.failed);
      std::fflush(stdout);
    }
  }
  // Paced GetReaderInformation, library against the plain loop, in turns.
  std::printf(
      "\n| paced GetReaderInformation, turn | library calls/s | plain calls/s | ratio |\n"
      "|---|---|---|---|\n");
  Simulator simulator;
  // A reader with no tags still answers GetReaderInformation.
  SimulatedPort *line = korvane::bench::openCrowdedReader(simulator, kPort, 0);
  if (line == nullptr) return 1;
  Faults paced;
  paced.paceBitRate = 57600;
  line->setFaults(paced);
  for (int turn = 1; turn <= 3; ++turn) {
    const Figures lib = infoViaLibrary(seconds);
    CloseSpecComPort(kPort);
    // The plain loop sends 0x21 here and counts one record per answer frame, so its rate compares
    // with library calls per second.
    const Figures plain = viaPlainLoop(line->devicePath(), seconds, 0x21);
    unsigned char address = 0xFF;
    int index = 0;
    // The port must be reopened, because the next turn's library calls go through kPort, which was
    // closed above.
    if (OpenComPort(kPort, &address, 5, &index) != 0) return 1;
    std::printf("| %d | %.1f | %.1f | %.4f |\n", turn, lib.recordsPerS, plain.recordsPerS,
                plain.recordsPerS > 0 ? lib.recordsPerS / plain.recordsPerS : 0);
    std::fflush(stdout);
  }
  return 0;
}
