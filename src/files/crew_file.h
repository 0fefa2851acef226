#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Crew files: the people and fingers of an evaluation run, as CSV. A header line names the
// columns, in any order and any case:
//   subject,finger,enrolled_id[,sim_finger]
// then one row per finger of a subject. enrolled_id is the ID the finger is enrolled under
// or the text "not enrolled"; sim_finger, when the column is there, is the simulator finger
// to place (empty: none). Fields follow the usual CSV quoting (double quotes, quotes
// doubled inside); lines end in LF or CRLF.
namespace files {

inline constexpr std::size_t kMaxCrewRows = 1000;
inline constexpr std::uint64_t kMaxCrewFileBytes = 1024 * 1024;
// What enrolled_id holds for a finger that is not enrolled (any case). It is longer than
// any module's ID field, so it never stands for a real ID.
inline constexpr std::string_view kNotEnrolled = "not enrolled";

struct CrewFinger {
  std::string label;                      // "right index"
  std::optional<std::string> enrolledId;  // none: not enrolled
  std::optional<int> simFinger;           // simulator finger number, when given
  std::size_t line = 0;                   // line of the file where its row starts, from 1
};

struct CrewSubject {
  std::string name;                 // as written: "7", "Ana"
  std::vector<CrewFinger> fingers;  // in file order
};

// Subjects in the order they first appear; each with its fingers in file order (the rows
// of one subject need not be adjacent).
struct Crew {
  std::vector<CrewSubject> subjects;
  std::size_t FingerCount() const;
};

// What a crew file may hold for the module and simulator in use.
struct CrewLimits {
  std::size_t maxIdLength = 11;  // bytes of the module's ID field
  int maxSimFinger = 999999;     // simulator fingers are numbered 1..maxSimFinger
};

// Reads crew text. Values are taken without the blanks (spaces, tabs) around them; blank
// lines are skipped. Refused, with `error` saying "line N: ..." (N the line where the row
// starts): a missing header, a missing or unknown or repeated column, a row with another
// number of fields than the header, an unclosed quote or text after a closing quote, an
// empty subject, finger or enrolled_id, a control character in a value, the same
// (subject, finger) twice (compared without regard to ASCII case), an ID longer than
// `limits.maxIdLength` bytes, an ID given to fingers of two subjects, a sim_finger that is
// not a whole number 1..maxSimFinger, more than kMaxCrewRows rows, no row at all, text
// longer than kMaxCrewFileBytes. A leading UTF-8 byte order mark is skipped.
// On failure `crew` is left empty.
bool ParseCrew(std::string_view text, const CrewLimits& limits, Crew& crew, std::string& error);

// Reads the crew file at `path` (at most kMaxCrewFileBytes, checked before reading). On
// failure `error` names the path and the reason ("PATH: line 4: ...").
bool ReadCrewFile(const std::string& path, const CrewLimits& limits, Crew& crew, std::string& error);

}  // namespace files
