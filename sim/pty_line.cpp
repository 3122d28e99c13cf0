// SPDX-License-Identifier: MIT
#include "pty_line.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace korvane::sim {

uint32_t ptyHostBitRate(int masterFd) {
  termios2 tio{};
  // On a master, the terminal ioctls act on the slave's settings.
  if (::ioctl(masterFd, TCGETS2, &tio) != 0) return 0;
  return tio.c_ospeed;
}

void ptyMakeRaw(int fd) {
  termios2 tio{};
  if (::ioctl(fd, TCGETS2, &tio) != 0) return;
  tio.c_iflag = 0;
  tio.c_oflag = 0;
  tio.c_lflag = 0;
  tio.c_cflag =
      (tio.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB)) | CS8 | CREAD | CLOCAL;
  ::ioctl(fd, TCSETS2, &tio);
}

}  // namespace korvane::sim
