/*
 * Tests for the DET plot painter, which draws operating points on a surface whose pixels and text
 * operations can be inspected. PaintDetPlot is run on a fresh ui::Surface, and the tick labels it
 * writes are then used as a ruler: their centres fix where any rate should fall on the probit
 * axes, and pixel colours are checked there. This covers marker placement, open rings for
 * zero-error rates, a curve joined in level order, the text shown when no point can be placed, and
 * drawing at tiny or huge sizes. eval::DetRangeOf is tested on its own for the rate range that the
 * axes cover.
 */
#include "widgets/det_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "eval/det_axes.h"
#include "eval/report_html.h"

namespace {

using eval::MakeProportion;
using eval::OperatingPoint;

constexpr ui::Rgb kWhite{255, 255, 255};
// These colours must match what the painter uses for markers and for the curve, since the tests
// find both by exact pixel colour.
constexpr ui::Rgb kMarker{18, 38, 84};
constexpr ui::Rgb kCurve{28, 128, 134};
// This is the text the painter shows when no point can be placed; it is passed in on every call.
constexpr std::string_view kEmpty = "No operating points: sweep security levels with a genuine and an impostor run";

ui::Surface Painted(int width, int height, const std::vector<OperatingPoint>& points) {
  ui::Surface s;
  s.Resize(width, height);
  widgets::PaintDetPlot(s, points, kEmpty);
  return s;
}

// The centre of tick label `label` along its axis: on the y axis the leftmost text of
// that label, on the x axis the lowest one.
std::optional<double> TextCentre(const ui::Surface& s, std::string_view label, bool vertical) {
  // The same label, such as "1 %", appears on both axes. The leftmost copy belongs to the y axis
  // and the lowest copy to the x axis.
  const ui::TextOp* found = nullptr;
  for (const ui::TextOp& t : s.Texts()) {
    if (t.text != label) continue;
    if (found == nullptr || (vertical ? t.rect.left < found->rect.left : t.rect.top > found->rect.top)) found = &t;
  }
  if (found == nullptr) return std::nullopt;
  const ui::Rect& r = found->rect;
  // right and bottom are one past the last pixel, so the centre of left 10 and right 20 is 14.5.
  return vertical ? (r.top + r.bottom - 1) / 2.0 : (r.left + r.right - 1) / 2.0;
}

// Where a rate lands, from the pixel centres of two tick labels on the probit scale.
double Between(double rate, double tickLow, double atLow, double tickHigh, double atHigh) {
  // Interpolation is linear in normal-quantile space. For 0.05 between the 1 % and 10 % ticks, z
  // is about -1.645 against -2.326 and -1.282, so the point lies about 65 % of the way from the 1
  // % label to the 10 % label.
  const double z = eval::NormalQuantile(rate), z0 = eval::NormalQuantile(tickLow), z1 = eval::NormalQuantile(tickHigh);
  return atLow + (atHigh - atLow) * (z - z0) / (z1 - z0);
}

// The centroid of the marker-coloured pixels within `radius` of (x, y).
std::optional<std::pair<double, double>> MarkerNear(const ui::Surface& s, double x, double y, int radius = 7) {
  double sx = 0, sy = 0;
  int n = 0;
  // The square around the point is scanned, 15 by 15 pixels for the default radius, and the pixels
  // of marker colour are averaged.
  for (int py = static_cast<int>(y) - radius; py <= static_cast<int>(y) + radius; ++py)
    for (int px = static_cast<int>(x) - radius; px <= static_cast<int>(x) + radius; ++px)
      if (s.Pixel(px, py) == kMarker) {
        sx += px;
        sy += py;
        ++n;
      }
  if (n == 0) return std::nullopt;
  return std::make_pair(sx / n, sy / n);
}

bool HasText(const ui::Surface& s, std::string_view text) {
  for (const ui::TextOp& t : s.Texts())
    if (t.text == text) return true;
  return false;
}

bool AllWhite(const ui::Surface& s) {
  for (std::uint32_t p : s.Pixels())
    if (p != 0xFFFFFFu) return false;
  return true;
}

TEST(DetPlot, RangeHoldsEveryPlacedRateAndIntervalEnd) {
  struct Case {
    const char* name;
    std::vector<eval::Proportion> rates;
    double low, high;
  };
  // Each case gives the bounds that DetRangeOf should return for those rates. The last case shows
  // that a proportion with no trials does not move the bounds away from the default 1e-4 to 0.5.
  const Case cases[] = {
      {"nothing", {}, 1e-4, 0.5},
      {"inside the least range", {MakeProportion(5, 100), MakeProportion(20, 100)}, 1e-4, 0.5},
      {"a low interval end widens down", {MakeProportion(1, 20000)}, 1e-6, 0.5},
      {"a zero-error rate at 3/n", {MakeProportion(0, 60000)}, 1e-5, 0.5},
      {"a high interval end widens up", {MakeProportion(80, 100)}, 1e-4, 0.95},
      {"rates 0 and 1 of huge n stay within the ticks",
       {MakeProportion(0, std::numeric_limits<std::uint64_t>::max()), MakeProportion(1000, 1000)},
       1e-6,
       0.99},
      {"no trials leave the range alone", {MakeProportion(0, 0)}, 1e-4, 0.5},
  };
  for (const Case& c : cases) {
    const eval::DetRange r = eval::DetRangeOf(c.rates);
    EXPECT_DOUBLE_EQ(r.low, c.low) << c.name;
    EXPECT_DOUBLE_EQ(r.high, c.high) << c.name;
  }
}

TEST(DetPlot, PointsStandWhereTheirRatesMapOnProbitAxes) {
  // Two surface sizes check that the placement scales with the plot rather than hitting fixed
  // pixels.
  for (const auto& [w, h] : {std::pair{600, 400}, std::pair{360, 240}}) {
    const ui::Surface s = Painted(
        w, h,
        {{2, MakeProportion(5, 100), MakeProportion(2, 100)}, {5, MakeProportion(3, 1000), MakeProportion(8, 100)}});
    const auto x1 = TextCentre(s, "1 %", false), x10 = TextCentre(s, "10 %", false);
    const auto xTenth = TextCentre(s, "0.1 %", false);
    const auto y1 = TextCentre(s, "1 %", true), y10 = TextCentre(s, "10 %", true);
    ASSERT_TRUE(x1 && x10 && xTenth && y1 && y10) << w;
    // Pixel y grows downward, so a higher FNMR must have a smaller y.
    EXPECT_GT(*y1, *y10);  // higher FNMR is higher on the page
    struct Expect {
      double fmr, fnmr;
    };
    for (const Expect& e : {Expect{0.05, 0.02}, Expect{0.003, 0.08}}) {
      // Each rate is interpolated between the two ticks around it: 0.003 between 0.1 % and 1 %,
      // 0.05 between 1 % and 10 %.
      const double x = e.fmr >= 0.01 ? Between(e.fmr, 0.01, *x1, 0.1, *x10) : Between(e.fmr, 0.001, *xTenth, 0.01, *x1);
      const double y = Between(e.fnmr, 0.01, *y1, 0.1, *y10);
      const auto at = MarkerNear(s, x, y);
      ASSERT_TRUE(at) << w << ": no marker near " << x << "," << y;
      EXPECT_NEAR(at->first, x, 1.5) << w << " FMR " << e.fmr;
      EXPECT_NEAR(at->second, y, 1.5) << w << " FNMR " << e.fnmr;
      // The pixel at the expected centre is itself marker-coloured, so the marker is filled.
      EXPECT_EQ(s.Pixel(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))), kMarker);
    }
    for (const char* text : {"2", "5", "FMR", "FNMR", "DET", "0.1 %", "50 %"}) EXPECT_TRUE(HasText(s, text)) << text;
  }
}

