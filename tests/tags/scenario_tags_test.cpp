// SPDX-License-Identifier: MIT
// A scenario file gives each simulated reader its tag field and work mode.
#include <set>
#include <thread>

#include "Scenario.h"
#include "tag_fixture.h"

namespace korvane::testing {
namespace {

using nlohmann::json;

// Port 6 gets three G2 tags and one 6B tag. The first G2 tag has passwords, user memory starting
// CA FE, a securedOnly user lock, a locked user block at word 4 and EAS on. The second is
// read-protected, and the third enters only 800 ms after the scenario is applied, which the later
// 900 ms sleep relies on.
const char *const kScenario = R"({
  "ports": [{
    "com": 6,
    "tags": {
      "g2": [
        {"epc": "E200 1111 2222", "accessPassword": "01020304", "killPassword": "0A0B0C0D",
         "user": "CAFE", "locks": {"user": "securedOnly", "tid": "open"},
         "lockedUserBlocks": [4], "eas": true},
        {"epc": "E200 3333 4444", "readProtected": true},
        {"epc": "E200 5555 6666", "entersAfterMs": 800}
      ],
      "iso6b": [{"id": "E004000000000001", "data": "4142", "lockedBytes": [9]}]
    },
    "workMode": {"wiegand": [1, 2, 3, 4], "mode": [0, 2, 3, 0, 1, 0]}
  }]
})";

// Empty subclass that only gives these tests their own name; simulator comes from SimulatorTest.
class ScenarioTagsTest : public SimulatorTest {};

TEST_F(ScenarioTagsTest, FieldAndWorkModeComeFromTheScenario) {
  // applyScenario returns one attached entry per port, and its field is kept so a tag can be
  // removed while the port is open.
  const auto attached = sim::applyScenario(simulator, sim::parseScenario(json::parse(kScenario)));
  ASSERT_EQ(attached.size(), 1u);
  unsigned char address = 0xFF;
  int index = 0;
  // The scenario puts the reader on COM 6, so every later call passes 6 as the port, along with
  // the address OpenComPort fills in.
  ASSERT_EQ(OpenComPort(6, &address, 5, &index), 0);

  unsigned char list[5000];
  int total = 0, count = 0, error = 0;
  // Each inventory record is a length byte followed by the EPC, so one six-byte EPC gives the
  // seven bytes {6} E2 00 11 11 22 22. The second tag is hidden by read protection and the third
  // has not entered yet.
  ASSERT_EQ(Inventory_G2(&address, list, &total, &count, 6), 0x01);
  EXPECT_EQ(count, 1) << "one hidden by read protection, one not there yet";
  EXPECT_EQ(Bytes(list, list + total), concat({{6}, hex("E200 1111 2222")}));
  // EAS is on for the first tag, so the alarm check returns 0.
  EXPECT_EQ(CheckEASAlarm_G2(&address, &error, 6), 0);

  // none is passed where no access password is given, access is the scenario's accessPassword, and
  // data is large enough for any read here.
  Bytes epc = hex("E200 1111 2222"), none(4, 0), access = hex("01020304"), data(256);
  // Bank 3, word 0, one word: the two bytes of "user": "CAFE".
  ASSERT_EQ(
      ReadCard_G2(&address, epc.data(), 3, 0, 1, none.data(), 0, 0, 0, data.data(), 6, &error, 6),
      0);
  EXPECT_EQ(data[0], 0xCA);
  EXPECT_EQ(data[1], 0xFE);
  Bytes word = hex("0001");
  // Words 0 and 1 of the user bank without the password are refused with 0xFC, because the
  // scenario locks the user bank as securedOnly.
  EXPECT_EQ(WriteCard_G2(&address, epc.data(), 3, 0, 2, word.data(), none.data(), 0, 0, 0, 0, 6,
                         &error, 6),
            0xFC)
      << "user bank written only when secured";
  // Even with the password, the write at word 4 is refused, since lockedUserBlocks [4] covers
  // words 4 and 5.
  EXPECT_EQ(WriteCard_G2(&address, epc.data(), 3, 4, 2, word.data(), access.data(), 0, 0, 0, 0, 6,
                         &error, 6),
            0xFC)
      << "block 4 (words 4 and 5) is locked for good";
  EXPECT_EQ(WriteCard_G2(&address, epc.data(), 3, 6, 2, word.data(), access.data(), 0, 0, 0, 0, 6,
                         &error, 6),
            0)
      << "word 6 is past the block";
  // Bank 2 with no password succeeds because the scenario sets the tid lock to open.
  EXPECT_EQ(WriteCard_G2(&address, epc.data(), 2, 0, 2, word.data(), none.data(), 0, 0, 0, 0, 6,
                         &error, 6),
            0)
      << "this TID is writable";

  unsigned char id[8], lockState = 0;
  // The only 6B tag is found, and its eight-byte ID stays in id for the read and lock check below.
  ASSERT_EQ(Inventory_6B(&address, id, 6), 0);
  // Two bytes are read from byte 8, just past the eight ID bytes, where the scenario's data 41 42
  // is expected.
  ASSERT_EQ(ReadCard_6B(&address, id, 8, 2, data.data(), &error, 6), 0);
  EXPECT_EQ(data[0], 0x41);
  // Byte 9 is listed in lockedBytes, so the lock check reports 1.
  ASSERT_EQ(CheckLock_6B(&address, id, 9, &lockState, &error, 6), 0);
  EXPECT_EQ(lockState, 1);

  unsigned char block[250] = {};
  // The first nine bytes are the four wiegand values followed by the first five mode values; the
  // sixth mode value is not compared.
  ASSERT_EQ(GetWorkModeParameter(&address, block, 6), 0);
  EXPECT_EQ(Bytes(block, block + 9), hex("01020304 00 02 03 00 01"));

  // 900 ms passes the third tag's entersAfterMs of 800.
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  ASSERT_EQ(Inventory_G2(&address, list, &total, &count, 6), 0x01);
  // Two tags answer: the first and the newcomer, while the second stays hidden.
  EXPECT_EQ(count, 2) << "the third tag has come";
  // removeG2 acts on the live field, so the very next inventory already misses the tag.
  attached[0].field->removeG2(hex("E200 1111 2222"));
  ASSERT_EQ(Inventory_G2(&address, list, &total, &count, 6), 0x01);
  EXPECT_EQ(count, 1);
}

