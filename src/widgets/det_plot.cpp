#include "widgets/det_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "eval/det_axes.h"

namespace widgets {

namespace {

// The Evaluation page's palette: its progress bar runs from the deep blue to the teal.
constexpr ui::Rgb kBackground{255, 255, 255};
constexpr ui::Rgb kMarker{18, 38, 84};
constexpr ui::Rgb kCurve{28, 128, 134};
constexpr ui::Rgb kWhisker{118, 130, 150};
constexpr ui::Rgb kGrid{228, 232, 238};
constexpr ui::Rgb kReference{176, 186, 200};
constexpr ui::Rgb kFrame{112, 120, 136};
constexpr ui::Rgb kTickText{70, 70, 70};
constexpr ui::Rgb kTitleText{18, 38, 84};
constexpr ui::Rgb kEmptyText{90, 90, 90};

// The FMR of the usual operating points, marked by dashed lines as in the report.
constexpr double kReferenceFmrs[] = {eval::kFmr100, eval::kFmr1000};
constexpr int kDash = 3;

// Text heights in pixels, and the smallest plot area worth drawing.
constexpr int kMinTextHeight = 7;
constexpr int kMaxTextHeight = 11;
constexpr int kMinPlotSide = 16;

// The front end owns the fonts and clips each text to its rectangle, so text widths are
// estimated on the wide side, per kind of character, in hundredths of the pixel height
// (the common sans-serif fonts' advances, plus a little).
int TextWidth(std::string_view text, int height) {
  long long hundredths = 0;
  for (const char c : text) {
    if (c == ' ' || c == '.' || c == ',' || c == ':')
      hundredths += 36;
    else if (c == '%')
      hundredths += 100;
    else if (c >= 'A' && c <= 'Z')
      hundredths += 80;
    else
      hundredths += 68;
  }
  return static_cast<int>((hundredths * height + 99) / 100) + 2;
}

void DrawLine(ui::Surface& s, int x0, int y0, int x1, int y1, ui::Rgb colour) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int error = dx + dy;
  for (;;) {
    s.SetPixel(x0, y0, colour);
    if (x0 == x1 && y0 == y1) return;
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x0 += sx;
    }
    if (twice <= dx) {
      error += dx;
      y0 += sy;
    }
  }
}

// Every other pixel of a line: a whisker that marks a bound, not an interval.
void DrawDottedLine(ui::Surface& s, int x0, int y0, int x1, int y1, ui::Rgb colour) {
  const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  for (int i = 0; i <= steps; i += 2) {
    const double t = steps == 0 ? 0 : static_cast<double>(i) / steps;
    s.SetPixel(x0 + static_cast<int>(std::lround(t * (x1 - x0))), y0 + static_cast<int>(std::lround(t * (y1 - y0))),
               colour);
  }
}

void DrawDashedVertical(ui::Surface& s, int x, int top, int bottom, ui::Rgb colour) {
  for (int y = top; y <= bottom; ++y)
    if ((y - top) / kDash % 2 == 0) s.SetPixel(x, y, colour);
}

// A round marker of `radius`: filled, or a ring around a white centre.
void DrawMarker(ui::Surface& s, int x, int y, int radius, bool open) {
  const int outer = radius * radius + radius, inner = (radius - 1) * (radius - 1) + (radius - 1);
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      const int d = dx * dx + dy * dy;
      if (d > outer) continue;
      s.SetPixel(x + dx, y + dy, open && d <= inner ? kBackground : kMarker);
    }
}

// `r` moved (and if need be cut) to lie within a surface of `width` x `height`.
ui::Rect InsideSurface(ui::Rect r, int width, int height) {
  if (r.right > width) {
    r.left -= r.right - width;
    r.right = width;
  }
  if (r.left < 0) {
    r.right = std::min(width, r.right - r.left);
    r.left = 0;
  }
  if (r.bottom > height) {
    r.top -= r.bottom - height;
    r.bottom = height;
  }
  if (r.top < 0) {
    r.bottom = std::min(height, r.bottom - r.top);
    r.top = 0;
  }
  return r;
}

// One line of text centred in `r`, kept within the surface.
void Text(ui::Surface& s, ui::Rect r, std::string text, ui::Rgb colour, int height) {
  s.DrawText({InsideSurface(r, s.Width(), s.Height()), std::move(text), colour, "", height, true});
}

// `text` broken at spaces into lines of at most `width` pixels (a longer word stays whole).
std::string Wrapped(std::string_view text, int width, int height) {
  std::string out, line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    const std::string_view word = text.substr(at, space == std::string_view::npos ? text.npos : space - at);
    at = space == std::string_view::npos ? text.size() : space + 1;
    if (word.empty()) continue;
    const std::string longer = line.empty() ? std::string(word) : line + " " + std::string(word);
    if (!line.empty() && TextWidth(longer, height) > width) {
      out += line + "\n";
      line = std::string(word);
    } else {
      line = longer;
    }
  }
  return out + line;
}

