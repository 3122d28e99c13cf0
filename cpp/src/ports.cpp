// SPDX-License-Identifier: MIT
// Port names as users write them, and the port listing: each port opened
// and closed again.
#include <Korvane.h>

#include <cctype>
#include <cerrno>

#include "korvane/korvane.hpp"
#include "korvane_domain.h"
#include "ports_internal.h"

namespace korvane {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// "5", "COM05": a number, in range or not; anything else Invalid.
PortName numberedPort(std::string_view text) {
  PortName port;
  std::string_view digits = text;
  if (digits.size() > 3 && startsWithNoCase(digits, "com")) digits.remove_prefix(3);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return port;  // Invalid
  // Leading zeros say nothing: "05" and "COM005" are port 5.
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  long number = 0;
  for (char c : digits.substr(0, 6)) number = number * 10 + (c - '0');
  if (digits.size() > 6) number = 999999;
  port.number = static_cast<int>(number);
  port.kind = number >= domain::kFirstPort && number <= domain::kLastPort
                  ? PortName::Kind::Number
                  : PortName::Kind::OutOfRange;
  return port;
}

#ifdef _WIN32
// The device namespace, through which Windows reaches every COM port.
constexpr std::string_view kDevicePrefix = "\\\\.\\";

std::string_view withoutDevicePrefix(std::string_view text) {
  if (text.size() > 4 && (text[0] == '\\' || text[0] == '/') && text[1] == text[0] &&
      text[2] == '.' && text[3] == text[0])
    text.remove_prefix(4);
  return text;
}
#endif

}  // namespace

PortName parsePort(std::string_view text) {
  PortName port;
  if (text == "auto") {
    port.kind = PortName::Kind::Auto;
    return port;
  }
#ifdef _WIN32
  // "\\.\COM15" and "COM15" name the same port; COM1 to COM12 are the
  // numbered ports, a higher one is opened by its device name.
  const std::string_view name = withoutDevicePrefix(text);
  port = numberedPort(name);
  if (port.kind == PortName::Kind::OutOfRange && port.number > domain::kLastPort &&
      port.number < 999999 && startsWithNoCase(name, "com")) {
    port.kind = PortName::Kind::Device;
    port.device = std::string(kDevicePrefix) + comName(port.number);
    return port;
  }
  if (port.kind != PortName::Kind::Number &&
      (name.size() != text.size() || text.find_first_of("/\\") != std::string_view::npos)) {
    port = PortName();
    port.kind = PortName::Kind::Device;
    port.device = std::string(text);
  }
  return port;
#else
  if (text.find('/') != std::string_view::npos) {
    port.kind = PortName::Kind::Device;
    port.device = std::string(text);
    return port;
  }
  return numberedPort(text);
#endif
}

std::string comName(int port) {
  return "COM" + std::to_string(port);
}

std::string deviceName(std::string_view device) {
#ifdef _WIN32
  return std::string(withoutDevicePrefix(device));
#else
  return std::string(device);
#endif
}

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

// The library's own open is the probe: it opens the device as the platform
// does (CreateFileW on Windows, where a file test fails for device names),
// and an absent device fails at once with ENOENT.
std::vector<PortStatus> ports(BitRate rate) {
  std::vector<PortStatus> out;
  out.reserve(domain::kLastPort);
  for (int port = domain::kFirstPort; port <= domain::kLastPort; ++port) {
    PortStatus status;
    status.port = port;
    status.name = comName(port);
    status.device = domain::devicePathOfPort(port);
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
    } else if (osError != ENOENT) {
      status.osError = osError;
      status.state = portStateOfOpenError(osError);
    }
    out.push_back(std::move(status));
  }
  return out;
}

}  // namespace korvane
