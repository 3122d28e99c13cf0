// SPDX-License-Identifier: MIT
#include "Scenario.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "korvane_domain.h"

namespace korvane::sim {

using nlohmann::json;

namespace {

// An absent key gives the fallback. A present one must be an integer from 0 to 255, otherwise the
// error names the key.
uint8_t byteField(const json &object, const char *name, uint8_t fallback) {
  if (!object.contains(name)) return fallback;
  const json &value = object.at(name);
  if (!value.is_number_integer() || value.get<int>() < 0 || value.get<int>() > 255)
    throw std::runtime_error(std::string("\"") + name + "\" must be a number from 0 to 255");
  return static_cast<uint8_t>(value.get<int>());
}

// Accepts any integer, negative included; any range check is left to the caller.
int intField(const json &object, const char *name, int fallback) {
  if (!object.contains(name)) return fallback;
  const json &value = object.at(name);
  if (!value.is_number_integer())
    throw std::runtime_error(std::string("\"") + name + "\" must be a whole number");
  return value.get<int>();
}

// An absent key leaves `out` untouched, so the ReaderConfig default stays. On a bad second
// element, the first byte has already been written when the exception leaves.
void bytePair(const json &object, const char *name, uint8_t (&out)[2]) {
  if (!object.contains(name)) return;
  const json &value = object.at(name);
  if (!value.is_array() || value.size() != 2)
    throw std::runtime_error(std::string("\"") + name + "\" must be two bytes");
  for (size_t i = 0; i < 2; ++i) {
    if (!value[i].is_number_integer() || value[i].get<int>() < 0 || value[i].get<int>() > 255)
      throw std::runtime_error(std::string("\"") + name + "\" must be two bytes");
    out[i] = static_cast<uint8_t>(value[i].get<int>());
  }
}

// A non-object entry gives the default configuration. Each present key overrides one setting, so
// {"power": 20} changes only powerDbm. The JSON names "type" and "protocols" map to readerType and
// protocolFlags.
ReaderConfig parseReader(const json &object) {
  ReaderConfig config;
  if (!object.is_object()) return config;
  config.address = byteField(object, "address", config.address);
  config.readerType = byteField(object, "type", config.readerType);
  bytePair(object, "version", config.version);
  bytePair(object, "protocols", config.protocolFlags);
  config.dmaxfre = byteField(object, "dmaxfre", config.dmaxfre);
  config.dminfre = byteField(object, "dminfre", config.dminfre);
  config.powerDbm = byteField(object, "power", config.powerDbm);
  config.scanTime = byteField(object, "scanTime", config.scanTime);
  config.baudCode = byteField(object, "baudCode", config.baudCode);
  return config;
}

// Unlike parseReader, absent keys here take fixed fallbacks (0, false, -1 for answerCommand), not
// whatever Faults declares.
Faults parseFaults(const json &object) {
  Faults faults;
  if (!object.is_object()) return faults;
  faults.delayMs = intField(object, "delayMs", 0);
  faults.chunkSize = static_cast<size_t>(intField(object, "chunkSize", 0));
  faults.chunkGapMs = intField(object, "chunkGapMs", 0);
  faults.corruptCrc = object.value("corruptCrc", false);
  faults.answerCommand = intField(object, "answerCommand", -1);
  faults.silent = object.value("silent", false);
  faults.paceBitRate = static_cast<uint32_t>(intField(object, "paceBitRate", 0));
  // Within "delivery", packetTimerMs and fifoIdleChars keep the Delivery defaults when absent.
  // packetBytes, fifoBytes and jitterUs fall back to 0, so an empty object leaves the line
  // unshaped and unjittered.
  if (object.contains("delivery")) {
    const json &shape = object.at("delivery");
    if (!shape.is_object()) throw std::runtime_error("\"delivery\" must be an object");
    Delivery &d = faults.delivery;
    d.packetBytes = static_cast<size_t>(intField(shape, "packetBytes", 0));
    d.packetTimerMs = intField(shape, "packetTimerMs", d.packetTimerMs);
    d.fifoBytes = static_cast<size_t>(intField(shape, "fifoBytes", 0));
    d.fifoIdleChars = intField(shape, "fifoIdleChars", d.fifoIdleChars);
    // Integers pass is_number too, so "speedFactor": 2 is accepted as 2.0; zero and negatives are
    // refused.
    if (shape.contains("speedFactor")) {
      if (!shape.at("speedFactor").is_number() || shape.at("speedFactor").get<double>() <= 0)
        throw std::runtime_error("\"speedFactor\" must be a positive number");
      d.speedFactor = shape.at("speedFactor").get<double>();
    }
    d.jitterUs = intField(shape, "jitterUs", 0);
    d.echo = shape.value("echo", false);
  }
  // Each listed value must be a byte and is appended in order.
  if (object.contains("trailing")) {
    for (const json &b : object.at("trailing")) {
      if (!b.is_number_integer() || b.get<int>() < 0 || b.get<int>() > 255)
        throw std::runtime_error("\"trailing\" must be a list of bytes");
      faults.trailing.push_back(static_cast<uint8_t>(b.get<int>()));
    }
  }
  return faults;
}

// Hexadecimal digits, blanks allowed between them.
Bytes hexField(const json &object, const char *name) {
  // object.at throws a json exception when the key is absent, so callers test contains first
  // unless the key is required. The bytes are counted first so the buffer has exactly that size
  // before parsing; any failure becomes one message naming the key.
  const json &value = object.at(name);
  const auto fail = [&] {
    return std::runtime_error(std::string("\"") + name + "\" must be hexadecimal bytes");
  };
  if (!value.is_string()) throw fail();
  const std::string &text = value.get_ref<const std::string &>();
  const long count = korvane::domain::hexByteCount(text);
  if (count < 0) throw fail();
  Bytes bytes(static_cast<size_t>(count));
  size_t length = 0;
  if (korvane::domain::parseHex(text, bytes.data(), bytes.size(), &length) !=
      korvane::domain::HexError::None)
    throw fail();
  return bytes;
}

// An absent key leaves the password value-initialised. A present one must decode to exactly as
// many bytes as Password holds.
Password passwordField(const json &object, const char *name) {
  Password password{};
  if (!object.contains(name)) return password;
  const Bytes bytes = hexField(object, name);
  if (bytes.size() != password.size())
    throw std::runtime_error(std::string("\"") + name + "\" must be 8 hexadecimal digits");
  std::copy(bytes.begin(), bytes.end(), password.begin());
  return password;
}

// entersAfterMs falls back to 0. Presence::leaves is set only when leavesAfterMs is given, so
// otherwise it keeps its existing value.
void presence(const json &object, Presence &out) {
  out.enters = std::chrono::milliseconds(intField(object, "entersAfterMs", 0));
  if (object.contains("leavesAfterMs"))
    out.leaves = std::chrono::milliseconds(intField(object, "leavesAfterMs", 0));
}

// Each entry must be a non-negative integer. Upper bounds are checked by the caller against the
// memory it indexes.
std::vector<int> indexList(const json &object, const char *name) {
  std::vector<int> indexes;
  if (!object.contains(name)) return indexes;
  const json &value = object.at(name);
  if (!value.is_array())
    throw std::runtime_error(std::string("\"") + name + "\" must be a list of numbers");
  for (const json &n : value) {
    if (!n.is_number_integer() || n.get<int>() < 0)
      throw std::runtime_error(std::string("\"") + name + "\" must be a list of numbers");
    indexes.push_back(n.get<int>());
  }
  return indexes;
}

// Accepts the name or its position in kNames, so "securedOnly" and 2 give the same mode. The cast
// maps position i straight to LockMode value i.
LockMode lockMode(const json &value, const std::string &name) {
  static const char *const kNames[] = {"open", "permanentlyOpen", "securedOnly", "never"};
  for (int i = 0; i < 4; ++i)
    if ((value.is_string() && value.get<std::string>() == kNames[i]) ||
        (value.is_number_integer() && value.get<int>() == i))
      return static_cast<LockMode>(i);
  throw std::runtime_error("lock \"" + name +
                           "\" must be open, permanentlyOpen, securedOnly or never");
}

// The EPC must be 2 to 62 bytes and even. userWords is raised to at least the words the "user" hex
// fills: 40 bytes with the default 32 stays 32, while 70 bytes gives 35.
G2Tag parseG2Tag(const json &object) {
  if (!object.is_object() || !object.contains("epc"))
    throw std::runtime_error("an EPC C1G2 tag needs an \"epc\"");
  const Bytes epc = hexField(object, "epc");
  if (epc.empty() || epc.size() % 2 != 0 || epc.size() > 62)
    throw std::runtime_error("\"epc\" must be 1 to 31 whole words");
  Bytes user = object.contains("user") ? hexField(object, "user") : Bytes{};
  if (user.size() % 2 != 0) throw std::runtime_error("\"user\" must be whole words");
  const int userWords =
      std::max(intField(object, "userWords", 32), static_cast<int>(user.size() / 2));
  const int epcWords = intField(object, "epcWords", 8);
  if (userWords > 255 || epcWords < 1 || epcWords > 31)
    throw std::runtime_error("\"userWords\" must be up to 255, \"epcWords\" 1 to 31");
  G2Tag tag = G2Tag::make(epc, object.contains("tid") ? hexField(object, "tid") : Bytes{},
                          static_cast<size_t>(userWords), static_cast<size_t>(epcWords));
  std::copy(user.begin(), user.end(), tag.user.begin());
  tag.setAccessPassword(passwordField(object, "accessPassword"));
  tag.setKillPassword(passwordField(object, "killPassword"));
  if (object.contains("locks")) {
    // Area names map by position to tag.locks; an area not named keeps the mode the tag already
    // has.
    static const char *const kAreas[] = {"kill", "access", "epc", "tid", "user"};
    const json &locks = object.at("locks");
    for (int area = 0; area < 5; ++area)
      if (locks.contains(kAreas[area]))
        tag.locks[static_cast<size_t>(area)] = lockMode(locks.at(kAreas[area]), kAreas[area]);
  }
  // An index passes only if it plus kUserBlockWords does not exceed lockedUserBlocks' size; only
  // the entry at that index is set.
  for (int block : indexList(object, "lockedUserBlocks")) {
    if (static_cast<size_t>(block) + G2Tag::kUserBlockWords > tag.lockedUserBlocks.size())
      throw std::runtime_error("\"lockedUserBlocks\" names a block past the user memory");
    tag.lockedUserBlocks[static_cast<size_t>(block)] = true;
  }
  tag.readProtected = object.value("readProtected", false);
  tag.eas = object.value("eas", false);
  tag.killed = object.value("killed", false);
  presence(object, tag.presence);
  return tag;
}

// memorySize must be 8 to 256 and hold the ID plus the data, which is copied in right after the
// ID. With the default 224 and an 8-byte ID, up to 216 data bytes fit.
Iso6BTag parseIso6BTag(const json &object) {
  if (!object.is_object() || !object.contains("id"))
    throw std::runtime_error("an ISO 18000-6B tag needs an \"id\"");
  const Bytes id = hexField(object, "id");
  if (id.size() != Iso6BTag::kIdSize) throw std::runtime_error("\"id\" must be 8 bytes");
  const int size = intField(object, "memorySize", 224);
  const Bytes data = object.contains("data") ? hexField(object, "data") : Bytes{};
  if (size < 8 || size > 256 || data.size() + Iso6BTag::kIdSize > static_cast<size_t>(size))
    throw std::runtime_error("\"memorySize\" must be 8 to 256 and hold the ID and the data");
  Iso6BTag tag = Iso6BTag::make(id, static_cast<size_t>(size));
  std::copy(data.begin(), data.end(), tag.memory.begin() + Iso6BTag::kIdSize);
  // Any address below memorySize may be locked, the ID's bytes included.
  for (int address : indexList(object, "lockedBytes")) {
    if (address >= size) throw std::runtime_error("\"lockedBytes\" names a byte past the memory");
    tag.locked[static_cast<size_t>(address)] = true;
  }
  presence(object, tag.presence);
  return tag;
}

// A fixed-size generalisation of bytePair: N sets both the length check and the count in the
// message, and an absent key leaves `out` unchanged.
template <size_t N>
void byteArray(const json &object, const char *name, uint8_t (&out)[N]) {
  if (!object.contains(name)) return;
  const json &value = object.at(name);
  const auto fail = [&] {
    return std::runtime_error(std::string("\"") + name + "\" must be " + std::to_string(N) +
                              " bytes");
  };
  if (!value.is_array() || value.size() != N) throw fail();
  for (size_t i = 0; i < N; ++i) {
    if (!value[i].is_number_integer() || value[i].get<int>() < 0 || value[i].get<int>() > 255)
      throw fail();
    out[i] = static_cast<uint8_t>(value[i].get<int>());
  }
}

// "mode" fills workMode; a missing reportIntervalMs gives 0.
WorkModeSettings parseWorkMode(const json &object) {
  WorkModeSettings settings;
  if (!object.is_object()) return settings;
  byteArray(object, "wiegand", settings.wiegand);
  byteArray(object, "mode", settings.workMode);
  settings.reportIntervalMs = intField(object, "reportIntervalMs", 0);
  return settings;
}

// "generate": a crowded field of numbered tags, after the listed ones.
void generateTags(const json &object, PortScenario &port) {
  if (!object.is_object()) throw std::runtime_error("\"generate\" must be an object");
  const int count = intField(object, "count", 0);
  const int epcLength = intField(object, "epcLength", 12);
  const int iso6bCount = intField(object, "iso6bCount", 0);
  // The limit applies to each count separately, so up to 100000 tags of each kind can be
  // generated.
  constexpr int kMostTags = 100000;
  if (count < 0 || count > kMostTags || iso6bCount < 0 || iso6bCount > kMostTags)
    throw std::runtime_error("\"count\" and \"iso6bCount\" must be 0 to 100000");
  // Generated EPCs follow the same whole-word rule as listed ones, from 1 to 31 words.
  if (epcLength < 2 || epcLength > 62 || epcLength % 2 != 0)
    throw std::runtime_error("\"epcLength\" must be 2 to 62 bytes, whole words");
  // An invalid_argument from the generator is reported as too many tags for the EPC length, so the
  // message names the scenario's keys.
  try {
    for (G2Tag &tag : generatedG2Tags(static_cast<size_t>(count), static_cast<size_t>(epcLength)))
      port.g2Tags.push_back(std::move(tag));
  } catch (const std::invalid_argument &) {
    throw std::runtime_error("\"count\" is too large for EPCs of \"epcLength\" bytes");
  }
  for (Iso6BTag &tag : generated6BTags(static_cast<size_t>(iso6bCount)))
    port.iso6BTags.push_back(std::move(tag));
}

// Listed tags come first and generated ones after; a missing "g2" or "iso6b" list counts as empty.
void parseTags(const json &object, PortScenario &port) {
  if (!object.is_object()) return;
  for (const json &tag : object.value("g2", json::array())) port.g2Tags.push_back(parseG2Tag(tag));
  for (const json &tag : object.value("iso6b", json::array()))
    port.iso6BTags.push_back(parseIso6BTag(tag));
  if (object.contains("generate")) generateTags(object.at("generate"), port);
}

}  // namespace

// "folder" falls back to an empty string. Each port entry is parsed in order: reader, faults,
// tags, work mode. A missing section is parsed as an empty object. The whole entry is kept in
// port.raw. "com" must be 1 to 12; repeated com numbers are not checked here.
Scenario parseScenario(const json &document) {
  Scenario scenario;
  scenario.folder = document.value("folder", std::string{});
  if (!document.contains("ports") || !document.at("ports").is_array())
    throw std::runtime_error("a scenario needs a \"ports\" list");
  for (const json &entry : document.at("ports")) {
    PortScenario port;
    port.com = intField(entry, "com", 1);
    if (port.com < 1 || port.com > 12) throw std::runtime_error("\"com\" must be 1 to 12");
    port.reader = parseReader(entry.value("reader", json::object()));
    port.faults = parseFaults(entry.value("faults", json::object()));
    parseTags(entry.value("tags", json::object()), port);
    port.workMode = parseWorkMode(entry.value("workMode", json::object()));
    port.raw = entry;
    scenario.ports.push_back(std::move(port));
  }
  return scenario;
}

// Only json exceptions (malformed text, wrong types, a missing required key) are rethrown with the
// path in front. The runtime_errors raised by the field checks pass through without it.
Scenario loadScenario(const std::string &path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  try {
    return parseScenario(json::parse(in));
  } catch (const json::exception &error) {
    throw std::runtime_error(path + ": " + error.what());
  }
}

// Each port gets its own Reader, TagField and WorkMode, with tags added in scenario order.
// installTagField runs before installWorkMode, which receives the same field. The returned shared
// pointers let callers reach the live objects after attachment.
std::vector<AttachedPort> applyScenario(Simulator &simulator, const Scenario &scenario) {
  std::vector<AttachedPort> attached;
  for (const PortScenario &port : scenario.ports) {
    auto reader = std::make_shared<Reader>(port.reader);
    auto field = std::make_shared<TagField>();
    for (const G2Tag &tag : port.g2Tags) field->add(tag);
    for (const Iso6BTag &tag : port.iso6BTags) field->add(tag);
    auto workMode = std::make_shared<WorkMode>(port.workMode);
    installTagField(*reader, field);
    installWorkMode(*reader, workMode, field);
    // The faults are set on what attach returns for that com number.
    simulator.attach(port.com, reader).setFaults(port.faults);
    attached.push_back({port.com, reader, field, workMode});
  }
  return attached;
}

}  // namespace korvane::sim
