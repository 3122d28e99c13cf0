// SPDX-License-Identifier: MIT
// watch --events: arrivals and departures as tags come and go, and an
// outage of the reader that neither departs its tags nor ends the run.
#include <chrono>
#include <thread>

#include "cli_fixture.h"

namespace korvane::testing {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

class WatchTest : public CliTest {
 protected:
  static Bytes epcOf(uint8_t last) {
    Bytes epc = hex("E200 0000 0000 0000 0000 0000");
    epc.back() = last;
    return epc;
  }
  std::string addTag(uint8_t last) {
    field->add(sim::G2Tag::make(epcOf(last)));
    return "E200000000000000000000" + std::string(1, "0123456789ABCDEF"[last >> 4]) +
           std::string(1, "0123456789ABCDEF"[last & 15]);
  }
  // Waits until the reader has answered `count` more inventory rounds:
  // the field changes in step with the program, however slowly it starts.
  void waitRounds(size_t count) {
    const size_t until = requests(0x01).size() + count;
    for (int i = 0; i < 1000 && requests(0x01).size() < until; ++i)
      std::this_thread::sleep_for(10ms);
  }
};

// "2026-12-17T20:41:07.123+00:00": milliseconds since midnight.
long msOfDay(const Json &time) {
  const std::string text = time.get<std::string>();
  return ((std::stol(text.substr(11, 2)) * 60 + std::stol(text.substr(14, 2))) * 60 +
          std::stol(text.substr(17, 2))) *
             1000 +
         std::stol(text.substr(20, 3));
}

std::vector<Json> events(const std::string &out) {
  std::vector<Json> parsed;
  for (const std::string &line : lines(out)) parsed.push_back(Json::parse(line));
  return parsed;
}

TEST_F(WatchTest, PrintsEachArrivalAndDepartureOnce) {
  const std::string stays = addTag(0x01);
  const std::string leaves = addTag(0x02);
  std::thread change([this] {
    waitRounds(3);
    field->removeG2(epcOf(0x02));
    waitRounds(3);
    field->add(sim::G2Tag::make(epcOf(0x03)));
  });
  const Result run = korvane({"--port", "5", "watch", "--events", "--depart-after", "0.5",
                              "--seconds", "2.5", "--format", "json"});
  change.join();
  const std::string late = "E20000000000000000000003";
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<Json> seen = events(run.out);
  ASSERT_EQ(seen.size(), 4u) << run.out;
  EXPECT_EQ(seen[0]["event"], "arrived");
  EXPECT_EQ(seen[0]["epc"], stays);
  EXPECT_EQ(seen[1]["epc"], leaves);
  EXPECT_FALSE(seen[0].contains("count"));
  // The late tag arrives before the one that left is 0.5 s gone.
  EXPECT_EQ(seen[2]["event"], "arrived");
  EXPECT_EQ(seen[2]["epc"], late);
  const Json &departed = seen[3];
  EXPECT_EQ(departed["event"], "departed");
  EXPECT_EQ(departed["epc"], leaves);
  EXPECT_EQ(departed["first_seen"], seen[1]["time"]);
  EXPECT_LT(departed["last_seen"].get<std::string>(), departed["time"].get<std::string>());
  EXPECT_GT(departed["count"].get<int>(), 1);

  const Result csv = korvane(
      {"--port", "5", "watch", "--events", "--confirm", "2", "--seconds", "1", "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const auto rows = lines(csv.out);
  ASSERT_GE(rows.size(), 2u) << csv.out;
  EXPECT_EQ(rows[0], "time,event,epc,first_seen,last_seen,count");
  EXPECT_THAT(rows[1], HasSubstr(",arrived," + stays + ",,,"));
}

TEST_F(WatchTest, AnOutageDepartsNothingAndTheRunGoesOnOnceTheReaderIsBack) {
  const std::string stays = addTag(0x01);
  const std::string leaves = addTag(0x02);
  std::thread outage([this] {
    waitRounds(3);
    simulator.unplug(kPort);
    field->removeG2(epcOf(0x02));  // while the reader is away
    std::this_thread::sleep_for(1000ms);
    simulator.attach(kPort, reader);
  });
  const Result run = korvane({"--port", "5", "watch", "--events", "--depart-after", "0.5",
                              "--seconds", "5", "--format", "json"});
  outage.join();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("korvane: COM5, reader 0xFF: lost the reader ("));
  EXPECT_THAT(run.err, HasSubstr("korvane: COM5, reader 0xFF: the reader is back"));
  const std::vector<Json> seen = events(run.out);
  // The tag that stayed never departed; the one that left departs once the
  // reader is back, not during the outage.
  ASSERT_EQ(seen.size(), 3u) << run.out << run.err;
  EXPECT_EQ(seen[0]["epc"], stays);
  EXPECT_EQ(seen[1]["epc"], leaves);
  EXPECT_EQ(seen[2]["event"], "departed");
  EXPECT_EQ(seen[2]["epc"], leaves);
  // Counted from the return, not from the last sighting before the outage.
  EXPECT_GT(msOfDay(seen[2]["time"]) - msOfDay(seen[2]["last_seen"]), 900);
}

}  // namespace
}  // namespace korvane::testing
