// The simulator as the subject of an evaluation run: the matcher's false rejects and
// false accepts and how the security levels trade them, failures to acquire and to enrol,
// jittered capture and match times and the image quality per capture, all drawn from
// the seed and driven in virtual time.

#include "sim_fixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace modsim {
namespace {

using namespace simtest;

// Comparisons per rate measured.
constexpr int kRuns = 2000;

SimConfig Evaluated(std::uint64_t seed, const std::function<void(SimConfig&)>& change) {
  SimConfig c = WithUsers();
  c.seed = seed;
  change(c);
  return c;
}

// What an answer said, to compare whole runs.
struct Answer {
  std::uint32_t command, result, param2;
  Bytes data;
  bool operator==(const Answer&) const = default;
};

double Fraction(const std::vector<Answer>& answers, std::uint32_t result) {
  const auto n = std::count_if(answers.begin(), answers.end(), [&](const Answer& a) { return a.result == result; });
  return static_cast<double>(n) / static_cast<double>(answers.size());
}

// The IDs of WithUsers() as identification data carries them: 10 bytes, NUL-padded.
std::set<std::string> EnrolledIds() { return {"1001", "1002", "ABCDEFGHIJ", "9"}; }
std::string IdIn(const Bytes& data) {
  const auto end = std::find(data.begin(), data.begin() + std::min<std::size_t>(10, data.size()), std::uint8_t{0});
  return std::string(data.begin(), end);
}

// Whether `p` lies within the Wilson score interval of `k` events in `n` trials: 95 %
// by default; `z` widens it for a table of many checks, so that the chance of one
// miss over the whole table stays near 5 %.
constexpr double kZ95 = 1.959963984540054;
bool WithinWilson(int k, int n, double p, double z = kZ95) {
  const double nn = static_cast<double>(n);
  const double phat = static_cast<double>(k) / nn;
  const double denominator = 1 + z * z / nn;
  const double centre = (phat + z * z / (2 * nn)) / denominator;
  const double half = z * std::sqrt(phat * (1 - phat) / nn + z * z / (4 * nn * nn)) / denominator;
  return p >= centre - half - 1e-12 && p <= centre + half + 1e-12;
}

class Evaluation : public Users {
 protected:
  // The answer to `request` with `finger` on the sensor, however long the module's
  // capture and matcher take: time moves on to whatever the module does next.
  Answer Run(const Bytes& request, int finger) {
    sim->PlaceFinger(finger, now);
    auto replies = Ask(request);
    while (replies.empty()) {
      const auto next = sim->NextDeadline();
      if (!next) break;
      replies = Advance(std::max<Millis>(1, *next - now));
    }
    EXPECT_EQ(replies.size(), 1u);
    if (replies.empty()) return {};
    return Answer{replies[0].command, replies[0].param1, replies[0].param2, replies[0].data};
  }
  // As Run, with the virtual time the answer took.
  Answer Timed(const Bytes& request, int finger, Millis& took) {
    const Millis asked = now;
    const Answer a = Run(request, finger);
    took = now - asked;
    return a;
  }
  void EnterMaster() { ASSERT_EQ(Ask(Request(0x2F, 2, 0, Pw("dev")))[0].param1, 1u); }
  std::vector<Answer> Runs(const Bytes& request, int finger, int n = kRuns) {
    std::vector<Answer> out;
    for (int i = 0; i < n; ++i) out.push_back(Run(request, finger));
    return out;
  }
  // The quality GetProgress reports for the last capture; 0 when it answers that the
  // print was blank.
  int Quality() {
    const auto reply = Ask(Request(0x68));
    EXPECT_EQ(reply.size(), 1u);
    if (reply.empty()) return -1;
    EXPECT_TRUE(reply[0].param1 == 1 || reply[0].param1 == 2) << reply[0].param1;
    return reply[0].param1 == 1 ? static_cast<int>(reply[0].param2) : 0;
  }
  std::vector<int> CaptureQualities(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(Run(Request(0x63), 1).result, 1u);
      out.push_back(Quality());
    }
    return out;
  }
};

const Bytes kVerify1001 = Request(0x11, 0, 0, Id("1001"));
const Bytes kIdentify = Request(0x12, 1);

