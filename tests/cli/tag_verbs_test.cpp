// SPDX-License-Identifier: MIT
// The tag, 6B and work-mode verbs: what reaches the reader, what the tag
// field shows afterwards, and what is printed.
#include <chrono>
#include <fstream>

#include "cli_fixture.h"

namespace korvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The EPC used throughout: twelve bytes, so six words, which is the 6 that leads selector() and
// the second byte of each write request.
const Bytes kEpc = hex("E200 3412 0123 4567 89AB CDEF");
const std::string kEpcText = "E20034120123456789ABCDEF";
// Four zero bytes, the password the requests carry when no source gives one.
const Bytes kZero = Bytes(4, 0);
// Eight-byte id of the 6B tag that the 6B tests add to the field.
const Bytes kId = hex("E004 0000 0000 0001");

// Upper-case hex text of bytes, high nibble first: {0x0B, 0xAD} gives "0BAD". It turns an expected
// password back into the text that givePasswords takes.
std::string hexText(const Bytes &bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) out += {kDigits[b >> 4], kDigits[b & 15]};
  return out;
}

// Each test starts with one Gen2 tag carrying kEpc in the simulated field, on top of the fixture's
// field, runner and record of requests.
class TagVerbsTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    field->add(sim::G2Tag::make(kEpc));
  }
  // Returns a copy of the tag with kEpc. Once a write to the EPC bank has changed that EPC, no tag
  // matches, and the first tag in the field is returned instead.
  sim::G2Tag tag() const {
    for (const auto &t : field->g2Tags())
      if (t.epc() == kEpc) return t;
    return field->g2Tags().front();
  }
  // The tag selector: word count, then the EPC.
  static Bytes selector() { return concat({{6}, kEpc}); }
  // Sets the tag's access and kill passwords from hex text. Only the first four bytes of each are
  // used, so each must give at least four. The kill password stays zero unless given.
  void givePasswords(const std::string &access, const std::string &kill = "00000000") {
    field->updateG2(kEpc, [&](sim::G2Tag &t) {
      const Bytes a = hex(access), k = hex(kill);
      t.setAccessPassword({a[0], a[1], a[2], a[3]});
      t.setKillPassword({k[0], k[1], k[2], k[3]});
    });
  }
};

TEST_F(TagVerbsTest, WriteThenReadTheUserBank) {
  const Result write =
      korvane({"write", "--epc", kEpcText, "--bank", "user", "--word", "2", "--data", "CAFE BEEF"});
  ASSERT_EQ(write.status, 0) << write.err;
  // Write request: data word count 2, EPC word count 6, the EPC, bank 3 (user), word address 2,
  // the data, then the zero password.
  EXPECT_EQ(requests(0x03).back(),
            request(0x03, concat({{2, 6}, kEpc, {3, 2}, hex("CAFEBEEF"), kZero})));
  // Words are two bytes, so word 2 starts at byte 4 of the user bank.
  const Bytes user = tag().user;
  EXPECT_EQ(Bytes(user.begin() + 4, user.begin() + 8), hex("CAFEBEEF"));

  // Reading words 1 to 3 gives the untouched word 1 as 0000 and words 2 and 3 as the data just
  // written.
  const Result read =
      korvane({"read", "--epc", kEpcText, "--bank", "user", "--word", "1", "--count", "3",
               "--format", "json", "--mask-addr", "2", "--mask-len", "4"});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(Json::parse(read.out)["data"], "0000CAFEBEEF");
  // With a mask its address and length close the request.
  EXPECT_EQ(requests(0x02).back(), request(0x02, concat({selector(), {3, 1, 3}, kZero, {2, 4}})));

  // A block write to the EPC bank at word 2 rewrites the first two bytes of the EPC, so kEpc no
  // longer matches and tag() falls back to the first tag.
  ASSERT_EQ(korvane({"write", "--block", "--epc", kEpcText, "--bank", "epc", "--word", "2",
                     "--data", "1111"})
                .status,
            0);
  // Same layout as the word write, under its own command, with data word count 1 and bank 1 (EPC).
  EXPECT_EQ(requests(0x10).back(),
            request(0x10, concat({{1, 6}, kEpc, {1, 2}, hex("1111"), kZero})));
  EXPECT_EQ(tag().epc()[0], 0x11);
}

