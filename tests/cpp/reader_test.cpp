// SPDX-License-Identifier: MIT
// Opening, owning and configuring a reader through the C++ API, against
// simulated readers on pseudo-terminals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "korvane/korvane.hpp"
#include "sim_reader.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// ReaderTest adds nothing of its own: SetUp exports the simulator's port folder and TearDown calls
// CloseComPort(), so a port left open by a failed assertion does not carry over into the next
// test.
class ReaderTest : public SimulatedReaders {};

TEST_F(ReaderTest, OpensByNumberComNameDevicePathAndScan) {
  attach(3);
  const std::string pts = simulator.port(3)->devicePath();
  const std::string link = simulator.folder() + "/COM3";
  // Each entry pairs a label for SCOPED_TRACE with a factory, so one loop checks the same reader
  // opened six ways. The "COMn link" and "terminal" factories capture local strings by reference,
  // and every call happens before those strings go out of scope.
  const std::pair<const char *, std::function<Reader()>> ways[] = {
      {"number", [] { return Reader::open(3); }},
      {"COM name", [] { return Reader::open("com3"); }},
      {"number as text", [] { return Reader::open("3"); }},
      {"COMn link", [&] { return Reader::open(link); }},
      {"terminal", [&] { return Reader::open(std::string_view(pts)); }},
      {"scan", [] { return Reader::open(autoPort); }},
  };
  // The Reader made in each pass is destroyed at the end of the loop body, which frees COM3 before
  // the next way opens it. Without that, the second open would be refused with kPortOpened, as the
  // ownership test shows.
  for (const auto &[way, open] : ways) {
    SCOPED_TRACE(way);
    Reader reader = open();
    EXPECT_EQ(reader.port(), 3);
    EXPECT_EQ(reader.address(), 0x00);  // the reader's own, from its answer
    EXPECT_EQ(reader.info().readerType, 0x06);
  }
}

TEST_F(ReaderTest, AnyDevicePathOpensAndNamesThatAreNoPortAreRefused) {
  attach(3);
  // A link outside the port folder: no port number reaches it, one is bound.
  const std::string link = ::testing::TempDir() + "korvane-by-id-link";
  ::unlink(link.c_str());
  // The link sits in the test temp folder, not in the simulator's port folder. No COMn name leads
  // to it, so the open must treat it as a plain device path and bind a port for it.
  ASSERT_EQ(::symlink(simulator.port(3)->devicePath().c_str(), link.c_str()), 0);
  {
    // The inner scope destroys the reader before the link is removed, so whatever was bound for
    // the link is released first.
    Reader reader = Reader::open(link);
    EXPECT_EQ(reader.info().readerType, 0x06);
  }
  ::unlink(link.c_str());
  // A path that does not exist fails with kind NoReader and keeps ENOENT as the OS error. A caller
  // can use that to tell an absent device from one that is present but silent.
  try {
    Reader::open("/dev/korvane-no-such-line");
    FAIL() << "opened";
  } catch (const Error &e) {
    EXPECT_EQ(e.kind(), ErrorKind::NoReader);
    EXPECT_EQ(e.osError(), ENOENT);
  }
  std::error_code ec;
  // "COM13" is past the highest port (parsePort rates it OutOfRange), "five" has no digits and ""
  // is empty. All three fail with kInvalidPort before any device is touched. The error_code
  // overload returns a value that tests false instead of throwing.
  for (const char *name : {"COM13", "five", ""}) {
    EXPECT_FALSE(Reader::open(name, {}, ec));
    EXPECT_EQ(ec, makeErrorCode(result::kInvalidPort)) << name;
  }
  // Leading zeros in the number are accepted: "COM03" parses to port 3.
  EXPECT_EQ(Reader::open("COM03").port(), 3);
}

