// SPDX-License-Identifier: MIT
// What tests of the reader's calls measure and compare, with no simulator
// of their own: also built for Windows, against a simulator outside.
#pragma once

#include <chrono>

#include "Korvane.h"

namespace korvane::testing {

// Milliseconds taken by a call.
template <class F>
long long millisecondsOf(F &&call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Every output of GetReaderInformation, preset so that a write shows.
struct ReaderInfo {
  unsigned char address = 0xFF;  // broadcast: becomes 0x00 when written back
  unsigned char version[2] = {0xEE, 0xEE};
  unsigned char type = 0xEE;
  unsigned char protocols[2] = {0xEE, 0xEE};
  unsigned char dmax = 0xEE, dmin = 0xEE, power = 0xEE, scanTime = 0xEE;

  int read(int port) {
    return GetReaderInformation(&address, version, &type, protocols, &dmax, &dmin, &power,
                                &scanTime, port);
  }
  // The outputs past the address, which a caller may have set itself.
  bool outputsUntouched() const {
    return version[0] == 0xEE && version[1] == 0xEE && type == 0xEE && protocols[0] == 0xEE &&
           protocols[1] == 0xEE && dmax == 0xEE && dmin == 0xEE && power == 0xEE &&
           scanTime == 0xEE;
  }
  bool untouched() const { return address == 0xFF && outputsUntouched(); }
};

}  // namespace korvane::testing
