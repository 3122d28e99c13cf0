// SPDX-License-Identifier: MIT
// korvane: the reader's operations from a shell, for scripts and pipes.
#include <algorithm>
#include <cstring>
#include <iostream>

#include "korvane_version.h"
#include "options.h"
#include "verbs.h"

using namespace korvane::cli;

namespace {

// The help footer; the exit-status tail is chosen at compile time, naming console events on
// Windows and signal numbers elsewhere.
const char kFooter[] =
    R"(Passwords, for every verb that takes one, from the first of: --password-file FILE
(first line, 8 hex digits), --password (others can see it), KORVANE_PASSWORD, a
prompt without echo when standard input is a terminal (Enter alone: 00000000);
otherwise 00000000.

Irreversible verbs (lock --mode permanently-open or never, kill, user-lock,
6b lock) ask first on a terminal; elsewhere they need --yes.

Exit status: 0 success; 1 the reader refused (its status is printed); 2 bad input,
or not confirmed: nothing sent; 3 no reader or no valid answer (port, line, CRC);
4 the tag refused (tag error printed); 5 no tag to operate on; )"
#ifdef _WIN32
    // As a console user meets them: the events, not signal numbers.
    R"(130 Ctrl-C or Ctrl-Break
ended a run (--watch ends with 0); 129 the console window was closed; 143 logoff
or shutdown.)";
#else
    R"(128+N a signal N
ended a run (Ctrl-C ends --watch with 0).)";
#endif

// The verb that was chosen, the innermost one with an action.
const Action *chosen(const CLI::App &app, const Registry &registry) {
  // Searches depth first and checks inner verbs first, so a nested verb with an action wins over
  // its parent; nullptr when no registered verb was chosen.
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
  // Fallthrough lets the common options follow the verb, as in "korvane inventory --port 3".
  app.fallthrough();
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("korvane ") + KORVANE_VERSION_STRING,
                       "print the tool's name and the library's version");

  CommonOptions common;
  addCommonOptions(app, common);

  Registry registry;
  addReaderVerbs(app, registry);
  addInventoryVerb(app, registry);
  addG2Verbs(app, registry);
  add6BVerbs(app, registry);
  addWorkModeVerbs(app, registry);
  addWatchVerb(app, registry);
  addEpcVerbs(app, registry);

  const std::vector<std::string> all = utf8Arguments(argc, argv);
  // Skips the program name; the empty check keeps begin() + 1 from running past the end.
  const std::vector<std::string> args(all.empty() ? all.end() : all.begin() + 1, all.end());
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // as CLI11 takes them
    app.parse(reversed);
  } catch (const CLI::CallForHelp &help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp &help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion &version) {
    return app.exit(version);
  } catch (const CLI::ParseError &error) {
    std::cerr << "korvane: " << usageError(app, error, args) << '\n';
    // Parse errors exit with 2, before anything is sent.
    return exitcode::kBadInput;
  }

  // Shortens the time a password given on the command line stays visible.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Overwrites the password in argv in place, both "--password HEX" and "--password=HEX" (its
    // 11-character prefix kept), after CLI11 has already copied the value.
    if (arg == "--password" && i + 1 < argc)
      std::fill(argv[i + 1], argv[i + 1] + std::strlen(argv[i + 1]), 'x');
    else if (arg.rfind("--password=", 0) == 0)
      std::fill(argv[i] + 11, argv[i] + arg.size(), 'x');
  }

  // Exits with 2 when no verb with an action was chosen.
  const Action *action = chosen(app, registry);
  if (!action) {
    std::cerr << "korvane: choose what to do; see korvane --help\n";
    return exitcode::kBadInput;
  }
  // The Context is built only after parsing succeeded, so the port is opened later, on a verb's
  // first call to reader().
  Context ctx(common);
  try {
    try {
      return (*action)(ctx);
    } catch (const korvane::Error &error) {
      // Library errors that escape a verb are wrapped with the port and reader address, so the
      // message shows where the failure happened.
      throw CallFailed(ctx.where(), error);
    }
  } catch (const InputError &error) {
    std::cerr << "korvane: " << error.what() << '\n';
    return exitcode::kBadInput;
  } catch (const CallFailed &error) {
    std::cerr << "korvane: " << error.what() << '\n';
    return error.exitStatus();
  } catch (const std::exception &error) {
    std::cerr << "korvane: " << error.what() << '\n';
    // Any other exception exits with the no-reader status, 3.
    return exitcode::kNoReader;
  }
}