TEST_F(Evaluation, GenuineComparisonsAreRejectedAtTheSetRate) {
  struct Case {
    const char* what;
    std::uint64_t seed;
    double frr;
    const Bytes& request;
    double low, high;
  };
  const Case cases[] = {
      {"verify", 1, 0.1, kVerify1001, 0.07, 0.13},
      {"verify", 2024, 0.1, kVerify1001, 0.07, 0.13},
      {"verify", 7, 0.3, kVerify1001, 0.26, 0.34},
      {"identify", 5, 0.1, kIdentify, 0.07, 0.13},
      {"verify", 3, 0, kVerify1001, 0, 0},
      {"verify", 4, 1, kVerify1001, 1, 1},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.what) + " seed " + std::to_string(c.seed) + " frr " + std::to_string(c.frr);
    Make(Evaluated(c.seed, [&](SimConfig& s) { s.frr = c.frr; }));
    const auto answers = Runs(c.request, 1);
    const double rejected = Fraction(answers, 2);
    EXPECT_GE(rejected, c.low) << what;
    EXPECT_LE(rejected, c.high) << what;
    // The rest are the true match: user 1001, finger 1 in slot 0. A rejection names no one.
    for (const Answer& a : answers) {
      ASSERT_TRUE(a.result == 1 || a.result == 2) << what << ": " << a.result;
      ASSERT_EQ(a.param2, 0u) << what;
      if (a.command == 0x12) {
        ASSERT_EQ(IdIn(a.data), a.result == 1 ? "1001" : "") << what;
      }
    }
  }
}

TEST_F(Evaluation, ImpostorComparisonsAreAcceptedAtTheSetRate) {
  struct Case {
    const char* what;
    std::uint64_t seed;
    double far;
    const Bytes& request;
    int finger;  // enrolled by nobody, or by another user than the one claimed
    double low, high;
  };
  const Case cases[] = {
      {"verify, finger of nobody", 1, 0.05, kVerify1001, 40, 0.03, 0.07},
      {"verify, another user's finger", 9, 0.05, kVerify1001, 3, 0.03, 0.07},
      {"verify", 11, 0.2, kVerify1001, 40, 0.17, 0.23},
      {"identify", 2, 0.05, kIdentify, 40, 0.03, 0.07},
      {"identify", 6, 0, kIdentify, 40, 0, 0},
      {"identify", 8, 1, kIdentify, 40, 1, 1},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.what) + " seed " + std::to_string(c.seed) + " far " + std::to_string(c.far);
    Make(Evaluated(c.seed, [&](SimConfig& s) { s.far = c.far; }));
    const auto answers = Runs(c.request, c.finger);
    const double accepted = Fraction(answers, 1);
    EXPECT_GE(accepted, c.low) << what;
    EXPECT_LE(accepted, c.high) << what;
    std::set<std::string> found;
    for (const Answer& a : answers) {
      ASSERT_TRUE(a.result == 1 || a.result == 2) << what << ": " << a.result;
      if (a.result != 1) continue;
      if (a.command == 0x11) {
        // The claimed user, one of its two slots.
        ASSERT_TRUE(a.param2 == 0 || a.param2 == 2) << what << ": " << a.param2;
      } else {
        ASSERT_EQ(a.data.size(), 12u) << what;
        ASSERT_EQ(EnrolledIds().count(IdIn(a.data)), 1u) << what << ": " << IdIn(a.data);
        found.insert(IdIn(a.data));
      }
    }
    if (c.far == 1) {
      EXPECT_EQ(found, EnrolledIds()) << what << ": any enrolled user may be taken";
    }
  }
}

TEST_F(Evaluation, TheSameSeedGivesTheSameRun) {
  // Genuine and impostor verifications and identifications in turn.
  const auto run = [&](std::uint64_t seed, Millis captureJitter) {
    Make(Evaluated(seed, [&](SimConfig& s) {
      s.frr = 0.1;
      s.far = 0.05;
      s.captureJitterMs = captureJitter;
    }));
    std::vector<Answer> answers;
    for (int i = 0; i < kRuns / 4; ++i) {
      answers.push_back(Run(kVerify1001, 1));
      answers.push_back(Run(kVerify1001, 40));
      answers.push_back(Run(kIdentify, 5));
      answers.push_back(Run(kIdentify, 40));
    }
    return answers;
  };
  const auto first = run(17, 0);
  EXPECT_EQ(run(17, 0), first);
  EXPECT_NE(run(18, 0), first);
  // The verdicts have a stream of their own: times drawn alongside do not move them.
  EXPECT_EQ(run(17, 100), first);
}

