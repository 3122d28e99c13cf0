// SPDX-License-Identifier: MIT
// Serial lines on Linux: termios2 (so that 56000 bit/s works through BOTHER),
// exclusive open with TIOCEXCL and flock, waits with poll().  Where termios2
// is missing (qemu-user answers ENOSYS, some kernels and containers refuse
// it), the line is set through termios at the standard rates.
//
// <termios.h> and <asm/termbits.h> cannot be included together; this file
// uses only the kernel's own definitions, so the termios fallback makes the
// ioctls that tcgetattr() and tcsetattr(TCSANOW) make.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "korvane_domain.h"
#include "serial_link_internal.h"

namespace korvane::link {

// Fault switch for the tests of this file's fallback (declared there): when
// not 0, the termios2 query fails with this errno, as on a system without
// termios2.
int gTermios2Fault = 0;

namespace {

OpenFailure failureOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return OpenFailure::kAbsent;
    case EBUSY:  // an exclusive terminal refuses a second, unprivileged open
      return OpenFailure::kBusy;
    case EACCES:
    case EPERM:
    case EROFS:
      return OpenFailure::kDenied;
    default:
      return OpenFailure::kOther;
  }
}

int monotonicMs(int64_t *out) {
  timespec now{};
  const int rc = clock_gettime(CLOCK_MONOTONIC, &now);
  *out = int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
  return rc;
}

// Raw 8N1: no echo, no line editing, no character translation either way,
// no signals; flow control stays as the line had it.
template <class Termios>
void makeRaw(Termios &tio) {
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | INPCK);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_cc[VMIN] = 1;  // with O_NONBLOCK this only tells poll() when to wake
  tio.c_cc[VTIME] = 0;
}

// The answers of a system without termios2: anything else is the line's own
// failure and stays one.
bool termios2Missing(int error) {
  return error == ENOSYS || error == EINVAL || error == ENOTTY;
}

int getTermios2(int handle, termios2 &tio) {
  if (gTermios2Fault != 0) {
    errno = gTermios2Fault;
    return -1;
  }
  return ::ioctl(handle, TCGETS2, &tio);
}

struct StandardRate {
  uint32_t bitRate;
  tcflag_t code;
};
constexpr StandardRate kStandardRates[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// termios knows only the standard rates: 56000 bit/s cannot be set this way.
bool applyStandardLine(int handle, uint32_t bitRate) {
  termios tio{};
  if (::ioctl(handle, TCGETS, &tio) != 0) return false;
  makeRaw(tio);
  if (bitRate != 0) {
    const StandardRate *rate = nullptr;
    for (const StandardRate &standard : kStandardRates)
      if (standard.bitRate == bitRate) rate = &standard;
    if (rate == nullptr) {
      errno = EINVAL;
      return false;
    }
    // Input speed 0 in CIBAUD follows the output speed.
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CIBAUD);
    tio.c_cflag |= rate->code;
  }
  return ::ioctl(handle, TCSETS, &tio) == 0;
}

// The errors of a device that went away for good.
bool deviceGone(int error) {
  return error == EIO || error == ENODEV || error == ENXIO || error == EPIPE;
}

// The settings each open line was given, so that its wake-up count (VMIN)
// changes with one ioctl; lines set through termios are not kept (their
// count is read and set with two).  Slots are claimed by descriptor; a
// slot's settings are touched only by the thread that holds its port.
struct KeptLine {
  std::atomic<int> fd{-1};
  termios2 tio{};
  cc_t wake = 0;
  uint32_t byteNs = 0;  // at the rate the line was given
};
constexpr int kKeptLines = 16;
KeptLine gKept[kKeptLines];

KeptLine *keptLine(int fd) {
  for (KeptLine &line : gKept)
    if (line.fd.load(std::memory_order_acquire) == fd) return &line;
  return nullptr;
}

void forgetLine(int fd) {
  if (KeptLine *line = keptLine(fd)) line->fd.store(-1, std::memory_order_release);
}

