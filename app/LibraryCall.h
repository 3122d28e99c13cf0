// SPDX-License-Identifier: MIT
// A library call that waits without holding the window.  The library's
// calls are synchronous and may take seconds on a silent line; the call runs
// on a worker while the window's thread waits for it in a local event loop,
// so that it repaints and takes the loops' toggles and closing meanwhile.
// While a call waits, nothing else reaches the library: loop ticks do
// nothing, actions other than the loops' toggles are refused and input goes
// only to toggles, the tab bar and the moving of focus.  So the calls keep
// the order of their handlers, one after another.
#pragma once

#include <Korvane.h>

#include <functional>
#include <type_traits>

namespace LibraryCall {

// Whether a call is waiting now.
bool waiting();

// Runs `work` on a worker and returns when it has ended.
void runWaiting(const std::function<void()> &work);

// The library export `call` with `args`, converted and evaluated here on
// the window's thread, called on a worker; its result.
template <typename... Params>
int await(int(KORVANE_CALL *call)(Params...), std::type_identity_t<Params>... args) {
  int result = 0;
  runWaiting([&] { result = call(args...); });
  return result;
}

}  // namespace LibraryCall
