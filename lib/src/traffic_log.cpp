// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "traffic_log_internal.h"

// Windows's C run-time names these its own way.
#ifdef _WIN32
#define O_CLOEXEC O_NOINHERIT
#define localtime_r(time, out) localtime_s(out, time)
#endif

namespace korvane::trafficlog {

namespace {

LocalTime systemClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return {local.tm_year + 1900,
          local.tm_mon + 1,
          local.tm_mday,
          local.tm_hour,
          local.tm_min,
          local.tm_sec,
          static_cast<int>(now.tv_nsec / 1000000)};
}

std::atomic<Clock> gClock{&systemClock};

constexpr char kHex[] = "0123456789ABCDEF";

// Collects the line in a small stack buffer and writes it out in pieces, so
// that a frame of any length needs no allocation.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  ~LineWriter() { flush(); }
  void put(char c) {
    if (used_ == sizeof buffer_) flush();
    buffer_[used_++] = c;
  }
  void put(const char *text, size_t count) {
    for (size_t i = 0; i < count; ++i) put(text[i]);
  }
  void flush() {
    size_t done = 0;
    while (done < used_) {
      const auto n = ::write(fd_, buffer_ + done, static_cast<unsigned>(used_ - done));
      if (n <= 0) break;  // a line that cannot be written is lost
      done += static_cast<size_t>(n);
    }
    used_ = 0;
  }

 private:
  int fd_;
  char buffer_[512];
  size_t used_ = 0;
};

}  // namespace

void setClock(Clock clock) {
  gClock.store(clock ? clock : &systemClock);
}

bool switchFilePresent() {
  const int fd = ::open("writelog.txt", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void writeLine(const char *direction, const uint8_t *bytes, size_t count, const uint8_t *withheld) {
  if (bytes == nullptr) return;
  const LocalTime t = gClock.load()();
  char fileName[32];
  std::snprintf(fileName, sizeof fileName, "%02d%02d%02d%02d%02d.log", t.year % 100, t.month, t.day,
                t.hour, t.minute);
  char stamp[32];
  const int stampLength = std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d %03d]; ", t.hour,
                                        t.minute, t.second, t.millisecond);

  // Ports log at the same time: one line goes in whole before the next.
  static std::mutex fileLock;
  const std::lock_guard<std::mutex> lock(fileLock);
  const int fd = ::open(fileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  {
    LineWriter line(fd);
    line.put(stamp, static_cast<size_t>(stampLength));
    line.put(direction[0]);
    line.put(' ');
    line.put(direction[1]);
    line.put(' ');
    for (size_t i = 0; i < count; ++i) {
      if (withheld != nullptr && withheld[i] != 0) {
        line.put("** ", 3);
      } else {
        line.put(kHex[bytes[i] >> 4]);
        line.put(kHex[bytes[i] & 0x0F]);
        line.put(' ');
      }
    }
    line.put("; \n", 3);
  }
  ::close(fd);
}

}  // namespace korvane::trafficlog
