/*
 * Reads and parses the script, may start the demo module, then runs the application with a
 * headless host whose main-window runner plays the script while that window exists. A read or
 * parse error returns 2 before anything is started. The runner records 0 or 1 in `status`. If the
 * application returns without ever calling the runner, `status` stays -1 and the run reports that
 * the main window was never created.
 */
#include "script_runner.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/quorvel_app.h"
#include "demo_module.h"
#include "headless_host.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "script.h"
#include "script_player.h"

namespace headless {

namespace {

constexpr const char* kDemoPort = "COM1";

// Reads in binary mode so no bytes are translated. Returns false when the file cannot be opened or
// a read error sets badbit. An empty file gives empty text and true.
bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return !in.bad();
}

// Flushes after each line so transcript lines appear as the events happen, even when standard
// output is a pipe.
void PrintTranscriptLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int RunScript(const ScriptOptions& script, app::AppOptions options) {
  std::string text;
  if (!ReadWholeFile(script.scriptPath, text)) {
    std::fprintf(stderr, "%s: cannot read the script\n", script.scriptPath.c_str());
    return 2;
  }
  std::vector<Command> commands;
  ParseError parseError;
  if (!ParseScript(text, commands, parseError)) {
    std::fprintf(stderr, "%s:%d: %s\n", script.scriptPath.c_str(), parseError.line, parseError.reason.c_str());
    return 2;
  }

  // The demo module outlives the tool, so the port never sees its line vanish. It exists
  // for every script (its `demo` command starts it with the simulator's options) and
  // serves the same module as the desktop program's --demo from the start with --demo.
  auto demoModule = std::make_unique<demo::DemoModule>();
  // Only with --demo is the module started at once and COM1 mapped to its device. Otherwise it
  // stays stopped until a script command starts it.
  if (script.demo) {
    std::string error;
    if (!demoModule->Start(demo::DemoModuleConfig(), error)) {
      std::fprintf(stderr, "quorvel: the demo module cannot start: %s\n", error.c_str());
      return 1;
    }
    options.ports.Map(kDemoPort, demoModule->DevicePath());
  }

  // Stays empty unless a transcript was asked for.
  TranscriptSink transcript;
  if (script.transcript) transcript = PrintTranscriptLine;
  platform::RealClock clock;
  platform::MessageLoop loop(clock);
  HeadlessHost host(transcript);
  // -1 means the runner has not run; the runner sets 0 or 1.
  int status = -1;
  // The player is built inside the runner, so its observers exist only while Play runs the
  // window's loop. `commands` is moved into it here.
  host.SetMainWindowRunner([&](ui::Dialog& window) {
    auto& main = static_cast<app::CQuorvelDlg&>(window);
    ScriptPlayer player(std::move(commands), main, host, transcript, demoModule.get());
    // Only the file name goes into request causes, so "/tmp/a.qs" gives "a.qs".
    player.SetScriptName(std::filesystem::path(script.scriptPath).filename().string());
    if (player.Play()) return status = 0;
    const ScriptPlayer::Failure& f = player.LastFailure();
    std::fprintf(stderr, "%s:%d: %s: %s\n", script.scriptPath.c_str(), f.line, f.source.c_str(), f.message.c_str());
    return status = 1;
  });
  app::CQuorvelApp app;
  app.Run(host, loop, std::move(options));
  // The application returned without handing a main window to the runner.
  if (status < 0) {
    std::fprintf(stderr, "quorvel: the main window could not be created\n");
    return 1;
  }
  return status;
}

}  // namespace headless
