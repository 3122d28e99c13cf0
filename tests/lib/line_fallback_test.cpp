// SPDX-License-Identifier: MIT
// Lines on systems without termios2 (qemu-user, some kernels and
// containers): the termios2 query fails as the fault switch tells it, and the
// library sets the line through termios at the standard rates.
#include <cerrno>

#include "port_table_internal.h"
#include "sim_fixture.h"

namespace korvane::link {
// The POSIX line's fault switch (serial_link_posix.cpp).
extern int gTermios2Fault;
}  // namespace korvane::link

namespace korvane::testing {
namespace {

class LineFallbackTest : public SimulatorTest {
 protected:
  void TearDown() override {
    link::gTermios2Fault = 0;
    SimulatorTest::TearDown();
  }

  struct Outcome {
    int result;
    int error;
    OpenFailure failure;
  };
  static Outcome openPort(int com, uint8_t baudCode) {
    unsigned char address = 0;
    int index = 0;
    errno = 0;
    const int result = OpenComPort(com, &address, baudCode, &index);
    const int error = errno;
    return {result, error, portEntry(com)->openFailure};
  }

  static int readerInformation(int com) {
    unsigned char address = 0xFF;
    unsigned char version[2], type, protocols[2], dmax, dmin, power, scanTime;
    return GetReaderInformation(&address, version, &type, protocols, &dmax, &dmin, &power,
                                &scanTime, com);
  }
};

// A terminal starts at 38400 bit/s, so both rates below are a change.
TEST_F(LineFallbackTest, LineWithoutTermios2OpensAtTheAskedRateAndAnswers) {
  const int missing[] = {ENOSYS, EINVAL, ENOTTY};
  const struct {
    uint8_t baudCode;
    uint32_t bitRate;
  } rates[] = {{0, 9600}, {6, 115200}};
  int com = 1;
  for (const int error : missing) {
    for (const auto &rate : rates) {
      auto &port = simulator.attach(
          com, std::make_shared<sim::Reader>(sim::ReaderConfig{.baudCode = rate.baudCode}));
      link::gTermios2Fault = error;
      const Outcome open = openPort(com, rate.baudCode);
      EXPECT_EQ(open.result, 0) << "errno " << error << ", " << rate.bitRate << " bit/s";
      EXPECT_EQ(port.hostBitRate(), rate.bitRate) << "errno " << error;
      EXPECT_EQ(readerInformation(com), 0) << "errno " << error << ", " << rate.bitRate;
      ++com;
    }
  }
}

TEST_F(LineFallbackTest, BaudChangeFollowsTheReaderWithoutTermios2) {
  auto &port = openReader(1);
  link::gTermios2Fault = ENOSYS;
  unsigned char address = 0xFF;
  unsigned char code = 6;
  EXPECT_EQ(Writebaud(&address, &code, 1), 0);
  EXPECT_EQ(port.hostBitRate(), 115200u);
  EXPECT_EQ(readerInformation(1), 0);
}

// 56000 bit/s has no termios constant: the line is refused rather than set
// to a rate the reader does not use.
TEST_F(LineFallbackTest, RateWithoutStandardConstantIsRefused) {
  auto &port = simulator.attach(1, std::make_shared<sim::Reader>(sim::ReaderConfig{.baudCode = 4}));
  link::gTermios2Fault = ENOSYS;
  const Outcome open = openPort(1, 4);
  EXPECT_EQ(open.result, 0x30);
  EXPECT_EQ(open.error, EIO);
  EXPECT_EQ(open.failure, OpenFailure::kLineRefused);
  EXPECT_TRUE(port.receivedFrames().empty());
}

// Any other answer is the line's own failure: no fallback hides it.
TEST_F(LineFallbackTest, OtherTermios2FailureKeepsTheOpenFailing) {
  auto &port = simulator.attach(1, std::make_shared<sim::Reader>(sim::ReaderConfig{.baudCode = 6}));
  for (const int error : {EIO, EPERM, EBADF}) {
    link::gTermios2Fault = error;
    const Outcome open = openPort(1, 6);
    EXPECT_EQ(open.result, 0x30) << "errno " << error;
    EXPECT_EQ(open.error, EIO) << "errno " << error;
    EXPECT_EQ(open.failure, OpenFailure::kLineRefused) << "errno " << error;
    EXPECT_NE(port.hostBitRate(), 115200u) << "errno " << error << ": the line was set anyway";
    errno = 0;
    EXPECT_EQ(OpenCom(1, 6), 0x30) << "errno " << error;
    EXPECT_EQ(errno, EIO) << "errno " << error;
  }
  EXPECT_TRUE(port.receivedFrames().empty());
}

}  // namespace
}  // namespace korvane::testing
