/*
 * Parses the scenario script language into Command values, one line at a time. Tokenize splits a
 * line into bare words and double-quoted strings. ParseLine joins a group word (answer, wait,
 * expect) with the word after it to form the command name, and finds that name in kCommands. The
 * entry's parser then reads the arguments through an Args cursor, which fills the Command's page,
 * control, numbers, strings, word and header fields. Args::End rejects any tokens left over.
 * ParseScript stops at the first line that fails and reports that line's number.
 */
#include "script.h"

#include <initializer_list>
#include <limits>

namespace headless {

namespace {

constexpr std::int64_t kMaxControlId = 65535;
constexpr std::int64_t kMaxIndex = 1'000'000;  // rows, columns, list entries
constexpr std::int64_t kMaxMs = 86'400'000;    // a day
constexpr std::int64_t kMaxTab = 6;
constexpr std::size_t kSha256HexDigits = 64;

// '\r' counts as a blank, so a script with CRLF line ends tokenizes like one with LF ends.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Decimal, or hexadecimal after 0x; no sign. False on junk or above `max`.
bool ParseNumber(std::string_view text, std::int64_t max, std::int64_t& value) {
  int base = 10;
  // "0x" alone is too short to switch base, so it is read as decimal and fails at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  std::int64_t v = 0;
  for (char c : text) {
    int digit = 0;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && IsHexDigit(c))
      digit = (c | 0x20) - 'a' + 10;
    else
      return false;
    // Checks before multiplying, so the value never passes max and never overflows. With max 15,
    // "12" passes (v=1 <= (15-2)/10=1) but "16" fails (v=1 > (15-6)/10=0).
    if (digit > max || v > (max - digit) / base) return false;
    v = v * base + digit;
  }
  value = v;
  return true;
}

// Index i is cast to PageRef, and PageName reads this table by PageRef. The order must therefore
// follow PageRef's enumerators.
constexpr std::string_view kPageNames[] = {"main", "auth", "config", "db", "extra", "about", "eval", "window"};

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Reads the arguments of one command into it, with messages that name the command.
class Args {
 public:
  // Holds references to the tokens, the command and the error string, so it must not outlive them.
  // `first` is the token after the command name, which is 2 for two-word commands.
  Args(std::string_view name, const std::vector<Token>& tokens, std::size_t first, Command& command, std::string& error)
      : m_name(name), m_tokens(tokens), m_next(first), m_command(command), m_error(error) {}

  Command& Cmd() { return m_command; }
  bool HasMore() const { return m_next < m_tokens.size(); }
  bool NextIsWord(std::string_view word) const {
    // A quoted "cancel" or "*" is a string, not this word.
    return HasMore() && !m_tokens[m_next].quoted && m_tokens[m_next].text == word;
  }

  bool Page() {
    const Token* t = Take("a page");
    if (t == nullptr) return false;
    for (std::size_t i = 0; i < std::size(kPageNames); ++i) {
      // Only a bare word names a page; "main" in quotes is rejected.
      if (!t->quoted && t->text == kPageNames[i]) {
        m_command.page = static_cast<PageRef>(i);
        return true;
      }
    }
    return Fail("expected a page (main, auth, config, db, extra, about, eval, window), got " + Shown(*t));
  }

  // A page and a control id.
  bool Target() {
    std::int64_t id = 0;
    if (!Page() || !ReadNumber("a control id", kMaxControlId, id)) return false;
    m_command.control = static_cast<int>(id);
    return true;
  }

  bool Number(std::string_view what, std::int64_t max) {
    std::int64_t v = 0;
    if (!ReadNumber(what, max, v)) return false;
    m_command.numbers.push_back(v);
    return true;
  }

  bool Flag() {
    const Token* t = Take("0 or 1");
    if (t == nullptr) return false;
    if (t->quoted || (t->text != "0" && t->text != "1")) return Fail("expected 0 or 1, got " + Shown(*t));
    m_command.numbers.push_back(t->text == "1" ? 1 : 0);
    return true;
  }

  // Reads a number only if tokens remain, so an optional argument can only come last.
  bool OptionalNumber(std::string_view what, std::int64_t max) { return !HasMore() || Number(what, max); }

  bool Text(std::string_view what) {
    const Token* t = Take(what);
    if (t == nullptr) return false;
    if (!t->quoted) return Fail("expected " + std::string(what) + " in double quotes, got " + Shown(*t));
    m_command.strings.push_back(t->text);
    return true;
  }