// Two threads opening two devices that no port number reaches each get
// their own reader, however their bindings interleave.
TEST_F(ReaderTest, TwoThreadsOpeningTwoDevicePathsEachGetTheirOwnReader) {
  // Two distinct addresses let each thread check that it got its own device. A reader bound to the
  // other link would answer with the other address.
  sim::ReaderConfig first, second;
  first.address = 0x11;
  second.address = 0x22;
  attach(3, first);
  attach(5, second);
  std::vector<std::pair<std::string, uint8_t>> links;
  // For COM3 and COM5, a link in the temp folder points at the terminal. Removing the COMn entry
  // from the port folder then leaves that link as the only way to reach the device.
  for (const auto &[com, address] : {std::pair{3, 0x11}, std::pair{5, 0x22}}) {
    const std::string link = ::testing::TempDir() + "korvane-by-id-" + std::to_string(com);
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(simulator.port(com)->devicePath().c_str(), link.c_str()), 0);
    links.emplace_back(link, static_cast<uint8_t>(address));
    // Without its COMn link no port number reaches the device: opening the
    // link binds one.
    ::unlink((simulator.folder() + "/COM" + std::to_string(com)).c_str());
  }
  // Both threads increment these counters, so they are atomic.
  std::atomic<int> wrong{0}, failed{0};
  // Each thread opens its link 40 times. The Reader from each pass is destroyed at the end of that
  // pass, so port bindings are made and released over and over while the other thread does the
  // same.
  auto openMany = [&](const std::string &link, uint8_t address) {
    for (int i = 0; i < 40; ++i) {
      std::error_code ec;
      auto reader = Reader::open(link, {}, ec);
      if (!reader) {
        ++failed;
        continue;
      }
      if (reader->address() != address) ++wrong;
    }
  };
  // std::thread copies its arguments, so each thread holds its own copy of the link string and the
  // expected address.
  std::thread a(openMany, links[0].first, links[0].second);
  std::thread b(openMany, links[1].first, links[1].second);
  a.join();
  b.join();
  for (const auto &link : links) ::unlink(link.first.c_str());
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(failed, 0);
}

// No reader is attached in this test, so COM4 does not exist. The exception carries kCommError as
// the result, ENOENT as the OS error and the name of the C call that failed.
TEST_F(ReaderTest, OpenFailureSaysWhyTheDeviceWouldNotOpen) {
  try {
    Reader::open(4);
    FAIL() << "opened";
  } catch (const Error &e) {
    EXPECT_EQ(e.result(), result::kCommError);
    EXPECT_EQ(e.osError(), ENOENT);
    EXPECT_EQ(e.call(), "OpenComPort");
  }
  std::error_code ec;
  EXPECT_FALSE(Reader::open(4, {}, ec));
  EXPECT_EQ(resultOf(ec), result::kCommError);
  EXPECT_EQ(osErrorOf(ec), ENOENT);
  // The OS error decides which standard condition the code matches. Here that is
  // no_such_file_or_directory, and the message includes the standard text for ENOENT.
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_NE(ec.message().find(std::generic_category().message(ENOENT)), std::string::npos)
      << ec.message();
  // With the second argument true, this code classifies as NoReader. Without it, the Errors test
  // in shared_test shows that 0x30 with ENOENT classifies as Timeout.
  EXPECT_EQ(kindOf(ec, true), ErrorKind::NoReader);
  // With nothing attached, a scan fails with a plain kCommError that carries no OS error. It
  // therefore differs from the per-port code above, since the cause is part of the comparison.
  EXPECT_FALSE(Reader::open(autoPort, {}, ec));
  EXPECT_EQ(ec, makeErrorCode(result::kCommError));
}

TEST_F(ReaderTest, AutoOpenSaysWhyEachPortFailed) {
  // COM2 gets a device that never answers, and COM6 gets a reader that this test then holds open.
  // A scan finds no free reader, and tried() lists both ports in scan order with the reason each
  // one failed.
  simulator.attachSilent(2);
  attach(6);
  // held stays open until the test ends, so the scan finds COM6 busy.
  Reader held = Reader::open(6);
  try {
    Reader::open(autoPort);
    FAIL() << "opened";
  } catch (const Error &e) {
    EXPECT_EQ(e.kind(), ErrorKind::NoReader);
    ASSERT_EQ(e.tried().size(), 2u);
    EXPECT_EQ(e.tried()[0].name, "COM2");
    EXPECT_EQ(e.tried()[0].state, PortState::NoAnswer);
    EXPECT_EQ(e.tried()[1].name, "COM6");
    EXPECT_EQ(e.tried()[1].state, PortState::Busy);
    EXPECT_NE(std::string(e.what()).find("(COM2 no answer, COM6 busy)"), std::string::npos)
        << e.what();
  }
}

