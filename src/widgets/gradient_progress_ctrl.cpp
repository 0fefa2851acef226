/*
 * Wraps a native progress control. Range, position and step are stored here, and each setter
 * pushes them to the control and invalidates it. Attach installs Paint as the control's painter,
 * so each repaint draws the bar into a surface. Paint decides how much of the bar is filled.
 * PaintGradient then lays colour bands across the whole width and stops after the band that
 * reaches the filled edge.
 */
#include "widgets/gradient_progress_ctrl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace widgets {

void CGradientProgressCtrl::Attach(ui::Control* control) {
  m_control = control;
  if (m_control != nullptr) {
    // The lambda captures `this`, so the control calls back into this object for as long as it
    // keeps the painter.
    m_control->SetPainter([this](ui::Surface& s) { Paint(s); });
    m_control->SetRange(m_lower, m_upper);
    m_control->SetPosition(m_position);
  }
}

void CGradientProgressCtrl::Refresh() {
  if (m_control == nullptr) return;
  m_control->SetRange(m_lower, m_upper);
  m_control->SetPosition(m_position);
  m_control->Invalidate();
}

void CGradientProgressCtrl::SetRange(int lower, int upper) {
  m_lower = lower;
  m_upper = upper;
  Refresh();
}

void CGradientProgressCtrl::SetPos(int position) {
  m_position = position;
  Refresh();
}

void CGradientProgressCtrl::SetStep(int step) { m_step = step; }

void CGradientProgressCtrl::StepIt() {
  m_position += m_step;
  Refresh();
}

void CGradientProgressCtrl::Paint(ui::Surface& surface) const {
  surface.ClearText();
  const int width = surface.Width();
  const int height = surface.Height();
  const ui::Rect client{0, 0, width, height};
  // The filled part is position / upper of the width, which has no meaning for an upper
  // bound of 0 or below: such a bar shows empty.
  if (!(m_lower < m_position && m_position < m_upper) || m_upper <= 0) {
    surface.Fill(client, kButtonFace);
    return;
  }
  // A negative position (a negative lower bound) fills nothing.
  const double fraction = std::max(0.0, static_cast<double>(m_position) / m_upper);
  // The filled width is truncated: position 30 of 100 on a 200 px bar gives fraction 0.3, which is
  // 60 px.
  const int filled = static_cast<int>(fraction * width);
  PaintGradient(surface, filled);
  if (showPercent) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f%%", m_position * 100.0 / m_upper);
    surface.DrawText({client, text, textColour, "", 0, true});
  }
}

void CGradientProgressCtrl::PaintGradient(ui::Surface& surface, int filledWidth) const {
  const int width = surface.Width();
  const int height = surface.Height();
  const int dr = endColour.r - startColour.r;
  const int dg = endColour.g - startColour.g;
  const int db = endColour.b - startColour.b;
  // There is one band per unit of the largest channel difference. Red (255,0,0) to blue (0,0,255)
  // gives 255 bands, so each channel changes by at most 1 from one band to the next.
  const int bands = std::max({std::abs(dr), std::abs(dg), std::abs(db)});
  if (bands == 0) {
    // One colour: the filled part in it, the rest in the background.
    surface.Fill({0, 0, std::min(filledWidth, width), height}, startColour);
    surface.Fill({std::min(filledWidth, width), 0, width, height}, backgroundColour);
    return;
  }
  const double bandWidth = static_cast<double>(width) / bands;
  const double stepR = static_cast<double>(dr) / bands;
  const double stepG = static_cast<double>(dg) / bands;
  const double stepB = static_cast<double>(db) / bands;
  for (int i = 0; i < bands; ++i) {
    // Band edges are multiples of width/bands, truncated, so the bands tile the width without
    // gaps. On a 510 px bar with 255 bands, each band is 2 px wide.
    const int left = static_cast<int>(i * bandWidth);
    const int right = static_cast<int>((i + 1) * bandWidth);
    const ui::Rgb colour{static_cast<std::uint8_t>(static_cast<int>(startColour.r + i * stepR)),
                         static_cast<std::uint8_t>(static_cast<int>(startColour.g + i * stepG)),
                         static_cast<std::uint8_t>(static_cast<int>(startColour.b + i * stepB))};
    surface.Fill({left, 0, right, height + 1}, colour);
    if (right > filledWidth) {
      surface.Fill({right, 0, width, height}, backgroundColour);
      return;
    }
  }
}

}  // namespace widgets