  // A bare word; one of `choices` unless they are empty.
  bool Word(std::string_view what, std::initializer_list<std::string_view> choices) {
    const Token* t = Take(what);
    if (t == nullptr) return false;
    // With no choices any bare word is accepted, as for the port name.
    bool ok = !t->quoted;
    if (ok && choices.size() > 0) {
      ok = false;
      for (std::string_view c : choices) ok = ok || t->text == c;
    }
    if (!ok) {
      std::string list;
      for (std::string_view c : choices) list += (list.empty() ? "" : "|") + std::string(c);
      return Fail("expected " + std::string(what) + (list.empty() ? "" : " (" + list + ")") + ", got " + Shown(*t));
    }
    m_command.word = t->text;
    return true;
  }

  // `cancel` alone, or what `rest` reads.
  template <typename F>
  bool CancelOr(F rest) {
    // Only a bare cancel means cancel. A quoted "cancel" goes to `rest` as text.
    if (NextIsWord("cancel")) return Word("cancel", {"cancel"});
    return rest();
  }

  // One `expect sent` field: a number or `*`.
  bool HeaderField(std::size_t index) {
    if (NextIsWord("*")) {
      // A "*" is skipped and leaves that header field as the Command already holds it.
      ++m_next;
      return true;
    }
    std::int64_t v = 0;
    if (!ReadNumber("a header value or *", std::numeric_limits<std::uint32_t>::max(), v)) return false;
    m_command.header[index] = static_cast<std::uint32_t>(v);
    return true;
  }

  bool End() { return !HasMore() || Fail("unexpected " + Shown(m_tokens[m_next]) + " after the arguments"); }

  bool Fail(const std::string& reason) {
    m_error = std::string(m_name) + ": " + reason;
    return false;
  }

 private:
  // Advances the cursor. With nothing left it sets a "missing ..." error and returns null.
  const Token* Take(std::string_view what) {
    if (!HasMore()) {
      Fail("missing " + std::string(what));
      return nullptr;
    }
    return &m_tokens[m_next++];
  }

  bool ReadNumber(std::string_view what, std::int64_t max, std::int64_t& v) {
    const Token* t = Take(what);
    if (t == nullptr) return false;
    if (t->quoted || !ParseNumber(t->text, max, v))
      return Fail("expected " + std::string(what) + " from 0 to " + std::to_string(max) + ", got " + Shown(*t));
    return true;
  }

  // A quoted token is shown as `a string "x"` and a bare one as `"x"`, so the message tells the
  // two apart.
  static std::string Shown(const Token& t) { return t.quoted ? "a string " + Quoted(t.text) : Quoted(t.text); }

