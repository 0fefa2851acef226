#pragma once

#include <span>
#include <string_view>

#include "eval/operating_points.h"
#include "ui/surface.h"

namespace widgets {

// Paints the operating points of a security-level sweep as a DET plot into `surface`
// (its whole area, white background): FNMR (y) against FMR (x), both on normal-deviate
// (probit) axes with the ticks and range of eval::DetRangeOf, so it agrees with the
// report's plot.
//
// Each point is a marker with its level number beside it and its 95 % Wilson intervals as
// whiskers. A rate with no events stands at its rule-of-three bound 3/n with an open
// marker and a whisker only towards lower rates; a point with no trials in either rate is
// left out. The measured points (events in both rates) are joined in level order.
// Without a point to draw, `emptyText` is shown centred instead (wrapped into lines). The
// axes are titled `xTitle` and `yTitle` (an identification sweep plots FPIR and FNIR).
//
// Lines are 1 px; text height, markers and margins follow the surface's size, so the plot
// reads from about 180x120 px up. Replaces the surface's texts; draws nothing outside the
// surface, whatever its size (0x0 included) or the rates. Call from the thread that owns
// the surface.
void PaintDetPlot(ui::Surface& surface, std::span<const eval::OperatingPoint> points, std::string_view emptyText,
                  std::string_view xTitle = "FMR", std::string_view yTitle = "FNMR");

}  // namespace widgets
