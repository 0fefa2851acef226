/*
 * Loads the string table from the embedded strings.txt resource and formats text with printf-style
 * or numbered placeholders. Table() parses the resource once on first use; each line that is not
 * blank or a comment must be NUMBER NAME "TEXT", and a malformed line, an unterminated string or a
 * repeated number aborts. LoadString gives an empty string for an unknown id. Format walks a
 * printf-style format itself and hands each conversion to snprintf with a 64-bit length,
 * converting each FormatArg as the conversion needs.
 */
#include "ui/string_table.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace ui {

const std::vector<std::pair<std::string_view, std::string_view>>& EmbeddedResources();

namespace {

std::size_t SkipBlanks(std::string_view line, std::size_t i) {
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i;
}

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::map<int, std::string> ParseStrings(std::string_view text) {
  std::map<int, std::string> out;
  int lineNo = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    ++lineNo;
    std::size_t i = SkipBlanks(line, 0);
    // The '\r' test lets a blank line from CRLF text pass as blank.
    if (i == line.size() || line[i] == '#' || line[i] == '\r') continue;
    int id = 0;
    const auto [p, ec] = std::from_chars(line.data() + i, line.data() + line.size(), id);
    // The name is for the generated header (str::Name); the program goes by the number.
    const std::size_t numberEnd = static_cast<std::size_t>(p - line.data());
    const std::size_t nameStart = SkipBlanks(line, numberEnd);
    std::size_t nameEnd = nameStart;
    while (nameEnd < line.size() && IsNameChar(line[nameEnd])) ++nameEnd;
    i = SkipBlanks(line, nameEnd);
    // Blanks are required between number and name and between name and quote: 12 Title "Hello"
    // passes, 12Title "Hello" fails.
    const bool wellFormed = ec == std::errc() && nameStart > numberEnd && nameEnd > nameStart && i > nameEnd &&
                            i < line.size() && line[i] == '"';
    if (!wellFormed) {
      std::fprintf(stderr, "quorvel: strings.txt line %d: expected NUMBER NAME \"TEXT\"\n", lineNo);
      std::abort();
    }
    std::string s;
    bool closed = false;
    // Anything after the closing quote is ignored.
    for (++i; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c == '\\' && i + 1 < line.size()) {
        c = line[++i];
        s += c == 'n' ? '\n' : c == 't' ? '\t' : c;
      } else {
        s += c;
      }
    }
    // The second line with a number aborts; the first entry is never overwritten.
    if (!closed || out.count(id) != 0) {
      std::fprintf(stderr, "quorvel: strings.txt line %d: %s\n", lineNo, closed ? "duplicate number" : "unterminated");
      std::abort();
    }
    out.emplace(id, std::move(s));
  }
  return out;
}

const std::map<int, std::string>& Table() {
  static const std::map<int, std::string> table = [] {
    for (const auto& [name, text] : EmbeddedResources())
      if (name == "strings.txt") return ParseStrings(text);
    // Without strings.txt the table is empty and every LoadString returns "".
    return std::map<int, std::string>{};
  }();
  return table;
}

// A double is truncated toward zero; a string gives 0.
long long AsSigned(const FormatArg& a) {
  if (auto v = std::get_if<long long>(&a)) return *v;
  if (auto v = std::get_if<unsigned long long>(&a)) return static_cast<long long>(*v);
  if (auto v = std::get_if<double>(&a)) return static_cast<long long>(*v);
  return 0;
}

double AsDouble(const FormatArg& a) {
  if (auto v = std::get_if<double>(&a)) return *v;
  if (auto v = std::get_if<long long>(&a)) return static_cast<double>(*v);
  if (auto v = std::get_if<unsigned long long>(&a)) return static_cast<double>(*v);
  return 0.0;
}

std::string AsText(const FormatArg& a) {
  if (auto v = std::get_if<std::string>(&a)) return *v;
  if (auto v = std::get_if<long long>(&a)) return std::to_string(*v);
  if (auto v = std::get_if<unsigned long long>(&a)) return std::to_string(*v);
  // A double is written by std::to_string with six decimals.
  return std::to_string(std::get<double>(a));
}

}  // namespace

const std::string& LoadString(int id) {
  // A static empty string, so the returned reference stays valid.
  static const std::string empty;
  const auto& t = Table();
  auto it = t.find(id);
  return it == t.end() ? empty : it->second;
}

bool HasString(int id) { return Table().count(id) != 0; }

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Collect flags, width, precision and length; then the conversion.
    std::size_t j = i + 1;
    while (j < format.size() && std::string_view("-+ #0").find(format[j]) != std::string_view::npos) ++j;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    if (j < format.size() && format[j] == '.') {
      ++j;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    }
    while (j < format.size() && std::string_view("hlLqjzt").find(format[j]) != std::string_view::npos) ++j;
    // A specification cut off by the end of the format is copied as it is.
    if (j >= format.size()) {
      out.append(format.substr(i));
      break;
    }
    const char conv = format[j];
    std::string conversion;
    // Length modifiers are dropped and replaced below by "ll" or nothing, so %ld and %d both take
    // a long long; flags, width and precision are kept.
    for (std::size_t k = i; k < j; ++k)
      if (std::string_view("hlLqjzt").find(format[k]) == std::string_view::npos) conversion += format[k];
    i = j;
    // With too few arguments the placeholder prints nothing; extra arguments are ignored.
    if (next == args.end()) continue;
    const FormatArg& arg = *next++;
    // snprintf truncates output longer than 511 characters.
    char buf[512];
    switch (conv) {
      case 'd':
      case 'i':
        std::snprintf(buf, sizeof buf, (conversion + "lld").c_str(), AsSigned(arg));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        // Example: -1 formatted with %u prints 18446744073709551615.
        std::snprintf(buf, sizeof buf, (conversion + "ll" + conv).c_str(), static_cast<unsigned long long>(AsSigned(arg)));
        break;
      case 'c':
        std::snprintf(buf, sizeof buf, (conversion + "c").c_str(), static_cast<int>(AsSigned(arg)));
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        std::snprintf(buf, sizeof buf, (conversion + conv).c_str(), AsDouble(arg));
        break;
      case 's': {
        const std::string text = AsText(arg);
        // A plain %s is appended directly, so long text is not cut at the buffer size.
        if (conversion == "%") {
          out += text;
          continue;
        }
        std::snprintf(buf, sizeof buf, (conversion + "s").c_str(), text.c_str());
        break;
      }
      default:
        // An unknown conversion such as %y is copied without its length modifiers, and its
        // argument is still used up.
        out += conversion;
        out += conv;
        continue;
    }
    out += buf;
  }
  return out;
}

std::string FormatString(int id, std::initializer_list<FormatArg> args) { return Format(LoadString(id), args); }

std::string FormatPositional(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Only %1 to %9 are replaced; a missing argument prints nothing. Example: "%2 of %1" with a, b
    // gives "b of a".
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] >= '1' && format[i + 1] <= '9') {
      const std::size_t n = static_cast<std::size_t>(format[i + 1] - '1');
      if (n < args.size()) out += *(args.begin() + static_cast<std::ptrdiff_t>(n));
      ++i;
      continue;
    }
    out += format[i];
  }
  return out;
}

}  // namespace ui
