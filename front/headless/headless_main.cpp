// quorvel-headless: the tool without a screen; plays scenario scripts (--script), as
// `quorvel --script` does, without needing the desktop toolkit.

#include <cstdio>
#include <string>

#include "command_line.h"
#include "script_runner.h"

int main(int argc, char** argv) {
  headless::CommandLine line;
  std::string error;
  if (!headless::ParseCommandLine(argc, argv, line, error)) {
    std::fprintf(stderr, "quorvel-headless: %s\n", error.c_str());
    return 2;
  }
  if (line.help) {
    std::fputs(headless::UsageText("quorvel-headless").c_str(), stdout);
    return 0;
  }
  if (line.version) {
    std::puts(headless::VersionText().c_str());
    return 0;
  }
  if (line.scriptPath.empty()) {
    std::fputs("quorvel-headless: nothing to do without --script (see --help)\n", stderr);
    return 2;
  }
  return headless::RunScript(headless::MakeScriptOptions(line), headless::MakeAppOptions(line));
}
