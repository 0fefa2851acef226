#include "screenshots.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QToolTip>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "demo/demo_module.h"
#include "files/image_file.h"
#include "main_window.h"

namespace qtfront {

namespace {

constexpr const char* kPageFiles[app::kTabCount] = {"page-main.png",  "page-auth.png",  "page-config.png",
                                                    "page-db.png",    "page-extra.png", "page-about.png",
                                                    "page-evaluation.png"};

bool Save(const QPixmap& picture, const QDir& dir, const QString& name) {
  const QString path = dir.filePath(name);
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) {
    std::fprintf(stderr, "quorvel: cannot write %s: the picture could not be encoded as PNG\n",
                 path.toLocal8Bit().constData());
    return false;
  }
  int errorNumber = 0;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png.constData()),
                                            static_cast<std::size_t>(png.size()));
  if (files::WriteFileReplacing(path.toStdString(), bytes, &errorNumber) == files::SaveStatus::Ok) return true;
  std::fprintf(stderr, "quorvel: cannot write %s: %s\n", path.toLocal8Bit().constData(),
               errorNumber != 0 ? std::strerror(errorNumber) : "the file could not be written");
  return false;
}

bool Save(const QPixmap& picture, const QDir& dir, const char* name) {
  return Save(picture, dir, QString::fromLatin1(name));
}

// The larger size the pages are also shown at, and the suffix of those pictures' names
// ("page-db-1280x900.png"); the pictures without a size in their name show the designed
// size.
constexpr QSize kLargerSize{1280, 900};

// The tab control's rectangle in the window (below the menu bar, if there is one).
QRect TabArea(MainWindow& window) {
  QTabWidget* tabs = window.Tabs();
  return tabs != nullptr ? QRect(tabs->mapTo(&window, QPoint(0, 0)), tabs->size()) : window.rect();
}

QString LargerName(const char* name) {
  QString larger = QString::fromLatin1(name);
  larger.insert(larger.lastIndexOf(QLatin1Char('.')),
                QStringLiteral("-%1x%2").arg(kLargerSize.width()).arg(kLargerSize.height()));
  return larger;
}

// The adapters the port-list picture shows: one that names itself, one known only by
// its numbers to the hardware database, and a built-in port.
std::vector<serial::SerialDeviceInfo> SampleDevices() {
  serial::SerialDeviceInfo described;
  described.path = "/dev/ttyUSB0";
  described.product = "USB-Serial Controller";
  described.maker = "Prolific Technology Inc.";
  described.hasIds = true;
  described.vendorId = 0x067b;
  described.productId = 0x2303;
  described.byIdPath = "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0";
  serial::SerialDeviceInfo fromDatabase;
  fromDatabase.path = "/dev/ttyUSB1";
  fromDatabase.databaseProduct = "FT232 Serial (UART) IC";
  fromDatabase.databaseMaker = "Future Technology Devices International, Ltd";
  fromDatabase.hasIds = true;
  fromDatabase.vendorId = 0x0403;
  fromDatabase.productId = 0x6001;
  fromDatabase.byIdPath = "/dev/serial/by-id/usb-0403_6001-if00-port0";
  serial::SerialDeviceInfo builtIn;
  builtIn.path = "/dev/ttyS0";
  return {described, fromDatabase, builtIn};
}

// Where `widget` lies in `window` (below the menu bar, not at its parent's origin).
// A picture of `area` of `window` with top-level widgets (a combo's list, a tool tip)
// drawn over it where the screen shows them; the picture grows to hold them whole.
QPixmap GrabWithOverlays(QWidget& window, const QRect& area, const std::vector<QWidget*>& overlays) {
  const QPoint origin = window.mapToGlobal(QPoint(0, 0));
  QRect bounds = area;
  for (QWidget* w : overlays)
    if (w != nullptr && w->isVisible()) bounds |= QRect(w->mapToGlobal(QPoint(0, 0)) - origin, w->size());
  QPixmap picture(bounds.size());
  picture.fill(window.palette().color(QPalette::Window));
  QPainter painter(&picture);
  painter.drawPixmap(area.topLeft() - bounds.topLeft(), window.grab(area));
  for (QWidget* w : overlays)
    if (w != nullptr && w->isVisible())
      painter.drawPixmap(w->mapToGlobal(QPoint(0, 0)) - origin - bounds.topLeft(), w->grab());
  return picture;
}

}  // namespace

