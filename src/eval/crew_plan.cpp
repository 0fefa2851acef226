/*
 * Turns a crew into an ordered list of presentations for a run. FingerPlan and CrossComparisonPlan
 * each build a list of units (a finger, alone or paired with an ID) from the crew. They hand that
 * list to Expand, which checks the attempt count and the plan size and repeats every unit in the
 * chosen order. A refused plan comes back with no presentations and its reason in error.
 * CrossComparisonPlan may refuse before Expand runs, and both builders may replace Expand's reason
 * with one that names their own case.
 */
#include "eval/crew_plan.h"

#include <algorithm>

namespace eval {

namespace {

// One thing presented repeatedly: a finger, alone or against one ID.
struct Unit {
  std::size_t subject;
  std::size_t finger;
  // The ID this unit is compared with: in a finger plan the finger's own enrolled ID (empty when
  // it has none), in a cross comparison another subject's ID; idSubject is set only in a cross
  // comparison.
  std::optional<std::string> id;
  std::optional<std::size_t> idSubject;
};

CrewPlan Expand(const files::Crew& crew, const std::vector<Unit>& units, int attempts, CrewOrder order) {
  CrewPlan plan;
  if (attempts < 1) {
    plan.error = "at least 1 attempt is needed (" + std::to_string(attempts) + " asked)";
    return plan;
  }
  if (units.empty()) {
    plan.error = "the crew has no finger to present";
    return plan;
  }
  const auto repeats = static_cast<std::size_t>(attempts);
  // Dividing the limit instead of multiplying keeps the test from overflowing; with the limit of
  // 200000 and 3 attempts, 66666 units pass (199998 presentations) and 66667 are refused.
  if (units.size() > kMaxPresentations / repeats) {
    plan.error = "the plan would have " + std::to_string(units.size()) + " x " + std::to_string(attempts) +
                 " presentations, more than " + std::to_string(kMaxPresentations);
    return plan;
  }
  plan.presentations.reserve(units.size() * repeats);
  const auto add = [&](const Unit& u, int repetition) {
    const files::CrewSubject& s = crew.subjects[u.subject];
    const files::CrewFinger& f = s.fingers[u.finger];
    Presentation p;
    // index is read before the push, so it equals the presentation's position in the plan.
    p.index = plan.presentations.size();
    p.subject = u.subject;
    p.finger = u.finger;
    p.subjectName = s.name;
    p.fingerLabel = f.label;
    p.id = u.id;
    p.idSubject = u.idSubject;
    p.simFinger = f.simFinger;
    p.repetition = repetition;
    plan.presentations.push_back(std::move(p));
  };
  // With units A, B and 2 attempts, round robin gives A1 B1 A2 B2 and per subject A1 A2 B1 B2; the
  // units keep the crew order either way.
  if (order == CrewOrder::RoundRobin) {
    for (int r = 1; r <= attempts; ++r)
      for (const Unit& u : units) add(u, r);
  } else {
    for (const Unit& u : units)
      for (int r = 1; r <= attempts; ++r) add(u, r);
  }
  return plan;
}

}  // namespace

std::string PromptText(const Presentation& p) { return "Subject " + p.subjectName + ", " + p.fingerLabel; }

CrewPlan FingerPlan(const files::Crew& crew, int attemptsPerFinger, CrewOrder order, bool enrolledOnly) {
  std::vector<Unit> units;
  for (std::size_t s = 0; s < crew.subjects.size(); ++s) {
    const auto& fingers = crew.subjects[s].fingers;
    for (std::size_t f = 0; f < fingers.size(); ++f)
      if (!enrolledOnly || fingers[f].enrolledId) units.push_back({s, f, fingers[f].enrolledId, std::nullopt});
  }
  CrewPlan plan = Expand(crew, units, attemptsPerFinger, order);
  // Only when enrolled fingers were asked for does this message replace Expand's more general one,
  // so an unenrolled crew is told apart from an empty one.
  if (units.empty() && enrolledOnly) plan.error = "no finger of the crew is enrolled";
  return plan;
}

CrewPlan CrossComparisonPlan(const files::Crew& crew, int attemptsPerPair, CrewOrder order) {
  // Each enrolled ID once, with its subject, in crew order.
  std::vector<std::pair<std::string, std::size_t>> ids;
  for (std::size_t s = 0; s < crew.subjects.size(); ++s)
    for (const files::CrewFinger& f : crew.subjects[s].fingers)
      if (f.enrolledId && std::none_of(ids.begin(), ids.end(), [&](const auto& e) { return e.first == *f.enrolledId; }))
        ids.emplace_back(*f.enrolledId, s);
  // Counted first: a large crew would make millions of pairs before Expand refused them.
  std::size_t pairs = 0;
  for (std::size_t s = 0; s < crew.subjects.size(); ++s) {
    const auto own =
        static_cast<std::size_t>(std::count_if(ids.begin(), ids.end(), [&](const auto& e) { return e.second == s; }));
    pairs += crew.subjects[s].fingers.size() * (ids.size() - own);
  }
  if (pairs > kMaxPresentations) {
    CrewPlan plan;
    plan.error = "the cross comparison has " + std::to_string(pairs) + " pairs, more than " +
                 std::to_string(kMaxPresentations) + " presentations";
    return plan;
  }
  std::vector<Unit> units;
  units.reserve(pairs);
  for (std::size_t s = 0; s < crew.subjects.size(); ++s)
    for (std::size_t f = 0; f < crew.subjects[s].fingers.size(); ++f)
      for (const auto& [id, owner] : ids)
        if (owner != s) units.push_back({s, f, id, owner});
  CrewPlan plan = Expand(crew, units, attemptsPerPair, order);
  if (units.empty() && !crew.subjects.empty())
    plan.error = "no finger meets an ID of another subject (a cross comparison needs enrolled IDs of two subjects)";
  return plan;
}

}  // namespace eval
