#include "chart_widget.h"

#include <QtCharts/QBarCategoryAxis>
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
  if (data.yTop > 0) return data.yTop;
  double top = 0;
  for (const ui::ChartSeries& s : data.series)
    for (double v : s.values)
      if (std::isfinite(v)) top = std::max(top, v);
  return top <= 0 ? 1 : top * 1.1;
}

}  // namespace

ChartWidget::ChartWidget(QWidget* parent) : QChartView(parent) {
  setRenderHint(QPainter::Antialiasing);
  chart()->legend()->hide();
  chart()->setMargins(QMargins(2, 2, 2, 2));
  chart()->setBackgroundRoundness(0);
}

void ChartWidget::Show(const ui::ChartData& data) {
  QChart* c = chart();
  c->removeAllSeries();
  for (QAbstractAxis* axis : c->axes()) {
    c->removeAxis(axis);
    delete axis;
  }
  c->setTitle(ToQt(data.title));
  c->legend()->setVisible(data.series.size() > 1);

  auto* values = new QValueAxis();
  values->setRange(0, AxisTop(data));
  values->setLabelFormat(QStringLiteral("%g"));
  values->setTitleText(ToQt(data.yTitle));
  c->addAxis(values, Qt::AlignLeft);

  if (data.style == ui::ChartData::Style::Bars) {
    auto* bars = new QBarSeries();
    for (const ui::ChartSeries& s : data.series) {
      auto* set = new QBarSet(ToQt(s.name));
      for (double v : s.values) *set << (std::isfinite(v) ? v : 0.0);
      bars->append(set);
    }
    bars->setBarWidth(0.9);
    c->addSeries(bars);
    auto* categories = new QBarCategoryAxis();
    for (const std::string& label : data.categories) categories->append(ToQt(label));
    categories->setTitleText(ToQt(data.xTitle));
    c->addAxis(categories, Qt::AlignBottom);
    bars->attachAxis(categories);
    bars->attachAxis(values);
    return;
  }
  double right = 2;
  for (const ui::ChartSeries& s : data.series) {
    auto* line = new QLineSeries();
    line->setName(ToQt(s.name));
    for (std::size_t i = 0; i < s.values.size(); ++i) {
      const double x = i < data.x.size() ? data.x[i] : static_cast<double>(i + 1);
      if (std::isfinite(s.values[i]) && std::isfinite(x)) {
        line->append(x, s.values[i]);
        right = std::max(right, x);
      }
    }
    c->addSeries(line);
  }
  auto* along = new QValueAxis();
  along->setRange(1, right);
  along->setLabelFormat(QStringLiteral("%d"));
  along->setTitleText(ToQt(data.xTitle));
  c->addAxis(along, Qt::AlignBottom);
  for (QAbstractSeries* series : c->series()) {
    series->attachAxis(along);
    series->attachAxis(values);
  }
}

}  // namespace qtfront