void rememberLine(int fd, const termios2 &tio) {
  KeptLine *line = keptLine(fd);
  for (int i = 0; line == nullptr && i < kKeptLines; ++i) {
    int none = -1;
    if (gKept[i].fd.compare_exchange_strong(none, fd)) line = &gKept[i];
  }
  if (line == nullptr) return;
  line->tio = tio;
  line->wake = tio.c_cc[VMIN];
  // Rounded up, so that a wait for n bytes never ends before the nth is due.
  const uint32_t rate = tio.c_ospeed;
  line->byteNs = rate > 0 ? static_cast<uint32_t>((10ull * 1'000'000'000 + rate - 1) / rate) : 0;
}

// Sets VMIN to `count` (1 to 255): true when the terminal now holds poll()
// back until that many bytes wait.
bool armWake(int fd, size_t count) {
  const cc_t wanted = static_cast<cc_t>(count < 1 ? 1 : count > 255 ? 255 : count);
  KeptLine *line = keptLine(fd);
  if (line != nullptr) {
    if (line->wake == wanted) return wanted > 1;
    line->tio.c_cc[VMIN] = wanted;
    line->tio.c_cc[VTIME] = 0;
    if (::ioctl(fd, TCSETS2, &line->tio) == 0) {
      line->wake = wanted;
      return wanted > 1;
    }
    line->wake = 0;  // unknown now
    return false;
  }
  termios tio{};
  if (::ioctl(fd, TCGETS, &tio) != 0) return false;
  if (tio.c_cc[VMIN] == wanted && tio.c_cc[VTIME] == 0) return wanted > 1;
  tio.c_cc[VMIN] = wanted;
  tio.c_cc[VTIME] = 0;
  return ::ioctl(fd, TCSETS, &tio) == 0 && wanted > 1;
}

// After a wait that ran out: the bytes that came short of the count, if
// the count held them back.
long takeWaiting(int fd, uint8_t *bytes, size_t max, bool armed) {
  if (!armed) return 0;
  const ssize_t n = ::read(fd, bytes, max);
  if (n > 0) return static_cast<long>(n);
  if (n < 0 && deviceGone(errno)) return kLineGone;
  return 0;
}

}  // namespace

void keepError(int error) {
  errno = error;
}

Handle open(int port, const char *device, OpenFailure *failure) {
  char path[512];
  if (device == nullptr) {
    if (!domain::devicePathOfPort(port, path, sizeof path)) {
      *failure = port < 1 || port > 12 ? OpenFailure::kNoSuchPort : OpenFailure::kAbsent;
      return kNoHandle;
    }
    device = path;
  }
  const int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *failure = failureOfErrno(errno);
    return kNoHandle;
  }
  // Another open of the same device, in this process or another, fails.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *failure = errno == EWOULDBLOCK ? OpenFailure::kBusy : failureOfErrno(errno);
    ::close(fd);
    return kNoHandle;
  }
  if (::ioctl(fd, TIOCEXCL) != 0) {
    *failure = errno == ENOTTY ? OpenFailure::kNotATerminal : failureOfErrno(errno);
    ::close(fd);
    return kNoHandle;
  }
  *failure = OpenFailure::kNone;
  return fd;
}

bool close(Handle handle) {
  const int fd = static_cast<int>(handle);
  forgetLine(fd);
  // The exclusive flag stays on the terminal, not the descriptor: drop it so
  // that the next open, ours or another program's, is not refused.
  ::ioctl(fd, TIOCNXCL);
  return ::close(fd) == 0;
}

bool applyLine(Handle handle, uint32_t bitRate) {
  const int fd = static_cast<int>(handle);
  termios2 tio{};
  if (getTermios2(fd, tio) != 0) return termios2Missing(errno) && applyStandardLine(fd, bitRate);
  makeRaw(tio);
  if (bitRate != 0) {
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = bitRate;
    tio.c_ospeed = bitRate;
  }
  if (::ioctl(fd, TCSETS2, &tio) == 0) {
    rememberLine(fd, tio);
    return true;
  }
  return termios2Missing(errno) && applyStandardLine(fd, bitRate);
}

void purge(Handle handle) {
  ::ioctl(static_cast<int>(handle), TCFLSH, TCIOFLUSH);
}

