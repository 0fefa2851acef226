/*
 * Gives the desktop front its look: tab icons drawn as vector pictures at any size, word-wrapped
 * tool tips, and dialog window titles. TabIcon wraps a TabIconEngine, which paints PaintTab's
 * picture into whatever pixmap Qt asks for and dims disabled icons. WrapToolTip breaks text
 * greedily by measured width. DialogTitle prefers the dialog template's caption and falls back to
 * fixed titles for the popup dialogs.
 */
#include "desktop_look.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <cmath>

#include "ui/dialog.h"
#include "ui/dialog_template.h"
#include "widgets/popups.h"

namespace qtfront {

namespace {

// Two pen colours: ink for outlines, accent for the highlighted part of each picture.
const QColor kInk(30, 62, 110);
const QColor kAccent(26, 140, 140);

// Draws one tab's picture into a square of side 16 units scaled to `rect`.
void PaintTab(QPainter& p, const QRectF& rect, int tab) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(rect.topLeft());
  // Every coordinate below is in a 16-by-16 unit square, so a 32-pixel rect scales by 2. A
  // non-square rect stretches the picture.
  p.scale(rect.width() / 16.0, rect.height() / 16.0);
  QPen ink(kInk, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  QPen accent(kAccent, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setBrush(Qt::NoBrush);
  // There is no case 5, so tab 5 and any number outside 0 to 6 get the default picture.
  switch (tab) {
    case 0: {  // Main: a print's ridges
      p.setPen(ink);
      for (int ring = 1; ring <= 3; ++ring) {
        const double r = 2.2 * ring;
        // Qt arc angles are in sixteenths of a degree: each ring starts at 10 degrees and spans
        // 280, leaving a gap. With r = 2.2, 4.4 and 6.6, each ring is 1.2 times taller than wide.
        p.drawArc(QRectF(8 - r, 9 - r * 1.2, 2 * r, 2 * r * 1.2), 10 * 16, 280 * 16);
      }
      p.setPen(accent);
      p.drawPoint(QPointF(8, 9));
      break;
    }
    case 1: {  // Authentication & user: a person with a check mark
      p.setPen(ink);
      p.drawEllipse(QRectF(3.5, 1.8, 5, 5));
      QPainterPath body;
      body.moveTo(1.5, 14.5);
      body.cubicTo(1.5, 9.5, 10.5, 9.5, 10.5, 14.5);
      p.drawPath(body);
      p.setPen(accent);
      p.drawPolyline(QPolygonF({QPointF(10, 9.5), QPointF(12, 11.8), QPointF(15, 7)}));
      break;
    }
    case 2: {  // Configuration: sliders
      p.setPen(ink);
      for (double x : {3.5, 8.0, 12.5}) p.drawLine(QPointF(x, 2), QPointF(x, 14));
      p.setPen(QPen(kAccent, 2.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(2, 10), QPointF(5, 10));
      p.drawLine(QPointF(6.5, 5), QPointF(9.5, 5));
      p.drawLine(QPointF(11, 8.5), QPointF(14, 8.5));
      break;
    }
    case 3: {  // DataBase: a stack of discs
      p.setPen(ink);
      p.drawEllipse(QRectF(2.5, 1.5, 11, 4));
      p.drawLine(QPointF(2.5, 3.5), QPointF(2.5, 12.5));
      p.drawLine(QPointF(13.5, 3.5), QPointF(13.5, 12.5));
      // Starting at 180 degrees and spanning 180 draws the lower half, the curved bottom of the
      // stack.
      p.drawArc(QRectF(2.5, 10.5, 11, 4), 180 * 16, 180 * 16);
      p.setPen(accent);
      p.drawArc(QRectF(2.5, 6.5, 11, 4), 180 * 16, 180 * 16);
      break;
    }
    case 4: {  // Extra Functions: a clock
      p.setPen(ink);
      p.drawEllipse(QRectF(1.8, 1.8, 12.4, 12.4));
      p.setPen(accent);
      p.drawLine(QPointF(8, 8), QPointF(8, 4.2));
      p.drawLine(QPointF(8, 8), QPointF(11, 9.6));
      break;
    }
    case 6: {  // Evaluation: bars of a histogram under a trend line
      p.setPen(ink);
      p.drawLine(QPointF(1.8, 14.2), QPointF(14.2, 14.2));
      p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::FlatCap));
      p.drawLine(QPointF(4, 14), QPointF(4, 10));
      p.drawLine(QPointF(8, 14), QPointF(8, 7));
      p.drawLine(QPointF(12, 14), QPointF(12, 9));
      p.setPen(accent);
      p.drawPolyline(QPolygonF({QPointF(2, 6), QPointF(6, 3.5), QPointF(10, 5), QPointF(14.5, 2)}));
      break;
    }
    default: {  // About: an "i" in a circle
      p.setPen(ink);
      p.drawEllipse(QRectF(1.8, 1.8, 12.4, 12.4));
      p.setPen(QPen(kAccent, 1.8, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(8, 7.2), QPointF(8, 11.6));
      p.drawPoint(QPointF(8, 4.6));
      break;
    }
  }
  // Undoes the translate, scale, pens and hint so the caller's painter is left as it was.
  p.restore();
}

// Paints the tab's picture at whatever size and scale Qt asks for.
class TabIconEngine : public QIconEngine {
 public:
  explicit TabIconEngine(int tab) : m_tab(tab) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    // A disabled icon is drawn at 40% opacity.
    if (mode == QIcon::Disabled) painter->setOpacity(0.4);
    PaintTab(*painter, rect, m_tab);
  }
  QIconEngine* clone() const override { return new TabIconEngine(m_tab); }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pm(size);
    // Starts transparent so only the strokes show.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    // Paints at physical size and then sets the device pixel ratio, so Qt treats it as `size` in
    // logical pixels. A 16-by-16 request at scale 2 gives a 32-by-32 pixmap.
    QPixmap pm(size * scale);
    pm.fill(Qt::transparent);
    {
      QPainter p(&pm);
      paint(&p, QRect(QPoint(0, 0), size * scale), mode, state);
    }
    pm.setDevicePixelRatio(scale);
    return pm;
  }

 private:
  int m_tab;
};

}  // namespace

QIcon TabIcon(int tab) { return QIcon(new TabIconEngine(tab)); }

QString WrapToolTip(const QString& text, const QFontMetrics& metrics, int width) {
  QStringList out;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QString line;
    for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
      // The first word of a line is always taken, even when wider than `width`, so an overlong
      // word gets a line of its own and no empty line is emitted.
      if (line.isEmpty() || metrics.horizontalAdvance(candidate) <= width) {
        line = candidate;
      } else {
        out << line;
        line = word;
      }
    }
    // Each paragraph ends with its own line, so the original line breaks are kept and an empty
    // paragraph stays an empty line.
    out << line;
  }
  return out.join(QLatin1Char('\n'));
}

QString DialogTitle(const ui::Dialog& dialog) {
  const ui::DialogTemplate* t = ui::FindDialogTemplate(dialog.TemplateId());
  // A non-empty template caption wins; the switch covers dialogs without one.
  if (t != nullptr && !t->caption.empty()) return QString::fromStdString(t->caption);
  switch (dialog.TemplateId()) {
    case widgets::kDlgPopupId: return QStringLiteral("Quorvel - Input");
    case widgets::kDlgPopupProgress: return QStringLiteral("Quorvel - Progress");
    case widgets::kDlgPopupRadio: return QStringLiteral("Quorvel - Download Options");
    default: return QStringLiteral("Quorvel");
  }
}

}  // namespace qtfront