TEST_F(Evaluation, EachLiveComparisonHasTheMatchersErrorsAndNothingElse) {
  struct Case {
    const char* what;
    double frr, far;
    Bytes request;
    int finger;
    std::uint32_t result;
  };
  Make(WithUsers());
  const Bytes template1 = TemplateOf(1, 1);
  const Case cases[] = {
      {"verify genuine, always rejected", 1, 0, kVerify1001, 2, 2},
      {"verify genuine, accepted whatever the false accepts", 0, 1, kVerify1001, 2, 1},
      {"verify impostor, always accepted", 0, 1, kVerify1001, 40, 1},
      {"verify unknown ID", 0, 1, Request(0x11, 0, 0, Id("1003")), 40, 5},
      {"identify genuine, always rejected", 1, 0, kIdentify, 6, 2},
      {"identify impostor, always accepted", 0, 1, kIdentify, 40, 1},
      {"instant match genuine, always rejected", 1, 0, Request(0x15, 1, 0, template1), 1, 2},
      {"instant match impostor, always accepted", 0, 1, Request(0x15, 1, 0, template1), 2, 1},
      // Passwords and templates from the host are compared exactly.
      {"password", 1, 1, Request(0x11, 1, 0, Join(Id("1001"), Pw("secret"))), 40, 1},
      {"wrong password", 1, 1, Request(0x11, 1, 0, Join(Id("1001"), Pw("secreT"))), 40, 2},
      {"instant verify", 1, 0, Request(0x18, 0, 0, Join(Id("1001"), template1)), 40, 1},
      {"instant verify, another's template", 0, 1, Request(0x18, 0, 0, Join(Id("1002"), template1)), 40, 2},
      {"instant identify", 1, 0, Request(0x19, 1, 0, template1), 40, 1},
  };
  for (const Case& c : cases) {
    Make(Evaluated(1, [&](SimConfig& s) {
      s.frr = c.frr;
      s.far = c.far;
    }));
    EXPECT_EQ(Run(c.request, c.finger).result, c.result) << c.what;
  }
  // Auto-On identifies each placement with the same matcher.
  struct AutoCase {
    double frr, far;
    int finger;
    std::uint32_t result;
  };
  for (const AutoCase c : {AutoCase{1, 0, 1, 2}, AutoCase{0, 1, 40, 1}, AutoCase{0, 0, 40, 2}}) {
    Make(Evaluated(1, [&](SimConfig& s) {
      s.frr = c.frr;
      s.far = c.far;
    }));
    ASSERT_EQ(Ask(Request(0x1A, 1))[0].param1, 1u);
    sim->PlaceFinger(c.finger, now);
    const auto report = Advance(250);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].command, 0x1Bu);
    EXPECT_EQ(report[0].param1, c.result) << "finger " << c.finger;
    EXPECT_EQ(report[0].data.size(), c.result == 1 ? 11u : 0u);
  }
}

TEST_F(Evaluation, CaptureAndMatchTimesVaryWithinTheirBounds) {
  Make(Evaluated(3, [](SimConfig& s) {
    s.captureTimeMs = 200;
    s.captureJitterMs = 50;
    s.matchTimeMs = 80;
    s.matchJitterMs = 100;  // more than the time: clipped at 0
  }));
  sim->PlaceFinger(1, now);
  std::vector<Millis> captures, matches;
  for (int i = 0; i < 300; ++i) {
    const Millis asked = now;
    auto replies = Ask(kVerify1001);
    // Step through virtual time a millisecond at a time: the capture ends when the
    // module is no longer capturing, the comparison when the answer is out.
    std::optional<Millis> captured;
    for (int ms = 0; replies.empty() && ms < 1000; ++ms) {
      if (!captured && !sim->Busy()) captured = now - asked;
      replies = Advance(1);
    }
    if (!captured) captured = now - asked;
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].param1, 1u);
    captures.push_back(*captured);
    matches.push_back(now - asked - *captured);
  }
  const auto [cmin, cmax] = std::minmax_element(captures.begin(), captures.end());
  const auto [mmin, mmax] = std::minmax_element(matches.begin(), matches.end());
  EXPECT_GE(*cmin, 150);
  EXPECT_LE(*cmax, 250);
  EXPECT_GE(*mmin, 0);
  EXPECT_LE(*mmax, 180);
  // Spread over their ranges, not stuck at one value.
  EXPECT_LT(*cmin, 165);
  EXPECT_GT(*cmax, 235);
  EXPECT_GT(*mmax, 165);
  EXPECT_NE(std::find(matches.begin(), matches.end(), 0), matches.end()) << "never below 0, sometimes at it";
  EXPECT_GT(std::set<Millis>(captures.begin(), captures.end()).size(), 50u);

  // While the matcher works the module is busy: a status request waits behind the verdict.
  Make(Evaluated(3, [](SimConfig& s) { s.matchTimeMs = 500; }));
  sim->PlaceFinger(1, now);
  EXPECT_TRUE(Ask(kVerify1001).empty());
  EXPECT_TRUE(Advance(250).empty());
  EXPECT_TRUE(Ask(Request(0x62)).empty());
  EXPECT_TRUE(Advance(499).empty());
  const auto both = Advance(1);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].command, 0x11u);
  EXPECT_EQ(both[1].command, 0x62u);
  EXPECT_EQ(both[1].param2, 1u) << "busy";
  EXPECT_EQ(Ask(Request(0x62))[0].param2, 0u) << "idle once the verdict is out";
}

