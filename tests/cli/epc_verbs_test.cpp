// SPDX-License-Identifier: MIT
// epc decode and epc encode: identities offline, with no reader at all.
#include "cli_fixture.h"

namespace korvane::testing {
namespace {

// Two EPC arguments give two JSON lines in the same order. The second argument's space-separated
// groups are joined into one EPC, as its "epc" field shows.
TEST(EpcVerbs, DecodePrintsOneJsonObjectPerEpcWithNullsForWhatIsAbsent) {
  const Result run = korvane({"--format", "json", "epc", "decode", "3074257BF7194E4000001A85",
                              "3000 3074257BF7194E4000001A85"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto out = lines(run.out);
  // Guards the two indexed lines below.
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[0],
            R"({"epc":"3074257BF7194E4000001A85","scheme":"sgtin-96","filter":3,)"
            R"("tag_uri":"urn:epc:tag:sgtin-96:3.0614141.812345.6789",)"
            R"("pure_uri":"urn:epc:id:sgtin:0614141.812345.6789",)"
            R"("element_string":"(01)80614141123458(21)6789",)"
            R"("digital_link":"https://id.gs1.org/01/80614141123458/21/6789",)"
            R"("fields":{"companyPrefix":"0614141","itemReference":"812345","serial":"6789"}})");
  // A PC word left in front is no SGTIN.
  EXPECT_EQ(out[1], R"({"epc":"30003074257BF7194E4000001A85","scheme":null,"filter":null,)"
                    R"("tag_uri":"urn:epc:raw:112.x30003074257BF7194E4000001A85","pure_uri":null,)"
                    R"("element_string":null,"digital_link":null,"fields":null,)"
                    R"("reason":"sgtin-96 takes 12 bytes, not 14"})");
}

// Encode takes a tag URI on its own, or an element string together with --scheme, --filter and
// --company-prefix-length. A refusal gives status 2, empty standard output and the broken rule on
// standard error.
TEST(EpcVerbs, EncodePrintsTheHexAndRefusesWithStatusTwoAndTheRule) {
  Result run = korvane({"epc", "encode", "urn:epc:tag:sgtin-198:3.95060001343.05.32a%2Fb"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "3666C4409047E159B2C2BF100000000000000000000000000000\n");
  run = korvane({"epc", "encode", "(01)80614141123458(21)6789", "--scheme", "sgtin-96", "--filter",
                 "3", "--company-prefix-length", "7"});
  EXPECT_EQ(run.out, "3074257BF7194E4000001A85\n");
  // Decoding what was encoded gives back the same URI.
  run = korvane({"epc", "decode", "3666C4409047E159B2C2BF100000000000000000000000000000"});
  EXPECT_NE(run.out.find("urn:epc:tag:sgtin-198:3.95060001343.05.32a%2Fb"), std::string::npos);
  // The serial "001" is refused for its leading zeros.
  run = korvane({"epc", "encode", "urn:epc:tag:sgtin-96:3.0614141.812345.001"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.out.empty());
  EXPECT_NE(run.err.find("without leading zeros"), std::string::npos) << run.err;
  // The same element string with a different last digit fails the check-digit test.
  run = korvane({"epc", "encode", "(01)80614141123459(21)6789", "--company-prefix-length", "7"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("check digit 9 is wrong"), std::string::npos) << run.err;
  // Non-hexadecimal input to decode is also a usage error with status 2.
  run = korvane({"epc", "decode", "30zz"});
  EXPECT_EQ(run.status, 2);
}

}  // namespace
}  // namespace korvane::testing
