// The script player against the real main window with no module attached (the port
// stays closed, so requests go nowhere but are still traced): which line fails, and
// what its message says it expected and saw.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/clock.h"
#include "platform/message_loop.h"
#include "script_player.h"
#include "support/fake_host.h"

namespace headless {
namespace {

// A whole tool without a screen: host, loop on a manual clock, and the main window.
struct Tool {
  // Members are built in declaration order, so `transcript` exists before `host` captures `this`,
  // and `loop` is built before `CreateDialog` uses it. The host's callback and the player's trace
  // callback in `Play` both append to the same `transcript`, so their lines interleave in the
  // order they happen.
  Tool() : host([this](const std::string& line) { transcript.push_back(line); }) { main.CreateDialog(loop); }

  // Plays `text`; returns the failure (line 0 when every command held).
  ScriptPlayer::Failure Play(const std::string& text) {
    std::vector<Command> commands;
    ParseError error;
    // A parse error is only reported here. Play still goes on with whatever `commands` holds.
    EXPECT_TRUE(ParseScript(text, commands, error)) << error.line << ": " << error.reason;
    // The module argument is null, so a `module` command has nothing to drive and fails with the
    // "no demo module" message.
    ScriptPlayer player(
        std::move(commands), main, host, [this](const std::string& line) { transcript.push_back(line); }, nullptr);
    if (player.Play()) return {};
    return player.LastFailure();
  }

