// The program's options, shared by quorvel and quorvel-headless.

#include <gtest/gtest.h>

#include "command_line.h"

namespace headless {
namespace {

// One parse's outcome: ok is what ParseCommandLine returned, line the options it filled in and
// error its message; the help and version checks read line without looking at ok.
struct Parsed {
  bool ok = false;
  CommandLine line;
  std::string error;
};

// Puts the program name in front as argv[0], so each case lists only its options. args is taken by
// value, so the caller's list is not changed, and args.data() passes the pointers with argc set to
// the new size.
Parsed Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "quorvel");
  Parsed p;
  p.ok = ParseCommandLine(static_cast<int>(args.size()), args.data(), p.line, p.error);
  return p;
}

using Ports = std::vector<std::pair<std::string, std::string>>;

// Both "--opt value" and "--opt=value" are accepted. A --port value splits at its first '=', so
// "COM3=/dev/a=b" maps COM3 to "/dev/a=b", and repeated --port options keep their order.
TEST(CommandLine, GoodOptions) {
  const struct {
    std::vector<const char*> args;
    std::string script;
    bool transcript, demo;
    Ports ports;
    std::string webPage;
  } cases[] = {
      {{}, "", false, false, {}, ""},
      {{"--script", "a.qs"}, "a.qs", false, false, {}, ""},
      {{"--script=a.qs", "--transcript"}, "a.qs", true, false, {}, ""},
      {{"--demo", "--script", "b.qs"}, "b.qs", false, true, {}, ""},
      {{"--port", "COM1=/dev/pts/7", "--port=COM2=/dev/ttyUSB0"},
       "",
       false,
       false,
       {{"COM1", "/dev/pts/7"}, {"COM2", "/dev/ttyUSB0"}},
       ""},
      {{"--port", "COM3=/dev/a=b"}, "", false, false, {{"COM3", "/dev/a=b"}}, ""},
      {{"--web-page", "https://example.org/x"}, "", false, false, {}, "https://example.org/x"},
  };
  // ASSERT stops at the first case that does not parse and prints the parser's message.
  for (const auto& c : cases) {
    const Parsed p = Parse(c.args);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.line.scriptPath, c.script);
    EXPECT_EQ(p.line.transcript, c.transcript);
    EXPECT_EQ(p.line.demo, c.demo);
    EXPECT_EQ(p.line.ports, c.ports);
    EXPECT_EQ(p.line.webPage, c.webPage);
  }
  EXPECT_TRUE(Parse({"--help"}).line.help);
  EXPECT_TRUE(Parse({"-h"}).line.help);
  EXPECT_TRUE(Parse({"--version"}).line.version);
}

// Besides malformed values, the cases cover options that need another one: --transcript needs
// --script, --record-limit needs --record, and --record-files needs --record-limit.
TEST(CommandLine, BadOptionsNameTheProblem) {
  const struct {
    std::vector<const char*> args;
    std::string error;
  } cases[] = {
      {{"--scirpt", "a.qs"}, "unknown option \"--scirpt\""},
      {{"a.qs"}, "unknown option \"a.qs\""},
      {{"--script"}, "--script needs a value"},
      {{"--script="}, "--script needs a value"},
      {{"--port", "COM1"}, "--port takes COMn=DEVICE, got \"COM1\""},
      {{"--port", "=/dev/x"}, "--port takes COMn=DEVICE"},
      {{"--port", "COM1="}, "--port takes COMn=DEVICE"},
      {{"--transcript"}, "--transcript needs --script"},
      {{"--record", "s.pcapng", "--record-limit", "50Q"}, "--record-limit takes a size in bytes"},
      {{"--record", "s.pcapng", "--record-limit=0"}, "--record-limit \"0\" is too small"},
      {{"--record", "s.pcapng", "--record-limit"}, "--record-limit needs a value"},
      {{"--record", "s.pcapng", "--record-limit", "1M", "--record-files", "-2"}, "--record-files takes a number"},
      {{"--record-limit", "1M"}, "--record-limit needs --record"},
      {{"--record", "s.pcapng", "--record-files", "3"}, "--record-files needs --record-limit"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.args);
    EXPECT_FALSE(p.ok) << c.error;
    // Only the start of the message is compared, so the parser may add detail after it. If the
    // message is shorter than expected, substr returns all of it and the comparison fails.
    EXPECT_EQ(p.error.substr(0, c.error.size()), c.error);
  }
}

// One parsed line is split into the tool's options (ports, web page) and the script runner's
// options (path, transcript, demo).
TEST(CommandLine, OptionsReachTheToolAndTheRunner) {
  const Parsed p = Parse({"--script", "s.qs", "--transcript", "--demo", "--port", "COM2=/dev/pts/3", "--web-page",
                          "https://example.org/"});
  ASSERT_TRUE(p.ok);
  const app::AppOptions app = MakeAppOptions(p.line);
  EXPECT_EQ(app.ports.Resolve("COM2"), "/dev/pts/3");
  EXPECT_EQ(app.webPage, "https://example.org/");
  const ScriptOptions script = MakeScriptOptions(p.line);
  EXPECT_EQ(script.scriptPath, "s.qs");
  EXPECT_TRUE(script.transcript);
  EXPECT_TRUE(script.demo);
  EXPECT_FALSE(MakeAppOptions(Parse({}).line).webPage.empty()) << "the built-in page stays without --web-page";
}

// Sizes take a suffix: "50M" is 50 << 20 = 52428800 bytes and "2K" is 2048. Without --record-limit
// both limits stay 0, and the third case shows that option order does not matter.
TEST(CommandLine, RecordingLimitsReachTheTool) {
  const struct {
    std::vector<const char*> args;
    std::uint64_t fileBytes;
    std::uint32_t files;
  } cases[] = {
      {{"--record", "s.pcapng"}, 0, 0},
      {{"--record", "s.pcapng", "--record-limit", "50M", "--record-files", "5"}, 50u << 20, 5},
      {{"--record-files=0", "--record-limit=2K", "--record=s.pcapng"}, 2048, 0},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.args);
    ASSERT_TRUE(p.ok) << p.error;
    const app::AppOptions app = MakeAppOptions(p.line);
    EXPECT_EQ(app.recordFile, "s.pcapng");
    EXPECT_EQ(app.recordLimits.fileBytes, c.fileBytes);
    EXPECT_EQ(app.recordLimits.files, c.files);
  }
}

}  // namespace
}  // namespace headless