TEST_F(Evaluation, QualityIsDrawnPerCaptureWithinItsRange) {
  Make(WithUsers());
  const int measured = CaptureQualities(1)[0];
  ASSERT_GT(measured, 30);
  struct Case {
    std::optional<int> base;  // none: the print's measured quality
    double spread;
    int low, high;  // GetProgress's answers, 0 for a blank print
  };
  const Case cases[] = {
      {60, 30, 30, 90},
      {95, 20, 75, 100},  // clipped at 100
      {8, 20, 0, 28},     // now and then below 5: blank
      {std::nullopt, 10, measured - 10, std::min(100, measured + 10)},
  };
  for (const Case& c : cases) {
    const std::string what = (c.base ? std::to_string(*c.base) : "measured") + " +- " + std::to_string(c.spread);
    Make(Evaluated(5, [&](SimConfig& s) {
      s.quality = c.base;
      s.qualitySpread = c.spread;
    }));
    const auto qualities = CaptureQualities(400);
    const auto [low, high] = std::minmax_element(qualities.begin(), qualities.end());
    EXPECT_GE(*low, c.low) << what;
    EXPECT_LE(*high, c.high) << what;
    // Both ends are reached and most values in between.
    EXPECT_LE(*low, c.low + 3) << what;
    EXPECT_GE(*high, c.high - 3) << what;
    EXPECT_GT(std::set<int>(qualities.begin(), qualities.end()).size(), static_cast<std::size_t>(c.high - c.low) / 2)
        << what;
  }
}

TEST_F(Evaluation, QualityDriftsOverARun) {
  Make(Evaluated(5, [](SimConfig& s) {
    s.quality = 80;
    s.qualitySpread = 5;
    s.qualityDrift = -0.05;  // a window slowly getting dirty
  }));
  const auto qualities = CaptureQualities(600);
  const auto mean = [&](std::size_t from) {
    return std::accumulate(qualities.begin() + static_cast<std::ptrdiff_t>(from),
                           qualities.begin() + static_cast<std::ptrdiff_t>(from + 100), 0.0) /
           100;
  };
  // 80 - 0.05 x 50 at first, 80 - 0.05 x 550 at the end.
  EXPECT_NEAR(mean(0), 77.5, 1.5);
  EXPECT_NEAR(mean(500), 52.5, 1.5);

  // Drift without bounds stays within 1..100; a blank print fails the comparison.
  for (const double drift : {-5.0, 5.0}) {
    Make(Evaluated(5, [&](SimConfig& s) {
      s.quality = 50;
      s.qualityDrift = drift;
    }));
    const auto q = CaptureQualities(30);
    EXPECT_EQ(q.back(), drift > 0 ? 100 : 0) << drift;
    sim->TakeEvents();
    EXPECT_EQ(Run(kVerify1001, 1).result, drift > 0 ? 1u : 2u) << drift;
    EXPECT_EQ(HasEvent("verify finger 1 blank print -> 2"), drift < 0) << drift;
  }
}

