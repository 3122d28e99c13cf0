// SPDX-License-Identifier: MIT
// EPC C1G2 tag operations other than inventory.
#include <iostream>
#include <optional>
#include <thread>

#include "command_layouts.h"
#include "korvane_domain.h"
#include "verbs.h"

namespace korvane::cli {

namespace {

// Converts the library's string_view names to strings for addChoice and for the printed records.
std::vector<std::string> choices(const std::vector<std::string_view> &names) {
  return {names.begin(), names.end()};
}
const std::vector<std::string> kBanks = choices(korvane::bankNames());
const std::vector<std::string> kAreas = choices(korvane::lockAreaNames());
const std::vector<std::string> kModes = choices(korvane::lockModeNames());
// These are positions in kModes. lockQuestion tells mode 1 apart from every other mode.
constexpr int kPermanentlyOpen = 1, kNever = 3;
constexpr int kFirstBankArea = 2;  // kill and access are the password areas

// The tag a command addresses: its EPC, optionally narrowed by a mask.
struct TargetOptions {
  std::string epc;
  // Both stay kUnset until given, and target() accepts both or neither.
  long maskAddr = kUnset, maskLen = kUnset;
};

struct Target {
  korvane::Epc epc;
  std::optional<korvane::Mask> mask;
  // Returns two bytes, the mask's address and length, when a mask is given. write() passes only
  // whether a mask exists to the layout.
  size_t maskBytes() const { return mask ? 2 : 0; }
};

// The mask options come from the catalogue under the verb's own operation name.
void addTarget(CLI::App *verb, TargetOptions &options, std::string_view operation) {
  verb->add_option("--epc", options.epc, "EPC of the tag, hex (1 to 31 words)")
      ->type_name("HEX")
      ->required();
  addArgument(verb, operation, "mask-addr", options.maskAddr);
  addArgument(verb, operation, "mask-len", options.maskLen);
}

Target target(const TargetOptions &options) {
  Target out;
  out.epc = korvane::Epc(parseEpc(options.epc));
  // Example: --mask-addr 32 without --mask-len is rejected, while giving neither sends no mask.
  if ((options.maskAddr == kUnset) != (options.maskLen == kUnset))
    throw InputError("a mask needs both --mask-addr and --mask-len");
  if (options.maskAddr != kUnset)
    out.mask = korvane::Mask{static_cast<uint8_t>(options.maskAddr),
                             static_cast<uint8_t>(options.maskLen)};
  return out;
}

korvane::Bank bankOf(int choice) {
  return static_cast<korvane::Bank>(choice);  // kBanks is in code order
}

// The extra fields follow "done" and "epc" in the order given.
void printDone(Context &ctx, const std::string &what, const Target &t,
               std::vector<Field> extra = {}) {
  std::vector<Field> fields = {{"done", what}, {"epc", t.epc.hex()}};
  fields.insert(fields.end(), extra.begin(), extra.end());
  printRecord(ctx.format(), fields);
}

struct MemoryOptions {
  TargetOptions target;
  int bank = -1;
  long word = 0, count = kUnset;
  std::string data;
  bool block = false;
};

int read(Context &ctx, const MemoryOptions &o) {
  Target t = target(o.target);
  Password password = ctx.password();
  // word and count are narrowed to one byte each, and the password is obtained before the request.
  const Bytes data = ctx.reader().read(t.epc, bankOf(o.bank), static_cast<uint8_t>(o.word),
                                       static_cast<uint8_t>(o.count), password, t.mask);
  printRecord(ctx.format(), {{"epc", t.epc.hex()},
                             {"bank", kBanks[static_cast<size_t>(o.bank)]},
                             {"word", o.word},
                             {"count", o.count},
                             {"data", korvane::hexText(data)}});
  return exitcode::kOk;
}

int write(Context &ctx, const MemoryOptions &o) {
  Target t = target(o.target);
  Bytes data = bytesFromHex(o.data, "--data");
  // Data must be whole words: 6 bytes (12 hex digits) is 3 words, while 5 bytes is rejected.
  if (data.empty() || data.size() % 2 != 0)
    throw InputError("--data must be whole 16-bit words (a multiple of 4 hex digits)");
  // The room depends on the EPC length and on whether a mask is sent, since all share one request.
  // It is compared in bytes and reported in words.
  const size_t room =
      korvane::layout::dataRoom(korvane::cmd::kWriteCardG2, t.epc.size(), t.maskBytes() > 0);
  if (data.size() > room)
    throw InputError("--data is " + std::to_string(data.size() / 2) + " words; with this EPC " +
                     "one request takes at most " + std::to_string(room / 2));
  Password password = ctx.password();
  korvane::Reader &reader = ctx.reader();
  // --block selects writeBlock. Both calls take the same arguments.
  if (o.block)
    reader.writeBlock(t.epc, bankOf(o.bank), static_cast<uint8_t>(o.word), data, password, t.mask);
  else
    reader.write(t.epc, bankOf(o.bank), static_cast<uint8_t>(o.word), data, password, t.mask);
  printDone(ctx, "written", t,
            {{"bank", kBanks[static_cast<size_t>(o.bank)]},
             {"word", o.word},
             {"count", data.size() / 2}});
  return exitcode::kOk;
}

int erase(Context &ctx, const MemoryOptions &o) {
  Target t = target(o.target);
  Password password = ctx.password();
  ctx.reader().erase(t.epc, bankOf(o.bank), static_cast<uint8_t>(o.word),
                     static_cast<uint8_t>(o.count), password, t.mask);
  printDone(ctx, "erased", t,
            {{"bank", kBanks[static_cast<size_t>(o.bank)]}, {"word", o.word}, {"count", o.count}});
  return exitcode::kOk;
}

struct LockOptions {
  TargetOptions target;
  int area = -1, mode = -1;
  bool yes = false;
};

// The program's own question for each lock for good.
std::string lockQuestion(int area, int mode) {
  // Areas before kFirstBankArea are the passwords, so their question also mentions reading.
  // Example: area 3 with mode 3 gives "Set never writeable Confirmed?".
  const bool password = area < kFirstBankArea;
  if (mode == kPermanentlyOpen)
    return password ? "Set permanently readable and writeable Confirmed?"
                    : "Set permanently writeable Confirmed?";
  return password ? "Set never readable and writeable Confirmed?"
                  : "Set never writeable Confirmed?";
}

int lock(Context &ctx, const LockOptions &o) {
  Target t = target(o.target);
  const std::string &mode = kModes[static_cast<size_t>(o.mode)];
  // Asks only for the modes that domain::isIrreversible names, and asks before the password is
  // read or the reader is used.
  if (domain::isIrreversible("lock", mode))
    ctx.confirm("lock --mode " + mode, lockQuestion(o.area, o.mode), o.yes);
  Password password = ctx.password();
  const auto area = static_cast<korvane::LockArea>(o.area);
  const auto lockMode = static_cast<korvane::LockMode>(o.mode);
  // The same test chooses the overload that carries korvane::irreversible, so only the confirmed
  // modes take it.
  if (domain::isIrreversible("lock", mode))
    ctx.reader().lock(t.epc, area, lockMode, password, t.mask, korvane::irreversible);
  else
    ctx.reader().lock(t.epc, area, lockMode, password, t.mask);
  printDone(ctx, "locked", t,
            {{"area", kAreas[static_cast<size_t>(o.area)]},
             {"mode", kModes[static_cast<size_t>(o.mode)]}});
  return exitcode::kOk;
}

struct KillOptions {
  TargetOptions target;
  bool yes = false;
};

int kill(Context &ctx, const KillOptions &o) {
  Target t = target(o.target);
  if (domain::isIrreversible("kill")) ctx.confirm("kill", "Kill the Tag  Confirmed?", o.yes);
  // Asks for the password under the label "kill password".
  Password password = ctx.password("kill password");
  ctx.reader().kill(t.epc, password, t.mask, korvane::irreversible);
  printDone(ctx, "killed", t);
  return exitcode::kOk;
}

struct WriteEpcOptions {
  std::string epc;
  bool anyTag = false;
};

int writeEpc(Context &ctx, const WriteEpcOptions &o) {
  // Built only so printDone can show the EPC that was written.
  Target t;
  t.epc = korvane::Epc(parseEpc(o.epc, "new EPC"));
  Password password = ctx.password();
  // --any-tag uses the anyTag overload. Otherwise the error-code overload is used so that
  // several_tags can be told apart from other failures.
  if (o.anyTag) {
    ctx.reader().writeEpc(t.epc, password, korvane::anyTag);
  } else {
    std::error_code ec;
    ctx.reader().writeEpc(t.epc, password, ec);
    if (ec == korvane::errc::several_tags) {
      // Nothing was written; the count is for the message only.
      const size_t count = ctx.reader().inventory().size();
      throw InputError("write-epc writes the one tag in the field, but " + std::to_string(count) +
                       " tags answer: nothing written (--any-tag writes whichever answers first)");
    }
    // Any other failure is thrown as korvane::Error, named after the command.
    if (ec) throw korvane::Error("WriteEPC_G2", ec);
  }
  printDone(ctx, "epc written", t);
  return exitcode::kOk;
}

int protectSet(Context &ctx, const TargetOptions &o) {
  Target t = target(o);
  Password password = ctx.password();
  ctx.reader().setReadProtection(t.epc, password, t.mask);
  printDone(ctx, "protected", t);
  return exitcode::kOk;
}

// Takes no target: true protects every tag that has the password, and false removes the
// protection.
int protectAll(Context &ctx, bool set) {
  Password password = ctx.password();
  if (set)
    ctx.reader().setReadProtectionAll(password);
  else
    ctx.reader().removeReadProtection(password);
  printRecord(ctx.format(), {{"done", set ? "protected" : "unprotected"}});
  return exitcode::kOk;
}

int protectCheck(Context &ctx) {
  const bool isProtected = ctx.reader().isReadProtected();
  printRecord(ctx.format(), {{"protected", isProtected}});
  return exitcode::kOk;
}

int easSet(Context &ctx, const TargetOptions &o, bool on) {
  Target t = target(o);
  Password password = ctx.password();
  ctx.reader().setEas(t.epc, on, password, t.mask);
  printDone(ctx, on ? "eas set" : "eas cleared", t);
  return exitcode::kOk;
}

// Prints a line whenever the alarm comes or goes.
int easWatch(Context &ctx, double seconds) {
  // Installed before the loop so that stopRequested() can end it.
  installStopHandler();
  korvane::Reader &reader = ctx.reader();
  const auto start = std::chrono::steady_clock::now();
  // -1 matches neither 0 nor 1, so the first reading is always printed and is the one passed to
  // printLine as first.
  int last = -1;
  while (!stopRequested()) {
    bool sounding = false;
    try {
      sounding = reader.easAlarm();  // no tag in the field: quiet
    } catch (const korvane::Error &) {
      // An error raised once a stop was requested ends the watch like the stop itself. Any other
      // error propagates.
      if (stopRequested()) break;
      throw;
    }
    const int alarm = sounding ? 1 : 0;
    if (alarm != last) {
      const std::string time = isoTime(WallClock::now());
      if (ctx.format() == Format::Text)
        std::cout << time << (alarm ? "  alarm" : "  quiet") << std::endl;
      else
        printLine(ctx.format(), {{"time", time}, {"alarm", alarm == 1}}, last < 0);
      last = alarm;
    }
    // seconds is 0 by default, which means no limit. Example: --seconds 2.5 returns kOk at the
    // first check after 2.5 s.
    if (seconds > 0 &&
        std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(seconds))
      return exitcode::kOk;
    // Polls about five times a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return signalStatus(seconds == 0);
}

struct UserLockOptions {
  TargetOptions target;
  long block = kUnset;
  bool yes = false;
};

int userLock(Context &ctx, const UserLockOptions &o) {
  Target t = target(o.target);
  if (domain::isIrreversible("user-lock"))
    ctx.confirm("user-lock", "permanently Lock the user block Confirmed?", o.yes);
  Password password = ctx.password();
  // The block number is narrowed to one byte. Its range comes from the catalogue entry for
  // "user-lock".
  ctx.reader().lockUserBlock(t.epc, static_cast<uint8_t>(o.block), password, t.mask,
                             korvane::irreversible);
  printDone(ctx, "user block locked", t, {{"block", o.block}});
  return exitcode::kOk;
}

// Shared by read, write and erase. Only read and erase add a count, since write takes its length
// from --data.
void addMemoryOptions(CLI::App *verb, MemoryOptions &o, std::string_view operation) {
  addTarget(verb, o.target, operation);
  addArgument(verb, operation, "bank", o.bank);
  addArgument(verb, operation, "word", o.word);
}

}  // namespace

CLI::Option *addYes(CLI::App *verb, bool &yes) {
  return verb->add_flag("--yes", yes,
                        "go ahead without asking (needed when standard input is not a terminal)");
}

// Each option struct lives in a shared_ptr captured by its action, because CLI11 fills the fields
// by reference during parsing, after registration.
void addG2Verbs(CLI::App &app, Registry &registry) {
  {
    auto o = std::make_shared<MemoryOptions>();
    CLI::App *verb = app.add_subcommand("read", "read words of a tag's bank");
    addMemoryOptions(verb, *o, "read");
    addArgument(verb, "read", "count", o->count);
    registry.add(verb, [o](Context &ctx) { return read(ctx, *o); });
  }
  {
    auto o = std::make_shared<MemoryOptions>();
    CLI::App *verb = app.add_subcommand("write", "write words into a tag's bank");
    addMemoryOptions(verb, *o, "write");
    verb->add_option("--data", o->data, "words to write, hex")->type_name("HEX")->required();
    verb->add_flag("--block", o->block, "use the block write command");
    registry.add(verb, [o](Context &ctx) { return write(ctx, *o); });
  }
  {
    auto o = std::make_shared<MemoryOptions>();
    CLI::App *verb = app.add_subcommand("erase", "erase words of a tag's bank");
    addMemoryOptions(verb, *o, "erase");
    addArgument(verb, "erase", "count", o->count);
    registry.add(verb, [o](Context &ctx) { return erase(ctx, *o); });
  }
  {
    auto o = std::make_shared<LockOptions>();
    CLI::App *verb = app.add_subcommand(
        "lock",
        "lock or unlock a password or bank of a tag; permanently-open and never are for good and "
        "are confirmed first");
    addTarget(verb, o->target, "lock");
    addArgument(verb, "lock", "area", o->area);
    addArgument(verb, "lock", "mode", o->mode);
    addYes(verb, o->yes);
    registry.add(verb, [o](Context &ctx) { return lock(ctx, *o); });
  }
  {
    auto o = std::make_shared<KillOptions>();
    CLI::App *verb = app.add_subcommand(
        "kill", "kill a tag for good (needs its kill password; confirmed first)");
    addTarget(verb, o->target, "kill");
    addYes(verb, o->yes);
    registry.add(verb, [o](Context &ctx) { return kill(ctx, *o); });
  }
  {
    auto o = std::make_shared<WriteEpcOptions>();
    CLI::App *verb = app.add_subcommand(
        "write-epc",
        "write a new EPC into the one tag in the field (checked by an inventory first)");
    verb->add_option("--epc", o->epc, "the new EPC, hex")->type_name("HEX")->required();
    verb->add_flag("--any-tag", o->anyTag,
                   "skip the check: write whichever tag answers first, however many there are");
    registry.add(verb, [o](Context &ctx) { return writeEpc(ctx, *o); });
  }
  {
    CLI::App *protect = app.add_subcommand("protect", "read protection");
    protect->require_subcommand(1);
    auto o = std::make_shared<TargetOptions>();
    CLI::App *set = protect->add_subcommand("set", "protect one tag");
    addTarget(set, *o, "protect set");
    registry.add(set, [o](Context &ctx) { return protectSet(ctx, *o); });
    // set-any and reset take no options, so their actions capture nothing.
    registry.add(protect->add_subcommand("set-any", "protect every tag that has the password"),
                 [](Context &ctx) { return protectAll(ctx, true); });
    registry.add(protect->add_subcommand("reset", "unprotect every tag that has the password"),
                 [](Context &ctx) { return protectAll(ctx, false); });
    // protectCheck already has the Action signature, so it is registered directly.
    registry.add(protect->add_subcommand("check", "whether a protected tag is in the field"),
                 protectCheck);
  }
  {
    CLI::App *eas = app.add_subcommand("eas", "EAS alarm bit");
    eas->require_subcommand(1);
    auto on = std::make_shared<TargetOptions>();
    CLI::App *set = eas->add_subcommand("set", "set a tag's alarm bit");
    addTarget(set, *on, "eas set");
    registry.add(set, [on](Context &ctx) { return easSet(ctx, *on, true); });
    auto off = std::make_shared<TargetOptions>();
    CLI::App *clear = eas->add_subcommand("clear", "clear a tag's alarm bit");
    addTarget(clear, *off, "eas clear");
    registry.add(clear, [off](Context &ctx) { return easSet(ctx, *off, false); });
    // Starts at 0 so that watch without --seconds runs until stopped. addSeconds checks only typed
    // values, which must be above 0.
    auto seconds = std::make_shared<double>(0);
    CLI::App *watch = eas->add_subcommand(
        "watch", "print a line whenever the alarm comes or goes (Ctrl-C stops)");
    addSeconds(watch, "--seconds", *seconds, "stop after this many seconds");
    registry.add(watch, [seconds](Context &ctx) { return easWatch(ctx, *seconds); });
  }
  {
    auto o = std::make_shared<UserLockOptions>();
    CLI::App *verb =
        app.add_subcommand("user-lock", "lock a user-memory block for good (confirmed first)");
    addTarget(verb, o->target, "user-lock");
    addArgument(verb, "user-lock", "block", o->block);
    addYes(verb, o->yes);
    registry.add(verb, [o](Context &ctx) { return userLock(ctx, *o); });
  }
}

}  // namespace korvane::cli
