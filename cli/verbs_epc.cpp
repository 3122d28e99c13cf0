// SPDX-License-Identifier: MIT
// GS1 identities offline: epc decode, epc encode.  No port is opened.
#include <memory>

#include "korvane/tds.hpp"
#include "verbs.h"

namespace korvane::cli {

namespace {

// Empty text becomes a null cell, so absent parts of an identity appear as null rather than "".
Cell optionalText(const std::string &text) {
  return text.empty() ? Cell(nullptr) : Cell(text);
}

// Builds one record per identity. Its fields go out both as a JSON object and as "name=value"
// pairs joined by spaces for text output. For an identity that is not valid, fields is null and a
// reason is appended.
std::vector<Field> identityFields(const tds::Identity &id) {
  Json fields = Json::object();
  std::string shown;
  for (const tds::Field &f : id.fields) {
    fields[f.name] = f.value;
    shown += (shown.empty() ? "" : " ") + f.name + "=" + f.value;
  }
  std::vector<Field> out = {
      {"epc", id.epc},
      {"scheme", optionalText(id.scheme)},
      {"filter", id.filter ? Cell(*id.filter) : Cell(nullptr)},
      {"tag_uri", optionalText(id.tagUri)},
      {"pure_uri", optionalText(id.pureUri)},
      {"element_string", optionalText(id.elementString)},
      {"digital_link", optionalText(id.digitalLink)},
      {"fields", id.valid() ? Cell(fields, shown) : Cell(nullptr)},
  };
  if (!id.valid()) out.emplace_back("reason", id.reason);
  return out;
}

// Each EPC is decoded on its own. In text format, records are separated by a blank line. In other
// formats, printLine gets `first` true only for the first EPC.
int decodeVerb(Context &ctx, const std::vector<std::string> &epcs) {
  bool first = true;
  for (const std::string &text : epcs) {
    const tds::Identity id = tds::decode(Epc(parseEpc(text)));
    if (ctx.format() == Format::Text) {
      if (!first) std::cout << '\n';
      printRecord(Format::Text, identityFields(id));
    } else {
      printLine(ctx.format(), identityFields(id), first);
    }
    first = false;
  }
  return exitcode::kOk;
}

struct EncodeArgs {
  std::string text;
  std::string scheme;
  std::optional<int> filter;
  std::optional<int> companyPrefixLength;
};

int encodeVerb(Context &ctx, const EncodeArgs &args) {
  const tds::Encoded e =
      tds::encode(args.text, {args.scheme, args.filter, args.companyPrefixLength});
  // An encoding failure reports the encoder's rule for the given text.
  if (!e) throw InputError("cannot encode " + args.text + ": " + e.rule);
  // Text output is the bare hex. Other formats decode the produced bytes again so the full
  // identity is reported.
  if (ctx.format() == Format::Text) {
    std::cout << e.hex() << '\n';
    return exitcode::kOk;
  }
  const tds::Identity id = tds::decode(e.bytes.data(), e.bytes.size());
  printLine(ctx.format(), identityFields(id), true);
  return exitcode::kOk;
}

}  // namespace

void addEpcVerbs(CLI::App &app, Registry &registry) {
  CLI::App *epc = app.add_subcommand(
      "epc", "GS1 identities in EPCs (EPC Tag Data Standard), offline: no port is opened");
  epc->require_subcommand(1);

  // Held by the action's lambda because CLI11 fills the vector by reference during parsing, after
  // registration.
  auto epcs = std::make_shared<std::vector<std::string>>();
  CLI::App *decode = epc->add_subcommand(
      "decode", "the identity of each EPC: its scheme, URIs, element string and Digital Link");
  // Takes one or more positional EPCs and needs at least one.
  decode->add_option("HEX", *epcs, "EPCs in hexadecimal, as inventory prints them")->required();
  registry.add(decode, [epcs](Context &ctx) { return decodeVerb(ctx, *epcs); });

  auto args = std::make_shared<EncodeArgs>();
  CLI::App *encode = epc->add_subcommand(
      "encode",
      "the EPC, in hexadecimal, of an EPC Tag URI, or of a Pure Identity URI, element "
      "string or Digital Link URI with --scheme and --filter");
  encode->add_option("URI", args->text, "urn:epc:tag:..., urn:epc:id:..., (01)... or https://...")
      ->required();
  // Options left unset stay as an empty scheme or empty optionals and are passed as such to
  // tds::encode.
  encode->add_option("--scheme", args->scheme, "binary scheme; default: the shortest that fits")
      ->check(CLI::IsMember(tds::schemes()));
  encode->add_option("--filter", args->filter, "filter value; default 0 (all others)")
      ->check(CLI::Range(0, 63));
  encode
      ->add_option("--company-prefix-length", args->companyPrefixLength,
                   "digits of the GS1 company prefix, for an element string or Digital Link")
      ->check(CLI::Range(6, 12));
  registry.add(encode, [args](Context &ctx) { return encodeVerb(ctx, *args); });
}

}  // namespace korvane::cli
