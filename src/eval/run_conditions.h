#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The conditions an evaluation run was made under, as its outputs state them: what was
// run and by whom, on which module and firmware, with which of the module's options that
// bear on matching, over which line, and when.
namespace eval {

struct RunConditions {
  std::string runId;     // unique per run: start time and a random part
  std::string started;   // UTC time of the first attempt
  std::string ended;     // UTC time of the run's end; empty while it goes on
  std::string tool;      // the tool and its version
  std::string product;   // product name and code
  std::string firmware;  // "1.40"
  std::string templatesPerUser;
  // The matching options, each as read from the module at the start of the run ("not
  // read" and why when it could not be).
  std::vector<std::pair<std::string, std::string>> options;
  std::string line;  // port and speed
  std::string operatorName;
  std::string note;
  // The run as set up.
  std::string kind;
  std::string finger;
  std::string id;  // the verification ID, first enrolment ID or expected ID as typed
  std::string attemptsAsked;
  std::string pauseMs;
  std::string policy;  // the decision policy of the transactions
  std::string warmUp;
  std::string crew;    // the crew file and its size; empty for a run of one finger
  std::string order;   // how the crew was presented
  std::string levels;  // the security levels swept, and which option
};

// The conditions in output order, as (name, value) pairs; names are lower case. Values
// are on one line (line breaks become blanks). Empty values are kept, so every output has
// the same lines.
std::vector<std::pair<std::string, std::string>> ConditionLines(const RunConditions& conditions);

// The conditions as "name: value" lines, each ending in LF.
std::string ConditionsText(const RunConditions& conditions);

// A run id: the UTC start time to the second and six hex digits of `random`, as
// "20261217T151203Z-3fa9c1". Sorts by start time; two runs started in the same second
// differ in the random part.
std::string MakeRunId(std::int64_t epochMs, std::uint32_t random);

}  // namespace eval
