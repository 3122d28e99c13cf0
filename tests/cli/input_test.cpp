// Bad input: one clear line, status 2, and nothing reaches the reader (the
// port is not even opened).
#include "cli_fixture.h"

namespace korvane::testing {
namespace {

using ::testing::HasSubstr;

class InputTest : public CliTest {};

const std::string kEpc = "E20034120123456789ABCDEF";
const std::string k31Words(124, 'A');
const std::string k32Words(128, 'A');

struct BadInput {
  std::vector<std::string> args;
  const char *error;
};

TEST_F(InputTest, BadInputIsRefusedBeforeAnythingIsSent) {
  const BadInput cases[] = {
      {{"read", "--epc", "E2G0", "--bank", "tid", "--count", "1"},
       "EPC is not hexadecimal: 'E2G0'"},
      {{"read", "--epc", "E20", "--bank", "tid", "--count", "1"},
       "EPC has an odd number of hex digits (3)"},
      {{"read", "--epc", "E200AB", "--bank", "tid", "--count", "1"},
       "EPC must be whole 16-bit words"},
      {{"read", "--epc", "", "--bank", "tid", "--count", "1"}, "EPC is empty"},
      {{"read", "--epc", k32Words, "--bank", "tid", "--count", "1"},
       "EPC is 32 words long; an EPC has at most 31"},
      {{"read", "--epc", kEpc, "--bank", "tid", "--count", "0"}, "--count must be 1 to 125, not 0"},
      {{"read", "--epc", kEpc, "--bank", "tid", "--count", "126"},
       "--count must be 1 to 125, not 126"},
      {{"read", "--epc", kEpc, "--bank", "tid", "--count", "two"},
       "--count is not a number: 'two'"},
      {{"read", "--epc", kEpc, "--bank", "tid", "--word", "256", "--count", "1"},
       "--word must be 0 to 255"},
      {{"read", "--epc", kEpc, "--bank", "rom", "--count", "1"},
       "bank 'rom' does not exist: one of password, epc, tid, user"},
      {{"read", "--epc", kEpc, "--bank", "tid", "--count", "1", "--mask-addr", "0"},
       "a mask needs both --mask-addr and --mask-len"},
      {{"write", "--epc", kEpc, "--bank", "user", "--data", "123"},
       "--data has an odd number of hex digits"},
      {{"write", "--epc", kEpc, "--bank", "user", "--data", "12"},
       "--data must be whole 16-bit words"},
      // 12-byte EPC: 243 - 12 = 231 bytes of data fit, 115 words.
      {{"write", "--epc", kEpc, "--bank", "user", "--data", std::string(464, '0')},
       "--data is 116 words; with this EPC one request takes at most 115"},
      {{"write", "--epc", k31Words, "--bank", "user", "--data", std::string(364, '0'),
        "--mask-addr", "0", "--mask-len", "2"},
       "--data is 91 words; with this EPC one request takes at most 89"},
      {{"write-epc", "--epc", k32Words}, "new EPC is 32 words long"},
      {{"lock", "--epc", kEpc, "--area", "pc", "--mode", "open"}, "area 'pc' does not exist"},
      {{"lock", "--epc", kEpc, "--area", "user", "--mode", "sometimes"},
       "lock mode 'sometimes' does not exist"},
      {{"--port", "0", "info"}, "port must be 1 to 12, not 0"},
      {{"--port", "13", "info"}, "port must be 1 to 12, not 13"},
      {{"--port", "COM5", "info"}, "port is not a number: 'COM5'"},
      {{"--address", "1FF", "info"}, "address must be at most 0xFF"},
      {{"--baud", "4800", "info"}, "bit rate 4800 bit/s is not offered"},
      {{"--format", "xml", "info"}, "format 'xml' does not exist: one of text, csv, json"},
      {{"set"}, "nothing to set"},
      {{"set", "--min", "2"}, "--min and --max are channels of a band: give --band too"},
      {{"set", "--band", "us", "--max", "50"}, "--max must be 0 to 49, not 50"},
      {{"set", "--address", "FF"}, "new address must be at most 0xFE"},
      {{"set", "--baud", "300"}, "--baud 300 bit/s is not offered"},
      {{"inventory", "--rounds", "0"}, "--rounds must be 1 to"},
      {{"inventory", "--seconds", "soon"}, "--seconds is not a number"},
      {{"inventory", "--each", "minute"}, "--each 'minute' does not exist: one of tag, round"},
      {{"6b", "read", "--id", "E004", "--count", "1"}, "a 6B tag ID is 8 bytes (16 hex digits)"},
      {{"6b", "write", "--id", "E004000000000001", "--data", std::string(474, '0')},
       "--data is 237 bytes; one request takes at most 236"},
      {{"6b", "inventory", "--condition", "around"}, "condition 'around' does not exist"},
      {{"6b", "inventory", "--condition", "equal", "--content", "001122334455667788"},
       "--content is at most 8 bytes"},
      {{"workmode", "set", "--mode", "busy"}, "mode 'busy' does not exist: one of answer, active"},
      {{"workmode", "set", "--count", "0"}, "--count must be 1 to 255"},
      {{"wiegand", "set", "--format", "42"}, "Wiegand format '42' does not exist"},
      {{"wiegand", "set", "--pulse-width", "0"}, "--pulse-width must be 1 to 255"},
  };
  for (const BadInput &c : cases) {
    const Result run = korvane(c.args, {"KORVANE_PASSWORD=11223344"});
    EXPECT_EQ(run.status, 2) << c.error << "\n" << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.error));
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(line->receivedFrames().empty());
}

TEST_F(InputTest, LimitsThemselvesAreAccepted) {
  field->add(sim::G2Tag::make(hex(k31Words), {}, 32, 31));
  // 31 words of EPC, 125 words read: the largest request and answer there are.
  const Result run =
      korvane({"read", "--epc", k31Words, "--bank", "user", "--word", "0", "--count", "32"});
  EXPECT_EQ(run.status, 0) << run.err;
  const Result most = korvane({"read", "--epc", k31Words, "--bank", "user", "--count", "125"});
  EXPECT_EQ(most.status, 4) << most.err;  // sent: the tag has 32 words only
  EXPECT_THAT(most.err, HasSubstr("tag error 0x03"));
  const Result longest =
      korvane({"write", "--epc", kEpc, "--bank", "user", "--data", std::string(460, '0')});
  EXPECT_EQ(longest.status, 5) << longest.err;  // 115 words go out; no such tag
}

TEST_F(InputTest, UsageErrorsAreStatusTwo) {
  for (const auto &args : std::vector<std::vector<std::string>>{
           {}, {"read", "--bank", "tid", "--count", "1"}, {"protect"}, {"info", "--bogus"}}) {
    const Result run = korvane(args);
    EXPECT_EQ(run.status, 2) << (args.empty() ? "" : args[0]) << run.err;
    EXPECT_FALSE(run.err.empty());
  }
  EXPECT_TRUE(line->receivedFrames().empty());
}

}  // namespace
}  // namespace korvane::testing
