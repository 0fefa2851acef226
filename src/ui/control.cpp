/*
 * Holds the state one dialog control shows to the user: text, enabled and visible flags, combo
 * items, list rows, progress range, chart and pixel geometry. Every mutation ends in Changed,
 * which passes a ChangeEvent to the owning dialog's observer. Most setters return early when the
 * value is unchanged, so the observer hears only real changes. SetTextLimit, SetRange,
 * SetPosition, SetPixelGeometry and the row and column edits report on every call. Row-level
 * changes made inside a row batch are held back and reported once, as RowsCleared, when the
 * outermost batch ends.
 */
#include "ui/control.h"

#include <algorithm>
#include <charconv>

#include "ui/dialog.h"
#include "ui/string_table.h"

namespace ui {

// An edit starts with empty text, not its template caption. The enabled and visible flags come
// from the template's style bits, and the tool tip is loaded only when the template names one (an
// id other than 0).
Control::Control(const ControlTemplate& t, Dialog& owner)
    : m_template(t),
      m_owner(owner),
      m_style(t.style),
      m_text(t.kind == ControlKind::Edit ? std::string() : t.caption),
      m_enabled((t.style & kStyleDisabled) == 0),
      m_visible((t.style & kStyleHidden) == 0),
      m_limit(t.textLimit),
      m_toolTip(t.toolTipId != 0 ? LoadString(t.toolTipId) : std::string()) {}

void Control::Changed(Change what, int row, int column) {
  // Inside a batch, row-level changes only set the flag and send nothing. Other kinds, such as
  // Text or Selection, still go out at once.
  if (m_rowBatch > 0) {
    switch (what) {
      case Change::RowInserted:
      case Change::RowRemoved:
      case Change::RowsCleared:
      case Change::Cell:
      case Change::RowCheck:
        m_rowsChangedInBatch = true;
        return;
      default:
        break;
    }
  }
  m_owner.NotifyObserver(*this, ChangeEvent{what, row, column});
}

void Control::EndRowBatch() {
  // Only the call that brings the count back to 0 reports, and only if a row change was held. An
  // unmatched call at 0 does nothing. Example: Begin, Begin, InsertRow, End (count 1, silent), End
  // (count 0, one RowsCleared).
  if (m_rowBatch == 0 || --m_rowBatch > 0 || !m_rowsChangedInBatch) return;
  m_rowsChangedInBatch = false;
  Changed(Change::RowsCleared);
}

void Control::SetStyle(std::uint32_t style, bool on) {
  const std::uint32_t before = m_style;
  m_style = on ? (m_style | style) : (m_style & ~style);
  if (before != m_style) Changed(Change::Repaint);
}

void Control::SetText(std::string text) {
  if (text == m_text) return;
  m_text = std::move(text);
  Changed(Change::Text);
}

void Control::SetEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  Changed(Change::Enabled);
}

void Control::SetBlocked(std::string reason) {
  if (reason == m_blockedReason) return;
  m_blockedReason = std::move(reason);
  Changed(Change::Enabled);
}

void Control::SetInvalid(std::string message) {
  if (message == m_invalidReason) return;
  m_invalidReason = std::move(message);
  Changed(Change::Invalid);
}

// The refusals vector can be shorter than the item list, because it grows only in SetItemRefusal.
// Any index past its end, or negative, gets the shared empty string.
const std::string& Control::ItemRefusal(int index) const {
  static const std::string none;
  return index >= 0 && index < static_cast<int>(m_itemRefusals.size()) ? m_itemRefusals[static_cast<std::size_t>(index)]
                                                                       : none;
}

void Control::SetItemRefusal(int index, std::string reason) {
  if (index < 0 || index >= static_cast<int>(m_items.size())) return;
  // Grown lazily to the item count, so an item without a refusal reads as empty.
  if (m_itemRefusals.size() < m_items.size()) m_itemRefusals.resize(m_items.size());
  std::string& slot = m_itemRefusals[static_cast<std::size_t>(index)];
  if (slot == reason) return;
  slot = std::move(reason);
  Changed(Change::ItemStates);
}

void Control::SetVisible(bool visible) {
  if (visible == m_visible) return;
  m_visible = visible;
  Changed(Change::Visible);
}

void Control::SetChecked(bool checked) {
  if (checked == m_checked) return;
  m_checked = checked;
  Changed(Change::Checked);
}

void Control::SetTextLimit(int limit) {
  m_limit = std::max(0, limit);
  Changed(Change::Limit);
}

void Control::AddItem(std::string item, std::string toolTip) {
  m_items.push_back(std::move(item));
  m_itemToolTips.push_back(std::move(toolTip));
  Changed(Change::Items);
}

const std::string& Control::ItemToolTip(int index) const {
  static const std::string none;
  return index >= 0 && index < static_cast<int>(m_itemToolTips.size()) ? m_itemToolTips[static_cast<std::size_t>(index)]
                                                                       : none;
}

void Control::ResetItems() {
  m_items.clear();
  m_itemToolTips.clear();
  m_itemRefusals.clear();
  m_selection = -1;
  Changed(Change::Items);
}