TEST_F(TagVerbsTest, PasswordSources) {
  // mkstemp replaces the X's with a unique name and creates the file that the first case reads as
  // its password file.
  char name[] = "/tmp/korvane-cli-pw-XXXXXX";
  const int fd = mkstemp(name);
  // Nine bytes: eight lower-case hex digits and a newline, which must be dropped when the file is
  // read.
  ASSERT_EQ(::write(fd, "0badc0de\n", 9), 9);
  ::close(fd);
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> env;
    Bytes sent;
    bool warns;
  };
  // The file wins over the environment, and the environment is used alone. --password also wins
  // over the environment but warns that it can be seen.
  const Case cases[] = {
      {{"--password-file", name}, {"KORVANE_PASSWORD=11111111"}, hex("0BADC0DE"), false},
      {{}, {"KORVANE_PASSWORD=12345678"}, hex("12345678"), false},
      {{"--password", "A0A0A0A0"}, {"KORVANE_PASSWORD=11111111"}, hex("A0A0A0A0"), true},
      {{}, {}, kZero, false},  // no source, and the password is optional: none
  };
  for (const Case &c : cases) {
    // The tag's access password is set to what each case expects to be sent, so the read succeeds
    // only if that password arrives.
    givePasswords(hexText(c.sent));
    std::vector<std::string> args = c.options;
    for (const char *a : {"read", "--epc", kEpcText.c_str(), "--bank", "tid", "--count", "2"})
      args.push_back(a);
    const Result run = korvane(args, c.env);
    ASSERT_EQ(run.status, 0) << run.err;
    // Read request: selector, bank 2 (TID), word 0, count 2, then the password.
    EXPECT_EQ(requests(0x02).back(), request(0x02, concat({selector(), {2, 0, 2}, c.sent})));
    EXPECT_EQ(run.err.find("warning: --password can be seen") != std::string::npos, c.warns)
        << run.err;
    // The password from the file must never appear in the printed result.
    EXPECT_THAT(run.out, Not(HasSubstr("0BADC0DE")));
  }
  unlink(name);
}

// Notepad's UTF-8 with its mark, PowerShell's UTF-16 (little endian; big
// endian from other tools), each with CR LF.
TEST_F(TagVerbsTest, PasswordFilesAsWindowsEditorsSaveThem) {
  // Builds UTF-16 text behind its byte order mark. Each ASCII character gets a zero byte after it
  // when little endian and before it when big endian.
  const auto utf16 = [](const std::string &text, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : text) out += little ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
  };
  // The second file has a further line; only the first line is taken as the password.
  const std::string files[] = {
      "\xEF\xBB\xBF"
      "0badc0de\r\n",
      utf16("0badc0de\r\nnext\r\n", true), utf16("0badc0de\r\n", false)};
  // The file is created once, then rewritten in binary with truncation for each encoding.
  char name[] = "/tmp/korvane-cli-pw-XXXXXX";
  ::close(mkstemp(name));
  givePasswords("0BADC0DE");
  for (const std::string &file : files) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << file;
    const Result run = korvane(
        {"--password-file", name, "read", "--epc", kEpcText, "--bank", "tid", "--count", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(requests(0x02).back(),
              request(0x02, concat({selector(), {2, 0, 2}, hex("0BADC0DE")})));
  }
  unlink(name);
}

