// SPDX-License-Identifier: MIT
// Bad input: one clear line, status 2, and nothing reaches the reader (the
// port is not even opened).
#include "Korvane.h"
#include "cli_fixture.h"

namespace korvane::testing {
namespace {

using ::testing::HasSubstr;

// Built on CliTest so that a simulated reader sits on port 5 and the frames it received can be
// inspected.
class InputTest : public CliTest {};

// 24 hex digits make a 12-byte, six-word EPC.
const std::string kEpc = "E20034120123456789ABCDEF";
// 124 hex digits are 62 bytes, or 31 words, the longest EPC allowed. The next constant is one word
// over that limit.
const std::string k31Words(124, 'A');
const std::string k32Words(128, 'A');

// A command line together with the text its standard error must contain.
struct BadInput {
  std::vector<std::string> args;
  const char *error;
};

TEST_F(InputTest, BadInputIsRefusedBeforeAnythingIsSent) {
  // Each case breaks exactly one rule. For example, 464 hex digits of --data are 232 bytes, which
  // is 116 words and one over the 115 allowed.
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
      {{"read", "--epc", kEpc, "--bank", "tid", "--count", "0"},
       "--count: 0 is out of range 1 to 125"},
      {{"read", "--epc", kEpc, "--bank", "tid", "--count", "126"},
       "--count: 126 is out of range 1 to 125"},
      {{"read", "--epc", kEpc, "--bank", "tid", "--count", "two"},
       "--count: 'two' is not a number"},
      {{"read", "--epc", kEpc, "--bank", "tid", "--word", "256", "--count", "1"},
       "--word: 256 is out of range 0 to 255"},
      {{"read", "--epc", kEpc, "--bank", "rom", "--count", "1"},
       "--bank: 'rom' is not one of password, epc, tid, user"},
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
      {{"lock", "--epc", kEpc, "--area", "pc", "--mode", "open"},
       "--area: 'pc' is not one of kill, access, epc, tid, user"},
      {{"lock", "--epc", kEpc, "--area", "user", "--mode", "sometimes"},
       "--mode: 'sometimes' is not one of open, permanently-open, secured, never"},
      {{"--port", "0", "info"}, "--port: 0 is out of range 1 to 12"},
      {{"--port", "COM13", "info"}, "--port: COM13 is out of range 1 to 12"},
      {{"--port", "five", "info"},
       "--port: 'five' is not a port: 1 to 12, COM1 to COM12, a device path or auto"},
      {{"--address", "1FF", "info"}, "--address: 1FF is out of range 00 to FF"},
      {{"--baud", "4800", "info"},
       "--baud: 4800 is not one of 9600, 19200, 38400, 56000, 57600, 115200"},
      {{"--format", "xml", "info"}, "--format: 'xml' is not one of text, csv, json"},
      {{"set"}, "nothing to set"},
      {{"set", "--min", "2"}, "--min and --max are channels of a band: give --band too"},
      {{"set", "--band", "us", "--max", "50"}, "--max 50 is out of range 0 to 49 for the US band"},
      {{"set", "--new-address", "FF"}, "--new-address: FF is out of range 00 to FE"},
      {{"set", "--new-baud", "300"}, "--new-baud: 300 is not one of 9600, 19200,"},
      {{"set", "--power", "-1"}, "--power: '-1' is not a number"},
      {{"set", "--scan-time", "2"}, "--scan-time: 2 is out of range 3 to 255"},
      {{"inventory", "--rounds", "0"}, "--rounds: 0 is out of range 1 to 1000000000"},
      {{"inventory", "--seconds", "soon"}, "--seconds: 'soon' is not a number of seconds"},
      {{"inventory", "--seconds", "0"}, "--seconds: 0 is out of range: above 0"},
      {{"eas", "watch", "--seconds", "-3"}, "--seconds: '-3' is not a number of seconds"},
      {{"monitor", "--seconds", "1e3"}, "--seconds: '1e3' is not a number of seconds"},
      {{"inventory", "--each", "minute"}, "--each: 'minute' is not one of tag, round"},
      {{"6b", "read", "--id", "E004", "--count", "1"}, "a 6B tag ID is 8 bytes (16 hex digits)"},
      {{"6b", "write", "--id", "E004000000000001", "--data", std::string(474, '0')},
       "--data is 237 bytes; one request takes at most 236"},
      {{"6b", "inventory", "--condition", "around"},
       "--condition: 'around' is not one of equal, unequal, greater, less"},
      {{"6b", "inventory", "--condition", "equal", "--content", "001122334455667788"},
       "--content is at most 8 bytes"},
      {{"workmode", "set", "--mode", "busy"}, "--mode: 'busy' is not one of answer, active"},
      {{"workmode", "set", "--count", "0"}, "--count: 0 is out of range 1 to 255"},
      {{"wiegand", "set", "--bits", "42"}, "--bits: '42' is not one of 26, 34"},
      {{"wiegand", "set", "--pulse-width", "0"}, "--pulse-width: 0 is out of range 1 to 255"},
      {{"6b", "read", "--id", "E004000000000001", "--count", "0x100"},
       "--count: 0x100 is out of range 1 to 250"},
      {{"6b", "inventory", "--condition", "equal", "--mask", "1G"},
       "--mask: '1G' is not a hexadecimal number"},
  };
  for (const BadInput &c : cases) {
    // The password is supplied so that a missing password is never the reason a case is refused.
    const Result run = korvane(c.args, {"KORVANE_PASSWORD=11223344"});
    EXPECT_EQ(run.status, 2) << c.error << "\n" << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.error));
    // Each case gives exactly one line on standard error and nothing on standard output.
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Checked after all the cases: no frame arrived at all, including the identification that
  // opening the port sends.
  EXPECT_TRUE(line->receivedFrames().empty());
}