TEST_F(Evaluation, SecurityLevelsTradeFalseMatchesForFalseNonMatches) {
  // The model: the configured rates at the factory level, monotone over 1..9, clamped.
  const auto at = [](double frr, double far, int level) { return Matcher::RatesAt(frr, far, level, 5); };
  EXPECT_DOUBLE_EQ(at(0.05, 0.02, 5).fnmr, 0.05);
  EXPECT_DOUBLE_EQ(at(0.05, 0.02, 5).fmr, 0.02);
  for (int level = 1; level < 9; ++level) {
    EXPECT_LT(at(0.05, 0.02, level + 1).fmr, at(0.05, 0.02, level).fmr) << level;
    EXPECT_GT(at(0.05, 0.02, level + 1).fnmr, at(0.05, 0.02, level).fnmr) << level;
    EXPECT_LE(at(0.5, 0.5, level + 1).fmr, at(0.5, 0.5, level).fmr) << level;
    EXPECT_GE(at(0.5, 0.5, level + 1).fnmr, at(0.5, 0.5, level).fnmr) << level;
    EXPECT_EQ(at(0, 0, level).fmr, 0) << level;
    EXPECT_EQ(at(0, 0, level).fnmr, 0) << level;
  }
  EXPECT_EQ(at(0.5, 0.5, 1).fmr, 1);
  EXPECT_EQ(at(0.5, 0.5, 9).fnmr, 1);

  // Measured: each kind of comparison at the level in force for it. Verification by the
  // claimed user's own level when set, else option 0x30; identification by option 0x31.
  constexpr double kFrr = 0.05, kFar = 0.05;
  constexpr int kEach = 1500;
  struct Case {
    const char* what;
    std::uint32_t option;  // set to `level` through SetSystemOption
    int level;
    int userLevel;  // 1001's own level, 0: none
    int ruling;     // the level the comparisons run at
    int reference;  // that kind's factory level
    const Bytes& request;
  };
  const Case cases[] = {
      {"verify", 0x30, 1, 0, 1, 5, kVerify1001},
      {"verify", 0x30, 3, 0, 3, 5, kVerify1001},
      {"verify", 0x30, 5, 0, 5, 5, kVerify1001},
      {"verify", 0x30, 7, 0, 7, 5, kVerify1001},
      {"verify", 0x30, 9, 0, 9, 5, kVerify1001},
      {"verify, the user's own level wins", 0x30, 1, 8, 8, 5, kVerify1001},
      {"identify", 0x31, 2, 0, 2, 6, kIdentify},
      {"identify", 0x31, 6, 0, 6, 6, kIdentify},
      {"identify", 0x31, 9, 0, 9, 6, kIdentify},
      {"identify ignores the verification level", 0x30, 9, 0, 6, 6, kIdentify},
  };
  // Two rates in each of the ten cases: 95 % over the twenty checks together
  // (Bonferroni: 0.05 / 20 per check).
  constexpr double kZTable = 3.023;
  int lastFnmr = -1, lastFmr = kEach + 1;
  for (const Case& c : cases) {
    const std::string what = std::string(c.what) + " at level " + std::to_string(c.level);
    Make(Evaluated(31, [&](SimConfig& s) {
      s.frr = kFrr;
      s.far = kFar;
      s.users[0].securityLevel = c.userLevel;
    }));
    EnterMaster();
    ASSERT_EQ(Ask(Request(0x4C, c.option, static_cast<std::uint32_t>(c.level)))[0].param1, 1u) << what;
    ASSERT_EQ(Ask(Request(0x26))[0].param1, 1u) << what;
    const auto genuine = Runs(c.request, 1, kEach);
    const auto impostor = Runs(c.request, 40, kEach);
    const int rejected = static_cast<int>(Fraction(genuine, 2) * kEach + 0.5);
    const int accepted = static_cast<int>(Fraction(impostor, 1) * kEach + 0.5);
    const Matcher::Rates expected = Matcher::RatesAt(kFrr, kFar, c.ruling, c.reference);
    EXPECT_TRUE(WithinWilson(rejected, kEach, expected.fnmr, kZTable)) << what << ": " << rejected << " rejected";
    EXPECT_TRUE(WithinWilson(accepted, kEach, expected.fmr, kZTable)) << what << ": " << accepted << " accepted";
    // Along the plain verification levels the measured rates move one way each.
    if (c.option == 0x30 && c.userLevel == 0 && c.request == kVerify1001) {
      EXPECT_GE(rejected, lastFnmr) << what;
      EXPECT_LE(accepted, lastFmr) << what;
      lastFnmr = rejected;
      lastFmr = accepted;
    }
  }
}