// A point as drawn: where its rates stand, and whether both were measured.
struct Placed {
  const eval::OperatingPoint* point = nullptr;
  eval::PlacedFmr fmr;
  eval::PlacedFmr fnmr;
  int x = 0, y = 0;
};

// The plot's geometry on one surface.
struct Layout {
  int textHeight = 0;
  int gap = 0;
  int markerRadius = 0;
  ui::Rect plot;  // the axes' frame; right and bottom exclusive
  eval::DetRange range;

  int X(double rate) const {
    return plot.left + static_cast<int>(std::lround(eval::DetAxisFraction(rate, range) * (plot.Width() - 1)));
  }
  int Y(double rate) const {
    return plot.bottom - 1 - static_cast<int>(std::lround(eval::DetAxisFraction(rate, range) * (plot.Height() - 1)));
  }
};

int TextHeightFor(int width, int height) {
  return std::clamp(std::min(width, height * 3 / 2) / 20, kMinTextHeight, kMaxTextHeight);
}

Layout LayoutFor(int width, int height, const eval::DetRange& range, const std::vector<eval::DetTick>& ticks) {
  Layout l;
  l.range = range;
  l.textHeight = TextHeightFor(width, height);
  l.gap = std::max(2, l.textHeight / 3);
  l.markerRadius = std::clamp(std::min(width, height) / 60, 2, 4);
  int widest = 0;
  for (const eval::DetTick& t : ticks) widest = std::max(widest, TextWidth(t.label, l.textHeight));
  const int lastHalf = ticks.empty() ? 0 : TextWidth(ticks.back().label, l.textHeight) / 2;
  // Top: the titles' row; bottom: the tick labels and the x title; left: the widest y label.
  const int rowHeight = l.textHeight + l.textHeight / 3;
  l.plot.left = widest + 2 * l.gap;
  l.plot.top = rowHeight + l.gap;
  l.plot.right = width - std::max(lastHalf + 1, l.markerRadius + 1);
  l.plot.bottom = height - 2 * rowHeight - l.gap / 2;
  return l;
}

void PaintEmpty(ui::Surface& s, std::string_view emptyText) {
  const int width = s.Width(), height = s.Height();
  const int textHeight = TextHeightFor(width, height);
  if (emptyText.empty() || width < textHeight || height < textHeight) return;
  Text(s, {0, 0, width, height}, Wrapped(emptyText, width - 2 * textHeight, textHeight), kEmptyText, textHeight);
}

// A label's extent along its axis in pixels, `to` exclusive.
struct Span {
  int from, to;
};

// Which ticks get their label: the decades and 50 % first, then the others, each only where
// it starts at or after `start` and keeps `gap` pixels from every label already placed, so
// a small plot shows fewer labels rather than overlapping ones.
std::vector<bool> Labelled(const std::vector<eval::DetTick>& ticks, const std::vector<Span>& spans, int start,
                           int gap) {
  std::vector<bool> placed(ticks.size(), false);
  const auto major = [](double rate) {
    const double decade = std::log10(rate);
    return rate == 0.5 || std::abs(decade - std::round(decade)) < 1e-9;
  };
  for (const bool majors : {true, false}) {
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      if (major(ticks[i].rate) != majors || spans[i].from < start) continue;
      bool free = true;
      for (std::size_t j = 0; j < ticks.size(); ++j)
        if (placed[j] && spans[i].from < spans[j].to + gap && spans[j].from < spans[i].to + gap) free = false;
      placed[i] = free;
    }
  }
  return placed;
}

void PaintAxes(ui::Surface& s, const Layout& l, const std::vector<eval::DetTick>& ticks, std::string_view xTitle,
               std::string_view yTitle) {
  const ui::Rect& p = l.plot;
  const int th = l.textHeight, rowHeight = th + th / 3;
  for (const eval::DetTick& t : ticks) {
    DrawLine(s, l.X(t.rate), p.top, l.X(t.rate), p.bottom - 1, kGrid);
    DrawLine(s, p.left, l.Y(t.rate), p.right - 1, l.Y(t.rate), kGrid);
  }
  for (double fmr : kReferenceFmrs)
    if (fmr >= l.range.low && fmr <= l.range.high) DrawDashedVertical(s, l.X(fmr), p.top, p.bottom - 1, kReference);
  DrawLine(s, p.left, p.top, p.right - 1, p.top, kFrame);
  DrawLine(s, p.left, p.bottom - 1, p.right - 1, p.bottom - 1, kFrame);
  DrawLine(s, p.left, p.top, p.left, p.bottom - 1, kFrame);
  DrawLine(s, p.right - 1, p.top, p.right - 1, p.bottom - 1, kFrame);

  // Tick labels. The corner's label on the y axis stands for the low end of both axes.
  const int labelTop = p.bottom + l.gap / 2;
  std::vector<Span> across, up;
  for (const eval::DetTick& t : ticks) {
    const int w = TextWidth(t.label, th);
    across.push_back({l.X(t.rate) - w / 2, l.X(t.rate) - w / 2 + w});
    up.push_back({l.Y(t.rate) - rowHeight / 2, l.Y(t.rate) - rowHeight / 2 + rowHeight});
  }
  const std::vector<bool> labelAcross = Labelled(ticks, across, p.left - l.gap / 2, l.gap);
  const std::vector<bool> labelUp = Labelled(ticks, up, 0, 0);
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const std::string label(ticks[i].label);
    if (labelAcross[i]) Text(s, {across[i].from, labelTop, across[i].to, labelTop + rowHeight}, label, kTickText, th);
    if (labelUp[i])
      Text(s, {p.left - l.gap - TextWidth(label, th), up[i].from, p.left - l.gap, up[i].to}, label, kTickText, th);
  }
  // Axis titles: FMR under the x labels, FNMR over the y axis, "DET" in the corner.
  Text(s, {p.left, s.Height() - rowHeight, p.right, s.Height()}, std::string(xTitle), kTitleText, th);
  Text(s, {p.left, 0, p.left + TextWidth(std::string(yTitle), th), rowHeight}, std::string(yTitle), kTitleText, th);
  Text(s, {p.right - TextWidth("DET", th), 0, p.right, rowHeight}, "DET", kTitleText, th);
}

