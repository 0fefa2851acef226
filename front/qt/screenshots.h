#pragma once

#include <QDir>
#include <functional>

#include <QString>

#include "qt_host.h"

namespace qtfront {

class MainWindow;

// A host for the documentation's pictures: instead of running the main window it renders
// it off screen, saves main.png (the whole window) and page-<name>.png for each page (the
// tab control with that page chosen) into a folder, and returns. Tabs are chosen through
// the dialog with the connection and master-mode guards set aside for the moment.
// Message boxes are answered with OK and written to standard error.
class ScreenshotHost : public QtHost {
 public:
  ScreenshotHost(platform::MessageLoop& loop, QString directory);

  // Returns 0 when every picture was saved, 1 otherwise.
  int RunMainWindow(ui::Dialog& dialog) override;
  ui::MessageResult ShowMessageBox(std::string_view text, ui::MessageIcon icon, ui::MessageButtons buttons) override;
  std::vector<std::string> ShowFileDialog(const ui::FileDialogRequest& request) override;
  int RunModal(ui::Dialog& dialog) override;

  // File names of the page pictures, by tab.
  static const char* PageFileName(int tab);

 private:
  // The Main page with the port list open on made-up devices (a described USB adapter
  // chosen, its tool tip shown): port-list.png. The machine's own devices are not shown,
  // so the picture is the same wherever it is made.
  bool PortListShot(MainWindow& window, const QDir& dir);
  // With a module mapped to COM1, connects, captures and saves main-capture.png.
  bool CaptureShot(MainWindow& window, const QDir& dir);
  // The status row during a download of 300 users from a module at 115200 bit/s.
  bool DownloadShot(MainWindow& window, const QDir& dir);
  // Runs the loop and Qt until `done` or the time-out; false on time-out.
  bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

  QString m_directory;
};

}  // namespace qtfront
