// SPDX-License-Identifier: MIT
// What the system knows about readers, written once: the frequency bands
// and their channels, the reader models, the bit-rate codes, which device a
// port number opens, the inventory outcomes, the EPC record walk and
// hexadecimal text.  Plain functions over bytes: nothing here allocates
// (except the std::string conveniences), throws or keeps state, so that the
// C library can use it as well as the program, the tool and the C++ API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvane::domain {

// ---- Frequency bands -------------------------------------------------------
// A reading carries the band code in the top bits of the two frequency
// bytes (dmaxfre bits 7-6 high, dminfre bits 7-6 low) and a channel number
// in bits 5-0 of each.  Channel n lies at first + step * n MHz.
struct BandPlan {
  uint8_t code;
  const char *name;  // as the operator program labels it
  double firstMHz;
  double stepMHz;
  uint8_t channels;
  double megahertz(unsigned channel) const { return firstMHz + stepMHz * channel; }
};

inline constexpr BandPlan kBandPlans[] = {
    {0, "User band", 902.6, 0.4, 63},
    {1, "Chinese band2", 920.125, 0.25, 20},
    {2, "US band", 902.75, 0.5, 50},
    {3, "Korean band", 917.1, 0.2, 32},
};

// 0 to 15; only 0 to 3 have a plan.
constexpr unsigned bandCodeOf(uint8_t dmaxfre, uint8_t dminfre) {
  return static_cast<unsigned>((dmaxfre >> 6) * 4 + (dminfre >> 6));
}
constexpr uint8_t channelOf(uint8_t frequencyByte) {
  return static_cast<uint8_t>(frequencyByte & 0x3F);
}
// nullptr for the codes without a plan (4 to 15).
constexpr const BandPlan *bandPlan(unsigned code) {
  return code < std::size(kBandPlans) ? &kBandPlans[code] : nullptr;
}
// The two bytes that select channels `minChannel` to `maxChannel` of band
// `code` (0 to 15; channels 0 to 63).
struct FrequencyBytes {
  uint8_t dmaxfre;
  uint8_t dminfre;
};
constexpr FrequencyBytes frequencyBytesOf(unsigned code, unsigned minChannel, unsigned maxChannel) {
  return {static_cast<uint8_t>(((code >> 2) & 0x03) << 6 | (maxChannel & 0x3F)),
          static_cast<uint8_t>((code & 0x03) << 6 | (minChannel & 0x3F))};
}
// "902.6", "903", "920.125": at most 15 significant digits, no trailing
// zeros, '.' as the separator.
std::string frequencyText(double megahertz);

// ---- Reader models -----------------------------------------------------------
// The model name by the reader-type byte; "" for a type without one.
const char *readerModelName(uint8_t readerType);

// The reader supports EPC C1G2 and ISO 18000-6B: bit 1 of the first
// protocol byte.
constexpr bool supportsEpcAndIso6B(uint8_t firstProtocolByte) {
  return (firstProtocolByte & 0x02) != 0;
}

// ---- Bit-rate codes ---------------------------------------------------------
// 0 = 9600, 1 = 19200, 2 = 38400, 3 rejected, 4 = 56000, 5 = 57600,
// 6 = 115200 bit/s; 7 to 255 keep the line's rate.
inline constexpr uint32_t kBitRateOfCode[] = {9600, 19200, 38400, 0, 56000, 57600, 115200};
inline constexpr uint8_t kRejectedBaudCode = 3;

// 0 for code 3 and for 7 to 255.
constexpr uint32_t bitRateOfCode(uint8_t code) {
  return code < std::size(kBitRateOfCode) ? kBitRateOfCode[code] : 0;
}
// -1 for a rate that has no code.
constexpr int baudCodeOfBitRate(uint32_t bitRate) {
  for (uint8_t code = 0; code < std::size(kBitRateOfCode); ++code)
    if (kBitRateOfCode[code] != 0 && kBitRateOfCode[code] == bitRate) return code;
  return -1;
}

// ---- Ports ----------------------------------------------------------------------
// Port n (1 to 12) opens $KORVANE_PORT_DIR/COMn when that variable is set
// and not empty, otherwise COM1-4 /dev/ttyS0-3, COM5-8 /dev/ttyUSB0-3,
// COM9-12 /dev/ttyACM0-3.
inline constexpr int kFirstPort = 1;
inline constexpr int kLastPort = 12;
inline constexpr const char *kPortDirVariable = "KORVANE_PORT_DIR";

