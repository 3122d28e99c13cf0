// SPDX-License-Identifier: MIT
// korvane++: GS1 identities in EPCs (EPC Tag Data Standard 2.3).
//
// An EPC as the tag stores it (whole 16-bit words) decodes into an Identity:
// its binary scheme ("sgtin-96"), filter, partition, the scheme's own fields
// by their standard names, the EPC Tag URI, the Pure Identity URI, the GS1
// element string and the canonical GS1 Digital Link URI.  Bytes that are no
// valid EPC decode as an EPC Raw URI with the reason; decode never throws.
//
//   auto id = korvane::tds::decode(tag.epc);
//   if (id.valid()) std::cout << id.pureUri << '\n';
//   else std::cout << id.rawUri << " (" << id.reason << ")\n";
//
// Encoding takes an EPC Tag URI, or a Pure Identity URI, a GS1 element
// string or a GS1 Digital Link URI with the scheme and filter to encode
// with.  An element string and a Digital Link do not say where the company
// prefix ends, so those need its length as well.  The result is the EPC's
// bytes, padded with zero bits to whole words; a refusal names the rule.
//
// Covered: every scheme with an EPC Tag URI (headers 0x2C to 0x41), and the
// '+' schemes (0xF0 to 0xFB), which have no Tag URI and no Pure Identity URI
// (they do not say where the company prefix ends): their identity is the
// element string and the Digital Link.  +AIDC data after a '+' EPC is left
// undecoded.  The '++' schemes (with a host name) decode as raw.
// Pure functions over bytes: no reader, no lock, safe from any thread.
#pragma once

#include <korvane/korvane.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {
namespace tds {

// One field of a scheme, by its standard name ("companyPrefix",
// "itemReference", "serial", ...), with its value as the identity has it
// (not URI-escaped: a serial "32a/b" is "32a/b").
struct Field {
  std::string name;
  std::string value;
  friend bool operator==(const Field &a, const Field &b) {
    return a.name == b.name && a.value == b.value;
  }
};

struct Identity {
  std::string epc;     // the bytes decoded, in upper-case hexadecimal
  std::string scheme;  // "sgtin-96"; empty when the bytes are no valid EPC
  std::optional<int> filter;
  std::optional<int> partition;
  std::optional<bool> aidcDataToggle;  // '+' schemes: +AIDC data follows the EPC
  std::vector<Field> fields;
  // urn:epc:tag:sgtin-96:3.0614141.812345.6789; for bytes that are no valid
  // EPC, the EPC Raw URI, as the standard decodes an EPC bank.
  std::string tagUri;
  std::string pureUri;        // urn:epc:id:sgtin:0614141.812345.6789
  std::string elementString;  // (01)80614141123458(21)6789; empty for none
  std::string digitalLink;    // https://id.gs1.org/01/80614141123458/21/6789
  std::string rawUri;         // urn:epc:raw:96.x3074... (always)
  std::string reason;         // why it is no valid EPC; empty when it is

  bool valid() const noexcept { return reason.empty(); }
  // The value of the field of that name, or nullptr.
  KORVANEPP_API const std::string *field(std::string_view name) const noexcept;
};

KORVANEPP_API Identity decode(const uint8_t *data, size_t size) noexcept;
KORVANEPP_API Identity decode(const Epc &epc) noexcept;
// Hexadecimal text (blanks allowed); text that is not whole bytes of
// hexadecimal digits gives an Identity with only the reason set.
KORVANEPP_API Identity decodeHex(std::string_view hex) noexcept;

struct EncodeOptions {
  // "sgtin-96", "sgtin+"...; empty: the shortest that fits, or for an element
  // string or Digital Link without companyPrefixLength, its '+' scheme.
  std::string scheme;
  std::optional<int> filter;  // empty: 0 ("all others"); a Tag URI has its own
  // Digits of the company prefix, for an element string or a Digital Link.
  std::optional<int> companyPrefixLength;
};

struct Encoded {
  std::vector<uint8_t> bytes;  // whole words
  std::string scheme;
  std::string rule;  // the rule that refused it; empty on success
  explicit operator bool() const noexcept { return rule.empty(); }
  KORVANEPP_API std::string hex() const;
};

KORVANEPP_API Encoded encode(std::string_view text, const EncodeOptions &options = {}) noexcept;
// The same, throwing std::invalid_argument with the rule when refused.
KORVANEPP_API Epc encodeEpc(std::string_view text, const EncodeOptions &options = {});

// The schemes this codec knows, by name: those with a Tag URI in header
// order, then the '+' schemes.
KORVANEPP_API std::vector<std::string> schemes();

}  // namespace tds
}  // namespace korvane