namespace {

// The page pictures show every page as if connected, with no line: the Configuration
// page's read that showing it starts gets no answer, so it ends here.
void EndReadOnNoLine(app::CQuorvelDlg& main) {
  main.m_bulkTransfer = 0;
  main.m_configuration.ForgetRead();
  main.EndBusy(main.BusyTransfer());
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
  // Every page, its picture named by `name`.
  auto shootPages = [&](const std::function<QString(int)>& name) {
    for (int tab = 0; tab < app::kTabCount; ++tab) {
      main.UserSelect(app::kIdTab, tab);
      EndReadOnNoLine(main);
      Driver().Drain();
      QApplication::processEvents();
      saved = Save(window->grab(TabArea(*window)), dir, name(tab)) && saved;
    }
  };
  shootPages([](int tab) { return QString(PageFileName(tab)); });
  // The same at a larger size: the lists, charts and image take the room.
  window->resize(kLargerSize);
  QApplication::processEvents();
  saved = Save(window->grab(), dir, LargerName("main.png")) && saved;
  shootPages([](int tab) { return LargerName(PageFileName(tab)); });
  window->FitScreen({});
  QApplication::processEvents();
  main.m_connected = connected;
  main.m_master = master;
  saved = PortListShot(*window, dir) && saved;
  saved = CaptureShot(*window, dir) && saved;
  saved = DownloadShot(*window, dir) && saved;
  window->Detach();
  SetMainWindow(nullptr);
  return saved ? 0 : 1;
}

ui::MessageResult ScreenshotHost::ShowMessageBox(std::string_view text, ui::MessageIcon, ui::MessageButtons buttons) {
  std::fprintf(stderr, "quorvel: message: %.*s\n", static_cast<int>(text.size()), text.data());
  return buttons != ui::MessageButtons::Ok ? ui::MessageResult::No : ui::MessageResult::Ok;
}

std::vector<std::string> ScreenshotHost::ShowFileDialog(const ui::FileDialogRequest&) { return {}; }

// Popups (the "Place your finger on the sensor." message) are answered with OK.
int ScreenshotHost::RunModal(ui::Dialog& dialog) {
  if (dialog.Item(ui::kIdOk) != nullptr) dialog.UserClick(ui::kIdOk);
  return dialog.ModalEnded() ? dialog.ModalResult() : ui::kIdCancel;
}

bool ScreenshotHost::PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    Driver().Drain();
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

bool ScreenshotHost::PortListShot(MainWindow& window, const QDir& dir) {
  app::CQuorvelDlg& main = window.Main();
  main.UserSelect(app::kIdTab, app::kTabMain);
  Driver().Drain();
  auto* combo = qobject_cast<QComboBox*>(window.PageView(app::kTabMain).WidgetFor(pages::kIdPortBox));
  if (combo == nullptr) {
    std::fprintf(stderr, "quorvel: no port list for the picture\n");
    return false;
  }
  serial::DeviceSource own = std::move(main.Options().serialDevices);
  main.Options().serialDevices = SampleDevices;
  pages::CImageDlg& page = main.m_imageDlg;
  page.UserDropDown(pages::kIdPortBox);
  const auto& entries = page.PortEntries();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].name == "/dev/ttyUSB0") page.UserSelect(pages::kIdPortBox, static_cast<int>(i));
  QApplication::processEvents();

  // The list as a click opens it (asking the page first), the chosen entry's tool tip
  // beside it.
  combo->showPopup();
  QApplication::processEvents();
  QAbstractItemView* list = combo->view();
  const QModelIndex chosen = list->model()->index(combo->currentIndex(), 0);
  const QRect row = list->visualRect(chosen);
  QToolTip::showText(list->viewport()->mapToGlobal(row.center() + QPoint(row.width() / 4, row.height())),
                     chosen.data(Qt::ToolTipRole).toString(), list->viewport());
  QApplication::processEvents();
  std::vector<QWidget*> overlays{list->window()};
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->inherits("QTipLabel")) overlays.push_back(top);
  const QPixmap picture = GrabWithOverlays(window, TabArea(window), overlays);
  QToolTip::hideText();
  combo->hidePopup();

  // Back to the machine's own devices, COM1 chosen.
  main.Options().serialDevices = std::move(own);
  page.UserDropDown(pages::kIdPortBox);
  page.UserSelect(pages::kIdPortBox, 0);
  QApplication::processEvents();
  return Save(picture, dir, "port-list.png");
}

