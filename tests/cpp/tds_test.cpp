// SPDX-License-Identifier: MIT
// GS1 identities: the standard's worked examples, round trips over random
// identities of every scheme, every refusal and the bytes that are no EPC.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "korvane/tds.hpp"

namespace korvane::tds {
namespace {

struct Example {
  const char *hex;
  const char *tagUri;
  const char *pureUri;
  const char *elementString;  // "" where the scheme has none
  int companyDigits;
};

// Annex E.3, every scheme it gives, with what the errata and the scheme's
// rules correct: the SGTIN-96 Pure Identity URI is misprinted there
// ("...05.1234567896789"), the ADI-var hex is printed without the zero bits
// that fill its last word, and the canonical Digital Link is on id.gs1.org
// where the examples use example.com.
const Example kAnnexE[] = {
    {"3066C4409047E140075BCD15", "urn:epc:tag:sgtin-96:3.95060001343.05.123456789",
     "urn:epc:id:sgtin:95060001343.05.123456789", "(01)09506000134352(21)123456789", 11},
    {"3666C4409047E159B2C2BF100000000000000000000000000000",
     "urn:epc:tag:sgtin-198:3.95060001343.05.32a%2Fb", "urn:epc:id:sgtin:95060001343.05.32a%2Fb",
     "(01)09506000134352(21)32a/b", 11},
    {"311BA1B300CE0A6A83000000", "urn:epc:tag:sscc-96:0.952012.03456789123",
     "urn:epc:id:sscc:952012.03456789123", "(00)095201234567891235", 6},
    {"3276451FD46072000000162E", "urn:epc:tag:sgln-96:3.9521141.12345.5678",
     "urn:epc:id:sgln:9521141.12345.5678", "(414)9521141123454(254)5678", 7},
    {"3976451FD46072CD9615F8800000000000000000000000000000",
     "urn:epc:tag:sgln-195:3.9521141.12345.32a%2Fb", "urn:epc:id:sgln:9521141.12345.32a%2Fb",
     "(414)9521141123454(254)32a/b", 7},
    {"3376451FD40C0E400000162E", "urn:epc:tag:grai-96:3.9521141.12345.5678",
     "urn:epc:id:grai:9521141.12345.5678", "(8003)095211411234545678", 7},
    {"3776451FD40C0E59B2C2BF1000000000000000000000", "urn:epc:tag:grai-170:3.9521141.12345.32a%2Fb",
     "urn:epc:id:grai:9521141.12345.32a%2Fb", "(8003)0952114112345432a/b", 7},
    {"3476451FD40000000000162E", "urn:epc:tag:giai-96:3.9521141.5678",
     "urn:epc:id:giai:9521141.5678", "(8004)95211415678", 7},
    {"3876451FD59B2C2BF10000000000000000000000000000000000",
     "urn:epc:tag:giai-202:3.9521141.32a%2Fb", "urn:epc:id:giai:9521141.32a%2Fb",
     "(8004)952114132a/b", 7},
    {"2D76451FD4499602D2000000", "urn:epc:tag:gsrn-96:3.9521141.1234567890",
     "urn:epc:id:gsrn:9521141.1234567890", "(8018)952114112345678906", 7},
    {"2E76451FD4499602D2000000", "urn:epc:tag:gsrnp-96:3.9521141.1234567890",
     "urn:epc:id:gsrnp:9521141.1234567890", "(8017)952114112345678906", 7},
    {"2C76451FD46072000000162E", "urn:epc:tag:gdti-96:3.9521141.12345.5678",
     "urn:epc:id:gdti:9521141.12345.5678", "(253)95211411234545678", 7},
    {"3E76451FD7039B061438997367D0C18B266D1AB66EE0",
     "urn:epc:tag:gdti-174:3.9521141.98765.ABCDefgh012345678",
     "urn:epc:id:gdti:9521141.98765.ABCDefgh012345678", "(253)9521141987650ABCDefgh012345678", 7},
    {"3C76451FD400C0E680003039", "urn:epc:tag:cpi-96:3.9521141.98765.12345",
     "urn:epc:id:cpi:9521141.98765.12345", "(8010)952114198765(8011)12345", 7},
    {"3D76451FD75411DEF6B4CC00000003039000", "urn:epc:tag:cpi-var:3.9521141.5PQ7%2FZ43.12345",
     "urn:epc:id:cpi:9521141.5PQ7%2FZ43.12345", "(8010)95211415PQ7/Z43(8011)12345", 7},
    {"3F76451FD612640000019907", "urn:epc:tag:sgcn-96:3.9521141.67890.04711",
     "urn:epc:id:sgcn:9521141.67890.04711", "(255)952114167890904711", 7},
    {"3500E86F8000A9E000000586", "urn:epc:tag:gid-96:952056.2718.1414",
     "urn:epc:id:gid:952056.2718.1414", "", 0},
    {"2F320434147455900000162E", "urn:epc:tag:usdod-96:3.CAGEY.5678", "urn:epc:id:usdod:CAGEY.5678",
     "", 0},
    {"3B0E0CF5E76C9047759AD00373DC7602E7200000", "urn:epc:tag:adi-var:3.35962.PQ7VZ4.M37GXB92",
     "urn:epc:id:adi:35962.PQ7VZ4.M37GXB92", "", 0},
    {"4076451FD40C0E40820000000F54", "urn:epc:tag:itip-110:3.9521141.012345.01.02.981",
     "urn:epc:id:itip:9521141.012345.01.02.981", "(8006)095211411234540102(21)981", 7},
    {"4176451FD40C0E4082DBDD8B36600000000000000000000000000000",
     "urn:epc:tag:itip-212:3.9521141.012345.01.02.mw133",
     "urn:epc:id:itip:9521141.012345.01.02.mw133", "(8006)095211411234540102(21)mw133", 7},
};

std::string schemeOf(const std::string &tagUri) {
  size_t start = std::string("urn:epc:tag:").size();
  return tagUri.substr(start, tagUri.find(':', start) - start);
}

TEST(AnnexExamples, DecodeToTheStandardsOwnAnswer) {
  for (const Example &e : kAnnexE) {
    SCOPED_TRACE(e.tagUri);
    const Identity id = decodeHex(e.hex);
    ASSERT_TRUE(id.valid()) << id.reason;
    EXPECT_EQ(id.epc, e.hex);
    EXPECT_EQ(id.scheme, schemeOf(e.tagUri));
    EXPECT_EQ(id.tagUri, e.tagUri);
    EXPECT_EQ(id.pureUri, e.pureUri);
    EXPECT_EQ(id.elementString, e.elementString);
    EXPECT_EQ(id.rawUri,
              "urn:epc:raw:" + std::to_string(std::string(e.hex).size() * 4) + ".x" + e.hex);
  }
}

TEST(AnnexExamples, EncodeFromEveryTextForm) {
  for (const Example &e : kAnnexE) {
    SCOPED_TRACE(e.tagUri);
    const Identity id = decodeHex(e.hex);
    EXPECT_EQ(encode(e.tagUri).hex(), e.hex) << encode(e.tagUri).rule;
    EncodeOptions options{id.scheme, id.filter, {}};
    Encoded pure = encode(e.pureUri, options);
    EXPECT_EQ(pure.hex(), e.hex) << pure.rule;
    if (*e.elementString == 0) continue;
    options.companyPrefixLength = e.companyDigits;
    Encoded element = encode(e.elementString, options);
    EXPECT_EQ(element.hex(), e.hex) << element.rule;
    Encoded link = encode(id.digitalLink, options);
    EXPECT_EQ(link.hex(), e.hex) << link.rule;
  }
}

struct Refusal {
  const char *text;
  EncodeOptions options;
  const char *rule;  // a part of the rule the refusal names
};

struct PlusExample {
  const char *hex;  // E.3's, with the zero bits that fill its last word
  const char *scheme;
  const char *elementString;
  const char *digitalLink;
  int filter;
};

const PlusExample kAnnexEPlus[] = {
    {"F73795211411234538566CB0AFC4", "sgtin+", "(01)79521141123453(21)32a/b",
     "https://id.gs1.org/01/79521141123453/21/32a%2Fb", 3},
    {"FB342CDE795211411234538566CB0AFC4000", "dsgtin+", "(01)79521141123453(21)32a/b(17)220630",
     "https://id.gs1.org/01/79521141123453/21/32a%2Fb?17=220630", 3},
    {"F90095201234567891235000", "sscc+", "(00)095201234567891235",
     "https://id.gs1.org/00/095201234567891235", 0},
    {"F2395211411234548566CB0AFC40", "sgln+", "(414)9521141123454(254)32a/b",
     "https://id.gs1.org/414/9521141123454/254/32a%2Fb", 3},
    {"F13095211411234548566CB0AFC4", "grai+", "(8003)0952114112345432a/b",
     "https://id.gs1.org/8003/0952114112345432a%2Fb", 3},
    {"FA3952114132E83C2BF10000", "giai+", "(8004)952114132a/b",
     "https://id.gs1.org/8004/952114132a%2Fb", 3},
    {"F43952114112345678906000", "gsrn+", "(8018)952114112345678906",
     "https://id.gs1.org/8018/952114112345678906", 3},
    {"F53952114112345678906000", "gsrnp+", "(8017)952114112345678906",
     "https://id.gs1.org/8017/952114112345678906", 3},
    {"F6395211411234540458B800", "gdti+", "(253)95211411234545678",
     "https://id.gs1.org/253/95211411234545678", 3},
    {"F0395211415E87A145BAFB4D19A8C0E4", "cpi+", "(8010)95211415PQ7/Z43(8011)12345",
     "https://id.gs1.org/8010/95211415PQ7%2FZ43/8011/12345", 3},
    {"F83952114167890950933800", "sgcn+", "(255)952114167890904711",
     "https://id.gs1.org/255/952114167890904711", 3},
    {"F3309521141123454010266AE27FDF35", "itip+", "(8006)095211411234540102(21)rif981",
     "https://id.gs1.org/8006/095211411234540102/21/rif981", 3},
};

TEST(AnnexExamples, PlusSchemesBothWays) {
  for (const PlusExample &e : kAnnexEPlus) {
    SCOPED_TRACE(e.scheme);
    const Identity id = decodeHex(e.hex);
    ASSERT_TRUE(id.valid()) << id.reason;
    EXPECT_EQ(id.scheme, e.scheme);
    EXPECT_EQ(id.filter, e.filter);
    EXPECT_EQ(id.aidcDataToggle, false);
    EXPECT_EQ(id.partition, std::nullopt);
    EXPECT_EQ(id.elementString, e.elementString);
    EXPECT_EQ(id.digitalLink, e.digitalLink);
    // No Tag URI, and no Pure Identity URI without the company prefix's length.
    EXPECT_TRUE(id.tagUri.empty() && id.pureUri.empty());
    // Without a company prefix length an element string takes its '+' scheme.
    EXPECT_EQ(encode(e.elementString, {"", e.filter, {}}).hex(), e.hex);
    EXPECT_EQ(encode(e.digitalLink, {"", e.filter, {}}).hex(), e.hex);
    EXPECT_EQ(encode(e.elementString, {e.scheme, e.filter, {}}).hex(), e.hex);
  }
  // A legacy identity in its '+' scheme.
  EXPECT_EQ(encode("urn:epc:id:sgtin:9521141.712345.32a%2Fb", {"sgtin+", 3, {}}).hex(),
            "F73795211411234538566CB0AFC4");
  // +AIDC data after the EPC is left as it is.
  const Identity toggled = decodeHex("F7B795211411234538566CB0AFC4ABCD");
  ASSERT_TRUE(toggled.valid()) << toggled.reason;
  EXPECT_EQ(toggled.aidcDataToggle, true);
  EXPECT_EQ(toggled.elementString, "(01)79521141123453(21)32a/b");
}

TEST(Refusals, PlusSchemesNameTheirRules) {
  const Refusal cases[] = {
      {"(01)79521141123454(21)32a/b", {}, "check digit 4 is wrong, it is 3"},
      {"(01)79521141123453", {}, "needs (21)"},
      {"(01)79521141123453(21)123456789012345678901", {}, "at most 20"},
      {"(01)79521141123453(21)a b", {}, "outside the scheme's character set"},
      {"(01)79521141123453(21)1(17)221331", {"dsgtin+", 0, {}}, "is no date"},
      {"(01)79521141123453(21)1", {"dsgtin+", 0, {}}, "needs a date"},
      {"(00)095201234567891235", {"sgtin+", 0, {}}, "sgtin+ encodes (01)"},
      {"(255)95211416789091234567890123", {}, "at most 12 digits"},
      {"(8004)9521141234567890123456789012abc", {}, "at most 30"},
      {"(00)095201234567891235", {"sscc+", 8, {}}, "filter: must be 0 to 7"},
      {"urn:epc:id:gid:952056.2718.1414", {"sgtin+", 0, {}}, "gid has no '+' scheme"},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.text);
    Encoded e = encode(c.text, c.options);
    EXPECT_FALSE(e);
    EXPECT_NE(e.rule.find(c.rule), std::string::npos) << e.rule;
  }
}

// E.1 and E.2: the element string to the tag and back, field by field.
TEST(AnnexExamples, SgtinWorkedExampleBothWays) {
  Encoded e = encode("(01)09506000134352(21)6789", {"sgtin-96", 3, 11});
  ASSERT_TRUE(e) << e.rule;
  EXPECT_EQ(e.hex(), "3066C4409047E14000001A85");
  const Identity id = decode(e.bytes.data(), e.bytes.size());
  EXPECT_EQ(id.tagUri, "urn:epc:tag:sgtin-96:3.95060001343.05.6789");
  EXPECT_EQ(id.filter, 3);
  EXPECT_EQ(id.partition, 1);
  EXPECT_EQ(id.fields,
            (std::vector<Field>{
                {"companyPrefix", "95060001343"}, {"itemReference", "05"}, {"serial", "6789"}}));
  EXPECT_EQ(id.digitalLink, "https://id.gs1.org/01/09506000134352/21/6789");
  EXPECT_EQ(*id.field("serial"), "6789");
  EXPECT_EQ(id.field("lot"), nullptr);
}

TEST(Identities, TheWellKnownSgtinReadsAsEveryForm) {
  const Identity id = decodeHex("3074257BF7194E4000001A85");
  EXPECT_EQ(id.tagUri, "urn:epc:tag:sgtin-96:3.0614141.812345.6789");
  EXPECT_EQ(id.pureUri, "urn:epc:id:sgtin:0614141.812345.6789");
  EXPECT_EQ(id.elementString, "(01)80614141123458(21)6789");
  EXPECT_EQ(id.digitalLink, "https://id.gs1.org/01/80614141123458/21/6789");
}

// What the common libraries get wrong, kept right here.
TEST(Identities, LeadingZerosAndEscapesSurvive) {
  // The serial "001" is another identity than "1": the long scheme keeps it.
  Encoded e = encode("urn:epc:id:sgtin:0614141.812345.001");
  ASSERT_TRUE(e) << e.rule;
  EXPECT_EQ(e.scheme, "sgtin-198");
  EXPECT_EQ(decode(e.bytes.data(), e.bytes.size()).elementString, "(01)80614141123458(21)001");
  // A GLN extension of 0 is the GLN itself.
  const Identity gln = decodeHex(encode("urn:epc:tag:sgln-96:1.9521141.12345.0").hex());
  EXPECT_EQ(gln.elementString, "(414)9521141123454");
  EXPECT_EQ(gln.digitalLink, "https://id.gs1.org/414/9521141123454");
  // Every character that needs it is escaped in the URIs, and only those.
  const std::string serial = "a\"%&/<>?!'()*+,-.:;=";
  Encoded odd = encode("(01)80614141123458(21)" + serial, {"sgtin-198", 0, 7});
  ASSERT_TRUE(odd) << odd.rule;
  const Identity id = decode(odd.bytes.data(), odd.bytes.size());
  EXPECT_EQ(id.tagUri, "urn:epc:tag:sgtin-198:0.0614141.812345.a%22%25%26%2F%3C%3E%3F!'()*+,-.:;=");
  EXPECT_EQ(*id.field("serial"), serial);
  EXPECT_EQ(encode(id.tagUri).bytes, odd.bytes);
  EXPECT_EQ(encode(id.digitalLink, {"", 0, 7}).bytes, odd.bytes);
}

TEST(Identities, FieldLimitsAtTheirEdges) {
  EXPECT_TRUE(encode("urn:epc:tag:sgtin-96:0.0614141.812345.274877906943"));
  EXPECT_TRUE(encode("urn:epc:tag:sgtin-96:0.0614141.812345.0"));
  EXPECT_TRUE(encode("urn:epc:tag:sgtin-198:0.0614141.812345.12345678901234567890"));
  EXPECT_TRUE(encode("urn:epc:tag:sgcn-96:0.9521141.67890.000000000000"));
  EXPECT_TRUE(encode("urn:epc:tag:gdti-113:0.9521141.67890.00000000000000000"));
  EXPECT_TRUE(encode("urn:epc:tag:giai-202:0.952114112345.123456789012345678"));
  EXPECT_TRUE(encode("urn:epc:tag:usdod-96:15.1D0D23.68719476735"));
  EXPECT_TRUE(
      encode("urn:epc:tag:adi-var:63.ABC12.."
             "%23"
             "1"));  // empty part number
  // Without a scheme, the short one when the value fits, else the long one.
  EXPECT_EQ(encode("urn:epc:id:sgtin:0614141.812345.274877906943").scheme, "sgtin-96");
  EXPECT_EQ(encode("urn:epc:id:sgtin:0614141.812345.274877906944").scheme, "sgtin-198");
  EXPECT_EQ(encode("urn:epc:id:cpi:9521141.98765.12345").scheme, "cpi-96");
  EXPECT_EQ(encode("urn:epc:id:cpi:9521141.0987.12345").scheme, "cpi-var");
}

TEST(Identities, EncodingPadsToWholeWords) {
  EXPECT_EQ(encode("urn:epc:tag:sgtin-198:3.95060001343.05.32a%2Fb").bytes.size(), 26u);
  EXPECT_EQ(encode("urn:epc:tag:itip-110:3.9521141.012345.01.02.981").bytes.size(), 14u);
  EXPECT_EQ(encode("urn:epc:tag:adi-var:3.35962.PQ7VZ4.M37GXB92").bytes.size(), 20u);
}

TEST(Refusals, EachNamesItsRule) {
  const Refusal cases[] = {
      {"urn:epc:tag:sgtin-96:3.0614141.812345.001", {}, "without leading zeros"},
      {"urn:epc:tag:sgtin-96:3.0614141.812345.274877906944", {}, "less than 2^38"},
      {"urn:epc:tag:gid-96:268435456.1.1", {}, "less than 2^28"},
      {"(01)80614141123459(21)6789", {"sgtin-96", 3, 7}, "check digit 9 is wrong, it is 8"},
      {"(00)095201234567891236", {"sscc-96", 0, 6}, "check digit"},
      {"(8003)095211411234555678", {"", 0, 7}, "check digit"},
      {"urn:epc:id:sgtin:06141.81234567.1",
       {"sgtin-96", 0, {}},
       "no partition has a company prefix of 5"},
      {"(01)80614141123458(21)6789", {"sgtin-96", 0, 13}, "6 to 12"},
      {"urn:epc:tag:sgtin-198:3.0614141.812345.a b", {}, "character ' ' is outside"},
      {"urn:epc:tag:sgtin-198:3.0614141.812345.%7F", {}, "outside the scheme's character set"},
      {"urn:epc:tag:sgtin-198:3.0614141.812345.123456789012345678901", {}, "at most 20"},
      {"urn:epc:tag:grai-170:3.9521141.12345.12345678901234567", {}, "at most 16"},
      {"urn:epc:tag:sgcn-96:3.9521141.67890.1234567890123", {}, "at most 12 digits"},
      {"urn:epc:tag:gdti-113:3.9521141.67890.123456789012345678", {}, "at most 17 digits"},
      {"urn:epc:tag:sgtin-96:3.0614141.81234.6789", {}, "must have 6 digits"},
      {"urn:epc:tag:sgtin-96:8.0614141.812345.6789", {}, "filter: must be 0 to 7"},
      {"urn:epc:tag:sgtin-96:3.0614141.812345.6789", {"", 2, {}}, "filter"},
      {"urn:epc:tag:sgtin-96:3.0614141.812345.6789",
       {"sgtin-198", {}, {}},
       "the Tag URI is sgtin-96"},
      {"urn:epc:id:sgtin:0614141.812345.6789", {"sscc-96", {}, {}}, "does not encode a sgtin"},
      {"urn:epc:id:sgtin:0614141.812345.6789", {"sgtin-97", {}, {}}, "not an EPC binary scheme"},
      {"urn:epc:id:sgtin:0614141.812345", {}, "components"},
      {"urn:epc:tag:sgtin-96:3.0614141.812345.67%8", {}, "two hex digits"},
      {"urn:epc:tag:sgtin-96:[att=x01]3.0614141.812345.6789", {}, "control fields"},
      {"(01)80614141123458(21)6789", {"sgtin-96", 3, {}}, "company prefix length"},
      {"(01)80614141123458", {"", 0, 7}, "needs (21)"},
      {"(8003)09521141123454", {"", 0, 7}, "serial component"},
      {"(17)220630", {"", 0, 7}, "not a key an EPC encodes"},
      {"https://id.gs1.org/17/220630", {"", 0, 7}, "no primary key"},
      {"urn:epc:raw:96.x3074257BF7194E4000001A85", {}, "Raw URI"},
      {"sgtin:0614141.812345.6789", {}, "not an EPC Tag URI"},
      {"urn:epc:tag:usdod-96:3.CAGIY.5678", {}, "CAGE"},
      {"urn:epc:tag:usdod-96:3.CAGE.5678", {}, "5 characters"},
      {"urn:epc:tag:adi-var:3.35962.PQ%237.M37", {}, "'#' may only begin the serial"},
      {"urn:epc:tag:adi-var:3.35962.PQ7.M3%237", {}, "'#' may only begin the serial"},
      {"urn:epc:tag:adi-var:3.35962.pq7.M37", {}, "outside the scheme's character set"},
      {"urn:epc:tag:itip-110:3.9521141.012345.1.02.981", {}, "two digits"},
      {"urn:epc:tag:giai-96:3.9521141.05678", {}, "without leading zeros"},
      {"urn:epc:tag:cpi-96:3.952114112345.2048.1", {}, "less than 2^11"},
      {"urn:epc:tag:cpi-var:3.9521141.A.1000000000000", {}, "at most 12 digits"},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.text);
    Encoded e = encode(c.text, c.options);
    EXPECT_FALSE(e);
    EXPECT_TRUE(e.bytes.empty());
    EXPECT_NE(e.rule.find(c.rule), std::string::npos) << e.rule;
  }
  EXPECT_THROW(encodeEpc("urn:epc:tag:sgtin-96:3.0614141.812345.001"), std::invalid_argument);
  EXPECT_EQ(encodeEpc("urn:epc:tag:sgtin-96:3.0614141.812345.6789").hex(),
            "3074257BF7194E4000001A85");
}

