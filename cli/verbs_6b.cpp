// ISO 18000-6B tag operations.
#include "Korvane.h"
#include "verbs.h"

namespace korvane::cli {

namespace {

constexpr int kSelectMore = 0x17;

Bytes parseId(const std::string &text) {
  Bytes id = parseHex(text, "ID");
  if (id.size() != 8) throw InputError("a 6B tag ID is 8 bytes (16 hex digits)");
  return id;
}

bool isSelectOutcome(int result) {
  return (result >= 0x15 && result <= 0x18) || result == 0xFB || result == 0;
}

const std::vector<std::string> kConditions = {"equal", "unequal", "greater", "less"};

struct InventoryOptions {
  int condition = -1;
  long start = 0, mask = kUnset;
  std::string content;
};

void takeIds(const uint8_t *data, int count, int available, std::vector<Bytes> &ids) {
  for (int i = 0; i < count && (i + 1) * 8 <= available; ++i)
    ids.emplace_back(data + i * 8, data + i * 8 + 8);
}

int inventory(Context &ctx, const InventoryOptions &o) {
  std::vector<Bytes> ids;
  if (o.condition < 0) {
    if (!o.content.empty() || o.mask != kUnset)
      throw InputError("--content and --mask go with --condition");
    unsigned char id[8] = {};
    const int port = ctx.port();
    const int result = Inventory_6B(ctx.address(), id, port);
    if (result == 0)
      ids.emplace_back(id, id + 8);
    else if (result != kNoTagStatus)
      ctx.fail("Inventory_6B", result);
  } else {
    Bytes content = parseHex(o.content, "--content");
    if (content.size() > 8) throw InputError("--content is at most 8 bytes");
    // By default the bytes given are the ones compared.
    unsigned mask = (0xFF00u >> content.size()) & 0xFF;
    if (o.mask != kUnset) mask = static_cast<unsigned>(o.mask);
    content.resize(8, 0);
    // While the reader says more follows, the same call takes the next frame.
    const int port = ctx.port();
    int status = kSelectMore;
    for (int frames = 0; status == kSelectMore && frames < 64; ++frames) {
      unsigned char list[2048] = {};
      int count = 0;
      status = inventory2_6B(ctx.address(), static_cast<unsigned char>(o.condition),
                             static_cast<unsigned char>(o.start), static_cast<unsigned char>(mask),
                             content.data(), list, &count, port);
      if (!isSelectOutcome(status)) ctx.fail("inventory2_6B", status);
      takeIds(list, count, sizeof list, ids);
    }
  }
  std::vector<std::vector<Cell>> rows;
  for (const Bytes &id : ids) rows.push_back({hexString(id)});
  printTable(ctx.format(), {"id"}, rows);
  return exitcode::kOk;
}

struct DataOptions {
  std::string id, data;
  long start = 0, count = kUnset;
  bool yes = false;
};

int read(Context &ctx, const DataOptions &o) {
  Bytes id = parseId(o.id);
  const auto start = static_cast<unsigned>(o.start);
  const auto count = static_cast<unsigned>(o.count);
  unsigned char data[256] = {};
  int error = -1;
  const int port = ctx.port();
  ctx.check("ReadCard_6B",
            ReadCard_6B(ctx.address(), id.data(), static_cast<unsigned char>(start),
                        static_cast<unsigned char>(count), data, &error, port),
            error);
  printRecord(ctx.format(), {{"id", hexString(id)},
                             {"start", start},
                             {"count", count},
                             {"data", hexString(data, count)}});
  return exitcode::kOk;
}

int write(Context &ctx, const DataOptions &o) {
  Bytes id = parseId(o.id);
  const auto start = static_cast<unsigned>(o.start);
  Bytes data = parseHex(o.data, "--data");
  if (data.empty()) throw InputError("--data is empty");
  // The request's length byte holds the data + 19.
  if (data.size() > 236)
    throw InputError("--data is " + std::to_string(data.size()) +
                     " bytes; one request takes at most 236");
  unsigned char written = 0;
  int error = -1;
  const int port = ctx.port();
  ctx.check("WriteCard_6B",
            WriteCard_6B(ctx.address(), id.data(), static_cast<unsigned char>(start), data.data(),
                         static_cast<unsigned char>(data.size()), &written, &error, port),
            error);
  printRecord(ctx.format(),
              {{"done", "written"}, {"id", hexString(id)}, {"start", start}, {"count", written}});
  return exitcode::kOk;
}

int lock(Context &ctx, const DataOptions &o) {
  Bytes id = parseId(o.id);
  const auto start = static_cast<unsigned>(o.start);
  ctx.confirm("6b lock", "permanently Lock the address Confirmed?", o.yes);
  int error = -1;
  const int port = ctx.port();
  ctx.check("LockByte_6B",
            LockByte_6B(ctx.address(), id.data(), static_cast<unsigned char>(start), &error, port),
            error);
  printRecord(ctx.format(), {{"done", "locked"}, {"id", hexString(id)}, {"start", start}});
  return exitcode::kOk;
}

int checkLock(Context &ctx, const DataOptions &o) {
  Bytes id = parseId(o.id);
  const auto start = static_cast<unsigned>(o.start);
  unsigned char state = 0;
  int error = -1;
  const int port = ctx.port();
  ctx.check("CheckLock_6B",
            CheckLock_6B(ctx.address(), id.data(), static_cast<unsigned char>(start), &state,
                         &error, port),
            error);
  printRecord(ctx.format(), {{"id", hexString(id)}, {"start", start}, {"locked", state == 1}});
  return exitcode::kOk;
}

}  // namespace

void add6BVerbs(CLI::App &app, Registry &registry) {
  CLI::App *group = app.add_subcommand("6b", "ISO 18000-6B tags");
  group->require_subcommand(1);
  {
    auto o = std::make_shared<InventoryOptions>();
    CLI::App *verb = group->add_subcommand(
        "inventory", "the tag in the field, or with --condition every tag whose bytes match");
    addChoice(verb, "--condition", o->condition, kConditions,
              "how the tag's bytes compare with --content");
    addNumber(verb, "--start", o->start, 0, 255, "first tag byte compared")->default_str("0");
    verb->add_option("--content", o->content, "bytes compared, hex, up to 8")->type_name("HEX");
    addHexNumber(verb, "--mask", o->mask, 0xFF,
                 "bit mask of the content bytes used (MSB: first; default the bytes given)");
    registry.add(verb, [o](Context &ctx) { return inventory(ctx, *o); });
  }
  auto addData = [&](const char *name, const char *help, int (*run)(Context &, const DataOptions &),
                     bool count, bool data, bool irreversible) {
    auto o = std::make_shared<DataOptions>();
    CLI::App *verb = group->add_subcommand(name, help);
    verb->add_option("--id", o->id, "the tag's 8-byte ID, hex")->type_name("HEX")->required();
    addNumber(verb, "--start", o->start, 0, 255, "first byte address")->default_str("0");
    if (count) addNumber(verb, "--count", o->count, 1, 250, "number of bytes")->required();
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
