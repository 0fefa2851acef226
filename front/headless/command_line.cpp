/*
 * Turns argv into a CommandLine, then splits it into the application's options and the script
 * player's options; it also builds the help and version texts. ParseCommandLine reads the
 * arguments once, from left to right. An option that takes a value is recognised by Matches, which
 * accepts both "--name value" and "--name=value". TakeValue then reads that value, and it may
 * consume the next argument by advancing the caller's index. Rules that link options (--transcript
 * needs --script, and whatever app::RecordLimitsNeed reports) are checked only after every
 * argument has been read, so options may come in any order.
 */
#include "command_line.h"

#include "app/record_limits.h"
#include "quorvel_version.h"

namespace headless {

namespace {

// "--name=value" gives value; "--name value" takes the next argument.
bool TakeValue(std::string_view arg, std::string_view name, int argc, const char* const* argv, int& i,
               std::string& value, std::string& error) {
  // TakeValue is only called after Matches, so here the argument is either exactly the name or the
  // name followed by '='. For "--script=a.txt" the value is "a.txt".
  if (arg.size() > name.size() && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
  } else if (i + 1 < argc) {
    // The next argument is taken whatever it looks like, so "--script --demo" sets the script path
    // to "--demo". Advancing i makes the loop skip that argument.
    value = argv[++i];
  } else {
    error = std::string(name) + " needs a value";
    return false;
  }
  // An empty value is rejected in both forms, so "--script=" fails just as a missing value does.
  if (value.empty()) {
    error = std::string(name) + " needs a value";
    return false;
  }
  return true;
}

// The name must be the whole argument or be followed by '='. So "--record-limit" does not match
// "--record", and "--scriptx" matches no option.
bool Matches(std::string_view arg, std::string_view name) {
  return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=');
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error) {
  // Resets every field, so nothing from an earlier parse into the same CommandLine survives.
  out = {};
  // Kept apart from recordLimits.files, because "--record-files 0" gives the same value as leaving
  // the option out.
  bool recordFilesGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string value;
    if (arg == "--help" || arg == "-h") {
      out.help = true;
    } else if (arg == "--version") {
      out.version = true;
    } else if (arg == "--transcript") {
      out.transcript = true;
    } else if (arg == "--demo") {
      out.demo = true;
    } else if (Matches(arg, "--script")) {
      if (!TakeValue(arg, "--script", argc, argv, i, out.scriptPath, error)) return false;
    } else if (Matches(arg, "--web-page")) {
      if (!TakeValue(arg, "--web-page", argc, argv, i, out.webPage, error)) return false;
    } else if (Matches(arg, "--records")) {
      if (!TakeValue(arg, "--records", argc, argv, i, out.recordsFolder, error)) return false;
    } else if (Matches(arg, "--record")) {
      if (!TakeValue(arg, "--record", argc, argv, i, out.recordFile, error)) return false;
    } else if (Matches(arg, "--record-limit")) {
      if (!TakeValue(arg, "--record-limit", argc, argv, i, value, error)) return false;
      if (!app::ParseRecordLimit(value, out.recordLimits.fileBytes, error)) return false;
    } else if (Matches(arg, "--record-files")) {
      if (!TakeValue(arg, "--record-files", argc, argv, i, value, error)) return false;
      if (!app::ParseRecordFiles(value, out.recordLimits.files, error)) return false;
      recordFilesGiven = true;
    } else if (Matches(arg, "--port")) {
      if (!TakeValue(arg, "--port", argc, argv, i, value, error)) return false;
      // Splits at the first '='. "COM3=/dev/ttyUSB0" gives ("COM3", "/dev/ttyUSB0"), and any later
      // '=' stays in the device. Three cases are rejected: "=dev" (no name), "COM3" (no '=') and
      // "COM3=" (no device).
      const std::size_t eq = value.find('=');
      if (eq == 0 || eq == std::string::npos || eq + 1 == value.size()) {
        error = "--port takes COMn=DEVICE, got \"" + value + "\"";
        return false;
      }
      out.ports.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else {
      error = "unknown option \"" + std::string(arg) + "\" (see --help)";
      return false;
    }
  }
  // --help and --version are exempt, so "--transcript --help" still reaches the help text instead
  // of failing.
  if (out.transcript && out.scriptPath.empty() && !out.help && !out.version) {
    error = "--transcript needs --script";
    return false;
  }
  // Runs after the loop, so a limit option given before --record is still judged together with it.
  if (const std::string_view needs = app::RecordLimitsNeed(out.recordFile, out.recordLimits, recordFilesGiven);
      !needs.empty()) {
    error = std::string(needs);
    return false;
  }
  return true;
}

std::string UsageText(std::string_view program) {
  const std::string p(program);
  return "Usage: " + p + " [--port COMn=DEVICE]... [--demo] [--web-page URL]\n" + "       " + p +
         " --script FILE [--transcript] [--port COMn=DEVICE]... [--demo]\n" +
         R"(
Evaluation and service tool for the fingerprint module on a serial line.

Options:
  --script FILE        play the scenario script FILE without a screen; exit status 0
                       when every expectation held, 1 when one failed or timed out,
                       2 when the script cannot be read or parsed
  --transcript         with --script: print every event (boxes, popups, file dialogs,
                       status line, packets) on standard output
  --port COMn=DEVICE   open DEVICE for the port name COMn (may be repeated); without
                       it COMn is the platform's default device
  --demo               talk to the built-in simulated module on COM1
  --web-page URL       the page the banner and the About picture open
  --records DIR        the folder downloaded user records go to
  --record FILE        write every frame on the serial line to FILE (pcapng) as it
                       happens
  --record-limit SIZE  with --record: start a new file before one would pass SIZE
                       bytes (K, M, G: 1024s; at least 1K), numbered before the
                       extension: s.pcapng becomes s_00001.pcapng, s_00002.pcapng, ...
  --record-files N     with --record-limit: keep only the newest N files (0, the
                       default: keep them all)
  --version            print the version
  --help, -h           this text
)";
}

std::string VersionText() { return std::string("quorvel ") + QUORVEL_VERSION_TEXT; }

app::AppOptions MakeAppOptions(const CommandLine& line) {
  app::AppOptions options;
  for (const auto& [name, device] : line.ports) options.ports.Map(name, device);
  // An empty web page leaves the default that AppOptions already holds.
  if (!line.webPage.empty()) options.webPage = line.webPage;
  options.recordsFolder = line.recordsFolder;
  options.recordFile = line.recordFile;
  options.recordLimits = line.recordLimits;
  return options;
}

ScriptOptions MakeScriptOptions(const CommandLine& line) {
  ScriptOptions options;
  options.scriptPath = line.scriptPath;
  options.transcript = line.transcript;
  options.demo = line.demo;
  return options;
}

}  // namespace headless
