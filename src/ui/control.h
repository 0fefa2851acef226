#pragma once

#include <any>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialog_template.h"
#include "ui/surface.h"

namespace ui {

class Dialog;
class Control;

// What changed in a control, for the front end that mirrors it.
enum class Change {
  Text,
  Enabled,
  Visible,
  Checked,
  Items,        // combo items replaced or appended
  Selection,    // combo or tab selection
  Columns,      // list view columns
  RowInserted,  // row = index
  RowRemoved,   // row = index
  RowsCleared,  // every row removed, or the rows changed in a batch: read them all again
  Cell,         // row, column
  RowCheck,     // row
  ItemStates,   // a tab's refusal changed
  Invalid,      // the field was marked invalid or the mark was lifted
  Repaint,      // painted content must be drawn again
  Focus,        // the control took the focus with its text selected
  Geometry,     // moved or resized in pixels
  ToolTip,
  Limit,
  Progress,  // range or position of a progress bar
  Chart,     // the chart's data
  Follow,    // a list view started or stopped keeping its newest row in view
};

// What a chart control shows: one or more series of values over categories (the bins of
// a histogram, or the attempts of a run), as bars or as lines.
struct ChartSeries {
  std::string name;
  std::vector<double> values;

  bool operator==(const ChartSeries&) const = default;
};
struct ChartData {
  enum class Style { Bars, Lines };
  Style style = Style::Bars;
  std::string title;
  std::string xTitle, yTitle;
  std::vector<std::string> categories;  // labels along the x axis; may be empty for lines
  std::vector<ChartSeries> series;
  // Lines: the x position of each value; empty for 1, 2, 3, ...
  std::vector<double> x;
  // The top of the value axis; 0 for a little above the largest value.
  double yTop = 0;

  bool operator==(const ChartData&) const = default;
};
// The chart as one line of text, for scripts and tests: "TITLE | NAME: v v v | NAME: ...",
// values with up to six significant digits.
std::string ChartText(const ChartData& chart);

struct ChangeEvent {
  Change what;
  int row = -1;
  int column = -1;
};

// Receives every change of every control of a dialog. The front end installs one.
class DialogObserver {
 public:
  virtual ~DialogObserver() = default;
  virtual void OnControlChanged(Control& control, const ChangeEvent& event) = 0;
  // The dialog as a whole was shown or hidden (pages).
  virtual void OnDialogVisibility(Dialog& dialog, bool visible) = 0;
  // The dialog's enabled state changed (an owner disabled by a modeless popup).
  virtual void OnDialogEnabled(Dialog& dialog, bool enabled) { (void)dialog; (void)enabled; }
};

enum class Align { Left, Centre, Right };

struct ListColumn {
  std::string caption;
  int width = 0;  // pixels
  Align align = Align::Left;
  // Where a view shows the column among the others (0 first); -1 at its own index. Lets a
  // column added at the end be read beside the one it explains.
  int shownAt = -1;
};

struct ListRow {
  std::vector<std::string> cells;
  bool checked = false;
  std::any data;  // item data owned by the row
};

// Pixel geometry set by code that lays controls out in pixels (the small-screen layout).
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// What a painted control does with the pointer (an image that zooms and pans). Positions
// and distances are in the control's pixels; any hook may be empty.
struct PointerHooks {
  std::function<void(int x, int y)> hover;            // the pointer moved to (x, y)
  std::function<void()> leave;                        // the pointer left the control
  std::function<void(int dx, int dy)> drag;           // moved by (dx, dy) with the button held
  std::function<void(int dx, int dy)> scroll;         // the wheel without Ctrl: show (dx, dy) further on
  std::function<void(int steps, int x, int y)> zoom;  // Ctrl and the wheel: `steps` in (> 0) or out at (x, y)
};

// One control with the state a user sees. Every change notifies the dialog's observer.
class Control {
 public:
  Control(const ControlTemplate& t, Dialog& owner);
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  int Id() const { return m_template.id; }
  ControlKind Kind() const { return m_template.kind; }
  const ControlTemplate& Template() const { return m_template; }
  Dialog& Owner() const { return m_owner; }
  bool HasStyle(std::uint32_t style) const { return (m_style & style) != 0; }
  void SetStyle(std::uint32_t style, bool on);

