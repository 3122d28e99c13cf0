// SPDX-License-Identifier: MIT
// The simulated reader's line as a host sees it, with no library in between:
// half duplex, no backlog of answers, and korvane-sim ending on a signal
// while its answer waits on a line nobody reads.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "frame.h"
#include "sim_program.h"
#include "tag_fixture.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kGetReaderInformation = 0x21, kInventoryG2 = 0x01;

// The host's end of a simulated line: raw, at the reader's default 57600.
class HostLine {
 public:
  explicit HostLine(const std::string &device)
      : fd_(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    termios tio{};
    if (fd_ < 0 || ::tcgetattr(fd_, &tio) != 0) return;
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B57600);
    ::tcsetattr(fd_, TCSANOW, &tio);
  }
  ~HostLine() {
    if (fd_ >= 0) ::close(fd_);
  }
  HostLine(const HostLine &) = delete;
  HostLine &operator=(const HostLine &) = delete;

  bool open() const { return fd_ >= 0; }
  void send(const Bytes &bytes) const {
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Everything that arrives until the line has been quiet for `quiet`.
  Bytes readUntilQuiet(std::chrono::milliseconds quiet = 400ms) const {
    Bytes in;
    for (;;) {
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(quiet.count())) <= 0) return in;
      uint8_t chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return in;
      in.insert(in.end(), chunk, chunk + n);
    }
  }
  // Waits for the first byte of an answer, and leaves it unread.
  bool answerStarts(std::chrono::milliseconds within = 2000ms) const {
    pollfd pfd{fd_, POLLIN, 0};
    return ::poll(&pfd, 1, static_cast<int>(within.count())) > 0;
  }
  size_t waiting() const {
    int count = 0;
    return ::ioctl(fd_, FIONREAD, &count) == 0 ? static_cast<size_t>(count) : 0;
  }

 private:
  int fd_;
};

// The answer frames in a stream of bytes, by their length bytes.
std::vector<Bytes> framesIn(const Bytes &stream) {
  std::vector<Bytes> frames;
  for (size_t at = 0; at < stream.size();) {
    const size_t size = frameLength(stream.data() + at);
    if (at + size > stream.size()) break;
    frames.emplace_back(stream.begin() + static_cast<long>(at),
                        stream.begin() + static_cast<long>(at + size));
    at += size;
  }
  return frames;
}

Bytes repeated(const Bytes &frame, size_t times) {
  Bytes out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

class HalfDuplexTest : public SimulatorTest {
 protected:
  sim::SimulatedPort &port = simulator.attach(1, std::make_shared<sim::Reader>());
  const Bytes info = request(0x00, kGetReaderInformation);
};

TEST_F(HalfDuplexTest, RequestsArrivingTogetherGetOneAnswer) {
  HostLine host(port.devicePath());
  ASSERT_TRUE(host.open());
  for (size_t together : {2, 20}) {
    port.clearReceivedFrames();
    host.send(repeated(info, together));
    const std::vector<Bytes> answers = framesIn(host.readUntilQuiet());
    ASSERT_EQ(answers.size(), 1u) << together << " requests in one write";
    EXPECT_EQ(answers[0][2], kGetReaderInformation);
    EXPECT_EQ(port.receivedFrames().size(), 1u) << "the others were never heard";
  }
  host.send(info);
  EXPECT_EQ(framesIn(host.readUntilQuiet()).size(), 1u) << "listening again after the answer";
}

// A request the reader hears while it works on one, or while its answer
// goes out, is lost; the next one after the answer is heard.
TEST_F(HalfDuplexTest, RequestDuringAnAnswerIsLost) {
  const struct {
    const char *name;
    sim::Faults faults;
  } cases[] = {
      {"while it works on the first", {.delayMs = 300}},
      {"while the answer goes out in pieces", {.chunkSize = 1, .chunkGapMs = 15}},
      {"while the answer goes out at 300 bit/s", {.paceBitRate = 300}},
  };
  HostLine host(port.devicePath());
  ASSERT_TRUE(host.open());
  for (const auto &c : cases) {
    port.setFaults(c.faults);
    port.clearReceivedFrames();
    host.send(info);
    if (c.faults.delayMs > 0)
      ASSERT_TRUE(port.waitForFrames(1, 2000)) << c.name;
    else
      ASSERT_TRUE(host.answerStarts()) << c.name;
    host.send(request(0x00, kInventoryG2));
    const std::vector<Bytes> answers = framesIn(host.readUntilQuiet(600ms));
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0][2], kGetReaderInformation) << c.name;
    EXPECT_EQ(port.receivedFrames().size(), 1u) << c.name;

    host.send(request(0x00, kInventoryG2));
    const std::vector<Bytes> next = framesIn(host.readUntilQuiet(600ms));
    ASSERT_EQ(next.size(), 1u) << c.name << ": the request after the answer";
    EXPECT_EQ(next[0][2], kInventoryG2) << c.name;
  }
}

// Frames the reader does not answer leave it listening: the request after
// one for another reader, in the same write, is answered.
TEST_F(HalfDuplexTest, FrameForAnotherReaderDoesNotDeafenIt) {
  HostLine host(port.devicePath());
  ASSERT_TRUE(host.open());
  host.send(concat({request(0x07, kInventoryG2), info}));
  const std::vector<Bytes> answers = framesIn(host.readUntilQuiet());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0][2], kGetReaderInformation);
}

// The host stops reading and sends 20 inventories of a crowded field at
// once: the answer fills the line and the write waits on it.  A signal still
// ends korvane-sim within a second.
TEST(SimulatorProgramTest, SignalEndsItWhileItsAnswerWaitsOnAFullLine) {
  const std::string scenario =
      (std::filesystem::temp_directory_path() / ("korvane-crowded-" + std::to_string(::getpid())))
          .string();
  {
    std::ofstream file(scenario);
    file << R"({"ports": [{"com": 1, "tags": {"generate": {"count": 20000}}}]})";
  }
  const struct {
    const char *name;
    int signal;
    std::vector<std::string> args;
  } cases[] = {
      {"SIGTERM, full line", SIGTERM, {"--scenario", scenario}},
      {"SIGINT, full line", SIGINT, {"--scenario", scenario}},
      {"SIGTERM, during a 10 s delay", SIGTERM, {"--com", "1", "--delay", "10000"}},
  };
  for (const auto &c : cases) {
    SimulatorProgram program(c.args);
    const std::string device = program.device();
    ASSERT_FALSE(device.empty()) << c.name;
    HostLine host(device);
    ASSERT_TRUE(host.open()) << c.name;
    host.send(repeated(request(0x00, kInventoryG2), 20));
    if (c.args[0] == "--scenario") {
      // Wait until the answer has filled what the line holds.
      size_t before = 0;
      for (int i = 0; i < 200 && (host.waiting() == 0 || host.waiting() != before); ++i) {
        before = host.waiting();
        std::this_thread::sleep_for(50ms);
      }
      ASSERT_GT(host.waiting(), 0u) << c.name;
    } else {
      std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(program.stop(c.signal, 1000ms), 0) << c.name << ": still running a second later";
  }
  std::filesystem::remove(scenario);
}

}  // namespace
}  // namespace korvane::testing