  std::string_view m_name;
  const std::vector<Token>& m_tokens;
  std::size_t m_next;
  Command& m_command;
  std::string& m_error;
};

using Parser = bool (*)(Args&);

struct CommandSyntax {
  std::string_view name;
  CommandKind kind;
  Parser parse;
};

bool ParseNothing(Args&) { return true; }
bool ParseTarget(Args& a) { return a.Target(); }
bool ParseTargetText(Args& a) { return a.Target() && a.Text("a text"); }
bool ParseTargetFlag(Args& a) { return a.Target() && a.Flag(); }
bool ParseGlobAndLimit(Args& a) { return a.Text("a pattern") && a.OptionalNumber("milliseconds", kMaxMs); }

bool ParseExpectFile(Args& a) {
  // The table lists "expect file" as ExpectFileSize; the kind is chosen here from the word, and
  // sha256 is the case that falls through.
  if (!a.Text("a path") || !a.Word("size, sha256, same or lines", {"size", "sha256", "same", "lines"})) return false;
  if (a.Cmd().word == "lines") {
    a.Cmd().kind = CommandKind::ExpectFileLines;
    return a.Text("a pattern") && a.Number("a count of lines", std::numeric_limits<std::int64_t>::max());
  }
  if (a.Cmd().word == "same") {
    a.Cmd().kind = CommandKind::ExpectFileSame;
    return a.Text("the path of the file to compare with");
  }
  if (a.Cmd().word == "size") {
    a.Cmd().kind = CommandKind::ExpectFileSize;
    return a.Number("a size", std::numeric_limits<std::int64_t>::max());
  }
  a.Cmd().kind = CommandKind::ExpectFileSha256;
  if (!a.Text("a SHA-256 in hexadecimal")) return false;
  const std::string& hex = a.Cmd().strings.back();
  // Needs exactly 64 characters, each a hexadecimal digit of either case.
  bool ok = hex.size() == kSha256HexDigits;
  for (char c : hex) ok = ok && IsHexDigit(c);
  return ok || a.Fail("a SHA-256 has 64 hexadecimal digits, got " + Quoted(hex));
}

bool ParseExpectSent(Args& a) {
  // The first field is required, and up to three more may follow, four at most. A fifth token is
  // left for End to reject.
  if (!a.HeaderField(0)) return false;
  for (std::size_t i = 1; i < 4 && a.HasMore(); ++i)
    if (!a.HeaderField(i)) return false;
  return true;
}

using enum CommandKind;

// Two-word commands are listed with their second word.
constexpr CommandSyntax kCommands[] = {
    {"port", Port, [](Args& a) { return a.Word("a port name", {}) && a.Text("a device"); }},
    {"tab", Tab, [](Args& a) { return a.Number("a tab", kMaxTab); }},
    {"click", Click, ParseTarget},
    {"dblclick", DoubleClick, ParseTarget},
    {"type", Type, ParseTargetText},
    {"set", Set, ParseTargetText},
    {"dropdown", DropDown, ParseTarget},
    {"menu", Menu, ParseTargetText},
    {"select", Select, [](Args& a) { return a.Target() && a.Number("an entry", kMaxIndex); }},
    {"checkrow", CheckRow, [](Args& a) { return a.Target() && a.Number("a row", kMaxIndex) && a.Flag(); }},
    {"key", Key,
     [](Args& a) {
       return a.Page() && a.Word("a key", {"enter", "escape"});
     }},
    {"sleep", Sleep, [](Args& a) { return a.Number("milliseconds", kMaxMs); }},
    {"module", Module, [](Args& a) { return a.Text("a control line"); }},
    {"demo", Demo, [](Args& a) { return a.Text("simulator options"); }},
    {"answer box", AnswerBox,
     [](Args& a) {
       return a.Word("an answer", {"ok", "yes", "no", "cancel"});
     }},
    {"answer msg", AnswerMsg,
     [](Args& a) {
       return a.Word("an answer", {"ok", "cancel"});
     }},
    {"answer id", AnswerId, [](Args& a) { return a.CancelOr([&] { return a.Text("a text or cancel"); }); }},
    {"answer file", AnswerFile, [](Args& a) { return a.CancelOr([&] { return a.Text("a path or cancel"); }); }},
    {"answer files", AnswerFile,
     [](Args& a) {
       // At least one path is needed. Every remaining token must be a quoted path, kept in order
       // in strings.
       if (!a.Text("a path")) return false;
       while (a.HasMore())
         if (!a.Text("a path")) return false;
       return true;
     }},
    {"answer radio", AnswerRadio,
     [](Args& a) { return a.CancelOr([&] { return a.Number("a scope", 1) && a.Number("a format", 3); }); }},
    {"answer progress", AnswerProgress, [](Args& a) { return a.Word("an answer", {"cancel"}); }},
    {"wait status", WaitStatus, ParseGlobAndLimit},
    {"wait box", WaitBox, ParseGlobAndLimit},
    {"wait text", WaitText,
     [](Args& a) { return a.Target() && a.Text("a pattern") && a.OptionalNumber("milliseconds", kMaxMs); }},
    {"wait said", WaitSaid, ParseGlobAndLimit},
    {"wait progress", WaitProgress,
     [](Args& a) { return a.Number("a count", kMaxIndex) && a.OptionalNumber("milliseconds", kMaxMs); }},
    {"wait idle", WaitIdle, [](Args& a) { return a.OptionalNumber("milliseconds", kMaxMs); }},
    {"expect status", ExpectStatus, [](Args& a) { return a.Text("a pattern"); }},
    {"expect box", ExpectBox,
     [](Args& a) {
       return a.Word("an icon", {"info", "error", "warning", "question", "none"}) && a.Text("a pattern");
     }},
    {"expect nobox", ExpectNoBox, ParseNothing},
    {"expect text", ExpectText, ParseTargetText},
    {"expect enabled", ExpectEnabled, ParseTargetFlag},
    {"expect checked", ExpectChecked, ParseTargetFlag},
    {"expect blocked", ExpectBlocked, [](Args& a) { return a.Target() && a.Text("a reason pattern"); }},
    {"expect progress", ExpectProgress,
     [](Args& a) {
       // "expect progress none" is the bare word none; otherwise a count and a total.
       if (a.NextIsWord("none")) return a.Word("none", {"none"});
       return a.Number("a count", kMaxIndex) && a.Number("a total", kMaxIndex);
     }},
    {"expect selected", ExpectSelected, [](Args& a) { return a.Target() && a.Number("an entry", kMaxIndex); }},
    {"expect chart", ExpectChart, ParseTargetText},
    {"expect rows", ExpectRows, [](Args& a) { return a.Target() && a.Number("a row count", kMaxIndex); }},
    {"expect cell", ExpectCell,
     [](Args& a) {
       return a.Target() && a.Number("a row", kMaxIndex) && a.Number("a column", kMaxIndex) && a.Text("a pattern");
     }},
    {"expect tab", ExpectTab, [](Args& a) { return a.Number("a tab", kMaxTab); }},
    {"expect file", ExpectFileSize, ParseExpectFile},
    {"expect sent", ExpectSent, ParseExpectSent},
    {"expect nosent", ExpectNoSent, ParseNothing},
    {"expect module", ExpectModule, [](Args& a) { return a.Text("a pattern"); }},
};

// The groups whose second word names the command.
constexpr std::string_view kGroups[] = {"answer", "wait", "expect"};

// Strips the same blanks Tokenize skips, so Command::source holds the line without its outer
// blanks.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Expects a PageRef that indexes kPageNames, as Args::Page only produces.
std::string_view PageName(PageRef page) { return kPageNames[static_cast<int>(page)]; }

bool Tokenize(std::string_view line, std::vector<Token>& out, std::string& error) {
  out.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (IsBlank(c)) {
      ++i;
      continue;
    }
    // '#' outside a string starts a comment, even right after a word: click#x gives the word
    // click.
    if (c == '#') break;
    if (c != '"') {
      const std::size_t start = i;
      while (i < line.size() && !IsBlank(line[i]) && line[i] != '#' && line[i] != '"') ++i;
      // A quote touching a word is an error: ab"c fails instead of splitting into two tokens.
      if (i < line.size() && line[i] == '"') {
        error = "a quote inside the word " + Quoted(line.substr(start, i - start));
        return false;
      }
      out.push_back({std::string(line.substr(start, i - start)), false});
      continue;
    }
    std::string text;
    bool closed = false;
    // The loop stops after taking the closing quote, so i then points just past it.
    for (++i; i < line.size() && !closed; ++i) {
      const char d = line[i];
      if (d == '"') {
        closed = true;
      } else if (d != '\\') {
        text += d;
      } else if (i + 1 >= line.size()) {
        // A backslash as the last character leaves the string open, so it is reported as
        // unterminated.
        break;
      } else {
        switch (line[++i]) {
          case 'n':
            text += '\n';
            break;
          case 't':
            text += '\t';
            break;
          case '\\':
            text += '\\';
            break;
          case '"':
            text += '"';
            break;
          default:
            error = std::string("unknown escape \\") + line[i] + " (use \\n \\t \\\\ \\\")";
            return false;
        }
      }
    }
    if (!closed) {
      error = "unterminated string";
      return false;
    }
    // A closing quote must be followed by a blank, '#' or the end of the line: "a"b fails, "a"#c
    // passes.
    if (i < line.size() && !IsBlank(line[i]) && line[i] != '#') {
      error = "a string must be followed by a blank";
      return false;
    }
    out.push_back({std::move(text), true});
  }
  return true;
}

