// The scenario script language: tokens, every command's arguments, bad lines, and the
// exit status of scripts that cannot be read or parsed.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "script.h"
#include "script_runner.h"

namespace headless {
namespace {

using Header = std::array<std::optional<std::uint32_t>, 4>;

// Blanks include tab and a trailing `\r`. A `#` outside quotes starts a comment even right after a
// word, and quoted text is kept whole, including a `#`. `quoted` tells a string from a word, so
// `""` is still one token. The escapes `\t`, `\n`, `\\` and `\"` are decoded.
TEST(ScriptTokens, WordsStringsEscapesAndComments) {
  struct Case {
    std::string line;
    std::vector<Token> tokens;
  };
  // The raw string literal passes the backslashes through untouched, so it is the tokenizer that
  // decodes them, not the compiler.
  const Case cases[] = {
      {"", {}},
      {"   \t  ", {}},
      {"# only a comment", {}},
      {"click main 1020", {{"click", false}, {"main", false}, {"1020", false}}},
      {"\tclick  main\t1020 \r", {{"click", false}, {"main", false}, {"1020", false}}},
      {"type about 1150 \"62\" # the command", {{"type", false}, {"about", false}, {"1150", false}, {"62", true}}},
      {"x#comment right after a word", {{"x", false}}},
      {"\"a # not a comment\"", {{"a # not a comment", true}}},
      {R"("tab\there\nnew \\ \"q\"")", {{"tab\there\nnew \\ \"q\"", true}}},
      {"\"\"", {{"", true}}},
      {"\"a\"\t\"b\"#c", {{"a", true}, {"b", true}}},
  };
  for (const Case& c : cases) {
    std::vector<Token> tokens;
    std::string error;
    // `ASSERT` stops at the first case that fails to tokenize or gives the wrong count, so later
    // cases are not checked after that.
    ASSERT_TRUE(Tokenize(c.line, tokens, error)) << c.line << ": " << error;
    ASSERT_EQ(tokens.size(), c.tokens.size()) << c.line;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      EXPECT_EQ(tokens[i].text, c.tokens[i].text) << c.line << " token " << i;
      EXPECT_EQ(tokens[i].quoted, c.tokens[i].quoted) << c.line << " token " << i;
    }
  }
}

// What a good line must parse to; fields left empty must stay empty.
struct Good {
  std::string line;
  CommandKind kind;
  PageRef page = PageRef::Main;
  int control = 0;
  std::vector<std::int64_t> numbers = {};
  std::vector<std::string> strings = {};
  std::string word = {};
  // Four optional 32-bit header values for `expect sent`: a `*` or a missing value stays
  // `std::nullopt`.
  Header header = {};
};

