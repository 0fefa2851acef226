#pragma once

#include <QtCharts/QChartView>

#include "ui/control.h"

namespace qtfront {

// A chart control drawn with Qt Charts: bars over categories (a histogram) or lines over
// the attempts of a run. It shows whatever ChartData the control holds.
class ChartWidget : public QChartView {
  Q_OBJECT

 public:
  explicit ChartWidget(QWidget* parent = nullptr);
  // Draws `data` anew (series, axes, titles).
  void Show(const ui::ChartData& data);
};

}  // namespace qtfront