bool ParseLine(std::string_view line, int lineNumber, std::optional<Command>& out, std::string& error) {
  out.reset();
  std::vector<Token> tokens;
  if (!Tokenize(line, tokens, error)) return false;
  // A blank line or a comment-only line yields no command and no error.
  if (tokens.empty()) return true;
  if (tokens[0].quoted) {
    error = "a line starts with a command, not with a string";
    return false;
  }
  std::string name = tokens[0].text;
  std::size_t first = 1;
  for (std::string_view group : kGroups) {
    if (name != group) continue;
    // A group word needs a bare second word. For "expect sent 1 *" the name becomes "expect sent"
    // and the arguments start at the third token.
    if (tokens.size() < 2 || tokens[1].quoted) {
      error = name + ": missing what to " + name;
      return false;
    }
    name += " " + tokens[1].text;
    first = 2;
  }
  for (const CommandSyntax& syntax : kCommands) {
    if (syntax.name != name) continue;
    Command c;
    c.kind = syntax.kind;
    c.line = lineNumber;
    // The source is the trimmed line, with any trailing comment still in it.
    c.source = std::string(Trim(line));
    Args args(syntax.name, tokens, first, c, error);
    // Any tokens the parser did not use fail the line through End.
    if (!syntax.parse(args) || !args.End()) return false;
    out = std::move(c);
    return true;
  }
  error = "unknown command " + Quoted(name);
  return false;
}

bool ParseScript(std::string_view text, std::vector<Command>& out, ParseError& error) {
  out.clear();
  int lineNumber = 0;
  while (!text.empty()) {
    // Only '\n' splits lines, and a trailing '\n' adds no extra empty line: "a\n" is one line.
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++lineNumber;
    std::optional<Command> command;
    std::string reason;
    if (!ParseLine(line, lineNumber, command, reason)) {
      // Parsing stops here, so only the first bad line is reported.
      error = {lineNumber, reason};
      return false;
    }
    if (command) out.push_back(std::move(*command));
  }
  return true;
}

}  // namespace headless