  // Window text: caption of a button or static, text of an edit.
  const std::string& Text() const { return m_text; }
  void SetText(std::string text);

  bool Enabled() const { return m_enabled; }
  void SetEnabled(bool enabled);
  // A command refused for now by a rule of the whole window (a transfer runs): the
  // control is shown disabled with `reason` as its tool tip, whatever its own enabled
  // state; an empty reason lifts the block and the control's own state shows again.
  const std::string& BlockedReason() const { return m_blockedReason; }
  void SetBlocked(std::string reason);
  // Whether the user can use the control now: enabled and not blocked.
  bool Usable() const { return m_enabled && m_blockedReason.empty(); }
  bool Visible() const { return m_visible; }
  void SetVisible(bool visible);
  // A field whose text fails its validation while it is typed: shown marked, with
  // `message` (why it fails) as its tool tip; an empty message lifts the mark.
  const std::string& InvalidReason() const { return m_invalidReason; }
  bool Invalid() const { return !m_invalidReason.empty(); }
  void SetInvalid(std::string message);

  // Check boxes and radio buttons.
  bool Checked() const { return m_checked; }
  void SetChecked(bool checked);

  // Edit text limit in bytes of the UTF-8 text (0 = none): what the module's fields
  // hold. Longer text set by the user is cut to it, never inside a character.
  int TextLimit() const { return m_limit; }
  void SetTextLimit(int limit);

  // Combo boxes and the tab control: items and the selected index (-1 for none). A combo
  // item may have a tool tip of its own (empty for none). A list view's selection is its
  // selected row (-1 for none); it moves with the row when rows come or go before it.
  const std::vector<std::string>& Items() const { return m_items; }
  void AddItem(std::string item, std::string toolTip = {});
  const std::string& ItemToolTip(int index) const;
  // A tab the window would refuse now: drawn dimmed with a lock mark and `reason` as its
  // tool tip, still clickable; empty for a tab that opens.
  const std::string& ItemRefusal(int index) const;
  void SetItemRefusal(int index, std::string reason);
  void ResetItems();
  int Selection() const { return m_selection; }
  void SetSelection(int index);

  // List views.
  const std::vector<ListColumn>& Columns() const { return m_columns; }
  void InsertColumn(ListColumn column);
  void DeleteAllColumns();
  int RowCount() const { return static_cast<int>(m_rows.size()); }
  // Inserts a row at `index` (clamped to the end) with `first` in column 0; returns its index.
  int InsertRow(int index, std::string first);
  void SetCell(int row, int column, std::string text);
  const std::string& Cell(int row, int column) const;
  void DeleteRow(int row);
  void DeleteAllRows();
  // Row changes made between these calls (a whole list filled at once) are reported once,
  // at the end, as a new set of rows: a view reads them again instead of following each.
  // Batches nest.
  void BeginRowBatch() { ++m_rowBatch; }
  void EndRowBatch();
  bool RowChecked(int row) const;
  void SetRowChecked(int row, bool checked);
  std::any& RowData(int row);
  const ListRow& Row(int row) const { return m_rows.at(static_cast<std::size_t>(row)); }
  // Whether a list view keeps its newest (last) row in view as rows are added; on by
  // default.
  bool FollowsNewest() const { return m_followNewest; }
  void SetFollowNewest(bool follow);
  // Text colour of a list (0xBBGGRR as the platform gives it).
  void SetTextColour(std::uint32_t bgr) {
    if (bgr == m_textColour) return;
    m_textColour = bgr;
    Changed(Change::Repaint);
  }
  std::uint32_t TextColour() const { return m_textColour; }

