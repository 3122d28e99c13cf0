// SPDX-License-Identifier: MIT
// The port listing against simulated readers: every state a port can be
// in, and the ports it opened closed again.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "korvane/korvane.hpp"
#include "sim_reader.h"

namespace korvane::testing {
namespace {

class PortsTest : public SimulatedReaders {};

// COM5 gets a reader at address 0x2A, COM7 a port that never answers, and COM2 a reader this
// process locks through its own descriptor; COM3 is an empty regular file.
TEST_F(PortsTest, ListsEveryPortWithItsState) {
  sim::ReaderConfig config;
  config.address = 0x2A;
  attach(5, config);
  simulator.attachSilent(7);
  attach(2);
  const std::string folder = simulator.folder();
  const int holder = ::open((folder + "/COM2").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  // The non-blocking exclusive lock must succeed here; the listing must then see COM2 as busy and
  // leave it unwritten.
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);  // another program holds it
  std::ofstream(folder + "/COM3") << "";

  const std::vector<PortStatus> listed = ports();
  ::close(holder);
  // All twelve ports are listed, in order, whether or not a device exists for them.
  ASSERT_EQ(listed.size(), 12u);
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].port, static_cast<int>(i + 1));
    EXPECT_EQ(listed[i].name, "COM" + std::to_string(i + 1));
    EXPECT_EQ(listed[i].device, folder + "/COM" + std::to_string(i + 1));
  }
  const struct {
    int port;
    PortState state;
    const char *text;
  } expected[] = {
      {1, PortState::Absent, "absent"},
      {2, PortState::Busy, "busy"},
      {3, PortState::NotSerialLine, "not a serial line"},
      {5, PortState::Reader, "reader"},
      {7, PortState::NoAnswer, "no answer"},
      {12, PortState::Absent, "absent"},
  };
  for (const auto &e : expected) {
    SCOPED_TRACE(e.port);
    const PortStatus &status = listed[static_cast<size_t>(e.port - 1)];
    EXPECT_EQ(status.state, e.state);
    EXPECT_EQ(text(status.state), e.text);
    // Only a port in the reader state reports an address.
    EXPECT_EQ(status.address.has_value(), e.state == PortState::Reader);
  }
  EXPECT_EQ(listed[4].address, 0x2A);
  // Index 4 is COM5 and index 1 is COM2, since entries start at port 1.
  EXPECT_EQ(listed[1].osError, EBUSY);
  EXPECT_TRUE(simulator.port(2)->receivedFrames().empty()) << "a port in use was written to";
  // The reader it found is closed again: it opens as before.
  EXPECT_EQ(Reader::open(5).address(), 0x2A);
}

TEST_F(PortsTest, AsksAtTheRateGivenAndLeavesAnOpenReaderAlone) {
  sim::ReaderConfig config;
  config.baudCode = 6;
  attach(4, config);
  // With this config the default listing gets no answer, while a listing at 115200 finds the
  // reader.
  EXPECT_EQ(ports()[3].state, PortState::NoAnswer);
  EXPECT_EQ(ports(BitRate::Bps115200)[3].state, PortState::Reader);

  // A reader held open by this process makes the port busy; the listing sends it nothing and
  // leaves the held reader usable.
  Reader held = Reader::open(4, {.address = {}, .bitRate = BitRate::Bps115200});
  const size_t before = simulator.port(4)->receivedFrames().size();
  EXPECT_EQ(ports(BitRate::Bps115200)[3].state, PortState::Busy);
  EXPECT_EQ(simulator.port(4)->receivedFrames().size(), before);
  EXPECT_NO_THROW(held.info());  // still open
}

TEST(PortStateTest, OpenErrorsMapOntoStates) {
  EXPECT_EQ(portStateOfOpenError(ENOENT), PortState::Absent);
  EXPECT_EQ(portStateOfOpenError(EBUSY), PortState::Busy);
  EXPECT_EQ(portStateOfOpenError(EACCES), PortState::NoPermission);
  EXPECT_EQ(portStateOfOpenError(ENOTTY), PortState::NotSerialLine);
  EXPECT_EQ(portStateOfOpenError(ETIMEDOUT), PortState::NoAnswer);
  // Both a timeout and a protocol error count as no answer.
  EXPECT_EQ(portStateOfOpenError(EPROTO), PortState::NoAnswer);
  EXPECT_EQ(text(PortState::NoPermission), "no permission");
}

}  // namespace
}  // namespace korvane::testing
