// SPDX-License-Identifier: MIT
// The catalogue of operations: argument checks before anything is sent,
// the guards, and the records the operations answer, against a simulated
// reader.
#include <gtest/gtest.h>

#include <set>

#include "korvane/operations.hpp"
#include "sim_reader.h"

namespace korvane::testing {
namespace {

namespace ops = korvane::operations;

// The one port every test in this fixture attaches; kEpcText is 12 bytes, six whole words.
constexpr int kCom = 5;
const std::string kEpcText = "E20034120123456789ABCDEF";

// SetUp attaches a simulated reader on kCom and puts a single tag with kEpcText in its field;
// field is kept so tests can check which tags remain.
class OperationsTest : public SimulatedReaders {
 protected:
  void SetUp() override {
    SimulatedReaders::SetUp();
    field = attach(kCom);
    field->add(sim::G2Tag::make(Epc::fromHex(kEpcText).bytes()));
  }
  // An unknown name throws instead of returning null, so a mistyped case name fails the test
  // rather than dereferencing nullptr.
  const ops::Operation &op(std::string_view name) {
    const ops::Operation *found = ops::find(name);
    if (!found) throw std::logic_error("no operation " + std::string(name));
    return *found;
  }
  std::shared_ptr<sim::TagField> field;
};

// The field names of a record in their order, for comparison with an operation's result list.
std::vector<std::string_view> namesOf(const ops::Record &record) {
  std::vector<std::string_view> out;
  for (const auto &field : record) out.push_back(field.name);
  return out;
}

TEST_F(OperationsTest, ArgumentsThatDoNotFitAreRefusedBeforeAnythingIsSent) {
  Reader reader = Reader::open(kCom);
  // The count of frames the port has received is taken before the cases; it must be unchanged
  // afterwards, so each refusal happens before anything is sent.
  const size_t sent = simulator.port(kCom)->receivedFrames().size();
  struct Case {
    const char *operation;
    ops::Arguments arguments;
    const char *error;
  };
  // Each case breaks one rule: count 126 is outside 1..125, and "2" is a string, not a number;
  // "E20011" is three bytes, not whole words; mask-addr lacks mask-len; "colour" is unknown;
  // "1234" has four digits, not eight; "AB" is one byte, not a 16-bit word.
  const std::vector<Case> cases = {
      {"read", {{"epc", kEpcText}, {"bank", "tid"}}, "missing count"},
      {"read",
       {{"epc", kEpcText}, {"bank", "tid"}, {"count", 126L}},
       "count takes a whole number 1 to 125"},
      {"read",
       {{"epc", kEpcText}, {"bank", "tid"}, {"count", "2"}},
       "count takes a whole number 1 to 125"},
      {"read",
       {{"epc", kEpcText}, {"bank", "rom"}, {"count", 1L}},
       "bank is one of password, epc, tid, user"},
      {"read",
       {{"epc", "E20011"}, {"bank", "tid"}, {"count", 1L}},
       "epc takes hexadecimal bytes, 1 to 31 whole words"},
      {"read",
       {{"epc", kEpcText}, {"bank", "tid"}, {"count", 1L}, {"mask-addr", 0L}},
       "a mask needs both mask-addr and mask-len"},
      {"read",
       {{"epc", kEpcText}, {"bank", "tid"}, {"count", 1L}, {"colour", "red"}},
       "read takes no colour"},
      {"erase",
       {{"epc", kEpcText}, {"bank", "user"}, {"count", 256L}},
       "count takes a whole number 1 to 255"},
      {"write",
       {{"epc", kEpcText}, {"bank", "user"}, {"data", "ABC123"}, {"password", "1234"}},
       "password takes 8 hexadecimal digits"},
      {"write",
       {{"epc", kEpcText}, {"bank", "user"}, {"data", "AB"}},
       "data takes whole 16-bit words, hex"},
      {"6b read",
       {{"id", "E004000000000001"}, {"count", 251L}},
       "count takes a whole number 1 to 250"},
      {"lock",
       {{"epc", kEpcText}, {"area", "user"}, {"mode", "sometimes"}},
       "mode is one of open, permanently-open, secured, never"},
  };
  for (const Case &c : cases) {
    try {
      // Run with {true} as options, unlike the consent test below, which leaves it out and gets
      // not_confirmed.
      ops::run(op(c.operation), reader, c.arguments, {true});
      ADD_FAILURE() << c.error << ": ran";
    } catch (const ops::ArgumentError &e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  // A message mismatch counts as a failure, but any exception other than ArgumentError escapes and
  // fails the test.
  EXPECT_EQ(simulator.port(kCom)->receivedFrames().size(), sent);
}

// The guards read the arguments as the operations do, in any case; what
// they cannot read counts as guarded.
TEST_F(OperationsTest, GuardsHoldForEveryWayToTheSameEffect) {
  struct Case {
    const char *operation;
    ops::Arguments arguments;
    bool irreversible, guarded;
  };
  // Matching is case-insensitive ("Never", "EPC"); a lock with no mode counts as irreversible, and
  // a bank given as the number 1 cannot be read as a name, so it is guarded.
  const std::vector<Case> cases = {
      {"kill", {}, true, true},
      {"user-lock", {}, true, true},
      {"6b lock", {}, true, true},
      {"lock", {{"mode", "Never"}}, true, true},
      {"lock", {{"mode", "permanently-open"}}, true, true},
      {"lock", {{"mode", "secured"}}, false, false},
      {"lock", {}, true, true},
      {"write-epc", {}, false, true},
      // The EPC bank holds the PC word and the EPC, the reserved bank the passwords.
      {"write", {{"bank", "epc"}}, false, true},
      {"write", {{"bank", "EPC"}, {"block", true}}, false, true},
      {"erase", {{"bank", "epc"}}, false, true},
      {"write", {{"bank", "password"}}, false, true},
      {"erase", {{"bank", "password"}}, false, true},
      {"write", {{"bank", 1L}}, false, true},
      {"write", {{"bank", "user"}}, false, false},
      {"protect set", {}, false, true},
      {"protect set-any", {}, false, true},
      {"protect reset", {}, false, false},
      {"read", {{"bank", "password"}}, false, false},
      {"info", {}, false, false},
  };
  for (const Case &c : cases) {
    // Both checks look only at the operation and its arguments, so no reader is opened here.
    EXPECT_EQ(ops::isIrreversible(op(c.operation), c.arguments), c.irreversible) << c.operation;
    EXPECT_EQ(ops::isGuarded(op(c.operation), c.arguments), c.guarded) << c.operation;
  }
}

TEST_F(OperationsTest, RecordsCarryTheNamedFieldsInOrder) {
  Reader reader = Reader::open(kCom);
  struct Case {
    const char *operation;
    ops::Arguments arguments;
  };
  // The cases run in order against the same tag, so the write of 0102 and the erase of one word
  // change what the read below returns.
  const std::vector<Case> cases = {
      {"info", {}},
      {"inventory", {}},
      {"read", {{"epc", kEpcText}, {"bank", "TID"}, {"count", 2L}}},
      {"write", {{"epc", kEpcText}, {"bank", "user"}, {"data", "0102"}}},
      {"erase", {{"epc", kEpcText}, {"bank", "user"}, {"count", 1L}}},
      {"lock", {{"epc", kEpcText}, {"area", "user"}, {"mode", "secured"}}},
      {"eas check", {}},
      {"protect check", {}},
      {"workmode get", {}},
  };
  for (const Case &c : cases) {
    const ops::Operation &operation = op(c.operation);
    const ops::Record record = ops::run(operation, reader, c.arguments);
    EXPECT_EQ(namesOf(record), operation.result) << c.operation;
  }
  const ops::Record read =
      ops::run(op("read"), reader, {{"epc", kEpcText}, {"bank", "user"}, {"count", 1L}});
  // Fields are taken by position, so these checks depend on the order in operation.result.
  EXPECT_EQ(std::get<std::string>(read.at(1).value), "user");
  EXPECT_EQ(std::get<std::string>(read.at(4).value), "0000");  // written, then erased
  const ops::Record mode = ops::run(op("workmode get"), reader, {});
  EXPECT_EQ(std::get<std::string>(mode.at(7).value), "on");  // buzzer
  const ops::Record round = ops::run(op("inventory"), reader, {});
  // The round lists EPCs as hex strings; only the tag from SetUp is in the field.
  EXPECT_EQ(std::get<std::vector<std::string>>(round.at(1).value),
            std::vector<std::string>{kEpcText});
}

TEST_F(OperationsTest, IrreversibleOperationsWantConsent) {
  Reader reader = Reader::open(kCom);
  const size_t sent = simulator.port(kCom)->receivedFrames().size();
  const std::vector<std::pair<const char *, ops::Arguments>> cases = {
      {"kill", {{"epc", kEpcText}}},
      {"user-lock", {{"epc", kEpcText}, {"block", 0L}}},
      {"lock", {{"epc", kEpcText}, {"area", "epc"}, {"mode", "never"}}},
      {"6b lock", {{"id", "E004000000000001"}}},
  };
  for (const auto &[name, arguments] : cases) {
    try {
      // Run without options: each irreversible case must throw Error with not_confirmed.
      ops::run(op(name), reader, arguments);
      ADD_FAILURE() << name << " ran";
    } catch (const Error &e) {
      EXPECT_EQ(e.code(), errc::not_confirmed) << name;
    }
  }
  EXPECT_EQ(simulator.port(kCom)->receivedFrames().size(), sent);
  // The tag is still in the field, so the kill case never reached it.
  EXPECT_EQ(field->g2Tags().size(), 1u);
}

TEST(Catalogue, NamesAreUniqueAndSynopsesShowEachArgument) {
  std::set<std::string_view> names;
  for (const ops::Operation &op : ops::catalogue()) {
    // set::insert returns false for a name already present, which flags a duplicate.
    EXPECT_TRUE(names.insert(op.name).second) << op.name;
    EXPECT_NE(op.run, nullptr) << op.name;
  }
  // Required arguments appear bare and optional ones in brackets; choices are joined by "|" and
  // ranges are written with "..".
  EXPECT_EQ(ops::synopsis(*ops::find("read")),
            "read --epc HEX [--mask-addr 0..255] [--mask-len 0..255] [--password HEX] --bank "
            "password|epc|tid|user [--word 0..255] --count 1..125");
}

}  // namespace
}  // namespace korvane::testing
