// SPDX-License-Identifier: MIT
#include "SimulatedPort.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "crc16.h"
#include "frame.h"
#include "pty_line.h"

namespace korvane::sim {

namespace {

constexpr auto kStaleInput = std::chrono::milliseconds(50);
constexpr int kPollMs = 2;
// The longest a wait goes without looking whether the port stops.
constexpr auto kStopCheck = std::chrono::milliseconds(5);

// Ten bit times a byte: start, eight data bits, stop.
std::chrono::nanoseconds wireTime(size_t bytes, uint32_t bitRate) {
  return std::chrono::nanoseconds(static_cast<int64_t>(bytes) * 10 * 1'000'000'000 / bitRate);
}

void sleepUntil(Clock::time_point when) {
  const auto since = when.time_since_epoch();
  timespec ts{static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count()),
              static_cast<long>((since % std::chrono::seconds(1)).count())};
  // steady_clock is CLOCK_MONOTONIC on Linux.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace

SimulatedPort::SimulatedPort(std::shared_ptr<Reader> reader) : reader_(std::move(reader)) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
    throw std::runtime_error("cannot create a pseudo-terminal");
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0)
    throw std::runtime_error("cannot name the pseudo-terminal");
  devicePath_ = name;
  slaveKeeper_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (slaveKeeper_ < 0) throw std::runtime_error("cannot open " + devicePath_);
  ptyMakeRaw(slaveKeeper_);
  thread_ = std::thread([this] { serve(); });
}

SimulatedPort::~SimulatedPort() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (master_ >= 0) ::close(master_);
  if (slaveKeeper_ >= 0) ::close(slaveKeeper_);
}

void SimulatedPort::setFaults(Faults faults) {
  std::lock_guard lock(mutex_);
  echo_ = faults.delivery.echo;
  faults_ = std::move(faults);
}

Faults SimulatedPort::faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

std::vector<Bytes> SimulatedPort::receivedFrames() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void SimulatedPort::clearReceivedFrames() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

bool SimulatedPort::waitForFrames(size_t count, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return framesArrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return received_.size() >= count; });
}

uint32_t SimulatedPort::hostBitRate() const {
  return vanished_ ? 0 : ptyHostBitRate(master_);
}

void SimulatedPort::sendRaw(const Bytes &bytes) {
  if (vanished_) return;
  std::lock_guard lock(writeMutex_);
  writeLine(bytes.data(), bytes.size(), false);
}

bool SimulatedPort::pauseUntil(Clock::time_point when) const {
  while (!stop_) {
    const auto now = Clock::now();
    if (now >= when) return true;
    sleepUntil(std::min(when, now + kStopCheck));
  }
  return false;
}

bool SimulatedPort::writeLine(const uint8_t *bytes, size_t count, bool deaf) {
  size_t done = 0;
  while (done < count) {
    if (stop_) return false;
    const ssize_t n = ::write(master_, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      // The host does not read: the answer waits, and the line stays deaf.
      if (deaf) takeInput(false);
      pollfd pfd{master_, POLLOUT, 0};
      ::poll(&pfd, 1, static_cast<int>(kStopCheck.count()));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;  // the terminal is gone
    }
  }
  return true;
}

void SimulatedPort::vanish() {
  if (vanished_.exchange(true)) return;
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(writeMutex_);
  ::close(master_);
  ::close(slaveKeeper_);
  master_ = slaveKeeper_ = -1;
}

void SimulatedPort::takeInput(bool keep) {
  uint8_t chunk[512];
  for (;;) {
    const ssize_t n = ::read(master_, chunk, sizeof chunk);
    if (n <= 0) return;  // nothing more waiting, or no host holds the line
    // An echoing converter hands the host's bytes back as they pass, deaf
    // reader or not.
    if (echo_) writeLine(chunk, static_cast<size_t>(n), false);
    if (!keep) continue;
    const auto now = Clock::now();
    if (pending_.empty()) firstByte_ = now;
    pending_.insert(pending_.end(), chunk, chunk + n);
    lastByte_ = now;
  }
}