// Every verb that takes a password takes it the same way: lock and user-lock
// too, which once sent zeros whatever was given.
TEST_F(TagVerbsTest, EveryPasswordVerbTakesItFromTheSameSources) {
  // Access 11223344 and kill CAFEBABE. Lock and user-lock must send the access password taken from
  // KORVANE_PASSWORD.
  givePasswords("11223344", "CAFEBABE");
  const std::vector<std::string> env = {"KORVANE_PASSWORD=11223344"};
  ASSERT_EQ(korvane({"lock", "--epc", kEpcText, "--area", "user", "--mode", "secured"}, env).status,
            0);
  // Lock request: selector, area 4 (user), mode 2 (secured), then the password.
  EXPECT_EQ(requests(0x06).back(), request(0x06, concat({selector(), {4, 2}, hex("11223344")})));
  ASSERT_EQ(korvane({"user-lock", "--yes", "--epc", kEpcText, "--block", "1"}, env).status, 0);
  // The user-lock request puts the password before the block number.
  EXPECT_EQ(requests(0x0E).back(), request(0x0E, concat({selector(), hex("11223344"), {1}})));

  // No source on a pipe: zeros, for a kill too (which the reader refuses).
  const Result kill = korvane({"kill", "--yes", "--epc", kEpcText});
  // The reader refuses a zero kill password, giving exit status 1, but the request with zeros was
  // still sent.
  EXPECT_EQ(kill.status, 1) << kill.err;
  EXPECT_EQ(requests(0x05).back(), request(0x05, concat({selector(), kZero})));
  EXPECT_EQ(korvane({"protect", "set-any"}).status, 1);
  // protect set-any sends only the password, here zeros.
  EXPECT_EQ(requests(0x09).back(), request(0x09, kZero));

  // On a terminal each of them asks, without echo.
  const Result asked =
      korvaneOnTerminal({"lock", "--epc", kEpcText, "--area", "epc", "--mode", "secured"},
                        {{"access password (8 hex digits, Enter for 00000000): ", "11223344\n"}});
  // The typed answer is read without echo, so the password does not show in the terminal output.
  ASSERT_EQ(asked.status, 0) << asked.out;
  EXPECT_THAT(asked.out, Not(HasSubstr("11223344")));
  EXPECT_EQ(requests(0x06).back(), request(0x06, concat({selector(), {2, 2}, hex("11223344")})));
  // The prompt is matched by its end. A bare Enter takes the default the prompt names, so the read
  // carries zeros.
  const Result none =
      korvaneOnTerminal({"read", "--epc", kEpcText, "--bank", "tid", "--count", "1"},
                        {{"(8 hex digits, Enter for 00000000): ", "\n"}});
  ASSERT_EQ(none.status, 0) << none.out;
  EXPECT_EQ(requests(0x02).back(), request(0x02, concat({selector(), {2, 0, 1}, kZero})));
}

