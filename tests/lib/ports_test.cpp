// SPDX-License-Identifier: MIT
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "serial_link_internal.h"
#include "sim_fixture.h"

namespace korvane::testing {
namespace {

using PortsTest = SimulatorTest;

// The library lets go of a port it failed on: anybody can open it again.
bool portIsFree(int com) {
  // An OpenCom result of 0 shows the library no longer holds the port. The port is closed again
  // right away, so the check leaves it free for the next step.
  if (OpenCom(com, 5) != 0) return false;
  CloseSpecComPort(com);
  return true;
}

// The reader is configured at address 0x2A. The open must hand that address back from the reader's
// answer, and the index must equal the port number, 12.
TEST_F(PortsTest, OpenComPortIdentifiesTheReaderAndReportsItsAddress) {
  sim::ReaderConfig config;
  config.address = 0x2A;
  simulator.attach(12, std::make_shared<sim::Reader>(config));
  unsigned char address = 0x00;
  int index = 0;
  ASSERT_EQ(OpenComPort(12, &address, 5, &index), 0);
  EXPECT_EQ(address, 0x2A);
  EXPECT_EQ(index, 12);
  // The probe went to the broadcast address, whatever ComAdr held.
  EXPECT_EQ(simulator.port(12)->receivedFrames().front(), request(0xFF, 0x21));
}

// The address is preset to 0x11, so a write on failure would show. Two identification attempts
// mean two frames on the line, and their waits together must fit between 900 and 3000 ms of real
// time.
TEST_F(PortsTest, SilentPortFailsAfterTwoAttemptsAndIsFreedAgain) {
  simulator.attachSilent(3);
  unsigned char address = 0x11;
  int index = 0;
  int result = 0;
  const auto ms = millisecondsOf([&] { result = OpenComPort(3, &address, 5, &index); });
  EXPECT_EQ(result, 0x30);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(address, 0x11);
  EXPECT_EQ(simulator.port(3)->receivedFrames().size(), 2u);
  EXPECT_GE(ms, 900);
  EXPECT_LT(ms, 3000);
  EXPECT_TRUE(portIsFree(3));
}

// COM2 is opened by this program first, so the scan must skip it instead of finding its reader
// again. Silent COM1, COM3 and COM4 must each be probed and then released, and the reader on COM5
// is the one found.
TEST_F(PortsTest, AutoOpenPassesOverAnIdentifiedPortAndFindsTheNextReader) {
  for (int com : {1, 3, 4}) simulator.attachSilent(com);
  simulator.attach(2, std::make_shared<sim::Reader>());
  simulator.attach(5, std::make_shared<sim::Reader>());
  unsigned char address = 0;
  int index = 0;
  ASSERT_EQ(OpenComPort(2, &address, 5, &index), 0);

  int port = 0;
  EXPECT_EQ(AutoOpenComPort(&port, &address, 5, &index), 0);
  EXPECT_EQ(port, 5);
  EXPECT_EQ(index, 5);
  for (int com : {1, 3, 4}) {
    EXPECT_FALSE(simulator.port(com)->receivedFrames().empty()) << "COM" << com << " not tried";
    EXPECT_TRUE(portIsFree(com)) << "COM" << com << " left open";
  }
  // 0x35 here shows that COM2 stayed marked opened through the whole scan.
  EXPECT_EQ(OpenComPort(2, &address, 5, &index), 0x35);
}

// Port and index are preset to 7, so the -1 written to both on failure is visible.
TEST_F(PortsTest, AutoOpenWithNoReaderAnywhereGivesMinusOneTwice) {
  int port = 7, index = 7;
  unsigned char address = 0;
  EXPECT_EQ(AutoOpenComPort(&port, &address, 5, &index), 0x30);
  EXPECT_EQ(port, -1);
  EXPECT_EQ(index, -1);
}

// A reader set to baud code 6 only answers at code 6, where the host side of the line runs at
// 115200.
TEST_F(PortsTest, ReaderAtAnotherBitRateIsOnlyFoundAtItsOwn) {
  sim::ReaderConfig config;
  config.baudCode = 6;
  simulator.attach(6, std::make_shared<sim::Reader>(config));
  unsigned char address = 0;
  int index = 0;
  EXPECT_EQ(OpenComPort(6, &address, 5, &index), 0x30);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(OpenComPort(6, &address, 6, &index), 0);
  EXPECT_EQ(simulator.port(6)->hostBitRate(), 115200u);
}

// The order matters here. Code 3 is refused and the port is left free. The open and close with
// code 4 then leave the line at 56000, which code 9 keeps, so the reader is found without a rate
// change.
TEST_F(PortsTest, BaudCodeThreeIsRefusedAndCodeNineKeepsTheLineRate) {
  sim::ReaderConfig config;
  config.baudCode = 4;  // 56000: only reachable through a custom divisor
  auto &line = simulator.attach(8, std::make_shared<sim::Reader>(config));
  EXPECT_EQ(OpenCom(8, 3), 0x30);
  EXPECT_TRUE(portIsFree(8));

  ASSERT_EQ(OpenCom(8, 4), 0);
  ASSERT_EQ(CloseSpecComPort(8), 0);
  unsigned char address = 0;
  int index = 0;
  EXPECT_EQ(OpenComPort(8, &address, 9, &index), 0);
  EXPECT_EQ(line.hostBitRate(), 56000u);
}

// Ports 0, 13 and -1 get the failure result of each call. CloseSpecComPort still reports 0 for
// them, just as it does for a port that is not open.
TEST_F(PortsTest, PortNumbersOutsideOneToTwelveHaveNoEntry) {
  for (int port : {0, 13, -1}) {
    EXPECT_EQ(OpenCom(port, 5), 0x37) << port;
    unsigned char address = 0;
    int index = 0;
    EXPECT_EQ(OpenComPort(port, &address, 5, &index), 0x30) << port;
    EXPECT_EQ(index, -1);
    EXPECT_EQ(CloseSpecComPort(port), 0);
    unsigned char frame[8] = {};
    int length = 0;
    EXPECT_EQ(SendDataToPort(frame, 5, port), 0x37);
    EXPECT_EQ(GetDataFromPort(frame, &length, port), 0x37);
  }
}

// The second OpenComPort is refused with 0x35 and leaves its preset outputs untouched. OpenCom is
// refused with 0x37. The first open must still work afterwards.
TEST_F(PortsTest, SecondOpenOfAnOpenPortIsRefusedAndLeavesItWorking) {
  openReader(5);
  unsigned char address = 0x77;
  int index = 0x77;
  EXPECT_EQ(OpenComPort(5, &address, 5, &index), 0x35);
  EXPECT_EQ(address, 0x77);
  EXPECT_EQ(index, 0x77);
  EXPECT_EQ(OpenCom(5, 5), 0x37);
  unsigned char reader = 0x00, scanTime = 10;
  EXPECT_EQ(WriteScanTime(&reader, &scanTime, 5), 0);
}

// The child takes the port through link::open, reports through the pipe, and then pause() keeps
// the port held until it is killed. The parent reads the pipe before opening, so the holder surely
// has the port by then.
TEST_F(PortsTest, PortHeldByAnotherProcessCannotBeOpened) {
  simulator.attach(4, std::make_shared<sim::Reader>());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    OpenFailure failure;
    const bool held = link::open(4, nullptr, &failure) != link::kNoHandle;
    const char answer = held ? 'y' : 'n';
    (void)!write(ready[1], &answer, 1);
    pause();
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  unsigned char address = 0;
  int index = 0;
  EXPECT_EQ(OpenComPort(4, &address, 5, &index), 0x30);
  EXPECT_EQ(index, -1);
  kill(holder, SIGKILL);
  // Only after the child has been reaped is its hold gone, so the next open may succeed.
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(OpenComPort(4, &address, 5, &index), 0);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(PortsTest, ClosingPortsThatAreNotOpenSucceeds) {
  EXPECT_EQ(CloseSpecComPort(9), 0);
  EXPECT_EQ(CloseComPort(), 0);
}

TEST_F(PortsTest, CloseComPortClosesEveryPort) {
  openReader(1);
  openReader(2);
  EXPECT_EQ(CloseComPort(), 0);
  EXPECT_TRUE(portIsFree(1));
  EXPECT_TRUE(portIsFree(2));
  unsigned char address = 0;
  int index = 0;
  EXPECT_EQ(OpenComPort(1, &address, 5, &index), 0);  // no longer marked opened
}

// Port 10 was never opened. The call must fail with 0x37 within 100 ms, and every output keeps its
// preset value.
TEST_F(PortsTest, CommandOnAPortNeverOpenedFailsAtOnceWritingNothing) {
  unsigned char address = 0x42;
  unsigned char version[2] = {9, 9}, type = 9, protocols[2] = {9, 9}, dmax = 9, dmin = 9, power = 9,
                scanTime = 9;
  int result = 0;
  const auto ms = millisecondsOf([&] {
    result = GetReaderInformation(&address, version, &type, protocols, &dmax, &dmin, &power,
                                  &scanTime, 10);
  });
  EXPECT_EQ(result, 0x37);
  EXPECT_LT(ms, 100);
  EXPECT_EQ(address, 0x42);
  EXPECT_EQ(type, 9);
  EXPECT_EQ(version[0], 9);
  EXPECT_EQ(scanTime, 9);
}

// The adapter is unplugged after a good open. The command must fail as a communication error
// within 3 s, closing still succeeds, and a new open finds no reader.
TEST_F(PortsTest, UnpluggedAdapterTurnsCommandsIntoCommunicationErrors) {
  openReader(7);
  simulator.unplug(7);
  unsigned char address = 0;
  unsigned char power = 20;
  int result = 0;
  const auto ms = millisecondsOf([&] { result = SetPowerDbm(&address, power, 7); });
  EXPECT_EQ(result, 0x30);
  EXPECT_LT(ms, 3000);
  EXPECT_EQ(CloseSpecComPort(7), 0);
  int index = 0;
  EXPECT_EQ(OpenComPort(7, &address, 5, &index), 0x30);
}

}  // namespace
}  // namespace korvane::testing
