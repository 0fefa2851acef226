/*
 * Turns a run's conditions into ordered (name, value) lines and their "name: value" text, and
 * builds run ids. ConditionsText only formats what ConditionLines returns, so both outputs name
 * the same fields in the same order.
 */
#include "eval/run_conditions.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

#include "eval/attempt_log.h"

namespace eval {

std::vector<std::pair<std::string, std::string>> ConditionLines(const RunConditions& c) {
  std::vector<std::pair<std::string, std::string>> lines = {
      {"run id", c.runId},
      {"started", c.started},
      {"ended", c.ended},
      {"tool", c.tool},
      {"product", c.product},
      {"firmware", c.firmware},
      {"templates per user", c.templatesPerUser},
  };
  // The module's options go between the fixed leading fields and the set-up fields, in their
  // stored order; their count varies, so later fields have no fixed position.
  for (const auto& option : c.options) lines.push_back(option);
  const std::pair<std::string, std::string> rest[] = {
      {"line", c.line},
      {"operator", c.operatorName},
      {"note", c.note},
      {"run", c.kind},
      {"finger", c.finger},
      {"id", c.id},
      {"attempts asked", c.attemptsAsked},
      {"pause ms", c.pauseMs},
      {"decision policy", c.policy},
      {"warm-up attempts", c.warmUp},
      {"crew", c.crew},
      {"crew order", c.order},
      {"security levels swept", c.levels},
  };
  lines.insert(lines.end(), std::begin(rest), std::end(rest));
  // Flattening comes last so that the option values are made single-line too.
  for (auto& [name, value] : lines) value = OneLine(value);
  return lines;
}

std::string ConditionsText(const RunConditions& conditions) {
  std::string text;
  for (const auto& [name, value] : ConditionLines(conditions)) text += name + ": " + value + "\n";
  return text;
}

std::string MakeRunId(std::int64_t epochMs, std::uint32_t random) {
  // Floor division for times before the epoch: -1 ms gives -1 s, not 0.
  const std::int64_t seconds = epochMs >= 0 ? epochMs / 1000 : (epochMs - 999) / 1000;
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // If the conversion fails, a zeroed time is formatted rather than an uninitialised one.
  if (gmtime_r(&t, &tm) == nullptr) tm = {};
  std::array<char, 32> stamp{};
  const std::size_t n = std::strftime(stamp.data(), stamp.size(), "%Y%m%dT%H%M%SZ", &tm);
  std::array<char, 16> tail{};
  // Keeps the low 24 bits, zero-padded: 0x123 gives "-000123".
  std::snprintf(tail.data(), tail.size(), "-%06x", static_cast<unsigned>(random & 0xFFFFFFu));
  return std::string(stamp.data(), n) + tail.data();
}

}  // namespace eval
