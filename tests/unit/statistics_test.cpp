// The figures of an evaluation run: Wilson intervals, percentiles, histograms and the
// accumulated run with its summary text.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "eval/histogram.h"
#include "eval/run_statistics.h"
#include "eval/statistics.h"

namespace {

// Stands for a missing time or quality and for an invalid histogram value; kInf for values past
// any finite range.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// getline drops each '\n', so text ending in a newline gives no empty last element and the summary
// can be compared line by line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each case is checked to within 1e-6; 0 of 0 trials is expected to give the whole range 0 to 1.
TEST(WilsonInterval, KnownAnswers) {
  // Expected ends worked out independently from the closed form at z = 1.959963984540054.
  const struct {
    std::uint64_t successes, trials;
    double low, high;
  } cases[] = {
      {0, 10, 0.0, 0.277532800},
      {10, 10, 0.722467200, 1.0},
      {5, 10, 0.236593091, 0.763406909},
      {81, 100, 0.722211546, 0.874852485},
      {1, 3, 0.061491945, 0.792340399},
      {0, 1, 0.0, 0.793450686},
      {9999, 10000, 0.999433731, 0.999982347},
      {0, 0, 0.0, 1.0},
  };
  for (const auto& c : cases) {
    const eval::Interval i = eval::WilsonInterval(c.successes, c.trials);
    EXPECT_NEAR(i.low, c.low, 1e-6) << c.successes << "/" << c.trials;
    EXPECT_NEAR(i.high, c.high, 1e-6) << c.successes << "/" << c.trials;
  }
}

TEST(WilsonInterval, EndsAreExactAtNoneAndAllAndNeverLeaveZeroToOne) {
  for (std::uint64_t n : {1u, 2u, 7u, 1000u, 10000u}) {
    // At 0 successes the low end and at n of n the high end must be exactly 0 and 1, not values
    // rounded near them.
    EXPECT_EQ(eval::WilsonInterval(0, n).low, 0.0) << n;
    EXPECT_EQ(eval::WilsonInterval(n, n).high, 1.0) << n;
  }
  // More successes than trials are taken as all of them; a wide z stays within [0, 1].
  EXPECT_EQ(eval::WilsonInterval(12, 10).low, eval::WilsonInterval(10, 10).low);
  // z = 50 makes the raw Wilson ends fall far outside [0, 1], so this checks the clamping.
  const eval::Interval wide = eval::WilsonInterval(1, 2, 50);
  EXPECT_GE(wide.low, 0.0);
  EXPECT_LE(wide.high, 1.0);
  // The sign of z does not matter.
  EXPECT_EQ(eval::WilsonInterval(3, 10, -eval::kZ95).low, eval::WilsonInterval(3, 10).low);
}

TEST(Percentile, LinearBetweenClosestRanks) {
  const std::vector<double> one{42};
  const std::vector<double> two{10, 20};
  const std::vector<double> four{1, 2, 3, 4};
  const std::vector<double> five{1, 2, 3, 4, 10};
  const struct {
    const std::vector<double>* data;
    double p;
    double expected;
  } cases[] = {
      {&one, 0, 42},     {&one, 50, 42},   {&one, 95, 42},   {&one, 100, 42}, {&two, 0, 10},
      {&two, 50, 15},    {&two, 95, 19.5}, {&two, 100, 20},  {&four, 0, 1},   {&four, 50, 2.5},
      {&four, 95, 3.85}, {&four, 100, 4},  {&five, 0, 1},    {&five, 50, 3},  {&five, 95, 8.8},
      {&five, 100, 10},  {&five, -5, 1},   {&five, 250, 10},  // p clamped to 0..100
  };
  for (const auto& c : cases)
    EXPECT_NEAR(eval::Percentile(*c.data, c.p), c.expected, 1e-12) << "n " << c.data->size() << ", p " << c.p;
}

TEST(Percentile, NoDataOrNoPercentIsNaN) {
  // An empty sample and a NaN percent both give NaN rather than an end value.
  EXPECT_TRUE(std::isnan(eval::Percentile({}, 50)));
  const std::vector<double> data{1, 2};
  EXPECT_TRUE(std::isnan(eval::Percentile(data, kNaN)));
}

TEST(Percentile, InfiniteTopIsReachedOnlyAtItsRank) {
  const std::vector<double> data{1, 2, kInf};
  // Rank 1 lands exactly on 2; interpolating with weight 0 toward the infinite top would give 0 ×
  // ∞ = NaN, so an exact rank must return its value as is.
  EXPECT_EQ(eval::Percentile(data, 50), 2);
  EXPECT_EQ(eval::Percentile(data, 100), kInf);
}

// The NaN is skipped, leaving 100..500 with n 5; p95 rank 3.8 gives 400 + 0.8 × 100 = 480.
TEST(Summarize, UnsortedInputWithoutNaN) {
  const std::vector<double> values{300, kNaN, 100, 200, 400, 500};
  const eval::TimeSummary s = eval::Summarize(values);
  EXPECT_EQ(s.count, 5u);
  EXPECT_DOUBLE_EQ(s.mean, 300);
  EXPECT_DOUBLE_EQ(s.median, 300);
  EXPECT_DOUBLE_EQ(s.p95, 480);
  EXPECT_EQ(s.max, 500);
  // Summarize sorts its own copy, since the caller's vector keeps its order.
  EXPECT_EQ(values[0], 300) << "input left as it was";
}

TEST(Summarize, NothingToSummarize) {
  // Both an empty vector and one holding only NaN must give count 0 and NaN for every figure.
  for (const std::vector<double>& values : {std::vector<double>{}, std::vector<double>{kNaN, kNaN}}) {
    const eval::TimeSummary s = eval::Summarize(values);
    EXPECT_EQ(s.count, 0u);
    EXPECT_TRUE(std::isnan(s.mean) && std::isnan(s.median) && std::isnan(s.p95) && std::isnan(s.max));
  }
}

TEST(Histogram, EachValueGoesToOneCounter) {
  enum Where { Bin, Under, Over, Invalid };
  const struct {
    double value;
    Where where;
    std::size_t bin;
  } cases[] = {
      {0, Bin, 0},
      {9.999, Bin, 0},
      {10, Bin, 1},
      {55, Bin, 5},
      {std::nextafter(100.0, 0.0), Bin, 9},
      {100, Bin, 9},  // the last bin is closed
      {std::nextafter(100.0, 200.0), Over, 0},
      {kInf, Over, 0},
      {-0.001, Under, 0},
      {-kInf, Under, 0},
      {kNaN, Invalid, 0},
  };
  for (const auto& c : cases) {
    // Ten bins of width 10 over [0, 100]; each value must raise exactly one of bin, underflow,
    // overflow or invalid, and Total counts all four.
    eval::Histogram h(0, 100, 10);
    h.Add(c.value);
    std::vector<std::uint64_t> bins(10, 0);
    if (c.where == Bin) bins[c.bin] = 1;
    EXPECT_EQ(h.Bins(), bins) << c.value;
    EXPECT_EQ(h.Underflow(), c.where == Under ? 1u : 0u) << c.value;
    EXPECT_EQ(h.Overflow(), c.where == Over ? 1u : 0u) << c.value;
    EXPECT_EQ(h.Invalid(), c.where == Invalid ? 1u : 0u) << c.value;
    EXPECT_EQ(h.Total(), 1u) << c.value;
  }
}

TEST(Histogram, InexactEdgesAgreeWithTheBins) {
  // Edges such as 0.1 + 0.6 * i / 6 are not exact in binary; a value on an edge belongs
  // to the bin it starts, the value just below to the bin before.
  eval::Histogram h(0.1, 0.7, 6);
  // The outer edges must equal the given ends exactly, whatever rounding the inner edges take.
  EXPECT_EQ(h.Edge(0), 0.1);
  EXPECT_EQ(h.Edge(6), 0.7);
  for (std::size_t i = 1; i < 6; ++i) {
    h.Clear();
    h.Add(h.Edge(i));
    h.Add(std::nextafter(h.Edge(i), 0.0));
    std::vector<std::uint64_t> bins(6, 0);
    bins[i] = 1;
    bins[i - 1] = 1;
    EXPECT_EQ(h.Bins(), bins) << "edge " << i << " = " << h.Edge(i);
  }
}

TEST(Histogram, ClearForgetsEverything) {
  eval::Histogram h(0, 10, 2);
  // -1 is underflow, 1 goes to bin 0, 7 and 10 go to bin 1 (the top is closed), 11 is overflow and
  // NaN is invalid, so Total is 6.
  for (double v : {-1.0, 1.0, 7.0, 10.0, 11.0, kNaN}) h.Add(v);
  EXPECT_EQ(h.Bins(), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(h.Total(), 6u);
  h.Clear();
  EXPECT_EQ(h.Bins(), (std::vector<std::uint64_t>{0, 0}));
  EXPECT_EQ(h.Underflow() + h.Overflow() + h.Invalid() + h.Total(), 0u);
}

TEST(Histogram, RefusesShapesWithoutMeaningfulBins) {
  const struct {
    double low, high;
    std::size_t bins;
  } cases[] = {{0, 100, 0}, {5, 5, 10}, {10, 0, 10}, {kNaN, 1, 10}, {0, kInf, 10}, {-kInf, 0, 10}};
  for (const auto& c : cases)
    EXPECT_THROW(eval::Histogram(c.low, c.high, c.bins), std::invalid_argument)
        << c.low << ".." << c.high << "/" << c.bins;
}

// Ten attempts of a genuine run: seven succeed, two give 8 and one 9; two carry no
// quality; one total time is past the response histogram, one is exactly at its top.
class RunOfTen : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::uint32_t results[] = {1, 1, 8, 1, 1, 9, 8, 1, 1, 1};
    const std::optional<int> qualities[] = {55, 60, std::nullopt, 100, 0, 9, std::nullopt, 10, 99, 72};
    const double captures[] = {200, 210.5, 190, 250, 220, 205, 300, 215.25, 230, 240};
    const double totals[] = {450, 480, 5200, 500, 470, 455, 5000, 465, 490, 520};
    // Timestamps run from 1000 to 5500 in steps of 500, which gives ElapsedMs 4500.
    for (int i = 0; i < 10; ++i) stats.Add({1000 + 500 * i, results[i], qualities[i], captures[i], totals[i]});
  }
  // Google Test builds a fresh fixture for each TEST_F, so Clear in one test does not touch
  // another.
  eval::RunStatistics stats;
};

