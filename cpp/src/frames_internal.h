// SPDX-License-Identifier: MIT
// The one frame observer of the library, shared out to Readers by port.
#pragma once

#include "korvane/korvane.hpp"

namespace korvane::frames {

// Empty handlers remove the port's entry.
void setHandlers(int port, FrameHandler plain, FrameViewHandler view);
void clearHandlers(int port);
// True on a thread that is running a frame handler.
bool inHandler() noexcept;

}  // namespace korvane::frames
