#pragma once

#include <string>

#include "app/quorvel_dlg.h"

namespace headless {

struct ScriptOptions {
  std::string scriptPath;
  bool transcript = false;  // print every event on standard output
  // Serve the built-in demo module on a pseudo-terminal for the run and map COM1 to it.
  // `module "LINE"` commands control it; `demo "OPTIONS"` restarts it with other
  // simulator options.
  bool demo = false;
};

// Runs the whole tool without a screen and plays the script against it. Returns the
// exit status: 0 every expectation held, 1 an expectation failed or timed out, 2 the
// script could not be read or parsed. Messages go to standard error.
int RunScript(const ScriptOptions& script, app::AppOptions options);

}  // namespace headless