  // Charts: the data drawn; a change is reported only when it differs.
  const ChartData& Chart() const { return m_chart; }
  void SetChart(ChartData chart);

  // Progress bars: range and position.
  int RangeLow() const { return m_rangeLow; }
  int RangeHigh() const { return m_rangeHigh; }
  int Position() const { return m_position; }
  void SetRange(int low, int high);
  void SetPosition(int position);

  // Tool tip text (empty for none).
  const std::string& ToolTip() const { return m_toolTip; }

  // The control's right-click menu: its entries, and the entry the user chose last.
  const std::vector<std::string>& Menu() const { return m_menu; }
  void SetMenu(std::vector<std::string> entries) { m_menu = std::move(entries); }
  int MenuChoice() const { return m_menuChoice; }
  void SetMenuChoice(int entry) { m_menuChoice = entry; }
  void SetToolTip(std::string text);

  // Pixel geometry overriding the template's dialog units, if set.
  const std::optional<PixelRect>& PixelGeometry() const { return m_pixels; }
  // Pixel geometry and, where the control sits elsewhere than in its template, how it
  // follows a resized dialog from there (the template's anchor otherwise).
  void SetPixelGeometry(PixelRect r, std::optional<Anchor> anchor = {});
  // How the control follows a resized dialog.
  const Anchor& LayoutAnchor() const { return m_anchor ? *m_anchor : Template().anchor; }

  // Painted controls (frames and pictures): the owner paints into the surface; the
  // front end sizes it to the control and calls Paint before showing it.
  void SetPainter(std::function<void(Surface&)> painter) { m_painter = std::move(painter); }
  bool HasPainter() const { return static_cast<bool>(m_painter); }
  void Paint(Surface& surface) const {
    if (m_painter) m_painter(surface);
  }
  // Pointer hooks of a painted control; the dialog's User* pointer functions run them.
  void SetPointerHooks(PointerHooks hooks) { m_pointer = std::move(hooks); }
  const PointerHooks& Pointer() const { return m_pointer; }
  // Asks the front end to paint the control again.
  void Invalidate();

  // Gives the control the focus and selects its text (after a failed validation).
  void Focus();

 private:
  void Changed(Change what, int row = -1, int column = -1);

  const ControlTemplate& m_template;
  Dialog& m_owner;
  std::uint32_t m_style;
  std::string m_text;
  bool m_enabled;
  bool m_visible;
  bool m_checked = false;
  int m_limit;
  std::vector<std::string> m_items;
  std::vector<std::string> m_itemToolTips;  // one per item
  int m_selection = -1;
  std::vector<ListColumn> m_columns;
  std::deque<ListRow> m_rows;  // O(1) append and removal of the oldest row
  std::uint32_t m_textColour = 0;
  int m_rangeLow = 0, m_rangeHigh = 100, m_position = 0;
  std::string m_toolTip;
  std::string m_blockedReason;
  std::string m_invalidReason;
  std::vector<std::string> m_itemRefusals;
  std::vector<std::string> m_menu;
  int m_menuChoice = -1;
  std::optional<PixelRect> m_pixels;
  std::optional<Anchor> m_anchor;  // set with pixel geometry; else the template's
  std::function<void(Surface&)> m_painter;
  PointerHooks m_pointer;
  int m_rowBatch = 0;
  bool m_followNewest = true;
  ChartData m_chart;
  bool m_rowsChangedInBatch = false;
};

// Holds a control's rows in one batch for its lifetime.
class RowBatch {
 public:
  explicit RowBatch(Control& control) : m_control(control) { m_control.BeginRowBatch(); }
  ~RowBatch() { m_control.EndRowBatch(); }
  RowBatch(const RowBatch&) = delete;
  RowBatch& operator=(const RowBatch&) = delete;

 private:
  Control& m_control;
};

}  // namespace ui