TEST_F(RunOfTen, CountsAndRates) {
  EXPECT_EQ(stats.Attempts(), 10u);
  EXPECT_EQ(stats.Successes(), 7u);
  EXPECT_EQ(stats.Failures(), 3u);
  EXPECT_EQ(stats.ResultCounts(), (std::map<std::uint32_t, std::uint64_t>{{1, 7}, {8, 2}, {9, 1}}));
  // Outcomes keeps each attempt's result in the order it was added.
  const std::vector<std::uint32_t> outcomes(stats.Outcomes().begin(), stats.Outcomes().end());
  EXPECT_EQ(outcomes, (std::vector<std::uint32_t>{1, 1, 8, 1, 1, 9, 8, 1, 1, 1}));
  EXPECT_EQ(stats.ElapsedMs(), 4500);

  // No attempt of these ended in a comparison: 8 and 9 are failures to compare.
  EXPECT_EQ(stats.Comparisons(), 7u);
  // The 7 comparisons all have result 1, and none has 2, so nothing here is a false rejection.
  EXPECT_EQ(stats.FalseRejectionRate().events, 0u);
  EXPECT_EQ(stats.FalseRejectionRate().trials, 7u);
}

TEST_F(RunOfTen, TimesAndDistributions) {
  const eval::TimeSummary capture = stats.CaptureSummary();
  EXPECT_EQ(capture.count, 10u);
  // The captures sum to 2260.75, giving a mean of 226.075. Sorted, the median falls at rank 4.5,
  // between 215.25 and 220, giving 217.625. p95 is at rank 8.55: 250 + 0.55 × 50 = 277.5.
  EXPECT_DOUBLE_EQ(capture.mean, 226.075);
  EXPECT_DOUBLE_EQ(capture.median, 217.625);
  EXPECT_DOUBLE_EQ(capture.p95, 277.5);
  EXPECT_EQ(capture.max, 300);
  const eval::TimeSummary total = stats.TotalSummary();
  EXPECT_DOUBLE_EQ(total.mean, 1403);
  // The totals sum to 14030 over 10, a mean of 1403. The median is (480 + 490) / 2 = 485. p95 is
  // 5000 + 0.55 × 200 = 5110.
  EXPECT_DOUBLE_EQ(total.median, 485);
  EXPECT_DOUBLE_EQ(total.p95, 5110);
  EXPECT_EQ(total.max, 5200);

  // Qualities 0 and 9 fall in bin 0, 10 in bin 1, 55, 60 and 72 in bins 5 to 7, and 99 and 100 in
  // bin 9; the two nullopt qualities count as absent instead.
  EXPECT_EQ(stats.Quality().Bins(), (std::vector<std::uint64_t>{2, 1, 0, 0, 0, 1, 1, 1, 0, 2}));
  EXPECT_EQ(stats.QualityAbsent(), 2u);
  const eval::Histogram& response = stats.ResponseTime();
  EXPECT_EQ(response.Overflow(), 1u);
  // 450, 455, 465, 470, 480 and 490 land here; 5200 overflows while 5000 stays in the closed last
  // bin.
  EXPECT_EQ(response.Bins()[4], 6u) << "400..499 ms";
  EXPECT_EQ(response.Bins()[5], 2u) << "500..599 ms";
  EXPECT_EQ(response.Bins().back(), 1u) << "5000 ms itself";
}

