/*
 * Draws ChartData with Qt Charts, either building a new chart or updating the current one in
 * place. Show asks SameShape whether style, series names and count, categories and bar counts
 * match m_shown. Only a mismatch makes Rebuild create a fresh QChart with axes and empty series.
 * Update then fills titles, ranges and values, pairing chart series and data series by index.
 * m_shown keeps the last data drawn so the next Show can compare against it.
 */
#include "chart_widget.h"

#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

namespace qtfront {

namespace {

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// The top of the value axis: the largest value with a little room, at least 1.
double AxisTop(const ui::ChartData& data) {
  // An explicit yTop wins. Otherwise the top is the largest finite value plus a tenth, so a
  // maximum of 40 gives 44. With no positive value the axis ends at 1.
  if (data.yTop > 0) return data.yTop;
  double top = 0;
  for (const ui::ChartSeries& s : data.series)
    for (double v : s.values)
      if (std::isfinite(v)) top = std::max(top, v);
  return top <= 0 ? 1 : top * 1.1;
}

// Fonts a step smaller than the dialog's: a chart on a page is small.
QFont Smaller(const QFont& base, double factor, bool bold = false) {
  QFont f(base);
  // Never below 6 points, so 0.8 of a 7-point font gives 6, not 5.6.
  f.setPointSizeF(std::max(6.0, base.pointSizeF() * factor));
  f.setBold(bold);
  return f;
}

void StyleAxis(QAbstractAxis* axis, const QFont& base) {
  axis->setLabelsFont(Smaller(base, 0.8));
  axis->setTitleFont(Smaller(base, 0.8));
}

QValueAxis* ValueAxis(QChart* chart, Qt::Alignment side) {
  // Left picks the vertical axes and any other side the horizontal ones. Only the first is
  // checked, and the result is nullptr when it is not a QValueAxis.
  const auto axes = chart->axes(side == Qt::AlignLeft ? Qt::Vertical : Qt::Horizontal);
  return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.front());
}

}  // namespace

ChartWidget::ChartWidget(QWidget* parent) : QChartView(parent) { setRenderHint(QPainter::Antialiasing); }

bool ChartWidget::SameShape(const ui::ChartData& data) const {
  // Before the first Rebuild nothing can be updated in place.
  if (!m_built || data.style != m_shown.style || data.series.size() != m_shown.series.size() ||
      data.categories != m_shown.categories)
    return false;
  // Lines may change length in place. A bar set gets a fixed number of bars in Rebuild, so for
  // bars the length is part of the shape.
  for (std::size_t i = 0; i < data.series.size(); ++i)
    if (data.series[i].name != m_shown.series[i].name ||
        (data.style == ui::ChartData::Style::Bars && data.series[i].values.size() != m_shown.series[i].values.size()))
      return false;
  return true;
}

void ChartWidget::Show(const ui::ChartData& data) {
  if (!SameShape(data)) Rebuild(data);
  Update(data);
  // Kept after drawing so the next Show compares against this data.
  m_shown = data;
}

int ChartWidget::LabelStep(const std::vector<std::string>& categories) const {
  const QFontMetrics metrics(Smaller(font(), 0.8));
  int widest = 1;
  for (const std::string& c : categories) widest = std::max(widest, metrics.horizontalAdvance(ToQt(c)));
  // The plot takes about four fifths of the width.
  const double room = 0.8 * width() / static_cast<double>(std::max<std::size_t>(1, categories.size()));
  // With the widest label at 50 px, a width of 500 and 20 categories, room is 0.8*500/20 = 20, and
  // (50+8)/20 = 2.9 rounds up to 3. Every third category is labelled.
  return std::max(1, static_cast<int>(std::ceil((widest + 8) / std::max(1.0, room))));
}

