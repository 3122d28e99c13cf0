// SPDX-License-Identifier: MIT
// The simulated reader module: its settings and its answers to the
// commands it receives.  Pure logic, no I/O: SimulatedPort feeds it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "korvane_domain.h"
#include "protocol_codes.h"

namespace korvane::sim {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// What the reader keeps (in memory only; nothing survives the process).
struct ReaderConfig {
  uint8_t address = 0x00;
  uint8_t readerType = 0x06;
  uint8_t version[2] = {0x03, 0x0C};
  uint8_t protocolFlags[2] = {0x02, 0x00};  // bit 1: EPC C1G2 and ISO 18000-6B
  uint8_t dmaxfre = 0x31;                   // US band (code 2), channels 0 to 49
  uint8_t dminfre = 0x80;
  uint8_t powerDbm = 30;
  uint8_t scanTime = 10;  // x 100 ms
  uint8_t baudCode = 5;   // 57600 bit/s
};

using korvane::domain::bitRateOfCode;

// A request as a host frames it: Len, Adr, Cmd, data, CRC (for tests and
// tools that speak the host's side).
Bytes requestFrame(uint8_t address, uint8_t command, const Bytes &data = {});

struct Request {
  uint8_t address;
  uint8_t command;
  const uint8_t *data;
  size_t dataLength;
};

class Reader {
 public:
  // A command handler returns the frames to send back (none: stay silent).
  using Handler = std::function<std::vector<Bytes>(Reader &, const Request &)>;
  // Bytes the reader sends on its own (active mode), asked for every few ms.
  using AutonomousSource = std::function<Bytes(Reader &, Clock::time_point)>;

  explicit Reader(ReaderConfig config = {});

  // Answers one request that passed the CRC, address and bit-rate checks.
  std::vector<Bytes> answer(const Request &request);
  bool addressed(uint8_t address) const { return address == config_.address || address == 0xFF; }

  // Command families register here (reader configuration is built in).
  void setHandler(uint8_t command, Handler handler);
  void setAutonomousSource(AutonomousSource source);
  Bytes autonomousOutput(Clock::time_point now);

  // An answer frame from this reader: Len, Adr, reCmd, Status, data, CRC.
  Bytes frame(uint8_t command, uint8_t status, const Bytes &data = {}) const;

  ReaderConfig &config() { return config_; }
  const ReaderConfig &config() const { return config_; }
  uint32_t bitRate() const { return bitRateOfCode(config_.baudCode); }

  // A rate change that takes effect once the current answer is out.
  std::optional<uint8_t> takePendingBaudCode();

  // Serialises the port thread against tests and the console changing the
  // reader while it runs.
  std::recursive_mutex &mutex() { return mutex_; }

 private:
  std::vector<Bytes> answerConfiguration(const Request &request);

  ReaderConfig config_;
  std::map<uint8_t, Handler> handlers_;
  AutonomousSource autonomous_;
  std::optional<uint8_t> pendingBaudCode_;
  std::recursive_mutex mutex_;
};

}  // namespace korvane::sim
