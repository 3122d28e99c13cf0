// SPDX-License-Identifier: MIT
// Ports bound to device paths, and devices that go away under an open port.
#include <errno.h>

#include <future>
#include <string>
#include <thread>

#include "sim_fixture.h"
#include "sim_program.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

int readInfo(int port) {
  unsigned char address = 0xFF, version[2], type, protocols[2], dmax, dmin, power, scanTime;
  return GetReaderInformation(&address, version, &type, protocols, &dmax, &dmin, &power, &scanTime,
                              port);
}

class PortDeviceTest : public SimulatorTest {
 protected:
  void TearDown() override {
    for (int port = 1; port <= 12; ++port) SetPortDevice(port, nullptr);
    SimulatorTest::TearDown();
  }
};

TEST_F(PortDeviceTest, BoundPortOpensItsDeviceAndUnbindingRestoresItsOwn) {
  // COM3 has no link in the port folder: only the binding can reach a reader.
  sim::SimulatedPort &line = simulator.attach(9, std::make_shared<sim::Reader>());
  unsigned char address = 0;
  int index = 0;
  ASSERT_EQ(SetPortDevice(3, line.devicePath().c_str()), 0);
  ASSERT_EQ(OpenComPort(3, &address, 5, &index), 0);
  EXPECT_EQ(index, 3);
  line.clearReceivedFrames();
  EXPECT_EQ(readInfo(3), 0);
  EXPECT_EQ(line.receivedFrames().size(), 1u);

  // The device is held: port 9, whose link leads to the same terminal, is refused.
  errno = 0;
  EXPECT_EQ(OpenComPort(9, &address, 5, &index), 0x30);
  EXPECT_EQ(errno, EBUSY);

  // Unbinding takes effect at the next open; "" unbinds like NULL.
  ASSERT_EQ(SetPortDevice(3, ""), 0);
  EXPECT_EQ(readInfo(3), 0) << "the open line stays";
  ASSERT_EQ(CloseSpecComPort(3), 0);
  errno = 0;
  EXPECT_EQ(OpenComPort(3, &address, 5, &index), 0x30);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(OpenComPort(9, &address, 5, &index), 0) << "the terminal was let go";
}

TEST_F(PortDeviceTest, RefusesPortsOutsideTheTableAndOverlongPaths) {
  const std::string overlong(4096, 'x');
  // 4095 bytes that name /dev/null; cut anywhere, they name the root folder.
  const std::string longest = std::string(4095 - 8, '/') + "dev/null";
  struct Case {
    int port;
    const char *device;
    int result;
    int error;
  } cases[] = {
      {0, "/dev/null", 0x37, EINVAL}, {13, "/dev/null", 0x37, EINVAL},
      {-1, nullptr, 0x37, EINVAL},    {4, overlong.c_str(), 0xFF, ENAMETOOLONG},
      {4, longest.c_str(), 0, 0},
  };
  for (const Case &c : cases) {
    errno = 0;
    EXPECT_EQ(SetPortDevice(c.port, c.device), c.result) << c.port;
    EXPECT_EQ(errno, c.error) << c.port;
  }
  // The longest path is kept whole: /dev/null opens, and is no terminal.
  errno = 0;
  EXPECT_EQ(OpenCom(4, 5), 0x37);
  EXPECT_EQ(errno, ENOTTY);
}

bool hangUpError(int error) {
  return error == EIO || error == ENODEV || error == ENXIO;
}

// The simulator program is killed while a call waits for its answer: the
// call ends at once with the hang-up's cause, the port lets go of its
// number and its device, and a new simulator is opened on the same port.
TEST_F(PortDeviceTest, KilledSimulatorEndsTheCallAtOnceAndFreesThePort) {
  constexpr int kPort = 4;
  unsigned char address = 0;
  int index = 0;
  SimulatorProgram first({"--com", "1", "--delay", "400"});
  ASSERT_FALSE(first.device().empty());
  ASSERT_EQ(SetPortDevice(kPort, first.device().c_str()), 0);
  ASSERT_EQ(OpenComPort(kPort, &address, 5, &index), 0);

  auto call = std::async(std::launch::async, [] {
    int result = 0, error = 0;
    const long long ms = millisecondsOf([&] {
      result = readInfo(kPort);
      error = errno;
    });
    return std::tuple{result, error, ms};
  });
  std::this_thread::sleep_for(100ms);
  first.kill();
  const auto [result, error, ms] = call.get();
  EXPECT_EQ(result, 0x30);
  EXPECT_TRUE(hangUpError(error)) << error;
  EXPECT_LT(ms, 300) << "the answer was due at 400 ms, the limit at 500 ms";

  // Later calls fail at once the same way; the port is not held.
  errno = 0;
  const long long again = millisecondsOf([&] { EXPECT_EQ(readInfo(kPort), 0x30); });
  EXPECT_TRUE(hangUpError(errno)) << errno;
  EXPECT_LT(again, 50);

  SimulatorProgram second({"--com", "1"});
  ASSERT_FALSE(second.device().empty());
  ASSERT_EQ(SetPortDevice(kPort, second.device().c_str()), 0);
  EXPECT_EQ(OpenComPort(kPort, &address, 5, &index), 0);
  EXPECT_EQ(readInfo(kPort), 0);
}

// The same for an unplugged adapter under a port opened through the link
// folder; closing forgets the vanished line.
TEST_F(PortDeviceTest, UnpluggedLineFailsEveryCallUntilClosedOrReopened) {
  openReader(6);
  simulator.unplug(6);
  unsigned char address = 0;
  int index = 0;
  errno = 0;
  const long long ms = millisecondsOf([&] { EXPECT_EQ(readInfo(6), 0x30); });
  EXPECT_TRUE(hangUpError(errno)) << errno;
  EXPECT_LT(ms, 100);
  unsigned char data[1000];
  int length = 0;
  errno = 0;
  EXPECT_EQ(ReadActiveModeData(data, &length, 6), 0x30);
  EXPECT_TRUE(hangUpError(errno)) << errno;

  simulator.attach(6, std::make_shared<sim::Reader>());
  EXPECT_EQ(OpenComPort(6, &address, 5, &index), 0) << "not 0x35: the number is free";
  EXPECT_EQ(readInfo(6), 0);
  simulator.unplug(6);
  EXPECT_EQ(readInfo(6), 0x30);
  EXPECT_EQ(CloseSpecComPort(6), 0);
  EXPECT_EQ(readInfo(6), 0x37);
}

}  // namespace
}  // namespace korvane::testing