TEST_F(ReaderTest, ASilentReaderTimesOutTheStandardWay) {
  attach(3);
  Reader reader = Reader::open(3);
  sim::Faults faults;
  faults.silent = true;
  // The open has already succeeded. From here the reader stops answering, so the next request runs
  // into the timeout.
  simulator.port(3)->setFaults(faults);
  std::error_code ec;
  reader.info(ec);
  // The one code matches the standard timed_out condition and the library's comm_error alike, and
  // kindOf classes it as Timeout.
  EXPECT_EQ(ec, std::errc::timed_out);
  EXPECT_EQ(ec, errc::comm_error);
  EXPECT_EQ(kindOf(ec), ErrorKind::Timeout);
  try {
    reader.info();
    FAIL() << "answered";
  } catch (const std::system_error &e) {  // Error is one
    EXPECT_EQ(e.code(), std::errc::timed_out);
  }
}

TEST_F(ReaderTest, ACallFromAFrameHandlerFailsAtOnce) {
  attach(3);
  Reader reader = Reader::open(3);
  std::vector<std::error_code> inside;
  bool threw = false;
  // The handler calls back into the same Reader while the outer info() is still delivering frames.
  // Both inner calls fail at once with in_frame_handler: the error_code form records the error,
  // and the throwing form raises Error of kind InFrameHandler.
  reader.onFrame([&](const FrameView &) {
    std::error_code ec;
    reader.info(ec);
    inside.push_back(ec);
    try {
      reader.inventory();
    } catch (const Error &e) {
      threw = e.kind() == ErrorKind::InFrameHandler;
    }
    reader.close();  // does nothing from here
  });
  EXPECT_EQ(reader.info().readerType, 0x06);
  ASSERT_EQ(inside.size(), 2u);  // one request, one answer
  EXPECT_EQ(inside[0], errc::in_frame_handler);
  EXPECT_TRUE(threw);
  // Passing nullptr removes the handler. port() still reads 3, which shows that the close() inside
  // the handler left the port open.
  reader.onFrame(nullptr);
  EXPECT_EQ(reader.port(), 3);
  EXPECT_EQ(reader.info().readerType, 0x06);
}

TEST_F(ReaderTest, ReopenTakesTheSamePortAgainWithItsHandlers) {
  attach(3);
  // The options give address 0x00 and 57600 bit/s. The checks after reopen() expect the same
  // address to be used again.
  Reader reader = Reader::open(3, {0x00, BitRate::Bps57600});
  int frames = 0;
  reader.onFrame([&](const FrameView &) { ++frames; });
  // After unplugging, the next request fails, but the Reader keeps its port number and its frame
  // handler.
  simulator.unplug(3);
  std::error_code ec;
  reader.info(ec);
  EXPECT_TRUE(ec);
  attach(3);  // plugged in again: a new terminal behind COM3
  // reopen() opens COM3 again and keeps the frame handler set earlier. The one info() below
  // delivers two frames to it: the request and the answer.
  reader.reopen();
  EXPECT_EQ(reader.port(), 3);
  EXPECT_EQ(reader.address(), 0x00);
  frames = 0;
  EXPECT_EQ(reader.info().readerType, 0x06);
  EXPECT_EQ(frames, 2);
  reader.close();
  // After close(), port() reads 0, yet a later reopen() still finds COM3 again.
  EXPECT_EQ(reader.port(), 0);
  reader.reopen(ec);  // after close() too
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(reader.port(), 3);
  simulator.unplug(3);
  // With the device gone, reopen() fails with kind NoReader and leaves the Reader closed, with
  // port() at 0.
  reader.reopen(ec);
  EXPECT_EQ(kindOf(ec, true), ErrorKind::NoReader);
  EXPECT_EQ(reader.port(), 0);
}

