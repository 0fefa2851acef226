/*
 * Reads the CSV log of an evaluation run into runs of attempt records, and derives the decision
 * policy of a run from its rows and its "name: value" condition lines. ParseAttemptsCsv splits the
 * text into RFC 4180 records and finds columns by header name. It checks every field of every row,
 * groups rows into runs by run_id, and maps subject names and finger labels to small per-run
 * indices. ReadAttemptsCsv checks the file on disk and reads it before parsing.
 * ParseConditionLines reads the condition lines, and PolicyOf combines them with a parsed run:
 * stated conditions take priority over values inferred from the columns.
 */
#include "files/attempts_csv.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>

namespace files {

namespace {

using Record = std::vector<std::string>;

// Prefix "NAME line N: " that starts every error message tied to a line.
std::string At(std::string_view fileName, std::size_t line) {
  return std::string(fileName) + " line " + std::to_string(line) + ": ";
}

// Splits `text` into records by RFC 4180. A record ends at LF or CRLF outside quotes;
// `lines` gets the line each record starts on. A lone CR outside quotes is kept as data.
bool SplitRecords(std::string_view text, std::string_view fileName, std::vector<Record>& records,
                  std::vector<std::size_t>& lines, std::string& error) {
  // Counts LF characters inside quoted fields as well, so a record after a multi-line field still
  // reports its true starting line.
  std::size_t line = 1;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    Record record;
    const std::size_t recordLine = line;
    std::string field;
    bool done = false;
    while (!done) {
      field.clear();
      // Quoted field: a doubled quote stands for one quote, and CR or LF inside the quotes is kept
      // as data.
      if (i < n && text[i] == '"') {
        // An unclosed quote is reported at the line where it opened, not at the end of the file.
        const std::size_t quoteLine = line;
        ++i;
        bool closed = false;
        while (i < n) {
          const char c = text[i++];
          if (c == '"') {
            if (i < n && text[i] == '"') {
              field += '"';
              ++i;
            } else {
              closed = true;
              break;
            }
          } else {
            if (c == '\n') ++line;
            field += c;
          }
        }
        if (!closed) {
          error = At(fileName, quoteLine) + "a quoted field is not closed before the end of the file";
          return false;
        }
        // After a closing quote only a comma, LF, CRLF or the end may follow: "a"b is refused, and
        // so is a lone CR.
        if (i < n && text[i] != ',' && text[i] != '\n' && !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
          error = At(fileName, line) + "text after the closing quote of a field";
          return false;
        }
      } else {
        // An unquoted field runs to the next comma, LF or CRLF; a CR not followed by LF stays in
        // the field.
        while (i < n && text[i] != ',' && text[i] != '\n' && !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
          if (text[i] == '"') {
            error = At(fileName, line) + "a quote inside a field that does not start with one";
            return false;
          }
          field += text[i++];
        }
      }
      record.push_back(field);
      // Text that ends without a line break still closes the last record. A trailing comma, as in
      // "a,", adds one empty field.
      if (i >= n) {
        done = true;
      } else if (text[i] == ',') {
        ++i;
      } else {
        // This branch is reached only at LF or at CR followed by LF, so skipping two characters on
        // CR consumes exactly the CRLF.
        i += text[i] == '\r' ? 2 : 1;
        ++line;
        done = true;
      }
    }
    // Empty lines (a record of one empty field) carry nothing.
    if (record.size() == 1 && record.front().empty()) continue;
    records.push_back(std::move(record));
    lines.push_back(recordLine);
  }
  return true;
}

// The whole text must be digits within max. from_chars rejects signs and spaces, and an overflow
// returns an error code, which also fails here.
bool ParseUnsigned(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value <= max;
}

// A time in ms: empty for "not measured" (NaN), otherwise a finite number >= 0.
bool ParseMs(std::string_view text, float& value) {
  // Empty means the time was not measured; the NaN is later left out by Summarize.
  if (text.empty()) {
    value = std::numeric_limits<float>::quiet_NaN();
    return true;
  }
  double d = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  // from_chars also reads "inf" and "nan", so finiteness is checked separately. The float maximum
  // bound keeps the cast below from overflowing.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(d) || d < 0 ||
      d > std::numeric_limits<float>::max())
    return false;
  value = static_cast<float>(d);
  return true;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Shifts the year so that it starts on March 1, putting any leap day last. Example: 1970-01-01
  // gives y = 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Rounds toward minus infinity for negative years, so era is the true 400-year cycle of 146097
  // days.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from March 1 (March 1 is 0). (153 * month + 2) / 5 sums the month
  // lengths from March onward.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "2026-12-17T01:55:03.123Z" (the fraction may have 1 to 3 digits or be left out).
bool ParseUtcTime(std::string_view text, std::int64_t& epochMs) {
  // Reads exactly count ASCII digits starting at at, failing if text ends first.
  const auto digits = [&](std::size_t at, std::size_t count, unsigned& out) {
    if (at + count > text.size()) return false;
    out = 0;
    for (std::size_t k = at; k < at + count; ++k) {
      if (text[k] < '0' || text[k] > '9') return false;
      out = out * 10 + static_cast<unsigned>(text[k] - '0');
    }
    return true;
  };
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // 20 is the length of the shortest accepted form, with no fraction, so text[19] can be read
  // below.
  if (text.size() < 20 || !digits(0, 4, y) || text[4] != '-' || !digits(5, 2, mo) || text[7] != '-' ||
      !digits(8, 2, d) || text[10] != 'T' || !digits(11, 2, h) || text[13] != ':' || !digits(14, 2, mi) ||
      text[16] != ':' || !digits(17, 2, s))
    return false;
  static constexpr std::array<unsigned, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A second of 60 is accepted as a leap second.
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 || s > 60) return false;
  std::size_t at = 19;
  unsigned ms = 0;
  // One to three fraction digits are scaled to milliseconds: ".5" gives 500 and ".12" gives 120.
  if (text[at] == '.') {
    const std::size_t start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    const std::size_t count = at - start;
    if (count < 1 || count > 3 || !digits(start, count, ms)) return false;
    for (std::size_t k = count; k < 3; ++k) ms *= 10;
  }
  // 'Z' must be the last character; no other offset is accepted.
  if (at + 1 != text.size() || text[at] != 'Z') return false;
  const std::int64_t days = DaysFromCivil(y, mo, d);
  // Example: 1970-01-01T00:00:01.5Z gives 0 days, 1 s and 500 ms, so 1500.
  epochMs = ((days * 24 + h) * 60 + mi) * 60000 + static_cast<std::int64_t>(s) * 1000 + ms;
  return true;
}