bool ScreenshotHost::CaptureShot(MainWindow& window, const QDir& dir) {
  // With a module on COM1 (the demo), the Main page after a real capture.
  app::CQuorvelDlg& main = window.Main();
  if (main.Options().ports.Mappings().count("COM1") == 0) return true;
  main.UserSelect(app::kIdTab, app::kTabMain);
  main.m_imageDlg.UserClick(pages::kIdConnect);
  if (!PumpUntil([&] { return main.StatusText() == "Connection Succeeded!!!"; }, 10000)) {
    std::fprintf(stderr, "quorvel: the module did not connect for the capture picture\n");
    return false;
  }
  main.m_imageDlg.UserClick(pages::kIdCapture);
  if (!PumpUntil([&] { return main.StatusText().rfind("Image Quality", 0) == 0; }, 10000)) {
    std::fprintf(stderr, "quorvel: the capture did not finish for the picture\n");
    return false;
  }
  QApplication::processEvents();
  bool saved = Save(window.grab(), dir, "main-capture.png");
  // The same window made larger, the print at 2:1 and the tracer naming each packet.
  window.resize(kLargerSize);
  main.SetImageZoom(ui::ImageZoom::Double);
  QApplication::processEvents();
  saved = Save(window.grab(), dir, LargerName("main-capture-zoomed.png")) && saved;
  main.SetImageZoom(ui::ImageZoom::Fit);
  window.FitScreen({});
  QApplication::processEvents();

  // The Authentication page connected, then in master mode (the demo module has no
  // master, so the query lets the user in at once).
  const QRect area = TabArea(window);
  main.UserSelect(app::kIdTab, app::kTabAuth);
  Driver().Drain();
  QApplication::processEvents();
  saved = Save(window.grab(area), dir, "auth-connected.png") && saved;
  main.m_basicDlg.UserClick(pages::kIdMasterMode);
  if (!PumpUntil([&] { return main.m_master != 0; }, 10000)) {
    std::fprintf(stderr, "quorvel: the module did not enter master mode for the picture\n");
    return false;
  }
  QApplication::processEvents();
  saved = Save(window.grab(area), dir, "auth-master.png") && saved;
  // The packet tracer of the larger window: each packet's name, result and cause.
  window.resize(kLargerSize);
  QApplication::processEvents();
  if (QWidget* tracer = window.MainView().WidgetFor(app::kIdTracer))
    saved = Save(tracer->grab(), dir, "tracer-causes.png") && saved;
  window.FitScreen({});
  QApplication::processEvents();

  // The Configuration page after its read of every option.
  main.UserSelect(app::kIdTab, app::kTabConfig);
  if (!PumpUntil([&] { return main.m_bulkTransfer == 0; }, 10000)) {
    std::fprintf(stderr, "quorvel: the options were not read for the picture\n");
    return false;
  }
  QApplication::processEvents();
  saved = Save(window.grab(area), dir, "page-configuration.png") && saved;

  // The DataBase page with the module's users listed.
  main.UserSelect(app::kIdTab, app::kTabDb);
  main.m_dbDlg.UserClick(pages::kIdGetList);
  if (!PumpUntil([&] { return main.m_dbDlg.Ctl(pages::kIdDbList).RowCount() > 0; }, 10000)) {
    std::fprintf(stderr, "quorvel: the user list did not arrive for the picture\n");
    return false;
  }
  PumpUntil([] { return false; }, 300);
  saved = Save(window.grab(area), dir, "page-database.png") && saved;

  // The Extra Functions page with the module's clock read and its custom data shown.
  main.UserSelect(app::kIdTab, app::kTabExtra);
  pages::CUserDlg& extra = main.m_userDlg;
  extra.UserClick(pages::kIdGetTime);
  if (!PumpUntil([&] { return !extra.Ctl(pages::kIdModuleTime).Text().empty(); }, 10000)) {
    std::fprintf(stderr, "quorvel: the module's clock was not read for the picture\n");
    return false;
  }
  extra.UserSetText(pages::kIdWriteData, "Door 3, lobby");
  extra.UserClick(pages::kIdWriteCustomData);
  PumpUntil([&] { return main.StatusText() == "Write custom data succeeded!!"; }, 10000);
  extra.UserSetText(pages::kIdReadSize, "13");
  extra.UserClick(pages::kIdReadCustomData);
  PumpUntil([&] { return !extra.Ctl(pages::kIdReadData).Text().empty(); }, 10000);
  PumpUntil([] { return false; }, 300);
  saved = Save(window.grab(area), dir, "page-extra.png") && saved;

  // The Evaluation page after a sweep of verification levels 3, 5 and 7: a genuine run of
  // 1001's own finger, then an impostor run of the same finger against 1002, against the
  // demo module's matcher, which trades false non-matches for false matches by level.
  main.UserSelect(app::kIdTab, app::kTabEval);
  pages::CEvalDlg& evaluation = main.m_evalDlg;
  // The levels box opens for verification runs.
  evaluation.UserSelect(pages::kIdEvalKind, static_cast<int>(eval::RunKind::Genuine));
  evaluation.UserSetText(pages::kIdEvalLabel, "right index");
  evaluation.UserSetText(pages::kIdEvalAttempts, "120");
  evaluation.UserSetText(pages::kIdEvalLevels, "3,5,7");
  evaluation.UserSetText(pages::kIdEvalOperator, "Bench 2");
  evaluation.UserSetText(pages::kIdEvalNote, "dry winter air, sensor cleaned before the run");
  for (const auto& [kind, id] : {std::pair{eval::RunKind::Genuine, "1001"}, std::pair{eval::RunKind::Impostor, "1002"}}) {
    evaluation.UserSelect(pages::kIdEvalKind, static_cast<int>(kind));
    evaluation.UserSetText(pages::kIdEvalId, id);
    evaluation.UserClick(pages::kIdEvalStart);
    if (!PumpUntil([&] { return !main.m_evaluationRun.Running(); }, 300000)) {
      std::fprintf(stderr, "quorvel: the evaluation run did not finish for the picture\n");
      return false;
    }
  }
  PumpUntil([] { return false; }, 500);
  saved = Save(window.grab(area), dir, "page-evaluation.png") && saved;
  // Larger, the DET plot and the operating points can be read.
  window.resize(kLargerSize);
  PumpUntil([] { return false; }, 300);
  saved = Save(window.grab(TabArea(window)), dir, LargerName("page-evaluation-sweep.png")) && saved;
  window.FitScreen({});
  QApplication::processEvents();
  return saved;
}