void ChartWidget::Rebuild(const ui::ChartData& data) {
  auto* c = new QChart();
  c->setMargins(QMargins(0, 0, 0, 0));
  c->layout()->setContentsMargins(0, 0, 0, 0);
  c->setBackgroundRoundness(0);
  c->setTitleFont(Smaller(font(), 0.9, true));
  c->legend()->setFont(Smaller(font(), 0.8));
  // A legend only when there is more than one series to tell apart.
  c->legend()->setVisible(data.series.size() > 1);

  auto* values = new QValueAxis();
  values->setLabelFormat(QStringLiteral("%g"));
  StyleAxis(values, font());
  c->addAxis(values, Qt::AlignLeft);

  if (data.style == ui::ChartData::Style::Bars) {
    auto* bars = new QBarSeries();
    for (const ui::ChartSeries& s : data.series) {
      auto* set = new QBarSet(ToQt(s.name));
      // One zero per value. Update only replaces these and never appends, so the count is fixed
      // here.
      for (std::size_t i = 0; i < s.values.size(); ++i) *set << 0.0;
      bars->append(set);
    }
    bars->setBarWidth(0.9);
    c->addSeries(bars);
    // The bins' lower edges on a value axis, every k-th one labelled so that none is cut.
    auto* categories = new QCategoryAxis();
    categories->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const auto n = static_cast<qsizetype>(data.categories.size());
    // Bars sit at 0..n-1, so -0.5..n-0.5 gives each bar its own slot. With no categories the range
    // stays -0.5..0.5.
    categories->setRange(-0.5, std::max<double>(0.5, static_cast<double>(n) - 0.5));
    const int every = LabelStep(data.categories);
    for (qsizetype i = 0; i < n; i += every)
      categories->append(ToQt(data.categories[static_cast<std::size_t>(i)]), static_cast<double>(i) - 0.5);
    categories->setGridLineVisible(false);
    categories->setStartValue(-0.5);
    StyleAxis(categories, font());
    c->addAxis(categories, Qt::AlignBottom);
    bars->attachAxis(categories);
    bars->attachAxis(values);
  } else {
    auto* along = new QValueAxis();
    along->setLabelFormat(QStringLiteral("%d"));
    along->setTickCount(3);
    StyleAxis(along, font());
    c->addAxis(along, Qt::AlignBottom);
    for (const ui::ChartSeries& s : data.series) {
      auto* line = new QLineSeries();
      line->setName(ToQt(s.name));
      c->addSeries(line);
      line->attachAxis(along);
      line->attachAxis(values);
    }
  }
  // The new chart is set before the old one is deleted, so the view never holds a deleted chart.
  QChart* old = chart();
  setChart(c);
  delete old;
  m_built = true;
}

void ChartWidget::Update(const ui::ChartData& data) {
  QChart* c = chart();
  c->setTitle(ToQt(data.title));
  QValueAxis* values = ValueAxis(c, Qt::AlignLeft);
  if (values != nullptr) {
    values->setTitleText(ToQt(data.yTitle));
    values->setRange(0, AxisTop(data));
    // Round steps, as few as the height leaves room for.
    values->setTickCount(height() < 160 ? 3 : 5);
    // Only a computed top is rounded to nice numbers; a given yTop is kept exactly.
    if (data.yTop <= 0) values->applyNiceNumbers();
  }
  if (data.style == ui::ChartData::Style::Bars) {
    for (QAbstractSeries* series : c->series()) {
      auto* bars = qobject_cast<QBarSeries*>(series);
      if (bars == nullptr) continue;
      const auto sets = bars->barSets();
      for (qsizetype s = 0; s < sets.size() && static_cast<std::size_t>(s) < data.series.size(); ++s) {
        const std::vector<double>& v = data.series[static_cast<std::size_t>(s)].values;
        for (qsizetype i = 0; i < sets[s]->count() && static_cast<std::size_t>(i) < v.size(); ++i)
          sets[s]->replace(i, std::isfinite(v[static_cast<std::size_t>(i)]) ? v[static_cast<std::size_t>(i)] : 0.0);
      }
    }
    for (QAbstractAxis* axis : c->axes(Qt::Horizontal)) axis->setTitleText(ToQt(data.xTitle));
    return;
  }
  // Starts at 2 so the range 1..right is never empty, even when every point lies at x = 1.
  double right = 2;
  const auto series = c->series();
  for (qsizetype s = 0; s < series.size() && static_cast<std::size_t>(s) < data.series.size(); ++s) {
    auto* line = qobject_cast<QLineSeries*>(series[s]);
    if (line == nullptr) continue;
    const std::vector<double>& v = data.series[static_cast<std::size_t>(s)].values;
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) {
      // A point with no x takes its 1-based index, so values {5, 7} with empty x plot at 1 and 2.
      const double x = i < data.x.size() ? data.x[i] : static_cast<double>(i + 1);
      // A point with a non-finite value or x is left out of the line instead of being drawn.
      if (!std::isfinite(v[i]) || !std::isfinite(x)) continue;
      points.append(QPointF(x, v[i]));
      right = std::max(right, x);
    }
    line->replace(points);
  }
  if (QValueAxis* along = ValueAxis(c, Qt::AlignBottom)) {
    along->setTitleText(ToQt(data.xTitle));
    along->setRange(1, right);
  }
}

}  // namespace qtfront
