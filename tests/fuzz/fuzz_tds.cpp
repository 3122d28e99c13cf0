// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the GS1 identity decoder: each gives an identity
// or a raw URI with its reason, never a crash, and an identity encodes back
// to the same bytes from its Tag URI, its Pure Identity URI and its element
// string (a '+' one to the same element string).  The same bytes as text go to the encoder, which
// must refuse or give bytes that decode.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "korvane/tds.hpp"

namespace {

[[noreturn]] void fail(const char *what, int line) {
  std::fprintf(stderr, "check failed at line %d: %s\n", line, what);
  std::abort();
}
#define CHECK(condition)                          \
  do {                                            \
    if (!(condition)) fail(#condition, __LINE__); \
  } while (0)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace korvane::tds;
  const Identity id = decode(data, size);
  CHECK(size == 0 || !id.rawUri.empty());
  CHECK(id.epc.size() == 2 * size);
  if (!id.valid()) {
    CHECK(id.scheme.empty() && id.pureUri.empty() && id.fields.empty());
    CHECK(id.tagUri == id.rawUri);
  } else if (id.tagUri.empty()) {
    // A '+' EPC: the identity comes back, perhaps in fewer bits.
    const Encoded again = encode(id.elementString, {id.scheme, id.filter, {}});
    CHECK(again);
    CHECK(decode(again.bytes.data(), again.bytes.size()).elementString == id.elementString);
  } else {
    const std::vector<uint8_t> bytes(data, data + size);
    CHECK(encode(id.tagUri).bytes == bytes);
    CHECK(encode(id.pureUri, {id.scheme, id.filter, {}}).bytes == bytes);
    if (const std::string *company = id.field("companyPrefix");
        company && !id.elementString.empty()) {
      const EncodeOptions options{id.scheme, id.filter, static_cast<int>(company->size())};
      CHECK(encode(id.elementString, options).bytes == bytes);
      CHECK(encode(id.digitalLink, options).bytes == bytes);
    }
  }
  const std::string text(reinterpret_cast<const char *>(data), size);
  const Encoded e = encode(text, {"", {}, 7});
  CHECK(e ? decode(e.bytes.data(), e.bytes.size()).valid() : e.bytes.empty() && !e.rule.empty());
  return 0;
}
