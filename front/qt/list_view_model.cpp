/*
 * Presents a control's report rows to Qt views without copying them: the model keeps only row and
 * column counts, and data and headerData read cells, checks, captions and alignment from the
 * control on each request. Follow turns each change event of the control into the matching reset,
 * insert, remove or dataChanged signal, so the counts stay in step; after Detach every reader
 * finds the control null and answers empty.
 */
#include "list_view_model.h"

#include <QColor>

namespace qtfront {

ListViewModel::ListViewModel(const ui::Control& control, QObject* parent)
    : QAbstractTableModel(parent),
      m_control(&control),
      m_rows(control.RowCount()),
      m_columns(static_cast<int>(control.Columns().size())) {}

void ListViewModel::Follow(const ui::ChangeEvent& event) {
  if (m_control == nullptr) return;
  switch (event.what) {
    // A column change or a clear can alter the whole shape, so the model resets and reads both
    // counts afresh instead of tracking a difference.
    case ui::Change::Columns:
    case ui::Change::RowsCleared:
      beginResetModel();
      m_rows = m_control->RowCount();
      m_columns = static_cast<int>(m_control->Columns().size());
      endResetModel();
      return;
    case ui::Change::RowInserted:
      // Each event moves the count by exactly one, so the control must report every insertion
      // separately, at its final index.
      beginInsertRows(QModelIndex(), event.row, event.row);
      ++m_rows;
      endInsertRows();
      return;
    case ui::Change::RowRemoved:
      beginRemoveRows(QModelIndex(), event.row, event.row);
      --m_rows;
      endRemoveRows();
      return;
    case ui::Change::Cell:
      // A change in a column past the mirrored count is dropped, as no valid index exists there.
      if (event.column < m_columns) emit dataChanged(index(event.row, event.column), index(event.row, event.column));
      return;
    case ui::Change::RowCheck:
      // Only column 0 carries check boxes, so only its check state is announced.
      emit dataChanged(index(event.row, 0), index(event.row, 0), {Qt::CheckStateRole});
      return;
    default:
      return;
  }
}

// Resetting around the clearing lets attached views drop their cached rows before the counts fall
// to zero.
void ListViewModel::Detach() {
  beginResetModel();
  m_control = nullptr;
  m_rows = 0;
  m_columns = 0;
  endResetModel();
}

int ListViewModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int ListViewModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_columns; }

bool ListViewModel::HasCheckBoxes() const { return m_control != nullptr && m_control->HasStyle(ui::kStyleCheckBoxes); }

Qt::Alignment ListViewModel::ColumnAlignment(int column) const {
  if (m_control == nullptr || column < 0 || column >= static_cast<int>(m_control->Columns().size()))
    return Qt::AlignLeft | Qt::AlignVCenter;
  switch (m_control->Columns()[static_cast<std::size_t>(column)].align) {
    case ui::Align::Centre:
      return Qt::AlignCenter;
    case ui::Align::Right:
      return Qt::AlignRight | Qt::AlignVCenter;
    case ui::Align::Left:
      break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

QVariant ListViewModel::data(const QModelIndex& index, int role) const {
  if (m_control == nullptr || !index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(m_control->Cell(index.row(), index.column()));
    case Qt::CheckStateRole:
      if (index.column() == 0 && HasCheckBoxes())
        return m_control->RowChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(ColumnAlignment(index.column()));
    case Qt::ForegroundRole: {
      // The control keeps the platform's 0xBBGGRR.
      const std::uint32_t c = m_control->TextColour();
      // Worked example: c = 0x123456 gives QColor(0x56, 0x34, 0x12).
      return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
    }
    default:
      return {};
  }
}

QVariant ListViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (m_control == nullptr || orientation != Qt::Horizontal || section < 0 ||
      section >= static_cast<int>(m_control->Columns().size()))
    return QAbstractTableModel::headerData(section, orientation, role);
  if (role == Qt::DisplayRole)
    return QString::fromStdString(m_control->Columns()[static_cast<std::size_t>(section)].caption);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ColumnAlignment(section));
  return {};
}

Qt::ItemFlags ListViewModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid() && index.column() == 0 && HasCheckBoxes()) f |= Qt::ItemIsUserCheckable;
  return f;
}

bool ListViewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (m_control == nullptr || role != Qt::CheckStateRole || index.column() != 0 || !HasCheckBoxes()) return false;
  // The model stores nothing here; data keeps reading RowChecked, so the box changes only once the
  // control reports a RowCheck change. True still tells the view the edit was taken.
  if (m_onCheck) m_onCheck(index.row(), value.toInt() == Qt::Checked);
  return true;
}

}  // namespace qtfront
