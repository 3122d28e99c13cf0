// SPDX-License-Identifier: MIT
// GS1 identities in EPCs: the standard's coding tables as data, one decoder
// and one encoder per kind of segment, and one set of rules per family of
// identity for its URIs, element string and Digital Link.
#include <korvane/tds.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace korvane {
namespace tds {
namespace {

// --- Tables -----------------------------------------------------------------

struct PartitionRow {
  // Each row gives the bits and decimal digits of the company prefix and of the part after it.
  // Within every table here the two digit counts add to the same total, such as 13 for SGTIN and
  // 17 for SSCC. In every table except the variable CPI one, the two bit counts do too: 44 for
  // SGTIN and 58 for SSCC.
  int companyBits, companyDigits, otherBits, otherDigits;  // other: digits or characters
};
using PartitionTable = std::array<PartitionRow, 7>;

// Indexed by the partition value.
constexpr PartitionTable kSgtinPartitions{{{40, 12, 4, 1},
                                           {37, 11, 7, 2},
                                           {34, 10, 10, 3},
                                           {30, 9, 14, 4},
                                           {27, 8, 17, 5},
                                           {24, 7, 20, 6},
                                           {20, 6, 24, 7}}};
// Shared by sscc-96, gsrn-96 and gsrnp-96. For an SSCC the other part keeps the extension digit as
// its first digit, which gs1Forms moves to the front of the key.
constexpr PartitionTable kSsccPartitions{{{40, 12, 18, 5},
                                          {37, 11, 21, 6},
                                          {34, 10, 24, 7},
                                          {30, 9, 28, 8},
                                          {27, 8, 31, 9},
                                          {24, 7, 34, 10},
                                          {20, 6, 38, 11}}};
// Shared by sgln, the gdti schemes and sgcn-96. Partition 0 leaves no digits for the reference, so
// its single bit must be zero and the decoded reference is an empty string.
constexpr PartitionTable kSglnPartitions{{{40, 12, 1, 0},
                                          {37, 11, 4, 1},
                                          {34, 10, 7, 2},
                                          {30, 9, 11, 3},
                                          {27, 8, 14, 4},
                                          {24, 7, 17, 5},
                                          {20, 6, 21, 6}}};
// The other digits count the asset type without the leading 0 that the GRAI key carries. gs1Forms
// adds that 0 and fromAis drops it.
constexpr PartitionTable kGraiPartitions{{{40, 12, 4, 0},
                                          {37, 11, 7, 1},
                                          {34, 10, 10, 2},
                                          {30, 9, 14, 3},
                                          {27, 8, 17, 4},
                                          {24, 7, 20, 5},
                                          {20, 6, 24, 6}}};
// Used by the Unpadded coding: the reference after the prefix is a plain integer in otherBits
// bits. Neither the decoder nor the encoder consults otherDigits for it.
constexpr PartitionTable kGiai96Partitions{{{40, 12, 42, 13},
                                            {37, 11, 45, 14},
                                            {34, 10, 48, 15},
                                            {30, 9, 52, 16},
                                            {27, 8, 55, 17},
                                            {24, 7, 58, 18},
                                            {20, 6, 62, 19}}};
// Used by the StringPart coding: otherBits is the 7-bit character field and otherDigits caps its
// characters. Row 0 therefore has room for 21 characters but accepts only 18.
constexpr PartitionTable kGiai202Partitions{{{40, 12, 148, 18},
                                             {37, 11, 151, 19},
                                             {34, 10, 154, 20},
                                             {30, 9, 158, 21},
                                             {27, 8, 161, 22},
                                             {24, 7, 164, 23},
                                             {20, 6, 168, 24}}};
// cpi-96 reads the part reference as an unpadded integer in otherBits bits. Its 96 bits are header
// 8, filter 3, partition 3, these 51, and a 31-bit serial.
constexpr PartitionTable kCpi96Partitions{{{40, 12, 11, 3},
                                           {37, 11, 14, 4},
                                           {34, 10, 17, 5},
                                           {30, 9, 21, 6},
                                           {27, 8, 24, 7},
                                           {24, 7, 27, 8},
                                           {20, 6, 31, 9}}};
// cpi-var uses only the companyBits and otherDigits columns. Its reference is a terminated 6-bit
// string of at most otherDigits characters, so neither side reads otherBits.
constexpr PartitionTable kCpiVarPartitions{{{40, 12, 114, 18},
                                            {37, 11, 120, 19},
                                            {34, 10, 126, 20},
                                            {30, 9, 132, 21},
                                            {27, 8, 138, 22},
                                            {24, 7, 144, 23},
                                            {20, 6, 150, 24}}};

// The order of this enum is the index into kFamilies, so a family added here needs its row at the
// same position there.
enum class Family : uint8_t {
  Sgtin,
  Sscc,
  Sgln,
  Grai,
  Giai,
  Gsrn,
  Gsrnp,
  Gdti,
  Cpi,
  Sgcn,
  Itip,
  Gid,
  Usdod,
  Adi
};

// pureName is the word after urn:epc:id:, matched by familyByPureName. fields names the components
// in URI order, and fieldCount says how many of the five slots are used.
struct FamilyInfo {
  const char *pureName;
  std::array<const char *, 5> fields;
  int fieldCount;
};

// Indexed by Family.
constexpr std::array<FamilyInfo, 14> kFamilies{{
    {"sgtin", {"companyPrefix", "itemReference", "serial"}, 3},
    {"sscc", {"companyPrefix", "serialReference"}, 2},
    {"sgln", {"companyPrefix", "locationReference", "extension"}, 3},
    {"grai", {"companyPrefix", "assetType", "serial"}, 3},
    {"giai", {"companyPrefix", "individualAssetReference"}, 2},
    {"gsrn", {"companyPrefix", "serviceReference"}, 2},
    {"gsrnp", {"companyPrefix", "serviceReference"}, 2},
    {"gdti", {"companyPrefix", "documentType", "serial"}, 3},
    {"cpi", {"companyPrefix", "componentPartReference", "serial"}, 3},
    {"sgcn", {"companyPrefix", "couponReference", "serial"}, 3},
    {"itip", {"companyPrefix", "itemReference", "piece", "total", "serial"}, 5},
    {"gid", {"generalManagerNumber", "objectClass", "serial"}, 3},
    {"usdod", {"cageOrDodaac", "serial"}, 2},
    {"adi", {"cageOrDodaac", "partNumber", "serial"}, 3},
}};

// Relies on kFamilies rows being in Family order.
const FamilyInfo &info(Family family) {
  return kFamilies[static_cast<size_t>(family)];
}

// How a segment of a coding table is coded.
enum class Coding : uint8_t {
  // A scheme lists fewer than five segments by leaving the rest default-built as None.
  // decodeSegments and encodeSegments both stop at the first None.
  None,
  Filter,         // bits: its width
  Partition,      // "Partition Table": company prefix and a zero-padded number
  Unpadded,       // "Unpadded Partition Table": company prefix and an integer
  StringPart,     // "String Partition Table": company prefix and 7-bit characters
  SixBitPart,     // "6-Bit Variable String Partition Table"
  Integer,        // bits
  String,         // 7-bit characters in `bits`
  NumericString,  // a leading "1" keeps the zeros
  FixedWidth,     // a zero-padded integer of int(bits * log10(2)) digits
  Zeros,          // reserved: `bits` zero bits
  Cage8,          // CAGE code or DoDAAC in 8-bit characters, 48 bits
  Cage6,          // CAGE code or DoDAAC in 6-bit characters, 36 bits
  SixBitPart2,    // ADI part number: 6-bit characters and a terminator
  SixBitSerial,   // ADI serial: 6-bit characters and a terminator
};

// The partition codings ignore bits and take their widths from the scheme's partition row. The
// terminated 6-bit strings also ignore it, since they run until a zero character.
struct Segment {
  Coding coding = Coding::None;
  int bits = 0;
  int mostDigits = 0;  // Integer: fewer digits than its bits hold (0: no limit)
};

// header is the EPC's first byte and identifies the scheme. partitions is null for usdod-96,
// gid-96 and adi-var, which have no GS1 company prefix.
struct Scheme {
  uint8_t header;
  const char *name;
  Family family;
  int bits;  // 0: variable
  const PartitionTable *partitions;
  std::array<Segment, 5> segments;
};

// Three filter bits, so filter values 0 to 7 for every scheme that uses this segment.
constexpr Segment filter3{Coding::Filter, 3};
// Width 0 because partition codings take their widths from the partition row.
constexpr Segment part{Coding::Partition, 0};

// The header table's schemes with an EPC Tag URI, in header order.
const std::array<Scheme, 22> kSchemes{{
    {0x2C, "gdti-96", Family::Gdti, 96, &kSglnPartitions, {filter3, part, {Coding::Integer, 41}}},
    {0x2D, "gsrn-96", Family::Gsrn, 96, &kSsccPartitions, {filter3, part, {Coding::Zeros, 24}}},
    {0x2E, "gsrnp-96", Family::Gsrnp, 96, &kSsccPartitions, {filter3, part, {Coding::Zeros, 24}}},
    {0x2F,
     "usdod-96",
     Family::Usdod,
     96,
     nullptr,
     {Segment{Coding::Filter, 4}, {Coding::Cage8, 48}, {Coding::Integer, 36}}},
    {0x30,
     "sgtin-96",
     Family::Sgtin,
     96,
     &kSgtinPartitions,
     {filter3, part, {Coding::Integer, 38}}},
    {0x31, "sscc-96", Family::Sscc, 96, &kSsccPartitions, {filter3, part, {Coding::Zeros, 24}}},
    {0x32, "sgln-96", Family::Sgln, 96, &kSglnPartitions, {filter3, part, {Coding::Integer, 41}}},
    {0x33, "grai-96", Family::Grai, 96, &kGraiPartitions, {filter3, part, {Coding::Integer, 38}}},
    {0x34, "giai-96", Family::Giai, 96, &kGiai96Partitions, {filter3, {Coding::Unpadded, 0}}},
    {0x35,
     "gid-96",
     Family::Gid,
     96,
     nullptr,
     {Segment{Coding::Integer, 28}, {Coding::Integer, 24}, {Coding::Integer, 36}}},
    {0x36,
     "sgtin-198",
     Family::Sgtin,
     198,
     &kSgtinPartitions,
     {filter3, part, {Coding::String, 140}}},
    {0x37, "grai-170", Family::Grai, 170, &kGraiPartitions, {filter3, part, {Coding::String, 112}}},
    {0x38, "giai-202", Family::Giai, 202, &kGiai202Partitions, {filter3, {Coding::StringPart, 0}}},
    {0x39, "sgln-195", Family::Sgln, 195, &kSglnPartitions, {filter3, part, {Coding::String, 140}}},
    {0x3A,
     "gdti-113",
     Family::Gdti,
     113,
     &kSglnPartitions,
     {filter3, part, {Coding::NumericString, 58}}},
    {0x3B,
     "adi-var",
     Family::Adi,
     0,
     nullptr,
     {Segment{Coding::Filter, 6},
      {Coding::Cage6, 36},
      {Coding::SixBitPart2, 0},
      {Coding::SixBitSerial, 0}}},
    {0x3C,
     "cpi-96",
     Family::Cpi,
     96,
     &kCpi96Partitions,
     {filter3, {Coding::Unpadded, 0}, {Coding::Integer, 31}}},
    {0x3D,
     "cpi-var",
     Family::Cpi,
     0,
     &kCpiVarPartitions,
     {filter3, {Coding::SixBitPart, 0}, {Coding::Integer, 40, 12}}},
    {0x3E, "gdti-174", Family::Gdti, 174, &kSglnPartitions, {filter3, part, {Coding::String, 119}}},
    {0x3F,
     "sgcn-96",
     Family::Sgcn,
     96,
     &kSglnPartitions,
     {filter3, part, {Coding::NumericString, 41}}},
    {0x40,
     "itip-110",
     Family::Itip,
     110,
     &kSgtinPartitions,
     {filter3, part, {Coding::FixedWidth, 7}, {Coding::FixedWidth, 7}, {Coding::Integer, 38}}},
    {0x41,
     "itip-212",
     Family::Itip,
     212,
     &kSgtinPartitions,
     {filter3, part, {Coding::FixedWidth, 7}, {Coding::FixedWidth, 7}, {Coding::String, 140}}},
}};

// Finds only the binary schemes listed in kSchemes. The '+' headers are found by plusByHeader,
// which decodeBytes consults first.
const Scheme *schemeByHeader(uint8_t header) {
  for (auto &s : kSchemes)
    if (s.header == header) return &s;
  return nullptr;
}

// Exact, case-sensitive match on names such as "sgtin-96".
const Scheme *schemeByName(std::string_view name) {
  for (auto &s : kSchemes)
    if (name == s.name) return &s;
  return nullptr;
}

// Only gid-96 starts with a non-filter segment, so its Tag URI has no filter value before the
// components.
bool hasFilter(const Scheme &s) {
  return s.segments[0].coding == Coding::Filter;
}

// --- Characters -------------------------------------------------------------

// The 82 characters of the GS1 AI encodable set (7-bit segments).
bool isAiChar(unsigned c) {
  // Digits and letters are tested first; the punctuation list below holds the remaining 20 of the
  // 82 characters.
  if (c >= '0' && c <= '9') return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  // strchr also finds the terminating NUL, so c == 0 has to be excluded explicitly.
  return c != 0 && std::strchr("!\"%&'()*+,-./:;<=>?_", static_cast<int>(c)) != nullptr;
}

// The characters written as an escape triplet in a URI.
bool needsEscape(unsigned char c) {
  // The c != 0 test matters because strchr reports a match for 0 at the string's end.
  return std::strchr("\"%&/<>?#", c) != nullptr && c != 0;
}

// Writes upper-case hex triplets, so '/' becomes "%2F" and "A/B" becomes "A%2FB". Every other
// character, '.' included, passes through unchanged.
std::string escape(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if (needsEscape(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Accepts both letter cases; -1 marks a character that is not a hex digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes the escape triplets; false for a '%' without two hexadecimal digits.
bool unescape(std::string_view text, std::string &out) {
  // Any character other than '%' is copied as it is. "%2F" yields '/', while "%2" or "%G1" makes
  // the whole call fail.
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Bounds are checked before reading, so a '%' at the end reports failure instead of reading
    // past the text.
    int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    // Skips the two hex digits; the loop's own increment passes the '%'.
    i += 2;
  }
  return true;
}

// The 6-bit characters (ISO/IEC 646 codes 0x20-0x5F that the tables keep).
char sixBitChar(unsigned v) {
  // The inverse of c & 0x3F on the encoding side. 'A' (0x41) gives 1 and maps back here, while
  // digits and '#', '-', '/' keep their own codes. Any other value returns 0, which callers treat
  // as outside the table.
  if (v >= 1 && v <= 26) return static_cast<char>('A' + v - 1);
  if (v >= 0x30 && v <= 0x39) return static_cast<char>('0' + v - 0x30);
  if (v == 0x23) return '#';
  if (v == 0x2D) return '-';
  if (v == 0x2F) return '/';
  return 0;
}

// The same 39 characters that sixBitChar can produce, checked on the encoding side.
bool isSixBit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '-' || c == '/';
}

bool isCageChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z' && c != 'I' && c != 'O');
}

// True for an empty string, so callers that need a value check for emptiness themselves.
bool allDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Exact up to 10^19; callers here pass at most 18.
uint64_t pow10(int n) {
  uint64_t v = 1;
  while (n-- > 0) v *= 10;
  return v;
}

// Digits are produced lowest first into buf and written back reversed. width only left-pads:
// decimal(42, 5) is "00042" and decimal(12345, 2) is "12345". buf holds 20 digits, enough for any
// uint64_t.
std::string decimal(uint64_t v, int width = 0) {
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  std::string out;
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += buf[--n];
  return out;
}

// The GS1 check digit of the digits before it.
char checkDigit(std::string_view digits) {
  // Weights alternate 3, 1, 3, ... starting from the rightmost digit. For "12": 2*3 + 1*1 = 7, so
  // the check digit is (10 - 7) % 10 = 3. A sum that is a multiple of 10 gives 0, not 10.
  int sum = 0;
  bool three = true;
  for (size_t i = digits.size(); i-- > 0;) {
    sum += (digits[i] - '0') * (three ? 3 : 1);
    three = !three;
  }
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// --- Bits -------------------------------------------------------------------

class BitReader {
 public:
  // bits may be fewer than the buffer holds; decodeBytes passes a fixed scheme's length so no
  // field can read into padding. The data must stay valid while the reader is in use.
  BitReader(const uint8_t *data, size_t bits) : data_(data), bits_(bits) {}
  // False, with value 0, when fewer than n bits are left; overran() tells.
  bool read(int n, uint64_t &value) {
    // Bits come most significant first, so at most 64 fit in value.
    value = 0;
    // pos_ never passes bits_, so the subtraction cannot wrap. Once set, overran_ stays set, so
    // callers can skip checking each read and test once at the end.
    if (n < 0 || bits_ - pos_ < static_cast<size_t>(n)) {
      overran_ = true;
      return false;
    }
    value = 0;
    while (n > 0) {  // a byte, or what is left of it, at a time
      const int offset = static_cast<int>(pos_ & 7);
      const int take = std::min(n, 8 - offset);
      // Takes the next take bits of the current byte, below the bits already read. With pos_ 5 and
      // n 6, the first pass takes the byte's low 3 bits and the second takes the next byte's top
      // 3.
      const unsigned bits = (data_[pos_ >> 3] >> (8 - offset - take)) & ((1u << take) - 1);
      value = value << take | bits;
      pos_ += static_cast<size_t>(take);
      n -= take;
    }
    return true;
  }
  size_t position() const { return pos_; }
  bool overran() const { return overran_; }
  size_t left() const { return bits_ - pos_; }
  // Consumes the rest one bit at a time and stops at the first 1. With nothing left it returns
  // true.
  bool restIsZero() {
    uint64_t v;
    while (left() > 0)
      if (!read(1, v) || v != 0) return false;
    return true;
  }

 private:
  const uint8_t *data_;
  // The number of bits that may be read, which can be less than the buffer's size.
  size_t bits_;
  size_t pos_ = 0;
  bool overran_ = false;
};

// Packs bits most significant first into bytes that it appends as needed.
class BitWriter {
 public:
  // The low n bits of value; n may pass 64 (the bits above are zero).
  void put(uint64_t value, int n) {
    // Positions 64 and above are written as zeros without shifting, so one call can pad a long
    // field. putSevenBit pads sgtin-198's 140-bit serial "A" with 133 zero bits this way.
    for (int i = n - 1; i >= 0; --i) {
      // A new byte is opened whenever the count reaches a byte boundary, so the last byte always
      // has room for the next bit.
      if ((bits_ & 7) == 0) bytes_.push_back(0);
      if (i < 64 && ((value >> i) & 1u))
        bytes_.back() |= static_cast<uint8_t>(0x80u >> (bits_ & 7));
      ++bits_;
    }
  }
  size_t bits() const { return bits_; }
  // Pads with zero bits to whole 16-bit words: 96 bits stay 12 bytes and 110 bits become 14. It
  // moves the bytes out, so it is called once, last.
  std::vector<uint8_t> words() {
    while (bits_ % 16 != 0) put(0, 1);
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

// Two upper-case digits per byte, no separators.
std::string hexOf(const uint8_t *data, size_t size) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 15];
  }
  return out;
}

// --- Decoding ---------------------------------------------------------------

struct Decoded {
  // Left unset when the scheme has no such segment: gid-96 has neither, and usdod-96 and adi-var
  // have no partition.
  std::optional<int> filter, partition;
  // Appended in segment order, which matches the family's field order in kFamilies.
  std::vector<std::string> values;  // the family's fields, not escaped
};

using Failure = std::string;  // empty: none

// Reads bits / 7 characters, then any leftover bits. A zero character ends the string, and after
// it only zero characters and zero padding may follow. sgtin-198's 140 bits give exactly 20
// characters. The giai-202 row 0 field of 148 bits gives 21 characters plus 1 padding bit, and
// maxChars caps the value at 18.
Failure readSevenBitChars(BitReader &in, int bits, int maxChars, bool needOne, std::string &out) {
  out.clear();
  int read = 0;
  bool ended = false;
  while (bits - read >= 7) {
    uint64_t c;
    // The result of read is not checked here. A short EPC sets the reader's overran flag, which
    // decodeBytes tests after all segments.
    in.read(7, c);
    read += 7;
    if (c == 0) {
      ended = true;
      continue;
    }
    if (ended) return "a character follows the zero bits that end the string";
    if (!isAiChar(static_cast<unsigned>(c)))
      return "character 0x" + hexOf(reinterpret_cast<const uint8_t *>(&c), 1) +
             " is outside the GS1 character set";
    out += static_cast<char>(c);
  }
  uint64_t rest;
  // Runs only when bits is not a multiple of 7, so the leftover is under 7 bits.
  if (bits > read && (!in.read(bits - read, rest) || rest != 0))
    return "padding bits after the string are not zero";
  if (needOne && out.empty()) return "the string is empty";
  if (static_cast<int>(out.size()) > maxChars)
    return "more than " + std::to_string(maxChars) + " characters";
  return {};
}

// Reads 6-bit codes until the zero terminator. The cap is tested after each character, so a value
// of maxChars + 1 characters fails before its terminator is reached. Running out of bits before a
// terminator also fails.
Failure readSixBitChars(BitReader &in, int maxChars, std::string &out) {
  out.clear();
  for (;;) {
    uint64_t v;
    if (!in.read(6, v)) return "a 6-bit string has no terminator";
    if (v == 0) break;
    char c = sixBitChar(static_cast<unsigned>(v));
    if (c == 0) return "a 6-bit value is outside the character table";
    out += c;
    if (static_cast<int>(out.size()) > maxChars)
      return "more than " + std::to_string(maxChars) + " characters";
  }
  return {};
}

// Expects the reader to be positioned after the 8-bit header. It walks the scheme's segments in
// order and appends each field's text to out.values. Most failed reads are left to the reader's
// overran flag, which the caller checks.
Failure decodeSegments(const Scheme &s, BitReader &in, Decoded &out) {
  for (const Segment &seg : s.segments) {
    uint64_t v = 0;
    switch (seg.coding) {
      case Coding::None:
        return {};
      case Coding::Filter:
        // Any value that fits the width is accepted; the filter is not checked against a list.
        in.read(seg.bits, v);
        out.filter = static_cast<int>(v);
        break;
      case Coding::Partition:
      case Coding::Unpadded:
      case Coding::StringPart:
      case Coding::SixBitPart: {
        // Three partition bits can hold 7, which has no row.
        in.read(3, v);
        if (v > 6) return "partition " + std::to_string(v) + " is not in the partition table";
        out.partition = static_cast<int>(v);
        const PartitionRow &row = (*s.partitions)[static_cast<size_t>(v)];
        uint64_t company;
        in.read(row.companyBits, company);
        // The bits can hold more than the digits allow. 40 bits reach 1099511627776, but a
        // 12-digit prefix must be below 10^12.
        if (company >= pow10(row.companyDigits))
          return "the company prefix has more than " + std::to_string(row.companyDigits) +
                 " digits";
        // Zero-padded to the partition's digit count, so a 7-digit prefix such as 0614141 keeps
        // its leading zero.
        out.values.push_back(decimal(company, row.companyDigits));
        std::string other;
        if (seg.coding == Coding::Partition) {
          in.read(row.otherBits, v);
          if (v >= pow10(row.otherDigits))
            return "the reference after the company prefix has more than " +
                   std::to_string(row.otherDigits) + " digits";
          // With no digits, as in SGLN partition 0, decimal would still print "0", so the empty
          // string is used instead.
          other = row.otherDigits == 0 ? std::string() : decimal(v, row.otherDigits);
        } else if (seg.coding == Coding::Unpadded) {
          in.read(row.otherBits, v);
          // Not padded. The encoder's integerRule rejects leading zeros, so each number has only
          // one spelling.
          other = decimal(v);
        } else if (seg.coding == Coding::StringPart) {
          Failure f = readSevenBitChars(in, row.otherBits, row.otherDigits, true, other);
          if (!f.empty()) return f;
        } else {
          Failure f = readSixBitChars(in, row.otherDigits, other);
          if (!f.empty()) return f;
          // Checked here rather than in readSixBitChars, which also serves ADI part numbers and
          // accepts an empty string for them.
          if (other.empty()) return "the component/part reference is empty";
        }
        out.values.push_back(std::move(other));
        break;
      }
      case Coding::Integer:
        // Unlike most cases here, the read's result is checked directly, so a short
        // variable-length EPC fails at this field.
        if (!in.read(seg.bits, v)) return "the EPC ends inside a field";
        // cpi-var's serial has 40 bits, which reach about 1.1 * 10^12, but at most 12 digits are
        // allowed. Values of 10^12 and above fail.
        if (seg.mostDigits != 0 && v >= pow10(seg.mostDigits))
          return "a number has more than " + std::to_string(seg.mostDigits) + " digits";
        out.values.push_back(decimal(v));
        break;
      case Coding::String: {
        std::string text;
        Failure f = readSevenBitChars(in, seg.bits, seg.bits / 7, true, text);
        if (!f.empty()) return f;
        out.values.push_back(std::move(text));
        break;
      }
      case Coding::NumericString: {
        in.read(seg.bits, v);
        // The number carries a leading 1 so that zeros after it survive: 10042 decodes as "0042".
        // A value of 0 or 1 leaves no digits after a marker and fails.
        std::string digits = decimal(v);
        if (digits.size() < 2 || digits[0] != '1')
          return "the numeric string field does not begin with its marker digit 1";
        out.values.push_back(digits.substr(1));
        break;
      }
      case Coding::FixedWidth:
        in.read(seg.bits, v);
        // Seven bits hold up to 127, but piece and total are two decimal digits, printed with a
        // leading zero below 10.
        if (v > 99) return "a two-digit field holds " + decimal(v);
        out.values.push_back(decimal(v, 2));
        break;
      case Coding::Zeros:
        in.read(seg.bits, v);
        // Reserved bits are consumed but add no field.
        if (v != 0) return "the reserved bits are not zero";
        break;
      case Coding::Cage8:
      case Coding::Cage6: {
        int width = seg.coding == Coding::Cage8 ? 8 : 6;
        std::string code;
        // Always six characters wide. A five-character CAGE code is stored with a space (0x20)
        // first, in either width; the space is allowed only in the first position and is skipped.
        for (int i = 0; i < 6; ++i) {
          in.read(width, v);
          char c = width == 8 ? static_cast<char>(v) : sixBitChar(static_cast<unsigned>(v));
          // Tests the raw value rather than c, because sixBitChar has no character for 0x20.
          if (i == 0 && v == 0x20) continue;  // a five-character CAGE code
          if (!isCageChar(c)) return "the CAGE code or DoDAAC has a character outside its set";
          code += c;
        }
        out.values.push_back(std::move(code));
        break;
      }
      case Coding::SixBitPart2:
      case Coding::SixBitSerial: {
        bool serial = seg.coding == Coding::SixBitSerial;
        std::string text;
        // ADI part numbers may hold up to 32 characters and may be empty; serials up to 30 and may
        // not be empty.
        Failure f = readSixBitChars(in, serial ? 30 : 32, text);
        if (!f.empty()) return f;
        if (serial && text.empty()) return "the serial number is empty";
        size_t hash = text.find('#');
        // A '#' is accepted only as the serial's first character, and only once. Anywhere in a
        // part number it fails.
        if (hash != std::string::npos && !(serial && hash == 0 && text.find('#', 1) == text.npos))
          return "'#' may only begin the serial number";
        out.values.push_back(std::move(text));
        break;
      }
    }
  }
  return {};
}

// Builds the Pure and Tag URI body: each component escaped and joined with dots, which
// splitComponents splits again.
std::string joinEscaped(const std::vector<std::string> &values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += '.';
    out += escape(values[i]);
  }
  return out;
}

// The element string and the canonical Digital Link path of a family's
// fields, where the family has them.
void gs1Forms(Family family, const std::vector<std::string> &v, std::string &element,
              std::string &link) {
  // Moves the item reference's first digit, the indicator, in front of the prefix and adds the
  // check digit. Company 0614141 with item reference 812345 gives 8061414112345, whose check digit
  // is 8, so the GTIN is 80614141123458.
  auto gtin = [](const std::string &c, const std::string &i) {
    std::string g = i.substr(0, 1) + c + i.substr(1);
    return g + checkDigit(g);
  };
  // For keys whose digits are already in order.
  auto withCheck = [](std::string digits) { return digits + checkDigit(digits); };
  switch (family) {
    case Family::Sgtin: {
      std::string g = gtin(v[0], v[1]);
      // Element strings carry values as they are; only the Digital Link path escapes them.
      element = "(01)" + g + "(21)" + v[2];
      link = "/01/" + g + "/21/" + escape(v[2]);
      break;
    }
    case Family::Sscc: {
      // The first digit of the serial reference is the SSCC's extension digit and goes first. For
      // a 7-digit prefix that is 1 + 7 + 9 digits, 17 in all, then the check digit.
      std::string s = withCheck(v[1].substr(0, 1) + v[0] + v[1].substr(1));
      element = "(00)" + s;
      link = "/00/" + s;
      break;
    }
    case Family::Sgln: {
      // Prefix and location reference make 12 digits, 13 with the check digit.
      std::string g = withCheck(v[0] + v[1]);
      element = "(414)" + g;
      link = "/414/" + g;
      if (v[2] != "0") {  // extension 0 is the GLN itself
        element += "(254)" + v[2];
        link += "/254/" + escape(v[2]);
      }
      break;
    }
    case Family::Grai: {
      // A GRAI key starts with 0, then 12 digits of prefix and asset type, then the check digit.
      // The serial follows with no separator.
      std::string g = withCheck("0" + v[0] + v[1]);
      element = "(8003)" + g + v[2];
      link = "/8003/" + g + escape(v[2]);
      break;
    }
    case Family::Giai:
      // A GIAI has no check digit; prefix and reference are simply joined.
      element = "(8004)" + v[0] + v[1];
      link = "/8004/" + v[0] + escape(v[1]);
      break;
    case Family::Gsrn:
    case Family::Gsrnp: {
      // (8018) for a GSRN and (8017) for a GSRNP, over the same 17 digits plus check digit.
      const char *ai = family == Family::Gsrn ? "8018" : "8017";
      std::string g = withCheck(v[0] + v[1]);
      element = std::string("(") + ai + ")" + g;
      link = std::string("/") + ai + "/" + g;
      break;
    }
    case Family::Gdti:
    case Family::Sgcn: {
      const char *ai = family == Family::Gdti ? "253" : "255";
      // Prefix and document or coupon type make 12 digits, 13 with the check digit; the serial
      // follows directly.
      std::string g = withCheck(v[0] + v[1]);
      element = std::string("(") + ai + ")" + g + v[2];
      link = std::string("/") + ai + "/" + g + escape(v[2]);
      break;
    }
    case Family::Cpi:
      // The CPI's two parts become two AIs; the serial is all digits and needs no escaping.
      element = "(8010)" + v[0] + v[1] + "(8011)" + v[2];
      link = "/8010/" + v[0] + escape(v[1]) + "/8011/" + v[2];
      break;
    case Family::Itip: {
      // The ITIP key is the 14-digit GTIN followed by piece and total, 18 digits in all.
      std::string g = gtin(v[0], v[1]) + v[2] + v[3];
      element = "(8006)" + g + "(21)" + v[4];
      link = "/8006/" + g + "/21/" + escape(v[4]);
      break;
    }
    case Family::Gid:
    case Family::Usdod:
    case Family::Adi:
      // These families have no GS1 key, so element and link stay as the caller passed them.
      break;
  }
  // The resolver host is added only when a path was built.
  if (!link.empty()) link = "https://id.gs1.org" + link;
}

// Rounds bits up to whole 16-bit words and returns the size in bytes: 96 bits give 12, 113 give
// 16, and 198 give 26.
size_t wordBytes(size_t bits) {
  return (bits + 15) / 16 * 2;
}

// Needs d.values to hold the family's fieldCount values, which a successful decodeSegments
// provides. For sgtin-96 with filter 3 this gives urn:epc:id:sgtin:0614141.812345.6789 and
// urn:epc:tag:sgtin-96:3.0614141.812345.6789.
void describe(const Scheme &s, Decoded &&d, Identity &id) {
  const FamilyInfo &fi = info(s.family);
  id.scheme = s.name;
  id.filter = d.filter;
  id.partition = d.partition;
  for (int i = 0; i < fi.fieldCount; ++i) id.fields.push_back({fi.fields[i], d.values[i]});
  std::string body = joinEscaped(d.values);
  id.pureUri = std::string("urn:epc:id:") + fi.pureName + ":" + body;
  id.tagUri = std::string("urn:epc:tag:") + s.name + ":" +
              (d.filter ? std::to_string(*d.filter) + "." : std::string()) + body;
  gs1Forms(s.family, d.values, id.elementString, id.digitalLink);
}

// Declared here because the '+' tables and their decoder come later in the file.
struct PlusScheme;
const PlusScheme *plusByHeader(uint8_t header);
Failure decodePlus(const PlusScheme &s, BitReader &in, Identity &id);
const char *nameOf(const PlusScheme &s);
// An identity without the toggle, as from the binary schemes, counts as having no +AIDC data.
bool aidcFollows(const Identity &id) {
  return id.aidcDataToggle.value_or(false);
}

// Fills epc and rawUri first, so even a failure reports them. It then routes by the first byte to
// the '+' decoder or to the header table, checks the length and the zero padding, and only then
// describes the identity.
Identity decodeBytes(const uint8_t *data, size_t size) {
  Identity id;
  id.epc = hexOf(data, size);
  if (size == 0) {
    id.reason = "the EPC is empty";
    return id;
  }
  // The length is given in bits: 12 bytes give urn:epc:raw:96.x followed by 24 hex digits.
  id.rawUri = "urn:epc:raw:" + std::to_string(size * 8) + ".x" + id.epc;
  uint8_t header = data[0];
  // Checked before both tables so this header gets its own reason.
  if (header == 0xE2) {
    id.reason = "header E2 is reserved: it begins TID memory";
    return id;
  }
  if (const PlusScheme *plus = plusByHeader(header)) {
    BitReader in(data, size * 8);
    // Decodes into a copy, so a failure returns only epc, rawUri and reason, without half-filled
    // fields.
    Identity decoded = id;
    Failure f = decodePlus(*plus, in, decoded);
    if (f.empty() && in.overran()) f = "the EPC ends inside a field";
    // +AIDC data after the EPC is left as it is.
    if (f.empty() && !aidcFollows(decoded) && wordBytes(in.position()) != size)
      f = "the EPC of " + std::to_string(in.position()) + " bits takes " +
          std::to_string(wordBytes(in.position())) + " bytes, not " + std::to_string(size);
    if (f.empty() && !aidcFollows(decoded) && !in.restIsZero())
      f = "the bits after the EPC are not zero";
    if (!f.empty()) {
      id.reason = std::string(nameOf(*plus)) + ": " + f;
      return id;
    }
    return decoded;
  }
  const Scheme *s = schemeByHeader(header);
  if (s == nullptr) {
    // These headers have neither a binary scheme nor a '+' scheme here, so they get a reason of
    // their own.
    bool plusPlus = (header >= 0xE6 && header <= 0xEF) || header == 0xFC || header == 0xFD;
    id.reason = "header " + hexOf(&header, 1) +
                (plusPlus ? " is a '++' scheme (with a host name), which this codec does not decode"
                          : " is reserved or unassigned");
    return id;
  }
  // A fixed-length scheme must fill exactly its words: sgtin-96 needs 12 bytes and sgtin-198 needs
  // 26.
  if (s->bits != 0 && size != wordBytes(s->bits)) {
    id.reason = std::string(s->name) + " takes " + std::to_string(wordBytes(s->bits)) +
                " bytes, not " + std::to_string(size);
    return id;
  }
  uint64_t skip;
  // The reader stops at the scheme's length, so a field cannot read into word padding. A
  // variable-length scheme may read the whole buffer.
  BitReader fixed(data, s->bits != 0 ? static_cast<size_t>(s->bits) : size * 8);
  fixed.read(8, skip);
  Decoded d;
  Failure f = decodeSegments(*s, fixed, d);
  // An overrun replaces any other failure, since every value read past the end came back as zero.
  if (fixed.overran()) f = "the EPC ends inside a field";
  // For adi-var and cpi-var the length is known only now: an EPC of 100 bits needs 14 bytes.
  if (f.empty() && s->bits == 0 && wordBytes(fixed.position()) != size)
    f = std::string(s->name) + " of " + std::to_string(fixed.position()) + " bits takes " +
        std::to_string(wordBytes(fixed.position())) + " bytes, not " + std::to_string(size);
  if (f.empty()) {
    // Skips the EPC's own bits again on a reader over the whole buffer, 32 at a time, so that
    // restIsZero tests only the word padding. sgtin-198 in 26 bytes leaves 10 bits that must be
    // zero.
    BitReader tail(data, size * 8);
    for (size_t left = fixed.position(); left > 0; left -= std::min<size_t>(left, 32))
      tail.read(static_cast<int>(std::min<size_t>(left, 32)), skip);
    if (!tail.restIsZero()) f = "the bits after the EPC are not zero";
  }
  if (!f.empty()) {
    id.reason = std::string(s->name) + ": " + f;
    return id;
  }
  describe(*s, std::move(d), id);
  return id;
}

// An identity that valid() rejects still gets a Tag URI: the raw URI, which is empty only for an
// empty EPC.
Identity decodeEpc(const uint8_t *data, size_t size) {
  Identity id = decodeBytes(data, size);
  if (!id.valid()) id.tagUri = id.rawUri;
  return id;
}

// --- Encoding ---------------------------------------------------------------

using Rule = std::string;  // empty: none

// Each table's rows have distinct prefix lengths, 12 down to 6, so the prefix length alone picks
// the partition: 7 digits give partition 5.
const PartitionRow *rowFor(const PartitionTable &table, size_t companyDigits, int &partition) {
  for (int p = 0; p < 7; ++p)
    if (static_cast<size_t>(table[p].companyDigits) == companyDigits) {
      partition = p;
      return &table[p];
    }
  return nullptr;
}

// Leading zeros are refused because the field stores an integer and would drop them; "0" alone is
// allowed. More than 19 digits fail before parsing. The shift test rejects values that do not fit:
// for gid-96's 28-bit manager number, 268435456 fails.
Rule integerRule(const std::string &name, const std::string &value, int bits, uint64_t &out) {
  if (value.empty() || !allDigits(value)) return name + ": must be a decimal number";
  if (value.size() > 1 && value[0] == '0')
    return name + ": a number without leading zeros in this scheme (\"" + value +
           "\" would be another identity)";
  // Every field is under 2^63, which has 19 digits.
  uint64_t v = 0;
  if (value.size() <= 19)
    for (char c : value) v = v * 10 + static_cast<unsigned>(c - '0');
  if (value.size() > 19 || v >> bits != 0)
    return name + ": must be less than 2^" + std::to_string(bits) + " (" +
           decimal(uint64_t{1} << bits) + ")";
  out = v;
  return {};
}

// Tests emptiness, then the character set, then the length, and reports the first rule that fails.
Rule charsRule(const std::string &name, const std::string &value, size_t maxChars, bool sixBit) {
  if (value.empty()) return name + ": must not be empty";
  for (char c : value)
    if (sixBit ? !isSixBit(c) : !isAiChar(static_cast<unsigned char>(c)))
      return name + ": character '" + std::string(1, c) + "' is outside the scheme's character set";
  if (value.size() > maxChars)
    return name + ": at most " + std::to_string(maxChars) + " characters in this scheme";
  return {};
}

// Needs text.size() * 7 <= bits, which the character caps given to charsRule keep. The rest of the
// field is filled with zeros, which end the string on decoding.
void putSevenBit(BitWriter &out, const std::string &text, int bits) {
  for (char c : text) out.put(static_cast<unsigned char>(c), 7);
  out.put(0, bits - 7 * static_cast<int>(text.size()));
}

// Maps each character with & 0x3F, the inverse of sixBitChar, and ends with a zero code. An empty
// text writes only the terminator.
void putSixBit(BitWriter &out, const std::string &text) {
  for (char c : text) out.put(static_cast<unsigned char>(c) & 0x3Fu, 6);
  out.put(0, 6);
}

// Writes the header, then one piece per segment, taking values from v in the family's field order.
// v must hold the family's fieldCount values, as parse provides. A failing rule returns at once,
// leaving a partial writer that the caller drops.
Rule encodeSegments(const Scheme &s, int filter, const std::vector<std::string> &v,
                    BitWriter &out) {
  const FamilyInfo &fi = info(s.family);
  out.put(s.header, 8);
  size_t k = 0;  // the next value
  for (const Segment &seg : s.segments) {
    // Used only in messages; empty once the values are used up.
    const std::string name = k < static_cast<size_t>(fi.fieldCount) ? fi.fields[k] : "";
    uint64_t n = 0;
    switch (seg.coding) {
      case Coding::None:
        return {};
      case Coding::Filter:
        // The filter's width decides the range: 0 to 7 for 3 bits, 0 to 15 for usdod-96, and 0 to
        // 63 for adi-var.
        if (filter < 0 || filter >= (1 << seg.bits))
          return "filter: must be 0 to " + std::to_string((1 << seg.bits) - 1);
        out.put(static_cast<uint64_t>(filter), seg.bits);
        break;
      case Coding::Partition:
      case Coding::Unpadded:
      case Coding::StringPart:
      case Coding::SixBitPart: {
        const std::string &company = v[k];
        const std::string &other = v[k + 1];
        const std::string otherName = fi.fields[k + 1];
        // One partition segment consumes two values: the prefix and the part after it.
        k += 2;
        if (!allDigits(company) || company.empty()) return "companyPrefix: must be decimal digits";
        int p = 0;
        const PartitionRow *row = rowFor(*s.partitions, company.size(), p);
        if (row == nullptr)
          return "companyPrefix: no partition has a company prefix of " +
                 std::to_string(company.size()) + " digits (6 to 12)";
        out.put(static_cast<uint64_t>(p), 3);
        // The prefix is all digits and at most 12 long, so std::stoull reads it without overflow.
        out.put(std::stoull(company), row->companyBits);
        if (seg.coding == Coding::Partition) {
          if (!allDigits(other)) return otherName + ": must be decimal digits";
          // The width must match exactly, so the reference keeps its zero padding. With a 7-digit
          // prefix, an SGTIN item reference has 6 digits, such as 812345.
          if (other.size() != static_cast<size_t>(row->otherDigits))
            return otherName + ": must have " + std::to_string(row->otherDigits) +
                   " digits with a company prefix of " + std::to_string(company.size());
          // The empty reference of SGLN partition 0 is written as its single zero bit.
          out.put(other.empty() ? 0 : std::stoull(other), row->otherBits);
        } else if (seg.coding == Coding::Unpadded) {
          Rule r = integerRule(otherName, other, row->otherBits, n);
          if (!r.empty()) return r;
          out.put(n, row->otherBits);
        } else if (seg.coding == Coding::StringPart) {
          Rule r = charsRule(otherName, other, static_cast<size_t>(row->otherDigits), false);
          if (!r.empty()) return r;
          putSevenBit(out, other, row->otherBits);
        } else {
          Rule r = charsRule(otherName, other, static_cast<size_t>(row->otherDigits), true);
          if (!r.empty()) return r;
          putSixBit(out, other);
        }
        break;
      }
      case Coding::Integer: {
        Rule r = integerRule(name, v[k++], seg.bits, n);
        if (!r.empty()) return r;
        // Applies only to cpi-var's serial, whose 40 bits could otherwise hold 13 digits.
        if (seg.mostDigits != 0 && n >= pow10(seg.mostDigits))
          return name + ": at most " + std::to_string(seg.mostDigits) + " digits";
        out.put(n, seg.bits);
        break;
      }
      case Coding::String: {
        Rule r = charsRule(name, v[k], static_cast<size_t>(seg.bits / 7), false);
        if (!r.empty()) return r;
        putSevenBit(out, v[k++], seg.bits);
        break;
      }
      case Coding::NumericString: {
        const std::string &digits = v[k++];
        if (digits.empty() || !allDigits(digits)) return name + ": must be decimal digits";
        // 2 x 10^D < 2^bits
        size_t most = 0;
        while (2 * pow10(static_cast<int>(most + 1)) < (uint64_t{1} << seg.bits)) ++most;
        // The limit is the most digits D for which "1" followed by D nines, 2 * 10^D - 1, stays
        // below 2^bits. 41 bits (about 2.2 * 10^12) allow 12 digits, and 58 bits allow 17.
        if (digits.size() > most)
          return name + ": at most " + std::to_string(most) + " digits in this scheme";
        // The leading 1 preserves any leading zeros of the value.
        out.put(std::stoull("1" + digits), seg.bits);
        break;
      }
      case Coding::FixedWidth: {
        const std::string &digits = v[k++];
        // Piece and total are exactly two digits each, such as 01 and 04.
        if (digits.size() != 2 || !allDigits(digits)) return name + ": must be two digits";
        out.put(std::stoull(digits), seg.bits);
        break;
      }
      // Reserved bits take no value, so k does not advance.
      case Coding::Zeros:
        out.put(0, seg.bits);
        break;
      case Coding::Cage8:
      case Coding::Cage6: {
        const std::string &code = v[k++];
        // A five-character code is padded with a leading space code. In 6-bit form each character
        // keeps its low six bits, so 'A' becomes 1, as on decoding.
        if (code.size() != 5 && code.size() != 6)
          return name + ": a CAGE code has 5 characters, a DoDAAC 6";
        for (char c : code)
          if (!isCageChar(c))
            return name + ": character '" + std::string(1, c) +
                   "' is outside the set of CAGE codes (digits, capitals but I and O)";
        int width = seg.coding == Coding::Cage8 ? 8 : 6;
        if (code.size() == 5) out.put(0x20, width);
        for (char c : code)
          out.put(
              width == 8 ? static_cast<unsigned char>(c) : (static_cast<unsigned char>(c) & 0x3Fu),
              width);
        break;
      }
      case Coding::SixBitPart2:
      case Coding::SixBitSerial: {
        bool serial = seg.coding == Coding::SixBitSerial;
        const std::string &text = v[k++];
        // An empty part number is allowed and writes only its terminator; the serial is always
        // checked.
        if (!text.empty() || serial) {
          Rule r = charsRule(name, text, serial ? 30 : 32, true);
          if (!r.empty()) return r;
        }
        size_t hash = text.find('#');
        if (hash != std::string::npos && !(serial && hash == 0 && text.find('#', 1) == text.npos))
          return name + ": '#' may only begin the serial number";
        putSixBit(out, text);
        break;
      }
    }
  }
  return {};
}

// --- Reading the text forms --------------------------------------------------

struct Parsed {
  // Filled by parse from one of the four text forms; scheme and filter are set only for a Tag URI.
  Family family{};
  const Scheme *scheme = nullptr;  // named by a Tag URI
  std::optional<int> filter;       // from a Tag URI
  std::vector<std::string> values;
};

// substr clamps to the text's size, so a shorter text simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The index equals the Family value because kFamilies is in Family order.
bool familyByPureName(std::string_view name, Family &family) {
  for (size_t i = 0; i < kFamilies.size(); ++i)
    if (name == kFamilies[i].pureName) {
      family = static_cast<Family>(i);
      return true;
    }
  return false;
}

// Splits the URI body into `count` components (the last takes any dots
// left) and undoes their escapes.
Rule splitComponents(std::string_view body, int count, std::vector<std::string> &out) {
  // Splits "0614141.812345.6789" into three values; with count 2, "a.b.c" gives "a" and "b.c".
  // Splitting comes before unescaping, so a '.' written as a triplet stays inside its value.
  out.clear();
  for (int i = 0; i < count; ++i) {
    size_t dot = i + 1 < count ? body.find('.') : std::string_view::npos;
    if (i + 1 < count && dot == std::string_view::npos)
      return "the URI has " + std::to_string(i + 1) + " components where " + std::to_string(count) +
             " are needed";
    std::string value;
    std::string_view piece = body.substr(0, dot);
    if (!unescape(piece, value)) return "a '%' in the URI is not followed by two hex digits";
    out.push_back(std::move(value));
    body = dot == std::string_view::npos ? std::string_view() : body.substr(dot + 1);
  }
  return {};
}

Rule parseTagUri(std::string_view text, Parsed &p) {
  // parse has already matched this prefix.
  text.remove_prefix(std::strlen("urn:epc:tag:"));
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return "an EPC Tag URI is urn:epc:tag:scheme:fields";
  std::string_view name = text.substr(0, colon);
  // Any '[' in the scheme name or in the body is refused.
  if (name.find('[') != std::string_view::npos || text.find('[') != std::string_view::npos)
    return "control fields ([att=...], [umi=...]) are not supported";
  p.scheme = schemeByName(name);
  if (p.scheme == nullptr) return "scheme \"" + std::string(name) + "\" is not an EPC scheme";
  p.family = p.scheme->family;
  std::string_view body = text.substr(colon + 1);
  // The filter comes first in the body: one or two digits without a leading zero, followed by a
  // dot. Its range is checked later, when the scheme's filter segment is encoded.
  if (hasFilter(*p.scheme)) {
    size_t dot = body.find('.');
    std::string_view f = body.substr(0, dot);
    if (dot == std::string_view::npos || f.empty() || f.size() > 2 || !allDigits(f) ||
        (f.size() > 1 && f[0] == '0'))
      return "filter: the Tag URI begins with the filter value, a number";
    p.filter = std::stoi(std::string(f));
    body.remove_prefix(dot + 1);
  }
  return splitComponents(body, info(p.family).fieldCount, p.values);
}

Rule parsePureUri(std::string_view text, Parsed &p) {
  // A Pure Identity URI gives only the family; encodeText picks the scheme.
  text.remove_prefix(std::strlen("urn:epc:id:"));
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || !familyByPureName(text.substr(0, colon), p.family))
    return "\"" + std::string(text.substr(0, colon)) +
           "\" is not an EPC scheme with a binary encoding";
  return splitComponents(text.substr(colon + 1), info(p.family).fieldCount, p.values);
}