// Writes the device of `port` to `path` (with its terminating zero); false
// for a port outside 1 to 12 or a path that does not fit.
bool devicePathOfPort(int port, char *path, size_t size);
// The same as a string; "" for a port outside 1 to 12.
std::string devicePathOfPort(int port);
// The port whose device is `path`: the same name, or the same device file
// once links are followed (so a by-id link, or the terminal behind a
// COMn link, finds its port).  0 when no port opens it.
int portOfDevicePath(std::string_view path);
// "COM5", "com5" -> 5; 0 when `name` is not COM1 to COM12.
int portOfComName(std::string_view name);

// ---- Inventory outcomes -------------------------------------------------------
// The statuses with which an inventory answer carries tags (an empty list
// with 0xFB, no tag): EPC C1G2 0x01 to 0x04, ISO 18000-6B 0x15 to 0x18.
// More of the same answer follows after 0x03 and 0x17.
inline constexpr uint8_t kMoreFramesG2 = 0x03;
inline constexpr uint8_t kMoreFrames6B = 0x17;
inline constexpr uint8_t kNoTag = 0xFB;
constexpr bool isInventoryOutcomeG2(int result) {
  return (result >= 0x01 && result <= 0x04) || result == kNoTag;
}
constexpr bool isInventoryOutcome6B(int result) {
  return (result >= 0x15 && result <= 0x18) || result == kNoTag;
}

// ---- EPC records ------------------------------------------------------------------
// One EPC record of an inventory answer: its length byte and EPC bytes.
struct EpcRecord {
  uint8_t length;
  const uint8_t *epc;
  std::span<const uint8_t> bytes() const { return {epc, length}; }
};

// Walks an inventory answer: `tagCount` records of a length byte and that
// many EPC bytes, back to back in the first `totalLength` bytes.  The walk
// ends at the end of the data; a record reaching past it is left out.
template <typename Visit>
void forEachEpcRecord(const uint8_t *buffer, int totalLength, int tagCount, Visit &&visit) {
  int position = 0;
  for (int tag = 0; tag < tagCount && position < totalLength; ++tag) {
    const uint8_t length = buffer[position];
    if (position + 1 + length <= totalLength) visit(EpcRecord{length, buffer + position + 1});
    position += 1 + length;
  }
}

// ---- Hexadecimal text -------------------------------------------------------------
enum class HexError { None, NotHex, OddDigits, TooLong };

// Reads two digits per byte, either case, into `out`; blanks (space, tab)
// between digits and one leading "0x" are allowed.  `*length` receives the
// number of bytes.  Nothing beyond `capacity` bytes is written.
HexError parseHex(std::string_view text, uint8_t *out, size_t capacity, size_t *length);
// The number of bytes `text` holds, or -1 when it is not hexadecimal.
long hexByteCount(std::string_view text);
// The number of digits `text` holds (blanks and one leading "0x" allowed,
// as by parseHex), or -1 when anything else is in it.
long hexDigitCount(std::string_view text);
// Two upper-case digits per byte, `separator` between bytes.
std::string hexText(std::span<const uint8_t> bytes, std::string_view separator = {});
// Writes 2 * bytes.size() digits (no terminating zero) to `out`.
void writeHex(std::span<const uint8_t> bytes, char *out);

// ---- Operations that cannot be undone -----------------------------------------
// One list for every front end: the tool asks before these, the bridge
// refuses them unless allowed, the Python module wants irreversible=True.
// Named by the tool's verbs; with `mode`, only that lock mode is for good.
struct IrreversibleOperation {
  const char *verb;
  const char *mode;  // nullptr: every use of the verb
};

inline constexpr IrreversibleOperation kIrreversibleOperations[] = {
    {"lock", "permanently-open"}, {"lock", "never"},    {"kill", nullptr},
    {"user-lock", nullptr},       {"6b lock", nullptr},
};

constexpr bool isIrreversible(std::string_view verb, std::string_view mode = {}) {
  for (const IrreversibleOperation &operation : kIrreversibleOperations)
    if (verb == operation.verb && (!operation.mode || mode == operation.mode)) return true;
  return false;
}

}  // namespace korvane::domain
