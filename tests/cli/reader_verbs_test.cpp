// SPDX-License-Identifier: MIT
// ports, info, set, defaults, the common options and exit statuses.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>

#include "cli_fixture.h"

namespace korvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Uses the shared CLI fixture unchanged: a reader on COM5.
class ReaderVerbsTest : public CliTest {};

TEST_F(ReaderVerbsTest, HelpListsEveryVerb) {
  const Result run = korvane({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char *verb :
       {"ports", "info", "set", "defaults", "inventory", "read", "write", "erase", "lock", "kill",
        "write-epc", "protect", "eas", "user-lock", "6b", "workmode", "wiegand", "monitor"})
    EXPECT_THAT(run.out, HasSubstr(std::string("  ") + verb)) << verb;
  EXPECT_THAT(run.out, HasSubstr("Exit status"));
}

TEST_F(ReaderVerbsTest, InfoAsTextAndAsJson) {
  reader->config().address = 0x3A;
  reader->config().powerDbm = 27;
  reader->config().dminfre = 0x45;  // Chinese band2 (code 1), channel 5
  reader->config().dmaxfre = 0x07;
  const Result text = korvane({"info"});
  ASSERT_EQ(text.status, 0) << text.err;
  // In text output, each label is padded to a fixed column before its value.
  EXPECT_THAT(text.out, HasSubstr("version       03.12\n"));
  EXPECT_THAT(text.out, HasSubstr("model         Korvane\n"));
  EXPECT_THAT(text.out, HasSubstr("port          COM5\n"));

  const Result json = korvane({"info", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const Json info = Json::parse(json.out);
  EXPECT_EQ(info["address"], 0x3A);  // numbers are JSON numbers
  EXPECT_EQ(info["type"], 6);
  EXPECT_EQ(info["power_dbm"], 27);
  EXPECT_EQ(info["band"], "Chinese band2");
  EXPECT_EQ(info["min_mhz"], 921.375);
  EXPECT_EQ(info["max_mhz"], 921.875);
  EXPECT_EQ(info["scan_time_ms"], 1000);
  // Every key is lower case with underscores.
  for (const auto &[key, value] : info.items())
    EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) {
      return std::islower(c) || c == '_';
    })) << key;
  EXPECT_EQ(info["protocols"], Json::array({"EPC C1G2", "ISO 18000-6B"}));
  // The command goes to the address given (broadcast by default).
  EXPECT_EQ(requests(0x21).back(), request(0x21));
}

