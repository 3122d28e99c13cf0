// korvane: the reader's operations from a shell, for scripts and pipes.
#include <algorithm>
#include <cstring>
#include <iostream>

#include "Korvane.h"
#include "verbs.h"

using namespace korvane::cli;

namespace {

const char kFooter[] =
    R"(Passwords: --password-file FILE (first line, 8 hex digits), else KORVANE_PASSWORD,
else a prompt without echo on a terminal. --password works too but others can see it.

Exit status: 0 success; 1 the reader refused (its status is printed); 2 bad input,
nothing sent; 3 no reader or no valid answer (port, line, CRC); 4 the tag refused
(tag error printed); 5 no tag to operate on.)";

// The verb that was chosen, the innermost one with an action.
const Action *chosen(const CLI::App &app, const Registry &registry) {
  for (const CLI::App *sub : app.get_subcommands()) {
    if (const Action *inner = chosen(*sub, registry)) return inner;
    if (auto it = registry.actions.find(sub); it != registry.actions.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"korvane: command-line tool for Korvane UHF RFID readers", "korvane"};
  app.footer(kFooter);
  app.fallthrough();
  app.require_subcommand(1);

  CommonOptions common;
  app.add_option("--port", common.port, "port 1 to 12, or auto: the first that answers")
      ->capture_default_str();
  app.add_option("--address", common.address, "reader address, hex; FF reaches any reader")
      ->capture_default_str();
  app.add_option("--baud", common.baud, "bit rate of the line")->capture_default_str();
  app.add_option("--format", common.format, "text, csv or json (JSON Lines when live)")
      ->capture_default_str();
  app.add_flag("-v,--verbose", common.verbose,
               "print each frame sent and received on standard error, passwords as **");
  app.add_option("--password-file", common.passwordFile, "file holding the password");
  app.add_option("--password", common.password,
                 "password as 8 hex digits (visible to others: prefer --password-file)");

  Registry registry;
  addReaderVerbs(app, registry);
  addInventoryVerb(app, registry);
  addG2Verbs(app, registry);
  add6BVerbs(app, registry);
  addWorkModeVerbs(app, registry);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &error) {
    const int status = app.exit(error);
    return status == 0 ? exitcode::kOk : exitcode::kBadInput;
  }

  // Shortens the time a password given on the command line stays visible.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--password" && i + 1 < argc)
      std::fill(argv[i + 1], argv[i + 1] + std::strlen(argv[i + 1]), 'x');
    else if (arg.rfind("--password=", 0) == 0)
      std::fill(argv[i] + 11, argv[i] + arg.size(), 'x');
  }

  const Action *action = chosen(app, registry);
  if (!action) {
    std::cerr << "korvane: choose what to do; see korvane --help\n";
    return exitcode::kBadInput;
  }
  try {
    Context ctx(common);
    return (*action)(ctx);
  } catch (const InputError &error) {
    std::cerr << "korvane: " << error.what() << '\n';
    return exitcode::kBadInput;
  } catch (const CallFailed &error) {
    std::cerr << "korvane: " << error.what() << '\n';
    return error.exitStatus();
  } catch (const std::exception &error) {
    std::cerr << "korvane: " << error.what() << '\n';
    return exitcode::kNoReader;
  }
}
