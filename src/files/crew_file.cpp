/*
 * Turns crew CSV text into a Crew. SplitRecords cuts the text into records, each with the line it
 * starts on, and drops blank lines. ParseCrew maps the header names to column positions, then
 * checks each row in file order. It builds the crew apart and moves it into the caller's result
 * only after every row has passed. ReadCrewFile checks the path, reads at most one byte past the
 * size limit, hands the text to ParseCrew and puts the path before any message.
 */
#include "files/crew_file.h"

#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace files {

namespace {

// The values of Column index both kColumnNames and ParseCrew's `where` array, so the enum and the
// names must stay in the same order.
enum class Column { Subject, Finger, EnrolledId, SimFinger };
constexpr std::array<std::string_view, 4> kColumnNames = {"subject", "finger", "enrolled_id", "sim_finger"};

// One CSV record: its fields and the line it starts on.
struct Record {
  std::vector<std::string> fields;
  std::size_t line = 0;
  // Set when the line is empty or holds only spaces and tabs: that gives a single empty unquoted
  // field. Such records are never stored, while a line holding just "" is kept.
  bool blank = false;  // nothing but blanks, unquoted
};

// Only ASCII A-Z are lowered; other bytes, UTF-8 included, pass unchanged, so subjects differing
// only in non-ASCII case stay distinct.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Only spaces and tabs are stripped; the unquoted branch of SplitRecords has already removed a CR
// before trimming.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string LinePrefix(std::size_t line) { return "line " + std::to_string(line) + ": "; }

// Splits `text` into records. Quoted fields may hold commas, doubled quotes and line
// breaks; blanks around a quoted field are allowed and dropped.
bool SplitRecords(std::string_view text, std::vector<Record>& records, std::string& error) {
  std::size_t pos = 0, line = 1;
  while (pos < text.size()) {
    Record record;
    record.line = line;
    bool anyQuoted = false;
    for (;;) {  // one field per turn
      std::string field;
      std::size_t p = pos;
      while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
      if (p < text.size() && text[p] == '"') {
        anyQuoted = true;
        const std::size_t openLine = line;
        ++p;
        for (;;) {
          if (p >= text.size()) {
            error = LinePrefix(openLine) + "a quoted field is not closed";
            return false;
          }
          if (text[p] == '"') {
            // Two quotes in a row add one quote to the field; a single quote closes it.
            if (p + 1 < text.size() && text[p + 1] == '"') {
              field += '"';
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          if (text[p] == '\n') ++line;
          field += text[p++];
        }
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
        // A CR right before an LF is stepped over so that the LF ends the record; a lone CR counts
        // as text after the quote and is refused.
        if (p < text.size() && text[p] == '\r' && p + 1 < text.size() && text[p + 1] == '\n') ++p;
        if (p < text.size() && text[p] != ',' && text[p] != '\n') {
          error = LinePrefix(line) + "text after a closing quote";
          return false;
        }
      } else {
        // An unquoted field runs to the next comma or LF, or to the end of the text. So "a," gives
        // two fields, the second empty.
        const std::size_t end = std::min(text.find_first_of(",\n", pos), text.size());
        std::string_view raw = text.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);  // CRLF, or a CR at the very end
        if (raw.find('"') != std::string_view::npos) {
          error = LinePrefix(line) + "a quote inside a field that does not start with one";
          return false;
        }
        field = std::string(Trim(raw));
        p = end;
      }
      record.fields.push_back(std::move(field));
      // At the end of the text the current field closes the record; a final LF has already ended
      // it, so no empty record follows.
      if (p >= text.size()) {
        pos = p;
        break;
      }
      if (text[p] == ',') {
        pos = p + 1;
        continue;
      }
      // A line break ends the record.
      pos = p + 1;
      ++line;
      break;
    }
    record.blank = !anyQuoted && record.fields.size() == 1 && record.fields[0].empty();
    if (!record.blank) records.push_back(std::move(record));
  }
  return true;
}

// Matches bytes below 0x20 and DEL. This refuses tabs and line breaks that quoting let into a
// field, as well as tabs between the words of an unquoted field.
bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::size_t Crew::FingerCount() const {
  std::size_t n = 0;
  for (const CrewSubject& s : subjects) n += s.fingers.size();
  return n;
}

bool ParseCrew(std::string_view text, const CrewLimits& limits, Crew& result, std::string& error) {
  // Built apart and handed over whole: a refused file leaves no part of a crew behind.
  result = {};
  Crew crew;
  if (text.size() > kMaxCrewFileBytes) {
    error = "the crew file is larger than 1 MB (" + std::to_string(text.size()) + " bytes)";
    return false;
  }
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<Record> records;
  if (!SplitRecords(text, records, error)) return false;
  if (records.empty()) {
    error = "line 1: no header line (subject,finger,enrolled_id[,sim_finger])";
    return false;
  }

  // The header.
  const Record& header = records.front();
  // where[c] is the header position of column c, and stays unset for an absent sim_finger. Names
  // are lowered, so "Subject" matches too.
  std::array<std::optional<std::size_t>, kColumnNames.size()> where;
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    const std::string name = Lower(header.fields[i]);
    const auto known = std::find(kColumnNames.begin(), kColumnNames.end(), name);
    if (known == kColumnNames.end()) {
      error = LinePrefix(header.line) + "unknown column " + Quoted(header.fields[i]) +
              " (the columns are subject, finger, enrolled_id and optionally sim_finger)";
      return false;
    }
    auto& slot = where[static_cast<std::size_t>(known - kColumnNames.begin())];
    if (slot) {
      error = LinePrefix(header.line) + "column " + name + " appears twice";
      return false;
    }
    slot = i;
  }
  for (Column required : {Column::Subject, Column::Finger, Column::EnrolledId}) {
    if (!where[static_cast<std::size_t>(required)]) {
      error = LinePrefix(header.line) + "the header has no column " +
              std::string(kColumnNames[static_cast<std::size_t>(required)]);
      return false;
    }
  }
  // Only valid once the required columns are known and the row's field count matches the header;
  // SimFinger is read only after checking its slot.
  const auto column = [&](const Record& r, Column c) -> const std::string& {
    return r.fields[*where[static_cast<std::size_t>(c)]];
  };

  if (records.size() == 1) {
    error = LinePrefix(header.line + 1) + "no finger follows the header";
    return false;
  }
  // The message names the first row beyond the limit. With kMaxCrewRows = 1000 that is
  // records[1001], the 1001st row after the header.
  if (records.size() - 1 > kMaxCrewRows) {
    error = LinePrefix(records[kMaxCrewRows + 1].line) + "more than " + std::to_string(kMaxCrewRows) + " rows";
    return false;
  }

  std::map<std::string, std::size_t> subjectIndex;                     // lowered name -> index
  // Keys are lowered, so ("Ana", "Right Index") and ("ana", "right index") are the same finger.
  std::map<std::pair<std::string, std::string>, std::size_t> seen;     // lowered (subject, finger) -> line
  std::map<std::string, std::pair<std::size_t, std::size_t>> idOwner;  // ID -> (subject, line)
  for (std::size_t r = 1; r < records.size(); ++r) {
    const Record& row = records[r];
    const std::string at = LinePrefix(row.line);
    if (row.fields.size() != header.fields.size()) {
      error = at + std::to_string(row.fields.size()) + " fields where the header names " +
              std::to_string(header.fields.size());
      return false;
    }
    for (std::size_t i = 0; i < row.fields.size(); ++i) {
      if (HasControl(row.fields[i])) {
        error = at + "the " + Lower(header.fields[i]) + " holds a control character";
        return false;
      }
    }
    const std::string& subject = column(row, Column::Subject);
    const std::string& finger = column(row, Column::Finger);
    const std::string& id = column(row, Column::EnrolledId);
    if (subject.empty()) {
      error = at + "no subject";
      return false;
    }
    if (finger.empty()) {
      error = at + "no finger for subject " + Quoted(subject);
      return false;
    }
    const auto key = std::make_pair(Lower(subject), Lower(finger));
    if (const auto twice = seen.find(key); twice != seen.end()) {
      error = at + "subject " + Quoted(subject) + ", finger " + Quoted(finger) + " is already listed on line " +
              std::to_string(twice->second);
      return false;
    }
    seen.emplace(key, row.line);

    CrewFinger entry;
    entry.label = finger;
    entry.line = row.line;
    if (id.empty()) {
      error = at + "no enrolled_id (an ID, or \"not enrolled\")";
      return false;
    }
    // "not enrolled" is recognised in any case, but a real ID is kept as written, and idOwner
    // compares IDs exactly, case included.
    if (Lower(id) != kNotEnrolled) {
      if (id.size() > limits.maxIdLength) {
        error = at + "the ID " + Quoted(id) + " is longer than the module's ID field (" + std::to_string(id.size()) +
                " bytes, at most " + std::to_string(limits.maxIdLength) + ")";
        return false;
      }
      entry.enrolledId = id;
    }
    if (where[static_cast<std::size_t>(Column::SimFinger)]) {
      const std::string& sim = column(row, Column::SimFinger);
      if (!sim.empty()) {
        long long value = 0;
        // At most 9 digits, so stoll cannot overflow and the value fits an int. "007" reads as 7;
        // a sign, a point or an inner blank is refused.
        const bool digits =
            sim.size() <= 9 && std::all_of(sim.begin(), sim.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits) value = std::stoll(sim);
        if (!digits || value < 1 || value > limits.maxSimFinger) {
          error =
              at + "sim_finger " + Quoted(sim) + " is not a finger number 1.." + std::to_string(limits.maxSimFinger);
          return false;
        }
        entry.simFinger = static_cast<int>(value);
      }
    }

    // For a subject name seen before, in any case, emplace returns the existing index; a new
    // subject is added under its first spelling.
    const auto [it, added] = subjectIndex.emplace(Lower(subject), crew.subjects.size());
    if (added) crew.subjects.push_back({subject, {}});
    // An ID stands for one person: under two subjects the cross comparison would compare
    // a subject with itself.
    if (entry.enrolledId) {
      // The first row with an ID records its owner. Further fingers of that same subject may share
      // the ID; a later row of another subject is refused.
      const auto [owner, first] = idOwner.emplace(*entry.enrolledId, std::make_pair(it->second, row.line));
      if (!first && owner->second.first != it->second) {
        error = at + "the ID " + Quoted(*entry.enrolledId) + " is already enrolled for subject " +
                Quoted(crew.subjects[owner->second.first].name) + " on line " + std::to_string(owner->second.second);
        return false;
      }
    }
    crew.subjects[it->second].fingers.push_back(std::move(entry));
  }
  result = std::move(crew);
  return true;
}

bool ReadCrewFile(const std::string& path, const CrewLimits& limits, Crew& crew, std::string& error) {
  crew = {};
  const auto fail = [&](const std::string& why) {
    error = path + ": " + why;
    return false;
  };
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file is read, while a folder or device is
  // refused before it is opened.
  if (::stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > kMaxCrewFileBytes)
    return fail("the crew file is larger than 1 MB (" + std::to_string(st.st_size) + " bytes)");
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return fail(std::strerror(errno));
  // One byte more than the limit tells a file that grew since it was looked at.
  std::string text(kMaxCrewFileBytes + 1, '\0');
  // A read that returns more than kMaxCrewFileBytes bytes reaches ParseCrew, which refuses it by
  // size.
  const std::size_t n = std::fread(text.data(), 1, text.size(), file.get());
  if (std::ferror(file.get())) return fail("read error");
  text.resize(n);
  if (!ParseCrew(text, limits, crew, error)) return fail(error);
  return true;
}

}  // namespace files