// The EPC of `hex` with `n` bits at bit `pos` (0: the header's first) set to
// `value`.
std::string withBits(const std::string &hex, size_t pos, int n, uint64_t value) {
  const Identity id = decodeHex(hex);
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < id.epc.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(id.epc.substr(i, 2), nullptr, 16)));
  for (int i = 0; i < n; ++i) {
    size_t bit = pos + static_cast<size_t>(i);
    uint8_t mask = static_cast<uint8_t>(0x80u >> (bit % 8));
    if ((value >> (n - 1 - i)) & 1u)
      bytes[bit / 8] |= mask;
    else
      bytes[bit / 8] &= static_cast<uint8_t>(~mask);
  }
  return decode(bytes.data(), bytes.size()).epc;
}

TEST(RawUris, WhatIsNoValidEpcSaysWhy) {
  const std::string sgtin = "3074257BF7194E4000001A85";
  const std::string sgtin198 = "3666C4409047E159B2C2BF100000000000000000000000000000";
  const struct {
    std::string hex;
    const char *reason;
  } cases[] = {
      {"000000000000000000000000", "header 00 is reserved or unassigned"},
      {"FF0000000000000000000000", "header FF is reserved"},
      {"E2801105200074F0B1B30000", "E2 is reserved: it begins TID memory"},
      {withBits(sgtin, 11, 3, 7), "partition 7"},
      {withBits(sgtin, 14, 24, 0xFFFFFF), "the company prefix has more than 7 digits"},
      {withBits(sgtin, 38, 20, 0xFFFFF), "more than 6 digits"},
      // The PC word left in front of an EPC is no SGTIN.
      {"3000" + sgtin, "sgtin-96 takes 12 bytes, not 14"},
      {sgtin.substr(0, 20), "takes 12 bytes, not 10"},
      {sgtin + "0000", "takes 12 bytes, not 14"},
      {withBits(sgtin198, 58, 7, 0x7F), "outside the GS1 character set"},
      {withBits(sgtin198, 58, 7, 0), "a character follows the zero bits"},
      {withBits(sgtin198, 58 + 140, 1, 1), "not zero"},
      {withBits("311BA1B300CE0A6A83000000", 95, 1, 1), "reserved bits are not zero"},
      {withBits("3F76451FD612640000019907", 55, 41, 5), "marker digit 1"},
      {withBits("4076451FD40C0E40820000000F54", 58, 7, 100), "a two-digit field holds 100"},
      {withBits("2F320434147455900000162E", 12, 8, 'I'), "CAGE code"},
      {"3D76451FD75411DEF6B4CC000000", "ends inside a field"},
      {"3D76451FD75411DEF6B4CC00000003039000"
       "0000",
       "takes 18 bytes, not 20"},
      {"3B0E0CF5E76C9047759AD0", "ends inside a field"},
      {"FD3795211411234538566CB0AFC5232F8C3B786CCB6C", "a '++' scheme"},
      {withBits("F73795211411234538566CB0AFC4", 64, 4, 4), "check digit is wrong"},
      {withBits("F73795211411234538566CB0AFC4", 12, 4, 0xA), "no digit"},
      {withBits("F73795211411234538566CB0AFC4", 68, 3, 6), "encoding indicator 6 is reserved"},
      {withBits("F73795211411234538566CB0AFC4", 111, 1, 1), "not zero"},
      {"F73795211411234538566CB0AFC40000", "takes 14 bytes, not 16"},
      {withBits("FB342CDE795211411234538566CB0AFC4000", 12, 4, 7), "date type 7 is reserved"},
      {withBits("FB342CDE795211411234538566CB0AFC4000", 23, 4, 2), "is no date"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.hex);
    const Identity id = decodeHex(c.hex);
    EXPECT_FALSE(id.valid());
    EXPECT_NE(id.reason.find(c.reason), std::string::npos) << id.reason;
    EXPECT_EQ(id.rawUri, "urn:epc:raw:" + std::to_string(c.hex.size() * 4) + ".x" + c.hex);
    EXPECT_EQ(id.tagUri, id.rawUri);
    EXPECT_TRUE(id.scheme.empty() && id.pureUri.empty() && id.fields.empty());
  }
  EXPECT_EQ(decodeHex("").reason, "the EPC is empty");
  EXPECT_EQ(decodeHex("").rawUri, "");
  EXPECT_NE(decodeHex("30x4").reason.find("not hexadecimal"), std::string::npos);
  EXPECT_NE(decodeHex("307").reason.find("odd number"), std::string::npos);
  EXPECT_EQ(decodeHex("0x3074 257B F719 4E40 0000 1A85").tagUri,
            "urn:epc:tag:sgtin-96:3.0614141.812345.6789");
}

