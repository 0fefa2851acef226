#pragma once

#include <QFrame>
#include <functional>

#include "ui/control.h"
#include "ui/surface.h"

namespace qtfront {

// A painted control (frame, picture, progress bar): on each paint the control's painter
// fills an off-screen surface the size of the widget's contents, which is copied to the
// screen in one go, followed by the surface's texts.
class SurfaceWidget : public QFrame {
  Q_OBJECT

 public:
  // `control` yields the control to paint, or null once the dialog is gone.
  SurfaceWidget(std::function<const ui::Control*()> control, QWidget* parent);

  // Called on a double click (pictures and the banner react to it).
  void SetDoubleClickHandler(std::function<void()> handler) { m_onDoubleClick = std::move(handler); }

  // What the pointer does over the control, in the pixels of the painted area; set for
  // controls whose image zooms and pans. Each is forwarded as the user's action.
  struct PointerForward {
    std::function<void(int x, int y)> hover;
    std::function<void()> leave;
    std::function<void(int dx, int dy)> drag;
    std::function<void(int dx, int dy)> scroll;
    std::function<void(int steps, int x, int y)> zoom;
  };
  void SetPointerForward(PointerForward forward);

  // Draws `surface` (pixels, then texts) at `origin`; texts without a font of their own
  // use `dialogFont`.
  static void DrawSurface(QPainter& painter, const ui::Surface& surface, QPoint origin, const QFont& dialogFont);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  std::function<const ui::Control*()> m_control;
  std::function<void()> m_onDoubleClick;
  ui::Surface m_surface;
  PointerForward m_pointer;
  bool m_dragging = false;
  QPoint m_dragFrom;
  int m_zoomDelta = 0;  // wheel eighths of a degree towards the next zoom step
};

}  // namespace qtfront