void PaintPoints(ui::Surface& s, const Layout& l, std::vector<Placed>& placed) {
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.point->level < b.point->level; });
  for (Placed& p : placed) {
    p.x = l.X(p.fmr.value);
    p.y = l.Y(p.fnmr.value);
  }
  // The curve joins measured points only: a point with no events in a rate stands at a
  // bound, not at a rate.
  const Placed* previous = nullptr;
  for (const Placed& p : placed) {
    if (p.fmr.atRuleOfThree || p.fnmr.atRuleOfThree) continue;
    if (previous != nullptr) DrawLine(s, previous->x, previous->y, p.x, p.y, kCurve);
    previous = &p;
  }
  // Whiskers: the 95 % intervals; a rate with no events has only a bound, so its whisker
  // runs dotted from the marker towards lower rates.
  for (const Placed& p : placed) {
    const eval::Interval& across = p.point->fmr.interval;
    if (p.fmr.atRuleOfThree)
      DrawDottedLine(s, p.x, p.y, l.X(0), p.y, kWhisker);
    else
      DrawLine(s, l.X(across.low), p.y, l.X(across.high), p.y, kWhisker);
    const eval::Interval& up = p.point->fnmr.interval;
    if (p.fnmr.atRuleOfThree)
      DrawDottedLine(s, p.x, p.y, p.x, l.Y(0), kWhisker);
    else
      DrawLine(s, p.x, l.Y(up.low), p.x, l.Y(up.high), kWhisker);
  }
  for (const Placed& p : placed) DrawMarker(s, p.x, p.y, l.markerRadius, p.fmr.atRuleOfThree || p.fnmr.atRuleOfThree);
  // Level numbers above and right of their markers, or left of them near the right edge.
  const int th = l.textHeight, rowHeight = th + th / 3, r = l.markerRadius;
  for (const Placed& p : placed) {
    const std::string label = std::to_string(p.point->level);
    const int w = TextWidth(label, th);
    const int left = p.x + r + w + 1 <= s.Width() ? p.x + r + 1 : p.x - r - 1 - w;
    const int top = p.y - r - rowHeight + 2 >= 0 ? p.y - r - rowHeight + 2 : p.y + r;
    Text(s, {left, top, left + w, top + rowHeight}, label, kMarker, th);
  }
}

}  // namespace

void PaintDetPlot(ui::Surface& surface, std::span<const eval::OperatingPoint> points, std::string_view emptyText,
                  std::string_view xTitle, std::string_view yTitle) {
  surface.ClearText();
  const int width = surface.Width(), height = surface.Height();
  surface.Fill({0, 0, width, height}, kBackground);

  std::vector<Placed> placed;
  std::vector<eval::Proportion> rates;
  for (const eval::OperatingPoint& point : points) {
    // PlaceFmr's rule (the rate, or its rule-of-three bound at no events) holds for FNMR too.
    const std::optional<eval::PlacedFmr> fmr = eval::PlaceFmr(point.fmr), fnmr = eval::PlaceFmr(point.fnmr);
    if (!fmr || !fnmr) continue;
    placed.push_back({&point, *fmr, *fnmr});
    rates.push_back(point.fmr);
    rates.push_back(point.fnmr);
  }
  if (placed.empty()) {
    PaintEmpty(surface, emptyText);
    return;
  }
  const eval::DetRange range = eval::DetRangeOf(rates);
  const std::vector<eval::DetTick> ticks = eval::DetTicksIn(range);
  const Layout layout = LayoutFor(width, height, range, ticks);
  if (layout.plot.Width() < kMinPlotSide || layout.plot.Height() < kMinPlotSide) return;
  PaintAxes(surface, layout, ticks, xTitle, yTitle);
  PaintPoints(surface, layout, placed);
}

}  // namespace widgets