// --- Random round trips ---------------------------------------------------------

// Builds random Tag URI bodies from the standard's field sizes as digits and
// characters, apart from the codec's bit tables.
class Identities {
 public:
  explicit Identities(unsigned seed) : rng_(seed) {}

  int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + between(0, 9));
    return s;
  }
  std::string number(int bits) {  // below 2^bits, no leading zeros
    uint64_t v = std::uniform_int_distribution<uint64_t>(0, (uint64_t{1} << bits) - 1)(rng_);
    return std::to_string(v >> between(0, bits - 1));
  }
  std::string text(int most) {  // the 82 characters, escaped as a URI has them
    static const std::string set =
        "!\"%&'()*+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = between(1, most); i > 0; --i) s += escaped(set[between(0, 81)]);
    return s;
  }
  std::string sixBit(int least, int most, bool hash) {
    static const std::string set = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-/#";
    std::string s;
    for (int i = between(least, most); i > 0; --i) s += escaped(set[between(0, hash ? 38 : 37)]);
    return s;
  }
  std::string cage() {
    static const std::string set = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    std::string s;
    for (int i = between(5, 6); i > 0; --i) s += set[between(0, 33)];
    return s;
  }
  // The company prefix and the digits that follow it in a key of `total`.
  std::string company(int total, int &companyDigits) {
    companyDigits = between(6, 12);
    return digits(companyDigits) + "." + digits(total - companyDigits);
  }

  std::string body(const std::string &scheme) {
    int L = 0;
    std::string f = std::to_string(between(0, 7)) + ".";
    if (scheme == "sgtin-96") return f + company(13, L) + "." + number(38);
    if (scheme == "sgtin-198") return f + company(13, L) + "." + text(20);
    if (scheme == "sscc-96") return f + company(17, L);
    if (scheme == "sgln-96") return f + company(12, L) + "." + number(41);
    if (scheme == "sgln-195") return f + company(12, L) + "." + text(20);
    if (scheme == "grai-96") return f + company(12, L) + "." + number(38);
    if (scheme == "grai-170") return f + company(12, L) + "." + text(16);
    if (scheme == "giai-96") return f + digits(between(6, 12)) + "." + number(42);
    if (scheme == "giai-202") {
      L = between(6, 12);
      return f + digits(L) + "." + text(30 - L);
    }
    if (scheme == "gsrn-96" || scheme == "gsrnp-96") return f + company(17, L);
    if (scheme == "gdti-96") return f + company(12, L) + "." + number(41);
    if (scheme == "gdti-113") return f + company(12, L) + "." + digits(between(1, 17));
    if (scheme == "gdti-174") return f + company(12, L) + "." + text(17);
    if (scheme == "cpi-96") return f + digits(between(6, 12)) + "." + number(11) + "." + number(31);
    if (scheme == "cpi-var") {
      L = between(6, 12);
      return f + digits(L) + "." + sixBit(1, 30 - L, true) + "." + number(39);
    }
    if (scheme == "sgcn-96") return f + company(12, L) + "." + digits(between(1, 12));
    if (scheme == "itip-110" || scheme == "itip-212")
      return f + company(13, L) + "." + digits(2) + "." + digits(2) + "." +
             (scheme == "itip-110" ? number(38) : text(20));
    if (scheme == "gid-96") return number(28) + "." + number(24) + "." + number(36);
    if (scheme == "usdod-96")
      return std::to_string(between(0, 15)) + "." + cage() + "." + number(36);
    if (scheme == "adi-var")
      return std::to_string(between(0, 63)) + "." + cage() + "." + sixBit(0, 32, false) + "." +
             (between(0, 1) ? "%23" : "") + sixBit(1, 29, false);
    ADD_FAILURE() << "no generator for " << scheme;
    return {};
  }

 private:
  static std::string escaped(char c) {
    switch (c) {
      case '"':
        return "%22";
      case '%':
        return "%25";
      case '&':
        return "%26";
      case '/':
        return "%2F";
      case '<':
        return "%3C";
      case '>':
        return "%3E";
      case '?':
        return "%3F";
      case '#':
        return "%23";
      default:
        return std::string(1, c);
    }
  }
  std::mt19937_64 rng_;
};

