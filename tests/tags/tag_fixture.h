// SPDX-License-Identifier: MIT
// A simulated reader with a tag field and work mode on COM5, opened by the
// library.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "TagField.h"
#include "WorkMode.h"
#include "korvane_domain.h"
#include "sim_fixture.h"

namespace korvane::testing {

constexpr int kPort = 5;

class TagReaderTest : public SimulatorTest {
 protected:
  void SetUp() override {
    SimulatorTest::SetUp();
    auto reader = std::make_shared<sim::Reader>(readerConfig());
    sim::installTagField(*reader, field);
    sim::installWorkMode(*reader, workMode, field);
    line = &simulator.attach(kPort, reader);
    unsigned char address = 0;
    int index = 0;
    ASSERT_EQ(OpenComPort(kPort, &address, reader->config().baudCode, &index), 0);
    line->clearReceivedFrames();
  }
  virtual sim::ReaderConfig readerConfig() const { return {}; }

  Bytes lastRequest() const {
    const auto frames = line->receivedFrames();
    return frames.empty() ? Bytes{} : frames.back();
  }
  // Answers `command` with exactly these frames from now on.
  void answerWith(uint8_t command, std::vector<Bytes> frames) {
    line->reader().setHandler(command,
                              [frames](sim::Reader &, const sim::Request &) { return frames; });
  }

  std::shared_ptr<sim::TagField> field = std::make_shared<sim::TagField>();
  std::shared_ptr<sim::WorkMode> workMode = std::make_shared<sim::WorkMode>();
  sim::SimulatedPort *line = nullptr;
};

// "E2 00 ..." style text to bytes; text that is not hexadecimal is a fault
// of the test itself.
inline Bytes hex(const std::string &text) {
  const long count = korvane::domain::hexByteCount(text);
  if (count < 0) throw std::invalid_argument("not hexadecimal: " + text);
  Bytes out(static_cast<size_t>(count));
  size_t length = 0;
  korvane::domain::parseHex(text, out.data(), out.size(), &length);
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace korvane::testing