TEST_F(ReaderTest, ThreadsSharingAReaderEachGetWholeRounds) {
  // The field holds 300 tags. Both threads call inventory() on the one Reader four times each, and
  // every call must return all 300. A round broken into by the other thread's request would come
  // back short.
  auto field = attach(4);
  for (auto &tag : sim::generatedG2Tags(300)) field->add(tag);
  Reader reader = Reader::open(4);
  std::vector<size_t> left, right;
  std::thread other([&] {
    for (int i = 0; i < 4; ++i) right.push_back(reader.inventory().size());
  });
  for (int i = 0; i < 4; ++i) left.push_back(reader.inventory().size());
  other.join();
  EXPECT_EQ(left, std::vector<size_t>(4, 300));
  EXPECT_EQ(right, std::vector<size_t>(4, 300));
}

// Opens the port straight through the C API, which succeeds here only when no Reader holds the
// port. On success it closes the port again at once, so the check leaves nothing open behind it.
bool openedByC(int port) {
  unsigned char address = 0xFF;
  int index = 0;
  const bool opened = OpenComPort(port, &address, 5, &index) == 0;
  if (opened) CloseSpecComPort(port);
  return opened;
}

TEST_F(ReaderTest, OwnsThePortUntilDestroyedAndMovesWithoutClosing) {
  attach(2);
  attach(3);
  {
    Reader first = Reader::open(2);
    std::error_code ec;
    // A second open of a port this process already holds is refused with kPortOpened.
    EXPECT_FALSE(Reader::open(2, {}, ec));
    EXPECT_EQ(ec, makeErrorCode(result::kPortOpened));
    // The move leaves first empty, with port() at 0. Destroying first afterwards must not close
    // COM2, because second now owns it.
    Reader second = std::move(first);
    EXPECT_EQ(first.port(), 0);
    { Reader gone = std::move(first); }  // a moved-from reader closes nothing
    EXPECT_EQ(second.info().readerType, 0x06);

    Reader other = Reader::open(3);
    other = std::move(second);  // lets go of COM3, takes COM2
    EXPECT_EQ(other.port(), 2);
    // COM3 can now be opened from C, which shows the move assignment really closed the port other
    // held before.
    EXPECT_TRUE(openedByC(3));
    EXPECT_EQ(other.info().readerType, 0x06);
  }
  // Leaving the scope destroyed other, the owner of COM2, so C can open COM2 again.
  EXPECT_TRUE(openedByC(2));

  Reader reader = Reader::open(2);
  reader.close();
  std::error_code ec;
  reader.info(ec);
  // Once closed, every request fails with kInvalidHandle, whether it reports through an error_code
  // or throws.
  EXPECT_EQ(ec, makeErrorCode(result::kInvalidHandle));
  EXPECT_THROW(reader.info(), Error);
}

TEST_F(ReaderTest, BitRateAndAddressOptions) {
  sim::ReaderConfig fast;
  fast.baudCode = 6;
  fast.address = 0x3A;
  // The reader runs at a rate other than the one an open uses by default, so an open without a
  // bitRate option gets no answer.
  attach(6, fast);
  try {
    Reader::open(6);  // at 57600 bit/s the reader understands nothing
    FAIL() << "opened";
  } catch (const Error &e) {
    EXPECT_EQ(e.result(), result::kCommError);
    // The open failed for want of an answer, so the OS error is ETIMEDOUT.
    EXPECT_EQ(e.osError(), ETIMEDOUT);
  }
  // The empty address option leaves the address to the reader, and the open takes the one it
  // answers with, 0x3A.
  Reader reader = Reader::open(6, {.address = {}, .bitRate = BitRate::Bps115200});
  EXPECT_EQ(reader.bitRate(), BitRate::Bps115200);
  EXPECT_EQ(reader.address(), 0x3A);
  reader.close();

  Reader broadcast = Reader::open(6, {.address = 0xFF, .bitRate = BitRate::Bps115200});
  // Clearing the frames received so far makes front() the request that info() sends next.
  simulator.port(6)->clearReceivedFrames();
  EXPECT_EQ(broadcast.info().address, 0x3A);  // written back from the answer
  ASSERT_FALSE(simulator.port(6)->receivedFrames().empty());
  // Byte 1 of the request, the address after the length byte (see report() in shared_test), is the
  // 0xFF asked for. The answer comes from 0x3A, and the Reader adopts that address.
  EXPECT_EQ(simulator.port(6)->receivedFrames().front()[1], 0xFF);
  EXPECT_EQ(broadcast.address(), 0x3A);
}

