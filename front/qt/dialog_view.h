#pragma once

#include <QWidget>
#include <functional>
#include <unordered_map>
#include <vector>

#include "dialog_metrics.h"
#include "ui/dialog.h"

class QLabel;

namespace qtfront {

class ListViewModel;

// The property of a tab's stand-in page that holds the tab's own icon (a QIcon), shown
// while the tab is not refused.
inline constexpr const char* kTabOwnIconProperty = "quorvelTabIcon";

// The widgets of one dialog of the window layer, placed at the template's geometry.
// State flows from the controls to the widgets through the dialog's observer (this view);
// every user action goes back through the dialog's User* functions, after which the
// widget is set again from its control, since a handler may have refused or changed it.
class DialogView : public QWidget, public ui::DialogObserver {
  Q_OBJECT

 public:
  // Builds the widgets from the dialog's current state and becomes its observer. The
  // dialog must be created and must outlive the view (or be detached first).
  explicit DialogView(ui::Dialog& dialog, QWidget* parent = nullptr);
  ~DialogView() override;

  // The dialog, or null once detached.
  ui::Dialog* Dialog() const { return m_dialog; }
  const DialogMetrics& Metrics() const { return m_metrics; }
  // Pixel size of the dialog as designed: the template's size, grown to take in controls
  // placed in pixels. At this size every control sits at its designed rectangle.
  QSize ContentSize() const;
  // How far the controls reach at the designed size: the right and bottom edge of the
  // rectangle around them all, from the view's top left.
  QSize ControlsExtent() const;
  // The smallest size the view may be given: controls that stretch with the dialog keep
  // at least half their designed size and none leaves the dialog (see ui::AnchoredRect).
  QSize MinimumContentSize() const;

  // Where control `id` sits at the designed size, in pixels; empty for an unknown id.
  QRect DesignedGeometry(int id) const;

  // The widget showing control `id` (the first one for shared ids), or null.
  QWidget* WidgetFor(int id) const;
  // The widget showing `control`, or null.
  QWidget* WidgetOf(const ui::Control& control) const;
  // The widgets of the dialog's Tab stops (ui::TabStops), in order. The view chains them
  // in this order when it is built.
  std::vector<QWidget*> TabStops() const;
  // The table model of list view `id`, or null.
  ListViewModel* ListModel(int id) const;

  // Stops observing the dialog: the widgets stay on screen but no longer read or drive
  // it. Used before the dialog's controls are destroyed.
  void Detach();

  // Runs after every user action this view forwards (a modal window checks whether its
  // dialog has ended).
  void SetAfterUserAction(std::function<void()> callback) { m_afterUserAction = std::move(callback); }

  // ui::DialogObserver
  void OnControlChanged(ui::Control& control, const ui::ChangeEvent& event) override;
  void OnDialogVisibility(ui::Dialog& dialog, bool visible) override;
  void OnDialogEnabled(ui::Dialog& dialog, bool enabled) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Places every control again for the new size, following its anchor.
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Entry {
    const ui::Control* control = nullptr;
    QWidget* widget = nullptr;
    ListViewModel* model = nullptr;
  };

  void Build();
  // The control's right-click menu, read from the control when it opens.
  void AddMenu(const ui::Control& control, QWidget* widget);
  QWidget* CreateWidget(const ui::Control& control, Entry& entry);
  QWidget* CreateEdit(const ui::Control& control);
  QWidget* CreateList(const ui::Control& control, Entry& entry);
  QWidget* CreateTab(const ui::Control& control);
  // The control's rectangle at the designed size, in pixels.
  QRect DesignedRect(const ui::Control& control) const;
  void Place(const Entry& entry);
  void FitLabel(QLabel& label, QRect& rect) const;
  void SyncAll(const Entry& entry);
  void SyncText(const Entry& entry);
  void SyncChecked(const Entry& entry);
  void SyncItems(const Entry& entry);
  void SyncEnabled(const Entry& entry);
  void SyncInvalid(const Entry& entry);
  void SyncItemStates(const Entry& entry);
  void SyncSelection(const Entry& entry);
  void SyncStyle(const Entry& entry);
  void SyncColumns(const Entry& entry);
  Entry* Find(const ui::Control& control);
  Entry* FindById(int id);

  // Passes a user action to the dialog, then sets the widget of `id` from its control.
  void Forward(int id, const std::function<void(ui::Dialog&)>& action);

  ui::Dialog* m_dialog;
  DialogMetrics m_metrics;
  QSize m_templateSize;
  std::vector<Entry> m_entries;
  std::unordered_map<const ui::Control*, std::size_t> m_index;
  std::function<void()> m_afterUserAction;
};

}  // namespace qtfront
