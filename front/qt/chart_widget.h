#pragma once

#include <QtCharts/QChartView>

#include "ui/control.h"

namespace qtfront {

// A chart control drawn with Qt Charts: bars over categories (a histogram) or lines over
// the attempts of a run. It shows whatever ChartData the control holds.
//
// A chart whose shape stays (style, series, categories) is updated in place, so the
// refresh of a running evaluation only moves bars and points; a new shape gets a new
// chart, because axes taken out of a chart leave their drawing behind.
class ChartWidget : public QChartView {
  Q_OBJECT

 public:
  explicit ChartWidget(QWidget* parent = nullptr);
  // Draws `data`.
  void Show(const ui::ChartData& data);

 private:
  // Builds a new chart for the shape of `data`.
  void Rebuild(const ui::ChartData& data);
  // Puts the values, titles and axis ranges of `data` into the chart built for its shape.
  void Update(const ui::ChartData& data);
  bool SameShape(const ui::ChartData& data) const;
  // Label every n-th category: as many as the width shows without cutting one.
  int LabelStep(const std::vector<std::string>& categories) const;

  ui::ChartData m_shown;
  bool m_built = false;
};

}  // namespace qtfront
