#include "dialog_metrics.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>

namespace qtfront {

namespace {

// Sans-serif families to try, in order, when the template's font is not installed.
constexpr const char* kFallbackFamilies[] = {"DejaVu Sans Condensed", "DejaVu Sans", "Liberation Sans", "Noto Sans",
                                             "FreeSans"};

QString ResolveFamily(const QString& wanted) {
  if (QFontDatabase::hasFamily(wanted)) return wanted;
  for (const char* family : kFallbackFamilies)
    if (QFontDatabase::hasFamily(QString::fromLatin1(family))) return QString::fromLatin1(family);
  return QApplication::font().family();
}

// Rounded a * b / c, as the platform maps dialog units.
int MulDiv(int a, int b, int c) {
  const long long p = static_cast<long long>(a) * b;
  return static_cast<int>((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

}  // namespace

DialogMetrics DialogMetrics::ForTemplate(const ui::DialogTemplate& dialog) {
  QFont font(ResolveFamily(QString::fromStdString(dialog.font)));
  font.setPointSize(dialog.pointSize > 0 ? dialog.pointSize : 9);
  return DialogMetrics(font);
}

DialogMetrics::DialogMetrics(const QFont& font) : m_font(font) {
  const QFontMetrics fm(m_font);
  // The platform's average width: the alphabet's extent over 52, rounded.
  const int alphabet = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  m_baseX = (alphabet / 26 + 1) / 2;
  m_baseY = fm.height();
}

int DialogMetrics::ToPixelsX(int units) const { return MulDiv(units, m_baseX, 4); }

int DialogMetrics::ToPixelsY(int units) const { return MulDiv(units, m_baseY, 8); }

QRect DialogMetrics::ToPixels(int x, int y, int w, int h) const {
  const int left = ToPixelsX(x), top = ToPixelsY(y);
  return QRect(left, top, ToPixelsX(x + w) - left, ToPixelsY(y + h) - top);
}

}  // namespace qtfront