TEST_F(Evaluation, FailuresToAcquireTimeOutAtTheSetRate) {
  struct Case {
    const char* what;
    std::uint64_t seed;
    double fta;
    Bytes request;
    int n;
    const char* eventFor;  // what the time-out's event line names
  };
  const Case cases[] = {
      {"verify", 1, 0.1, kVerify1001, kRuns, " for verify"},
      {"identify", 2, 0.3, kIdentify, kRuns, " for identify"},
      {"get-template", 3, 0.2, Request(0x16, 1), 600, " for get-template"},
      {"get-image", 4, 0.2, Request(0x63), 300, ""},
      {"verify, none", 5, 0, kVerify1001, 300, " for verify"},
      {"verify, every one", 6, 1, kVerify1001, 50, " for verify"},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.what) + " fta " + std::to_string(c.fta);
    Make(Evaluated(c.seed, [&](SimConfig& s) { s.fta = c.fta; }));
    int timedOut = 0;
    std::vector<std::uint32_t> results;
    for (int i = 0; i < c.n; ++i) {
      // The finger lies on the sensor all along: a failure to acquire does not see it.
      Millis took = 0;
      const Answer a = Timed(c.request, 1, took);
      results.push_back(a.result);
      if (a.result == 7) {
        ++timedOut;
        ASSERT_EQ(took, 5000) << what << ": after the capture time-out";
        ASSERT_TRUE(HasEvent(std::string("capture timeout") + c.eventFor + " (failure to acquire)")) << what;
      } else {
        ASSERT_EQ(a.result, 1u) << what;
        ASSERT_EQ(took, 250) << what;
        sim->TakeEvents();
        // GetImage sends its image in blocks: take the rest before the next capture.
        while (!sim->TakeOutput(now).empty() || sim->NextDeadline()) Advance(1000);
      }
    }
    EXPECT_TRUE(WithinWilson(timedOut, c.n, c.fta)) << what << ": " << timedOut << " of " << c.n;
    // The same seed fails the same captures.
    if (c.seed == 1) {
      Make(Evaluated(c.seed, [&](SimConfig& s) { s.fta = c.fta; }));
      for (int i = 0; i < c.n; ++i) ASSERT_EQ(Run(c.request, 1).result, results[static_cast<std::size_t>(i)]) << i;
    }
  }
}

TEST_F(Evaluation, FailuresToEnrolAreRefusedAsPoorScansAtTheSetRate) {
  const auto newUser = [](int i) { return Join(Id("U" + std::to_string(i)), Pw("pw")); };
  struct Case {
    double fte;
    int n;
  };
  for (const Case c : {Case{0.25, 600}, Case{0, 100}, Case{1, 30}}) {
    const std::string what = "fte " + std::to_string(c.fte);
    Make(Evaluated(13, [&](SimConfig& s) { s.fte = c.fte; }));
    EnterMaster();
    int failed = 0;
    for (int i = 0; i < c.n; ++i) {
      ASSERT_EQ(Run(Request(0x33, 0, 0, newUser(i)), 11).result, 1u) << what << ": the first scan is taken";
      sim->TakeEvents();
      const Answer second = Run(Request(0x33, 0, 1), 11);
      const bool stored = std::any_of(sim->Users().begin(), sim->Users().end(),
                                      [&](const User& u) { return u.id == "U" + std::to_string(i); });
      if (second.result == 2) {
        ++failed;
        ASSERT_FALSE(stored) << what << ": nobody is stored";
        ASSERT_TRUE(HasEvent("register U" + std::to_string(i) + " step 1 finger 11 -> 2 (failure to enrol)")) << what;
        // The registration is over: a further scan has nothing to follow.
        ASSERT_EQ(Run(Request(0x33, 0, 1), 11).result, 9u) << what;
      } else {
        ASSERT_EQ(second.result, 1u) << what;
        ASSERT_TRUE(stored) << what;
      }
    }
    EXPECT_TRUE(WithinWilson(failed, c.n, c.fte)) << what << ": " << failed << " of " << c.n;
    EXPECT_EQ(sim->Users().size(), static_cast<std::size_t>(4 + c.n - failed)) << what;
  }
}

}  // namespace
}  // namespace modsim