TEST(DetPlot, ZeroErrorRateIsAnOpenMarkerAtItsRuleOfThreeBound) {
  // No false match in 600 comparisons: FMR drawn at 3/600 = 0.5 %.
  const ui::Surface s = Painted(
      600, 400,
      {{3, MakeProportion(0, 600), MakeProportion(4, 100)}, {1, MakeProportion(5, 100), MakeProportion(1, 100)}});
  const double x = Between(0.005, 0.001, *TextCentre(s, "0.1 %", false), 0.01, *TextCentre(s, "1 %", false));
  const double y = Between(0.04, 0.01, *TextCentre(s, "1 %", true), 0.1, *TextCentre(s, "10 %", true));
  const auto ring = MarkerNear(s, x, y);
  ASSERT_TRUE(ring);
  EXPECT_NEAR(ring->first, x, 1.5);
  EXPECT_NEAR(ring->second, y, 1.5);
  const int cx = static_cast<int>(std::lround(ring->first)), cy = static_cast<int>(std::lround(ring->second));
  // The ring's centre stays white, which shows the marker is open rather than filled.
  EXPECT_EQ(s.Pixel(cx, cy), kWhite);
  int ringPixels = 0;
  // Marker-coloured pixels at horizontal distances 2 to 5 on either side confirm the ring around
  // the centre.
  for (int d = 2; d <= 5; ++d) ringPixels += (s.Pixel(cx - d, cy) == kMarker) + (s.Pixel(cx + d, cy) == kMarker);
  EXPECT_GE(ringPixels, 2);
  // The measured point beside it is filled.
  const double mx = Between(0.05, 0.01, *TextCentre(s, "1 %", false), 0.1, *TextCentre(s, "10 %", false));
  // The FNMR of 1/100 lies exactly on the 1 % label, so no interpolation is needed for y.
  const double my = *TextCentre(s, "1 %", true);
  EXPECT_EQ(s.Pixel(static_cast<int>(std::lround(mx)), static_cast<int>(std::lround(my))), kMarker);
}

