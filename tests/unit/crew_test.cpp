// Crews of subjects: the crew file, the order of presentations, figures per subject with
// the subsets bootstrap, and the operating points of a security-level sweep.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "eval/crew_plan.h"
#include "eval/operating_points.h"
#include "eval/subject_bootstrap.h"
#include "files/crew_file.h"

namespace {

// Shared parse limits for the tests below; the sim_finger refusals name the range 1..20, matching
// the second value, and a 12-character ID is refused under these limits.
const files::CrewLimits kLimits{11, 20};

// Parses text that must be accepted; a refusal fails the calling test with the parser's message,
// but the crew is still returned so the test can go on.
files::Crew Parse(const std::string& text) {
  files::Crew crew;
  std::string error;
  EXPECT_TRUE(files::ParseCrew(text, kLimits, crew, error)) << error;
  return crew;
}

// Rows of one subject join up even when another subject's rows fall between them, and subjects
// keep the order of their first row.
TEST(CrewFile, ReadsAGoodFile) {
  // Columns in another order and case, CRLF, a quoted field with a comma and a doubled
  // quote, blanks around values, a blank line, rows of one subject apart, a BOM.
  const std::string text =
      "\xEF\xBB\xBF"
      "Finger,SUBJECT,sim_finger,Enrolled_ID\r\n"
      "right index, 7 ,3,A-7\r\n"
      "\r\n"
      "\"left \"\"ring\"\", 2nd\",7,,not enrolled\r\n"
      "right index,Ana,12,  \"B 1\"  \r\n"
      "left thumb,7,4,NOT ENROLLED";
  const files::Crew crew = Parse(text);
  // " 7 " is trimmed to "7", so rows 2, 4 and 6 of the file all belong to one subject, and "Ana"
  // is the second.
  ASSERT_EQ(crew.subjects.size(), 2u);
  EXPECT_EQ(crew.FingerCount(), 4u);
  const files::CrewSubject& seven = crew.subjects[0];
  EXPECT_EQ(seven.name, "7");
  ASSERT_EQ(seven.fingers.size(), 3u);
  EXPECT_EQ(seven.fingers[0].label, "right index");
  EXPECT_EQ(seven.fingers[0].enrolledId, "A-7");
  EXPECT_EQ(seven.fingers[0].simFinger, 3);
  EXPECT_EQ(seven.fingers[1].label, "left \"ring\", 2nd");
  EXPECT_FALSE(seven.fingers[1].enrolledId);
  EXPECT_FALSE(seven.fingers[1].simFinger);
  EXPECT_EQ(seven.fingers[1].line, 4u);
  EXPECT_EQ(seven.fingers[2].label, "left thumb");
  EXPECT_FALSE(seven.fingers[2].enrolledId);
  EXPECT_EQ(seven.fingers[2].line, 6u);
  EXPECT_EQ(crew.subjects[1].name, "Ana");
  EXPECT_EQ(crew.subjects[1].fingers[0].enrolledId, "B 1");
  EXPECT_EQ(crew.subjects[1].fingers[0].simFinger, 12);
}

TEST(CrewFile, RefusesWithTheLine) {
  const std::string h = "subject,finger,enrolled_id,sim_finger\n";
  std::string many = h;
  for (int i = 0; i <= 1000; ++i) many += "s" + std::to_string(i) + ",f,not enrolled,\n";
  const struct {
    std::string text;
    std::string error;  // the start of the message
  } cases[] = {
      {"", "line 1: no header line"},
      {"\n\n", "line 1: no header line"},
      {"subject,finger\n1,a\n", "line 1: the header has no column enrolled_id"},
      {"subject,finger,enrolled_id,hand\n", "line 1: unknown column \"hand\""},
      {"subject,finger,Subject,enrolled_id\n", "line 1: column subject appears twice"},
      {h, "line 2: no finger follows the header"},
      {h + "1,a,X\n", "line 2: 3 fields where the header names 4"},
      {h + "1,a,X,1,\n", "line 2: 5 fields where the header names 4"},
      {h + "\n ,a,X,1\n", "line 3: no subject"},
      {h + "1,\"\",X,1\n", "line 2: no finger for subject \"1\""},
      {h + "1,a,,1\n", "line 2: no enrolled_id"},
      {h + "1,a,X,\n1,b,Y,\n2,A,Z,\n1,B,W,\n", "line 5: subject \"1\", finger \"B\" is already listed on line 3"},
      {h + "1,a,123456789012,\n", "line 2: the ID \"123456789012\" is longer than the module's ID field"},
      {h + "1,a,X,\n2,a,X,\n", "line 3: the ID \"X\" is already enrolled for subject \"1\" on line 2"},
      {h + "1,a,X,0\n", "line 2: sim_finger \"0\" is not a finger number 1..20"},
      {h + "1,a,X,21\n", "line 2: sim_finger \"21\""},
      {h + "1,a,X,2x\n", "line 2: sim_finger \"2x\""},
      {h + "1,a,X,-1\n", "line 2: sim_finger \"-1\""},
      {h + "1,a,X,99999999999999999999\n", "line 2: sim_finger"},
      {h + "1,a,X,1\n2,\"b\nc\",Y,2\n", "line 3: the finger holds a control character"},
      {h + "1,a,X,1\n2,\"b,Y,2\n", "line 3: a quoted field is not closed"},
      {h + "1,\"a\"b,X,1\n", "line 2: text after a closing quote"},
      {h + "1,a\"b,X,1\n", "line 2: a quote inside a field"},
      {many, "line 1002: more than 1000 rows"},
      {h + std::string(files::kMaxCrewFileBytes, ' '), "the crew file is larger than 1 MB"},
  };
  // Each crew starts with a leftover subject, so the check below shows a refusal empties the crew
  // instead of leaving old or partial contents.
  for (const auto& c : cases) {
    files::Crew crew;
    crew.subjects.push_back({"left over", {}});
    std::string error;
    EXPECT_FALSE(files::ParseCrew(c.text, kLimits, crew, error)) << c.error;
    // Only the start of the message is compared, since several messages go on past the part listed
    // in the case.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    EXPECT_TRUE(crew.subjects.empty()) << c.error;
  }
  // A finger of one subject may share its ID with another finger of the same subject.
  EXPECT_EQ(Parse(h + "1,a,X,\n1,b,X,\n").FingerCount(), 2u);
}

// The process ID in the directory name keeps concurrent runs of this test from sharing files.
TEST(CrewFile, ReadsFromDiskAndNamesThePath) {
  const auto dir = std::filesystem::temp_directory_path() / ("crew_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string good = (dir / "crew.csv").string(), big = (dir / "big.csv").string();
  std::ofstream(good) << "subject,finger,enrolled_id\n1,a,X\n";
  // One byte past the limit; the expected message below reports 1048577 bytes, so the limit here
  // is 1048576.
  std::ofstream(big) << std::string(files::kMaxCrewFileBytes + 1, ' ');
  files::Crew crew;
  std::string error;
  EXPECT_TRUE(files::ReadCrewFile(good, kLimits, crew, error)) << error;
  EXPECT_EQ(crew.FingerCount(), 1u);
  EXPECT_FALSE(files::ReadCrewFile(big, kLimits, crew, error));
  EXPECT_EQ(error, big + ": the crew file is larger than 1 MB (1048577 bytes)");
  EXPECT_FALSE(files::ReadCrewFile((dir / "none.csv").string(), kLimits, crew, error));
  // A missing file gives the path followed by the system's text for the error.
  EXPECT_EQ(error, (dir / "none.csv").string() + ": No such file or directory");
  // A directory exists but is refused before any reading, with its own message.
  EXPECT_FALSE(files::ReadCrewFile(dir.string(), kLimits, crew, error));
  EXPECT_EQ(error, dir.string() + ": not a regular file");
  // Only non-fatal expectations come before this line, so the directory is removed even when a
  // check fails.
  std::filesystem::remove_all(dir);
}

// A crew of three: subject 1 with two enrolled fingers, subject 2 with one enrolled and
// one not, subject 3 not enrolled at all.
files::Crew SmallCrew() {
  // Subjects 1 and 2 hold the enrolled IDs A, B and C; the fingers carry sim_finger 1 to 4, and
  // subject 3's finger has none.
  return Parse(
      "subject,finger,enrolled_id,sim_finger\n"
      "1,ri,A,1\n1,li,B,2\n2,ri,C,3\n2,lt,not enrolled,4\n3,ri,not enrolled,\n");
}

// Writes each presentation as subject, finger, ":ID" when it has one, and "#repetition",
// space-separated; for example, subject 1's finger ri with ID A on repetition 2 reads "1ri:A#2".
std::string Trace(const eval::CrewPlan& plan) {
  std::string out;
  for (const eval::Presentation& p : plan.presentations) {
    if (!out.empty()) out += ' ';
    out += p.subjectName + p.fingerLabel + (p.id ? ":" + *p.id : "") + "#" + std::to_string(p.repetition);
  }
  return out;
}

TEST(CrewPlan, BothOrdersAndTheCrossComparison) {
  const files::Crew crew = SmallCrew();
  using eval::CrewOrder;
  // RoundRobin runs the whole pass once per repetition, while PerSubject repeats each entry in
  // place; with true, FingerPlan drops the fingers without an ID (2lt, 3ri), and with false it
  // keeps them, without an ID.
  const struct {
    eval::CrewPlan plan;
    std::string trace;
  } cases[] = {
      {eval::FingerPlan(crew, 2, CrewOrder::RoundRobin, true), "1ri:A#1 1li:B#1 2ri:C#1 1ri:A#2 1li:B#2 2ri:C#2"},
      {eval::FingerPlan(crew, 2, CrewOrder::PerSubject, true), "1ri:A#1 1ri:A#2 1li:B#1 1li:B#2 2ri:C#1 2ri:C#2"},
      {eval::FingerPlan(crew, 1, CrewOrder::RoundRobin, false), "1ri:A#1 1li:B#1 2ri:C#1 2lt#1 3ri#1"},
      // Every finger against every ID of another subject; never its own subject's.
      {eval::CrossComparisonPlan(crew, 1, CrewOrder::PerSubject),
       "1ri:C#1 1li:C#1 2ri:A#1 2ri:B#1 2lt:A#1 2lt:B#1 3ri:A#1 3ri:B#1 3ri:C#1"},
      {eval::CrossComparisonPlan(crew, 2, CrewOrder::PerSubject),
       "1ri:C#1 1ri:C#2 1li:C#1 1li:C#2 2ri:A#1 2ri:A#2 2ri:B#1 2ri:B#2 2lt:A#1 2lt:A#2 2lt:B#1 2lt:B#2 "
       "3ri:A#1 3ri:A#2 3ri:B#1 3ri:B#2 3ri:C#1 3ri:C#2"},
      {eval::CrossComparisonPlan(crew, 2, CrewOrder::RoundRobin),
       "1ri:C#1 1li:C#1 2ri:A#1 2ri:B#1 2lt:A#1 2lt:B#1 3ri:A#1 3ri:B#1 3ri:C#1 "
       "1ri:C#2 1li:C#2 2ri:A#2 2ri:B#2 2lt:A#2 2lt:B#2 3ri:A#2 3ri:B#2 3ri:C#2"},
  };
  // Cross plans per repetition: subject 1's two fingers meet only C, subject 2's two meet A and B,
  // and subject 3's one meets all three, 2 + 4 + 3 = 9 entries.
  for (const auto& c : cases) {
    EXPECT_EQ(c.plan.error, "");
    EXPECT_EQ(Trace(c.plan), c.trace);
    for (std::size_t i = 0; i < c.plan.presentations.size(); ++i) {
      const eval::Presentation& p = c.plan.presentations[i];
      // Each presentation's index must equal its place in the plan.
      EXPECT_EQ(p.index, i);
      // The sim_finger travels from the crew finger the presentation points at.
      EXPECT_EQ(p.simFinger, crew.subjects[p.subject].fingers[p.finger].simFinger);
      // Only cross presentations carry the subject that owns the ID, and it must never be the
      // presenting subject.
      if (p.idSubject) {
        EXPECT_NE(*p.idSubject, p.subject);
      }
    }
  }
  // Entry 2 is 2ri:A; A belongs to subject "1", stored at index 0.
  const eval::CrewPlan cross = eval::CrossComparisonPlan(crew, 1, CrewOrder::PerSubject);
  EXPECT_EQ(cross.presentations[2].idSubject, 0u);
  // The prompt names the subject and the finger, but not the ID being compared against.
  EXPECT_EQ(eval::PromptText(cross.presentations[2]), "Subject 2, ri");
}

TEST(CrewPlan, Refusals) {
  const files::Crew crew = SmallCrew();
  const files::Crew oneSubject = Parse("subject,finger,enrolled_id\n1,a,A\n1,b,B\n");
  const files::Crew noneEnrolled = Parse("subject,finger,enrolled_id\n1,a,not enrolled\n2,a,not enrolled\n");
  std::string big = "subject,finger,enrolled_id\n";
  for (int i = 0; i < 500; ++i) big += std::to_string(i) + ",f,I" + std::to_string(i) + "\n";
  // Each of 500 subjects meets the 499 IDs of all the others: 500 x 499 = 249500 pairs.
  const files::Crew large = Parse(big);  // 500 x 499 pairs
  const struct {
    eval::CrewPlan plan;
    std::string error;
  } cases[] = {
      {eval::FingerPlan(crew, 0, eval::CrewOrder::RoundRobin, true), "at least 1 attempt is needed (0 asked)"},
      {eval::FingerPlan(noneEnrolled, 1, eval::CrewOrder::RoundRobin, true), "no finger of the crew is enrolled"},
      {eval::FingerPlan(files::Crew{}, 1, eval::CrewOrder::RoundRobin, false), "the crew has no finger to present"},
      {eval::CrossComparisonPlan(oneSubject, 1, eval::CrewOrder::RoundRobin),
       "no finger meets an ID of another subject (a cross comparison needs enrolled IDs of two subjects)"},
      {eval::CrossComparisonPlan(large, 1, eval::CrewOrder::RoundRobin),
       "the cross comparison has 249500 pairs, more than 200000 presentations"},
      {eval::FingerPlan(large, 401, eval::CrewOrder::RoundRobin, true),
       "the plan would have 500 x 401 presentations, more than 200000"},
  };
  // A refused plan carries its message and no presentations.
  for (const auto& c : cases) {
    EXPECT_EQ(c.plan.error, c.error);
    EXPECT_TRUE(c.plan.presentations.empty()) << c.error;
  }
  // 500 x 400 is exactly 200000 and is accepted, so the limit is inclusive.
  EXPECT_EQ(eval::FingerPlan(large, 400, eval::CrewOrder::RoundRobin, true).presentations.size(), 200000u);
}

// Genuine verification attempts of one subject: `errors` non-matches out of `n`.
void AddSubject(std::vector<eval::AttemptRecord>& attempts, int subject, int errors, int n) {
  for (int i = 0; i < n; ++i) {
    eval::AttemptRecord a;
    a.subject = subject;
    // The first `errors` attempts get result 2 and the rest get result 1.
    a.result = i < errors ? 2 : 1;
    attempts.push_back(a);
  }
}

TEST(SubjectBootstrap, PerSubjectCountsAndIntervals) {
  eval::Policy genuine;
  genuine.kind = eval::RunKind::Genuine;
  // Per-subject figures of a genuine run, reduced to each subject's FNMR events and trials; entry
  // s belongs to subject number s.
  const auto countsOf = [&](const std::vector<eval::AttemptRecord>& attempts, std::size_t subjects) {
    const auto figures = eval::PerSubjectFigures(attempts, genuine, subjects);
    return eval::CountsOf(figures, &eval::StandardFigures::fnmr);
  };

  // Five subjects alike, 1 error in 10 each: every resample pools 5 of 50.
  std::vector<eval::AttemptRecord> alike;
  for (int s = 0; s < 5; ++s) AddSubject(alike, s, 1, 10);
  const auto alikeCounts = countsOf(alike, 5);
  ASSERT_EQ(alikeCounts.size(), 5u);
  EXPECT_EQ(alikeCounts[3].events, 1u);
  EXPECT_EQ(alikeCounts[3].trials, 10u);
  const eval::SubjectBootstrap same = eval::SubsetsBootstrap(alikeCounts, 42);
  ASSERT_TRUE(same.available);
  // Identical subjects make every resample pool 5 of 50 = 0.1, so the interval collapses to one
  // point.
  EXPECT_DOUBLE_EQ(same.interval.low, 0.1);
  EXPECT_DOUBLE_EQ(same.interval.high, 0.1);

  // The same 5 errors in 50, all of one subject: the pooled rate is the same, the plain
  // Wilson interval too, but the subjects differ and the bootstrap interval widens past it.
  std::vector<eval::AttemptRecord> oneBad;
  AddSubject(oneBad, 0, 5, 10);
  for (int s = 1; s < 5; ++s) AddSubject(oneBad, s, 0, 10);
  const auto wide = eval::SubsetsBootstrap(countsOf(oneBad, 5), 42);
  // The Wilson interval of the pooled 5 of 50 ignores how the errors are spread; a resample that
  // draws subject 0 twice pools 10 of 50 = 0.2.
  const eval::Interval wilson = eval::MakeProportion(5, 50).interval;
  ASSERT_TRUE(wide.available);
  // A resample misses subject 0 with probability (4/5)^5, about 0.33, well above 2.5 %, so the low
  // percentile is 0.
  EXPECT_EQ(wide.interval.low, 0.0);  // resamples without the bad subject
  EXPECT_GT(wide.interval.high, wilson.high);

  // Two subjects, 0 of 10 and 10 of 10: resamples pool 0, 0.5 or 1 (1/4, 1/2, 1/4).
  std::vector<eval::AttemptRecord> split;
  AddSubject(split, 0, 0, 10);
  AddSubject(split, 1, 10, 10);
  // With 2000 resamples, about a quarter of the pooled values are 0 and about a quarter are 1, so
  // both percentiles land on the extremes.
  const auto halves = eval::SubsetsBootstrap(countsOf(split, 2), 7, 2000);
  EXPECT_EQ(halves.interval.low, 0.0);
  EXPECT_EQ(halves.interval.high, 1.0);

  // Deterministic for a seed; another seed resamples otherwise.
  std::vector<eval::AttemptRecord> varied;
  // s*s % 7 gives 0, 1, 4, 2, 2, 4 errors for the six subjects.
  for (int s = 0; s < 6; ++s) AddSubject(varied, s, s * s % 7, 10);
  const auto counts = countsOf(varied, 6);
  const auto a = eval::SubsetsBootstrap(counts, 1234, 500), b = eval::SubsetsBootstrap(counts, 1234, 500);
  EXPECT_EQ(a.interval.low, b.interval.low);
  EXPECT_EQ(a.interval.high, b.interval.high);
  EXPECT_EQ(
      a.text,
      "subsets bootstrap over 6 subjects: 500 resamples of the subjects with replacement (mt19937_64, seed 1234), "
      "the pooled proportion of each; 95 % interval from its 2.5th to 97.5th percentile (type 7)");
  std::vector<double> highs;
  for (std::uint64_t seed = 1; seed <= 5; ++seed)
    highs.push_back(eval::SubsetsBootstrap(counts, seed, 50).interval.high);
  // Five seeds of 50 resamples must not all give the same upper bound.
  EXPECT_NE(std::count(highs.begin(), highs.end(), highs.front()), 5);

  // Attempts outside a crew or beyond the count are left out; subjects without trials
  // take no part, so one subject with trials gives no interval.
  std::vector<eval::AttemptRecord> lone;
  // With 3 subjects, subject numbers -1 and 3 are out of range, and their attempts are dropped.
  AddSubject(lone, 1, 2, 10);
  AddSubject(lone, -1, 9, 9);
  AddSubject(lone, 3, 9, 9);
  const auto loneCounts = countsOf(lone, 3);
  EXPECT_EQ(loneCounts[1].events, 2u);
  // Subjects 0 and 2 keep zero trials, leaving only subject 1 to resample.
  EXPECT_EQ(loneCounts[0].trials + loneCounts[2].trials, 0u);
  const auto none = eval::SubsetsBootstrap(loneCounts, 1);
  EXPECT_FALSE(none.available);
  EXPECT_EQ(none.text, "no subsets bootstrap interval: it needs at least 2 subjects with trials, there is 1");
  // Zero resamples, or more than kMaxResamples, also give no interval.
  EXPECT_FALSE(eval::SubsetsBootstrap(counts, 1, 0).available);
  EXPECT_FALSE(eval::SubsetsBootstrap(counts, 1, eval::kMaxResamples + 1).available);

  const std::vector<std::string> names = {"Ana", "7", "Bo"};
  // Only subjects with trials are printed, and each is named by its index into names: subject 1 is
  // "7"; 2 of 10 = 20.00 %, with the Wilson interval 5.67 % .. 50.98 %.
  EXPECT_EQ(eval::PerSubjectText(names, loneCounts, "FNMR"), "7: FNMR 20.00 % (2 of 10), 95 % CI 5.67 % .. 50.98 %\n");
}

// Every point gets the same FNMR of 1 of 100, so only the FMR decides the choice.
eval::OperatingPoint Point(int level, std::uint64_t falseMatches, std::uint64_t impostorTrials) {
  return {level, eval::MakeProportion(falseMatches, impostorTrials), eval::MakeProportion(1, 100)};
}

// Cases: 1.2 % is 1.2x away from 1 % where 5 % is 5x; 0 of 3000 counts at its rule-of-three bound
// 3/3000 = 0.1 %, exactly the target; 0.2 % and 0.05 % are both 2x from 0.1 %, a tie the higher
// level wins in either listing order.
TEST(OperatingPoints, ClosestLevels) {
  const struct {
    const char* what;
    std::vector<eval::OperatingPoint> points;
    double target;
    int level;  // 0: none
    bool ruleOfThree;
  } cases[] = {
      {"nearest in log FMR", {Point(1, 50, 1000), Point(2, 12, 1000), Point(3, 3, 1000)}, 0.01, 2, false},
      // 0.3 % lies 3x above 0.1 %, 0.03 % 3.3x below: closer in log, farther in linear terms.
      {"log, not linear", {Point(3, 3, 1000), Point(4, 3, 10000)}, 0.001, 3, false},
      {"a zero at its rule-of-three bound", {Point(4, 1, 100), Point(5, 0, 3000)}, 0.001, 5, true},
      {"equally close: the higher level", {Point(2, 2, 1000), Point(6, 5, 10000)}, 0.001, 6, false},
      {"equally close, listed high first", {Point(6, 5, 10000), Point(2, 2, 1000)}, 0.001, 6, false},
      {"points without impostor trials are skipped", {Point(9, 0, 0), Point(1, 1, 10)}, 0.01, 1, false},
      {"nothing to choose", {Point(9, 0, 0)}, 0.01, 0, false},
  };
  for (const auto& c : cases) {
    // A point with no impostor trials is never chosen; with nothing left, the result is empty.
    const auto chosen = eval::ClosestToFmr(c.points, c.target);
    if (c.level == 0) {
      EXPECT_FALSE(chosen) << c.what;
      continue;
    }
    ASSERT_TRUE(chosen) << c.what;
    EXPECT_EQ(chosen->level, c.level) << c.what;
    EXPECT_EQ(chosen->fmr.atRuleOfThree, c.ruleOfThree) << c.what;
    // The result also keeps the index of the chosen point in the input list.
    EXPECT_EQ(c.points[chosen->point].level, c.level) << c.what;
  }
  // 5 of 500 is 1 %, and 0 of 300 has the rule-of-three bound 3/300 = 1 %; both targets therefore
  // tie and go to the higher level, 5.
  const std::vector<eval::OperatingPoint> sweep = {Point(3, 5, 500), Point(5, 0, 300)};
  EXPECT_EQ(
      eval::OperatingPointsText(sweep),
      "level 3: FMR 1.00 % (5 of 500), 95 % CI 0.43 % .. 2.32 %; FNMR 1.00 % (1 of 100), 95 % CI 0.18 % .. 5.45 %\n"
      "level 5: FMR 0.00 % (0 of 300), 95 % CI 0.00 % .. 1.26 %; rule of three 1.00 %; FNMR 1.00 % (1 of 100), "
      "95 % CI 0.18 % .. 5.45 %\n"
      "closest to FMR 1 %: level 5 (FMR 0 of 300, at the rule-of-three bound 1.00 %)\n"
      "closest to FMR 0.1 %: level 5 (FMR 0 of 300, at the rule-of-three bound 1.00 %)\n");
}

}  // namespace