void Control::SetSelection(int index) {
  // A list view's selection counts rows, while combos and tabs count items. Any index out of range
  // becomes -1, which clears the selection.
  const int count = Kind() == ControlKind::ListView ? RowCount() : static_cast<int>(m_items.size());
  const int wanted = (index >= 0 && index < count) ? index : -1;
  if (wanted == m_selection) return;
  m_selection = wanted;
  Changed(Change::Selection);
}

void Control::InsertColumn(ListColumn column) {
  m_columns.push_back(std::move(column));
  // Existing rows are padded or cut so each has exactly one cell per column.
  for (ListRow& r : m_rows) r.cells.resize(m_columns.size());
  Changed(Change::Columns);
}

void Control::DeleteAllColumns() {
  m_columns.clear();
  Changed(Change::Columns);
}

int Control::InsertRow(int index, std::string first) {
  // The index is clamped, so -5 inserts first and anything past the end appends.
  const int at = std::clamp(index, 0, RowCount());
  ListRow row;
  // Keeps at least one cell, so column 0 exists even before any column is inserted.
  row.cells.resize(std::max<std::size_t>(1, m_columns.size()));
  row.cells[0] = std::move(first);
  m_rows.insert(m_rows.begin() + at, std::move(row));
  // Keeps the selection on the same row. Example: selection 2 with an insert at 1 becomes 3; an
  // insert at 3 leaves it at 2.
  if (m_selection >= at) ++m_selection;
  Changed(Change::RowInserted, at);
  return at;
}

void Control::SetCell(int row, int column, std::string text) {
  if (row < 0 || row >= RowCount() || column < 0) return;
  auto& cells = m_rows[static_cast<std::size_t>(row)].cells;
  if (static_cast<std::size_t>(column) >= cells.size()) cells.resize(static_cast<std::size_t>(column) + 1);
  cells[static_cast<std::size_t>(column)] = std::move(text);
  Changed(Change::Cell, row, column);
}

const std::string& Control::Cell(int row, int column) const {
  static const std::string empty;
  if (row < 0 || row >= RowCount() || column < 0) return empty;
  const auto& cells = m_rows[static_cast<std::size_t>(row)].cells;
  return static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)] : empty;
}

void Control::DeleteRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  m_rows.erase(m_rows.begin() + row);
  // Deleting the selected row clears the selection; a selection below the deleted row moves up
  // one.
  if (m_selection == row)
    m_selection = -1;
  else if (m_selection > row)
    --m_selection;
  Changed(Change::RowRemoved, row);
}

void Control::SetFollowNewest(bool follow) {
  if (follow == m_followNewest) return;
  m_followNewest = follow;
  Changed(Change::Follow);
}

void Control::DeleteAllRows() {
  m_rows.clear();
  // Only a list view loses its selection, because a combo or tab selection indexes items, not
  // rows.
  if (Kind() == ControlKind::ListView) m_selection = -1;
  Changed(Change::RowsCleared);
}

bool Control::RowChecked(int row) const {
  return row >= 0 && row < RowCount() && m_rows[static_cast<std::size_t>(row)].checked;
}

void Control::SetRowChecked(int row, bool checked) {
  if (row < 0 || row >= RowCount() || m_rows[static_cast<std::size_t>(row)].checked == checked) return;
  m_rows[static_cast<std::size_t>(row)].checked = checked;
  Changed(Change::RowCheck, row);
}

// Uses at(), so a bad row throws std::out_of_range, unlike Cell, which returns an empty string.
std::any& Control::RowData(int row) { return m_rows.at(static_cast<std::size_t>(row)).data; }

void Control::SetRange(int low, int high) {
  m_rangeLow = low;
  m_rangeHigh = high;
  Changed(Change::Progress);
}

void Control::SetPosition(int position) {
  m_position = position;
  Changed(Change::Progress);
}

void Control::SetToolTip(std::string text) {
  if (text == m_toolTip) return;
  m_toolTip = std::move(text);
  Changed(Change::ToolTip);
}

void Control::SetPixelGeometry(PixelRect r, std::optional<Anchor> anchor) {
  m_pixels = r;
  m_anchor = anchor;
  Changed(Change::Geometry);
}

void Control::Invalidate() { Changed(Change::Repaint); }

void Control::Focus() { Changed(Change::Focus); }

void Control::SetChart(ChartData chart) {
  if (chart == m_chart) return;
  m_chart = std::move(chart);
  Changed(Change::Chart);
}

std::string ChartText(const ChartData& chart) {
  std::string out = chart.title;
  for (const ChartSeries& s : chart.series) {
    out += " | " + s.name + ":";
    for (double v : s.values) {
      // Not printf: the text must not follow the program's locale.
      char buffer[32];
      // Writes in general format with six significant digits, so 1234567 gives 1.23457e+06. If the
      // conversion fails, only the space is appended.
      const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
      out += ' ';
      out.append(buffer, ec == std::errc() ? end : buffer);
    }
  }
  return out;
}

}  // namespace ui
