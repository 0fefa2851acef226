/*
 * Puts the program's host services on Qt Widgets: message boxes, file dialogs, modal dialogs in
 * ModalWindow, modeless ones in ModelessFrame, and the main window with Qt's event loop. Modal
 * windows stack in m_modals (innermost last) and modeless ones are keyed by dialog in m_modeless;
 * WindowOf and ActiveWindow read both to pick the parent of each new window. RunMainWindow
 * restores the remembered state, runs QApplication::exec until the main dialog's end handler quits
 * it, then saves the state and detaches the window. After every drain of the program's message
 * loop, the driver's hook checks whether the main dialog has ended.
 */
#include "qt_host.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <cstdio>

#include "app/quorvel_dlg.h"
#include "desktop_look.h"
#include "dialog_view.h"
#include "main_window.h"

namespace qtfront {

namespace {

// The length is passed explicitly, so the view need not end in a null character.
QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// None, and any value the switch does not list, gives a box without an icon.
QMessageBox::Icon ToQtIcon(ui::MessageIcon icon) {
  switch (icon) {
    case ui::MessageIcon::Information:
      return QMessageBox::Information;
    case ui::MessageIcon::Error:
      return QMessageBox::Critical;
    case ui::MessageIcon::Warning:
      return QMessageBox::Warning;
    case ui::MessageIcon::Question:
      return QMessageBox::Question;
    case ui::MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

// Uses the window's current size, so it must run after that size is set. With no owner, the window
// stays where Qt puts it.
void CentreOver(QWidget& window, const QWidget* over) {
  if (over == nullptr) return;
  const QRect frame = over->frameGeometry();
  window.move(frame.center() - QPoint(window.width() / 2, window.height() / 2));
}

// A modeless dialog's window: it floats over its owner's window and goes away only when
// the host is told to destroy it.
class ModelessFrame : public QWidget {
 public:
  // The frame takes the view's content size and fixes it, so the user cannot resize a modeless
  // dialog.
  ModelessFrame(ui::Dialog& dialog, QWidget* owner) : QWidget(owner, Qt::Dialog), m_view(new DialogView(dialog, this)) {
    const QSize size = m_view->ContentSize();
    m_view->setGeometry(QRect(QPoint(0, 0), size));
    setFixedSize(size);
    setWindowTitle(DialogTitle(dialog));
  }
  DialogView& View() const { return *m_view; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // The dialog decides; if it closes itself, the host is told to destroy this window.
    event->ignore();
    // A view already detached has no dialog; the close box then does nothing, and the window stays
    // until DestroyModeless.
    if (ui::Dialog* dialog = m_view->Dialog()) dialog->UserClose();
  }

 private:
  DialogView* m_view;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// ModalWindow

ModalWindow::ModalWindow(ui::Dialog& dialog, QWidget* parent)
    : QDialog(parent), m_dialog(dialog), m_view(new DialogView(dialog, this)) {
  // A button that ends the dialog (EndDialog) closes the window right after the click, without
  // waiting for a close event.
  m_view->SetAfterUserAction([this] { CheckEnded(); });
  const QSize size = m_view->ContentSize();
  m_view->setGeometry(QRect(QPoint(0, 0), size));
  setFixedSize(size);
  setWindowTitle(DialogTitle(dialog));
  setModal(true);
}

void ModalWindow::CheckEnded() {
  // The isVisible test keeps done from running before exec has shown the window or after it has
  // already been closed; done makes exec return the dialog's result.
  if (m_dialog.ModalEnded() && isVisible()) done(m_dialog.ModalResult());
}

void ModalWindow::reject() {
  // The close box (and Escape reaching the window itself) asks the dialog.
  if (m_view->Dialog() != nullptr) m_dialog.UserClose();
  // If the dialog refused to close, ModalEnded stays false and the window stays open;
  // QDialog::reject is never called.
  CheckEnded();
}

// ---------------------------------------------------------------------------------------
// QtHost

QtHost::QtHost(platform::MessageLoop& loop) : m_loop(loop), m_driver(loop) {
  // A dialog ended by a posted message, not a click, is noticed here after the program's loop has
  // been drained.
  m_driver.SetAfterDrain([this] {
    if (m_mainWindow != nullptr) m_mainWindow->CheckEnded();
  });
}

QtHost::~QtHost() {
  // Entries whose owner Qt already deleted read null, and deleting null does nothing.
  for (auto& [dialog, window] : m_modeless) delete window.data();
}

void QtHost::SetMainWindow(MainWindow* window) { m_mainWindow = window; }

// Looks in the modal stack first, then the modeless map, then the main window. The main window
// matches the main dialog and its direct children only; deeper dialogs give null.
QWidget* QtHost::WindowOf(const ui::Dialog* dialog) const {
  if (dialog == nullptr) return nullptr;
  for (ModalWindow* modal : m_modals)
    if (modal->View().Dialog() == dialog) return modal;
  if (QWidget* modeless = ModelessWindowOf(*dialog)) return modeless;
  if (m_mainWindow != nullptr) {
    const ui::Dialog& main = m_mainWindow->Main();
    if (dialog == &main || dialog->Parent() == &main) return m_mainWindow;
  }
  return nullptr;
}

QWidget* QtHost::ActiveWindow() const {
  // The last pushed modal is the innermost. Qt's active window is used only when no main window is
  // set.
  if (!m_modals.empty()) return m_modals.back();
  if (m_mainWindow != nullptr) return m_mainWindow;
  return QApplication::activeWindow();
}

QWidget* QtHost::ModelessWindowOf(const ui::Dialog& dialog) const {
  auto it = m_modeless.find(&dialog);
  return it == m_modeless.end() ? nullptr : it->second.data();
}

ui::MessageResult QtHost::ShowMessageBox(std::string_view text, ui::MessageIcon icon, ui::MessageButtons buttons) {
  QWidget* parent = ActiveWindow();
  const QString title = m_mainWindow != nullptr ? m_mainWindow->windowTitle() : QStringLiteral("Quorvel");
  // Every button choice except Ok gets Yes and No.
  const bool yesNo = buttons != ui::MessageButtons::Ok;
  QMessageBox box(ToQtIcon(icon), title, ToQt(text), yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                  parent);
  if (buttons == ui::MessageButtons::YesNoDefaultNo) box.setDefaultButton(QMessageBox::No);
  switch (box.exec()) {
    case QMessageBox::Ok:
      return ui::MessageResult::Ok;
    case QMessageBox::Yes:
      return ui::MessageResult::Yes;
    case QMessageBox::No:
      return ui::MessageResult::No;
    default:
      // A box closed without a button (Escape or its close box) counts as No for a question and Ok
      // otherwise.
      return yesNo ? ui::MessageResult::No : ui::MessageResult::Ok;
  }
}

QString QtHost::QtFileFilter(std::string_view filter) {
  QStringList entries;
  for (const auto& [description, patterns] : ui::ParseFilter(filter)) {
    // The program's descriptions already name their patterns ("RAW files(*.raw)"): they
    // are shown once, in Qt's form; "*.*" means every file, dotted or not.
    QString name = ToQt(description).trimmed();
    // open > 0 leaves alone a description that starts with "(", so it never becomes an empty name.
    if (const qsizetype open = name.lastIndexOf(QLatin1Char('(')); open > 0 && name.endsWith(QLatin1Char(')')))
      name = name.left(open).trimmed();
    QStringList list;
    for (QString pattern : ToQt(patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      pattern = pattern.trimmed();
      if (pattern == QStringLiteral("*.*")) pattern = QStringLiteral("*");
      if (!pattern.isEmpty() && !list.contains(pattern)) list << pattern;
    }
    entries << name + QStringLiteral(" (") + list.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return entries.join(QStringLiteral(";;"));
}

QString QtHost::SuffixForFilter(const QString& qtFilter, std::string_view defaultExtension) {
  // The first pattern of the kind "*.ext" names the suffix; "All files (*)" keeps the
  // dialog's own default.
  const qsizetype open = qtFilter.lastIndexOf(QLatin1Char('('));
  // Example: "BMP files (*.bmp)" gives the patterns "*.bmp" once the closing bracket is chopped. A
  // filter without "(" is read whole as its pattern list.
  const QString patterns = open >= 0 ? qtFilter.mid(open + 1).chopped(1) : qtFilter;
  for (const QString& pattern : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    // Patterns such as "*", "*.tar.*" or "*.b?p" name no single suffix and are skipped.
    if (pattern.startsWith(QStringLiteral("*.")) && pattern.size() > 2 && !pattern.mid(1).contains(QLatin1Char('*')) &&
        !pattern.contains(QLatin1Char('?')))
      return pattern.mid(2);
  }
  return ToQt(defaultExtension).toLower();
}

void QtHost::SetSettings(std::shared_ptr<Settings> settings, bool restoreConnection) {
  m_settings = std::move(settings);
  m_restoreConnection = restoreConnection;
  // Loads at once; with no settings the state stays at its defaults and is never saved, since
  // RunMainWindow calls Remember only when settings exist.
  m_remembered = m_settings ? m_settings->Load() : RememberedState{};
}

std::vector<std::string> QtHost::ShowFileDialog(const ui::FileDialogRequest& request) {
  if (request.kind == ui::FileDialogKind::Folder) {
    const QString folder = QFileDialog::getExistingDirectory(ActiveWindow(), QString(), ToQt(request.fileName));
    if (folder.isEmpty()) return {};
    return {folder.toStdString()};
  }
  QFileDialog dialog(ActiveWindow());
  switch (request.kind) {
    case ui::FileDialogKind::Open:
      dialog.setFileMode(QFileDialog::ExistingFile);
      break;
    case ui::FileDialogKind::OpenMultiple:
      dialog.setFileMode(QFileDialog::ExistingFiles);
      break;
    case ui::FileDialogKind::Folder:
      break;
    case ui::FileDialogKind::Save:
      // A new file may be named; an existing one is replaced only after the question.
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode(QFileDialog::AnyFile);
      // With this option off, Qt asks before it replaces an existing file.
      dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
      break;
  }
  const QString filter = QtFileFilter(request.filter);
  if (!filter.isEmpty()) dialog.setNameFilters(filter.split(QStringLiteral(";;")));
  const QStringList filters = dialog.nameFilters();
  const std::string defaultExtension = request.defaultExtension;
  // The extension is copied into the lambda; the dialog is captured by reference, which holds
  // because the connection is owned by the dialog itself.
  auto follow = [&dialog, defaultExtension](const QString& chosen) {
    const QString suffix = SuffixForFilter(chosen, defaultExtension);
    dialog.setDefaultSuffix(suffix);
  };
  // The first filter is the one shown at the start, so the suffix follows it from the outset.
  if (!filters.isEmpty()) follow(filters.front());
  else if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(ToQt(request.defaultExtension).toLower());
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, follow);
  const std::string kind = FolderKind(request.defaultExtension);
  // An empty kind means no folder is restored or recorded; a remembered folder that no longer
  // exists is ignored.
  if (auto it = m_remembered.folders.find(kind); !kind.empty() && it != m_remembered.folders.end() &&
                                                 QFileInfo(it->second).isDir())
    dialog.setDirectory(it->second);
  // Set after the remembered folder, so a folder named in the request wins.
  if (!request.folder.empty() && QFileInfo(ToQt(request.folder)).isDir()) dialog.setDirectory(ToQt(request.folder));
  if (!request.fileName.empty()) dialog.selectFile(ToQt(request.fileName));
  std::vector<std::string> chosen;
  if (dialog.exec() != QDialog::Accepted) return chosen;
  for (const QString& path : dialog.selectedFiles()) chosen.push_back(path.toStdString());
  // Only the first chosen file's folder is recorded for its kind.
  if (!kind.empty() && !chosen.empty())
    m_remembered.folders[kind] = QFileInfo(QString::fromStdString(chosen.front())).absolutePath();
  return chosen;
}

int QtHost::RunModal(ui::Dialog& dialog) {
  // A dialog that ended before it was shown returns its result without any window.
  if (dialog.ModalEnded()) return dialog.ModalResult();
  QWidget* parent = WindowOf(dialog.Parent());
  ModalWindow window(dialog, parent != nullptr ? parent : ActiveWindow());
  // Pushed for the whole of exec, so ActiveWindow and WindowOf find this window while nested
  // dialogs open over it.
  m_modals.push_back(&window);
  window.exec();
  m_modals.pop_back();
  // The view stops observing the dialog before the window on the stack is destroyed.
  window.View().Detach();
  // If exec returned while the dialog had not ended, the caller gets kIdAbort.
  return dialog.ModalEnded() ? dialog.ModalResult() : ui::kIdAbort;
}

MainWindow* QtHost::CreateMainWindow(ui::Dialog& dialog) {
  // Only a CQuorvelDlg becomes a main window; any other dialog gives null, and RunMainWindow then
  // reports it and returns 1.
  auto* main = dynamic_cast<app::CQuorvelDlg*>(&dialog);
  if (main == nullptr) return nullptr;
  auto* window = new MainWindow(*main);
  // Ending the main dialog quits Qt's loop with status 0, so QApplication::exec in RunMainWindow
  // returns.
  window->SetEndedHandler([] { QCoreApplication::exit(0); });
  SetMainWindow(window);
  return window;
}

int QtHost::RunMainWindow(ui::Dialog& dialog) {
  std::unique_ptr<MainWindow> window(CreateMainWindow(dialog));
  if (!window) {
    std::fprintf(stderr, "quorvel: dialog %d is not a main window\n", dialog.TemplateId());
    return 1;
  }
  // The designed size where the screen has room for it, as small as the window allows
  // where not; a remembered size and place win over both.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) window->FitScreen(screen->availableGeometry().size());
  // Geometry is restored only with settings and a stored geometry; if restoring fails, the window
  // is centred as if nothing were stored.
  const bool placed = m_settings && m_remembered.geometry && window->restoreGeometry(*m_remembered.geometry);
  if (const QScreen* screen = QGuiApplication::primaryScreen(); !placed && screen != nullptr) {
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
  }
  if (m_settings) Restore(window->Main());
  window->show();
  m_driver.Drain();  // whatever the window's creation posted
  const int status = QApplication::exec();
  // The state is saved while the window still exists, then the window is detached and forgotten
  // before the unique_ptr deletes it.
  if (m_settings) Remember(*window);
  window->Detach();
  SetMainWindow(nullptr);
  return status;
}

void QtHost::Restore(app::CQuorvelDlg& main) {
  app::UserChoices choices;
  choices.tracerOption = m_remembered.tracerOption;
  // A port or a module given on the command line wins over the remembered one.
  if (m_restoreConnection) {
    // Port and speed are left unset unless they are to be restored, so the dialog keeps what the
    // command line gave it.
    if (m_remembered.port) choices.port = m_remembered.port->toStdString();
    choices.speedIndex = m_remembered.speedIndex;
  }
  main.RestoreChoices(choices);
}

void QtHost::Remember(MainWindow& window) {
  RememberedState& state = m_remembered;
  state.geometry = window.saveGeometry();
  const app::UserChoices choices = window.Main().Choices();
  state.tracerOption = choices.tracerOption;
  // A choice the dialog does not report leaves the remembered value, so an unset port does not
  // erase the saved one.
  if (choices.port) state.port = QString::fromStdString(*choices.port);
  if (choices.speedIndex) state.speedIndex = choices.speedIndex;
  // Runs only when settings exist, as RunMainWindow checks m_settings before calling.
  if (!m_settings->Save(state))
    std::fprintf(stderr, "quorvel: cannot write the settings file %s\n", m_settings->Path().toLocal8Bit().constData());
}

void QtHost::ShowModeless(ui::Dialog& dialog) {
  // A second show for a dialog that already has a window does nothing.
  if (ModelessWindowOf(dialog) != nullptr) return;
  QWidget* owner = WindowOf(dialog.Parent());
  auto* window = new ModelessFrame(dialog, owner != nullptr ? owner : ActiveWindow());
  CentreOver(*window, window->parentWidget());
  m_modeless[&dialog] = window;
  window->show();
}

void QtHost::DestroyModeless(ui::Dialog& dialog) {
  auto it = m_modeless.find(&dialog);
  if (it == m_modeless.end()) return;
  // Only ModelessFrame windows are put in the map, so the cast matches what ShowModeless stored.
  auto* window = static_cast<ModelessFrame*>(it->second.data());
  m_modeless.erase(it);
  // The pointer is null when Qt has already deleted the window with its owner; the entry is still
  // erased.
  if (window == nullptr) return;
  // This may run inside the window's own event handler: let Qt delete it later.
  window->View().Detach();
  window->hide();
  window->deleteLater();
}

void QtHost::OpenUrl(std::string_view url) { QDesktopServices::openUrl(QUrl(ToQt(url))); }

ui::ScreenSize QtHost::Screen() const {
  // An override wins; without a primary screen the default size is returned. The full screen size
  // is used, not its free area.
  if (m_screenOverride) return *m_screenOverride;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize size = screen->size();
    return {size.width(), size.height()};
  }
  return {};
}

}  // namespace qtfront