  // Members are declared in dependency order: `loop` takes `clock`, `runtime` takes `host` and
  // `loop`, and `main` comes last so it is built after all of them.
  std::vector<std::string> transcript;
  HeadlessHost host;
  platform::ManualClock clock;
  platform::MessageLoop loop{clock};
  testsupport::RuntimeScope runtime{host, loop};
  app::CQuorvelDlg main;
};

const std::string kSend = "type about 1150 \"62\"\nclick about 1156\n";
// The text ends with a blank and is compared exactly, so that trailing space must stay. It is both
// the status and the only-OK box seen after leaving tab 0 with the port closed.
const std::string kGuard = "To use other functions, please make sure the connection. ";

// Each case gets its own `Tool`, so no box, request or status carries over from an earlier case.
// The message is compared whole, not as a prefix.
TEST(ScriptPlayer, FailuresNameTheLineWhatWasExpectedAndWhatWasSeen) {
  const struct {
    std::string script;
    int line;             // 0: the script passes
    std::string message;  // the message, exactly
  } cases[] = {
      {kSend + "expect sent 0x62 0 * 0\nexpect nosent\nwait idle 10\nexpect rows window 1002 1", 0, ""},
      {"expect sent 0x62", 1, "expected a request 0x62 * * *, saw no unchecked request"},
      {kSend + "expect sent 0x63", 3, "expected a request 0x63 * * *, saw 0x62 0x0 0x0 0x0 0x0"},
      {kSend + "expect nosent", 3, "expected no unchecked request, saw 1, the first: 0x62 0x0 0x0 0x0 0x0"},
      {"click about 4242", 1, "there is no control about 4242"},
      {"select extra 1127 3", 1, "extra 1127 has 3 entries"},
      {"checkrow window 1002 0 1", 1, "window 1002 has 0 rows"},
      {"expect cell window 1002 0 0 \"SND\"", 1, "expected window 1002 row 0 column 0, saw 0 rows"},
      {kSend + "expect cell window 1002 0 1 \"0x63\"", 3,
       "expected window 1002 row 0 column 1 to match \"0x63\", saw \"0x62\""},
      {"expect text about 1150 \"?\"", 1, "expected the text of about 1150 to match \"?\", saw \"\""},
      // A password box's text is never shown.
      {"set config 1100 \"hunter2\"\nexpect text config 1100 \"x\"", 2,
       "expected the text of config 1100 to match \"x\", saw \"***\""},
      {"set config 1100 \"hunter2\"\nwait text config 1100 \"x\" 10", 2,
       "expected the text of config 1100 to match \"x\" within 10 ms, saw \"***\""},
      {"expect enabled about 1153 1", 1, "expected enabled of about 1153 to be 1, saw 0"},
      {"expect checked about 1156 1", 1, "expected checked of about 1156 to be 1, saw 0"},
      {"expect selected extra 1127 0", 1, "expected the selection of extra 1127 to be 0, saw 1"},
      {"expect rows window 1002 2", 1, "expected the row count of window 1002 to be 2, saw 0"},
      {"tab 1\nexpect tab 1", 2, "expected tab 1, saw tab 0"},
      {"tab 1\nexpect status \"Connected*\"", 2,
       "expected the status line to match \"Connected*\", saw \"" + kGuard + "\""},
      {"tab 1\nexpect box error \"To use*\"", 2, "expected a box error \"To use*\", saw none \"" + kGuard + "\""},
      {"expect box none \"*\"", 1, "expected a box none \"*\", saw no unchecked box"},
      {"tab 1\nexpect nobox", 2, "expected no unchecked box, saw 1, the first: none \"" + kGuard + "\""},
      {"wait status \"Ready\" 50", 1, "expected the status line to match \"Ready\" within 50 ms, saw \"\""},
      {"module \"finger 1\"", 1, "there is no demo module (run with --demo)"},
      // A problem met by a window fails the action that opened it.
      {"answer box yes\ntab 1\nexpect tab 0", 2, "the box \"" + kGuard + "\" has only OK and cannot be answered yes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Tool tool;
    const ScriptPlayer::Failure f = tool.Play(c.script);
    EXPECT_EQ(f.line, c.line);
    EXPECT_EQ(f.message, c.message);
  }
}

TEST(ScriptPlayer, WaitBoxCountsOnlyBoxesNotYetFoundOrChecked) {
  const struct {
    std::string script;
    int line;
  } cases[] = {
      {"tab 1\ntab 2\nwait box \"To use*\" 10\nwait box \"To use*\" 10\nexpect box none \"*\"\nexpect box none \"*\"",
       0},
      {"tab 1\nwait box \"To use*\" 10\nwait box \"To use*\" 10", 3},  // the one box was found already
      {"tab 1\nexpect box none \"*\"\nwait box \"To use*\" 10", 3},    // the one box was checked already
      {"tab 1\nwait box \"Other*\" 10", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Tool tool;
    EXPECT_EQ(tool.Play(c.script).line, c.line);
  }
}

TEST(ScriptPlayer, FileChecksReadSizeAndHash) {
  // The file holds "abc", so its size is 3 and its digest is the known one. The script gives the
  // digest in upper case, while the failure message shows it in lower case.
  const std::string path = ::testing::TempDir() + "script_player_file.bin";
  {
    std::ofstream out(path, std::ios::binary);
    out << "abc";
  }
  const std::string abc = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  const std::string zero(64, '0');
  const struct {
    std::string script;
    std::string message;
  } cases[] = {
      {"expect file \"" + path + "\" size 3\nexpect file \"" + path + "\" sha256 \"" + abc + "\"", ""},
      {"expect file \"" + path + "\" size 4", "expected \"" + path + "\" to have 4 bytes, saw 3"},
      {"expect file \"" + path + "\" sha256 \"" + zero + "\"",
       "expected \"" + path + "\" to have SHA-256 " + zero + ", saw " +
           "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"expect file \"" + path + ".none\" size 0", "expected the file \"" + path + ".none\", saw none"},
  };
  // A fresh `Tool` is used per case, and only the first `message.size()` characters are compared.
  // This lets a message carry more text after the expected part.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Tool tool;
    EXPECT_EQ(tool.Play(c.script).message.substr(0, c.message.size()), c.message);
  }
  std::remove(path.c_str());
}

// Tab 1 and tab 2 each raise the guard box, but the status line gets the same text twice and is
// traced once. The second send happens while tab 2 is showing and is still traced as SND.
TEST(ScriptPlayer, TranscriptHasPacketsBoxesAndStatusChanges) {
  Tool tool;
  EXPECT_EQ(tool.Play(kSend + "tab 1\ntab 2\nselect extra 1127 2\n" + kSend).line, 0);
  const std::string box = "BOX none \"" + kGuard + "\" -> ok";
  EXPECT_EQ(tool.transcript, (std::vector<std::string>{"SND 0x62 0x0 0x0 0x0 0x0", box, "STATUS \"" + kGuard + "\"",
                                                       box, "SND 0x62 0x0 0x0 0x0 0x0"}))
      << "the same status twice is one change; a hidden packet still goes to the transcript";
}

// The same `Tool` plays twice, so window state carries over between the two `Play` calls.
TEST(ScriptPlayer, ADisabledMainWindowTakesNoInput) {
  Tool tool;
  // While the main window is disabled, "tab 1" raises no box and the send makes no request. Once
  // it is enabled again, a new player sends as usual.
  tool.main.Enable(false);  // as the progress popup does
  EXPECT_EQ(tool.Play("tab 1\nexpect nobox\n" + kSend + "expect nosent").line, 0);
  tool.main.Enable(true);
  EXPECT_EQ(tool.Play(kSend + "expect sent 0x62").line, 0);
}

}  // namespace
}  // namespace headless
