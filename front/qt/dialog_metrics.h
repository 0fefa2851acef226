#pragma once

#include <QFont>
#include <QRect>

#include "ui/dialog_template.h"

namespace qtfront {

// The font of a dialog and its dialog units. A template names a font that may not exist
// here (Tahoma on Linux); the nearest sans-serif font at the same point size stands in,
// and the units come from the font actually used, so the layout keeps its proportions.
class DialogMetrics {
 public:
  static DialogMetrics ForTemplate(const ui::DialogTemplate& dialog);
  // The metrics of `font` as it resolves on this system.
  explicit DialogMetrics(const QFont& font);

  const QFont& Font() const { return m_font; }
  // Average character width and character height in pixels (the dialog base units).
  int BaseX() const { return m_baseX; }
  int BaseY() const { return m_baseY; }

  // Dialog units to pixels: horizontal unit = BaseX / 4, vertical unit = BaseY / 8. Edges
  // are mapped, so controls that touch in units touch in pixels.
  int ToPixelsX(int units) const;
  int ToPixelsY(int units) const;
  QRect ToPixels(int x, int y, int w, int h) const;

 private:
  QFont m_font;
  int m_baseX = 0;
  int m_baseY = 0;
};

}  // namespace qtfront
