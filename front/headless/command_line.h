#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/quorvel_dlg.h"
#include "script_runner.h"

namespace headless {

// The program's options, shared by `quorvel` and `quorvel-headless`:
//   --script FILE          play FILE without a screen (also --script=FILE)
//   --transcript           with --script: print every event on standard output
//   --port COMn=DEVICE     map a port name to a device; repeatable (also --port=...)
//   --demo                 use the built-in simulated module on COM1
//   --web-page URL         the page the banner and the About picture open
//   --records DIR / --record FILE [--record-limit SIZE [--record-files N]]
//   --help, -h / --version
struct CommandLine {
  std::string scriptPath;  // empty: no script
  bool transcript = false;
  std::vector<std::pair<std::string, std::string>> ports;  // (port name, device), in order
  bool demo = false;
  std::string webPage;  // empty: the built-in default
  std::string recordsFolder;  // empty: the program's folder or the user's data folder
  std::string recordFile;     // empty: no live recording
  app::LiveFileLimits recordLimits;  // --record-limit, --record-files
  bool help = false;
  bool version = false;
};

// Parses argv[1..argc-1] into `out`. False with `error` set (one line, naming the
// option) on an unknown option, a missing or malformed value, or a stray argument.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error);

// The --help text, with `program` as the program's name.
std::string UsageText(std::string_view program);
// "quorvel X.Y.Z".
std::string VersionText();

// The application options that `line` asks for (ports and web page).
app::AppOptions MakeAppOptions(const CommandLine& line);
// The script options that `line` asks for (script path, transcript, demo).
ScriptOptions MakeScriptOptions(const CommandLine& line);

}  // namespace headless
