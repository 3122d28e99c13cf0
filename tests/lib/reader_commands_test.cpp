// SPDX-License-Identifier: MIT
#include <mutex>

#include "port_table_internal.h"
#include "sim_fixture.h"

namespace korvane::testing {
namespace {

// Each test starts with a reader opened on COM5. The field line points at that port's simulated
// line, so tests can inspect its frames, rate and reader.
class ReaderCommandsTest : public SimulatorTest {
 protected:
  void SetUp() override {
    SimulatorTest::SetUp();
    line = &openReader(5);
  }
  // Returns the last frame the reader received, or empty Bytes if it has received none.
  Bytes lastRequest() {
    const auto frames = line->receivedFrames();
    return frames.empty() ? Bytes{} : frames.back();
  }
  sim::SimulatedPort *line = nullptr;
};

// Every case is sent from the broadcast address. The information request is written out byte for
// byte, with its length byte 4 counting the four bytes after it. The other cases are built with
// request().
TEST_F(ReaderCommandsTest, RequestsCarryTheirDataBytes) {
  unsigned char dmax = 0x31, dmin = 0x80, newAddress = 0x00, scanTime = 0x0A;
  unsigned char baud = 5;
  struct Case {
    const char *name;
    std::function<int(unsigned char *)> call;
    Bytes expected;
  } cases[] = {
      {"GetReaderInformation",
       [](unsigned char *a) {
         unsigned char v[2], t, p[2], x, n, w, s;
         return GetReaderInformation(a, v, &t, p, &x, &n, &w, &s, 5);
       },
       {0x04, 0xFF, 0x21, 0x19, 0x95}},
      {"Writedfre", [&](unsigned char *a) { return Writedfre(a, &dmax, &dmin, 5); },
       request(0xFF, 0x22, {0x31, 0x80})},
      {"WriteComAdr", [&](unsigned char *a) { return WriteComAdr(a, &newAddress, 5); },
       request(0xFF, 0x24, {0x00})},
      {"WriteScanTime", [&](unsigned char *a) { return WriteScanTime(a, &scanTime, 5); },
       request(0xFF, 0x25, {0x0A})},
      {"Writebaud", [&](unsigned char *a) { return Writebaud(a, &baud, 5); },
       request(0xFF, 0x28, {0x05})},
      {"SetPowerDbm", [](unsigned char *a) { return SetPowerDbm(a, 30, 5); },
       request(0xFF, 0x2F, {0x1E})},
  };
  // The address is reset for each case, since a call may write the reader's address back into it.
  for (const Case &c : cases) {
    unsigned char address = 0xFF;
    EXPECT_EQ(c.call(&address), 0) << c.name;
    EXPECT_EQ(lastRequest(), c.expected) << c.name;
  }
}

// The reader's settings are changed before the call, so every decoded output is checked against
// values that differ from the defaults. The broadcast address comes back as 0x00, the reader's own
// address.
TEST_F(ReaderCommandsTest, InformationIsDecodedAndBroadcastLearnsTheAddress) {
  {
    // The port thread reads the settings under the reader's lock.
    const std::lock_guard lock(line->reader().mutex());
    sim::ReaderConfig &config = line->reader().config();
    config.version[0] = 3;
    config.version[1] = 12;
    config.readerType = 0x89;
    config.protocolFlags[0] = 0x02;
    config.protocolFlags[1] = 0x40;
    config.dmaxfre = 0x13;
    config.dminfre = 0x40;
    config.powerDbm = 27;
    config.scanTime = 5;
  }
  unsigned char address = 0xFF, version[2], type, protocols[2], dmax, dmin, power, scanTime;
  ASSERT_EQ(
      GetReaderInformation(&address, version, &type, protocols, &dmax, &dmin, &power, &scanTime, 5),
      0);
  EXPECT_EQ(address, 0x00);
  EXPECT_EQ(version[0], 3);
  EXPECT_EQ(version[1], 12);
  EXPECT_EQ(type, 0x89);
  EXPECT_EQ(protocols[0], 0x02);
  EXPECT_EQ(protocols[1], 0x40);
  EXPECT_EQ(dmax, 0x13);
  EXPECT_EQ(dmin, 0x40);
  EXPECT_EQ(power, 27);
  EXPECT_EQ(scanTime, 5);
}

// The first call asks for the broadcast address 0xFF, and the reader takes 0x00 instead. The
// second call moves the reader to 0x21, and the caller's address follows it.
TEST_F(ReaderCommandsTest, WriteComAdrTakesTheAddressThatAnswered) {
  unsigned char address = 0xFF;
  unsigned char broadcast = 0xFF;  // the reader falls back to 0x00 for it
  EXPECT_EQ(WriteComAdr(&address, &broadcast, 5), 0);
  EXPECT_EQ(address, 0x00);
  unsigned char next = 0x21;
  EXPECT_EQ(WriteComAdr(&address, &next, 5), 0);
  EXPECT_EQ(address, 0x21);
}

// The reader refuses 31 dBm with status 0xFF, so the address is not written back.
TEST_F(ReaderCommandsTest, RefusedSettingKeepsTheAddress) {
  unsigned char address = 0xFF;
  EXPECT_EQ(SetPowerDbm(&address, 31, 5), 0xFF);
  EXPECT_EQ(address, 0xFF);
}

// Code 6 sets the host line to 115200 and the read timeouts to a 15 ms interval with a 10 ms
// multiplier. The scan-time write afterwards shows the reader now answers at the new rate.
TEST_F(ReaderCommandsTest, WritebaudSwitchesBothEndsOfTheLine) {
  unsigned char address = 0xFF, code = 6;
  EXPECT_EQ(Writebaud(&address, &code, 5), 0);
  EXPECT_EQ(address, 0xFF);  // never written back
  EXPECT_EQ(line->hostBitRate(), 115200u);
  EXPECT_EQ(portEntry(5)->readTimeouts.intervalMs, 15);
  EXPECT_EQ(portEntry(5)->readTimeouts.multiplierMs, 10);
  unsigned char scanTime = 12;
  EXPECT_EQ(WriteScanTime(&address, &scanTime, 5), 0);
  const std::lock_guard lock(line->reader().mutex());
  EXPECT_EQ(line->reader().config().scanTime, 12);
}

// Here the reader answers the bit-rate command with status 0xFF. The host line still switches to
// 38400 for code 2.
TEST_F(ReaderCommandsTest, WritebaudSwitchesTheLocalLineWhateverTheStatus) {
  line->reader().setHandler(0x28, [](sim::Reader &r, const sim::Request &) {
    return std::vector<Bytes>{r.frame(0x28, 0xFF)};
  });
  unsigned char address = 0x00, code = 2;
  EXPECT_EQ(Writebaud(&address, &code, 5), 0xFF);
  EXPECT_EQ(line->hostBitRate(), 38400u);
}

// Code 9 is still sent to the reader. The line stays at 57600, but the 15 ms interval is taken
// anyway.
TEST_F(ReaderCommandsTest, WritebaudWithoutARateKeepsTheLineButTakesNewTimeouts) {
  unsigned char address = 0x00, code = 9;
  EXPECT_EQ(Writebaud(&address, &code, 5), 0xFF);  // the reader refuses code 9
  EXPECT_EQ(lastRequest(), request(0x00, 0x28, {0x09}));
  EXPECT_EQ(line->hostBitRate(), 57600u);
  EXPECT_EQ(portEntry(5)->readTimeouts.intervalMs, 15);
}

TEST_F(ReaderCommandsTest, WritebaudCodeThreeFailsAndKeepsTheOldRate) {
  unsigned char address = 0x00, code = 3;
  EXPECT_EQ(Writebaud(&address, &code, 5), 0x30);
  EXPECT_EQ(line->hostBitRate(), 57600u);
  unsigned char scanTime = 10;
  EXPECT_EQ(WriteScanTime(&address, &scanTime, 5), 0);  // the port stays usable
}

// A corrupted check on the answer gives 0x31. The rate and the 10 ms interval set at open are both
// kept.
TEST_F(ReaderCommandsTest, WritebaudFailureOnTheWireLeavesTheLineAlone) {
  line->setFaults({.corruptCrc = true});
  unsigned char address = 0x00, code = 6;
  EXPECT_EQ(Writebaud(&address, &code, 5), 0x31);
  EXPECT_EQ(line->hostBitRate(), 57600u);
  EXPECT_EQ(portEntry(5)->readTimeouts.intervalMs, 10);
}

}  // namespace
}  // namespace korvane::testing