TEST(RoundTrips, RandomIdentitiesOfEveryScheme) {
  Identities random(20251017);
  const std::vector<std::string> all = schemes();
  EXPECT_EQ(all.size(), 34u);
  for (const std::string &scheme : all) {
    if (scheme.back() == '+') continue;  // reached through the element strings
    for (int i = 0; i < 300; ++i) {
      const std::string uri = "urn:epc:tag:" + scheme + ":" + random.body(scheme);
      SCOPED_TRACE(uri);
      const Encoded e = encode(uri);
      ASSERT_TRUE(e) << e.rule;
      ASSERT_EQ(e.scheme, scheme);
      ASSERT_EQ(e.bytes.size() % 2, 0u);
      const Identity id = decode(e.bytes.data(), e.bytes.size());
      ASSERT_TRUE(id.valid()) << id.reason;
      ASSERT_EQ(id.tagUri, uri);
      ASSERT_EQ(encode(id.tagUri).bytes, e.bytes);
      ASSERT_EQ(encode(id.pureUri, {scheme, id.filter, {}}).bytes, e.bytes);
      if (id.elementString.empty()) continue;
      const int companyDigits = static_cast<int>(id.field("companyPrefix")->size());
      ASSERT_EQ(encode(id.elementString, {scheme, id.filter, companyDigits}).bytes, e.bytes)
          << id.elementString;
      ASSERT_EQ(encode(id.digitalLink, {scheme, id.filter, companyDigits}).bytes, e.bytes)
          << id.digitalLink;
      // The same identity in its '+' scheme, from its element string alone.
      const Encoded plus = encode(id.elementString, {"", id.filter, {}});
      ASSERT_TRUE(plus) << plus.rule;
      const Identity back = decode(plus.bytes.data(), plus.bytes.size());
      ASSERT_TRUE(back.valid()) << back.reason;
      ASSERT_EQ(back.elementString, id.elementString);
      ASSERT_EQ(back.digitalLink, id.digitalLink);
      ASSERT_EQ(encode(back.digitalLink, {back.scheme, id.filter, {}}).bytes, plus.bytes);
    }
  }
}

