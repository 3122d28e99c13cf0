// SPDX-License-Identifier: MIT
#include "Reader.h"

#include <algorithm>

#include "frame.h"
#include "protocol_codes.h"

namespace korvane::sim {

namespace {
using namespace korvane::cmd;
using namespace korvane::status;
}  // namespace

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

Bytes Reader::frame(uint8_t command, uint8_t status, const Bytes &data) const {
  Bytes out(kMaxFrame);
  out.resize(buildAnswer(out.data(), config_.address, command, status, data.data(), data.size()));
  return out;
}

std::optional<uint8_t> Reader::takePendingBaudCode() {
  std::lock_guard lock(mutex_);
  auto code = pendingBaudCode_;
  pendingBaudCode_.reset();
  return code;
}

std::vector<Bytes> Reader::answer(const Request &request) {
  std::lock_guard lock(mutex_);
  if (auto handler = handlers_.find(request.command); handler != handlers_.end())
    return handler->second(*this, request);
  return answerConfiguration(request);
}

std::vector<Bytes> Reader::answerConfiguration(const Request &request) {
  const uint8_t cmd = request.command;
  const auto expectData = [&](size_t count) { return request.dataLength == count; };
  switch (cmd) {
    case kGetReaderInformation: {
      if (!expectData(0)) return {frame(cmd, kLengthWrong)};
      const ReaderConfig &c = config_;
      return {frame(cmd, kOk,
                    {c.version[0], c.version[1], c.readerType, c.protocolFlags[0],
                     c.protocolFlags[1], c.dmaxfre, c.dminfre, c.powerDbm, c.scanTime})};
    }
    case kWriteDfre: {
      if (!expectData(2)) return {frame(cmd, kLengthWrong)};
      const uint8_t dmax = request.data[0], dmin = request.data[1];
      // Both bytes carry half of the band code; the channels must be in order.
      if ((dmax & 0x3F) < (dmin & 0x3F)) return {frame(cmd, kParameterError)};
      config_.dmaxfre = dmax;
      config_.dminfre = dmin;
      return {frame(cmd, kOk)};
    }
    case kWriteComAdr: {
      if (!expectData(1)) return {frame(cmd, kLengthWrong)};
      // 0xFF is the broadcast address; a reader never takes it as its own.
      const uint8_t newAddress = request.data[0] == 0xFF ? 0x00 : request.data[0];
      config_.address = newAddress;
      return {frame(cmd, kOk)};  // answered from the new address
    }
    case kWriteScanTime: {
      if (!expectData(1)) return {frame(cmd, kLengthWrong)};
      if (request.data[0] < 3) return {frame(cmd, kParameterError)};
      config_.scanTime = request.data[0];
      return {frame(cmd, kOk)};
    }
    case kWriteBaud: {
      if (!expectData(1)) return {frame(cmd, kLengthWrong)};
      const uint8_t code = request.data[0];
      if (bitRateOfCode(code) == 0) return {frame(cmd, kParameterError)};
      pendingBaudCode_ = code;  // takes effect once this answer is out
      return {frame(cmd, kOk)};
    }
    case kSetPowerDbm: {
      if (!expectData(1)) return {frame(cmd, kLengthWrong)};
      if (request.data[0] > 30) return {frame(cmd, kParameterError)};
      config_.powerDbm = request.data[0];
      return {frame(cmd, kOk)};
    }
    default:
      return {frame(cmd, kIllegalCommand)};
  }
}

}  // namespace korvane::sim
