// SPDX-License-Identifier: MIT
// ISO 18000-6B tag operations.
#include <algorithm>
#include <array>

#include "korvane_domain.h"
#include "verbs.h"

namespace korvane::cli {

namespace {

using korvane::Iso6BId;

// Only the exact length is accepted, so the copy below is bounded by kSize.
Iso6BId parseId(const std::string &text) {
  const Bytes bytes = bytesFromHex(text, "ID");
  if (bytes.size() != Iso6BId::kSize) throw InputError("a 6B tag ID is 8 bytes (16 hex digits)");
  std::array<uint8_t, Iso6BId::kSize> id;
  std::copy(bytes.begin(), bytes.end(), id.begin());
  return Iso6BId(id);
}

// The index chosen by --condition is cast straight to Condition6B::Relation, so this order is
// relied on to match that enum.
const std::vector<std::string> kConditions = {"equal", "unequal", "greater", "less"};

struct InventoryOptions {
  // Stays -1 when --condition is absent, because addChoice only writes on a match. inventory()
  // tests it to choose between the plain and the conditional inventory.
  int condition = -1;
  long start = 0, mask = kUnset;
  std::string content;
};

int inventory(Context &ctx, const InventoryOptions &o) {
  std::vector<Iso6BId> ids;
  if (o.condition < 0) {
    // Without --condition, a --content or --mask is rejected rather than silently ignored.
    if (!o.content.empty() || o.mask != kUnset)
      throw InputError("--content and --mask go with --condition");
    // Without a condition, at most one ID is read. When no tag answers, the table gets no rows.
    if (auto id = ctx.reader().inventory6B()) ids.push_back(*id);
  } else {
    const Bytes content = bytesFromHex(o.content, "--content");
    korvane::Condition6B condition;
    // The length is checked against the array before the copy below writes into it.
    if (content.size() > condition.content.size()) throw InputError("--content is at most 8 bytes");
    condition.relation = static_cast<korvane::Condition6B::Relation>(o.condition);
    condition.address = static_cast<uint8_t>(o.start);
    // By default the bytes given are the ones compared.
    condition.mask = static_cast<uint8_t>(o.mask != kUnset ? static_cast<unsigned>(o.mask)
                                                           : (0xFF00u >> content.size()) & 0xFF);
    std::copy(content.begin(), content.end(), condition.content.begin());
    const korvane::Round6B round = ctx.reader().inventory6B(condition);
    ids.assign(round.begin(), round.end());
  }
  std::vector<std::vector<Cell>> rows;
  for (const Iso6BId &id : ids) rows.push_back({id.hex()});
  printTable(ctx.format(), {"id"}, rows);
  return exitcode::kOk;
}

struct DataOptions {
  std::string id, data;
  long start = 0, count = kUnset;
  bool yes = false;
};

int read(Context &ctx, const DataOptions &o) {
  const Iso6BId id = parseId(o.id);
  // start and count are narrowed to one byte each. Their ranges come from the catalogue entries
  // for "6b read".
  const auto start = static_cast<unsigned>(o.start);
  const auto count = static_cast<unsigned>(o.count);
  const Bytes data =
      ctx.reader().read6B(id, static_cast<uint8_t>(start), static_cast<uint8_t>(count));
  printRecord(
      ctx.format(),
      {{"id", id.hex()}, {"start", start}, {"count", count}, {"data", korvane::hexText(data)}});
  return exitcode::kOk;
}

int write(Context &ctx, const DataOptions &o) {
  const Iso6BId id = parseId(o.id);
  const auto start = static_cast<unsigned>(o.start);
  Bytes data = bytesFromHex(o.data, "--data");
  if (data.empty()) throw InputError("--data is empty");
  // The request's length byte holds the data + 19.
  if (data.size() > 236)
    throw InputError("--data is " + std::to_string(data.size()) +
                     " bytes; one request takes at most 236");
  ctx.reader().write6B(id, static_cast<uint8_t>(start), data);
  // A write that succeeds has written every byte.
  printRecord(ctx.format(),
              {{"done", "written"}, {"id", id.hex()}, {"start", start}, {"count", data.size()}});
  return exitcode::kOk;
}

int lock(Context &ctx, const DataOptions &o) {
  const Iso6BId id = parseId(o.id);
  const auto start = static_cast<unsigned>(o.start);
  // Asks only when the domain marks "6b lock" irreversible, and always before the lock request is
  // sent.
  if (domain::isIrreversible("6b lock"))
    ctx.confirm("6b lock", "permanently Lock the address Confirmed?", o.yes);
  ctx.reader().lock6B(id, static_cast<uint8_t>(start), korvane::irreversible);
  printRecord(ctx.format(), {{"done", "locked"}, {"id", id.hex()}, {"start", start}});
  return exitcode::kOk;
}

int checkLock(Context &ctx, const DataOptions &o) {
  const Iso6BId id = parseId(o.id);
  const auto start = static_cast<unsigned>(o.start);
  const bool locked = ctx.reader().isLocked6B(id, static_cast<uint8_t>(start));
  printRecord(ctx.format(), {{"id", id.hex()}, {"start", start}, {"locked", locked}});
  return exitcode::kOk;
}

}  // namespace

// Each verb's options live in a shared_ptr captured by its action. CLI11 writes into those fields
// by reference during parsing, which happens after this function has returned.
void add6BVerbs(CLI::App &app, Registry &registry) {
  CLI::App *group = app.add_subcommand("6b", "ISO 18000-6B tags");
  // "6b" alone is a usage error: exactly one sub-verb must follow.
  group->require_subcommand(1);
  {
    auto o = std::make_shared<InventoryOptions>();
    CLI::App *verb = group->add_subcommand(
        "inventory", "the tag in the field, or with --condition every tag whose bytes match");
    addChoice(verb, "--condition", o->condition, kConditions,
              "how the tag's bytes compare with --content");
    // The "0" shown matches start's initializer.
    addNumber(verb, "--start", o->start, 0, 255, "first tag byte compared")->default_str("0");
    verb->add_option("--content", o->content, "bytes compared, hex, up to 8")->type_name("HEX");
    addHexNumber(verb, "--mask", o->mask, 0xFF,
                 "bit mask of the content bytes used (MSB: first; default the bytes given)");
    registry.add(verb, [o](Context &ctx) { return inventory(ctx, *o); });
  }
  // Builds the four verbs addressed by tag ID: --id always, start from the catalogue, then count,
  // --data or --yes as the flags ask. Catalogue keys are "6b " plus the verb, such as "6b read".
  auto addData = [&](const char *name, const char *help, int (*run)(Context &, const DataOptions &),
                     bool count, bool data, bool irreversible) {
    auto o = std::make_shared<DataOptions>();
    CLI::App *verb = group->add_subcommand(name, help);
    verb->add_option("--id", o->id, "the tag's 8-byte ID, hex")->type_name("HEX")->required();
    const std::string operation = std::string("6b ") + name;
    addArgument(verb, operation, "start", o->start);
    if (count) addArgument(verb, operation, "count", o->count);
    if (data)
      verb->add_option("--data", o->data, "bytes to write, hex")->type_name("HEX")->required();
    if (irreversible) addYes(verb, o->yes);
    registry.add(verb, [o, run](Context &ctx) { return run(ctx, *o); });
  };
  addData("read", "read bytes of a tag", read, true, false, false);
  addData("write", "write bytes into a tag", write, false, true, false);
  addData("lock", "lock a byte of a tag for good (confirmed first)", lock, false, false, true);
  addData("check-lock", "whether a byte of a tag is locked", checkLock, false, false, false);
}

}  // namespace korvane::cli
