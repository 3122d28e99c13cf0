// SPDX-License-Identifier: MIT
#include "Reader.h"

#include <algorithm>

#include "RequestFields.h"
#include "frame.h"
#include "protocol_codes.h"

namespace korvane::sim {

namespace {
using namespace korvane::cmd;
using namespace korvane::status;
}  // namespace

// Leaves three bytes before the data for Len, Adr and Cmd, lets sealRequest fill the header and
// CRC, then trims the buffer to the length it returns.
Bytes requestFrame(uint8_t address, uint8_t command, const Bytes &data) {
  Bytes frame(kMaxFrame);
  std::copy(data.begin(), data.end(), frame.begin() + 3);
  frame.resize(sealRequest(frame.data(), address, command, data.size()));
  return frame;
}

Reader::Reader(ReaderConfig config) : config_(config) {}

void Reader::setHandler(uint8_t command, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[command] = std::move(handler);
}

void Reader::setAutonomousSource(AutonomousSource source) {
  std::lock_guard lock(mutex_);
  autonomous_ = std::move(source);
}

Bytes Reader::autonomousOutput(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  return autonomous_ ? autonomous_(*this, now) : Bytes{};
}

// Builds into a buffer of the largest frame size, then shrinks it to the length buildAnswer
// reports.
Bytes Reader::frame(uint8_t command, uint8_t status, const Bytes &data) const {
  Bytes out(kMaxFrame);
  out.resize(buildAnswer(out.data(), config_.address, command, status, data.data(), data.size()));
  return out;
}

// Reading clears the pending code, so each rate change is handed out only once.
std::optional<uint8_t> Reader::takePendingBaudCode() {
  std::lock_guard lock(mutex_);
  auto code = pendingBaudCode_;
  pendingBaudCode_.reset();
  return code;
}

// A registered handler wins over the built-in configuration commands, so a command family can
// replace them. The mutex is recursive, so a handler may call frame, config or other locking
// members on the same thread.
std::vector<Bytes> Reader::answer(const Request &request) {
  std::lock_guard lock(mutex_);
  if (auto handler = handlers_.find(request.command); handler != handlers_.end())
    return handler->second(*this, request);
  return answerConfiguration(request);
}

std::vector<Bytes> Reader::answerConfiguration(const Request &request) {
  const uint8_t cmd = request.command;
  // Commands with no layout are refused before their fields are read. A length that fits no
  // reading of the layout gives kLengthWrong.
  if (!layout::find(cmd)) return {frame(cmd, kIllegalCommand)};
  const auto fields = RequestFields::read(request);
  if (!fields) return {frame(cmd, kLengthWrong)};
  switch (cmd) {
    case kGetReaderInformation: {
      const ReaderConfig &c = config_;
      return {frame(cmd, kOk,
                    {c.version[0], c.version[1], c.readerType, c.protocolFlags[0],
                     c.protocolFlags[1], c.dmaxfre, c.dminfre, c.powerDbm, c.scanTime})};
    }
    case kWriteDfre: {
      // The low six bits are the channel: with the defaults, 0x31 & 0x3F = 49 and 0x80 & 0x3F = 0,
      // so 49 >= 0 passes.
      const uint8_t dmax = fields->byte(0), dmin = fields->byte(1);
      // Both bytes carry half of the band code; the channels must be in order.
      if ((dmax & 0x3F) < (dmin & 0x3F)) return {frame(cmd, kParameterError)};
      config_.dmaxfre = dmax;
      config_.dminfre = dmin;
      return {frame(cmd, kOk)};
    }
    case kWriteComAdr: {
      // 0xFF is the broadcast address; a reader never takes it as its own.
      const uint8_t newAddress = fields->byte(0) == 0xFF ? 0x00 : fields->byte(0);
      config_.address = newAddress;
      return {frame(cmd, kOk)};  // answered from the new address
    }
    case kWriteScanTime: {
      // Below 3 (300 ms) is refused; the stored value counts in 100 ms steps.
      if (fields->byte(0) < 3) return {frame(cmd, kParameterError)};
      config_.scanTime = fields->byte(0);
      return {frame(cmd, kOk)};
    }
    case kWriteBaud: {
      const uint8_t code = fields->byte(0);
      // A code with no known bit rate is refused; a valid one leaves baudCode unchanged until the
      // port takes the pending code.
      if (bitRateOfCode(code) == 0) return {frame(cmd, kParameterError)};
      pendingBaudCode_ = code;  // takes effect once this answer is out
      return {frame(cmd, kOk)};
    }
    case kSetPowerDbm: {
      // Power above 30 dBm is refused; 30 is also the default.
      if (fields->byte(0) > 30) return {frame(cmd, kParameterError)};
      config_.powerDbm = fields->byte(0);
      return {frame(cmd, kOk)};
    }
    default:
      // Reached by a command that has a layout but no built-in case; such a command needs a
      // registered handler to be answered.
      return {frame(cmd, kIllegalCommand)};
  }
}

}  // namespace korvane::sim
