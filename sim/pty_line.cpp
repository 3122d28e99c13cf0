// SPDX-License-Identifier: MIT
#include "pty_line.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace korvane::sim {

namespace {

// termios2 is missing under qemu-user (ENOSYS) and in some containers; the
// plain termios ioctls then tell the standard rates.
struct StandardRate {
  tcflag_t code;
  uint32_t bitRate;
};
constexpr StandardRate kStandardRates[] = {
    {B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
    {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
    {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};

}  // namespace

uint32_t ptyHostBitRate(int masterFd) {
  // On a master, the terminal ioctls act on the slave's settings.
  termios2 tio{};
  if (::ioctl(masterFd, TCGETS2, &tio) == 0) return tio.c_ospeed;
  termios old{};
  if (::ioctl(masterFd, TCGETS, &old) != 0) return 0;
  for (const StandardRate &rate : kStandardRates)
    if ((old.c_cflag & CBAUD) == rate.code) return rate.bitRate;
  return 0;
}

void ptyMakeRaw(int fd) {
  termios2 tio{};
  const bool two = ::ioctl(fd, TCGETS2, &tio) == 0;
  termios old{};
  if (!two && ::ioctl(fd, TCGETS, &old) != 0) return;
  auto raw = [](auto &t) {
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag =
        (t.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB)) | CS8 | CREAD | CLOCAL;
  };
  if (two) {
    raw(tio);
    ::ioctl(fd, TCSETS2, &tio);
  } else {
    raw(old);
    ::ioctl(fd, TCSETS, &old);
  }
}

}  // namespace korvane::sim
