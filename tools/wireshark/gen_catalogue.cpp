// quorvel-lua-catalogue: the catalogue block of the Wireshark dissector (quorvel.lua), made
// from the tool's own command, result and short-frame tables so the two never drift.
//
//   quorvel-lua-catalogue                 prints the block
//   quorvel-lua-catalogue --check FILE    exit 1 when FILE holds a different block
//   quorvel-lua-catalogue --update FILE   replaces FILE's block (temporary file, then rename)
//
// The block runs from the line "-- BEGIN GENERATED CATALOGUE" to the line
// "-- END GENERATED CATALOGUE", both included; the rest of FILE is left as it is.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "files/image_file.h"
#include "files/log_file.h"
#include "protocol/catalogue.h"

namespace {

constexpr std::string_view kBegin = "-- BEGIN GENERATED CATALOGUE";
constexpr std::string_view kEnd = "-- END GENERATED CATALOGUE";

// A Lua string literal: quotes, backslashes and bytes outside printable ASCII escaped.
std::string LuaString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03u", static_cast<unsigned>(b));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Hex(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(code));
  return text;
}

std::string CommandName(std::uint32_t code) {
  const protocol::CommandInfo* info = protocol::FindCommand(code);
  return info != nullptr ? std::string(info->name) : std::string();
}

// The event name a log record of `kind` with `event` gets in the tool's log listing, read
// back from the listing line ("<number>\tCOMMAND\t<name, padded>\t..."): the listing
// keeps the names to itself. Empty when the listing shows no name.
std::string LogEventName(std::uint8_t kind, std::uint8_t event) {
  std::array<std::uint8_t, files::kLogRecordBytes> record{};
  record[4] = kind;
  record[5] = event;
  const std::string line = files::LogLine(record);
  constexpr std::string_view kCommand = "\tCOMMAND\t";
  const std::size_t from = line.find(kCommand);
  if (from == std::string::npos) return {};
  const std::size_t start = from + kCommand.size();
  std::string name = line.substr(start, line.find('\t', start) - start);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::string Block() {
  std::ostringstream out;
  out << kBegin << "\n";
  out << "-- Made by quorvel-lua-catalogue from the tool's tables (src/protocol/catalogue.cpp,\n";
  out << "-- src/files/log_file.cpp).\n";
  out << "-- Do not edit by hand: see the refresh note at the top of this file.\n";
  out << "local catalogue = {\n";
  out << "  -- Command code -> name; \"\" for codes the tool routes but never names.\n";
  out << "  commands = {\n";
  for (const protocol::CommandInfo& c : protocol::CommandTable())
    out << "    [" << Hex(c.code) << "] = " << LuaString(c.name) << ",\n";
  out << "  },\n";
  out << "  -- Result code (Param1 of a reply) -> text.\n";
  out << "  results = {\n";
  std::set<std::uint32_t> listed;
  for (const protocol::ResultInfo& r : protocol::ResultTable()) {
    out << "    [" << r.result << "] = " << LuaString(r.text) << ",\n";
    listed.insert(r.result);
  }
  out << "  },\n";
  // The text every result without an entry of its own gets.
  std::uint32_t unlisted = 0;
  while (listed.count(unlisted) != 0) ++unlisted;
  out << "  other_result = " << LuaString(protocol::LookupResult(unlisted).text) << ",\n";
  out << "  -- Short-frame code -> name of the command it reports.\n";
  out << "  short_frames = {\n";
  for (const protocol::ShortFrameInfo& s : protocol::ShortFrameTable())
    out << "    [" << Hex(s.code) << "] = " << LuaString(CommandName(s.code)) << ",\n";
  out << "  },\n";
  // Log records: kind 2 names every event the listing knows, kind 0 only the first ones.
  constexpr std::uint8_t kTimedCommandKind = 2;
  constexpr std::uint8_t kCommandKind = 0;
  out << "  -- Event code of a log record -> name; command records (kind 0) use the first\n";
  out << "  -- log_command_events of them, timed command records (kind 2) all.\n";
  out << "  log_events = {\n";
  std::uint8_t events = 0;
  for (std::string name; events < 255 && !(name = LogEventName(kTimedCommandKind, events)).empty(); ++events)
    out << "    [" << unsigned{events} << "] = " << LuaString(name) << ",\n";
  out << "  },\n";
  std::uint8_t commandEvents = 0;
  while (commandEvents < events && !LogEventName(kCommandKind, commandEvents).empty()) ++commandEvents;
  out << "  log_command_events = " << unsigned{commandEvents} << ",\n";
  out << "  -- ErrorCode of a reply whose request reached the module corrupted.\n";
  out << "  corrupted_request_error = " << protocol::kErrorCodeCorruptedRequest << ",\n";
  out << "}\n";
  out << kEnd << "\n";
  return out.str();
}

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Offset of the line that is exactly `marker` (followed by LF or the end), searching from
// `from`; npos when there is none.
std::size_t FindMarkerLine(const std::string& text, std::string_view marker, std::size_t from) {
  for (std::size_t at = text.find(marker, from); at != std::string::npos; at = text.find(marker, at + 1)) {
    const bool lineStart = at == 0 || text[at - 1] == '\n';
    const std::size_t after = at + marker.size();
    const bool lineEnd = after == text.size() || text[after] == '\n';
    if (lineStart && lineEnd) return at;
  }
  return std::string::npos;
}

struct BlockSpan {
  std::size_t begin = 0;  // first byte of the begin marker
  std::size_t end = 0;    // one past the LF of the end marker
};

bool FindBlock(const std::string& text, const std::string& path, BlockSpan& span) {
  const std::size_t begin = FindMarkerLine(text, kBegin, 0);
  const std::size_t end = begin == std::string::npos ? std::string::npos : FindMarkerLine(text, kEnd, begin);
  if (begin == std::string::npos || end == std::string::npos) {
    std::cerr << path << ": no \"" << kBegin << "\" line followed by an \"" << kEnd << "\" line\n";
    return false;
  }
  if (FindMarkerLine(text, kBegin, begin + 1) != std::string::npos) {
    std::cerr << path << ": more than one \"" << kBegin << "\" line\n";
    return false;
  }
  span.begin = begin;
  span.end = std::min(text.size(), end + kEnd.size() + 1);
  return true;
}

// 1-based number of the first line where `a` and `b` differ.
std::size_t FirstDifferentLine(std::string_view a, std::string_view b) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
    if (a[i] == '\n') ++line;
  return line;
}