TEST_F(ReaderTest, AnOpenAtAnAddressNoReaderAnswersNamesTheOneThatDid) {
  attach(3);  // the reader answers at 0x00
  try {
    // The open asks at 0x05 while the reader answers at 0x00. The failure has kind NoReader and OS
    // error ENXIO, names 0x00 as the address that answered, and lists COM3 in state Reader.
    Reader::open(3, {.address = 0x05});
    FAIL() << "opened";
  } catch (const Error &e) {
    EXPECT_EQ(e.kind(), ErrorKind::NoReader);
    EXPECT_EQ(e.osError(), ENXIO);
    EXPECT_EQ(e.answered(), std::optional<uint8_t>(0x00));
    ASSERT_EQ(e.tried().size(), 1u);
    EXPECT_EQ(e.tried()[0].port, 3);
    EXPECT_EQ(e.tried()[0].state, PortState::Reader);
    EXPECT_TRUE(std::string(e.what()).ends_with("(COM3 answers at address 0x00)")) << e.what();
  }
  std::error_code ec;
  EXPECT_FALSE(Reader::open("COM3", {.address = 0x05}, ec));
  EXPECT_EQ(osErrorOf(ec), ENXIO);
  // A scan passes that reader by, and says why.
  try {
    Reader::open(autoPort, {.address = 0x05});
    FAIL() << "opened";
  } catch (const Error &e) {
    ASSERT_EQ(e.tried().size(), 1u);
    // The scan records the address the passed-by reader answered at, 0x00.
    EXPECT_EQ(e.tried()[0].address, std::optional<uint8_t>(0x00));
  }
  // Each failed open let the port go; the right address opens it.
  Reader reader = Reader::open(3, {.address = 0x00});
  EXPECT_EQ(reader.info().address, 0x00);
  // Renumbered, the reader no longer answers where the reopen asks.
  reader.setAddress(0x12);
  try {
    // The reader now answers at 0x12, but reopen() asks at 0x00 from the open options. It fails
    // and reports 0x12 as the address that answered.
    reader.reopen();
    FAIL() << "reopened";
  } catch (const Error &e) {
    EXPECT_EQ(e.answered(), std::optional<uint8_t>(0x12));
  }
  // A failed reopen leaves the Reader closed.
  EXPECT_EQ(reader.port(), 0);
  EXPECT_EQ(Reader::open(3, {.address = 0x12}).info().address, 0x12);
}

TEST_F(ReaderTest, InfoDecodesModelVersionBandAndChannels) {
  sim::ReaderConfig config;
  config.readerType = 0x89;
  config.version[0] = 2;
  config.version[1] = 7;
  config.dmaxfre = 0x05;
  config.dminfre = 0x45;
  config.powerDbm = 27;
  config.scanTime = 12;
  attach(1, config);
  // The temporary Reader is destroyed after info() returns, which closes COM1 again. The band,
  // channels and lowest frequency all come from the two frequency bytes set above.
  const ReaderInfo info = Reader::open(1).info();
  EXPECT_EQ(info.model, "Sundrel");
  EXPECT_EQ(info.version(), "02.07");
  EXPECT_TRUE(info.epcAndIso6B);
  EXPECT_EQ(info.powerDbm, 27);
  EXPECT_EQ(info.scanTime, 12);
  EXPECT_EQ(info.bandCode, 1u);
  EXPECT_EQ(info.band, Band::Chinese2);
  EXPECT_EQ(info.minChannel, 5);
  EXPECT_EQ(info.maxChannel, 5);
  EXPECT_DOUBLE_EQ(*info.minMHz, 921.375);
}

TEST_F(ReaderTest, InfoOfABandWithoutPlanHasNoFrequencies) {
  sim::ReaderConfig config;
  config.dmaxfre = 0x80;
  config.dminfre = 0x40;
  config.readerType = 0;
  attach(1, config);
  const ReaderInfo info = Reader::open(1).info();
  // Band code 9 has no Band value, so band and minMHz are empty optionals. A reader type of 0
  // gives an empty model name.
  EXPECT_EQ(info.bandCode, 9u);
  EXPECT_FALSE(info.band);
  EXPECT_FALSE(info.minMHz);
  EXPECT_EQ(info.model, "");
}

