// A simulated reader with a tag field and work mode on COM5, opened by the
// library.
#pragma once

#include <memory>
#include <string>

#include "TagField.h"
#include "WorkMode.h"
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

// "E2 00 ..." style text to bytes.
inline Bytes hex(const std::string &text) {
  Bytes out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace korvane::testing