// Both malformed values give status 2 before any frame reaches the reader. The error names the
// source but never repeats the value.
TEST_F(TagVerbsTest, MalformedPasswordIsRefusedWithoutBeingRepeated) {
  const Result bad = korvane({"kill", "--yes", "--epc", kEpcText}, {"KORVANE_PASSWORD=SECRETXY"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.err, HasSubstr("kill password from KORVANE_PASSWORD is not hexadecimal"));
  EXPECT_THAT(bad.err, Not(HasSubstr("SECRETXY")));
  const Result shortOne = korvane({"kill", "--yes", "--epc", kEpcText}, {"KORVANE_PASSWORD=1234"});
  EXPECT_THAT(shortOne.err, HasSubstr("must be 8 hex digits"));
  EXPECT_TRUE(line->receivedFrames().empty());
}

// One irreversible case: the arguments without --yes, the confirmation prompt expected on a
// terminal, and the command code whose request shows the verb went through.
struct Irreversible {
  std::vector<std::string> args;
  const char *question;
  uint8_t command;
};

const std::string kIdText = "E004000000000001";
// Each lock area appears with a permanent mode, plus kill, user-lock and the 6B lock. The lock
// prompts differ by area, and the kill prompt keeps its double space.
const Irreversible kIrreversible[] = {
    {{"lock", "--epc", kEpcText, "--area", "tid", "--mode", "permanently-open"},
     "Set permanently writeable Confirmed? [y/N] ",
     0x06},
    {{"lock", "--epc", kEpcText, "--area", "access", "--mode", "permanently-open"},
     "Set permanently readable and writeable Confirmed? [y/N] ",
     0x06},
    {{"lock", "--epc", kEpcText, "--area", "user", "--mode", "never"},
     "Set never writeable Confirmed? [y/N] ",
     0x06},
    {{"lock", "--epc", kEpcText, "--area", "kill", "--mode", "never"},
     "Set never readable and writeable Confirmed? [y/N] ",
     0x06},
    {{"kill", "--epc", kEpcText}, "Kill the Tag  Confirmed? [y/N] ", 0x05},
    {{"user-lock", "--epc", kEpcText, "--block", "0"},
     "permanently Lock the user block Confirmed? [y/N] ",
     0x0E},
    {{"6b", "lock", "--id", kIdText, "--start", "12"},
     "permanently Lock the address Confirmed? [y/N] ",
     0x55},
};

TEST_F(TagVerbsTest, IrreversibleVerbsNeedYesWithoutATerminal) {
  field->add(sim::Iso6BTag::make(kId));
  for (const Irreversible &c : kIrreversible) {
    const Result refused = korvane(c.args);
    EXPECT_EQ(refused.status, 2) << c.question;
    EXPECT_THAT(refused.err, HasSubstr(" cannot be undone: confirm it with --yes when standard "
                                       "input is not a terminal\n"));
    // The refusal is a single line on standard error.
    EXPECT_EQ(lines(refused.err).size(), 1u);
    EXPECT_TRUE(line->receivedFrames().empty()) << c.question;

    std::vector<std::string> args = c.args;
    args.push_back("--yes");
    // The status is not checked here, because the kill with a zero password is refused by the
    // reader. Each verb must still send exactly one request.
    korvane(args, {"KORVANE_PASSWORD=00000000"});
    EXPECT_EQ(requests(c.command).size(), 1u) << c.question;
    // Cleared so the next case starts from an empty record of frames.
    line->clearReceivedFrames();
  }
  // The reversible modes ask nothing.
  EXPECT_EQ(korvane({"lock", "--epc", kEpcText, "--area", "epc", "--mode", "open"}).status, 0);
}

TEST_F(TagVerbsTest, OnATerminalIrreversibleVerbsAskFirstAndSendNothingUnlessYes) {
  field->add(sim::Iso6BTag::make(kId));
  for (const Irreversible &c : kIrreversible) {
    // Only y confirms; an n, an empty line and any other word all decline.
    for (const char *answer : {"n\n", "\n", "maybe\n"}) {
      const Result declined = korvaneOnTerminal(c.args, {{c.question, answer}});
      EXPECT_EQ(declined.status, 2) << c.question << declined.out;
      EXPECT_THAT(declined.out, HasSubstr(c.question));
      EXPECT_THAT(declined.out, HasSubstr("not confirmed: nothing sent"));
      EXPECT_TRUE(line->receivedFrames().empty()) << c.question;
    }
  }
  // Zero access password and kill password CAFEBABE. The run below gives CAFEBABE at the kill
  // prompt after confirming with y.
  givePasswords("00000000", "CAFEBABE");
  const Result run = korvaneOnTerminal(
      {"kill", "--epc", kEpcText},
      {{"Kill the Tag  Confirmed? [y/N] ", "y\n"}, {"kill password (8 hex digits", "CAFEBABE\n"}});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_THAT(run.out, Not(HasSubstr("CAFEBABE")));
  EXPECT_EQ(requests(0x05).back(), request(0x05, concat({selector(), hex("CAFEBABE")})));
  EXPECT_TRUE(tag().killed);
}

TEST_F(TagVerbsTest, EraseLockKillAndUserLock) {
  givePasswords("00000000", "CAFEBABE");
  field->updateG2(kEpc, [](sim::G2Tag &t) { t.user[0] = 0x77; });
  ASSERT_EQ(korvane({"erase", "--epc", kEpcText, "--bank", "user", "--count", "2"}).status, 0);
  // Erase request: selector, bank 3 (user), word 0, count 2, then the zero password.
  EXPECT_EQ(requests(0x07).back(), request(0x07, concat({selector(), {3, 0, 2}, kZero})));
  EXPECT_EQ(tag().user[0], 0);

  // No password source on a pipe means zeros are sent. They match the tag's zero access password,
  // so the lock takes effect.
  const Result lock = korvane({"lock", "--epc", kEpcText, "--area", "user", "--mode", "secured"});
  ASSERT_EQ(lock.status, 0) << lock.err;
  EXPECT_EQ(requests(0x06).back(), request(0x06, concat({selector(), {4, 2}, kZero})));
  // Area 4, as in the lock request, is the user bank's lock.
  EXPECT_EQ(tag().locks[4], sim::LockMode::SecuredOnly);

  ASSERT_EQ(korvane({"user-lock", "--yes", "--epc", kEpcText, "--block", "1"}).status, 0);
  EXPECT_EQ(requests(0x0E).back(), request(0x0E, concat({selector(), kZero, {1}})));
  EXPECT_TRUE(tag().lockedUserBlocks[1]);

  // A zero kill password: the reader's refusal, status 1.
  const Result zero = korvane({"kill", "--yes", "--epc", kEpcText}, {"KORVANE_PASSWORD=00000000"});
  EXPECT_EQ(zero.status, 1);
  EXPECT_EQ(zero.err,
            "korvane: COM5, reader 0xFF: DestroyCard_G2: 0x0A (Destroy Password Error Cannot be "
            "Zero)\n");
  const Result kill = korvane({"kill", "--yes", "--epc", kEpcText}, {"KORVANE_PASSWORD=CAFEBABE"});
  ASSERT_EQ(kill.status, 0) << kill.err;
  EXPECT_EQ(requests(0x05).back(), request(0x05, concat({selector(), hex("CAFEBABE")})));
  EXPECT_TRUE(tag().killed);
}

TEST_F(TagVerbsTest, TagErrorsAndMissingTags) {
  // The TID bank is locked against writes, so the tag's own error code comes back and the exit
  // status is 4.
  const Result locked = korvane({"write", "--epc", kEpcText, "--bank", "tid", "--data", "1234"});
  EXPECT_EQ(locked.status, 4);
  EXPECT_EQ(locked.err,
            "korvane: COM5, reader 0xFF: WriteCard_G2: 0xFC (Tag Return ErrorCode), tag error 0x04 "
            "(Memory Locked and unwritable)\n");
  // Word 5 is past the end of the TID bank, which is also a tag error with status 4.
  const Result past =
      korvane({"read", "--epc", kEpcText, "--bank", "tid", "--word", "5", "--count", "2"});
  EXPECT_EQ(past.status, 4);
  EXPECT_THAT(past.err, HasSubstr("tag error 0x03 (Memory out or pc not support)"));
  // No tag has EPC 1234, giving status 5 and the reader's no-tag status in the message.
  const Result none = korvane({"erase", "--epc", "1234", "--bank", "user", "--count", "1"});
  EXPECT_EQ(none.status, 5);
  EXPECT_EQ(none.err, "korvane: COM5, reader 0xFF: EraseCard_G2: 0xFB (No Tag Operable)\n");
  // The reader's own address once an answer gave it.
  const Result there =
      korvane({"--address", "00", "erase", "--epc", "1234", "--bank", "user", "--count", "1"});
  // --address 00 changes the reader address shown in the message.
  EXPECT_EQ(there.err, "korvane: COM5, reader 0x00: EraseCard_G2: 0xFB (No Tag Operable)\n");
}

TEST_F(TagVerbsTest, WriteEpcWritesTheTagInTheField) {
  const Result run = korvane({"write-epc", "--epc", "1111 2222"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(requests(0x01).size(), 1u);  // the check that one tag answers
  // Sent to the reader that answered the check, as every later command is.
  EXPECT_EQ(requests(0x04).back(),
            sim::requestFrame(0x00, 0x04, concat({{2}, kZero, hex("11112222")})));
  // The new EPC, four bytes written as word count 2 after the zero password, is what inventory
  // lists afterwards.
  const Result list = korvane({"inventory", "--format", "json"});
  EXPECT_EQ(Json::parse(list.out)[0]["epc"], "11112222");
}

TEST_F(TagVerbsTest, WriteEpcWritesNothingUnlessExactlyOneTagAnswersOrAnyTagIsGiven) {
  // Two more tags make three in the field.
  field->add(sim::G2Tag::make(hex("3000 0001")));
  field->add(sim::G2Tag::make(hex("3000 0002")));
  const Result three = korvane({"write-epc", "--epc", "1111 2222"});
  EXPECT_EQ(three.status, 2);
  EXPECT_EQ(three.err,
            "korvane: write-epc writes the one tag in the field, but 3 tags answer: nothing "
            "written (--any-tag writes whichever answers first)\n");
  // The run is refused before any write: there is no 0x04 request, and the first tag keeps kEpc.
  EXPECT_TRUE(requests(0x04).empty());
  EXPECT_EQ(field->g2Tags().front().epc(), kEpc);

  // --any-tag writes whichever tag answers first, here the first in the field.
  const Result any = korvane({"write-epc", "--any-tag", "--epc", "1111 2222"});
  ASSERT_EQ(any.status, 0) << any.err;
  EXPECT_EQ(requests(0x04).size(), 1u);
  EXPECT_EQ(field->g2Tags().front().epc(), hex("1111 2222"));

  // The tag list is copied first, because removeG2 changes the field being walked.
  for (const sim::G2Tag &tag : std::vector<sim::G2Tag>(field->g2Tags())) field->removeG2(tag.epc());
  const Result none = korvane({"write-epc", "--epc", "1111 2222"});
  // An empty field is "no tag", as for the other verbs.
  EXPECT_EQ(none.status, 5);
  EXPECT_THAT(none.err, HasSubstr("0xFB"));
  // Still only the one earlier write request, since the empty field stopped the run before any
  // write.
  EXPECT_EQ(requests(0x04).size(), 1u);
}

TEST_F(TagVerbsTest, ReadProtectionSetCheckAndReset) {
  givePasswords("11223344");
  const std::vector<std::string> env = {"KORVANE_PASSWORD=11223344"};
  // protect check sends its command with no data and reports whether the field answers as
  // protected.
  auto check = [&] {
    const Result run = korvane({"protect", "check", "--format", "json"});
    EXPECT_EQ(run.status, 0) << run.err;
    return Json::parse(run.out)["protected"].get<bool>();
  };
  EXPECT_FALSE(check());
  // protect set names the tag by selector and sends the access password.
  ASSERT_EQ(korvane({"protect", "set", "--epc", kEpcText}, env).status, 0);
  EXPECT_EQ(requests(0x08).back(), request(0x08, concat({selector(), hex("11223344")})));
  EXPECT_TRUE(check());
  EXPECT_EQ(requests(0x0B).back(), request(0x0B));
  // A second set on the protected tag is refused by the reader, giving status 1 and error 0x0D.
  const Result again = korvane({"protect", "set-any"}, env);
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.err, HasSubstr("0x0D (Tag is protected,cannot set it again)"));
  EXPECT_EQ(requests(0x09).back(), request(0x09, hex("11223344")));
  // reset sends the password alone, and the check afterwards finds no protection.
  ASSERT_EQ(korvane({"protect", "reset"}, env).status, 0);
  EXPECT_EQ(requests(0x0A).back(), request(0x0A, hex("11223344")));
  EXPECT_FALSE(check());
}

TEST_F(TagVerbsTest, EasSetWatchAndClear) {
  givePasswords("11223344");
  const std::vector<std::string> env = {"KORVANE_PASSWORD=11223344"};
  ASSERT_EQ(korvane({"eas", "set", "--epc", kEpcText}, env).status, 0);
  // EAS request: selector, password, then 1 to set the flag.
  EXPECT_EQ(requests(0x0C).back(), request(0x0C, concat({selector(), hex("11223344"), {1}})));
  EXPECT_TRUE(tag().eas);
  // watch polls 0x0D repeatedly but prints only when the alarm changes, so one second gives a
  // single line.
  const Result watch = korvane({"eas", "watch", "--seconds", "1", "--format", "json"});
  ASSERT_EQ(watch.status, 0) << watch.err;
  const auto events = lines(watch.out);
  ASSERT_EQ(events.size(), 1u) << watch.out;  // one line per change only
  EXPECT_EQ(Json::parse(events[0])["alarm"], true);
  EXPECT_GE(requests(0x0D).size(), 2u);
  // Booleans read the same in CSV as in JSON.
  const auto csv = lines(korvane({"eas", "watch", "--seconds", "0.5", "--format", "csv"}).out);
  ASSERT_EQ(csv.size(), 2u);
  EXPECT_EQ(csv[0], "time,alarm");
  EXPECT_TRUE(csv[1].ends_with(",true")) << csv[1];
  // A trailing 0 in the same request clears the flag.
  ASSERT_EQ(korvane({"eas", "clear", "--epc", kEpcText}, env).status, 0);
  EXPECT_EQ(requests(0x0C).back(), request(0x0C, concat({selector(), hex("11223344"), {0}})));
  EXPECT_FALSE(tag().eas);
  // With no alarm, the single line printed ends in quiet.
  const Result quiet = korvane({"eas", "watch", "--seconds", "1"});
  ASSERT_EQ(lines(quiet.out).size(), 1u) << quiet.out;
  EXPECT_TRUE(quiet.out.ends_with("  quiet\n")) << quiet.out;
}

TEST_F(TagVerbsTest, Iso6BInventoryReadWriteAndLocks) {
  field->add(sim::Iso6BTag::make(kId));
  field->add(sim::Iso6BTag::make(hex("E004 0000 0000 0002")));
  // Bytes 8 and 9 of the first tag hold 41 42, the content the condition below looks for.
  field->update6B(kId, [](sim::Iso6BTag &t) { t.memory[8] = 0x41, t.memory[9] = 0x42; });
  const Result one = korvane({"6b", "inventory"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "id\nE004000000000001\n");
  EXPECT_EQ(requests(0x50).back(), request(0x50));

  // Condition equal from byte 8 with content 4142 matches only the first tag.
  const Result matching = korvane({"6b", "inventory", "--condition", "equal", "--start", "8",
                                   "--content", "4142", "--format", "json"});
  ASSERT_EQ(matching.status, 0) << matching.err;
  EXPECT_EQ(Json::parse(matching.out), Json::parse(R"([{"id":"E004000000000001"}])"));
  // The mask picks the bytes given.
  EXPECT_EQ(requests(0x51).back(), request(0x51, hex("00 08 C0 4142 0000 0000 0000")));

  const std::string id = "E004000000000001";
  // Writes 5A5B at byte 12 of the first tag.
  ASSERT_EQ(korvane({"6b", "write", "--id", id, "--start", "12", "--data", "5A5B"}).status, 0);
  EXPECT_EQ(requests(0x53).back().size(), 2u + 19 + 1);  // data, then six unused bytes
  // Bytes 8 to 13 read back as 4142 set above, two zero bytes, then 5A5B just written.
  const Result read = korvane({"6b", "read", "--id", id, "--start", "8", "--count", "6"});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_THAT(read.out, HasSubstr("data   414200005A5B\n"));
  // 6B read request: start address, id, then byte count.
  EXPECT_EQ(requests(0x52).back(), request(0x52, concat({{8}, kId, {6}})));

  // Locks byte 12. check-lock then reports it locked, and a later write there is refused with
  // reader status 0x10 and exit 1.
  ASSERT_EQ(korvane({"6b", "lock", "--yes", "--id", id, "--start", "12"}).status, 0);
  EXPECT_EQ(requests(0x55).back(), request(0x55, concat({{12}, kId})));
  const Result state =
      korvane({"6b", "check-lock", "--id", id, "--start", "12", "--format", "json"});
  EXPECT_EQ(Json::parse(state.out)["locked"], true);
  const Result refused = korvane({"6b", "write", "--id", id, "--start", "12", "--data", "00"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("WriteCard_6B: 0x10 (There is some locked bytes,write fail)"));
}

TEST_F(TagVerbsTest, Iso6BConditionListsTagsOfEveryAnswerFrame) {
  for (int n = 0; n < 40; ++n)  // 31 IDs to an answer: two frames
    field->add(sim::Iso6BTag::make(concat({hex("E004 0000 0000 00"), {static_cast<uint8_t>(n)}})));
  // No content: mask 0, every tag is equal.
  const Result run = korvane({"6b", "inventory", "--condition", "equal", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json ids = Json::parse(run.out);
  ASSERT_EQ(ids.size(), 40u);
  // The fortieth tag, n = 39, ends in 0x27, which shows the second answer frame was read too.
  EXPECT_EQ(ids[39]["id"], "E004000000000027");
  // One 0x51 request brought both frames: condition 0, start 0, mask 0 and eight zero content
  // bytes.
  EXPECT_EQ(requests(0x51),
            (std::vector<Bytes>{request(0x51, concat({hex("00 00 00"), Bytes(8, 0)}))}));
}

TEST_F(TagVerbsTest, WorkModeAndWiegandKeepWhatIsNotGiven) {
  const Result set = korvane({"workmode", "set", "--mode", "active", "--area", "epc", "--start",
                              "2", "--count", "6", "--format", "json"});
  ASSERT_EQ(set.status, 0) << set.err;
  // Read first, to keep what is not given; then written to the answering address.
  EXPECT_EQ(requests(0x36).front(), request(0x36));
  EXPECT_EQ(requests(0x35).back(), sim::requestFrame(0x00, 0x35, hex("01 02 01 02 06 00")));
  const Json after = Json::parse(set.out);
  EXPECT_EQ(after["mode"], "active");
  EXPECT_EQ(after["output"], "serial");
  EXPECT_EQ(after["area"], "epc");

  // 34 bits, lsb order and pulse width 20, which appears as 0x14 in the request.
  const Result wiegand =
      korvane({"wiegand", "set", "--bits", "34", "--order", "lsb", "--pulse-width", "20"});
  ASSERT_EQ(wiegand.status, 0) << wiegand.err;
  EXPECT_EQ(requests(0x34).back(), sim::requestFrame(0x00, 0x34, hex("03 00 14 0F")));
  // workmode get shows the Wiegand settings just written.
  const Result get = korvane({"workmode", "get"});
  EXPECT_THAT(get.out, HasSubstr("wiegand_format    34-lsb\n"));
  EXPECT_THAT(get.out, HasSubstr("pulse_width       20\n"));
}

TEST_F(TagVerbsTest, MonitorTellsAtOnceWhenTheReaderSendsNothingByItself) {
  const Result answer = korvane({"monitor", "--seconds", "1"});  // answer mode: the default
  // Answer mode is not an error: status 0, nothing on standard output, and a hint on standard
  // error saying how to switch.
  EXPECT_EQ(answer.status, 0) << answer.err;
  EXPECT_EQ(answer.out, "");
  EXPECT_EQ(answer.err,
            "korvane: COM5, reader 0x00: the reader is in answer mode, not active mode, and sends "
            "nothing by itself; set it with: korvane workmode set --mode active --output serial\n");
  // Active mode with Wiegand output, so the hint points to the output setting instead.
  sim::WorkModeSettings wiegand;
  wiegand.workMode[0] = 1;
  wiegand.workMode[1] = 0;  // Wiegand output
  workMode->setSettings(wiegand);
  EXPECT_THAT(korvane({"monitor", "--seconds", "1"}).err,
              HasSubstr("reports on its Wiegand output, not on this line; set it with: korvane "
                        "workmode set --output serial\n"));
}

TEST_F(TagVerbsTest, MonitorShowsActiveModeReports) {
  sim::WorkModeSettings active;
  active.workMode[0] = 1;
  // A report every 200 ms, so several fall within a one-second run.
  active.reportIntervalMs = 200;
  workMode->setSettings(active);
  const Result raw = korvane({"monitor", "--seconds", "1"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  ASSERT_FALSE(raw.out.empty());
  // One report: Len, Adr, EE, 00, the EPC, CRC.
  EXPECT_THAT(raw.out, HasSubstr("11 00 EE 00 E2 00 34 12 01 23 45 67 89 AB CD EF"));
  // monitor only listens and sends no command to the reader.
  EXPECT_TRUE(commands().empty());

  const Result frames = korvane({"monitor", "--frames", "--seconds", "1", "--format", "json"});
  ASSERT_EQ(frames.status, 0) << frames.err;
  const auto reports = lines(frames.out);
  // At least two reports arrive in one second at 200 ms apart, and each carries the EPC and reader
  // address 0.
  ASSERT_GE(reports.size(), 2u);
  for (const auto &report : reports) {
    EXPECT_EQ(Json::parse(report)["data"], kEpcText);
    EXPECT_EQ(Json::parse(report)["address"], 0);
  }
}

}  // namespace
}  // namespace korvane::testing