// Line number 7 is passed in and must come back unchanged in `c->line`.
TEST(ScriptParse, EveryCommandWithItsArguments) {
  using enum CommandKind;
  const std::string hash = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
  // Control ids may be given in hex: 0x650 is 6·256 + 5·16 = 1616. For `answer id`, `file` and
  // `radio`, a bare `cancel` goes to `word` while a quoted "cancel" is plain text in `strings`.
  // `answer files` also maps to `AnswerFile`, with one string per path. For `expect file`, the
  // path comes first in `strings`, the sub-check goes to `word` and any count to `numbers`.
  // `expect sent` fills the header from the left, and `*` or an absent value is `nullopt`. So
  // `expect sent *` equals the default header.
  const Good cases[] = {
      {"port COM3 \"/dev/pts/9\"", Port, PageRef::Main, 0, {}, {"/dev/pts/9"}, "COM3"},
      {"tab 5", Tab, PageRef::Main, 0, {5}},
      {"click about 1156", Click, PageRef::About, 1156},
      {"click\twindow\t0x650", Click, PageRef::Window, 1616},
      {"  click main 1020   # connect", Click, PageRef::Main, 1020},
      {"dblclick window 1122", DoubleClick, PageRef::Window, 1122},
      {R"(type about 1150 "6\"2")", Type, PageRef::About, 1150, {}, {"6\"2"}},
      {"set auth 1041 \"\"", Set, PageRef::Auth, 1041, {}, {""}},
      {"select extra 1127 2", Select, PageRef::Extra, 1127, {2}},
      {"checkrow db 1085 3 1", CheckRow, PageRef::Db, 1085, {3, 1}},
      {"key config enter", Key, PageRef::Config, 0, {}, {}, "enter"},
      {"key window escape", Key, PageRef::Window, 0, {}, {}, "escape"},
      {"sleep 250", Sleep, PageRef::Main, 0, {250}},
      {"module \"finger none\"", Module, PageRef::Main, 0, {}, {"finger none"}},
      {"answer box yes", AnswerBox, PageRef::Main, 0, {}, {}, "yes"},
      {"answer msg cancel", AnswerMsg, PageRef::Main, 0, {}, {}, "cancel"},
      {"answer id \"123\"", AnswerId, PageRef::Main, 0, {}, {"123"}},
      {"answer id cancel", AnswerId, PageRef::Main, 0, {}, {}, "cancel"},
      {"answer id \"cancel\"", AnswerId, PageRef::Main, 0, {}, {"cancel"}},
      {"answer file \"/tmp/a b.bmp\"", AnswerFile, PageRef::Main, 0, {}, {"/tmp/a b.bmp"}},
      {"answer file cancel", AnswerFile, PageRef::Main, 0, {}, {}, "cancel"},
      {"answer files \"a\" \"b\" \"c\"", AnswerFile, PageRef::Main, 0, {}, {"a", "b", "c"}},
      {"answer radio 1 3", AnswerRadio, PageRef::Main, 0, {1, 3}},
      {"answer radio cancel", AnswerRadio, PageRef::Main, 0, {}, {}, "cancel"},
      {"answer progress cancel", AnswerProgress, PageRef::Main, 0, {}, {}, "cancel"},
      {"wait status \"Image*\"", WaitStatus, PageRef::Main, 0, {}, {"Image*"}},
      {"wait status \"x\" 80000", WaitStatus, PageRef::Main, 0, {80000}, {"x"}},
      {"wait box \"*\" 10", WaitBox, PageRef::Main, 0, {10}, {"*"}},
      {"wait idle", WaitIdle},
      {"wait idle 100", WaitIdle, PageRef::Main, 0, {100}},
      {"expect status \"\"", ExpectStatus, PageRef::Main, 0, {}, {""}},
      {"expect box question \"Delete?\"", ExpectBox, PageRef::Main, 0, {}, {"Delete?"}, "question"},
      {"expect nobox", ExpectNoBox},
      {"expect text auth 1041 \"a?c\"", ExpectText, PageRef::Auth, 1041, {}, {"a?c"}},
      {"expect enabled main 1020 0", ExpectEnabled, PageRef::Main, 1020, {0}},
      {"expect checked config 1060 1", ExpectChecked, PageRef::Config, 1060, {1}},
      {"expect selected config 1061 0", ExpectSelected, PageRef::Config, 1061, {0}},
      {"expect rows db 1085 0", ExpectRows, PageRef::Db, 1085, {0}},
      {"expect chart extra 1200 \"Quality | *\"", ExpectChart, PageRef::Extra, 1200, {}, {"Quality | *"}},
      {"dropdown main 1117", DropDown, PageRef::Main, 1117},
      {"expect cell window 1002 1 6 \"*\"", ExpectCell, PageRef::Window, 1002, {1, 6}, {"*"}},
      {"expect tab 0", ExpectTab, PageRef::Main, 0, {0}},
      {"expect file \"/tmp/x\" size 1024", ExpectFileSize, PageRef::Main, 0, {1024}, {"/tmp/x"}, "size"},
      {"expect file \"/tmp/x\" lines \"*,2,*\" 21", ExpectFileLines, PageRef::Main, 0, {21}, {"/tmp/x", "*,2,*"}, "lines"},
      {"click eval 1211", Click, PageRef::Eval, 1211},
      {"expect file \"/tmp/x\" sha256 \"" + hash + "\"",
       ExpectFileSha256,
       PageRef::Main,
       0,
       {},
       {"/tmp/x", hash},
       "sha256"},
      {"expect sent 0x62 0 * 4", ExpectSent, PageRef::Main, 0, {}, {}, {}, {0x62, 0, std::nullopt, 4}},
      {"expect sent 0xFFFFFFFF", ExpectSent, PageRef::Main, 0, {}, {}, {}, {0xFFFFFFFFu}},
      {"expect sent *", ExpectSent},
      {"expect nosent", ExpectNoSent},
      {"expect module \"stats line sent=* received=25\"",
       ExpectModule,
       PageRef::Main,
       0,
       {},
       {"stats line sent=* received=25"}},
  };
  // Every field is compared, not just the ones the line sets, so a stray number or string left in
  // an unused field fails the case.
  for (const Good& g : cases) {
    std::optional<Command> c;
    std::string error;
    ASSERT_TRUE(ParseLine(g.line, 7, c, error)) << g.line << ": " << error;
    ASSERT_TRUE(c.has_value()) << g.line;
    EXPECT_EQ(c->kind, g.kind) << g.line;
    EXPECT_EQ(c->line, 7) << g.line;
    EXPECT_EQ(c->page, g.page) << g.line;
    EXPECT_EQ(c->control, g.control) << g.line;
    EXPECT_EQ(c->numbers, g.numbers) << g.line;
    EXPECT_EQ(c->strings, g.strings) << g.line;
    EXPECT_EQ(c->word, g.word) << g.line;
    EXPECT_EQ(c->header, g.header) << g.line;
  }
}