TEST_F(ScenarioTagsTest, GeneratedFieldHoldsDistinctNumberedTags) {
  // One listed tag plus 500 generated G2 tags with 12-byte EPCs and three generated 6B tags.
  const json document = json::parse(R"({"ports": [{"com": 2, "tags": {
      "g2": [{"epc": "3000"}],
      "generate": {"count": 500, "epcLength": 12, "iso6bCount": 3}}}]})");
  const sim::PortScenario port = sim::parseScenario(document).ports.at(0);
  // 1 listed + 500 generated = 501.
  ASSERT_EQ(port.g2Tags.size(), 501u);
  EXPECT_EQ(port.g2Tags[0].epc(), hex("3000")) << "listed tags first";
  // Generated EPCs are E2 00 followed by a counter in the remaining ten bytes, starting at 1. The
  // 500th sits at index 500 and ends in 01 F4, which is 500.
  EXPECT_EQ(port.g2Tags[1].epc(), hex("E200 0000 0000 0000 0000 0001"));
  EXPECT_EQ(port.g2Tags[500].epc(), hex("E200 0000 0000 0000 0000 01F4"));
  std::set<Bytes> epcs;
  // Collecting the EPCs into a set shows that no generated EPC repeats another or the listed one.
  for (const sim::G2Tag &tag : port.g2Tags) epcs.insert(tag.epc());
  EXPECT_EQ(epcs.size(), 501u);
  ASSERT_EQ(port.iso6BTags.size(), 3u);
  // 6B IDs follow the same pattern after E0 04, so the third ends in 03.
  EXPECT_EQ(port.iso6BTags[2].id(), hex("E004 0000 0000 0003"));
}

TEST_F(ScenarioTagsTest, MistakesNameTheirField) {
  // Each case pairs a faulty tags object with text the parse error must contain, so every mistake
  // is reported under the field that caused it. Block 31 is refused as well as 99.
  const struct {
    const char *tags;
    const char *names;
  } cases[] = {
      {R"({"g2": [{"epc": "E2001"}]})", "\"epc\""},
      {R"({"g2": [{"epc": "E200", "accessPassword": "0102"}]})", "\"accessPassword\""},
      {R"({"g2": [{"epc": "E200", "locks": {"user": "sometimes"}}]})", "lock \"user\""},
      {R"({"g2": [{"epc": "E200", "lockedUserBlocks": [99]}]})", "\"lockedUserBlocks\""},
      {R"({"g2": [{"epc": "E200", "lockedUserBlocks": [31]}]})", "\"lockedUserBlocks\""},
      {R"({"g2": [{"tid": "E200"}]})", "\"epc\""},
      {R"({"iso6b": [{"id": "E004"}]})", "\"id\""},
      {R"({"iso6b": [{"id": "E004000000000001", "lockedBytes": [300]}]})", "\"lockedBytes\""},
      {R"({"generate": {"count": 10, "epcLength": 3}})", "\"epcLength\""},
      {R"({"generate": {"count": 300, "epcLength": 2}})", "\"count\""},
      {R"({"generate": {"iso6bCount": -1}})", "\"iso6bCount\""},
  };
  for (const auto &c : cases) {
    // Every case is wrapped in the same one-port document on COM 1, so only the tags part differs.
    json document = {{"ports", json::array({{{"com", 1}, {"tags", json::parse(c.tags)}}})}};
    try {
      sim::parseScenario(document);
      // Reaching here means the bad input parsed without an error.
      ADD_FAILURE() << c.tags << " was accepted";
    } catch (const std::runtime_error &error) {
      // Only std::runtime_error is caught; any other exception escapes and fails the test.
      EXPECT_NE(std::string(error.what()).find(c.names), std::string::npos)
          << c.tags << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace korvane::testing
