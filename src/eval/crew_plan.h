#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "files/crew_file.h"

// The order in which a crew's fingers are presented in a run. Pure functions of their
// arguments; any thread may call them.
namespace eval {

enum class CrewOrder {
  // One attempt of each finger (or finger and ID) in turn, the whole round repeated.
  RoundRobin,
  // A subject's fingers one after the other, each with all its attempts in a row, before
  // the next subject comes.
  PerSubject,
};

// At most this many presentations in one plan (a cross comparison of a large crew grows
// with the square of its size).
inline constexpr std::size_t kMaxPresentations = 200000;

// One presentation: which finger to place and which ID it is compared with.
struct Presentation {
  std::size_t index = 0;    // position in the plan, from 0
  std::size_t subject = 0;  // index into Crew::subjects
  std::size_t finger = 0;   // index into that subject's fingers
  std::string subjectName;
  std::string fingerLabel;
  // Genuine plans: the finger's own enrolled ID (none: not enrolled). Cross comparison:
  // the other subject's ID it is compared with.
  std::optional<std::string> id;
  // Cross comparison: the subject the ID belongs to (index into Crew::subjects).
  std::optional<std::size_t> idSubject;
  std::optional<int> simFinger;
  int repetition = 1;  // which attempt of this finger (or finger and ID), from 1
};

// What the operator is asked: "Subject 7, right index".
std::string PromptText(const Presentation& p);

struct CrewPlan {
  std::vector<Presentation> presentations;
  std::string error;  // why there is no plan; empty when there is one
};

// Every finger of the crew (or only the enrolled ones) presented `attemptsPerFinger` times
// in `order`. Refused: attempts below 1, no finger to present, more than kMaxPresentations.
CrewPlan FingerPlan(const files::Crew& crew, int attemptsPerFinger, CrewOrder order, bool enrolledOnly);

// The full cross comparison: every finger of the crew, enrolled or not, against every
// enrolled ID of every OTHER subject (each ID once, in crew order), `attemptsPerPair` times.
// Round robin repeats the whole round of (finger, ID) pairs; per subject takes a subject's
// fingers one after the other, each against every other ID with all attempts of a pair
// in a row. Refused as FingerPlan, and when no subject has another subject's ID to meet.
CrewPlan CrossComparisonPlan(const files::Crew& crew, int attemptsPerPair, CrewOrder order);

}  // namespace eval