// Only the names the help lists: no abbreviation, alias, index or other case.
TEST_F(InputTest, ChoicesTakeExactlyTheListedNames) {
  // Uses the "--epc=value" form, joining the option and its value in one word.
  const std::string lock = "--epc=" + kEpc;
  // Each case names something close to a valid choice: an abbreviation, a longer form, a number,
  // another letter case, or a name from another option.
  const std::vector<std::vector<std::string>> cases = {
      {"lock", lock, "--area", "user", "--mode", "permanent"},
      {"lock", lock, "--area", "user", "--mode", "secured-only"},
      {"lock", lock, "--area", "user", "--mode", "1"},
      {"lock", lock, "--area", "user", "--mode", "NEVER"},
      {"lock", lock, "--area", "kill-password", "--mode", "open"},
      {"lock", lock, "--area", "0", "--mode", "open"},
      {"read", lock, "--bank", "reserved", "--count", "1"},
      {"read", lock, "--bank", "3", "--count", "1"},
      {"--format", "JSON", "info"},
      {"--format", "2", "info"},
      {"set", "--band", "china"},
      {"set", "--band", "0"},
      {"workmode", "set", "--protocol", "epc"},
      {"workmode", "set", "--area", "reserved"},
      {"wiegand", "set", "--bits", "0"},
      {"6b", "inventory", "--condition", "2"},
      {"inventory", "--each", "rounds"},
  };
  for (const auto &args : cases) {
    const Result run = korvane(args, {"KORVANE_PASSWORD=11223344"});
    EXPECT_EQ(run.status, 2) << args[args.size() - 1] << ": " << run.err;
    // Every such refusal uses the same "' is not one of " wording.
    EXPECT_THAT(run.err, HasSubstr("' is not one of ")) << run.err;
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
  }
  EXPECT_TRUE(line->receivedFrames().empty());
  // And the help lists every name.
  const Result help = korvane({"lock", "--help"});
  // The help shows each choice list in braces and each numeric range as "low..high".
  EXPECT_THAT(help.out, HasSubstr("--mode {open|permanently-open|secured|never}"));
  EXPECT_THAT(help.out, HasSubstr("--area {kill|access|epc|tid|user}"));
  EXPECT_THAT(korvane({"read", "--help"}).out, HasSubstr("--count 1..125"));
  EXPECT_THAT(korvane({"wiegand", "set", "--help"}).out, HasSubstr("--bits {26|34}"));
}

