// SPDX-License-Identifier: MIT
// Each file registers its verbs with CLI11 and the action that runs once
// the whole command line has been read.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "context.h"
#include "options.h"

namespace korvane::cli {

using Action = std::function<int(Context &)>;

struct Registry {
  std::map<const CLI::App *, Action> actions;
  void add(CLI::App *verb, Action action) { actions[verb] = std::move(action); }
};

void addReaderVerbs(CLI::App &app, Registry &registry);
void addInventoryVerb(CLI::App &app, Registry &registry);
void addG2Verbs(CLI::App &app, Registry &registry);
void add6BVerbs(CLI::App &app, Registry &registry);
void addWorkModeVerbs(CLI::App &app, Registry &registry);
void addWatchVerb(CLI::App &app, Registry &registry);
void addEpcVerbs(CLI::App &app, Registry &registry);

// The --yes of the verbs that cannot be undone.
CLI::Option *addYes(CLI::App *verb, bool &yes);

}  // namespace korvane::cli