TEST_F(ReaderTest, SettersTakeTypedValuesAndTheReaderKeepsThem) {
  attach(5);
  Reader reader = Reader::open(5);
  reader.setPower(25);
  reader.setFrequency(Band::Korean, 2, 9);
  // setScanTime takes a duration, and info() reads 2 s back as 20, so the value is kept in tenths
  // of a second.
  reader.setScanTime(2s);
  reader.setAddress(0x12);
  EXPECT_EQ(reader.address(), 0x12);
  reader.setBitRate(BitRate::Bps115200);
  EXPECT_EQ(reader.bitRate(), BitRate::Bps115200);
  const ReaderInfo info = reader.info();
  EXPECT_EQ(info.powerDbm, 25);
  EXPECT_EQ(info.band, Band::Korean);
  EXPECT_EQ(info.minChannel, 2);
  EXPECT_EQ(info.maxChannel, 9);
  EXPECT_DOUBLE_EQ(*info.maxMHz, 918.9);
  EXPECT_EQ(info.scanTime, 20);
  EXPECT_EQ(info.address, 0x12);
  // The simulator sees the host side at 115200 bit/s, so setBitRate switched the host's own line
  // as well as the reader.
  EXPECT_EQ(simulator.port(5)->hostBitRate(), 115200u);
}

// Refused values throw korvane::Error, so that one catch serves.
void expectRefusedUnsent(const std::function<void()> &call) {
  try {
    call();
    ADD_FAILURE() << "sent";
  } catch (const Error &e) {
    // One code matches the library's invalid_argument, the InvalidArgument kind and the standard
    // std::errc::invalid_argument, so any of the three can be used to test for it.
    EXPECT_EQ(e.code(), errc::invalid_argument);
    EXPECT_EQ(e.kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(e.code(), std::errc::invalid_argument);
  }
}

TEST_F(ReaderTest, ValuesTheReaderCannotTakeAreRefusedUnsent) {
  attach(5);
  Reader reader = Reader::open(5);
  // Clearing the received frames lets the final check prove that no refused call sent anything.
  simulator.port(5)->clearReceivedFrames();
  // The channel range 0 to 20 is refused for Chinese2 before anything is sent.
  expectRefusedUnsent([&] { reader.setFrequency(Band::Chinese2, 0, 20); });
  // A lowest channel above the highest one is refused.
  expectRefusedUnsent([&] { reader.setFrequency(Band::User, 9, 8); });
  // Both 150 ms and 25600 ms are refused by setScanTime before anything is sent.
  expectRefusedUnsent([&] { reader.setScanTime(150ms); });
  expectRefusedUnsent([&] { reader.setScanTime(25600ms); });
  std::error_code ec;
  // For the Us band, 49 is accepted as the top channel and 50 is refused.
  reader.setFrequency(Band::Us, 0, 50, ec);
  EXPECT_EQ(ec, std::errc::invalid_argument);
  EXPECT_TRUE(simulator.port(5)->receivedFrames().empty());
  reader.setFrequency(Band::Us, 0, 49, ec);
  EXPECT_FALSE(ec);
}

TEST_F(ReaderTest, ReadersOnTwoPortsRunFromTwoThreads) {
  auto left = attach(1), right = attach(2);
  for (auto &tag : sim::generatedG2Tags(60)) left->add(tag);
  for (auto &tag : sim::generatedG2Tags(40, 8)) right->add(tag);
  Reader a = Reader::open(1), b = Reader::open(2);
  size_t fromA = 0, fromB = 0;
  std::thread other([&] {
    for (int i = 0; i < 5; ++i) fromB += b.inventory().size();
  });
  for (int i = 0; i < 5; ++i) fromA += a.inventory().size();
  other.join();
  // Each thread runs 5 rounds, so 60 tags give 300 sightings on COM1 and 40 tags give 200 on COM2.
  EXPECT_EQ(fromA, 300u);
  EXPECT_EQ(fromB, 200u);
}

}  // namespace
}  // namespace korvane::testing
