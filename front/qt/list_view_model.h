#pragma once

#include <QAbstractTableModel>
#include <functional>

#include "ui/control.h"

namespace qtfront {

// A report-style list view control as a table model. The control holds the rows; the
// model mirrors only the row count, so each change the control reports (a row added at
// the end, the oldest row removed, a cell or a check box changed) touches just that row.
class ListViewModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ListViewModel(const ui::Control& control, QObject* parent = nullptr);

  // Follows one change of the control (columns, rows, cells, row checks).
  void Follow(const ui::ChangeEvent& event);
  // The control is going away: the model empties and stops reading it.
  void Detach();

  // Called when the user toggles a row's check box; the control decides.
  void SetCheckHandler(std::function<void(int row, bool checked)> handler) { m_onCheck = std::move(handler); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  bool HasCheckBoxes() const;
  Qt::Alignment ColumnAlignment(int column) const;

  const ui::Control* m_control;
  int m_rows = 0;
  int m_columns = 0;
  std::function<void(int, bool)> m_onCheck;
};

}  // namespace qtfront