void SimulatedPort::serve() {
  while (!stop_) {
    pollfd pfd{master_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, kPollMs);
    const auto now = Clock::now();
    if (ready > 0 && (pfd.revents & POLLIN)) {
      takeInput(true);
    } else if (ready > 0) {
      // No host holds the line (hang-up): nothing to read until one opens it.
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }

    // A request is as long as its first byte says; anything else is noise.
    // Once the reader answers one, what came with it is lost (half duplex:
    // no backlog); frames it does not answer leave it listening.
    while (!pending_.empty() && !stop_) {
      if (pending_[0] < 4) {
        pending_.clear();
        break;
      }
      const size_t size = frameLength(pending_.data());
      if (pending_.size() < size) break;
      const Bytes request(pending_.begin(), pending_.begin() + static_cast<long>(size));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(size));
      // At a paced line the request itself took its wire time to arrive.
      if (const uint32_t pace = faults().paceBitRate)
        if (!pauseUntil(firstByte_ + wireTime(size, pace))) break;
      if (handleFrame(request)) pending_.clear();
      firstByte_ = Clock::now();
    }
    if (!pending_.empty() && Clock::now() - lastByte_ > kStaleInput) pending_.clear();

    const Bytes own = reader_->autonomousOutput(now);
    if (!own.empty() && !stop_) writeAnswer(own, faults(), true);
  }
}

bool SimulatedPort::handleFrame(const Bytes &frame) {
  // Bytes sent at another bit rate arrive as garbage at a real reader.
  if (hostBitRate() != reader_->bitRate()) return false;
  if (!frameCrcValid(frame.data(), frame.size())) return false;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(frame);
  }
  framesArrived_.notify_all();
  if (!reader_->addressed(frame[1])) return false;
  const Faults faults = this->faults();
  if (faults.silent) return false;

  const Request request{frame[1], frame[2], frame.data() + 3, frame.size() - 5};
  std::vector<Bytes> answers = reader_->answer(request);
  if (faults.delayMs > 0 && !pauseUntil(Clock::now() + std::chrono::milliseconds(faults.delayMs)))
    return true;
  // The frames of an answer go out back to back, as on a wire.
  Bytes out;
  for (Bytes &answer : answers) {
    if (faults.answerCommand >= 0 && answer.size() >= 6) {
      answer[2] = static_cast<uint8_t>(faults.answerCommand);
      appendCrc(answer.data(), answer.size() - 2);
    }
    if (faults.corruptCrc && !answer.empty()) answer.back() ^= 0x01;
    out.insert(out.end(), answer.begin(), answer.end());
  }
  out.insert(out.end(), faults.trailing.begin(), faults.trailing.end());
  if (!out.empty()) writeAnswer(out, faults, false);
  if (auto code = reader_->takePendingBaudCode()) {
    std::lock_guard lock(reader_->mutex());
    reader_->config().baudCode = *code;
  }
  return !out.empty();
}

// Half duplex, as the reader's line is: from the request it answers until
// the last byte of the answer is out, the reader hears nothing; what the host
// sends meanwhile is taken away before each piece, so requests never pile up
// into a backlog of answers.  An active-mode report answers no request: what
// came before it starts is still heard, what comes during it is lost.
void SimulatedPort::writeAnswer(const Bytes &frame, const Faults &faults, bool report) {
  std::lock_guard lock(writeMutex_);
  if (master_ < 0) return;
  if (report) {
    takeInput(true);
  } else {
    pending_.clear();
    takeInput(false);
  }
  const size_t step = faults.chunkSize > 0 ? faults.chunkSize : frame.size();
  for (size_t at = 0; at < frame.size() && !stop_; at += step) {
    const size_t count = std::min(step, frame.size() - at);
    if (at > 0 && faults.chunkGapMs > 0 &&
        !pauseUntil(Clock::now() + std::chrono::milliseconds(faults.chunkGapMs)))
      return;
    if (at > 0) takeInput(false);
    // A shaped line runs at its pace, or at the host's rate when none is set.
    const Delivery &delivery = faults.delivery;
    const bool timed = faults.paceBitRate > 0 || delivery.shaped() || delivery.speedFactor != 1.0;
    const uint32_t bitRate = faults.paceBitRate > 0 ? faults.paceBitRate : hostBitRate();
    if (timed && bitRate > 0)
      writeShaped(frame.data() + at, count, bitRate, delivery);
    else if (!writeLine(frame.data() + at, count, true))
      return;
  }
}

void SimulatedPort::writeShaped(const uint8_t *bytes, size_t count, uint32_t bitRate,
                                const Delivery &delivery) {
  const double factor = delivery.speedFactor > 0 ? delivery.speedFactor : 1.0;
  const auto byteTime = std::chrono::nanoseconds(
      static_cast<int64_t>(static_cast<double>(wireTime(1, bitRate).count()) / factor));
  const auto start = Clock::now();
  size_t at = 0;
  for (const Handover &handover : schedule(delivery, count, byteTime, ++jitterSeed_)) {
    if (!pauseUntil(start + handover.at)) return;
    if (at > 0) takeInput(false);
    if (!writeLine(bytes + at, handover.count, true)) return;
    at += handover.count;
  }
}

}  // namespace korvane::sim
