// inventory: one round, rounds, seconds, the live stream and the CSV file.
#include <chrono>
#include <cstdio>
#include <regex>
#include <set>

#include "cli_fixture.h"

namespace korvane::testing {
namespace {

using ::testing::HasSubstr;

const std::regex kIsoTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");

Bytes epcOf(int n) {
  Bytes epc = hex("E200 0000 0000 0000 0000 0000");
  epc[10] = static_cast<uint8_t>(n >> 8);
  epc[11] = static_cast<uint8_t>(n);
  return epc;
}

std::string hexText(const Bytes &bytes) {
  std::string out;
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    out += digits;
  }
  return out;
}

class InventoryTest : public CliTest {
 protected:
  void addTags(int count) {
    for (int n = 0; n < count; ++n) field->add(sim::G2Tag::make(epcOf(n)));
  }
  std::string tempFile() {
    char name[] = "/tmp/korvane-cli-csv-XXXXXX";
    ::close(mkstemp(name));
    files.push_back(name);
    return name;
  }
  void TearDown() override {
    for (const auto &file : files) unlink(file.c_str());
  }
  std::vector<std::string> files;
};

TEST_F(InventoryTest, OneRoundListsEveryTagOfEveryAnswerFrame) {
  addTags(50);  // 13-byte records: three answer frames
  const Result json = korvane({"inventory", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const Json tags = Json::parse(json.out);
  ASSERT_EQ(tags.size(), 50u);
  for (int n = 0; n < 50; ++n) {
    EXPECT_EQ(tags[n]["epc"], hexText(epcOf(n)));
    EXPECT_EQ(tags[n]["length"], 12);
    EXPECT_EQ(tags[n]["count"], 1);
    EXPECT_TRUE(std::regex_match(tags[n]["first_seen"].get<std::string>(), kIsoTime));
  }
  EXPECT_EQ(requests(0x01), (std::vector<Bytes>{request(0x01)}));
  EXPECT_EQ(json.err, "");  // one round: no rate line

  const Result text = korvane({"inventory"});
  ASSERT_EQ(text.status, 0) << text.err;
  const auto rows = lines(text.out);
  ASSERT_EQ(rows.size(), 51u);
  EXPECT_EQ(rows[0].rfind("epc", 0), 0u);
  EXPECT_EQ(rows[50].rfind(hexText(epcOf(49)) + "  12      1      ", 0), 0u) << rows[50];
}

TEST_F(InventoryTest, EmptyFieldIsNoError) {
  const Result run = korvane({"inventory", "--format", "json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Json::parse(run.out), Json::array());
}

TEST_F(InventoryTest, RoundsCountSightingsAndTheCsvFileHasThem) {
  addTags(2);
  const std::string csv = tempFile();
  const Result run = korvane({"inventory", "--rounds", "3", "--csv", csv, "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(requests(0x01).size(), 3u);
  const auto file = lines(slurp(csv));
  ASSERT_EQ(file.size(), 3u);
  EXPECT_EQ(file[0], "epc,count,first_seen,last_seen");
  const std::regex row("([0-9A-F]{24}),3,(" + std::string(R"(\d{4}-[^,]+)") + "),(\\d{4}-[^,]+)");
  for (int n = 0; n < 2; ++n) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(file[1 + n], m, row)) << file[1 + n];
    EXPECT_EQ(m[1], hexText(epcOf(n)));
    EXPECT_TRUE(std::regex_match(m[2].str(), kIsoTime)) << m[2];
    EXPECT_LE(m[2].str(), m[3].str());  // same day: text order is time order
  }
  // Standard output has the same list with the length.
  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "epc,length,count,first_seen,last_seen");
  EXPECT_EQ(out[1].rfind(hexText(epcOf(0)) + ",12,3,", 0), 0u);
  EXPECT_THAT(run.err, HasSubstr("3 rounds in "));
}

TEST_F(InventoryTest, WatchStreamsEachNewTagOnceAndEndsWithItsRates) {
  addTags(3);
  sim::G2Tag late = sim::G2Tag::make(epcOf(99));
  late.presence.enters = std::chrono::milliseconds(1200);
  field->add(late);
  const Result run = korvane({"inventory", "--watch", "--seconds", "2", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), 5u) << run.out;
  std::set<std::string> seen;
  for (int n = 0; n < 4; ++n) {
    const Json event = Json::parse(out[n]);
    EXPECT_EQ(event["event"], "tag");
    EXPECT_TRUE(seen.insert(event["epc"].get<std::string>()).second);
    EXPECT_TRUE(std::regex_match(event["time"].get<std::string>(), kIsoTime));
  }
  EXPECT_EQ(Json::parse(out[3])["epc"], hexText(epcOf(99)));
  EXPECT_GT(Json::parse(out[3])["round"].get<int>(), 1);

  const Json summary = Json::parse(out[4]);
  EXPECT_EQ(summary["event"], "summary");
  const double seconds = summary["seconds"], rounds = summary["rounds"];
  EXPECT_GE(seconds, 2.0);
  EXPECT_LT(seconds, 10.0);
  EXPECT_EQ(summary["unique"], 4);
  EXPECT_EQ(static_cast<size_t>(rounds), requests(0x01).size());
  // Every round read the three tags, the late one too once it was there.
  EXPECT_GT(summary["reads"].get<double>(), 3 * rounds);
  EXPECT_LE(summary["reads"].get<double>(), 4 * rounds);
  EXPECT_NEAR(summary["roundsPerSecond"].get<double>(), rounds / seconds, 0.01 * rounds);
  EXPECT_GT(summary["roundsPerSecond"].get<double>(), 2.0);  // plausible for an unpaced line
  EXPECT_LT(summary["roundsPerSecond"].get<double>(), 1e6);

  // The same line on standard error, for people.
  const std::regex rate(
      R"(korvane: (\d+) rounds in ([0-9.]+) s: ([0-9.]+) rounds/s, ([0-9.]+) tag reads/s, 4 unique tags\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(run.err, m, rate)) << run.err;
  EXPECT_EQ(std::stod(m[1]), rounds);
}

TEST_F(InventoryTest, WatchOnATerminalRedrawsATableInPlace) {
  addTags(30);  // more than the 24 rows hold
  const Result run = korvaneOnTerminal({"inventory", "--watch", "--seconds", "1"});
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string redraw = "\x1b[H\x1b[2J";
  const size_t last = run.out.rfind(redraw);
  ASSERT_NE(last, std::string::npos) << run.out;
  EXPECT_NE(run.out.find(redraw), last);  // drawn after the first round and at the end
  const auto screen = lines(run.out.substr(last + redraw.size()));
  ASSERT_GE(screen.size(), 4u);
  EXPECT_EQ(screen[0].rfind("EPC                       LEN  COUNT     FIRST SEEN    LAST SEEN", 0),
            0u)
      << screen[0];
  EXPECT_EQ(screen[1].rfind(hexText(epcOf(0)) + "  12   ", 0), 0u) << screen[1];
  const std::regex row(R"([0-9A-F]{24}  12   \d+ +\d\d:\d\d:\d\d\.\d{3}  \d\d:\d\d:\d\d\.\d{3}\r)");
  size_t rows = 1;
  while (rows < screen.size() && std::regex_match(screen[rows], row)) ++rows;
  EXPECT_EQ(rows - 1, 19u);  // 24 rows: header, 19 tags, the rest counted, blank, rates
  EXPECT_EQ(screen[rows], "... 11 more (--csv FILE keeps all)\r");
  EXPECT_THAT(run.out, HasSubstr(" tag reads/s, 30 unique tags (Ctrl-C stops)"));
}

TEST_F(InventoryTest, WatchPipedAsTextPrintsNewTagsOnly) {
  addTags(2);
  const Result run = korvane({"inventory", "--watch", "--seconds", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), 2u) << run.out;
  const std::regex entry(R"((\S+)  ([0-9A-F]+)  12)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(out[1], m, entry)) << out[1];
  EXPECT_TRUE(std::regex_match(m[1].str(), kIsoTime));
  EXPECT_EQ(m[2], hexText(epcOf(1)));
  EXPECT_THAT(run.err, HasSubstr(" tag reads/s, 2 unique tags"));
}

TEST_F(InventoryTest, EachRoundPrintsOneLinePerRound) {
  addTags(2);
  const Result run = korvane({"inventory", "--rounds", "4", "--each", "round", "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), 5u) << run.out;
  EXPECT_EQ(out[0], "time,round,tags,epcs");
  for (int n = 1; n <= 4; ++n)
    EXPECT_THAT(out[n], HasSubstr("," + std::to_string(n) + ",2," + hexText(epcOf(0)) + " " +
                                  hexText(epcOf(1))));
}

TEST_F(InventoryTest, AFailedRoundEndsTheRunWithTheListSoFar) {
  const std::string csv = tempFile();
  // Two good rounds with one tag, then answers with a broken CRC.
  auto rounds = std::make_shared<int>(0);
  reader->setHandler(0x01, [rounds](sim::Reader &r, const sim::Request &) {
    Bytes answer = r.frame(0x01, 0x01, hex("01 02 AABB"));
    if (++*rounds > 2) answer.back() ^= 0x01;
    return std::vector<Bytes>{answer};
  });
  const Result run = korvane({"--port", "5", "inventory", "--watch", "--csv", csv});
  EXPECT_EQ(run.status, 3);
  EXPECT_THAT(run.err, HasSubstr("korvane: Inventory_G2: 0x31 (CRC checksummat error)\n"));
  EXPECT_THAT(run.err, HasSubstr("korvane: 2 rounds in "));
  const auto file = lines(slurp(csv));
  ASSERT_EQ(file.size(), 2u);
  EXPECT_EQ(file[1].rfind("AABB,2,", 0), 0u) << file[1];
}

}  // namespace
}  // namespace korvane::testing