TEST_F(ReaderVerbsTest, CsvIsAHeaderAndARow) {
  const Result run = korvane({"--format", "csv", "info"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = lines(run.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].rfind("port,address,type,model,version,protocols,", 0), 0u) << rows[0];
  // In CSV, address and type are printed as 0x hex, while JSON gives them as numbers.
  EXPECT_EQ(rows[1].rfind("COM5,0x00,0x06,Korvane,03.12,EPC C1G2 ISO 18000-6B,", 0), 0u) << rows[1];
}

TEST_F(ReaderVerbsTest, PortsTellsReadersFromSilentAndAbsentLines) {
  // COM7 is attached but never answers.
  simulator.attachSilent(7);
  const Result run = korvane({"ports", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json ports = Json::parse(run.out);
  // Every port from COM1 to COM12 is listed, so port n is at index n - 1.
  ASSERT_EQ(ports.size(), 12u);
  EXPECT_EQ(ports[4]["port"], "COM5");
  EXPECT_EQ(ports[4]["state"], "reader");
  EXPECT_EQ(ports[4]["address"], 0);
  EXPECT_EQ(ports[4]["device"], simulator.folder() + "/COM5");
  EXPECT_EQ(ports[6]["state"], "no answer");
  EXPECT_EQ(ports[0]["state"], "absent");
}

// The error line and `ports` say why a port cannot be opened: absent, in
// use, not a serial line.
TEST_F(ReaderVerbsTest, FailedOpenSaysWhy) {
  const std::string folder = simulator.folder();
  simulator.attach(2, std::make_shared<sim::Reader>());
  // An exclusive non-blocking flock on COM2 makes korvane find it busy. COM3 is created as an
  // empty regular file.
  const int holder = ::open((folder + "/COM2").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);  // as the library holds a port
  std::ofstream(folder + "/COM3") << "";

  const struct {
    int com;
    std::string error;
    const char *state;
  } cases[] = {
      {9, "no reader answers on COM9 at 57600 bit/s (" + folder + "/COM9 does not exist)",
       "absent"},
      {2, "COM2 at 57600 bit/s (" + folder + "/COM2 is in use by another program)", "busy"},
      {3, "COM3 at 57600 bit/s (" + folder + "/COM3 is not a serial line)", "not a serial line"},
  };
  // The listing is taken while COM2 is still locked.
  const Result listing = korvane({"ports", "--format", "json"});
  ASSERT_EQ(listing.status, 0) << listing.err;
  const Json ports = Json::parse(listing.out);
  for (const auto &c : cases) {
    const Result run = korvane({"--port", std::to_string(c.com), "info"});
    EXPECT_EQ(run.status, 3) << c.com;
    EXPECT_THAT(run.err, HasSubstr(c.error));
    EXPECT_EQ(ports[static_cast<size_t>(c.com - 1)]["state"], c.state) << c.com;
  }
  // A locked port must never be written to.
  EXPECT_TRUE(simulator.port(2)->receivedFrames().empty()) << "a port in use was written to";
  ::close(holder);
  // Once the lock is released, the same port opens normally.
  EXPECT_EQ(korvane({"--port", "2", "info"}).status, 0);
}

// A port as `ports` prints it, and a device by its path, wherever it is.
TEST_F(ReaderVerbsTest, PortByNumberNameOrDevicePath) {
  for (const std::string &port :
       std::vector<std::string>{"5", "COM5", simulator.folder() + "/COM5", line->devicePath()}) {
    const Result run = korvane({"--port", port, "info", "--format", "json"});
    ASSERT_EQ(run.status, 0) << port << ": " << run.err;
    EXPECT_EQ(Json::parse(run.out)["version"], "03.12");
  }
  // A failure names the path given.
  const Result gone = korvane(
      {"--port", "/dev/korvane-none", "read", "--epc", "1234", "--bank", "tid", "--count", "1"});
  EXPECT_EQ(gone.status, 3);
  EXPECT_THAT(gone.err, HasSubstr("no reader answers on /dev/korvane-none at 57600 bit/s "
                                  "(/dev/korvane-none does not exist)"));
  // Through a path that is no COMn link the error line names it too.
  const Result refused = korvane(
      {"--port", line->devicePath(), "read", "--epc", "1234", "--bank", "tid", "--count", "1"});
  EXPECT_EQ(refused.err, "korvane: " + line->devicePath() +
                             ", reader 0xFF: ReadCard_G2: 0xFB (No Tag Operable)\n");
  // Nothing is left behind in the temporary folder.
  EXPECT_EQ(
      korvane({"--port", line->devicePath(), "info"}, {"TMPDIR=" + simulator.folder()}).status, 0);
  size_t entries = 0;
  for (const auto &entry : std::filesystem::directory_iterator(simulator.folder()))
    entries += entry.path().filename().string().rfind("COM", 0) != 0;
  EXPECT_EQ(entries, 0u);
}

// A terminal that no port number reaches still opens, by its path, and
// nothing is left behind where the program made its link.
TEST_F(ReaderVerbsTest, DeviceNoPortReachesOpensByItsPath) {
  // An empty port folder, so no COMn reaches the device, and a private TMPDIR for the link the
  // program makes.
  char other[] = "/tmp/korvane-cli-ports-XXXXXX", links[] = "/tmp/korvane-cli-tmp-XXXXXX";
  // mkdtemp returns null on failure, so both folders must have been created.
  ASSERT_TRUE(mkdtemp(other) && mkdtemp(links));
  const Result run =
      korvane({"--port", line->devicePath(), "info", "--format", "json"},
              {std::string("KORVANE_PORT_DIR=") + other, std::string("TMPDIR=") + links});
  EXPECT_EQ(run.status, 0) << run.err;
  if (run.status == 0) {
    EXPECT_EQ(Json::parse(run.out)["version"], "03.12");
  }
  // The link made to open the device must be gone afterwards.
  EXPECT_TRUE(std::filesystem::is_empty(links));
  const Result refused = korvane(
      {"--port", line->devicePath(), "read", "--epc", "1234", "--bank", "tid", "--count", "1"},
      {std::string("KORVANE_PORT_DIR=") + other});
  EXPECT_EQ(refused.err, "korvane: " + line->devicePath() +
                             ", reader 0xFF: ReadCard_G2: 0xFB (No Tag Operable)\n");
  std::filesystem::remove_all(other);
  std::filesystem::remove_all(links);
}

TEST_F(ReaderVerbsTest, AutoModeNamesThePortsThatFailed) {
  // No reader is reachable anywhere: COM5 removed, COM7 silent, COM2 locked, COM3 a regular file.
  // The scan fails with status 3 and names each failed port with its reason; absent ports are not
  // listed.
  simulator.detach(kPort);
  simulator.attachSilent(7);
  const std::string folder = simulator.folder();
  simulator.attach(2, std::make_shared<sim::Reader>());
  const int holder = ::open((folder + "/COM2").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  std::ofstream(folder + "/COM3") << "";
  const Result run = korvane({"info"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err,
            "korvane: no reader answers on COM1 to COM12 at 57600 bit/s (COM2 busy, COM3 not a "
            "serial line, COM7 no answer): 0x30 (Communication error)\n");
  ::close(holder);
}

TEST_F(ReaderVerbsTest, MissingPortFolderIsWarnedAbout) {
  // A KORVANE_PORT_DIR that is not a folder brings a warning. The default setting brings no
  // standard error at all.
  const Result run = korvane({"info"}, {"KORVANE_PORT_DIR=/nonexistent/korvane-ports"});
  EXPECT_EQ(run.status, 3);
  EXPECT_THAT(run.err, HasSubstr("korvane: warning: KORVANE_PORT_DIR names "
                                 "/nonexistent/korvane-ports, which is not a folder"));
  EXPECT_EQ(korvane({"info"}).err, "");
}

TEST_F(ReaderVerbsTest, FailedOpenSaysPermissionDenied) {
  // Root opens the file despite mode 0.
  if (geteuid() == 0) GTEST_SKIP() << "root opens the device whatever its permissions";
  const std::string device = simulator.folder() + "/COM4";
  std::ofstream(device) << "";
  ASSERT_EQ(::chmod(device.c_str(), 0), 0);
  const Result run = korvane({"--port", "4", "info"});
  EXPECT_EQ(run.status, 3);
  EXPECT_THAT(run.err, HasSubstr("COM4 at 57600 bit/s (no permission to open " + device + ")"));
  const Json ports = Json::parse(korvane({"ports", "--format", "json"}).out);
  // COM4 is index 3 in the listing.
  EXPECT_EQ(ports[3]["state"], "no permission");
}

TEST_F(ReaderVerbsTest, SetWritesEachSettingGivenAndNothingElse) {
  // Only the settings given are written: power, band with min and max, and scan time. No address
  // or bit-rate command is sent.
  const Result run = korvane(
      {"set", "--power", "20", "--band", "us", "--min", "3", "--max", "40", "--scan-time", "5"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Each answer's address is used from then on.
  EXPECT_EQ(commands(),
            (std::vector<Bytes>{request(0x2F, {20}), sim::requestFrame(0x00, 0x22, {0x28, 0x83}),
                                sim::requestFrame(0x00, 0x25, {5})}));
  EXPECT_EQ(reader->config().powerDbm, 20);
  EXPECT_EQ(reader->config().dminfre, 0x83);
  EXPECT_THAT(run.out, HasSubstr("band          US band\n"));
}

TEST_F(ReaderVerbsTest, SetAddressThenTheNewAddressAnswers) {
  // The reader moves to address 0x2B. The global --address must then name it, and 2C reaches no
  // reader (status 3).
  ASSERT_EQ(korvane({"set", "--new-address", "2B"}).status, 0);
  EXPECT_EQ(commands(), (std::vector<Bytes>{request(0x24, {0x2B})}));
  EXPECT_EQ(reader->config().address, 0x2B);
  line->clearReceivedFrames();
  // The global --address (before the verb) names the reader spoken to.
  const Result run = korvane({"--address", "2B", "info", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(requests(0x21).back(), sim::requestFrame(0x2B, 0x21));
  EXPECT_EQ(korvane({"--address", "2C", "--port", "5", "info"}).status, 3);
}

TEST_F(ReaderVerbsTest, DefaultsWritesTheFactorySettingsInOrder) {
  reader->config().address = 0x12;
  const Result run = korvane({"defaults"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Factory settings in a fixed order: address 0 first, then power 30, band, bit-rate code and
  // scan time. Later commands go to the new address 0x00.
  EXPECT_EQ(commands(),
            (std::vector<Bytes>{request(0x24, {0x00}), sim::requestFrame(0x00, 0x2F, {30}),
                                sim::requestFrame(0x00, 0x22, {0x3E, 0x00}),
                                sim::requestFrame(0x00, 0x28, {5}),
                                sim::requestFrame(0x00, 0x25, {10})}));
  EXPECT_EQ(reader->config().address, 0x00);
}

TEST_F(ReaderVerbsTest, ExitStatusesAndOneErrorLine) {
  simulator.attachSilent(7);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *error;
  };
  // Reader and port failures give 3, usage errors 2, and a tag operation failure 5. Every case
  // prints nothing on standard output.
  const Case cases[] = {
      {{"--port", "7", "info"},
       3,
       "no reader answers on COM7 at 57600 bit/s: 0x30 (Communication error)"},
      {{"--port", "9", "info"}, 3, "no reader answers on COM9"},
      {{"set", "--power", "31"}, 2, "--power: 31 is out of range 0 to 30"},
      {{"set", "--band", "korean", "--min", "5", "--max", "4"}, 2, "--min is above --max"},
      {{"read", "--epc", "AAAA", "--bank", "tid", "--count", "1"},
       5,
       "ReadCard_G2: 0xFB (No Tag Operable)"},
      {{"frobnicate"}, 2, "unknown verb 'frobnicate'"},
  };
  for (const Case &c : cases) {
    const Result run = korvane(c.args);
    EXPECT_EQ(run.status, c.status) << c.args.back() << ": " << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.error));
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(ReaderVerbsTest, NewBitRateIsWrittenLastAndTheReaderMovesToIt) {
  const Result run = korvane({"--port", "5", "set", "--new-baud", "9600", "--power", "25"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The bit-rate change is the last command, so the power setting still goes out at the old rate.
  EXPECT_EQ(commands(),
            (std::vector<Bytes>{request(0x2F, {25}), sim::requestFrame(0x00, 0x28, {0})}));
  EXPECT_EQ(reader->config().baudCode, 0);
  // After the change, 57600 bit/s fails and 9600 bit/s works.
  EXPECT_EQ(korvane({"--port", "5", "info"}).status, 3);  // 57600 is heard as noise now
  EXPECT_EQ(korvane({"--port", "5", "--baud", "9600", "info"}).status, 0);
}

TEST_F(ReaderVerbsTest, VerbosePrintsEachFrameOnceWholeWithPasswordsMasked) {
  sim::G2Tag tag = sim::G2Tag::make(hex("1234 5678"));
  tag.setAccessPassword({0xA1, 0xB2, 0xC3, 0xD4});
  field->add(tag);
  // Answers cut into small pieces still come out as whole frames.
  sim::Faults faults;
  // Answers arrive in 3-byte pieces 2 ms apart, yet each must print as one whole frame.
  faults.chunkSize = 3;
  faults.chunkGapMs = 2;
  line->setFaults(faults);
  const Result run = korvane({"-v", "read", "--epc", "12345678", "--bank", "user", "--count", "1"},
                             {"KORVANE_PASSWORD=A1B2C3D4"});
  ASSERT_EQ(run.status, 0) << run.err;
  // One line per frame: time, port, direction and each byte as two hex digits or ** when masked.
  const std::regex frame(R"(\d\d:\d\d:\d\d\.\d{3} COM5 ([<>])((?: (?:[0-9A-F]{2}|\*\*))+))");
  std::vector<std::string> frames;
  for (const auto &text : lines(run.err)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, frame)) << text;
    frames.push_back(m[1].str() + m[2].str());
  }
  // The identification inside the open, then the command: each frame once.
  ASSERT_EQ(frames.size(), 4u) << run.err;
  EXPECT_EQ(frames[0], "> 04 FF 21 19 95");
  EXPECT_EQ(frames[1].rfind("< 0E 00 21 00 ", 0), 0u) << frames[1];
  // 15 bytes (length byte 0x0E = 14, plus itself), 3 characters each, plus the direction
  // character: 1 + 45.
  EXPECT_EQ(frames[1].size(), 1 + 15 * 3u);
  // Len, address, command, selector, bank, word, count, then the password.
  EXPECT_EQ(frames[2], "> 10 FF 02 02 12 34 56 78 03 00 01 ** ** ** ** ** **");
  EXPECT_EQ(frames[3].rfind("< 07 00 02 00 00 00 ", 0), 0u) << frames[3];
  // The password appears in neither spaced nor packed form on either stream.
  EXPECT_THAT(run.err + run.out, Not(HasSubstr("A1 B2")));
  EXPECT_THAT(run.err + run.out, Not(HasSubstr("A1B2")));
  // The reader still received the real password.
  EXPECT_EQ(requests(0x02).back(),
            request(0x02, concat({hex("02 12345678 03 00 01"), hex("A1B2C3D4")})));
}

TEST_F(ReaderVerbsTest, VerboseShowsActiveModeDataAndTheOpenOfEveryPortTried) {
  simulator.attachSilent(2);
  sim::WorkModeSettings active;
  // Work mode 1 with 200 ms reports, so the reader sends data without being asked.
  active.workMode[0] = 1;
  active.reportIntervalMs = 200;
  workMode->setSettings(active);
  field->add(sim::G2Tag::make(hex("1234 5678")));
  const Result run = korvane({"-v", "monitor", "--seconds", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The silent COM2 is probed before COM5, and its probe is shown too. The report is printed
  // whole, like any answer.
  EXPECT_THAT(run.err, HasSubstr(" COM2 > 04 FF 21 19 95\n"));  // the silent port probed first
  EXPECT_THAT(run.err, HasSubstr(" COM5 > 04 FF 21 19 95\n"));
  EXPECT_THAT(run.err, HasSubstr(" COM5 < 09 00 EE 00 12 34 56 78 "));  // a report, whole
}

}  // namespace
}  // namespace korvane::testing