TEST_F(RunOfTen, SummaryTextLines) {
  const std::string text = eval::SummaryText(stats, "genuine verification");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // The intervals are the Wilson ends of 7/10 and 3/10, so each line mirrors the other: 39.68 =
  // 100 − 60.32.
  const std::vector<std::string> expected{
      "run: genuine verification",
      "attempts: 10",
      "elapsed s: 4.500",
      "result 1: 7",
      "result 8: 2",
      "result 9: 1",
      "successes: 7 of 10, 70.00 % (95 % CI 39.68 % .. 89.22 %)",
      "failures: 3 of 10, 30.00 % (95 % CI 10.78 % .. 60.32 %)",
      "capture ms: n 10, mean 226.1, median 217.6, p95 277.5, max 300.0",
      "total ms: n 10, mean 1403.0, median 485.0, p95 5110.0, max 5200.0",
      "total ms over 5000: 1",
      "quality 0-9 .. 90-100: 2 1 0 0 0 1 1 1 0 2, absent 2, out of range 0",
  };
  EXPECT_EQ(Lines(text), expected);
}

TEST_F(RunOfTen, ClearedRunReadsAsANewOne) {
  stats.Clear();
  const eval::RunStatistics fresh;
  // A cleared run must print exactly what a default-built one prints, under the same name.
  EXPECT_EQ(eval::SummaryText(stats, "capture"), eval::SummaryText(fresh, "capture"));
  EXPECT_TRUE(stats.Outcomes().empty());
  EXPECT_TRUE(stats.ResultCounts().empty());
  EXPECT_EQ(stats.Quality().Total() + stats.ResponseTime().Total(), 0u);
}

