// SPDX-License-Identifier: MIT
// One pseudo-terminal with a simulated reader behind it.  The library opens
// the terminal's slave side like a serial device; a thread of this object
// serves the master side.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Delivery.h"
#include "Reader.h"

namespace korvane::sim {

// Misbehaviour on request, for tests.
struct Faults {
  int delayMs = 0;           // wait before answering
  size_t chunkSize = 0;      // split answers into writes of this size (0: one write)
  int chunkGapMs = 0;        // pause between those writes
  bool corruptCrc = false;   // flip a bit of the CRC
  int answerCommand = -1;    // answer with this command code (CRC still right)
  Bytes trailing;            // bytes sent straight after each answer
  bool silent = false;       // hear requests, never answer
  uint32_t paceBitRate = 0;  // space bytes as a line at this rate would
  Delivery delivery;         // how the line hands the bytes over (Delivery.h)
};

class SimulatedPort {
 public:
  explicit SimulatedPort(std::shared_ptr<Reader> reader);
  ~SimulatedPort();
  SimulatedPort(const SimulatedPort &) = delete;
  SimulatedPort &operator=(const SimulatedPort &) = delete;

  // The device a host opens (/dev/pts/N).
  const std::string &devicePath() const { return devicePath_; }
  Reader &reader() { return *reader_; }

  void setFaults(Faults faults);
  Faults faults() const;

  // Every frame with a right CRC that arrived at the reader's bit rate,
  // whether addressed to it or not, in order.
  std::vector<Bytes> receivedFrames() const;
  void clearReceivedFrames();
  // Waits up to timeoutMs until at least `count` frames have arrived.
  bool waitForFrames(size_t count, int timeoutMs) const;

  // Bytes sent as they are, outside any answer.
  void sendRaw(const Bytes &bytes);

  // The host side's current bit rate, as the host configured the line.
  uint32_t hostBitRate() const;

  // As an unplugged adapter: the terminal goes away for good.
  void vanish();
  bool vanished() const { return vanished_; }

 private:
  void serve();
  // True when the reader answered, and so heard nothing else meanwhile.
  bool handleFrame(const Bytes &frame);
  void writeAnswer(const Bytes &frame, const Faults &faults, bool report);
  // Writes the bytes as `delivery` hands them over at `bitRate`.
  void writeShaped(const uint8_t *bytes, size_t count, uint32_t bitRate, const Delivery &delivery);
  // Writes to the host, waiting while the line is full; gives up when the
  // port stops or the terminal is gone.  `deaf`: what the host sends
  // meanwhile is lost (the serving thread's own answers only).
  bool writeLine(const uint8_t *bytes, size_t count, bool deaf);
  // Sleeps until `when`, or less when the port stops; false when it stops.
  bool pauseUntil(Clock::time_point when) const;
  // Reads what waits on the line: into the pending request, or away.
  void takeInput(bool keep);

  std::shared_ptr<Reader> reader_;
  // Request bytes heard so far; only the serving thread touches these.
  Bytes pending_;
  Clock::time_point firstByte_{}, lastByte_{};
  int master_ = -1;
  int slaveKeeper_ = -1;  // keeps the terminal alive while no host holds it
  std::string devicePath_;
  mutable std::mutex mutex_;
  mutable std::condition_variable framesArrived_;
  Faults faults_;
  std::vector<Bytes> received_;
  std::mutex writeMutex_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> vanished_{false};
  std::atomic<bool> echo_{false};
  uint32_t jitterSeed_ = 0;  // the serving thread's own
  std::thread thread_;
};

}  // namespace korvane::sim
