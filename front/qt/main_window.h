#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/quorvel_dlg.h"
#include "dialog_view.h"

class QMenuBar;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;

namespace qtfront {

class MenuBar;

// The program's main window: the main dialog (banner, tab control, tracer, status line)
// with the six page dialogs laid over the tab control's page area. The tab bar follows
// the tab control's selection; a click on a tab goes through the dialog, whose guards
// may move the selection back. A menu bar sits above the dialog; the Tab key goes through
// the controls in reading order, the shown page's after the tab bar.
//
// The window resizes: the main dialog fills it below the menu bar, and its controls
// follow their anchors. The pages sit in a scroll area over the tab control's page area;
// they grow with it and scroll where it is smaller than they were designed.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // `main` must be created and outlive the window.
  explicit MainWindow(app::CQuorvelDlg& main, QWidget* parent = nullptr);
  ~MainWindow() override;

  app::CQuorvelDlg& Main() const { return m_main; }
  DialogView& MainView() const { return *m_view; }
  DialogView& PageView(int tab) const { return *m_pages.at(static_cast<std::size_t>(tab)); }
  QTabWidget* Tabs() const;
  // The scroll area that holds the pages.
  QScrollArea* PageScroller() const { return m_pageScroll; }

  // Puts `bar` at the top of the window, above the dialog, and fits the window again.
  void SetMenuBar(QMenuBar* bar);
  // Sets the minimum and the current size for a screen whose free area is `available`
  // (logical pixels): the designed size where it fits, otherwise as small as the controls
  // allow, the pages scrolling. Without a screen the designed size is taken as it is.
  void FitScreen(QSize available);
  // Room a window manager's frame and title bar take around the window.
  static constexpr QSize kFrameAllowance{16, 40};

  // Called once when the main dialog has ended (closed by the user or by itself).
  void SetEndedHandler(std::function<void()> handler) { m_onEnded = std::move(handler); }
  // Reports the end if the main dialog has ended since the last check.
  void CheckEnded();

  // Stops observing the dialogs (before they are destroyed).
  void Detach();

  MenuBar& Menus() const { return *m_menuBar; }
  // The widgets the Tab key stops at, in order: the main dialog's, with each page's
  // after the tab control (Qt skips those of hidden pages).
  std::vector<QWidget*> TabChain() const;

  // The program's icon, drawn: a print's ridges on a blue tile.
  static QIcon ProgramIcon();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LayoutPages();

  app::CQuorvelDlg& m_main;
  QVBoxLayout* m_layout;
  DialogView* m_view;
  QScrollArea* m_pageScroll = nullptr;
  QWidget* m_pageHolder = nullptr;  // the scroll area's widget, parent of the pages
  QSize m_available;                // the screen's free area given to FitScreen, if any
  MenuBar* m_menuBar = nullptr;
  std::array<DialogView*, app::kTabCount> m_pages{};
  QWidget* m_pageArea = nullptr;  // the tab control's page area, watched for moves
  std::function<void()> m_onEnded;
  bool m_endReported = false;
};

}  // namespace qtfront
