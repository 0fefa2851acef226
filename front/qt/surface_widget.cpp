/*
 * Shows a painted control in a Qt frame. Each paint asks the control getter for the control, lets
 * it paint into a reusable off-screen surface sized to the contents rectangle, and copies the
 * pixels and then the text operations to the widget. Mouse and wheel input over the widget is
 * converted to contents-relative coordinates and passed to the PointerForward callbacks, when they
 * are set. If a callback is not set, the event goes to QFrame.
 */
#include "surface_widget.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace qtfront {

SurfaceWidget::SurfaceWidget(std::function<const ui::Control*()> control, QWidget* parent)
    : QFrame(parent), m_control(std::move(control)) {}

// The frame is drawn first, so the surface lands inside its border. With no control or no painter,
// only the frame is shown.
void SurfaceWidget::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  const ui::Control* control = m_control ? m_control() : nullptr;
  if (control == nullptr || !control->HasPainter()) return;
  const QRect area = contentsRect();
  if (area.isEmpty()) return;
  // The surface is resized on every paint so it always matches the current contents size.
  m_surface.Resize(area.width(), area.height());
  control->Paint(m_surface);
  QPainter painter(this);
  DrawSurface(painter, m_surface, area.topLeft(), font());
}

void SurfaceWidget::DrawSurface(QPainter& painter, const ui::Surface& surface, QPoint origin, const QFont& dialogFont) {
  if (surface.Width() <= 0 || surface.Height() <= 0) return;
  // The surface's 0x00RRGGBB becomes opaque 0xFFRRGGBB: Qt copies RGB32 pixels as they
  // are onto targets with an alpha channel, where a zero top byte is transparent.
  QImage image(surface.Width(), surface.Height(), QImage::Format_RGB32);
  // The pixels are read row-major, Width() per row, with one pointer walking the whole buffer.
  const std::uint32_t* source = surface.Pixels().data();
  for (int y = 0; y < surface.Height(); ++y) {
    auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
    for (int x = 0; x < surface.Width(); ++x) line[x] = *source++ | 0xFF000000u;
  }
  painter.drawImage(origin, image);
  for (const ui::TextOp& op : surface.Texts()) {
    QFont font = dialogFont;
    if (!op.font.empty()) font.setFamily(QString::fromStdString(op.font));
    // A positive height sets the pixel size; otherwise the dialog font's size is kept.
    if (op.height > 0) font.setPixelSize(op.height);
    painter.setFont(font);
    painter.setPen(QColor(op.colour.r, op.colour.g, op.colour.b));
    const QRect rect(origin.x() + op.rect.left, origin.y() + op.rect.top, op.rect.Width(), op.rect.Height());
    // Centred text is one line; an explicit line break still starts a new, centred line.
    const bool lines = op.text.find('\n') != std::string::npos;
    const int flags =
        op.centred ? (Qt::AlignCenter | (lines ? 0 : Qt::TextSingleLine)) : (Qt::AlignLeft | Qt::AlignTop);
    painter.drawText(rect, flags, QString::fromStdString(op.text));
  }
}

void SurfaceWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (m_onDoubleClick) {
    m_onDoubleClick();
    event->accept();
    return;
  }
  QFrame::mouseDoubleClickEvent(event);
}

// Mouse tracking is turned on only when hover is set, so moves without a pressed button reach
// mouseMoveEvent only then.
void SurfaceWidget::SetPointerForward(PointerForward forward) {
  m_pointer = std::move(forward);
  setMouseTracking(static_cast<bool>(m_pointer.hover));
  if (m_pointer.drag) setCursor(Qt::OpenHandCursor);
}

// A drag starts only for the left button and only when drag is set; other presses go to QFrame.
void SurfaceWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_pointer.drag) {
    QFrame::mousePressEvent(event);
    return;
  }
  m_dragging = true;
  m_dragFrom = event->position().toPoint();
  setCursor(Qt::ClosedHandCursor);
  event->accept();
}

void SurfaceWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (m_dragging) {
    // The deltas are relative to the last move, not to the press. A press at (10,10) and a move to
    // (13,8) give drag(3,-2).
    const QPoint by = at - m_dragFrom;
    m_dragFrom = at;
    if (!by.isNull()) m_pointer.drag(by.x(), by.y());
  }
  const QPoint inside = at - contentsRect().topLeft();
  if (m_pointer.hover) m_pointer.hover(inside.x(), inside.y());
  event->accept();
}

void SurfaceWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_dragging) {
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
    event->accept();
    return;
  }
  QFrame::mouseReleaseEvent(event);
}

void SurfaceWidget::leaveEvent(QEvent* event) {
  if (m_pointer.leave) m_pointer.leave();
  QFrame::leaveEvent(event);
}

void SurfaceWidget::wheelEvent(QWheelEvent* event) {
  const QPoint inside = event->position().toPoint() - contentsRect().topLeft();
  if ((event->modifiers() & Qt::ControlModifier) != 0 && m_pointer.zoom) {
    // One step per notch of a wheel (120 eighths); finer wheels add up to a notch.
    constexpr int kNotch = 120;
    // For example, two 60-eighth events give no step after the first and one step after the
    // second. With -130 the result is -1 step, with -10 kept for later.
    m_zoomDelta += event->angleDelta().y();
    const int steps = m_zoomDelta / kNotch;
    m_zoomDelta -= steps * kNotch;
    if (steps != 0) m_pointer.zoom(steps, inside.x(), inside.y());
    event->accept();
    return;
  }
  if (m_pointer.scroll) {
    // A notch moves the image by a few lines of text, as a scrolled view does.
    QPoint by = event->pixelDelta();
    // Without pixel deltas, one notch (120) with a 16-pixel font moves 48 pixels. The sign is
    // flipped, so wheeling up gives a negative dy.
    if (by.isNull()) by = event->angleDelta() * fontMetrics().height() * 3 / 120;
    if (!by.isNull()) m_pointer.scroll(-by.x(), -by.y());
    event->accept();
    return;
  }
  QFrame::wheelEvent(event);
}

}  // namespace qtfront