// Each line must be refused, and `reason` only has to appear somewhere in the error. Ranges shown
// here include control ids from 0 to 65535, tabs from 0 to 6, header values of 32 bits
// (0x100000000 is refused), and 0 or 1 for flags. Numbers like `0x` and `+1` are refused for a
// tab, as are extra arguments and a word where a quoted string is needed.
TEST(ScriptParse, BadLinesSayWhy) {
  const struct {
    std::string line;
    std::string reason;  // a part of the message
  } cases[] = {
      {"frobnicate", "unknown command \"frobnicate\""},
      {"expect", "expect: missing what to expect"},
      {"expect colour main 1 \"x\"", "unknown command \"expect colour\""},
      {"\"click\" main 1", "starts with a command"},
      {"click", "click: missing a page"},
      {"click home 1", "expected a page (main, auth, config, db, extra, about, eval, window), got \"home\""},
      {"click \"main\" 1", "got a string \"main\""},
      {"click main", "missing a control id"},
      {"click main 65536", "a control id from 0 to 65535, got \"65536\""},
      {"click main -1", "a control id"},
      {"click main 99999999999999999999999", "a control id"},
      {"click main 12 13", "unexpected \"13\" after the arguments"},
      {"type main 1 hello", "a text in double quotes, got \"hello\""},
      {"type main 1 \"abc", "unterminated string"},
      {"type main 1 \"abc\\", "unterminated string"},
      {"type main 1 \"a\\qb\"", "unknown escape \\q"},
      {"type main 1 \"a\"b", "a string must be followed by a blank"},
      {"type main 1 x\"a\"", "a quote inside the word \"x\""},
      {"tab 7", "a tab from 0 to 6"},
      {"tab 0x", "a tab"},
      {"tab +1", "a tab"},
      {"select extra 1127", "missing an entry"},
      {"checkrow db 1085 0 2", "expected 0 or 1, got \"2\""},
      {"key main space", "expected a key (enter|escape), got \"space\""},
      {"key main 1 enter", "a key"},
      {"sleep 86400001", "milliseconds"},
      {"module finger", "a control line in double quotes"},
      {"answer", "answer: missing what to answer"},
      {"answer box maybe", "expected an answer (ok|yes|no|cancel)"},
      {"answer msg yes", "expected an answer (ok|cancel)"},
      {"answer id", "missing a text or cancel"},
      {"answer id 123", "a text or cancel in double quotes"},
      {"answer files", "missing a path"},
      {"answer files \"a\" cancel", "a path in double quotes"},
      {"answer radio 2 0", "a scope from 0 to 1"},
      {"answer radio 0 4", "a format from 0 to 3"},
      {"answer radio 0", "missing a format"},
      {"answer progress ok", "(cancel)"},
      {"wait status Ready", "a pattern in double quotes"},
      {"wait idle soon", "milliseconds"},
      {"wait box \"x\" 1 2", "unexpected \"2\""},
      {"expect box info", "missing a pattern"},
      {"expect box fatal \"x\"", "an icon (info|error|warning|question|none)"},
      {"expect enabled main 1 2", "0 or 1"},
      {"expect cell window 1002 0 \"SND\"", "a column"},
      {"expect file \"/x\" md5 \"00\"", "size, sha256, same or lines (size|sha256|same|lines)"},
      {"expect file \"/x\" size", "missing a size"},
      {"expect file \"/x\" sha256 \"abc\"", "64 hexadecimal digits"},
      {"expect sent", "missing a header value or *"},
      {"expect sent 0x100000000", "a header value or *"},
      {"expect sent 1 2 3 4 5", "unexpected \"5\""},
      {"expect nobox now", "unexpected \"now\""},
      {"port COM1", "missing a device"},
      {"port \"COM1\" \"/dev/x\"", "expected a port name, got a string"},
  };
  for (const auto& c : cases) {
    std::optional<Command> command;
    std::string error;
    EXPECT_FALSE(ParseLine(c.line, 1, command, error)) << c.line;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << "\n  message: " << error;
  }
}

TEST(ScriptParse, WholeScriptKeepsLineNumbersAndStopsAtTheFirstBadLine) {
  std::vector<Command> commands;
  ParseError error;
  ASSERT_TRUE(ParseScript("# heading\r\n\r\ntab 1\r\n  \nexpect tab 0 # still main\nexpect nobox", commands, error));
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].line, 3);
  EXPECT_EQ(commands[1].line, 5);
  EXPECT_EQ(commands[1].source, "expect tab 0 # still main");
  EXPECT_EQ(commands[2].line, 6);

  EXPECT_FALSE(ParseScript("tab 1\nexpect tab 0\nclick main\nbogus\n", commands, error));
  EXPECT_EQ(error.line, 3);
  EXPECT_EQ(error.reason, "click: missing a control id");
}

// A script that cannot be read or parsed ends with 2 before the tool starts, and says
// where.
TEST(ScriptRunner, UnreadableOrBadScriptExitsWithTwo) {
  // The bad script's third line asks for tab 7. The error on stderr must read exactly "path:line:
  // reason".
  const std::string path = ::testing::TempDir() + "headless_bad_script.qs";
  {
    std::ofstream out(path);
    out << "tab 1\n\nexpect tab 7\n";
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunScript({path, false}, {}), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), path + ":3: expect tab: expected a tab from 0 to 6, got \"7\"\n");

  ::testing::internal::CaptureStderr();
  // A path that does not exist also exits with 2, and its message contains "cannot read".
  EXPECT_EQ(RunScript({path + ".missing", false}, {}), 2);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot read"), std::string::npos);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace headless