TEST(RunStatistics, EmptyRunSummary) {
  const eval::RunStatistics stats;
  EXPECT_TRUE(std::isnan(stats.SuccessRate().value));
  // A rate with no trials prints "-" for its NaN value, and empty time summaries print only n. The
  // newline in the name is expected to come out as a space, keeping the run name on one line.
  const std::vector<std::string> expected{
      "run: impostor verification",
      "attempts: 0",
      "elapsed s: 0.000",
      "successes: 0 of 0, - % (95 % CI 0.00 % .. 100.00 %)",
      "failures: 0 of 0, - % (95 % CI 0.00 % .. 100.00 %)",
      "capture ms: n 0",
      "total ms: n 0",
      "total ms over 5000: 0",
      "quality 0-9 .. 90-100: 0 0 0 0 0 0 0 0 0 0, absent 0, out of range 0",
  };
  // A line break in the run's name would split its line.
  EXPECT_EQ(Lines(eval::SummaryText(stats, "impostor\nverification")), expected);
}

TEST(RunStatistics, OutOfRangeValuesAreCountedNotLost) {
  eval::RunStatistics stats;
  // Quality 101 overflows and −1 underflows. A NaN total counts as invalid and −5 as underflow in
  // the response histogram.
  stats.Add({0, 1, 101, 1e300, kNaN});
  stats.Add({10, 2, -1, 100, -5});
  EXPECT_EQ(stats.Quality().Overflow() + stats.Quality().Underflow(), 2u);
  EXPECT_EQ(stats.ResponseTime().Invalid(), 1u);
  EXPECT_EQ(stats.ResponseTime().Underflow(), 1u);
  const eval::TimeSummary capture = stats.CaptureSummary();
  // A capture of 1e300 reads back as infinite, past the range of a float.
  EXPECT_EQ(capture.max, kInf) << "beyond float's range";
  EXPECT_EQ(stats.TotalSummary().count, 1u) << "the NaN total is left out";
  EXPECT_NE(eval::SummaryText(stats, "capture").find("out of range 2\n"), std::string::npos);
}

}  // namespace