// Reads the Lua file and finds its generated block; false (with a message) when either fails.
bool LoadBlock(const std::string& path, std::string& text, BlockSpan& span) {
  if (!ReadFile(path, text)) {
    std::cerr << "Cannot read " << path << ": " << std::strerror(errno) << "\n";
    return false;
  }
  return FindBlock(text, path, span);
}

int Check(const std::string& path, const std::string& block) {
  std::string text;
  BlockSpan span;
  if (!LoadBlock(path, text, span)) return 2;
  const std::string_view current(text.data() + span.begin, span.end - span.begin);
  if (current == block) return 0;
  std::cerr << path << ": the generated catalogue differs from the tool's tables (line "
            << FirstDifferentLine(current, block) << " of the block).\n"
            << "Refresh it: cmake --build <build folder> --target quorvel-lua-catalogue-refresh\n";
  return 1;
}

int Update(const std::string& path, const std::string& block) {
  std::string text;
  BlockSpan span;
  if (!LoadBlock(path, text, span)) return 2;
  if (std::string_view(text.data() + span.begin, span.end - span.begin) == block) {
    std::cout << path << ": catalogue already up to date\n";
    return 0;
  }
  text.replace(span.begin, span.end - span.begin, block);
  int error = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (files::WriteFileReplacing(path, {bytes, text.size()}, &error) != files::SaveStatus::Ok) {
    std::cerr << "Cannot write " << path << ": " << std::strerror(error) << "\n";
    return 2;
  }
  std::cout << path << ": catalogue refreshed\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string block = Block();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cout << block;
    return 0;
  }
  if (args.size() == 2 && args[0] == "--check") return Check(args[1], block);
  if (args.size() == 2 && args[0] == "--update") return Update(args[1], block);
  std::cerr << "Usage: quorvel-lua-catalogue [--check FILE | --update FILE]\n";
  return 2;
}
