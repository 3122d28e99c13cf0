// SPDX-License-Identifier: MIT
// GS1 identities for the package's korvane.tds: the C++ codec, as plain
// values that the Python layer turns into its Identity.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "korvane/tds.hpp"

namespace py = pybind11;

namespace {

// Turns an empty string into None, so Python sees an absent URI or reason as None and not as "".
py::object textOrNone(const std::string &text) {
  return text.empty() ? py::object(py::none()) : py::object(py::str(text));
}

// Flattens a decoded identity into a dict that has the same keys for every scheme. Unset optional
// numbers become None. The caller passes `bytes` for the "epc" entry because it already holds the
// raw bytes.
py::dict identity(const korvane::tds::Identity &id, const std::string &bytes) {
  py::dict out;
  out["epc"] = py::bytes(bytes);
  out["scheme"] = textOrNone(id.scheme);
  out["filter"] = id.filter ? py::object(py::int_(*id.filter)) : py::object(py::none());
  out["partition"] = id.partition ? py::object(py::int_(*id.partition)) : py::object(py::none());
  out["aidc_data_toggle"] =
      id.aidcDataToggle ? py::object(py::bool_(*id.aidcDataToggle)) : py::object(py::none());
  py::dict fields;
  // Field names become dict keys, so if a name repeats, only its last value is kept.
  for (const auto &f : id.fields) fields[py::str(f.name)] = f.value;
  out["fields"] = fields;
  out["tag_uri"] = textOrNone(id.tagUri);
  out["pure_uri"] = textOrNone(id.pureUri);
  out["element_string"] = textOrNone(id.elementString);
  out["digital_link"] = textOrNone(id.digitalLink);
  out["raw_uri"] = textOrNone(id.rawUri);
  out["reason"] = textOrNone(id.reason);
  return out;
}

}  // namespace

// Registers the codec on the given module; each function returns plain Python values (dict, tuple)
// for the Python layer to wrap.
void bindTds(py::module_ &m) {
  m.def(
      "tds_decode",
      [](const py::bytes &data) {
        // Copies the Python bytes into a contiguous std::string so the decoder gets a pointer and
        // a length.
        const std::string bytes = data;
        return identity(
            korvane::tds::decode(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()),
            bytes);
      },
      py::arg("epc"), "The identity of an EPC's bytes, as a dict.");
  m.def(
      "tds_decode_hex",
      [](const std::string &hex) {
        const korvane::tds::Identity id = korvane::tds::decodeHex(hex);
        std::string bytes;
        // Rebuilds the raw bytes from the identity's hex EPC two digits at a time: "30F4" gives
        // 0x30 then 0xF4. The i + 1 bound drops an odd trailing digit.
        for (size_t i = 0; i + 1 < id.epc.size(); i += 2)
          bytes += static_cast<char>(std::stoi(id.epc.substr(i, 2), nullptr, 16));
        return identity(id, bytes);
      },
      py::arg("hex"), "The identity of an EPC in hexadecimal, as a dict.");
  m.def(
      "tds_encode",
      [](const std::string &text, const std::string &scheme, std::optional<int> filter,
         std::optional<int> companyPrefixLength) {
        // The options are passed as one braced aggregate in the order scheme, filter, company
        // prefix length; an unset Python value arrives as an empty optional.
        const korvane::tds::Encoded e =
            korvane::tds::encode(text, {scheme, filter, companyPrefixLength});
        // A refusal comes back as a tuple and is not raised, so the Python side must check the
        // rule text to tell a refusal from success.
        return py::make_tuple(
            py::bytes(reinterpret_cast<const char *>(e.bytes.data()), e.bytes.size()), e.rule);
      },
      py::arg("text"), py::arg("scheme"), py::arg("filter"), py::arg("company_prefix_length"),
      "The EPC's bytes and the rule that refused it (\"\" when none).");
  m.def("tds_schemes", &korvane::tds::schemes, "The binary schemes, in header order.");
}
