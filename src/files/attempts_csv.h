#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "eval/attempt_log.h"
#include "eval/standard_figures.h"

// Reading back the attempts CSV an evaluation run saves (eval::AttemptsCsv):
//
//   time,run,id,finger,result,result_text,quality,capture_ms,total_ms,
//   run_id,attempt,outcome,transaction,warm_up,user_action,
//   subject,security_level,expected_id
//
// Columns are taken by their header name, in any order. The first nine are required
// (older files have only those); later ones are used when present, and columns this
// reader does not know are ignored. Fields follow RFC 4180 (double quotes, quotes
// doubled, line breaks inside quotes); lines may end in LF or CRLF; a UTF-8 byte order
// mark is skipped. Every field is checked: a bad one stops the reading with
// "FILE line N: what is wrong", N being the line the record starts on.
namespace files {

// The largest security level the security_level column may hold.
inline constexpr std::uint64_t kMaxSecurityLevelValue = 255;

// Files above this size are refused before they are read.
inline constexpr std::uint64_t kMaxAttemptsCsvBytes = 64ull * 1024 * 1024;

// The attempts of one run as the file holds them. With a subject column, each attempt's
// subject and finger are numbered (AttemptRecord::subject, ::finger) in the order they
// first come; a security_level sets AttemptRecord::securityLevel.
struct AttemptsRun {
  std::string runId;  // empty for files without a run_id column
  eval::RunKind kind = eval::RunKind::Captures;
  std::string fingerLabel;    // of the run's first attempt
  std::size_t firstLine = 0;  // line of the run's first attempt, from 1
  std::vector<eval::AttemptRecord> attempts;
  // Per attempt, when the file has the column; otherwise empty.
  std::vector<std::string> subjects;        // "subject"
  std::vector<std::string> securityLevels;  // "security_level"
  std::vector<std::uint32_t> transactions;  // "transaction"; 0 for an empty field
  std::vector<bool> warmUp;                 // "warm_up"
  std::vector<std::string> outcomes;        // "outcome"
  std::vector<std::string> expectedIds;     // "expected_id"
  // The result texts the file gives, by result code (the first text seen for a code).
  std::map<std::uint32_t, std::string> resultTexts;
};

// Reads the CSV `text`; `fileName` names it in messages. Runs are grouped by run_id in
// the order they first appear (one run for a file without run_id). On failure returns
// false with one message in `error` and leaves `runs` empty. A file with a header and
// no attempt is an error, as is a run whose rows name different run kinds.
bool ParseAttemptsCsv(std::string_view text, std::string_view fileName, std::vector<AttemptsRun>& runs,
                      std::string& error);

// Reads the file at `path` (at most kMaxAttemptsCsvBytes) and parses it as above;
// messages name the path and, for a file that cannot be read, the system's reason.
bool ReadAttemptsCsv(const std::string& path, std::vector<AttemptsRun>& runs, std::string& error);

// Conditions a run was saved with, as "name: value" lines (the summary file's header
// block, see eval::ConditionsText): everything up to the first empty line. A line
// without ": " is an error "FILE line N: ...". At most kMaxAttemptsCsvBytes.
bool ParseConditionLines(std::string_view text, std::string_view fileName,
                         std::vector<std::pair<std::string, std::string>>& lines, std::string& error);

// The figures' policy of a run: the decision policy ("decision policy: accept within up
// to N attempts"), the warm-up ("warm-up attempts") and, for identification, the
// expected ID ("id", "not enrolled" for none) from `conditions` when they hold them;
// otherwise taken from the file: the warm-up from the warm_up column, the attempts per
// transaction as the smallest N (1..5) whose transactions are those of the transaction
// column, the expected ID from the attempts whose outcome is "expected-id".
eval::Policy PolicyOf(const AttemptsRun& run, const std::vector<std::pair<std::string, std::string>>& conditions);

}  // namespace files