// Matcher error rates count only the attempts that were compared (1 match, 2 non-match);
// a time-out (7) or a cancel (13) is neither a rejection nor an acceptance.
TEST(RunStatistics, ErrorRatesOverComparisons) {
  eval::RunStatistics stats;
  std::int64_t t = 0;
  // Timestamps run from 100 to 1000 in steps of 100; the times are 0 and quality is absent, since
  // only the result codes matter here.
  for (std::uint32_t result : {1, 1, 2, 1, 7, 2, 1, 1, 13, 1}) stats.Add({t += 100, result, std::nullopt, 0, 0});
  EXPECT_EQ(stats.Comparisons(), 8u);
  // Six 1s and two 2s make 8 comparisons, and 7 and 13 are left out: 2 of 8 is 0.25.
  const eval::Rate frr = stats.FalseRejectionRate();
  EXPECT_EQ(frr.events, 2u);
  EXPECT_EQ(frr.trials, 8u);
  EXPECT_DOUBLE_EQ(frr.value, 0.25);
  EXPECT_NEAR(frr.interval.low, 0.071479213, 1e-6);
  EXPECT_NEAR(frr.interval.high, 0.590724570, 1e-6);
  // The six matches of the same 8 comparisons give an interval that mirrors FRR's: 1 − 0.590724570
  // = 0.409275430.
  const eval::Rate far = stats.FalseAcceptanceRate();
  EXPECT_EQ(far.events, 6u);
  EXPECT_DOUBLE_EQ(far.value, 0.75);
  EXPECT_NEAR(far.interval.low, 0.409275430, 1e-6);
  EXPECT_NEAR(far.interval.high, 0.928520787, 1e-6);
  // The plain rates keep every attempt.
  EXPECT_EQ(stats.FailureRate().events, 4u);
  EXPECT_EQ(stats.FailureRate().trials, 10u);
}
