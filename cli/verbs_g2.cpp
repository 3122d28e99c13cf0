// EPC C1G2 tag operations other than inventory.
#include <iostream>
#include <thread>

#include "Korvane.h"
#include "verbs.h"

namespace korvane::cli {

namespace {

const std::vector<std::vector<std::string>> kBanks = {
    {"password", "reserved"}, {"epc"}, {"tid"}, {"user"}};

// The tag a command addresses: its EPC, optionally narrowed by a mask.
struct TargetOptions {
  std::string epc, maskAddr, maskLen;
};

struct Target {
  Bytes epc;
  unsigned char maskAddr = 0, maskLen = 0, maskFlag = 0;
  size_t maskBytes() const { return maskFlag == 1 ? 2 : 0; }
};

void addTarget(CLI::App *verb, TargetOptions &options) {
  verb->add_option("--epc", options.epc, "EPC of the tag, hex (1 to 31 words)")->required();
  verb->add_option("--mask-addr", options.maskAddr, "first EPC byte compared (with --mask-len)");
  verb->add_option("--mask-len", options.maskLen, "number of EPC bytes compared");
}

Target target(const TargetOptions &options) {
  Target out;
  out.epc = parseEpc(options.epc);
  if (options.maskAddr.empty() != options.maskLen.empty())
    throw InputError("a mask needs both --mask-addr and --mask-len");
  if (!options.maskAddr.empty()) {
    out.maskAddr = static_cast<unsigned char>(parseNumber(options.maskAddr, "--mask-addr", 0, 255));
    out.maskLen = static_cast<unsigned char>(parseNumber(options.maskLen, "--mask-len", 0, 255));
    out.maskFlag = 1;
  }
  return out;
}

unsigned char epcLength(const Target &t) {
  return static_cast<unsigned char>(t.epc.size());
}

void printDone(Context &ctx, const std::string &what, const Target &t,
               std::vector<std::pair<std::string, Json>> extra = {}) {
  std::vector<std::pair<std::string, Json>> fields = {{"done", what}, {"epc", hexString(t.epc)}};
  fields.insert(fields.end(), extra.begin(), extra.end());
  printRecord(ctx.format(), fields);
}

struct MemoryOptions {
  TargetOptions target;
  std::string bank, word = "0", count, data;
  bool block = false;
};

int read(Context &ctx, const MemoryOptions &o) {
  Target t = target(o.target);
  const unsigned bank = parseBank(o.bank);
  const unsigned word = parseNumber(o.word, "--word", 0, 255);
  // An answer carries at most 125 words.
  const unsigned count = parseNumber(o.count, "--count", 1, 125);
  Password password = ctx.password(false);
  unsigned char data[256] = {};
  int error = -1;
  const int port = ctx.port();
  ctx.check("ReadCard_G2",
            ReadCard_G2(ctx.address(), t.epc.data(), static_cast<unsigned char>(bank),
                        static_cast<unsigned char>(word), static_cast<unsigned char>(count),
                        password.data(), t.maskAddr, t.maskLen, t.maskFlag, data, epcLength(t),
                        &error, port),
            error);
  printRecord(ctx.format(), {{"epc", hexString(t.epc)},
                             {"bank", bankName(bank)},
                             {"word", word},
                             {"count", count},
                             {"data", hexString(data, count * 2)}});
  return exitcode::kOk;
}

int write(Context &ctx, const MemoryOptions &o) {
  Target t = target(o.target);
  const unsigned bank = parseBank(o.bank);
  const unsigned word = parseNumber(o.word, "--word", 0, 255);
  Bytes data = parseHex(o.data, "--data");
  if (data.empty() || data.size() % 2 != 0)
    throw InputError("--data must be whole 16-bit words (a multiple of 4 hex digits)");
  // The request's length byte holds EPC + data + 12 (+ 2 with a mask).
  const size_t room = 255 - 12 - t.maskBytes() - t.epc.size();
  if (data.size() > room)
    throw InputError("--data is " + std::to_string(data.size() / 2) + " words; with this EPC " +
                     "one request takes at most " + std::to_string(room / 2));
  Password password = ctx.password(false);
  int error = -1;
  const int port = ctx.port();
  const auto call = o.block ? WriteBlock_G2 : WriteCard_G2;
  ctx.check(
      o.block ? "WriteBlock_G2" : "WriteCard_G2",
      call(ctx.address(), t.epc.data(), static_cast<unsigned char>(bank),
           static_cast<unsigned char>(word), static_cast<unsigned char>(data.size()), data.data(),
           password.data(), t.maskAddr, t.maskLen, t.maskFlag, 0, epcLength(t), &error, port),
      error);
  printDone(ctx, "written", t,
            {{"bank", bankName(bank)}, {"word", word}, {"count", data.size() / 2}});
  return exitcode::kOk;
}

int erase(Context &ctx, const MemoryOptions &o) {
  Target t = target(o.target);
  const unsigned bank = parseBank(o.bank);
  const unsigned word = parseNumber(o.word, "--word", 0, 255);
  const unsigned count = parseNumber(o.count, "--count", 1, 255);
  Password password = ctx.password(false);
  int error = -1;
  const int port = ctx.port();
  ctx.check(
      "EraseCard_G2",
      EraseCard_G2(ctx.address(), t.epc.data(), static_cast<unsigned char>(bank),
                   static_cast<unsigned char>(word), static_cast<unsigned char>(count),
                   password.data(), t.maskAddr, t.maskLen, t.maskFlag, epcLength(t), &error, port),
      error);
  printDone(ctx, "erased", t, {{"bank", bankName(bank)}, {"word", word}, {"count", count}});
  return exitcode::kOk;
}

struct LockOptions {
  TargetOptions target;
  std::string area, mode;
};

const std::vector<std::vector<std::string>> kAreas = {
    {"kill", "kill-password"}, {"access", "access-password"}, {"epc"}, {"tid"}, {"user"}};
const std::vector<std::vector<std::string>> kModes = {
    {"open"}, {"permanently-open", "permanent"}, {"secured", "secured-only"}, {"never"}};

int lock(Context &ctx, const LockOptions &o) {
  Target t = target(o.target);
  const unsigned area = parseChoice(o.area, "area", kAreas);
  const unsigned mode = parseChoice(o.mode, "lock mode", kModes);
  Password password = ctx.password(false);
  int error = -1;
  const int port = ctx.port();
  ctx.check("SetCardProtect_G2",
            SetCardProtect_G2(ctx.address(), t.epc.data(), static_cast<unsigned char>(area),
                              static_cast<unsigned char>(mode), password.data(), t.maskAddr,
                              t.maskLen, t.maskFlag, epcLength(t), &error, port),
            error);
  printDone(ctx, "locked", t, {{"area", kAreas[area].front()}, {"mode", kModes[mode].front()}});
  return exitcode::kOk;
}

int kill(Context &ctx, const TargetOptions &o) {
  Target t = target(o);
  Password password = ctx.password(true, "kill password");
  int error = -1;
  const int port = ctx.port();
  ctx.check("DestroyCard_G2",
            DestroyCard_G2(ctx.address(), t.epc.data(), password.data(), t.maskAddr, t.maskLen,
                           t.maskFlag, epcLength(t), &error, port),
            error);
  printDone(ctx, "killed", t);
  return exitcode::kOk;
}

int writeEpc(Context &ctx, const std::string &text) {
  Target t;
  t.epc = parseEpc(text, "new EPC");
  Password password = ctx.password(false);
  int error = -1;
  const int port = ctx.port();
  ctx.check("WriteEPC_G2",
            WriteEPC_G2(ctx.address(), password.data(), t.epc.data(), epcLength(t), &error, port),
            error);
  printDone(ctx, "epc written", t);
  return exitcode::kOk;
}

int protectSet(Context &ctx, const TargetOptions &o) {
  Target t = target(o);
  Password password = ctx.password(true);
  int error = -1;
  const int port = ctx.port();
  ctx.check("SetReadProtect_G2",
            SetReadProtect_G2(ctx.address(), t.epc.data(), password.data(), t.maskAddr, t.maskLen,
                              t.maskFlag, epcLength(t), &error, port),
            error);
  printDone(ctx, "protected", t);
  return exitcode::kOk;
}

int protectAll(Context &ctx, bool set) {
  Password password = ctx.password(true);
  int error = -1;
  const int port = ctx.port();
  if (set)
    ctx.check("SetMultiReadProtect_G2",
              SetMultiReadProtect_G2(ctx.address(), password.data(), &error, port), error);
  else
    ctx.check("RemoveReadProtect_G2",
              RemoveReadProtect_G2(ctx.address(), password.data(), &error, port), error);
  printRecord(ctx.format(), {{"done", set ? "protected" : "unprotected"}});
  return exitcode::kOk;
}

int protectCheck(Context &ctx) {
  unsigned char state = 0;
  int error = -1;
  const int port = ctx.port();
  ctx.check("CheckReadProtected_G2", CheckReadProtected_G2(ctx.address(), &state, &error, port),
            error);
  printRecord(ctx.format(), {{"protected", state == 1}});
  return exitcode::kOk;
}

int easSet(Context &ctx, const TargetOptions &o, bool on) {
  Target t = target(o);
  Password password = ctx.password(true);
  int error = -1;
  const int port = ctx.port();
  ctx.check("SetEASAlarm_G2",
            SetEASAlarm_G2(ctx.address(), t.epc.data(), password.data(), t.maskAddr, t.maskLen,
                           t.maskFlag, on ? 1 : 0, epcLength(t), &error, port),
            error);
  printDone(ctx, on ? "eas set" : "eas cleared", t);
  return exitcode::kOk;
}

// Prints a line whenever the alarm comes or goes.
int easWatch(Context &ctx, const std::string &secondsText) {
  const unsigned seconds =
      secondsText.empty() ? 0 : parseNumber(secondsText, "--seconds", 1, 10000000);
  installStopHandler();
  const int port = ctx.port();
  const auto start = std::chrono::steady_clock::now();
  int last = -1;
  while (!stopRequested()) {
    int error = -1;
    const int result = CheckEASAlarm_G2(ctx.address(), &error, port);
    ctx.echo();
    if (result != 0 && result != 0xFB) {
      if (stopRequested()) break;
      throw CallFailed("CheckEASAlarm_G2", result, error);
    }
    const int alarm = result == 0;
    if (alarm != last) {
      const std::string time = isoTime(WallClock::now());
      if (ctx.format() == Format::JsonText)
        std::cout << Json{{"time", time}, {"alarm", alarm == 1}}.dump() << '\n';
      else if (ctx.format() == Format::Csv)
        std::cout << (last < 0 ? "time,alarm\n" : "") << time << ',' << alarm << '\n';
      else
        std::cout << time << (alarm ? "  alarm" : "  quiet") << '\n';
      std::cout.flush();
      last = alarm;
    }
    if (seconds && std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return exitcode::kOk;
}

struct UserLockOptions {
  TargetOptions target;
  std::string block;
};

int userLock(Context &ctx, const UserLockOptions &o) {
  Target t = target(o.target);
  const unsigned block = parseNumber(o.block, "--block", 0, 255);
  Password password = ctx.password(false);
  int error = -1;
  const int port = ctx.port();
  ctx.check(
      "LockUserBlock_G2",
      LockUserBlock_G2(ctx.address(), t.epc.data(), password.data(), t.maskAddr, t.maskLen,
                       t.maskFlag, static_cast<unsigned char>(block), epcLength(t), &error, port),
      error);
  printDone(ctx, "user block locked", t, {{"block", block}});
  return exitcode::kOk;
}

void addMemoryOptions(CLI::App *verb, MemoryOptions &o) {
  addTarget(verb, o.target);
  verb->add_option("--bank", o.bank, "password, epc, tid or user")->required();
  verb->add_option("--word", o.word, "first word of the bank")->capture_default_str();
}

}  // namespace

unsigned parseBank(const std::string &text) {
  return parseChoice(text, "bank", kBanks);
}

const char *bankName(unsigned bank) {
  return bank < kBanks.size() ? kBanks[bank][0].c_str() : "?";
}

void addG2Verbs(CLI::App &app, Registry &registry) {
  {
    auto o = std::make_shared<MemoryOptions>();
    CLI::App *verb = app.add_subcommand("read", "read words of a tag's bank");
    addMemoryOptions(verb, *o);
    verb->add_option("--count", o->count, "number of words, 1 to 125")->required();
    registry.add(verb, [o](Context &ctx) { return read(ctx, *o); });
  }
  {
    auto o = std::make_shared<MemoryOptions>();
    CLI::App *verb = app.add_subcommand("write", "write words into a tag's bank");
    addMemoryOptions(verb, *o);
    verb->add_option("--data", o->data, "words to write, hex")->required();
    verb->add_flag("--block", o->block, "use the block write command");
    registry.add(verb, [o](Context &ctx) { return write(ctx, *o); });
  }
  {
    auto o = std::make_shared<MemoryOptions>();
    CLI::App *verb = app.add_subcommand("erase", "erase words of a tag's bank");
    addMemoryOptions(verb, *o);
    verb->add_option("--count", o->count, "number of words")->required();
    registry.add(verb, [o](Context &ctx) { return erase(ctx, *o); });
  }
  {
    auto o = std::make_shared<LockOptions>();
    CLI::App *verb = app.add_subcommand("lock", "lock or unlock a password or bank of a tag");
    addTarget(verb, o->target);
    verb->add_option("--area", o->area, "kill, access, epc, tid or user")->required();
    verb->add_option("--mode", o->mode, "open, permanently-open, secured or never")->required();
    registry.add(verb, [o](Context &ctx) { return lock(ctx, *o); });
  }
  {
    auto o = std::make_shared<TargetOptions>();
    CLI::App *verb = app.add_subcommand("kill", "kill a tag for good (needs its kill password)");
    addTarget(verb, *o);
    registry.add(verb, [o](Context &ctx) { return kill(ctx, *o); });
  }
  {
    auto epc = std::make_shared<std::string>();
    CLI::App *verb =
        app.add_subcommand("write-epc", "write a new EPC into the tag in the field, whichever");
    verb->add_option("--epc", *epc, "the new EPC, hex")->required();
    registry.add(verb, [epc](Context &ctx) { return writeEpc(ctx, *epc); });
  }
  {
    CLI::App *protect = app.add_subcommand("protect", "read protection");
    protect->require_subcommand(1);
    auto o = std::make_shared<TargetOptions>();
    CLI::App *set = protect->add_subcommand("set", "protect one tag");
    addTarget(set, *o);
    registry.add(set, [o](Context &ctx) { return protectSet(ctx, *o); });
    registry.add(protect->add_subcommand("set-any", "protect every tag that has the password"),
                 [](Context &ctx) { return protectAll(ctx, true); });
    registry.add(protect->add_subcommand("reset", "unprotect every tag that has the password"),
                 [](Context &ctx) { return protectAll(ctx, false); });
    registry.add(protect->add_subcommand("check", "whether a protected tag is in the field"),
                 protectCheck);
  }
  {
    CLI::App *eas = app.add_subcommand("eas", "EAS alarm bit");
    eas->require_subcommand(1);
    auto on = std::make_shared<TargetOptions>();
    CLI::App *set = eas->add_subcommand("set", "set a tag's alarm bit");
    addTarget(set, *on);
    registry.add(set, [on](Context &ctx) { return easSet(ctx, *on, true); });
    auto off = std::make_shared<TargetOptions>();
    CLI::App *clear = eas->add_subcommand("clear", "clear a tag's alarm bit");
    addTarget(clear, *off);
    registry.add(clear, [off](Context &ctx) { return easSet(ctx, *off, false); });
    auto seconds = std::make_shared<std::string>();
    CLI::App *watch = eas->add_subcommand(
        "watch", "print a line whenever the alarm comes or goes (Ctrl-C stops)");
    watch->add_option("--seconds", *seconds, "stop after S seconds");
    registry.add(watch, [seconds](Context &ctx) { return easWatch(ctx, *seconds); });
  }
  {
    auto o = std::make_shared<UserLockOptions>();
    CLI::App *verb = app.add_subcommand("user-lock", "lock a user-memory block (4 words) for good");
    addTarget(verb, o->target);
    verb->add_option("--block", o->block, "block number")->required();
    registry.add(verb, [o](Context &ctx) { return userLock(ctx, *o); });
  }
}

}  // namespace korvane::cli
