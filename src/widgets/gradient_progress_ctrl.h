#pragma once

#include "ui/control.h"
#include "ui/surface.h"

namespace widgets {

// A progress bar that paints its filled part as a colour gradient from a start to an end
// colour over the whole width of the bar, the rest in a background colour, and can write
// the percentage in the middle. It paints into an off-screen surface that the front end
// copies to the screen in one go.
class CGradientProgressCtrl {
 public:
  // Attaches to a progress control (the native bar) and becomes its painter.
  void Attach(ui::Control* control);
  void Detach() { m_control = nullptr; }

  void SetRange(int lower, int upper);
  void SetPos(int position);
  void SetStep(int step);
  void StepIt();

  int Lower() const { return m_lower; }
  int Upper() const { return m_upper; }
  int Step() const { return m_step; }
  int Pos() const { return m_position; }

  ui::Rgb startColour{255, 0, 0};
  ui::Rgb endColour{0, 0, 255};
  ui::Rgb backgroundColour = kButtonFace;
  ui::Rgb textColour{255, 255, 255};
  bool showPercent = false;

  // The system's button-face colour.
  static constexpr ui::Rgb kButtonFace{240, 240, 240};

  // Paints the bar into `surface` (already sized to the control).
  void Paint(ui::Surface& surface) const;

 private:
  void PaintGradient(ui::Surface& surface, int filledWidth) const;
  void Refresh();

  ui::Control* m_control = nullptr;
  int m_lower = 0;
  int m_upper = 100;
  int m_step = 10;
  int m_position = 0;
};

}  // namespace widgets
