#pragma once

#include <QMenuBar>
#include <QPointer>
#include <QWidget>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "ui/image_view.h"

class QAction;
class QTextBrowser;

namespace qtfront {

class MainWindow;

// The user manual's Markdown (docs/manual.md, compiled in).
std::string_view ManualMarkdown();

// The user manual in a window of its own (Markdown compiled into the program). Escape
// and the close box hide it; it is kept for the next time.
class ManualWindow : public QWidget {
  Q_OBJECT

 public:
  explicit ManualWindow(QWidget* owner);
  QTextBrowser& Browser() const { return *m_browser; }
  // The manual's Markdown text.
  static QString Text();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QTextBrowser* m_browser;
};

// The main window's menu bar: File, View, Module and Help. Each entry is a command of the
// main dialog (app::Command) and runs through it, so an entry and its button are one
// command. Texts and enabled states are read from the dialog as a menu opens and before
// a shortcut is matched.
class MenuBar : public QMenuBar {
  Q_OBJECT

 public:
  explicit MenuBar(MainWindow& window);
  ~MenuBar() override;

  // Reads every entry's text and enabled state from the dialog.
  void Refresh();
  // The entry of `command`.
  QAction* Action(app::Command command) const;
  QAction* ManualAction() const { return m_manual; }
  QAction* TracerAction() const { return m_tracer; }
  // The View menu's zoom entry for `zoom`.
  QAction* ZoomAction(ui::ImageZoom zoom) const;

  // Shows the manual, one window for the program: raised when it is already open.
  void ShowManual();
  ManualWindow* Manual() const { return m_manualWindow; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* AddCommand(QMenu& menu, app::Command command, const QKeySequence& shortcut = {});
  void Run(app::Command command);
  void FocusTracer();

  MainWindow& m_window;
  std::vector<std::pair<app::Command, QAction*>> m_commands;
  QAction* m_manual = nullptr;
  QAction* m_tracer = nullptr;
  std::vector<std::pair<ui::ImageZoom, QAction*>> m_zooms;
  QPointer<ManualWindow> m_manualWindow;
};

}  // namespace qtfront