bool ScreenshotHost::DownloadShot(MainWindow& window, const QDir& dir) {
  app::CQuorvelDlg& main = window.Main();
  if (main.Options().ports.Mappings().count("COM1") == 0) return true;
  if (main.m_connected != 0) main.m_imageDlg.UserClick(pages::kIdConnect);
  // A module of its own, paced as a real line at 115200 bit/s, with 300 users.
  modsim::SimConfig config = demo::DemoModuleConfig();
  config.baud = 115200;
  config.pace = true;
  config.users.clear();
  for (int i = 1; i <= 300; ++i) config.users.push_back({std::to_string(1000 + i), "", false, {1 + i % 4}});
  demo::DemoModule module;
  std::string error;
  QTemporaryDir records(QDir::tempPath() + QStringLiteral("/records-XXXXXX"));
  if (!records.isValid() || !module.Start(config, error)) {
    std::fprintf(stderr, "quorvel: no module for the download picture: %s\n", error.c_str());
    return false;
  }
  const std::string demoDevice = main.Options().ports.Mappings().at("COM1");
  const std::string folder = main.Options().recordsFolder;
  main.Options().ports.Map("COM1", module.DevicePath());
  main.Options().recordsFolder = records.path().toStdString();
  auto restore = [&] {
    if (main.m_connected != 0 && main.RunningTransfer() == app::CQuorvelDlg::Transfer::None)
      main.m_imageDlg.UserClick(pages::kIdConnect);
    main.Options().ports.Map("COM1", demoDevice);
    main.Options().recordsFolder = folder;
  };
  main.UserSelect(app::kIdTab, app::kTabMain);
  main.m_imageDlg.SelectSpeed(115200);
  main.m_imageDlg.UserClick(pages::kIdConnect);
  if (!PumpUntil([&] { return main.StatusText() == "Connection Succeeded!!!"; }, 10000)) {
    std::fprintf(stderr, "quorvel: the module did not connect for the download picture\n");
    restore();
    return false;
  }
  // The DataBase page needs master mode: the module has no master, so it opens at once.
  main.UserSelect(app::kIdTab, app::kTabAuth);
  main.m_basicDlg.UserClick(pages::kIdMasterMode);
  if (!PumpUntil([&] { return main.m_master != 0; }, 10000)) {
    std::fprintf(stderr, "quorvel: the module did not enter master mode for the download picture\n");
    restore();
    return false;
  }
  main.UserSelect(app::kIdTab, app::kTabDb);
  main.m_dbDlg.UserClick(pages::kIdGetList);
  if (!PumpUntil([&] { return main.m_dbDlg.Ctl(pages::kIdDbList).RowCount() == 300 && !main.TransferRunning(); },
                 30000)) {
    std::fprintf(stderr, "quorvel: the user list did not arrive for the download picture\n");
    restore();
    return false;
  }
  main.m_dbDlg.UserClick(pages::kIdSelectAll);
  main.m_dbDlg.UserClick(pages::kIdDownload);
  // Far enough for the time left to show (3 s and 5 % gone).
  const bool midway = PumpUntil([&] { return main.BusyText().find(" left") != std::string::npos; }, 30000);
  QApplication::processEvents();
  const bool saved = midway && Save(window.grab(), dir, "main-download.png");
  if (!midway) std::fprintf(stderr, "quorvel: the download did not get far enough for its picture\n");
  main.CancelBusy();
  PumpUntil([&] { return !main.TransferRunning(); }, 10000);
  restore();
  module.Stop();
  return saved;
}

}  // namespace qtfront
