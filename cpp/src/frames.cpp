// SPDX-License-Identifier: MIT
// Readers' frame handlers behind the library's one observer.  The observer
// is installed on the first onFrame or onEveryFrame and stays: removing it could race with
// another thread installing it again.  Entries are looked up under a mutex
// of their own and called outside it, so a handler never runs while a
// thread that changes the entries waits for the library's lock.
#include <Korvane.h>

#include <memory>
#include <mutex>

#include "frames_internal.h"
#include "korvane_domain.h"

namespace korvane {

namespace {

struct Handlers {
  FrameHandler plain;
  FrameViewHandler view;
};

constexpr int kPorts = 12;
std::mutex gMutex;
std::shared_ptr<const Handlers> gHandlers[kPorts + 1];
std::shared_ptr<const PortFrameHandler> gEvery;
std::once_flag gInstalled;
thread_local bool tInHandler = false;

// Marks the thread for the handler's run, so that a reader call from it
// fails at once instead of recursing into the library.
struct HandlerRun {
  HandlerRun() { tInHandler = true; }
  ~HandlerRun() { tInHandler = false; }
  HandlerRun(const HandlerRun &) = delete;
  HandlerRun &operator=(const HandlerRun &) = delete;
};

// The observer type has the C default calling convention, also on 32-bit.
void dispatch(void *, int port, int direction, const unsigned char *frame,
              const unsigned char *withheld, int length, long long unixMicroseconds) {
  if (port < 1 || port > kPorts || length <= 0) return;
  std::shared_ptr<const Handlers> handlers;
  std::shared_ptr<const PortFrameHandler> every;
  {
    std::lock_guard lock(gMutex);
    handlers = gHandlers[port];
    every = gEvery;
  }
  if (!handlers && !every) return;
  const auto size = static_cast<size_t>(length);
  const FrameView view{
      direction == KORVANE_FRAME_SENT ? Direction::Sent : Direction::Received,
      {reinterpret_cast<const std::byte *>(frame), size},
      {reinterpret_cast<const std::byte *>(withheld), size},
      std::chrono::system_clock::time_point(std::chrono::microseconds(unixMicroseconds))};
  const HandlerRun run;
  try {
    if (handlers && handlers->view)
      handlers->view(view);
    else if (handlers && handlers->plain)
      handlers->plain(view.direction, view.bytes, view.time);
  } catch (...) {
    // Nothing may unwind into the library.
  }
  try {
    if (every) (*every)(port, view);
  } catch (...) {
  }
}

void install() {
  std::call_once(gInstalled, [] { SetFrameObserver(dispatch, nullptr); });
}

}  // namespace

std::string FrameView::text() const {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    if (isWithheld(i)) {
      out += "**";
    } else {
      char digits[2];
      const auto byte = static_cast<uint8_t>(bytes[i]);
      domain::writeHex({&byte, 1}, digits);
      out.append(digits, 2);
    }
  }
  return out;
}

namespace frames {

bool inHandler() noexcept {
  return tInHandler;
}

void setHandlers(int port, FrameHandler plain, FrameViewHandler view) {
  if (port < 1 || port > kPorts) return;
  if (!plain && !view) return clearHandlers(port);
  install();
  auto handlers = std::make_shared<const Handlers>(Handlers{std::move(plain), std::move(view)});
  std::lock_guard lock(gMutex);
  gHandlers[port] = std::move(handlers);
}

void clearHandlers(int port) {
  if (port < 1 || port > kPorts) return;
  std::shared_ptr<const Handlers> old;  // released outside the lock
  std::lock_guard lock(gMutex);
  old = std::move(gHandlers[port]);
}

}  // namespace frames

void onEveryFrame(PortFrameHandler handler) {
  if (!handler) return onEveryFrame(nullptr);
  install();
  auto every = std::make_shared<const PortFrameHandler>(std::move(handler));
  std::lock_guard lock(gMutex);
  gEvery = std::move(every);
}

void onEveryFrame(std::nullptr_t) {
  std::shared_ptr<const PortFrameHandler> old;  // released outside the lock
  std::lock_guard lock(gMutex);
  old = std::move(gEvery);
}

void Reader::onFrame(FrameHandler handler) {
  frames::setHandlers(port(), std::move(handler), {});
}

void Reader::onFrame(FrameViewHandler handler) {
  frames::setHandlers(port(), {}, std::move(handler));
}

void Reader::onFrame(std::nullptr_t) {
  frames::clearHandlers(port());
}

}  // namespace korvane