// Arbitrary bytes under every header give an identity or a raw URI, and an
// identity encodes back to the same bytes.
TEST(RoundTrips, ArbitraryBytesDecodeToAnIdentityOrRaw) {
  std::mt19937 rng(7);
  int plusValid = 0;
  for (int i = 0; i < 40000; ++i) {
    std::vector<uint8_t> bytes(2 * std::uniform_int_distribution<int>(1, 16)(rng));
    for (auto &b : bytes) b = static_cast<uint8_t>(rng());
    // Every header of a scheme, and a '+' EPC without +AIDC data half the time.
    bytes[0] = static_cast<uint8_t>(i % 2 ? 0x2C + i / 2 % 22 : 0xF0 + i / 2 % 12);
    if (i % 4 == 0) bytes[1] &= 0x7F;
    const Identity id = decode(bytes.data(), bytes.size());
    ASSERT_FALSE(id.rawUri.empty());
    if (!id.valid()) {
      ASSERT_EQ(id.tagUri, id.rawUri);
    } else if (!id.tagUri.empty()) {
      ASSERT_EQ(encode(id.tagUri).bytes, bytes) << id.tagUri;
    } else {
      // A '+' EPC may use a longer character coding than the encoder picks:
      // the identity, not the bytes, comes back.
      ++plusValid;
      const Encoded again = encode(id.elementString, {id.scheme, id.filter, {}});
      ASSERT_TRUE(again) << id.elementString << ": " << again.rule;
      ASSERT_EQ(decode(again.bytes.data(), again.bytes.size()).elementString, id.elementString);
    }
  }
  EXPECT_GT(plusValid, 0);
}

}  // namespace
}  // namespace korvane::tds