TEST_F(InputTest, LimitsThemselvesAreAccepted) {
  // The field gets one tag built from the 31-word EPC, so the reads below address a tag that
  // exists.
  field->add(sim::G2Tag::make(hex(k31Words), {}, 32, 31));
  // 31 words of EPC, 125 words read: the largest request and answer there are.
  const Result run =
      korvane({"read", "--epc", k31Words, "--bank", "user", "--word", "0", "--count", "32"});
  EXPECT_EQ(run.status, 0) << run.err;
  // 125 words pass validation and are sent. The tag's refusal then comes back as status 4, quoting
  // the tag's error code.
  const Result most = korvane({"read", "--epc", k31Words, "--bank", "user", "--count", "125"});
  EXPECT_EQ(most.status, 4) << most.err;  // sent: the tag has 32 words only
  EXPECT_THAT(most.err, HasSubstr("tag error 0x03"));
  // 460 hex digits are 230 bytes, or 115 words, exactly the limit for a 12-byte EPC. Status 5
  // follows because no tag with kEpc is in the field.
  const Result longest =
      korvane({"write", "--epc", kEpc, "--bank", "user", "--data", std::string(460, '0')});
  EXPECT_EQ(longest.status, 5) << longest.err;  // 115 words go out; no such tag
}

// Each usage error names what was wrong, with the nearest valid name.
TEST_F(InputTest, UsageErrorsNameTheUnknownWord) {
  // Here the whole of standard error is compared, not a substring. A near miss gets a "did you
  // mean" suggestion, and a missing verb lists the choices.
  const BadInput cases[] = {
      {{"frobnicate"}, "korvane: unknown verb 'frobnicate'\n"},
      {{"inventroy"}, "korvane: unknown verb 'inventroy' (did you mean 'inventory'?)\n"},
      {{"--format", "json", "inf"}, "korvane: unknown verb 'inf' (did you mean 'info'?)\n"},
      {{"protect", "chek"}, "korvane: unknown verb 'protect chek' (did you mean 'check'?)\n"},
      {{"info", "--bogus"}, "korvane: unknown option '--bogus' for info\n"},
      {{"inventory", "--second", "3"},
       "korvane: unknown option '--second' for inventory (did you mean '--seconds'?)\n"},
      {{"--prot", "5", "info"}, "korvane: unknown option '--prot' (did you mean '--port'?)\n"},
      {{},
       "korvane: choose a verb: ports, info, set, defaults, inventory, read, write, erase, "
       "lock, kill, write-epc, protect, eas, user-lock, 6b, workmode, wiegand, monitor, watch, "
       "epc; see "
       "korvane --help\n"},
      {{"protect"},
       "korvane: protect needs a verb: set, set-any, reset, check; see korvane protect --help\n"},
      {{"read", "--bank", "tid", "--count", "1"}, "korvane: --epc is required\n"},
  };
  for (const BadInput &c : cases) {
    // No password is supplied, yet every case still stops at the usage error.
    const Result run = korvane(c.args);
    EXPECT_EQ(run.status, 2) << c.error;
    EXPECT_EQ(run.err, c.error);
  }
  EXPECT_TRUE(line->receivedFrames().empty());
}

TEST_F(InputTest, VersionNamesTheToolAndTheLibrary) {
  const Result run = korvane({"--version"});
  EXPECT_EQ(run.status, 0);
  // The version line is the tool's name followed by KORVANE_VERSION_STRING.
  EXPECT_EQ(run.out, std::string("korvane ") + KORVANE_VERSION_STRING + "\n");
}

// The verb's own options no longer share a name with a common option.
TEST_F(InputTest, VerbOptionsDoNotShadowCommonOnes) {
  // --format after the verb is the output format, --bits the Wiegand format.
  const Result wiegand = korvane({"wiegand", "set", "--bits", "34", "--format", "json"});
  ASSERT_EQ(wiegand.status, 0) << wiegand.err;
  // The Wiegand format chosen with --bits 34 is reported in JSON because --format still selects
  // the output format.
  EXPECT_EQ(Json::parse(wiegand.out)["wiegand_format"], "34-msb");
  // --address and --baud after `set` name the reader and the line, as before it.
  const Result set = korvane({"set", "--new-address", "2B", "--address", "00", "--baud", "57600"});
  ASSERT_EQ(set.status, 0) << set.err;
  // Exactly one frame with command 0x24 arrived, addressed to 0x00 rather than the broadcast 0xFF
  // and carrying the new address. The simulated reader then reports 0x2B as its address.
  EXPECT_EQ(requests(0x24), (std::vector<Bytes>{sim::requestFrame(0x00, 0x24, {0x2B})}));
  EXPECT_EQ(reader->config().address, 0x2B);
}

}  // namespace
}  // namespace korvane::testing
