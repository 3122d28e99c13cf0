// SPDX-License-Identifier: MIT
// Port naming shared by the listing and the Reader.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

// How a device a port was bound to is shown: "COM15" for "\\.\COM15" on
// Windows, the path itself elsewhere.
std::string deviceName(std::string_view device);

}  // namespace korvane