// Linear search comparing name with RunKindName of every kind index 0..kRunKindCount-1.
std::optional<eval::RunKind> KindNamed(std::string_view name) {
  for (int k = 0; k < eval::kRunKindCount; ++k) {
    const auto kind = static_cast<eval::RunKind>(k);
    if (eval::RunKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

// Only exactly "0" or "1"; an empty field fails too.
bool ZeroOrOne(std::string_view text, bool& value) {
  if (text == "0" || text == "1") {
    value = text == "1";
    return true;
  }
  return false;
}

// Columns the header must name; all others are optional and looked up through index.
const char* const kRequired[] = {"time",        "run",     "id",         "finger",  "result",
                                 "result_text", "quality", "capture_ms", "total_ms"};

}  // namespace

// runs is cleared first and assigned only on success, so a failure leaves it empty.
bool ParseAttemptsCsv(std::string_view text, std::string_view fileName, std::vector<AttemptsRun>& runs,
                      std::string& error) {
  runs.clear();
  if (text.size() > kMaxAttemptsCsvBytes) {
    error = std::string(fileName) + ": larger than " + std::to_string(kMaxAttemptsCsvBytes / (1024 * 1024)) +
            " MB, not an attempts file of one evaluation run";
    return false;
  }
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<Record> records;
  std::vector<std::size_t> lines;
  if (!SplitRecords(text, fileName, records, lines, error)) return false;
  if (records.empty()) {
    error = std::string(fileName) + ": empty, no header line";
    return false;
  }
  // Columns by name.
  std::map<std::string, std::size_t> column;
  // If the header repeats a name, emplace keeps its first column.
  for (std::size_t c = 0; c < records[0].size(); ++c) column.emplace(records[0][c], c);
  for (const char* name : kRequired) {
    if (column.count(name) == 0) {
      error = At(fileName, lines[0]) + "the header has no column \"" + name + "\"";
      return false;
    }
  }
  const auto index = [&](const char* name) -> std::optional<std::size_t> {
    const auto it = column.find(name);
    return it == column.end() ? std::nullopt : std::optional<std::size_t>(it->second);
  };
  const auto runIdCol = index("run_id");
  const auto transactionCol = index("transaction");
  const auto warmUpCol = index("warm_up");
  const auto userActionCol = index("user_action");
  const auto outcomeCol = index("outcome");
  const auto subjectCol = index("subject");
  const auto levelCol = index("security_level");
  const auto expectedCol = index("expected_id");
  // Per run: each subject named gets an index in the order subjects first come, each
  // finger label of a subject an index in the order it first comes with that subject.
  std::vector<std::map<std::string, std::size_t>> subjectIndex;
  std::vector<std::map<std::size_t, std::map<std::string, std::size_t>>> fingerIndex;

  std::vector<AttemptsRun> out;
  std::map<std::string, std::size_t> runOf;
  // Every data record must have exactly as many fields as the header.
  const std::size_t width = records[0].size();
  for (std::size_t r = 1; r < records.size(); ++r) {
    const Record& f = records[r];
    const std::string where = At(fileName, lines[r]);
    if (f.size() != width) {
      error = where + std::to_string(f.size()) + " fields, the header has " + std::to_string(width);
      return false;
    }
    // Used only for the required names; the header check above guarantees that at() finds them.
    const auto field = [&](const char* name) -> const std::string& { return f[column.at(name)]; };
    eval::AttemptRecord a;
    if (!ParseUtcTime(field("time"), a.wallMs)) {
      error = where + "time \"" + field("time") + "\" is not a UTC time like 2026-12-17T01:55:03.123Z";
      return false;
    }
    const auto kind = KindNamed(field("run"));
    if (!kind) {
      error =
          where + "run \"" + field("run") + "\" is not one of captures, genuine, impostor, identification, enrolment";
      return false;
    }
    a.id = field("id");
    std::uint64_t number = 0;
    if (!ParseUnsigned(field("result"), std::numeric_limits<std::uint32_t>::max(), number)) {
      error = where + "result \"" + field("result") + "\" is not a result code";
      return false;
    }
    a.result = static_cast<std::uint32_t>(number);
    // An empty quality leaves the record's default.
    if (!field("quality").empty()) {
      if (!ParseUnsigned(field("quality"), 100, number)) {
        error = where + "quality \"" + field("quality") + "\" is not a number from 0 to 100";
        return false;
      }
      a.quality = static_cast<std::int16_t>(number);
    }
    if (!ParseMs(field("capture_ms"), a.captureMs)) {
      error = where + "capture_ms \"" + field("capture_ms") + "\" is not a time in ms";
      return false;
    }
    if (!ParseMs(field("total_ms"), a.totalMs)) {
      error = where + "total_ms \"" + field("total_ms") + "\" is not a time in ms";
      return false;
    }
    bool warmUp = false;
    // If the warm_up column exists, every row must hold 0 or 1 in it, even an empty one is
    // refused.
    if (warmUpCol && !ZeroOrOne(f[*warmUpCol], warmUp)) {
      error = where + "warm_up \"" + f[*warmUpCol] + "\" is not 0 or 1";
      return false;
    }
    if (userActionCol && !ZeroOrOne(f[*userActionCol], a.userAction)) {
      error = where + "user_action \"" + f[*userActionCol] + "\" is not 0 or 1";
      return false;
    }
    std::uint32_t transaction = 0;
    if (transactionCol && !f[*transactionCol].empty()) {
      // An empty transaction becomes 0, so an explicit 0 is refused to keep 0 meaning "none".
      if (!ParseUnsigned(f[*transactionCol], std::numeric_limits<std::uint32_t>::max(), number) || number == 0) {
        error = where + "transaction \"" + f[*transactionCol] + "\" is not a transaction number";
        return false;
      }
      transaction = static_cast<std::uint32_t>(number);
    }
    if (levelCol && !f[*levelCol].empty()) {
      if (!ParseUnsigned(f[*levelCol], kMaxSecurityLevelValue, number)) {
        error = where + "security_level \"" + f[*levelCol] + "\" is not a number from 0 to " +
                std::to_string(kMaxSecurityLevelValue);
        return false;
      }
      a.securityLevel = static_cast<std::int16_t>(number);
    }

    // Without a run_id column, all rows share the empty id and form one run. runOf maps each id to
    // its position in out, in order of first appearance.
    const std::string runId = runIdCol ? f[*runIdCol] : std::string();
    auto [it, added] = runOf.emplace(runId, out.size());
    // A new run takes its kind, finger label and line from its first row. subjectIndex and
    // fingerIndex grow in step with out, so it->second indexes all three.
    if (added) {
      AttemptsRun run;
      run.runId = runId;
      run.kind = *kind;
      run.fingerLabel = field("finger");
      run.firstLine = lines[r];
      out.push_back(std::move(run));
      subjectIndex.emplace_back();
      fingerIndex.emplace_back();
    }
    AttemptsRun& run = out[it->second];
    if (subjectCol && !f[*subjectCol].empty()) {
      auto& subjects = subjectIndex[it->second];
      // emplace returns the index already given to a known name. Subjects s7, s3, s7 become 0, 1,
      // 0, and labels L1 then R1 under s7 become fingers 0 and 1.
      const std::size_t subject = subjects.emplace(f[*subjectCol], subjects.size()).first->second;
      auto& fingers = fingerIndex[it->second][subject];
      const std::size_t finger = fingers.emplace(field("finger"), fingers.size()).first->second;
      // The finger index must fit the int16 field of the record.
      if (finger > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) {
        error = where + "more fingers than a run can hold";
        return false;
      }
      a.subject = static_cast<std::int32_t>(subject);
      a.finger = static_cast<std::int16_t>(finger);
    }
    // All rows of one run_id must have the run kind of its first row.
    if (run.kind != *kind) {
      error = where + "run \"" + field("run") + "\" differs from \"" + std::string(eval::RunKindName(run.kind)) +
              "\" of the run's earlier attempts (line " + std::to_string(run.firstLine) + ")";
      return false;
    }
    // emplace keeps the first text seen for each result code.
    run.resultTexts.emplace(a.result, field("result_text"));
    run.attempts.push_back(std::move(a));
    // Each optional column adds one entry per attempt, so entry i belongs to attempts[i]. PolicyOf
    // relies on these sizes being equal.
    if (subjectCol) run.subjects.push_back(f[*subjectCol]);
    if (levelCol) run.securityLevels.push_back(f[*levelCol]);
    if (transactionCol) run.transactions.push_back(transaction);
    if (warmUpCol) run.warmUp.push_back(warmUp);
    if (outcomeCol) run.outcomes.push_back(f[*outcomeCol]);
    if (expectedCol) run.expectedIds.push_back(f[*expectedCol]);
  }
  if (out.empty()) {
    error = std::string(fileName) + ": no attempts after the header";
    return false;
  }
  runs = std::move(out);
  return true;
}

namespace {

// The whole file, or false with the reason; refuses folders and files over the cap.
bool ReadSmallFile(const std::string& path, std::string& text, std::string& error) {
  // stat runs first so folders and oversized files are refused before any read. ParseAttemptsCsv
  // checks the size again on the text actually read.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + ": not a file";
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxAttemptsCsvBytes) {
    error = path + ": larger than " + std::to_string(kMaxAttemptsCsvBytes / (1024 * 1024)) + " MB, refused";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  // Read in binary so CRLF reaches the parser unchanged.
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end sets eof and fail, which is normal; only bad means the read failed.
  if (in.bad()) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  return true;
}

std::optional<std::string> ConditionValue(const std::vector<std::pair<std::string, std::string>>& conditions,
                                          std::string_view name) {
  // The first line with the name wins.
  for (const auto& [n, v] : conditions)
    if (n == name) return v;
  return std::nullopt;
}

}  // namespace

bool ReadAttemptsCsv(const std::string& path, std::vector<AttemptsRun>& runs, std::string& error) {
  runs.clear();
  std::string text;
  if (!ReadSmallFile(path, text, error)) return false;
  return ParseAttemptsCsv(text, path, runs, error);
}

// Accepts "name: value" or a bare "name:" with an empty value. Reading stops at the first empty
// line, and any error clears lines.
bool ParseConditionLines(std::string_view text, std::string_view fileName,
                         std::vector<std::pair<std::string, std::string>>& lines, std::string& error) {
  lines.clear();
  if (text.size() > kMaxAttemptsCsvBytes) {
    error = std::string(fileName) + ": too large for a summary";
    return false;
  }
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    // Splits at the first ": ", so the value may contain more. "decision policy: accept within up
    // to 3 ..." gives the name "decision policy"; "a:b" is refused.
    const std::size_t colon = line.find(": ");
    const bool bare = colon == std::string_view::npos && !line.empty() && line.back() == ':';
    if (colon == std::string_view::npos && !bare) {
      error = At(fileName, number) + "not a \"name: value\" line";
      lines.clear();
      return false;
    }
    if (bare)
      lines.emplace_back(std::string(line.substr(0, line.size() - 1)), std::string());
    else
      lines.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
  }
  return true;
}

eval::Policy PolicyOf(const AttemptsRun& run, const std::vector<std::pair<std::string, std::string>>& conditions) {
  eval::Policy policy;
  policy.kind = run.kind;

  // Warm-up.
  std::uint64_t number = 0;
  // A parsable stated count wins. Otherwise the leading 1s of the warm_up column are counted: 1,
  // 1, 0, 1 gives 2.
  const auto warmUp = ConditionValue(conditions, "warm-up attempts");
  if (warmUp && ParseUnsigned(*warmUp, std::numeric_limits<std::uint32_t>::max(), number)) {
    policy.warmUpAttempts = static_cast<std::size_t>(number);
  } else {
    std::size_t leading = 0;
    while (leading < run.warmUp.size() && run.warmUp[leading]) ++leading;
    policy.warmUpAttempts = leading;
  }

  // Expected ID of an identification run: per finger from the expected_id column, else
  // one for the run.
  const bool perAttempt = run.kind == eval::RunKind::Identification && run.expectedIds.size() == run.attempts.size() &&
                          !run.attempts.empty() &&
                          std::none_of(run.expectedIds.begin(), run.expectedIds.end(),
                                       [](const std::string& id) { return id.empty(); });
  // Per-finger expected IDs need an identification run whose expected_id column is non-empty for
  // every attempt.
  if (perAttempt) {
    // The first row of each finger says what it is enrolled under.
    auto expected = std::make_shared<std::map<std::pair<std::int32_t, std::int16_t>, std::optional<std::string>>>();
    // emplace keeps the first row for each (subject, finger); kNotEnrolled becomes an empty
    // optional.
    for (std::size_t i = 0; i < run.attempts.size(); ++i) {
      const std::string& id = run.expectedIds[i];
      expected->emplace(std::pair(run.attempts[i].subject, run.attempts[i].finger),
                        id == kNotEnrolled ? std::nullopt : std::optional<std::string>(id));
    }
    // The map is held by a shared_ptr, so copies of the policy, like trial below, share it instead
    // of copying it.
    policy.expectedIdOf = [expected](const eval::AttemptRecord& a) -> std::optional<std::string> {
      const auto it = expected->find(std::pair(a.subject, a.finger));
      return it == expected->end() ? std::nullopt : it->second;
    };
  } else if (run.kind == eval::RunKind::Identification) {
    // The "id" condition comes first, and "not enrolled" leaves expectedId unset. Without it, the
    // returned id of the first attempt whose outcome is "expected-id" is used.
    const auto id = ConditionValue(conditions, "id");
    if (id) {
      if (*id != "not enrolled") policy.expectedId = *id;
    } else {
      for (std::size_t i = 0; i < run.outcomes.size() && i < run.attempts.size(); ++i) {
        if (run.outcomes[i] == "expected-id") {
          policy.expectedId = run.attempts[i].id;
          break;
        }
      }
    }
  }

  // Attempts per transaction.
  const auto stated = ConditionValue(conditions, "decision policy");
  constexpr std::string_view kPrefix = "accept within up to ";
  // A stated "accept within up to N" with N in range is taken as given, and the inference below is
  // skipped.
  if (stated && stated->rfind(kPrefix, 0) == 0) {
    const std::string_view rest = std::string_view(*stated).substr(kPrefix.size());
    const std::size_t blank = rest.find(' ');
    if (ParseUnsigned(rest.substr(0, blank), eval::kMaxAttemptsPerTransaction, number) &&
        number >= eval::kMinAttemptsPerTransaction) {
      policy.attemptsPerTransaction = static_cast<int>(number);
      return policy;
    }
  }
  // Otherwise each N from the minimum up is tried; the first whose computed transaction numbers
  // equal the recorded column wins. If none matches, the Policy default stays.
  if (run.transactions.size() == run.attempts.size()) {
    for (int n = eval::kMinAttemptsPerTransaction; n <= eval::kMaxAttemptsPerTransaction; ++n) {
      eval::Policy trial = policy;
      trial.attemptsPerTransaction = n;
      if (eval::TransactionNumbers(run.attempts, trial) == run.transactions) {
        policy.attemptsPerTransaction = n;
        break;
      }
    }
  }
  return policy;
}

}  // namespace files
