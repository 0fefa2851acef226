#include "screenshots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <cstdio>
#include <memory>

#include "main_window.h"

namespace qtfront {

namespace {

constexpr const char* kPageFiles[app::kTabCount] = {"page-main.png", "page-auth.png",  "page-config.png",
                                                    "page-db.png",   "page-extra.png", "page-about.png"};

bool Save(const QPixmap& picture, const QDir& dir, const char* name) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  if (picture.save(path, "PNG")) return true;
  std::fprintf(stderr, "quorvel: cannot write %s\n", path.toLocal8Bit().constData());
  return false;
}

}  // namespace

ScreenshotHost::ScreenshotHost(platform::MessageLoop& loop, QString directory)
    : QtHost(loop), m_directory(std::move(directory)) {
  // The pictures show the layout of an ordinary desktop, whatever screen renders them.
  SetScreenOverride({1920, 1080});
}

const char* ScreenshotHost::PageFileName(int tab) {
  return tab >= 0 && tab < app::kTabCount ? kPageFiles[tab] : "page.png";
}

int ScreenshotHost::RunMainWindow(ui::Dialog& dialog) {
  std::unique_ptr<MainWindow> window(CreateMainWindow(dialog));
  if (!window) return 1;
  QDir dir(m_directory);
  if (!dir.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "quorvel: cannot create %s\n", m_directory.toLocal8Bit().constData());
    return 1;
  }
  window->show();
  QApplication::processEvents();
  bool saved = Save(window->grab(), dir, "main.png");

  app::CQuorvelDlg& main = window->Main();
  const int connected = main.m_connected, master = main.m_master;
  main.m_connected = 1;
  main.m_master = 1;
  for (int tab = 0; tab < app::kTabCount; ++tab) {
    main.UserSelect(app::kIdTab, tab);
    Driver().Drain();
    QApplication::processEvents();
    QTabWidget* tabs = window->Tabs();
    const QRect area = tabs != nullptr ? tabs->geometry() : window->rect();
    saved = Save(window->grab(area), dir, PageFileName(tab)) && saved;
  }
  main.m_connected = connected;
  main.m_master = master;
  window->Detach();
  SetMainWindow(nullptr);
  return saved ? 0 : 1;
}

ui::MessageResult ScreenshotHost::ShowMessageBox(std::string_view text, ui::MessageIcon, ui::MessageButtons buttons) {
  std::fprintf(stderr, "quorvel: message: %.*s\n", static_cast<int>(text.size()), text.data());
  return buttons == ui::MessageButtons::YesNo ? ui::MessageResult::No : ui::MessageResult::Ok;
}

std::vector<std::string> ScreenshotHost::ShowFileDialog(const ui::FileDialogRequest&) { return {}; }

int ScreenshotHost::RunModal(ui::Dialog&) { return ui::kIdCancel; }

}  // namespace qtfront