using Ais = std::vector<std::pair<std::string, std::string>>;

// An AI here is any two to four digits; no table of known AIs is consulted.
bool isAi(std::string_view s) {
  return s.size() >= 2 && s.size() <= 4 && allDigits(s);
}

Rule parseElementString(std::string_view text, Ais &ais) {
  // (AI)value(AI)value...: a value runs to the next "(digits)".
  size_t i = 0;
  // "(01)80614141123458(21)6789" gives ("01", "80614141123458") and ("21", "6789"). A '(' that
  // does not open a 2-to-4-digit AI stays in the value. An empty text yields no pairs without
  // failing.
  while (i < text.size()) {
    size_t close = text.find(')', i);
    if (text[i] != '(' || close == std::string_view::npos ||
        !isAi(text.substr(i + 1, close - i - 1)))
      return "an element string is (AI)value(AI)value...";
    std::string ai(text.substr(i + 1, close - i - 1));
    size_t next = close + 1;
    // Scans forward one character at a time to the next '(' that opens a well-formed AI.
    while (next < text.size()) {
      size_t c = text.find(')', next);
      if (text[next] == '(' && c != std::string_view::npos &&
          isAi(text.substr(next + 1, c - next - 1)))
        break;
      ++next;
    }
    ais.emplace_back(ai, std::string(text.substr(close + 1, next - close - 1)));
    i = next;
  }
  return {};
}