TEST(DetPlot, CurveJoinsMeasuredPointsInLevelOrderOnly) {
  // Given out of order, and FMR does not fall with the level: in FMR order the curve would
  // run 1-3-2 instead of 1-2-3.
  const ui::Surface s = Painted(600, 400,
                                {{3, MakeProportion(3, 100), MakeProportion(20, 100)},
                                 {1, MakeProportion(10, 100), MakeProportion(2, 100)},
                                 {2, MakeProportion(2, 1000), MakeProportion(15, 100)},
                                 {4, MakeProportion(0, 1000), MakeProportion(40, 100)}});
  std::map<int, std::pair<double, double>> at;
  const auto xOf = [&](double fmr) {
    return fmr >= 0.01 ? Between(fmr, 0.01, *TextCentre(s, "1 %", false), 0.1, *TextCentre(s, "10 %", false))
                       : Between(fmr, 0.001, *TextCentre(s, "0.1 %", false), 0.01, *TextCentre(s, "1 %", false));
  };
  const auto yOf = [&](double fnmr) {
    return Between(fnmr, 0.01, *TextCentre(s, "1 %", true), 0.1, *TextCentre(s, "10 %", true));
  };
  at[1] = {xOf(0.10), yOf(0.02)};
  at[2] = {xOf(0.002), yOf(0.15)};
  at[3] = {xOf(0.03), yOf(0.20)};
  // Point 4 has no false match in 1000 trials, so it is placed at 3/1000.
  at[4] = {xOf(0.003), yOf(0.40)};  // 3/1000, open
  const auto curveNear = [&](int a, int b) {
    // The midpoint of a straight segment between two points must carry curve colour within one
    // pixel, if those points are joined.
    const double mx = (at[a].first + at[b].first) / 2, my = (at[a].second + at[b].second) / 2;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (s.Pixel(static_cast<int>(mx) + dx, static_cast<int>(my) + dy) == kCurve) return true;
    return false;
  };
  EXPECT_TRUE(curveNear(1, 2));
  EXPECT_TRUE(curveNear(2, 3));
  EXPECT_FALSE(curveNear(1, 3));  // not in FMR order
  EXPECT_FALSE(curveNear(3, 4));  // a zero-error point stays a marker
}