long write(Handle handle, const uint8_t *bytes, size_t count, int timeoutMs) {
  const int fd = static_cast<int>(handle);
  int64_t start = 0, now = 0;
  monotonicMs(&start);
  size_t written = 0;
  while (written < count) {
    const ssize_t n = ::write(fd, bytes + written, count - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && deviceGone(errno)) return kLineGone;
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    monotonicMs(&now);
    const int64_t left = timeoutMs - (now - start);
    if (left <= 0) break;
    pollfd pfd{fd, POLLOUT, 0};
    ::poll(&pfd, 1, static_cast<int>(left));
  }
  return static_cast<long>(written);
}

long readSome(Handle handle, uint8_t *bytes, size_t max, size_t atLeast, int timeoutMs) {
  const int fd = static_cast<int>(handle);
  if (timeoutMs <= 0) {
    // What waits now, without a wait; a hung-up terminal reads as its end.
    const ssize_t n = ::read(fd, bytes, max);
    if (n > 0) return static_cast<long>(n);
    if (n == 0 || deviceGone(errno)) {
      if (n == 0) errno = EIO;
      return kLineGone;
    }
    return errno == EAGAIN || errno == EINTR ? 0 : kLineFailed;
  }
  if (atLeast > max) atLeast = max;
  // The terminal wakes poll() only once VMIN bytes wait (VTIME 0): one
  // wake-up for the whole stretch instead of one per byte.
  const bool armed = armWake(fd, atLeast);
  int64_t start = 0, now = 0;
  monotonicMs(&start);
  for (bool first = true;; first = false) {
    monotonicMs(&now);
    const int64_t left = timeoutMs - (now - start);
    if (left <= 0 && !first) return takeWaiting(fd, bytes, max, armed);
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready == 0) return takeWaiting(fd, bytes, max, armed);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return kLineFailed;
    }
    if (pfd.revents & POLLNVAL) {
      errno = EBADF;
      return kLineGone;
    }
    const ssize_t n = ::read(fd, bytes, max);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && deviceGone(errno)) return kLineGone;
    // A hung-up line reads as the end of the file.
    if (pfd.revents & (POLLHUP | POLLERR)) {
      if (n == 0 || !deviceGone(errno)) errno = EIO;
      return kLineGone;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return kLineFailed;
  }
}

uint32_t byteTimeNs(Handle handle) {
  const KeptLine *line = keptLine(static_cast<int>(handle));
  return line != nullptr ? line->byteNs : 0;
}

long readAfter(Handle handle, uint8_t *bytes, size_t max, uint32_t pauseUs) {
  const int fd = static_cast<int>(handle);
  // No events asked for: only a hang-up (POLLHUP, POLLERR) ends the pause early.
  pollfd pfd{fd, 0, 0};
  const timespec pause{static_cast<time_t>(pauseUs / 1'000'000),
                       static_cast<long>(pauseUs % 1'000'000) * 1000L};
  if (::ppoll(&pfd, 1, &pause, nullptr) < 0 && errno != EINTR) return kLineFailed;
  const ssize_t n = ::read(fd, bytes, max);
  if (n > 0) return static_cast<long>(n);
  if (n == 0 || deviceGone(errno) || (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    if (n == 0 || !deviceGone(errno)) errno = (pfd.revents & POLLNVAL) ? EBADF : EIO;
    return kLineGone;
  }
  return errno == EAGAIN || errno == EINTR ? 0 : kLineFailed;
}

long bytesWaiting(Handle handle) {
  const int fd = static_cast<int>(handle);
  pollfd pfd{fd, POLLIN, 0};
  if (::poll(&pfd, 1, 0) == 1 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    // Bytes that came before the hang-up are still to be had.
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) return waiting;
    errno = (pfd.revents & POLLNVAL) ? EBADF : EIO;
    return kLineGone;
  }
  int waiting = 0;
  if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
  return waiting;
}

uint32_t tickMs() {
  int64_t now = 0;
  monotonicMs(&now);
  return static_cast<uint32_t>(now);
}

void sleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec delay{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

}  // namespace korvane::link
