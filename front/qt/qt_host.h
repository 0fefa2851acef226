#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "loop_driver.h"
#include "settings.h"
#include "ui/host.h"

namespace app {
class CQuorvelDlg;
}

namespace qtfront {

class DialogView;
class MainWindow;

// A dialog of the window layer run modally in a QDialog. It ends when the dialog says so
// (EndDialog); Enter, Escape and the close box go to the dialog first.
class ModalWindow : public QDialog {
  Q_OBJECT

 public:
  ModalWindow(ui::Dialog& dialog, QWidget* parent);
  DialogView& View() const { return *m_view; }
  // Closes the window if the dialog has ended.
  void CheckEnded();

 public slots:
  void reject() override;

 private:
  ui::Dialog& m_dialog;
  DialogView* m_view;
};

// The desktop's services for the program (ui::Host) on Qt Widgets: message boxes, file
// dialogs, modal and modeless dialogs, the main window and its event loop. It also drives
// the program's message loop from Qt's (see LoopDriver). GUI thread only.
class QtHost : public ui::Host {
 public:
  explicit QtHost(platform::MessageLoop& loop);
  ~QtHost() override;
  QtHost(const QtHost&) = delete;
  QtHost& operator=(const QtHost&) = delete;

  ui::MessageResult ShowMessageBox(std::string_view text, ui::MessageIcon icon, ui::MessageButtons buttons) override;
  std::vector<std::string> ShowFileDialog(const ui::FileDialogRequest& request) override;
  int RunModal(ui::Dialog& dialog) override;
  int RunMainWindow(ui::Dialog& dialog) override;
  void ShowModeless(ui::Dialog& dialog) override;
  void DestroyModeless(ui::Dialog& dialog) override;
  void OpenUrl(std::string_view url) override;
  ui::ScreenSize Screen() const override;

  // Reports this size instead of the primary screen's (screenshots, tests).
  void SetScreenOverride(ui::ScreenSize size) { m_screenOverride = size; }

  // Makes `window` the main window for parenting and end checks (RunMainWindow does this;
  // tests that build the window themselves call it too). Null to forget it.
  void SetMainWindow(MainWindow* window);
  MainWindow* Window() const { return m_mainWindow; }
  // The top-level widget a dialog shows in (main window, modal or modeless), or null.
  QWidget* WindowOf(const ui::Dialog* dialog) const;
  // The window new modal windows belong to: the innermost modal one, else the main one.
  QWidget* ActiveWindow() const;
  // The modeless window of `dialog`, or null.
  QWidget* ModelessWindowOf(const ui::Dialog& dialog) const;

  LoopDriver& Driver() { return m_driver; }

  // The program's filter "Text(*.a)|*.a|Both(*.b;*.c)|*.b;*.c|All files|*.*||" in Qt's
  // form, each pattern shown once: "Text (*.a);;Both (*.b *.c);;All files (*)".
  static QString QtFileFilter(std::string_view filter);
  // The suffix a typed name without one gets under the chosen Qt filter: the filter's own
  // ("BMP files (*.bmp)" gives "bmp"), else `defaultExtension` in lower case.
  static QString SuffixForFilter(const QString& qtFilter, std::string_view defaultExtension);

  // Remembers the port, speed, window place, tracer option and file-dialog folders in
  // `settings` between runs. `restoreConnection` false: the port and speed came from the
  // command line and are not restored.
  void SetSettings(std::shared_ptr<Settings> settings, bool restoreConnection);
  const RememberedState& Remembered() const { return m_remembered; }

 protected:
  // Builds the main window of a main dialog (tests and the screenshot helper reuse it).
  MainWindow* CreateMainWindow(ui::Dialog& dialog);

 private:
  platform::MessageLoop& m_loop;
  LoopDriver m_driver;
  MainWindow* m_mainWindow = nullptr;
  std::vector<ModalWindow*> m_modals;
  // Qt deletes a modeless window with its owner's window; the pointer then reads null.
  std::map<const ui::Dialog*, QPointer<QWidget>> m_modeless;
  std::optional<ui::ScreenSize> m_screenOverride;
  std::shared_ptr<Settings> m_settings;
  bool m_restoreConnection = true;
  RememberedState m_remembered;

  void Restore(app::CQuorvelDlg& main);
  void Remember(MainWindow& window);
};

}  // namespace qtfront
