// quorvel: the desktop program. Without options it opens the main window; --script plays
// a script against the tool without a screen; --demo serves a simulated module inside
// the program; --screenshot renders the windows into PNG files for the documentation.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/quorvel_app.h"
#include "app/record_limits.h"
#include "demo/demo_module.h"
#include "headless/script_runner.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "qt_host.h"
#include "quorvel_version.h"
#include "screenshots.h"

namespace {

// Returned for any command line that cannot be used; a demo module that fails to start returns 1
// instead.
constexpr int kExitUsage = 2;
constexpr const char* kVersion = "quorvel " QUORVEL_VERSION_TEXT;
constexpr const char* kDemoPort = "COM1";

constexpr const char* kUsage =
    "Usage: quorvel [options]\n"
    "\n"
    "  --port COMn=DEVICE   open DEVICE when port COMn is chosen (repeatable)\n"
    "  --demo               serve a simulated module inside the program on COM1\n"
    "  --script FILE        play FILE against the tool without a window, then exit\n"
    "  --transcript         with --script: print every event on standard output\n"
    "  --web-page URL       the page a double click on the banner opens\n"
    "  --records DIR        the folder downloaded user records go to\n"
    "  --record FILE        write every frame on the serial line to FILE (pcapng) as it happens\n"
    "  --record-limit SIZE  with --record: start a new file before one would pass SIZE bytes\n"
    "                       (K, M, G: 1024s; at least 1K); s.pcapng becomes s_00001.pcapng, ...\n"
    "  --record-files N     with --record-limit: keep only the newest N files (0, the default: all)\n"
    "  --screenshot DIR     save pictures of the main window and its pages in DIR, then exit\n"
    "  --help               show this text\n"
    "  --version            show the version\n";

// Everything Parse fills in: app goes on to the program, the rest chooses between script,
// screenshot, help, version and the desktop window.
struct CommandLine {
  app::AppOptions app;
  std::optional<std::string> script;
  bool transcript = false;
  bool demo = false;
  std::optional<std::string> screenshotDir;
  bool help = false;
  bool version = false;
};

// Prints the message and the help hint on standard error and returns the usage status, so callers
// can return its result directly.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "quorvel: %s\nTry 'quorvel --help'.\n", message.c_str());
  return kExitUsage;
}

// Reads the command line; returns an exit status when it cannot be used.
std::optional<int> Parse(int argc, char** argv, CommandLine& out) {
  bool recordFilesGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    std::optional<std::string> inlineValue;
    // An option starting with "--" may carry its value after its first '=':
    // "--port=COM3=/dev/ttyUSB0" splits into the name "--port" and the value "COM3=/dev/ttyUSB0".
    // Single-dash arguments are never split.
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    // Takes the inline value if there is one, else consumes the next argument by advancing i, so
    // "--script run.txt" also skips past run.txt; at the end of the list it yields nothing.
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 < argc) return std::string(argv[++i]);
      return std::nullopt;
    };
    // Flags refuse an inline value, so "--demo=1" is an error rather than being read as --demo.
    auto flag = [&](bool& target) -> std::optional<int> {
      if (inlineValue) return UsageError("option " + name + " takes no value");
      target = true;
      return std::nullopt;
    };
    std::optional<int> status;
    if (name == "--port") {
      const std::optional<std::string> v = value();
      const std::size_t eq = v ? v->find('=') : std::string::npos;
      // The value needs text on both sides of its first '=': "COM1=" and "=dev" are refused, while
      // a device name holding further '=' keeps them.
      if (!v || eq == std::string::npos || eq == 0 || eq + 1 == v->size())
        return UsageError("--port needs COMn=DEVICE");
      out.app.ports.Map(v->substr(0, eq), v->substr(eq + 1));
    } else if (name == "--script" || name == "--web-page" || name == "--screenshot" || name == "--records" ||
               name == "--record") {
      const std::optional<std::string> v = value();
      // An empty value, as from "--script=", is refused like a missing one.
      if (!v || v->empty()) return UsageError(name + " needs a value");
      if (name == "--script")
        out.script = *v;
      else if (name == "--web-page")
        out.app.webPage = *v;
      else if (name == "--records")
        out.app.recordsFolder = *v;
      else if (name == "--record")
        out.app.recordFile = *v;
      else
        out.screenshotDir = *v;
    } else if (name == "--record-limit" || name == "--record-files") {
      const std::optional<std::string> v = value();
      if (!v || v->empty()) return UsageError(name + " needs a value");
      std::string error;
      const bool good = name == "--record-limit" ? app::ParseRecordLimit(*v, out.app.recordLimits.fileBytes, error)
                                                 : app::ParseRecordFiles(*v, out.app.recordLimits.files, error);
      if (!good) return UsageError(error);
      // Whether --record-files was given is kept apart from the count it set, and RecordLimitsNeed
      // is told both.
      if (name == "--record-files") recordFilesGiven = true;
    } else if (name == "--transcript") {
      status = flag(out.transcript);
    } else if (name == "--demo") {
      status = flag(out.demo);
    } else if (name == "--help" || name == "-h") {
      status = flag(out.help);
    } else if (name == "--version") {
      status = flag(out.version);
    } else {
      // The whole argument is echoed, inline value included.
      return UsageError("unknown option " + std::string(argv[i]));
    }
    if (status) return status;
  }
  // These checks run after every option is read, so they hold whatever the order; a parse error
  // also wins over --help and --version, which main looks at only after Parse succeeds.
  if (out.transcript && !out.script) return UsageError("--transcript needs --script");
  // An empty message means the record options fit together; any other text is the error to report.
  if (const std::string_view needs = app::RecordLimitsNeed(out.app.recordFile, out.app.recordLimits, recordFilesGiven);
      !needs.empty())
    return UsageError(std::string(needs));
  if (out.script && out.screenshotDir) return UsageError("--script and --screenshot do not go together");
  return std::nullopt;
}