// The text must contain "://", which its prefix guarantees for every caller. The host and any path
// segments before the first primary-key AI are skipped.
Rule parseDigitalLink(std::string_view text, Ais &ais) {
  size_t scheme = text.find("://");
  std::string_view rest = text.substr(scheme + 3);
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return "a Digital Link URI has a path of AIs";
  rest = rest.substr(slash + 1);
  // The query and fragment are cut from the path; the query is read separately below.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::vector<std::string_view> segments;
  while (!rest.empty()) {
    size_t s = rest.find('/');
    segments.push_back(rest.substr(0, s));
    rest = s == std::string_view::npos ? std::string_view() : rest.substr(s + 1);
  }
  static constexpr std::array<const char *, 11> kPrimary{
      "00", "01", "253", "255", "414", "8003", "8004", "8006", "8010", "8017", "8018"};
  // Finds the first path segment that is a primary key; segments before it are ignored.
  size_t first = 0;
  while (first < segments.size()) {
    bool primary = false;
    for (const char *ai : kPrimary) primary = primary || segments[first] == ai;
    if (primary) break;
    ++first;
  }
  if (first == segments.size()) return "the Digital Link URI has no primary key an EPC encodes";
  // From the key on, the path must alternate AI and value.
  if ((segments.size() - first) % 2 != 0) return "a Digital Link path is /AI/value pairs";
  // The query's AIs follow the path's: ?17=220630&10=ABC
  const size_t question = text.find('?');
  std::string_view query =
      question == std::string_view::npos ? std::string_view() : text.substr(question + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t eq = pair.find('=');
    // Pairs without '=', or whose name is not an AI, are ignored. Kept pairs are appended so the
    // loop below reads them together with the path's.
    if (eq != std::string_view::npos && isAi(pair.substr(0, eq))) {
      segments.push_back(pair.substr(0, eq));
      segments.push_back(pair.substr(eq + 1));
    }
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  for (size_t i = first; i < segments.size(); i += 2) {
    std::string value;
    // Values are unescaped; AIs are taken as written.
    if (!unescape(segments[i + 1], value))
      return "a '%' in the URI is not followed by two hex digits";
    ais.emplace_back(std::string(segments[i]), std::move(value));
  }
  return {};
}

// Returns the value of the first pair with that AI, or nullptr.
const std::string *findAi(const Ais &ais, std::string_view ai) {
  for (auto &[key, value] : ais)
    if (key == ai) return &value;
  return nullptr;
}

// The last digit must equal the GS1 check digit of the digits before it, so "123" passes and "124"
// fails.
Rule checkedKey(const std::string &ai, const std::string &key, size_t digits) {
  if (key.size() != digits || !allDigits(key))
    return "(" + ai + "): the key has " + std::to_string(digits) + " digits";
  char expected = checkDigit(std::string_view(key).substr(0, digits - 1));
  if (key[digits - 1] != expected)
    return "(" + ai + "): check digit " + std::string(1, key[digits - 1]) + " is wrong, it is " +
           std::string(1, expected);
  return {};
}

// The family's fields from GS1 AIs, given the company prefix's length.
Rule fromAis(const Ais &ais, std::optional<int> companyDigits, Parsed &p) {
  // The first AI is the key and picks the family. companyDigits splits its digits into prefix and
  // reference, which inverts gs1Forms. With a length of 7, (01)80614141123458 and (21)6789 give
  // 0614141, 812345 and 6789.
  if (ais.empty()) return "no AIs";
  const std::string &ai = ais.front().first;
  const std::string &key = ais.front().second;
  if (!companyDigits)
    return "company prefix length: an element string or Digital Link does not say where the "
           "company prefix ends; give its length (6 to 12)";
  size_t L = static_cast<size_t>(*companyDigits);
  if (L < 6 || L > 12) return "company prefix length: must be 6 to 12";
  auto need = [&](const char *second, std::string &out) -> Rule {
    const std::string *v = findAi(ais, second);
    if (v == nullptr) return "(" + ai + ") needs (" + second + ") to be an EPC";
    out = *v;
    return {};
  };
  Rule r;
  std::string serial;
  if (ai == "01" || ai == "8006") {
    size_t digits = ai == "01" ? 14 : 18;
    // An ITIP key's check digit closes its first 14 digits, the GTIN, so only those are checked
    // here; the full 18 digits are checked just after.
    if (!(r = checkedKey(ai, ai == "01" ? key : key.substr(0, 14), 14)).empty()) return r;
    if (key.size() != digits || !allDigits(key))
      return "(" + ai + "): the key has " + std::to_string(digits) + " digits";
    if (!(r = need("21", serial)).empty()) return r;
    p.family = ai == "01" ? Family::Sgtin : Family::Itip;
    // The indicator digit moves back to the front of the item reference, and the final check digit
    // is dropped. That leaves 13 - L reference digits, matching the SGTIN partition row for a
    // prefix of L digits.
    p.values = {key.substr(1, L), key.substr(0, 1) + key.substr(1 + L, 12 - L)};
    if (ai == "8006") {
      // Piece and total are the ITIP key's last four digits, two each.
      p.values.push_back(key.substr(14, 2));
      p.values.push_back(key.substr(16, 2));
    }
    p.values.push_back(serial);
  } else if (ai == "00") {
    if (!(r = checkedKey(ai, key, 18)).empty()) return r;
    p.family = Family::Sscc;
    // The extension digit leads the serial reference, and the 18th digit, the check digit, is
    // dropped.
    p.values = {key.substr(1, L), key.substr(0, 1) + key.substr(1 + L, 16 - L)};
  } else if (ai == "414") {
    if (!(r = checkedKey(ai, key, 13)).empty()) return r;
    const std::string *ext = findAi(ais, "254");
    p.family = Family::Sgln;
    // Without (254) the extension is "0", which gs1Forms omits again when writing.
    p.values = {key.substr(0, L), key.substr(L, 12 - L), ext ? *ext : "0"};
  } else if (ai == "8003") {
    if (key.size() <= 14) return "(8003): an EPC needs the GRAI's serial component";
    if (!(r = checkedKey(ai, key.substr(0, 14), 14)).empty()) return r;
    // The leading 0 is not stored; the prefix starts at the second digit.
    if (key[0] != '0') return "(8003): the GRAI begins with a 0";
    p.family = Family::Grai;
    p.values = {key.substr(1, L), key.substr(1 + L, 12 - L), key.substr(14)};
  } else if (ai == "8004") {
    // A GIAI has no check digit. Only the prefix part must be digits; the reference may hold other
    // characters.
    if (key.size() <= L || !allDigits(key.substr(0, L)))
      return "(8004): the GIAI begins with the company prefix";
    p.family = Family::Giai;
    p.values = {key.substr(0, L), key.substr(L)};
  } else if (ai == "8018" || ai == "8017") {
    if (!(r = checkedKey(ai, key, 18)).empty()) return r;
    p.family = ai == "8018" ? Family::Gsrn : Family::Gsrnp;
    // Leaves 17 - L digits of service reference; the check digit is dropped.
    p.values = {key.substr(0, L), key.substr(L, 17 - L)};
  } else if (ai == "253" || ai == "255") {
    if (key.size() <= 13) return "(" + ai + "): an EPC needs the serial component";
    if (!(r = checkedKey(ai, key.substr(0, 13), 13)).empty()) return r;
    p.family = ai == "253" ? Family::Gdti : Family::Sgcn;
    // The first 13 characters are prefix, type and check digit; whatever follows is the serial.
    p.values = {key.substr(0, L), key.substr(L, 12 - L), key.substr(13)};
  } else if (ai == "8010") {
    if (key.size() <= L || !allDigits(key.substr(0, L)))
      return "(8010): the CPI begins with the company prefix";
    if (!(r = need("8011", serial)).empty()) return r;
    p.family = Family::Cpi;
    // As with a GIAI, the first L digits are the prefix and the rest is the reference; (8011)
    // gives the serial.
    p.values = {key.substr(0, L), key.substr(L), serial};
  } else {
    return "(" + ai + ") is not a key an EPC encodes";
  }
  return {};
}

Rule parse(std::string_view text, const EncodeOptions &options, Parsed &p) {
  // Text forms are told apart by their start alone. Element strings and Digital Links also need
  // the company prefix length from options.
  if (startsWith(text, "urn:epc:tag:")) return parseTagUri(text, p);
  if (startsWith(text, "urn:epc:id:")) return parsePureUri(text, p);
  if (startsWith(text, "urn:epc:raw:")) return "an EPC Raw URI holds no identity to encode";
  Ais ais;
  Rule r;
  if (startsWith(text, "(")) {
    r = parseElementString(text, ais);
  } else if (startsWith(text, "https://") || startsWith(text, "http://")) {
    r = parseDigitalLink(text, ais);
  } else {
    return "not an EPC Tag URI, Pure Identity URI, element string or Digital Link URI";
  }
  if (!r.empty()) return r;
  return fromAis(ais, options.companyPrefixLength, p);
}

// --- The '+' schemes: element strings in binary, no company prefix length --

// How a '+' scheme codes the data after its primary key.
enum class Tail : uint8_t { None, Alnum, NumericNoIndicator };

// One row per '+' scheme. The key is the first AI's value: either keyDigits digits as 4-bit
// nibbles or, when keyDigits is 0, digits followed by a terminated alphanumeric rest. The tail is
// carried in its own AI (tailAi) or, when tailAi is null, after the key within the key's AI.
struct PlusScheme {
  uint8_t header;
  const char *name;
  const char *ai;       // the primary key's AI
  int keyDigits;        // fixed-length numeric key; 0: delimited/terminated
  const char *keyName;  // the key's field
  const char *tailAi;   // the AI of the tail; nullptr: the key's own AI
  const char *tailName;
  Tail tail;
  int lengthBits, most;  // the tail's length indicator and its longest value
  bool dated;            // DSGTIN+: a prioritised date after the filter
};

// Kept in header order, so sgtin+ comes before dsgtin+; encodePlusText relies on that when
// choosing between them.
const std::array<PlusScheme, 12> kPlusSchemes{{
    {0xF0, "cpi+", "8010", 0, "cpi", "8011", "cpiSerial", Tail::NumericNoIndicator, 4, 12, false},
    {0xF1, "grai+", "8003", 14, "grai", nullptr, "serial", Tail::Alnum, 5, 16, false},
    {0xF2, "sgln+", "414", 13, "gln", "254", "glnExtension", Tail::Alnum, 5, 20, false},
    {0xF3, "itip+", "8006", 18, "itip", "21", "serial", Tail::Alnum, 5, 20, false},
    {0xF4, "gsrn+", "8018", 18, "gsrn", nullptr, nullptr, Tail::None, 0, 0, false},
    {0xF5, "gsrnp+", "8017", 18, "gsrnp", nullptr, nullptr, Tail::None, 0, 0, false},
    {0xF6, "gdti+", "253", 13, "gdti", nullptr, "serial", Tail::Alnum, 5, 17, false},
    {0xF7, "sgtin+", "01", 14, "gtin", "21", "serial", Tail::Alnum, 5, 20, false},
    {0xF8, "sgcn+", "255", 13, "gcn", nullptr, "serial", Tail::NumericNoIndicator, 4, 12, false},
    {0xF9, "sscc+", "00", 18, "sscc", nullptr, nullptr, Tail::None, 0, 0, false},
    {0xFA, "giai+", "8004", 0, "giai", nullptr, nullptr, Tail::None, 0, 0, false},
    {0xFB, "dsgtin+", "01", 14, "gtin", "21", "serial", Tail::Alnum, 5, 20, true},
}};

// A delimited/terminated key (GIAI, CPI) has up to 30 characters, the
// alphanumeric rest with a 5-bit length indicator.
constexpr int kDelimitedMost = 30, kDelimitedLengthBits = 5;
// The CPI's 39 characters, the same set that isSixBit accepts.
constexpr char kCpiChars[] = "#-/0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// True for an empty text.
bool allAiChars(const std::string &text) {
  for (char c : text)
    if (!isAiChar(static_cast<unsigned char>(c))) return false;
  return true;
}

// The date type indicator's AIs, by value.
constexpr std::array<const char *, 7> kDateAis{"11", "13", "15", "16", "17", "7006", "7007"};

// Covers headers 0xF0 to 0xFB; decodeBytes asks this before the binary table.
const PlusScheme *plusByHeader(uint8_t header) {
  for (auto &s : kPlusSchemes)
    if (s.header == header) return &s;
  return nullptr;
}

const char *nameOf(const PlusScheme &s) {
  return s.name;
}

// The digits that end with the key's check digit: a GRAI's and an ITIP's
// first 14 (a GTIN's), every other key's all.
size_t checkedDigits(const PlusScheme &s) {
  // A GRAI's key is 14 digits anyway. An ITIP's 18 digits end with piece and total, after its
  // GTIN's check digit.
  const std::string_view ai = s.ai;
  return ai == "8003" || ai == "8006" ? 14 : static_cast<size_t>(s.keyDigits);
}

// Exact match on names such as "sgtin+", as given in EncodeOptions::scheme.
const PlusScheme *plusByName(std::string_view name) {
  for (auto &s : kPlusSchemes)
    if (name == s.name) return &s;
  return nullptr;
}

// Bits of a numeric string of n digits: ceiling(n * log2(10)), which is
// never a whole number for n > 0.
int numericBits(int digits) {
  // 3321928095 / 10^9 approximates log2(10), and adding 999999999 before dividing rounds up. 12
  // digits give 39.86..., so 40 bits; 0 digits give 0.
  return static_cast<int>((static_cast<uint64_t>(digits) * 3321928095u + 999999999u) / 1000000000u);
}

// Numbers of up to 30 digits (more than 64 bits), kept as decimal digits so
// that no wider integer type is needed.
void putDecimal(BitWriter &out, std::string digits, int bits) {
  // Each pass halves the decimal string in place and keeps the remainder as the next bit, least
  // significant first. "6" gives remainders 0, 1, 1.
  std::vector<uint8_t> low;  // the bits, least significant first
  for (int i = 0; i < bits; ++i) {
    unsigned carry = 0;
    for (char &c : digits) {  // digits /= 2
      const unsigned d = carry * 10 + static_cast<unsigned>(c - '0');
      c = static_cast<char>('0' + d / 2);
      carry = d % 2;
    }
    low.push_back(static_cast<uint8_t>(carry));
  }
  // Written back in reverse so the most significant bit comes first: "6" in 3 bits becomes 110.
  for (int i = bits; i-- > 0;) out.put(low[static_cast<size_t>(i)], 1);
}

// Reads bits most significant first, doubling the decimal string and adding each bit: 1, 1, 0 give
// 1, 3, 6. The result has no leading zeros, and 0 bits give "0".
std::string readDecimal(BitReader &in, int bits) {
  std::string digits = "0";
  uint64_t bit;
  for (int i = 0; i < bits; ++i) {
    in.read(1, bit);
    unsigned carry = static_cast<unsigned>(bit);
    // The carry runs from the last digit to the first; any carry left over becomes a new leading
    // digit.
    for (size_t k = digits.size(); k-- > 0;) {  // digits = digits * 2 + bit
      const unsigned d = static_cast<unsigned>(digits[k] - '0') * 2 + carry;
      digits[k] = static_cast<char>('0' + d % 10);
      carry = d / 10;
    }
    if (carry) digits.insert(digits.begin(), static_cast<char>('0' + carry));
  }
  return digits;
}

// The URL- and filename-safe base64 alphabet; a character's 6-bit code is its index here.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Index 0 is the padding code, so code40Index starts at 1 and a padded position decodes to no
// character.
constexpr char kCode40[] = "\0ABCDEFGHIJKLMNOPQRSTUVWXYZ-.:0123456789";

// -1 for a character outside the 39, which putAlnum tests as not greater than 0.
int code40Index(char c) {
  for (int i = 1; i < 40; ++i)
    if (kCode40[i] == c) return i;
  return -1;
}

// Reads the value in numericBits(digits) bits and left-pads it to digits: with 4 digits, 14 bits
// holding 42 give "0042". A length of 0 reads no bits and gives an empty string.
Failure readNumericDigits(BitReader &in, int digits, std::string &out) {
  std::string v = readDecimal(in, numericBits(digits));
  if (static_cast<int>(v.size()) > digits && !(digits == 0 && v == "0"))
    return "a numeric string holds more digits than its length says";
  out = digits == 0 ? std::string() : std::string(static_cast<size_t>(digits) - v.size(), '0') + v;
  return {};
}

// "Variable-length alphanumeric": encoding indicator, length, characters.
Failure readAlnum(BitReader &in, int lengthBits, int most, std::string &out) {
  // Reads the 3-bit encoding indicator, then the length in characters, not bits. A length above
  // most fails before any character is read, and methods 6 and 7 are reserved.
  uint64_t method, length;
  in.read(3, method);
  in.read(lengthBits, length);
  if (static_cast<int>(length) > most) return "more than " + std::to_string(most) + " characters";
  const int n = static_cast<int>(length);
  out.clear();
  uint64_t v;
  switch (method) {
    case 0:
      return readNumericDigits(in, n, out);
    case 1:
    case 2:
      for (int i = 0; i < n; ++i) {
        in.read(4, v);
        // Method 1 is upper-case hex and method 2 lower-case, one 4-bit nibble per character.
        out += (method == 1 ? "0123456789ABCDEF" : "0123456789abcdef")[v];
      }
      return {};
    case 3:
      for (int i = 0; i < n; ++i) {
        in.read(6, v);
        out += kBase64[v];
      }
      return {};
    case 4:
      for (int i = 0; i < n; ++i) {
        in.read(7, v);
        // A 7-bit character must be in the GS1 set, or be '#', which a CPI key's rest may hold.
        if (!isAiChar(static_cast<unsigned>(v)) && v != '#')  // '#': of the 39 of a CPI
          return "a 7-bit character is outside the GS1 character set";
        out += static_cast<char>(v);
      }
      return {};
    case 5:
      for (int i = 0; i < n; i += 3) {
        in.read(16, v);
        // A group holds three Code 40 indices as one number plus 1, so its range is 1 to 40^3 =
        // 64000. "AB" is indices 1, 2 and padding 0, giving 1*1600 + 2*40 + 0 + 1 = 1681.
        if (v == 0 || v > 64000) return "a URN Code 40 group is out of range";
        const unsigned r = static_cast<unsigned>(v - 1);
        const unsigned index[3] = {r / 1600, r / 40 % 40, r % 40};
        // The last group may hold padding beyond the length; within the length, a 0 index fails.
        for (int k = 0; k < 3 && i + k < n; ++k) {
          if (index[k] == 0) return "a URN Code 40 group pads inside the value";
          out += kCode40[index[k]];
        }
      }
      return {};
    default:
      return "encoding indicator " + std::to_string(method) + " is reserved";
  }
}

// Writes the indicator and length, then picks the first method the text fits. Digits alone go as
// one number and one-case hexadecimal as nibbles. Code 40 or base64 is chosen by size, and the GS1
// 7-bit set comes last.
void putAlnum(BitWriter &out, const std::string &text, int lengthBits) {
  auto all = [&](auto &&ok) {
    for (char c : text)
      if (!ok(c)) return false;
    return true;
  };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // A text of digits alone passes both hex tests, but the numeric method takes it first.
  const bool upperHex = all([&](char c) { return digit(c) || (c >= 'A' && c <= 'F'); });
  const bool lowerHex = all([&](char c) { return digit(c) || (c >= 'a' && c <= 'f'); });
  const bool base64 = all([](char c) { return c != 0 && std::strchr(kBase64, c) != nullptr; });
  const bool code40 = all([](char c) { return code40Index(c) > 0; });
  const int n = static_cast<int>(text.size());
  auto head = [&](unsigned method) {
    out.put(method, 3);
    out.put(static_cast<uint64_t>(n), lengthBits);
  };
  if (all(digit)) {
    head(0);
    putDecimal(out, text, numericBits(n));
  } else if (upperHex || lowerHex) {
    head(upperHex ? 1 : 2);
    for (char c : text)
      out.put(static_cast<uint64_t>(digit(c) ? c - '0' : (c | 0x20) - 'a' + 10), 4);
  } else if (code40 && (!base64 || 16 * ((n + 2) / 3) < 6 * n)) {
    // Code 40 packs three characters in 16 bits and base64 packs one in 6. Code 40 wins when it is
    // shorter, or when the text has '.' or ':', which base64 lacks. Three characters take 16 bits
    // against 18; four take 32 against 24.
    head(5);
    for (int i = 0; i < n; i += 3) {
      unsigned r = 1;
      for (int k = 0; k < 3; ++k)
        r += static_cast<unsigned>(i + k < n ? code40Index(text[i + k]) : 0) * (k == 0   ? 1600
                                                                                : k == 1 ? 40
                                                                                         : 1);
      out.put(r, 16);
    }
  } else if (base64) {
    head(3);
    // The code is the character's offset in kBase64.
    for (char c : text) out.put(static_cast<uint64_t>(std::strchr(kBase64, c) - kBase64), 6);
  } else {
    head(4);
    // The fallback sends each character's code as it is, in 7 bits.
    for (char c : text) out.put(static_cast<unsigned char>(c), 7);
  }
}

// Checks a YYMMDD string: month 1 to 12, and day no more than that month's longest, which is 29
// for February in any year.
bool validDate(const std::string &d) {
  if (d.size() != 6 || !allDigits(d)) return false;
  const int month = std::stoi(d.substr(2, 2)), day = std::stoi(d.substr(4, 2));
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month >= 1 && month <= 12 && day <= kDays[month - 1];
}

// Builds the fields and both GS1 forms of a '+' identity. A tail without its own AI, such as a
// GRAI's serial, is appended to the key. A tail with an AI follows as that AI, except an SGLN
// extension of "0". The date goes into the element string and into the Digital Link's query.
void describePlus(const PlusScheme &s, int filter, bool toggle, const std::string &dateAi,
                  const std::string &date, const std::string &key, const std::string &tail,
                  Identity &id) {
  id.scheme = s.name;
  id.filter = filter;
  id.aidcDataToggle = toggle;
  if (s.dated) {
    id.fields.push_back({"dateAi", dateAi});
    id.fields.push_back({"date", date});
  }
  id.fields.push_back({s.keyName, key});
  if (s.tailName) id.fields.push_back({s.tailName, tail});
  const std::string ai = s.ai;
  id.elementString = "(" + ai + ")" + key;
  // Fixed-length keys are digits; delimited keys (GIAI, CPI) may hold characters that need
  // escaping.
  std::string path = "/" + ai + "/" + (s.keyDigits == 0 ? escape(key) : key);
  if (s.tailName && s.tailAi == nullptr) {
    id.elementString += tail;
    path += escape(tail);
  } else if (s.tailName && !(ai == "414" && tail == "0")) {  // extension 0: the GLN itself
    id.elementString += std::string("(") + s.tailAi + ")" + tail;
    path += std::string("/") + s.tailAi + "/" + escape(tail);
  }
  if (s.dated) {
    id.elementString += "(" + dateAi + ")" + date;
    path += "?" + dateAi + "=" + date;
  }
  id.digitalLink = "https://id.gs1.org" + path;
}

// Reads the header, the +AIDC toggle and the 3-bit filter. For dsgtin+ it then reads the date type
// and YY, MM, DD in 7, 4 and 5 bits, then the key and the tail. decodeBytes checks overrun and
// length afterwards.
Failure decodePlus(const PlusScheme &s, BitReader &in, Identity &id) {
  uint64_t v;
  in.read(8, v);
  in.read(1, v);
  const bool toggle = v != 0;
  in.read(3, v);
  const int filter = static_cast<int>(v);
  std::string dateAi, date, key, tail;
  if (s.dated) {
    in.read(4, v);
    if (v >= kDateAis.size()) return "date type " + std::to_string(v) + " is reserved";
    dateAi = kDateAis[static_cast<size_t>(v)];
    uint64_t yy, mm, dd;
    in.read(7, yy);
    in.read(4, mm);
    in.read(5, dd);
    date = decimal(yy, 2) + decimal(mm, 2) + decimal(dd, 2);
    // Seven bits can hold up to 127, so a year above 99 fails even though decimal prints it.
    if (yy > 99 || !validDate(date)) return "the date " + date + " is no date";
  }
  if (s.keyDigits > 0) {
    // A fixed-length key is one 4-bit nibble per digit; values 10 to 15 fail.
    for (int i = 0; i < s.keyDigits; ++i) {
      in.read(4, v);
      if (v > 9) return "the key has a nibble that is no digit";
      key += static_cast<char>('0' + v);
    }
    const size_t checked = checkedDigits(s);
    if (key[checked - 1] != checkDigit(std::string_view(key).substr(0, checked - 1)))
      return "the key's check digit is wrong";
  } else {
    // A delimited key is digit nibbles ended by 0xF, or by 0xE followed by the rest in
    // alphanumeric form. A key that runs out of bits stops here, and the overran flag reports it.
    for (;;) {
      if (!in.read(4, v)) break;
      if (v == 0xF) break;
      if (v == 0xE) {
        std::string rest;
        Failure f = readAlnum(in, kDelimitedLengthBits,
                              kDelimitedMost - static_cast<int>(key.size()), rest);
        if (!f.empty()) return f;
        // The encoder sends every leading digit as a nibble, so an empty rest, or one starting
        // with a digit, is not a form it writes.
        if (rest.empty() || (rest[0] >= '0' && rest[0] <= '9'))
          return "the delimiter is not followed by a character other than a digit";
        key += rest;
        break;
      }
      if (v > 9) return "the key has a nibble that is no digit";
      key += static_cast<char>('0' + v);
    }
    if (key.empty() || static_cast<int>(key.size()) > kDelimitedMost)
      return "the key is empty or too long";
    // A CPI key uses the 39 CPI characters; every other delimited key uses the GS1 set.
    if (std::string_view(s.ai) == "8010" ? key.find_first_not_of(kCpiChars) != std::string::npos
                                         : !allAiChars(key))
      return "the key has a character outside its set";
  }
  if (s.tail == Tail::Alnum) {
    Failure f = readAlnum(in, s.lengthBits, s.most, tail);
    if (!f.empty()) return f;
  } else if (s.tail == Tail::NumericNoIndicator) {
    in.read(s.lengthBits, v);
    if (static_cast<int>(v) > s.most) return "more than " + std::to_string(s.most) + " digits";
    Failure f = readNumericDigits(in, static_cast<int>(v), tail);
    if (!f.empty()) return f;
  }
  // Schemes without a tail leave it empty, which the set check below accepts.
  if (s.tailName && tail.empty()) return "the " + std::string(s.tailName) + " is empty";
  if (!allAiChars(tail))
    return "the " + std::string(s.tailName) + " has a character outside its set";
  describePlus(s, filter, toggle, dateAi, date, key, tail, id);
  return {};
}

// Checks the key and tail first and writes bits into a local writer. result is filled only at the
// end, so a failure leaves it unchanged. The layout written matches what decodePlus reads.
Rule encodePlus(const PlusScheme &s, const Ais &ais, int filter, Encoded &result) {
  if (ais.empty() || ais.front().first != s.ai)
    return std::string(s.name) + " encodes (" + s.ai + ")";
  if (filter < 0 || filter > 7) return "filter: must be 0 to 7";
  const std::string &value = ais.front().second;
  std::string key = value, tail;
  // A fixed-length key takes the first keyDigits digits of the AI's value.
  if (s.keyDigits > 0) {
    const size_t digits = static_cast<size_t>(s.keyDigits);
    if (value.size() < digits || !allDigits(value.substr(0, digits)))
      return std::string("(") + s.ai + "): the key has " + std::to_string(digits) + " digits";
    key = value.substr(0, digits);
    const size_t checked = checkedDigits(s);
    Rule r = checkedKey(s.ai, key.substr(0, checked), checked);
    if (!r.empty()) return r;
    // When tailAi is null, whatever follows the key digits is the tail; this is how GRAI, GDTI and
    // GCN carry their serials. Otherwise the AI must hold the key alone.
    if (s.tailAi == nullptr) {
      tail = value.substr(digits);
    } else if (value.size() != digits) {
      return std::string("(") + s.ai + "): the key has " + std::to_string(digits) + " digits";
    }
  }
  if (s.tailAi != nullptr) {
    const std::string *t = findAi(ais, s.tailAi);
    if (t)
      tail = *t;
    else if (std::string_view(s.ai) == "414")
      tail = "0";
    else
      return std::string("(") + s.ai + ") needs (" + s.tailAi + ") to be an EPC";
  }
  if (s.tailName && tail.empty()) return std::string(s.name) + ": the serial component is empty";
  const std::string tailName = s.tailName ? s.tailName : "";
  if (s.tail == Tail::Alnum) {
    Rule r = charsRule(tailName, tail, static_cast<size_t>(s.most), false);
    if (!r.empty()) return r;
  } else if (s.tail == Tail::NumericNoIndicator) {
    if (!allDigits(tail)) return tailName + ": must be decimal digits";
    if (tail.size() > static_cast<size_t>(s.most))
      return tailName + ": at most " + std::to_string(s.most) + " digits";
  }
  if (s.keyDigits == 0) {
    // A CPI takes the 39 characters of its own set, '#' among them.
    const bool cpi = std::string_view(s.ai) == "8010";
    // The CPI set equals the 6-bit set, so charsRule with sixBit serves only to produce the
    // message for a key that failed.
    Rule r = cpi ? (key.find_first_not_of(kCpiChars) == key.npos && key.size() <= kDelimitedMost
                        ? Rule()
                        : charsRule(s.keyName, key, kDelimitedMost, true))
                 : charsRule(s.keyName, key, kDelimitedMost, false);
    if (!r.empty()) return r;
  }
  BitWriter out;
  out.put(s.header, 8);
  // Always 0 here, so the decoder checks this EPC's length and padding.
  out.put(0, 1);  // no +AIDC data follows
  out.put(static_cast<uint64_t>(filter), 3);
  if (s.dated) {
    size_t type = kDateAis.size();
    // The first date AI in kDateAis order is used, so (11) wins over (17) when both are present;
    // its position is the type code.
    for (size_t i = 0; i < kDateAis.size() && type == kDateAis.size(); ++i)
      if (findAi(ais, kDateAis[i])) type = i;
    if (type == kDateAis.size())
      return std::string(s.name) + " needs a date: (11), (13), (15), (16), (17), (7006) or (7007)";
    const std::string &date = *findAi(ais, kDateAis[type]);
    if (!validDate(date))
      return std::string("(") + kDateAis[type] + "): " + date + " is no date YYMMDD";
    out.put(type, 4);
    out.put(std::stoull(date.substr(0, 2)), 7);
    out.put(std::stoull(date.substr(2, 2)), 4);
    out.put(std::stoull(date.substr(4, 2)), 5);
  }
  if (s.keyDigits > 0) {
    for (char c : key) out.put(static_cast<uint64_t>(c - '0'), 4);
  } else {
    // Leading digits go as nibbles. An all-digit key ends with 0xF; any other key ends with 0xE
    // and the rest in alphanumeric form. GIAI 0614141ABC becomes seven nibbles, 0xE, then ABC as
    // upper-case hex.
    size_t digits = 0;
    while (digits < key.size() && key[digits] >= '0' && key[digits] <= '9') ++digits;
    for (size_t i = 0; i < digits; ++i) out.put(static_cast<uint64_t>(key[i] - '0'), 4);
    if (digits == key.size()) {
      out.put(0xF, 4);
    } else {
      out.put(0xE, 4);
      putAlnum(out, key.substr(digits), kDelimitedLengthBits);
    }
  }
  if (s.tail == Tail::Alnum) {
    putAlnum(out, tail, s.lengthBits);
  } else if (s.tail == Tail::NumericNoIndicator) {
    // No encoding indicator: the digit count, then the digits as one number in the fewest bits.
    out.put(tail.size(), s.lengthBits);
    putDecimal(out, tail, numericBits(static_cast<int>(tail.size())));
  }
  // Padded to whole 16-bit words.
  result.bytes = out.words();
  result.scheme = s.name;
  return {};
}

// GS1 AIs for a '+' scheme, from any of the text forms.
Rule plusAis(std::string_view text, const EncodeOptions &options, Ais &ais) {
  // Element strings and Digital Links are read as they are. A URI is first turned into its
  // family's element string, which is then read, so URI forms need no company prefix length. gid,
  // usdod and adi have no such string and are refused.
  if (startsWith(text, "(")) return parseElementString(text, ais);
  if (startsWith(text, "https://") || startsWith(text, "http://"))
    return parseDigitalLink(text, ais);
  Parsed p;
  Rule r = parse(text, options, p);
  if (!r.empty()) return r;
  std::string element, link;
  gs1Forms(p.family, p.values, element, link);
  if (element.empty()) return std::string(info(p.family).pureName) + " has no '+' scheme";
  return parseElementString(element, ais);
}

Encoded encodePlusText(std::string_view text, const EncodeOptions &options,
                       const PlusScheme *plus) {
  Encoded result;
  Ais ais;
  result.rule = plusAis(text, options, ais);
  if (!result.rule.empty()) return result;
  if (ais.empty()) {
    result.rule = "no AIs";
    return result;
  }
  // With no scheme asked for, the first '+' scheme for the key's AI is taken. When any date AI is
  // present, the dated scheme for that AI is taken instead: dsgtin+ for (01).
  if (plus == nullptr) {
    bool dated = false;
    for (const char *ai : kDateAis) dated = dated || findAi(ais, ai) != nullptr;
    for (auto &s : kPlusSchemes)
      if (s.ai == ais.front().first && (plus == nullptr || (dated && s.dated))) plus = &s;
  }
  if (plus == nullptr) {
    result.rule = "(" + ais.front().first + ") is not a key an EPC encodes";
    return result;
  }
  // The filter defaults to 0. On failure the result is cleared and the rule is prefixed with the
  // scheme name.
  Rule r = encodePlus(*plus, ais, options.filter.value_or(0), result);
  if (!r.empty()) {
    result = Encoded{};
    result.rule = std::string(plus->name) + ": " + r;
  }
  return result;
}

Encoded encodeText(std::string_view text, const EncodeOptions &options) {
  // Takes the '+' path when a '+' scheme is named, or when GS1 text comes with neither a scheme
  // nor a company prefix length. Everything else goes to the binary schemes.
  const PlusScheme *plus = plusByName(options.scheme);
  const bool gs1Text =
      startsWith(text, "(") || startsWith(text, "https://") || startsWith(text, "http://");
  if (plus != nullptr || (gs1Text && options.scheme.empty() && !options.companyPrefixLength))
    return encodePlusText(text, options, plus);
  Encoded result;
  Parsed p;
  result.rule = parse(text, options, p);
  if (!result.rule.empty()) return result;
  const Scheme *asked = nullptr;
  if (!options.scheme.empty()) {
    asked = schemeByName(options.scheme);
    if (asked == nullptr) {
      result.rule = "scheme \"" + options.scheme + "\" is not an EPC binary scheme";
      return result;
    }
  }
  // A Tag URI names its scheme and filter, so an asked scheme or filter must agree with it.
  if (p.scheme && asked && p.scheme != asked) {
    result.rule = "scheme: the Tag URI is " + std::string(p.scheme->name) + ", not " + asked->name;
    return result;
  }
  if (p.filter && options.filter && *p.filter != *options.filter) {
    result.rule = "filter: the Tag URI has filter " + std::to_string(*p.filter) + ", not " +
                  std::to_string(*options.filter);
    return result;
  }
  if (!asked) asked = p.scheme;
  if (asked && asked->family != p.family) {
    result.rule =
        "scheme: " + std::string(asked->name) + " does not encode a " + info(p.family).pureName;
    return result;
  }
  // The Tag URI's filter comes first, then the asked one, then 0.
  int filter = p.filter.value_or(options.filter.value_or(0));
  // The schemes to try: the one asked for, else the family's, shortest first.
  for (const Scheme &s : kSchemes) {
    // Schemes are tried in header order, so the shorter scheme of a family comes first. An SGTIN
    // serial 6789 fits sgtin-96, while ABC fails its integer rule and moves on to sgtin-198.
    if (asked ? &s != asked : s.family != p.family) continue;
    BitWriter out;
    Rule r = encodeSegments(s, filter, p.values, out);
    if (!r.empty()) {
      // With no scheme asked for, the first scheme's failure is kept as the reported reason.
      if (result.rule.empty() || asked) result.rule = std::string(s.name) + ": " + r;
      continue;
    }
    result.bytes = out.words();
    result.scheme = s.name;
    result.rule.clear();
    return result;
  }
  return result;
}

}  // namespace

