// SPDX-License-Identifier: MIT
// The port listing: each present port opened and closed again.
#include <Korvane.h>
#include <unistd.h>

#include <cerrno>

#include "korvane/korvane.hpp"
#include "korvane_domain.h"

namespace korvane {

std::string_view text(PortState state) {
  switch (state) {
    case PortState::Absent:
      return "absent";
    case PortState::Reader:
      return "reader";
    case PortState::Busy:
      return "busy";
    case PortState::NoPermission:
      return "no permission";
    case PortState::NotSerialLine:
      return "not a serial line";
    case PortState::NoAnswer:
      return "no answer";
  }
  return "no answer";
}

PortState portStateOfOpenError(int osError) {
  switch (osError) {
    case ENOENT:
      return PortState::Absent;
    case EBUSY:
      return PortState::Busy;
    case EACCES:
      return PortState::NoPermission;
    case ENOTTY:
      return PortState::NotSerialLine;
    default:
      return PortState::NoAnswer;
  }
}

std::vector<PortStatus> ports(BitRate rate) {
  std::vector<PortStatus> out;
  out.reserve(domain::kLastPort);
  for (int port = domain::kFirstPort; port <= domain::kLastPort; ++port) {
    PortStatus status;
    status.port = port;
    status.name = "COM" + std::to_string(port);
    status.device = domain::devicePathOfPort(port);
    if (::access(status.device.c_str(), F_OK) == 0) {
      unsigned char found = 0xFF;
      int index = -1;
      errno = 0;
      const int result = OpenComPort(port, &found, baudCodeOf(rate), &index);
      const int osError = errno;
      if (result == 0) {
        CloseSpecComPort(port);
        status.state = PortState::Reader;
        status.address = found;
      } else if (result == result::kPortOpened) {
        status.state = PortState::Busy;
      } else {
        status.osError = osError;
        status.state = portStateOfOpenError(osError);
      }
    }
    out.push_back(std::move(status));
  }
  return out;
}

}  // namespace korvane
