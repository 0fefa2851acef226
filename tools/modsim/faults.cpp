/*
 * Reads fault lines from the control channel into rules and decides, per reply, which of them
 * fire. Add parses one line into a FaultRule, or sets noise and split. ForReply then walks the
 * rules in the order they were added and merges their effects into one Effects value, removing
 * each once-rule as it fires. ParseCommand and CommandName map between command names and codes
 * through the command table.
 */
#include "faults.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <sstream>

#include "commands.h"
#include "module_sim.h"

namespace modsim {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::optional<std::uint32_t> ParseCommand(const std::string& text) {
  std::uint64_t v = 0;
  // A text that parses as a number never falls back to the name lookup; a value above 32 bits is
  // refused.
  if (ParseNumber(text, v)) return v <= 0xFFFFFFFFu ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(v)) : std::nullopt;
  const std::string lower = Lower(text);
  // Names match whatever their letter case; table rows without a name are skipped.
  for (const CommandRow& row : CommandTable())
    if (row.name != nullptr && lower == Lower(row.name)) return row.code;
  return std::nullopt;
}

std::string CommandName(std::uint32_t code) {
  if (const CommandRow* row = FindCommand(code); row != nullptr && row->name != nullptr) return row->name;
  char hex[16];
  // A code with no name shows in hex with at least two digits, e.g. 99 gives "0x63".
  std::snprintf(hex, sizeof hex, "0x%02X", code);
  return hex;
}

bool Faults::Add(const std::string& line, std::string& error) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) {
    error = "empty fault";
    return false;
  }
  const std::string kind = Lower(words[0]);

  auto number = [&](std::size_t i, std::uint64_t& v) {
    if (i < words.size() && ParseNumber(words[i], v)) return true;
    error = kind + ": a number is missing";
    return false;
  };
  // Clear drops every rule and also switches noise and split off.
  if (kind == "clear") {
    Clear();
    return true;
  }
  if (kind == "noise" || kind == "split") {
    std::uint64_t n = 0;
    if (!number(1, n)) return false;
    if (n > 4096) {
      error = kind + ": at most 4096";
      return false;
    }
    (kind == "noise" ? m_noise : m_split) = static_cast<int>(n);
    return true;
  }

  // The defaults are any command, once, no stall and no skip; the parse below overrides them.
  FaultRule rule{FaultKind::Drop, std::nullopt, true, 0, 0};
  std::size_t next = 1;
  if (kind == "drop") rule.kind = FaultKind::Drop;
  else if (kind == "corrupt-header") rule.kind = FaultKind::CorruptHeader;
  else if (kind == "corrupt-data") rule.kind = FaultKind::CorruptData;
  else if (kind == "errorcode2") rule.kind = FaultKind::ErrorCode2;
  else if (kind == "fw-result2") rule.kind = FaultKind::FirmwareResult2;
  else if (kind == "stall") {
    rule.kind = FaultKind::Stall;
    std::uint64_t ms = 0;
    if (!number(1, ms)) return false;
    // A stall is capped at one hour.
    rule.stallMs = static_cast<std::int64_t>(std::min<std::uint64_t>(ms, 3600000));
    next = 2;
  } else {
    error = "unknown fault: " + words[0];
    return false;
  }

  // fw-result2 has no command word, because ForReply matches it to firmware blocks alone.
  const bool takesCommand = rule.kind != FaultKind::FirmwareResult2;
  const auto isQualifier = [&](std::size_t i) {
    const std::string w = Lower(words[i]);
    return w == "once" || w == "always" || w == "after";
  };
  // The next word is the command unless it is a qualifier. "any" leaves the command empty. Only
  // stall may leave the command out; every other kind needs one.
  if (takesCommand && next < words.size() && !isQualifier(next)) {
    if (Lower(words[next]) != "any") {
      rule.command = ParseCommand(words[next]);
      if (!rule.command) {
        error = "unknown command: " + words[next];
        return false;
      }
    }
    ++next;
  } else if (takesCommand && rule.kind != FaultKind::Stall) {
    error = kind + ": which command? (a code, a name or any)";
    return false;
  }
  // The order is fixed: once or always, then after N. A line that breaks this order ends with an
  // unexpected word below.
  if (next < words.size() && Lower(words[next]) != "after") {
    const std::string when = Lower(words[next]);
    if (when != "once" && when != "always") {
      error = "expected once, always or after N, got " + words[next];
      return false;
    }
    rule.once = when == "once";
    ++next;
  }
  if (next < words.size() && Lower(words[next]) == "after") {
    std::uint64_t n = 0;
    if (!number(next + 1, n)) return false;
    rule.skip = static_cast<int>(std::min<std::uint64_t>(n, 1000000));
    next += 2;
  }
  // Any leftover word rejects the whole line, and no rule is added.
  if (next != words.size()) {
    error = "unexpected: " + words[next];
    return false;
  }
  m_rules.push_back(rule);
  return true;
}

void Faults::Clear() {
  m_rules.clear();
  m_noise = 0;
  m_split = 0;
}

Faults::Effects Faults::ForReply(std::uint32_t command, bool hasData) {
  Effects e;
  for (auto it = m_rules.begin(); it != m_rules.end();) {
    FaultRule& r = *it;
    bool applies = !r.command || *r.command == command;
    // fw-result2 ignores its command field.
    if (r.kind == FaultKind::FirmwareResult2) applies = command == kFirmwareBlock;
    if (r.kind == FaultKind::CorruptData) applies = applies && hasData;
    // Example: "drop any once after 2" lets two replies pass, drops the third, and is then
    // removed.
    if (applies && r.skip > 0) {
      // Not yet: this reply only counts towards the ones to let pass first.
      --r.skip;
      applies = false;
    }
    if (!applies) {
      ++it;
      continue;
    }
    switch (r.kind) {
      case FaultKind::Drop: e.drop = true; break;
      case FaultKind::CorruptHeader: e.damage.headerSum = true; break;
      case FaultKind::CorruptData: e.damage.dataSum = true; break;
      case FaultKind::ErrorCode2: e.errorCode2 = true; break;
      case FaultKind::FirmwareResult2: e.firmwareResult2 = true; break;
      // Stalls from several rules add up, while the flags just combine.
      case FaultKind::Stall: e.stallMs += r.stallMs; break;
    }
    // A once-rule goes after it fires, so the iterator comes from erase and is not incremented.
    it = r.once ? m_rules.erase(it) : it + 1;
  }
  return e;
}

}  // namespace modsim