// Returns the first field of that name, or nullptr.
const std::string *Identity::field(std::string_view name) const noexcept {
  for (auto &f : fields)
    if (f.name == name) return &f.value;
  return nullptr;
}

Identity decode(const uint8_t *data, size_t size) noexcept {
  return decodeEpc(data, size);
}

Identity decode(const Epc &epc) noexcept {
  return decodeEpc(epc.bytes().data(), epc.size());
}

// Skips spaces, tabs, ':' and '-', and drops "0x" only before the first digit, so "0x30 14:F6"
// gives bytes 30, 14, F6. Any other character, or an odd digit count, fails without decoding.
Identity decodeHex(std::string_view hex) noexcept {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (size_t i = 0; i < hex.size(); ++i) {
    char c = hex[i];
    if (c == ' ' || c == '\t' || c == ':' || c == '-') continue;
    if (i + 1 < hex.size() && c == '0' && (hex[i + 1] == 'x' || hex[i + 1] == 'X') &&
        bytes.empty() && high < 0) {
      ++i;
      continue;
    }
    int v = hexValue(c);
    if (v < 0) {
      Identity id;
      id.reason = "not hexadecimal: '" + std::string(1, c) + "'";
      return id;
    }
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) {
    Identity id;
    id.reason = "an odd number of hexadecimal digits";
    return id;
  }
  return decodeEpc(bytes.data(), bytes.size());
}

// Upper-case, two digits per byte.
std::string Encoded::hex() const {
  return hexOf(bytes.data(), bytes.size());
}

Encoded encode(std::string_view text, const EncodeOptions &options) noexcept {
  return encodeText(text, options);
}

Epc encodeEpc(std::string_view text, const EncodeOptions &options) {
  Encoded e = encode(text, options);
  // Throws std::invalid_argument carrying the rule when encode fails.
  if (!e) throw std::invalid_argument(e.rule);
  return Epc(std::move(e.bytes));
}

// The binary schemes in header order, then the '+' schemes in theirs.
std::vector<std::string> schemes() {
  std::vector<std::string> names;
  for (auto &s : kSchemes) names.emplace_back(s.name);
  for (auto &s : kPlusSchemes) names.emplace_back(s.name);
  return names;
}

}  // namespace tds
}  // namespace korvane
