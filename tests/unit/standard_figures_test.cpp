// The figures of a run in the terms of biometric performance testing: small runs with
// counts worked out by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "eval/operating_points.h"
#include "eval/standard_figures.h"

namespace {

using eval::RunKind;

// "1 2 7 1:12": one attempt per word, its result code and, after a colon, the ID returned.
std::vector<eval::AttemptRecord> Attempts(const std::string& words) {
  std::vector<eval::AttemptRecord> run;
  std::istringstream in(words);
  for (std::string word; in >> word;) {
    eval::AttemptRecord a;
    const auto colon = word.find(':');
    a.result = static_cast<std::uint32_t>(std::stoul(word.substr(0, colon)));
    if (colon != std::string::npos) a.id = word.substr(colon + 1);
    a.captureMs = std::nanf("");
    a.totalMs = 100;
    run.push_back(a);
  }
  return run;
}

std::string Repeat(const std::string& word, int times) {
  std::string words;
  for (int i = 0; i < times; ++i) words += word + " ";
  return words;
}

// Each rate carries the Wilson interval of its counts, and the rule of three exactly when
// nothing happened in some trials.
void ExpectIntervals(const std::optional<eval::Proportion>& p, const char* name) {
  if (!p) return;
  const eval::Interval wilson = eval::WilsonInterval(p->events, p->trials);
  EXPECT_EQ(p->interval.low, wilson.low) << name;
  EXPECT_EQ(p->interval.high, wilson.high) << name;
  if (p->events == 0 && p->trials > 0) {
    EXPECT_EQ(p->ruleOfThree, std::min(1.0, 3.0 / static_cast<double>(p->trials))) << name;
  } else {
    EXPECT_FALSE(p->ruleOfThree.has_value()) << name;
  }
}

// The counts of the figures present, in one line: "FTA 2/10 (7:2), comparisons 8, ...".
std::string Counts(const eval::StandardFigures& f) {
  std::ostringstream out;
  const auto rate = [&](const char* name, const std::optional<eval::Proportion>& p) {
    ExpectIntervals(p, name);
    if (p) out << ", " << name << " " << p->events << "/" << p->trials;
  };
  rate("FTA", f.fta);
  if (!f.ftaByResult.empty()) {
    out << " (";
    for (const auto& [code, count] : f.ftaByResult)
      out << (code == f.ftaByResult.begin()->first ? "" : " ") << code << ":" << count;
    out << ")";
  }
  out << ", comparisons " << f.comparisons;
  rate("FNMR", f.fnmr);
  rate("FMR", f.fmr);
  if (f.transactions + f.attemptsOutsideTransactions > 0)
    out << ", transactions " << f.transactions << " + " << f.attemptsOutsideTransactions;
  rate("FRR", f.frr);
  rate("FAR", f.far);
  if (f.kind == RunKind::Identification)
    out << ", IDs " << f.identifiedExpected << " right " << f.identifiedOther << " other " << f.notIdentified
        << " none";
  rate("FNIR", f.fnir);
  rate("FPIR", f.fpir);
  rate("per comparison", f.identificationErrorsPerComparison);
  rate("FTE", f.fte);
  out.precision(6);
  if (f.frrFromAttempts) out << ", FRR from attempts " << *f.frrFromAttempts;
  if (f.farFromAttempts) out << ", FAR from attempts " << *f.farFromAttempts;
  return out.str().substr(2);
}

TEST(StandardFigures, SmallRunsWithKnownCounts) {
  const std::string genuine = "1 1 2 7 1 7 2 1 1 1";
  const std::string impostor = "2 2 2 1 2 13 2 2 2 2";
  const std::string enrolledId = "1:12 1:12 2 1:7 18 1:12";
  const std::string strangerId = "2 2 1:5 2 7 1:9";
  const struct {
    RunKind kind;
    std::string run;
    int perTransaction;
    std::optional<std::string> expectedId;
    const char* counts;
  } cases[] = {
      // N = 1: every attempt is a transaction; FRR = FTA + FNMR (1 - FTA) = 0.2 + 0.25 x 0.8.
      {RunKind::Genuine,
       genuine,
       1,
       {},
       "FTA 2/10 (7:2), comparisons 8, FNMR 2/8, transactions 10 + 0, FRR 4/10, FRR from attempts 0.4"},
      // [1] [1] [2 7] [1] [7 2] [1] [1] [1]: two transactions without a match.
      {RunKind::Genuine, genuine, 2, {}, "FTA 2/10 (7:2), comparisons 8, FNMR 2/8, transactions 8 + 0, FRR 2/8"},
      // [1] [1] [2 7 1] [7 2 1] [1] [1]: no false rejection.
      {RunKind::Genuine, genuine, 3, {}, "FTA 2/10 (7:2), comparisons 8, FNMR 2/8, transactions 6 + 0, FRR 0/6"},
      // [2 1], then [2 2] still undecided when the run ends.
      {RunKind::Genuine, "2 1 2 2", 3, {}, "FTA 0/4, comparisons 4, FNMR 3/4, transactions 1 + 2, FRR 0/1"},
      // FAR = FMR (1 - FTA) = 1/9 x 0.9.
      {RunKind::Impostor,
       impostor,
       1,
       {},
       "FTA 1/10 (13:1), comparisons 9, FMR 1/9, transactions 10 + 0, FAR 1/10, FAR from attempts 0.1"},
      // [2 2] [2 1] [2 13] [2 2] [2 2].
      {RunKind::Impostor, impostor, 2, {}, "FTA 1/10 (13:1), comparisons 9, FMR 1/9, transactions 5 + 0, FAR 1/5"},
      {RunKind::Impostor,
       Repeat("2", 30),
       1,
       {},
       "FTA 0/30, comparisons 30, FMR 0/30, transactions 30 + 0, FAR 0/30, FAR from attempts 0"},
      // Enrolled finger: a miss, a wrong ID and a time-out are false negatives.
      {RunKind::Identification, enrolledId, 1, "12",
       "FTA 1/6 (18:1), comparisons 5, transactions 6 + 0, IDs 3 right 1 other 1 none, FNIR 3/6, per comparison 2/5"},
      // [1:12] [1:12] [2 1:7] [18 1:12]: the wrong ID ends its transaction as a miss.
      {RunKind::Identification, enrolledId, 2, "12",
       "FTA 1/6 (18:1), comparisons 5, transactions 4 + 0, IDs 3 right 1 other 1 none, FNIR 1/4, per comparison 2/5"},
      // A finger that is not enrolled: any ID is a false positive.
      {RunKind::Identification,
       strangerId,
       1,
       {},
       "FTA 1/6 (7:1), comparisons 5, transactions 6 + 0, IDs 0 right 2 other 3 none, FPIR 2/6, per comparison 2/5"},
      // [2 2 1:5] [2 7 1:9]: both transactions end in an ID.
      {RunKind::Identification,
       strangerId,
       3,
       {},
       "FTA 1/6 (7:1), comparisons 5, transactions 2 + 0, IDs 0 right 2 other 3 none, FPIR 2/2, per comparison 2/5"},
      {RunKind::Enrolment, "1 1 14 1 7", 1, {}, "comparisons 3, FTE 2/5"},
      {RunKind::Captures, "1 1 7 1", 1, {}, "FTA 1/4 (7:1), comparisons 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(eval::RunKindName(c.kind)) + " N=" + std::to_string(c.perTransaction) + ": " + c.run);
    eval::Policy policy;
    policy.kind = c.kind;
    policy.attemptsPerTransaction = c.perTransaction;
    policy.expectedId = c.expectedId;
    const std::vector<eval::AttemptRecord> run = Attempts(c.run);
    const eval::StandardFigures f = eval::Compute(run, policy);
    EXPECT_EQ(f.attempts, run.size());
    EXPECT_EQ(f.attemptsPerTransaction, c.perTransaction);
    EXPECT_EQ(Counts(f), c.counts);
  }
}

TEST(StandardFigures, IdentificationCountsOnlyTheExpectedIdAsSuccess) {
  eval::Policy policy;
  policy.kind = RunKind::Identification;
  policy.expectedId = "12";
  // "120" and "1" share bytes with "12" but are other users.
  const eval::StandardFigures f = eval::Compute(Attempts("1:12 1:120 1:1 2 1:12"), policy);
  EXPECT_EQ(f.identifiedExpected, 2u);
  EXPECT_EQ(f.identifiedOther, 2u);
  EXPECT_EQ(f.notIdentified, 1u);
  EXPECT_TRUE(f.expectedEnrolled);
}

TEST(StandardFigures, RatesCarryTheirWilsonIntervalAndRuleOfThree) {
  // Ends computed apart from the code, from the closed form at z = 1.959963984540054.
  const eval::Proportion twoOfTen = eval::MakeProportion(2, 10);
  EXPECT_NEAR(twoOfTen.interval.low, 0.0566821515, 1e-9);
  EXPECT_NEAR(twoOfTen.interval.high, 0.5098375285, 1e-9);
  const eval::Proportion noneOf300 = eval::MakeProportion(0, 300);
  EXPECT_EQ(noneOf300.ruleOfThree, 0.01);
  EXPECT_EQ(noneOf300.interval.low, 0.0);
  // Without trials there is no rate and no bound.
  const eval::Proportion empty = eval::MakeProportion(0, 0);
  EXPECT_TRUE(std::isnan(empty.value));
  EXPECT_FALSE(empty.ruleOfThree.has_value());
  EXPECT_EQ(empty.interval.low, 0.0);
  EXPECT_EQ(empty.interval.high, 1.0);
}

TEST(StandardFigures, TimesLeaveOutFailuresToAcquireAndWarmUp) {
  std::vector<eval::AttemptRecord> run = Attempts("1 2 1 7 1 2");
  const float totals[] = {900, 100, 200, 5000, 300, 400};
  const float captures[] = {90, 10, 20, std::nanf(""), 30, 40};
  for (std::size_t i = 0; i < run.size(); ++i) {
    run[i].totalMs = totals[i];
    run[i].captureMs = captures[i];
  }
  eval::Policy policy;
  policy.kind = RunKind::Genuine;
  policy.warmUpAttempts = 1;
  const eval::StandardFigures f = eval::Compute(run, policy);
  EXPECT_EQ(f.warmUpAttempts, 1u);
  EXPECT_EQ(f.totalMs.count, 4u);
  EXPECT_DOUBLE_EQ(f.totalMs.mean, 250);
  EXPECT_DOUBLE_EQ(f.totalMs.median, 250);
  // Rank 0.95 x 3 = 2.85 between 300 and 400.
  EXPECT_DOUBLE_EQ(f.totalMs.p95, 385);
  EXPECT_DOUBLE_EQ(f.totalMs.max, 400);
  EXPECT_EQ(f.captureMs.count, 4u);
  EXPECT_DOUBLE_EQ(f.captureMs.max, 40);
  EXPECT_EQ(f.failureTotalMs.count, 1u);
  EXPECT_DOUBLE_EQ(f.failureTotalMs.max, 5000);
  // The warm-up attempt still counts in the rates.
  EXPECT_EQ(f.fnmr->trials, 5u);
  EXPECT_TRUE(eval::IsWarmUp(0, policy));
  EXPECT_FALSE(eval::IsWarmUp(1, policy));

  // A warm-up longer than the run leaves no time, and enrolments time their successes.
  policy.warmUpAttempts = 50;
  EXPECT_EQ(eval::Compute(run, policy).warmUpAttempts, run.size());
  EXPECT_EQ(eval::Compute(run, policy).totalMs.count, 0u);
  policy.warmUpAttempts = 1;
  policy.kind = RunKind::Enrolment;
  const eval::StandardFigures enrol = eval::Compute(run, policy);
  EXPECT_EQ(enrol.totalMs.count, 2u);
  EXPECT_DOUBLE_EQ(enrol.totalMs.mean, 250);
  EXPECT_EQ(enrol.failureTotalMs.count, 3u);
}

TEST(StandardFigures, PolicyOutsideItsRangeTakesTheNearerEndAndAnEmptyRunHasNoRates) {
  eval::Policy policy;
  policy.kind = RunKind::Genuine;
  const std::vector<eval::AttemptRecord> run = Attempts("2 2 2 2 2 2 1");
  policy.attemptsPerTransaction = 0;
  EXPECT_EQ(eval::Compute(run, policy).attemptsPerTransaction, 1);
  policy.attemptsPerTransaction = 9;
  const eval::StandardFigures five = eval::Compute(run, policy);
  EXPECT_EQ(five.attemptsPerTransaction, 5);
  // [2 2 2 2 2] rejected, then [2 1] accepted.
  EXPECT_EQ(five.transactions, 2u);
  EXPECT_EQ(five.frr->events, 1u);

  policy.attemptsPerTransaction = 1;
  const eval::StandardFigures empty = eval::Compute({}, policy);
  EXPECT_EQ(empty.attempts, 0u);
  EXPECT_TRUE(std::isnan(empty.fta->value));
  EXPECT_EQ(empty.frr->trials, 0u);
  EXPECT_FALSE(empty.frrFromAttempts.has_value());
  // Every attempt a failure to acquire: FRR is the FTA.
  const eval::StandardFigures noFinger = eval::Compute(Attempts("7 7"), policy);
  EXPECT_EQ(noFinger.frrFromAttempts, 1.0);
  EXPECT_EQ(noFinger.frr->events, 2u);
}

}  // namespace

namespace {

// Each attempt's transaction and outcome as the CSV gives them: a transaction ends at
// its first accept or after N attempts; the undecided end of a run is in none.
TEST(StandardFigures, EachAttemptKnowsItsTransactionAndOutcome) {
  const struct {
    RunKind kind;
    int perTransaction;
    std::optional<std::string> expected;
    const char* attempts;
    std::vector<std::uint32_t> transactions;
    std::vector<std::string_view> outcomes;
  } cases[] = {
      {RunKind::Genuine, 3, {}, "2 7 1 2 2 2 2", {1, 1, 1, 2, 2, 2, 0},
       {"non-match", "fta", "match", "non-match", "non-match", "non-match", "non-match"}},
      {RunKind::Impostor, 1, {}, "2 1 18", {1, 2, 3}, {"non-match", "match", "fta"}},
      {RunKind::Identification, 2, "77", "1:78 2 1:77 2", {1, 2, 2, 0}, {"other-id", "no-id", "expected-id", "no-id"}},
      {RunKind::Identification, 1, {}, "1:77 2", {1, 2}, {"other-id", "no-id"}},
      {RunKind::Captures, 1, {}, "1 7", {0, 0}, {"image", "fta"}},
      {RunKind::Enrolment, 1, {}, "1 2", {0, 0}, {"enrolled", "fte"}},
  };
  for (const auto& c : cases) {
    eval::Policy policy;
    policy.kind = c.kind;
    policy.attemptsPerTransaction = c.perTransaction;
    policy.expectedId = c.expected;
    const std::vector<eval::AttemptRecord> run = Attempts(c.attempts);
    EXPECT_EQ(eval::TransactionNumbers(run, policy), c.transactions) << c.attempts;
    for (std::size_t i = 0; i < run.size(); ++i) EXPECT_EQ(eval::OutcomeName(run[i], policy), c.outcomes[i]) << c.attempts;
  }
}

// An attempt during which a window of the tool was open keeps its counts and leaves the
// times, as a warm-up attempt does; the figures say how many each rule left out.
TEST(StandardFigures, UserActionLeavesTheTimesOnly) {
  std::vector<eval::AttemptRecord> run = Attempts("1 2 1 1");
  run[0].totalMs = 50;
  run[1].totalMs = 7000;
  run[1].userAction = true;
  run[2].totalMs = 200;
  run[3].totalMs = 300;
  eval::Policy policy;
  policy.kind = RunKind::Genuine;
  policy.warmUpAttempts = 1;
  const eval::StandardFigures f = eval::Compute(run, policy);
  EXPECT_EQ(f.fnmr->events, 1u);
  EXPECT_EQ(f.fnmr->trials, 4u);
  EXPECT_EQ(f.warmUpAttempts, 1u);
  EXPECT_EQ(f.userActionAttempts, 1u);
  EXPECT_EQ(f.totalMs.count, 2u);
  EXPECT_DOUBLE_EQ(f.totalMs.max, 300);
  EXPECT_FALSE(eval::InTimes(0, run[0], policy));
  EXPECT_FALSE(eval::InTimes(1, run[1], policy));
  EXPECT_TRUE(eval::InTimes(2, run[2], policy));
  const std::string text = eval::FiguresText(f, {});
  EXPECT_NE(text.find("times leave out: 0 failures to acquire, 1 warm-up, 1 more during user action\n"),
            std::string::npos)
      << text;
}

}  // namespace

namespace {

// A crew presented round robin: the attempts of one finger form its transactions even
// with other fingers' attempts between them, and a security level starts new ones.
TEST(StandardFigures, CrewTransactionsFormPerFingerAndLevel) {
  // Fingers A (subject 0) and B (subject 1) in turn: A fails twice then matches, B
  // matches at once each time; N = 2.
  std::vector<eval::AttemptRecord> run = Attempts("2 1 2 1 1 1");
  for (std::size_t i = 0; i < run.size(); ++i) {
    run[i].subject = static_cast<std::int32_t>(i % 2);
    run[i].finger = 0;
    run[i].id = i % 2 == 0 ? "10" : "20";
  }
  eval::Policy policy;
  policy.kind = RunKind::Genuine;
  policy.attemptsPerTransaction = 2;
  EXPECT_EQ(eval::TransactionNumbers(run, policy), (std::vector<std::uint32_t>{2, 1, 2, 3, 4, 5}));
  const eval::StandardFigures f = eval::Compute(run, policy);
  EXPECT_EQ(f.transactions, 5u);
  EXPECT_EQ(f.frr->events, 1u) << "A's first transaction ends after two non-matches";

  // The same attempts at two levels: a transaction never spans them.
  // A's first attempt alone at level 3 stays undecided; at level 5 its next two form one.
  for (std::size_t i = 0; i < run.size(); ++i) run[i].securityLevel = i == 0 ? 3 : 5;
  EXPECT_EQ(eval::TransactionNumbers(run, policy), (std::vector<std::uint32_t>{0, 1, 3, 2, 3, 4}));
}

// Identification of a crew: each finger is expected under its own ID or none, so one run
// gives FNIR over the enrolled fingers and FPIR over the others.
TEST(StandardFigures, CrewIdentificationTakesEachFingersExpectedId) {
  // Subject 0 enrolled as 77: identified, missed, identified as 78. Subject 1 not
  // enrolled: nothing, then identified as 77.
  std::vector<eval::AttemptRecord> run = Attempts("1:77 2 1:78 2 1:77");
  const std::int32_t subjects[] = {0, 0, 0, 1, 1};
  for (std::size_t i = 0; i < run.size(); ++i) {
    run[i].subject = subjects[i];
    run[i].finger = 0;
  }
  eval::Policy policy;
  policy.kind = RunKind::Identification;
  policy.expectedIdOf = [](const eval::AttemptRecord& a) {
    return a.subject == 0 ? std::optional<std::string>("77") : std::nullopt;
  };
  const eval::StandardFigures f = eval::Compute(run, policy);
  EXPECT_EQ(f.fnir->events, 2u);
  EXPECT_EQ(f.fnir->trials, 3u);
  EXPECT_EQ(f.fpir->events, 1u);
  EXPECT_EQ(f.fpir->trials, 2u);
  EXPECT_EQ(f.identificationErrorsPerComparison->events, 3u);
  EXPECT_EQ(eval::OutcomeName(run[4], policy), "other-id");

  // The CSV names each attempt's subject, finger and expected ID from the crew.
  files::Crew crew;
  crew.subjects = {{"Ana", {{"right index", std::string("77"), {}, 2}}}, {"Ben", {{"left thumb", {}, {}, 3}}}};
  const std::string csv = eval::AttemptsCsv(run, policy, "R", "unused", {}, &crew);
  EXPECT_NE(csv.find(",identification,77,right index,1,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",other-id,5,0,0,Ben,,not enrolled\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",no-id,2,0,0,Ana,,77\n"), std::string::npos) << csv;
}

// A sweep's operating points: per level, the genuine attempts' FNMR against the impostor
// attempts' FMR; a level only one side has gives none.
TEST(StandardFigures, SweepPointsPairTheLevelsOfBothRuns) {
  std::vector<eval::AttemptRecord> genuine = Attempts("2 1 1 1 1 1");
  std::vector<eval::AttemptRecord> impostor = Attempts("1 2 2 2 2 2");
  for (std::size_t i = 0; i < genuine.size(); ++i) {
    genuine[i].securityLevel = static_cast<std::int16_t>(i < 2 ? 3 : i < 4 ? 5 : 9);
    impostor[i].securityLevel = static_cast<std::int16_t>(i < 2 ? 3 : i < 4 ? 5 : 7);
  }
  eval::Policy g, im;
  g.kind = RunKind::Genuine;
  im.kind = RunKind::Impostor;
  const std::vector<eval::OperatingPoint> points = eval::SweepPoints(genuine, g, impostor, im);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].level, 3);
  EXPECT_EQ(points[0].fnmr.events, 1u);
  EXPECT_EQ(points[0].fmr.events, 1u);
  EXPECT_EQ(points[1].level, 5);
  EXPECT_EQ(points[1].fnmr.events, 0u);
  EXPECT_EQ(points[1].fmr.events, 0u);
  EXPECT_EQ(points[1].fmr.trials, 2u);
}

}  // namespace
