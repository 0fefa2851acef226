#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace headless {

// Where a command acts: a tab page by its tab index, or the main window's own controls.
enum class PageRef : int { Main = 0, Auth = 1, Config = 2, Db = 3, Extra = 4, About = 5, Eval = 6, Window = 7 };

enum class CommandKind {
  // Setup
  Port,
  // Actions
  Tab,
  Click,
  DoubleClick,
  Type,
  Set,
  Select,
  DropDown,
  Menu,
  CheckRow,
  Key,
  Sleep,
  Module,  // a control line for the demo module
  Demo,    // (re)start the demo module with simulator options, on COM1
  // Answers to modal windows
  AnswerBox,
  AnswerMsg,
  AnswerId,
  AnswerFile,
  AnswerRadio,
  AnswerProgress,
  // Waiting
  WaitStatus,
  WaitBox,
  WaitIdle,
  WaitText,  // wait text PAGE ID "GLOB" [MS]
  WaitSaid,      // wait said "GLOB" [MS]: a status line written since the last one found
  WaitProgress,  // wait progress N [MS]: the busy bar has counted N
  // Checks
  ExpectStatus,
  ExpectBox,
  ExpectNoBox,
  ExpectText,
  ExpectEnabled,
  ExpectChecked,
  ExpectBlocked,   // expect blocked PAGE ID "GLOB": the guard's reason ("" = not blocked)
  ExpectProgress,  // expect progress DONE TOTAL, or expect progress none
  ExpectSelected,
  ExpectRows,
  ExpectChart,
  ExpectCell,
  ExpectTab,
  ExpectFileSize,
  ExpectFileSha256,
  ExpectFileSame,
  ExpectFileLines,
  ExpectSent,
  ExpectNoSent,
  ExpectModule,  // expect module "GLOB": the answer of the last `module` line
};

// Default limit of the wait commands.
constexpr std::int64_t kDefaultWaitMs = 5000;

// One parsed script line. Which fields mean something depends on the kind:
// - page, control: the target of control commands;
// - numbers: the numeric arguments after the target, in line order (tab and row
//   numbers, flags 0|1, milliseconds, radio scope and format, the expected size);
// - strings: the quoted arguments in line order (texts, globs, paths);
// - word: the keyword argument (port name, answer, icon name, key name); "cancel" for
//   a cancelled id, file, radio or progress answer;
// - header: `expect sent` fields (command, param1, param2, data size); none = any.
struct Command {
  CommandKind kind = CommandKind::Tab;
  int line = 0;
  std::string source;  // the line as written, trimmed, for messages
  PageRef page = PageRef::Main;
  int control = 0;
  std::vector<std::int64_t> numbers;
  std::vector<std::string> strings;
  std::string word;
  std::array<std::optional<std::uint32_t>, 4> header{};
};

struct Token {
  std::string text;
  bool quoted = false;
};

// Splits one line into tokens: blank-separated words and double-quoted strings with the
// escapes \n \t \\ \". `#` outside quotes ends the line. False with `error` set for an
// unterminated string, an unknown escape or a quote that touches a word.
bool Tokenize(std::string_view line, std::vector<Token>& out, std::string& error);

// Parses one line. A blank or comment-only line gives true and no command.
bool ParseLine(std::string_view line, int lineNumber, std::optional<Command>& out, std::string& error);

struct ParseError {
  int line = 0;
  std::string reason;
};

// Parses a whole script (lines end with \n; a \r before it is ignored). Stops at the
// first bad line.
bool ParseScript(std::string_view text, std::vector<Command>& out, ParseError& error);

// The script language's name of a page ("main", ..., "window").
std::string_view PageName(PageRef page);

}  // namespace headless
