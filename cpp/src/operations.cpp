// SPDX-License-Identifier: MIT
// The catalogue: each operation's arguments, guards and result, once.
#include "korvane/operations.hpp"

#include <algorithm>
#include <cctype>

#include "korvane_domain.h"

namespace korvane::operations {

namespace {

// Compares two texts ignoring ASCII case, one byte at a time, so "TID" matches "tid". Texts of
// different lengths differ without any byte being looked at. Each byte goes through unsigned char
// before std::tolower, because a negative char is not a valid argument to it.
bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Returns the names as a new vector, so a Choice argument holds its own list of names.
std::vector<std::string_view> listOf(const std::vector<std::string_view> &names) {
  return names;
}

// Puts the separator only between names: {"a", "b"} with "|" gives "a|b", and an empty list gives
// an empty string.
std::string joined(const std::vector<std::string_view> &names, std::string_view separator) {
  std::string out;
  for (const auto name : names) {
    if (!out.empty()) out += separator;
    out += name;
  }
  return out;
}

// ---- Arguments the operations share -------------------------------------------

constexpr long kByteMax = 255;
constexpr long kMaxEpcBytes = 62;  // 31 words

// Sets only the fields every kind shares. Everything else keeps its default: not required, no
// fallback, no help and no value name, for the helpers below to fill in.
Argument make(std::string_view name, Kind kind, long min = 0, long max = 0, long step = 1) {
  Argument a;
  a.name = name;
  a.kind = kind;
  a.min = min;
  a.max = max;
  a.step = step;
  return a;
}

// An argument is required exactly when it has no fallback. word() passes 0 and may be left out,
// while "count" passes none and must be given.
Argument number(std::string_view name, long min, long max, std::string_view help,
                std::optional<long> fallback = {}) {
  Argument a = make(name, Kind::Number, min, max);
  a.help = help;
  a.fallback = fallback;
  a.required = !fallback;
  a.valueName = "N";
  return a;
}
// Neither required nor given a fallback, so when it is left out, has() reports false and number()
// reads 0. The mask uses has() to tell a missing mask-addr from a given 0.
Argument optionalNumber(std::string_view name, long min, long max, std::string_view help) {
  Argument a = number(name, min, max, help);
  a.required = false;
  return a;
}
// min and max count bytes, and step demands a multiple of it. With 2 to 255 and step 2, "0011"
// passes, while "001122" (3 bytes) is refused.
Argument hex(std::string_view name, long minBytes, long maxBytes, long step,
             std::string_view help) {
  Argument a = make(name, Kind::Hex, minBytes, maxBytes, step);
  a.required = true;
  a.help = help;
  a.valueName = "HEX";
  return a;
}
// The value is kept as its index into `choices`, and the run functions cast that index to an enum,
// so the list order is part of the meaning.
Argument choice(std::string_view name, std::vector<std::string_view> choices,
                std::string_view help) {
  Argument a = make(name, Kind::Choice);
  a.choices = std::move(choices);
  a.required = true;
  a.help = help;
  a.valueName = "NAME";
  return a;
}
// Not required and without a fallback, so a flag that is not given reads as false.
Argument flag(std::string_view name, std::string_view help) {
  Argument a = make(name, Kind::Flag);
  a.help = help;
  return a;
}
// 2 to 62 bytes in steps of 2 is the header's 1 to 31 whole words.
Argument epc(std::string_view help = "EPC of the tag, hex (1 to 31 words)") {
  Argument a = make("epc", Kind::Epc, 2, kMaxEpcBytes, 2);
  a.required = true;
  a.help = help;
  a.valueName = "HEX";
  return a;
}
// Exactly 4 bytes when given. When it is left out, the slot's bytes stay empty and
// Values::password returns a default Password.
Argument password(std::string_view help = "the access password, 8 hex digits (default zero)") {
  Argument a = make("password", Kind::Password, 4, 4);
  a.help = help;
  a.valueName = "HEX";
  return a;
}
// Exactly Iso6BId::kSize bytes, so tagId() always finds a whole ID.
Argument tagId() {
  Argument a = make("id", Kind::TagId, Iso6BId::kSize, Iso6BId::kSize);
  a.required = true;
  a.help = "the tag's 8-byte ID, hex";
  a.valueName = "HEX";
  return a;
}

// The tag a C1G2 command addresses: its EPC, narrowed by a mask if given.
std::vector<Argument> target(std::vector<Argument> more, std::string_view passwordHelp = {}) {
  // The order here (epc, mask-addr, mask-len, password, then the operation's own) is the order
  // synopsis() prints. An empty passwordHelp keeps the default help text.
  std::vector<Argument> out = {
      epc(), optionalNumber("mask-addr", 0, kByteMax, "first EPC byte compared (with mask-len)"),
      optionalNumber("mask-len", 0, kByteMax, "number of EPC bytes compared"),
      passwordHelp.empty() ? password() : password(passwordHelp)};
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

// Its index is cast straight to Bank by bankOf.
Argument bank() {
  return choice("bank", listOf(bankNames()), "memory bank");
}
// A fallback of 0 makes the first word optional and 0 when not given.
Argument word() {
  return number("word", 0, kByteMax, "first word of the bank", 0);
}
// Like word(), an optional byte address that is 0 when not given.
Argument start6B(std::string_view help) {
  return number("start", 0, kByteMax, help, 0);
}

// ---- What the operations answer --------------------------------------------------

long n(unsigned value) {
  // Widens to long, because FieldValue holds whole numbers only as long.
  return static_cast<long>(value);
}

std::string hexOf(const Bytes &bytes) {
  return hexText(bytes);
}

// The channel frequencies are multiples of 1 kHz.
FieldValue megahertzOf(const std::optional<double> &value) {
  // Rounds to 1 kHz by scaling to kHz, adding a half and truncating. For example, 902.7499999
  // becomes 902749.9999 + 0.5, which truncates to 902750 and gives 902.75. A missing value becomes
  // a null field.
  if (!value) return nullptr;
  return static_cast<double>(static_cast<long long>(*value * 1000 + 0.5)) / 1000;
}

// Fields come in the order of the "info" result list. protocols stays empty unless epcAndIso6B,
// scan_time_ms is scanTime times 100 (10 gives 1000), and band is null when the reader reports
// none.
Record infoRecord(const ReaderInfo &info) {
  std::vector<std::string> protocols;
  if (info.epcAndIso6B) protocols = {"EPC C1G2", "ISO 18000-6B"};
  return {{"address", n(info.address)},
          {"type", n(info.readerType)},
          {"model", info.model},
          {"version", info.version()},
          {"protocols", protocols},
          {"power_dbm", n(info.powerDbm)},
          {"scan_time_ms", n(info.scanTime) * 100},
          {"band", info.band ? FieldValue(std::string(nameOf(*info.band))) : FieldValue(nullptr)},
          {"band_code", n(info.bandCode)},
          {"min_channel", n(info.minChannel)},
          {"max_channel", n(info.maxChannel)},
          {"min_mhz", megahertzOf(info.minMHz)},
          {"max_mhz", megahertzOf(info.maxMHz)}};
}

// Looked up by the numeric code the reading carries, so index order must follow those codes.
const std::vector<std::string_view> kWiegandFormats = {"26-msb", "34-msb", "26-lsb", "34-lsb"};
const std::vector<std::string_view> kWorkModeAreas = {"password", "epc", "tid", "user",
                                                      "inventory"};

// An index past the list is shown as its number, so 7 gives "7" and the record still has a value.
std::string nameAt(const std::vector<std::string_view> &names, size_t index) {
  return index < names.size() ? std::string(names[index]) : std::to_string(index);
}

// Fields come in the order of the "workmode get" result list. Each setting that holds one of two
// states is shown as one of two fixed words.
Record workModeRecord(const WorkModeReading &w) {
  const WorkModeSettings &m = w.workMode;
  return {{"wiegand_format", nameAt(kWiegandFormats, static_cast<size_t>(w.wiegand.format))},
          {"wiegand_interval", n(w.wiegand.outputInterval)},
          {"pulse_width", n(w.wiegand.pulseWidth)},
          {"pulse_interval", n(w.wiegand.pulseInterval)},
          {"mode", std::string(m.mode == WorkModeSettings::Mode::Active ? "active" : "answer")},
          {"protocol", std::string(m.iso6B ? "6b" : "g2")},
          {"output", std::string(m.serialOutput ? "serial" : "wiegand")},
          {"buzzer", std::string(m.buzzer ? "on" : "off")},
          {"area", nameAt(kWorkModeAreas, static_cast<size_t>(m.area))},
          {"start", n(m.startAddress)},
          {"count", n(m.readCount)}};
}

Bank bankOf(const Values &v) {
  return static_cast<Bank>(v.choice("bank"));  // bankNames() is in code order
}

// Keeps the low 8 bits. Values has already checked the ranges, which all fit 0 to 255, so no value
// is cut.
uint8_t byteOf(long value) {
  return static_cast<uint8_t>(value);
}

// The write request's length byte holds EPC + data + 12 (+ 2 with a mask).
void checkRoom(const Values &v, const Bytes &data) {
  // For example, a 12-byte EPC with a mask gives room = 255 - 12 - 2 - 12 = 229. Data of 116 words
  // (232 bytes) is then refused, and the message says "at most 114" (229 / 2).
  const size_t room = 255 - 12 - (v.mask() ? 2 : 0) - v.bytes("epc").size();
  if (data.size() > room)
    throw ArgumentError("data is " + std::to_string(data.size() / 2) +
                        " words; with this EPC one request takes at most " +
                        std::to_string(room / 2));
}

// The record starts with "done" and "epc", then the extra fields, which matches the result lists
// that begin {"done", "epc", ...}.
Record done(std::string what, const Values &v, Record more = {}) {
  Record out = {{"done", std::move(what)}, {"epc", v.epc().hex()}};
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

// Runs before any reader call, so a refused irreversible use sends nothing. `call` is the name the
// Error reports.
void needConsent(Consent consent, const char *call) {
  if (!consent.irreversible) throw Error(call, make_error_code(errc::not_confirmed));
}

// ---- The catalogue -----------------------------------------------------------------

// The front ends' one list of what cannot be undone: a whole verb, or the
// lock modes that are for good.
Condition forGoodOf(std::string_view verb) {
  // For each entry of the verb, an entry without a mode makes the whole verb irreversible at once.
  // Entries with a mode add that mode to the values the "mode" argument is compared with. A verb
  // without entries gets a condition that never holds.
  Condition out{false, {}, {}};
  for (const auto &entry : domain::kIrreversibleOperations) {
    if (verb != entry.verb) continue;
    if (!entry.mode) return Condition{true, {}, {}};
    out.argument = "mode";
    out.values.push_back(entry.mode);
  }
  return out;
}

std::vector<Operation> makeCatalogue() {
  // never holds for no arguments at all. identityBanks holds for the reserved and EPC banks, and
  // also when bank is missing or not text (see holds).
  const Condition never{};
  const Condition always{true, {}, {}};
  // The EPC bank holds the tag's PC word and EPC, the reserved bank its passwords.
  const Condition identityBanks{false, "bank", {name(Bank::Reserved), name(Bank::Epc)}};
  std::vector<Operation> out;
  // The order of the add calls is the catalogue's order, and so the order of the tool's help.
  auto add = [&](Operation op) { out.push_back(std::move(op)); };

  // Fields follow Operation's order: name, help, arguments, irreversible, changesIdentity,
  // needsOneTag, result, run.
  add({"info",
       "the reader's address, version, power, band and scan time",
       {},
       never,
       never,
       false,
       {"address", "type", "model", "version", "protocols", "power_dbm", "scan_time_ms", "band",
        "band_code", "min_channel", "max_channel", "min_mhz", "max_mhz"},
       [](Reader &r, const Values &, Consent) { return infoRecord(r.info()); }});
  add({"inventory",
       "one inventory round: the EPC of every tag that answered",
       {},
       never,
       never,
       false,
       {"count", "tags"},
       [](Reader &r, const Values &, Consent) {
         // count is the number of EPCs listed, one for each entry of the round.
         std::vector<std::string> tags;
         const Round round = r.inventory();
         for (const Tag &tag : round) tags.push_back(tag.epc.hex());
         return Record{{"count", static_cast<long>(tags.size())}, {"tags", tags}};
       }});
  add({"read",
       "read words of a tag's bank",
       target({bank(), word(), number("count", 1, 125, "number of words")}),
       never,
       never,
       false,
       {"epc", "bank", "word", "count", "data"},
       [](Reader &r, const Values &v, Consent) {
         // word (0 to 255) and count (1 to 125) both fit byteOf without loss.
         const Bytes data =
             r.read(v.target(), bankOf(v), byteOf(v.number("word")), byteOf(v.number("count")));
         return Record{{"epc", v.epc().hex()},
                       {"bank", std::string(v.choiceName("bank"))},
                       {"word", v.number("word")},
                       {"count", v.number("count")},
                       {"data", hexOf(data)}};
       }});
  add({"write",
       "write words into a tag's bank",
       target({bank(), word(), hex("data", 2, kByteMax, 2, "words to write, hex"),
               flag("block", "use the block write command")}),
       never,
       identityBanks,
       false,
       {"done", "epc", "bank", "word", "count"},
       [](Reader &r, const Values &v, Consent) {
         // checkRoom runs before the reader is touched, so data too long for one request ends as
         // ArgumentError with nothing sent. count is reported in words (data bytes / 2).
         const Bytes &data = v.bytes("data");
         checkRoom(v, data);
         if (v.flag("block"))
           r.writeBlock(v.target(), bankOf(v), byteOf(v.number("word")), data);
         else
           r.write(v.target(), bankOf(v), byteOf(v.number("word")), data);
         return done("written", v,
                     {{"bank", std::string(v.choiceName("bank"))},
                      {"word", v.number("word")},
                      {"count", static_cast<long>(data.size() / 2)}});
       }});
  add({"erase",
       "erase words of a tag's bank",
       target({bank(), word(), number("count", 1, 255, "number of words")}),
       never,
       identityBanks,
       false,
       {"done", "epc", "bank", "word", "count"},
       [](Reader &r, const Values &v, Consent) {
         // Erase takes its length as a word count, up to 255 (unlike read's 125).
         r.erase(v.target(), bankOf(v), byteOf(v.number("word")), byteOf(v.number("count")));
         return done("erased", v,
                     {{"bank", std::string(v.choiceName("bank"))},
                      {"word", v.number("word")},
                      {"count", v.number("count")}});
       }});
  {
    // Irreversible only for the modes forGoodOf("lock") lists, found by the "mode" text in any
    // case.
    add({"lock",
         "lock or unlock a password or bank of a tag; permanently-open and never are for good",
         target({choice("area", listOf(lockAreaNames()),
                        "the kill or access password, or the EPC, TID or user bank"),
                 choice("mode", listOf(lockModeNames()),
                        "open: readable and writable from any state; permanently-open: so for "
                        "good; secured: only from the secured state; never: for good")}),
         forGoodOf("lock"),
         never,
         false,
         {"done", "epc", "area", "mode"},
         [](Reader &r, const Values &v, Consent c) {
           const auto area = static_cast<LockArea>(v.choice("area"));
           const auto mode = static_cast<LockMode>(v.choice("mode"));
           // With consent the overload taking `irreversible` is called, and without it the plain
           // one. Either way the choice indexes are cast straight to LockArea and LockMode.
           if (c.irreversible)
             r.lock(v.target(), area, mode, irreversible);
           else
             r.lock(v.target(), area, mode);
           return done("locked", v,
                       {{"area", std::string(v.choiceName("area"))},
                        {"mode", std::string(v.choiceName("mode"))}});
         }});
  }
  add({"kill",
       "kill a tag for good (needs its kill password)",
       target({}, "the kill password, 8 hex digits"),
       forGoodOf("kill"),
       never,
       false,
       {"done", "epc"},
       [](Reader &r, const Values &v, Consent c) {
         // Consent is checked first, so without it nothing is sent.
         needConsent(c, "DestroyCard_G2");
         r.kill(v.target(), irreversible);
         return done("killed", v);
       }});
  // needsOneTag is set here and nowhere else in the catalogue. "epc" is the new EPC to write, so
  // done() echoes the new EPC.
  add({"write-epc",
       "write a new EPC into the one tag in the field (counted first)",
       {epc("the new EPC, hex"), password(),
        flag("any-tag",
             "skip the count: write whichever tag answers first, however many there "
             "are")},
       never,
       always,
       true,
       {"done", "epc"},
       [](Reader &r, const Values &v, Consent) {
         // any-tag selects the overload taking anyTag. Without it the plain overload is called.
         if (v.flag("any-tag"))
           r.writeEpc(v.epc(), v.password(), anyTag);
         else
           r.writeEpc(v.epc(), v.password());
         return done("epc written", v);
       }});
  // changesIdentity is always, so a network caller needs the site's leave whatever the arguments.
  add({"protect set",
       "protect one tag",
       target({}),
       never,
       always,
       false,
       {"done", "epc"},
       [](Reader &r, const Values &v, Consent) {
         r.setReadProtection(v.target());
         return done("protected", v);
       }});
  // Takes no target: every tag that has the password is reached, and the operation is always
  // guarded.
  add({"protect set-any",
       "protect every tag that has the password",
       {password()},
       never,
       always,
       false,
       {"done"},
       [](Reader &r, const Values &v, Consent) {
         r.setReadProtectionAll(v.password());
         return Record{{"done", std::string("protected")}};
       }});
  // The password is the only argument, and this operation is never guarded.
  add({"protect reset",
       "unprotect every tag that has the password",
       {password()},
       never,
       never,
       false,
       {"done"},
       [](Reader &r, const Values &v, Consent) {
         r.removeReadProtection(v.password());
         return Record{{"done", std::string("unprotected")}};
       }});
  add({"protect check",
       "whether a protected tag is in the field",
       {},
       never,
       never,
       false,
       {"protected"},
       [](Reader &r, const Values &, Consent) {
         return Record{{"protected", r.isReadProtected()}};
       }});
  add({"eas set",
       "set a tag's alarm bit",
       target({}),
       never,
       never,
       false,
       {"done", "epc"},
       [](Reader &r, const Values &v, Consent) {
         // The same call as "eas clear", with the bit's new state as its last argument.
         r.setEas(v.target(), true);
         return done("eas set", v);
       }});
  add({"eas clear",
       "clear a tag's alarm bit",
       target({}),
       never,
       never,
       false,
       {"done", "epc"},
       [](Reader &r, const Values &v, Consent) {
         r.setEas(v.target(), false);
         return done("eas cleared", v);
       }});
  add({"eas check",
       "whether a tag with its alarm bit set is in the field",
       {},
       never,
       never,
       false,
       {"alarm"},
       [](Reader &r, const Values &, Consent) {
         return Record{{"alarm", r.easAlarm()}};
       }});
  add({"user-lock",
       "lock a user-memory block for good",
       target({number("block", 0, kByteMax, "block number")}),
       forGoodOf("user-lock"),
       never,
       false,
       {"done", "epc", "block"},
       [](Reader &r, const Values &v, Consent c) {
         needConsent(c, "LockUserBlock_G2");
         r.lockUserBlock(v.target(), byteOf(v.number("block")), irreversible);
         return done("user block locked", v, {{"block", v.number("block")}});
       }});
  // The ids list holds either nothing or the one ID that inventory6B returned.
  add({"6b inventory",
       "the ISO 18000-6B tag in the field",
       {},
       never,
       never,
       false,
       {"ids"},
       [](Reader &r, const Values &, Consent) {
         std::vector<std::string> ids;
         if (const auto id = r.inventory6B()) ids.push_back(id->hex());
         return Record{{"ids", ids}};
       }});
  add({"6b read",
       "read bytes of a tag",
       {tagId(), start6B("first byte address"), number("count", 1, 250, "number of bytes")},
       never,
       never,
       false,
       {"id", "start", "count", "data"},
       [](Reader &r, const Values &v, Consent) {
         // start and count are both checked to fit a byte (0 to 255 and 1 to 250) before they
         // reach read6B.
         const Bytes data =
             r.read6B(v.tagId(), byteOf(v.number("start")), byteOf(v.number("count")));
         return Record{{"id", v.tagId().hex()},
                       {"start", v.number("start")},
                       {"count", v.number("count")},
                       {"data", hexOf(data)}};
       }});
  // The request's length byte holds the data + 19.
  add({"6b write",
       "write bytes into a tag",
       {tagId(), start6B("first byte address"), hex("data", 1, 236, 1, "bytes to write, hex")},
       never,
       never,
       false,
       {"done", "id", "start", "count"},
       [](Reader &r, const Values &v, Consent) {
         // The data rule allows at most 236 bytes, and 236 + 19 = 255 fits the length byte, so
         // nothing like checkRoom is done here.
         const Bytes &data = v.bytes("data");
         r.write6B(v.tagId(), byteOf(v.number("start")), data);
         return Record{{"done", std::string("written")},
                       {"id", v.tagId().hex()},
                       {"start", v.number("start")},
                       {"count", static_cast<long>(data.size())}};
       }});
  add({"6b lock",
       "lock a byte of a tag for good",
       {tagId(), start6B("first byte address")},
       forGoodOf("6b lock"),
       never,
       false,
       {"done", "id", "start"},
       [](Reader &r, const Values &v, Consent c) {
         // Consent is checked before lock6B, so a refusal sends nothing.
         needConsent(c, "LockByte_6B");
         r.lock6B(v.tagId(), byteOf(v.number("start")), irreversible);
         return Record{{"done", std::string("locked")},
                       {"id", v.tagId().hex()},
                       {"start", v.number("start")}};
       }});
  add({"6b check-lock",
       "whether a byte of a tag is locked",
       {tagId(), start6B("first byte address")},
       never,
       never,
       false,
       {"id", "start", "locked"},
       [](Reader &r, const Values &v, Consent) {
         const bool locked = r.isLocked6B(v.tagId(), byteOf(v.number("start")));
         return Record{{"id", v.tagId().hex()}, {"start", v.number("start")}, {"locked", locked}};
       }});
  add({"workmode get",
       "the work mode and Wiegand settings",
       {},
       never,
       never,
       false,
       {"wiegand_format", "wiegand_interval", "pulse_width", "pulse_interval", "mode", "protocol",
        "output", "buzzer", "area", "start", "count"},
       [](Reader &r, const Values &, Consent) { return workModeRecord(r.workMode()); }});
  // Built once by catalogue(). The Operations returned by find() point into this vector.
  return out;
}

// ---- Reading the arguments ---------------------------------------------------------

std::optional<Bytes> hexBytes(const Value &value) {
  // A flag or number gives nothing, which the caller refuses with the argument's rule.
  if (const auto *text = std::get_if<std::string>(&value)) return bytesFromHex(*text);
  return std::nullopt;
}

}  // namespace

const std::vector<Operation> &catalogue() {
  // A function-local static, initialised once even if several threads call this first at the same
  // time. Pointers into it stay valid until the program ends.
  static const std::vector<Operation> table = makeCatalogue();
  return table;
}

// Compares names exactly, unlike choices and conditions, which ignore case.
const Operation *find(std::string_view name) {
  for (const Operation &op : catalogue())
    if (op.name == name) return &op;
  return nullptr;
}

const Argument *Operation::argument(std::string_view wanted) const {
  for (const Argument &a : arguments)
    if (a.name == wanted) return &a;
  return nullptr;
}

// Checks run in this order: always; no argument named, so false; the argument missing or not text,
// so true; then the given text against the values in any case. For example, write with bank "EPC"
// holds identityBanks and bank "user" does not.
bool holds(const Condition &condition, const Arguments &arguments) {
  if (condition.always) return true;
  if (condition.argument.empty()) return false;
  // What cannot be read is refused anyway: it is held back here too.
  const auto given = arguments.find(condition.argument);
  if (given == arguments.end()) return true;
  const auto *text = std::get_if<std::string>(&given->second);
  if (!text) return true;
  for (const auto value : condition.values)
    if (sameText(*text, value)) return true;
  return false;
}

// These words become the message of the ArgumentError that Values throws. For example, count on
// read gives "count takes a whole number 1 to 125", and 6b write's data gives "data takes 1 to 236
// bytes, hex".
std::string rule(const Argument &a) {
  const std::string name(a.name);
  switch (a.kind) {
    case Kind::Number:
      return name + " takes a whole number " + std::to_string(a.min) + " to " +
             std::to_string(a.max);
    case Kind::Hex:
      if (a.step == 2) return name + " takes whole 16-bit words, hex";
      return name + " takes " + std::to_string(a.min) + " to " + std::to_string(a.max) +
             " bytes, hex";
    case Kind::Epc:
      return name + " takes hexadecimal bytes, 1 to 31 whole words";
    case Kind::TagId:
      return name + " takes 16 hexadecimal digits";
    case Kind::Password:
      return name + " takes 8 hexadecimal digits";
    case Kind::Choice:
      return name + " is one of " + joined(a.choices, ", ");
    case Kind::Flag:
      return name + " is true or false";
  }
  // Reached only for a Kind value outside the enumerators.
  return name;
}

// The first loop refuses names the operation does not declare before any value is checked. The
// second loop goes in the operation's argument order, so the first argument that fails in that
// order is the one reported.
Values::Values(const Operation &operation, const Arguments &arguments) : operation_(&operation) {
  for (const auto &[name, value] : arguments)
    if (!operation.argument(name))
      throw ArgumentError(std::string(operation.name) + " takes no " + name);
  for (const Argument &a : operation.arguments) {
    Slot slot;
    const auto given = arguments.find(a.name);
    if (given == arguments.end()) {
      // An optional argument that is not given still gets a slot with given false. That way slot()
      // finds every declared name, and number() reads its fallback or 0.
      if (a.required) throw ArgumentError("missing " + std::string(a.name));
      if (a.fallback) slot.number = *a.fallback;
      slots_.emplace(a.name, std::move(slot));
      continue;
    }
    const Value &value = given->second;
    slot.given = true;
    // The error is built for every given argument, whether or not it is then thrown.
    const ArgumentError wrong(rule(a));
    switch (a.kind) {
      case Kind::Number: {
        const auto *number = std::get_if<long>(&value);
        // Only a long is accepted. Text such as "5" is refused, not parsed.
        if (!number || *number < a.min || *number > a.max) throw wrong;
        slot.number = *number;
        break;
      }
      case Kind::Flag: {
        const auto *truth = std::get_if<bool>(&value);
        if (!truth) throw wrong;
        slot.number = *truth ? 1 : 0;
        break;
      }
      case Kind::Choice: {
        const auto *text = std::get_if<std::string>(&value);
        if (!text) throw wrong;
        const auto found = std::find_if(a.choices.begin(), a.choices.end(),
                                        [&](std::string_view c) { return sameText(*text, c); });
        if (found == a.choices.end()) throw wrong;
        slot.number = static_cast<long>(found - a.choices.begin());
        break;
      }
      case Kind::Hex:
      case Kind::Epc:
      case Kind::TagId:
      case Kind::Password: {
        auto bytes = hexBytes(value);
        // Length, range and step are all checked in bytes, so a password must decode to exactly 4
        // bytes and an EPC to 2 to 62 bytes in whole words.
        if (!bytes || static_cast<long>(bytes->size()) < a.min ||
            static_cast<long>(bytes->size()) > a.max ||
            static_cast<long>(bytes->size()) % a.step != 0)
          throw wrong;
        slot.bytes = std::move(*bytes);
        break;
      }
    }
    slots_.emplace(a.name, std::move(slot));
  }
  // Checked only for operations that declare a mask. Giving one of mask-addr and mask-len without
  // the other is refused.
  if (operation.argument("mask-addr") && has("mask-addr") != has("mask-len"))
    throw ArgumentError("a mask needs both mask-addr and mask-len");
}

Values::~Values() {
  // A password's bytes do not outlive the call.
  if (const auto found = slots_.find("password"); found != slots_.end()) {
    // Writes go through a volatile pointer so that the zeroing is not dropped as dead stores. Only
    // the slot named "password" is cleared.
    volatile uint8_t *bytes = found->second.bytes.data();
    for (size_t i = 0; i < found->second.bytes.size(); ++i) bytes[i] = 0;
  }
}

// Every declared argument has a slot after construction, so a name missing here is not user input,
// and the error is a logic_error rather than an ArgumentError.
const Values::Slot &Values::slot(std::string_view name) const {
  const auto found = slots_.find(name);
  if (found == slots_.end())
    throw std::logic_error(std::string(operation_->name) + " has no argument " + std::string(name));
  return found->second;
}

// Unlike slot(), an unknown name gives false rather than throwing, and so does an optional
// argument that was not given.
bool Values::has(std::string_view name) const {
  const auto found = slots_.find(name);
  return found != slots_.end() && found->second.given;
}
long Values::number(std::string_view name) const {
  return slot(name).number;
}
bool Values::flag(std::string_view name) const {
  return slot(name).number != 0;
}
const Bytes &Values::bytes(std::string_view name) const {
  return slot(name).bytes;
}
size_t Values::choice(std::string_view name) const {
  return static_cast<size_t>(slot(name).number);
}
std::string_view Values::choiceName(std::string_view name) const {
  return operation_->argument(name)->choices[choice(name)];
}
Epc Values::epc(std::string_view name) const {
  return Epc(bytes(name));
}
// Copies at most kSize bytes into a zeroed array. Construction has already required exactly kSize
// bytes.
Iso6BId Values::tagId(std::string_view name) const {
  std::array<uint8_t, Iso6BId::kSize> id{};
  const Bytes &b = bytes(name);
  std::copy_n(b.begin(), std::min(b.size(), id.size()), id.begin());
  return Iso6BId(id);
}
Password Values::password(std::string_view name) const {
  const Bytes &b = bytes(name);
  // Only a password that was not given has other than 4 bytes, so this gives the zero password the
  // header promises.
  if (b.size() != 4) return Password{};
  return Password(std::array<uint8_t, 4>{b[0], b[1], b[2], b[3]});
}
std::optional<Mask> Values::mask() const {
  // Checking mask-addr alone is enough, because construction ensured both or neither were given.
  if (!has("mask-addr")) return std::nullopt;
  return Mask{byteOf(number("mask-addr")), byteOf(number("mask-len"))};
}
TagTarget Values::target() const {
  return TagTarget{epc(), password(), mask()};
}

Record run(const Operation &operation, Reader &reader, const Arguments &arguments,
           Consent consent) {
  // Values is built first, so any ArgumentError is thrown before the reader is touched. Its
  // destructor zeroes the password after the operation returns or throws. Consent is checked
  // inside each operation's own run.
  const Values values(operation, arguments);
  return operation.run(reader, values, consent);
}

// For read this gives "read --epc HEX [--mask-addr 0..255] [--mask-len 0..255] [--password HEX]
// --bank", then the bank names joined by "|", then "[--word 0..255] --count 1..125". Optional
// arguments are bracketed, a flag shows no value, and other kinds show their valueName.
std::string synopsis(const Operation &operation) {
  std::string out(operation.name);
  for (const Argument &a : operation.arguments) {
    std::string option = "--" + std::string(a.name);
    switch (a.kind) {
      case Kind::Flag:
        break;
      case Kind::Choice:
        option += " " + joined(a.choices, "|");
        break;
      case Kind::Number:
        option += " " + std::to_string(a.min) + ".." + std::to_string(a.max);
        break;
      default:
        option += " " + std::string(a.valueName);
        break;
    }
    out += a.required ? " " + option : " [" + option + "]";
  }
  return out;
}

}  // namespace korvane::operations
