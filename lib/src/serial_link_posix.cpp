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

#include "korvane_domain.h"
#include "serial_link_internal.h"

namespace korvane::link {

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
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
}

// The answers of a system without termios2: anything else is the line's own
// failure and stays one.
bool termios2Missing(int error) {
  return error == ENOSYS || error == EINVAL || error == ENOTTY;
}

int getTermios2(Handle handle, termios2 &tio) {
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
bool applyStandardLine(Handle handle, uint32_t bitRate) {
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

}  // namespace

Handle open(int port, OpenFailure *failure) {
  char path[512];
  if (!domain::devicePathOfPort(port, path, sizeof path)) {
    *failure = port < 1 || port > 12 ? OpenFailure::kNoSuchPort : OpenFailure::kAbsent;
    return kNoHandle;
  }
  const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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
  // The exclusive flag stays on the terminal, not the descriptor: drop it so
  // that the next open, ours or another program's, is not refused.
  ::ioctl(handle, TIOCNXCL);
  return ::close(handle) == 0;
}

bool applyLine(Handle handle, uint32_t bitRate) {
  termios2 tio{};
  if (getTermios2(handle, tio) != 0)
    return termios2Missing(errno) && applyStandardLine(handle, bitRate);
  makeRaw(tio);
  if (bitRate != 0) {
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = bitRate;
    tio.c_ospeed = bitRate;
  }
  if (::ioctl(handle, TCSETS2, &tio) == 0) return true;
  return termios2Missing(errno) && applyStandardLine(handle, bitRate);
}

void purge(Handle handle) {
  ::ioctl(handle, TCFLSH, TCIOFLUSH);
}

size_t write(Handle handle, const uint8_t *bytes, size_t count, int timeoutMs) {
  int64_t start = 0, now = 0;
  monotonicMs(&start);
  size_t written = 0;
  while (written < count) {
    const ssize_t n = ::write(handle, bytes + written, count - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    monotonicMs(&now);
    const int64_t left = timeoutMs - (now - start);
    if (left <= 0) break;
    pollfd pfd{handle, POLLOUT, 0};
    ::poll(&pfd, 1, static_cast<int>(left));
  }
  return written;
}

long readSome(Handle handle, uint8_t *bytes, size_t max, int timeoutMs) {
  int64_t start = 0, now = 0;
  monotonicMs(&start);
  for (;;) {
    monotonicMs(&now);
    const int64_t left = timeoutMs - (now - start);
    pollfd pfd{handle, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready == 0) return 0;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (pfd.revents & POLLIN) {
      const ssize_t n = ::read(handle, bytes, max);
      if (n > 0) return static_cast<long>(n);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n == 0 && !(pfd.revents & POLLHUP)) continue;
    }
    if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL) || (pfd.revents & POLLIN)) {
      // A hung-up line (adapter unplugged) fails at once; give the caller
      // the quiet it asked for rather than a busy loop.
      monotonicMs(&now);
      const int64_t rest = timeoutMs - (now - start);
      if (rest > 0) sleepMs(static_cast<int>(rest));
      return -1;
    }
  }
}

size_t bytesWaiting(Handle handle) {
  int waiting = 0;
  if (::ioctl(handle, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
  return static_cast<size_t>(waiting);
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