int RunDesktop(int argc, char** argv, const CommandLine& line) {
  // The QApplication exists only on this path, so a script run never creates one.
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quorvel"));
  QApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION_TEXT));
  // Ties the windows to quorvel.desktop, whose icon the desktop then shows for them.
  QApplication::setDesktopFileName(QStringLiteral("quorvel"));
  // The main dialog decides when the program ends, not the last window closing.
  QApplication::setQuitOnLastWindowClosed(false);

  // Locals are destroyed in reverse order, so the program and host go before the loop they were
  // handed, and the loop before its clock.
  platform::RealClock clock;
  platform::MessageLoop loop(clock);
  std::unique_ptr<qtfront::QtHost> host;
  // The screenshot host takes the place of the usual one and is used through the same QtHost
  // pointer.
  if (line.screenshotDir)
    host = std::make_unique<qtfront::ScreenshotHost>(loop, QString::fromStdString(*line.screenshotDir));
  else
    host = std::make_unique<qtfront::QtHost>(loop);
  // Screenshots are made from a clean start; the desktop program remembers. A port or a
  // module on the command line wins over the remembered port and speed.
  if (!line.screenshotDir)
    host->SetSettings(std::make_shared<qtfront::Settings>(), !line.demo && line.app.ports.Mappings().empty());
  app::CQuorvelApp program;
  // The program's run result becomes the process exit status.
  return program.Run(*host, loop, line.app);
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  // Parse returns a status only for an unusable line; then nothing else runs.
  if (const std::optional<int> status = Parse(argc, argv, line)) return *status;
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (line.version) {
    std::puts(kVersion);
    return 0;
  }

  // The script runner serves its own demo module, which its scripts can also steer.
  if (line.script)
    return headless::RunScript({.scriptPath = *line.script, .transcript = line.transcript, .demo = line.demo},
                               line.app);

  // Held in main's scope, so the module keeps serving until RunDesktop has returned.
  std::unique_ptr<demo::DemoModule> module;
  if (line.demo) {
    module = std::make_unique<demo::DemoModule>();
    const modsim::SimConfig config = demo::DemoModuleConfig();
    std::string error;
    if (!module->Start(config, error)) {
      std::fprintf(stderr, "quorvel: the demo module did not start: %s\n", error.c_str());
      return 1;
    }
    // The simulated device is reached by choosing COM1, through the same port table the --port
    // options fill.
    line.app.ports.Map(kDemoPort, module->DevicePath());
  }
  // argc and argv go on to QApplication as well.
  return RunDesktop(argc, argv, line);
}