TEST(DetPlot, PointsWithoutTrialsAreLeftOutAndNoPointShowsTheEmptyText) {
  // A point with zero trials in either rate cannot be placed, so it is dropped along with its
  // level label.
  const OperatingPoint untried{7, MakeProportion(0, 0), MakeProportion(3, 100)};
  const OperatingPoint noGenuine{8, MakeProportion(3, 100), MakeProportion(0, 0)};
  for (const std::vector<OperatingPoint>& points : {std::vector<OperatingPoint>{}, {untried, noGenuine}}) {
    const ui::Surface s = Painted(360, 240, points);
    ASSERT_EQ(s.Texts().size(), 1u);
    std::string shown = s.Texts()[0].text;
    EXPECT_TRUE(s.Texts()[0].centred);
    // At 360 pixels wide the empty-state text is too long for one line, so the painter breaks it.
    EXPECT_NE(shown.find('\n'), std::string::npos);  // wrapped to the width
    for (char& c : shown) c = c == '\n' ? ' ' : c;
    EXPECT_EQ(shown, kEmpty);
    // With no point to show, nothing is drawn, not even the axes.
    EXPECT_TRUE(AllWhite(s));
  }
  const ui::Surface s = Painted(360, 240, {untried, {4, MakeProportion(2, 100), MakeProportion(5, 100)}, noGenuine});
  EXPECT_TRUE(HasText(s, "4"));
  EXPECT_FALSE(HasText(s, "7"));
  EXPECT_FALSE(HasText(s, "8"));
  EXPECT_FALSE(HasText(s, kEmpty));
}

TEST(DetPlot, ExtremeRatesAndSizesStayInsideTheSurface) {
  const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  eval::Proportion odd = MakeProportion(5, 10);
  // This proportion is made inconsistent by hand, with a rate of 5 and a NaN interval end, to
  // check that the painter still keeps inside the surface.
  odd.events = 50;  // more events than trials, as no maker of ours would build
  odd.value = 5;
  odd.interval = {std::nan(""), 7};
  const std::vector<OperatingPoint> points = {
      {1, MakeProportion(0, 10), MakeProportion(10, 10)},
      {2, MakeProportion(10, 10), MakeProportion(0, 10)},
      {3, MakeProportion(1, huge), MakeProportion(huge - 1, huge)},
      {4, MakeProportion(0, huge), MakeProportion(0, 1)},
      {5, odd, odd},
  };
  // Sizes run from an empty surface up to the full plot, each with the points and with an empty
  // list.
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{7, 3}, std::pair{40, 30}, std::pair{180, 120},
                             std::pair{600, 400}}) {
    for (const std::vector<OperatingPoint>& set : {points, std::vector<OperatingPoint>{}}) {
      const ui::Surface s = Painted(w, h, set);
      // The surface keeps exactly width times height pixels, even at 0 by 0.
      EXPECT_EQ(s.Pixels().size(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
      for (const ui::TextOp& t : s.Texts()) {
        // Every text rectangle lies within the surface, and every text has a positive height.
        EXPECT_GE(t.rect.left, 0) << w << "x" << h << " " << t.text;
        EXPECT_GE(t.rect.top, 0) << w << "x" << h << " " << t.text;
        EXPECT_LE(t.rect.right, w) << w << "x" << h << " " << t.text;
        EXPECT_LE(t.rect.bottom, h) << w << "x" << h << " " << t.text;
        EXPECT_GT(t.height, 0);
      }
    }
  }
  // At a size that holds the plot, each of the points is there.
  const ui::Surface s = Painted(180, 120, points);
  // At 180 by 120 all five level labels are drawn, even for the inconsistent point.
  for (const char* level : {"1", "2", "3", "4", "5"}) EXPECT_TRUE(HasText(s, level)) << level;
}

}  // namespace
