#include "menu_bar.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include "main_window.h"

namespace qtfront {

namespace {

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// ---------------------------------------------------------------------------------------
// ManualWindow

ManualWindow::ManualWindow(QWidget* owner) : QWidget(owner, Qt::Window), m_browser(new QTextBrowser(this)) {
  setWindowTitle(QStringLiteral("Quorvel Manual"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_browser);
  m_browser->setOpenExternalLinks(true);
  m_browser->document()->setDocumentMargin(fontMetrics().averageCharWidth() * 2);
  m_browser->setMarkdown(Text());
  // About ninety characters wide and forty lines high, in the browser's font.
  const QFontMetrics fm(m_browser->font());
  resize(fm.averageCharWidth() * 90, fm.lineSpacing() * 40);
}

void ManualWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  close();
}

QString ManualWindow::Text() {
  const std::string_view text = ManualMarkdown();
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// ---------------------------------------------------------------------------------------
// MenuBar

MenuBar::MenuBar(MainWindow& window) : QMenuBar(&window), m_window(window) {
  using app::Command;
  QMenu* file = addMenu(QStringLiteral("&File"));
  AddCommand(*file, Command::OpenImage, QKeySequence::Open);
  AddCommand(*file, Command::SaveImage, QKeySequence::Save);
  file->addSeparator();
  AddCommand(*file, Command::SaveSession);
  AddCommand(*file, Command::RecordSession);
  AddCommand(*file, Command::ClearSession);
  file->addSeparator();
  AddCommand(*file, Command::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q));

  QMenu* view = addMenu(QStringLiteral("&View"));
  m_tracer = view->addAction(QStringLiteral("&Packet Tracer"));
  m_tracer->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  connect(m_tracer, &QAction::triggered, this, [this] { FocusTracer(); });
  AddCommand(*view, Command::ClearTracer);
  // The print's zoom, whichever page shows: the Main page shows it at that zoom.
  view->addSeparator();
  const struct {
    ui::ImageZoom zoom;
    const char* text;
    QKeySequence keys;
  } zooms[] = {{ui::ImageZoom::Fit, "Zoom to &Fit", QKeySequence(Qt::CTRL | Qt::Key_0)},
               {ui::ImageZoom::Actual, "&Actual Size (1:1)", QKeySequence(Qt::CTRL | Qt::Key_1)},
               {ui::ImageZoom::Double, "&Double Size (2:1)", QKeySequence(Qt::CTRL | Qt::Key_2)},
               {ui::ImageZoom::In, "Zoom &In", QKeySequence(QKeySequence::ZoomIn)},
               {ui::ImageZoom::Out, "Zoom &Out", QKeySequence(QKeySequence::ZoomOut)}};
  QMenu* zoomMenu = view->addMenu(QStringLiteral("&Zoom"));
  for (const auto& z : zooms) {
    QAction* action = zoomMenu->addAction(QString::fromLatin1(z.text));
    action->setShortcut(z.keys);
    const ui::ImageZoom zoom = z.zoom;
    connect(action, &QAction::triggered, this, [this, zoom] {
      if (m_window.MainView().Dialog() == nullptr) return;
      m_window.Main().SetImageZoom(zoom);
    });
    m_zooms.emplace_back(zoom, action);
  }

  QMenu* module = addMenu(QStringLiteral("&Module"));
  AddCommand(*module, Command::ConnectToggle);
  module->addSeparator();
  AddCommand(*module, Command::Capture);
  AddCommand(*module, Command::Status);
  AddCommand(*module, Command::Cancel);
  AddCommand(*module, Command::SwitchLine);

  QMenu* help = addMenu(QStringLiteral("&Help"));
  m_manual = help->addAction(QStringLiteral("&Manual"));
  m_manual->setShortcut(QKeySequence(Qt::Key_F1));
  connect(m_manual, &QAction::triggered, this, [this] { ShowManual(); });
  help->addSeparator();
  AddCommand(*help, Command::About);

  for (QMenu* menu : {file, view, zoomMenu, module, help}) {
    connect(menu, &QMenu::aboutToShow, this, &MenuBar::Refresh);
    // Tool tips carry why a disabled command cannot run now.
    menu->setToolTipsVisible(true);
  }
  // A shortcut is matched only while its entry is enabled: the states are read again
  // before Qt looks for one (a ShortcutOverride event goes first to the focused widget).
  qApp->installEventFilter(this);
  Refresh();
}

MenuBar::~MenuBar() { qApp->removeEventFilter(this); }

QAction* MenuBar::AddCommand(QMenu& menu, app::Command command, const QKeySequence& shortcut) {
  QAction* action = menu.addAction(QString());
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  connect(action, &QAction::triggered, this, [this, command] { Run(command); });
  m_commands.emplace_back(command, action);
  return action;
}

QAction* MenuBar::Action(app::Command command) const {
  for (const auto& [c, action] : m_commands)
    if (c == command) return action;
  return nullptr;
}

void MenuBar::Refresh() {
  // Once the window has let go of its dialog, nothing can run.
  const bool live = m_window.MainView().Dialog() != nullptr;
  const app::CQuorvelDlg& main = m_window.Main();
  for (const auto& [command, action] : m_commands) {
    if (live) {
      const QString text = ToQt(main.CommandText(command));
      if (action->text() != text) action->setText(text);
    }
    const bool enabled = live && main.CommandEnabled(command);
    action->setEnabled(enabled);
    // A command a rule of the window blocks says why when the pointer rests on it.
    const QString why = live && !enabled ? ToQt(main.CommandBlockedReason(command)) : QString();
    if (action->statusTip() != why) {
      action->setStatusTip(why);
      action->setToolTip(why);  // empty: the entry's own text again
    }
  }
  m_tracer->setEnabled(live && main.TakesInput());
  for (const auto& [zoom, action] : m_zooms) action->setEnabled(live && main.TakesInput());
}

QAction* MenuBar::ZoomAction(ui::ImageZoom zoom) const {
  for (const auto& [z, action] : m_zooms)
    if (z == zoom) return action;
  return nullptr;
}

bool MenuBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride && m_window.isActiveWindow()) Refresh();
  return QMenuBar::eventFilter(watched, event);
}

void MenuBar::Run(app::Command command) {
  // Once the window has let go of its dialog, nothing runs.
  if (m_window.MainView().Dialog() == nullptr) return;
  m_window.Main().RunCommand(command);
  m_window.CheckEnded();
  Refresh();
}

void MenuBar::FocusTracer() {
  if (QWidget* tracer = m_window.MainView().WidgetFor(app::kIdTracer); tracer != nullptr && tracer->isEnabled())
    tracer->setFocus(Qt::ShortcutFocusReason);
}

void MenuBar::ShowManual() {
  if (m_manualWindow == nullptr) {
    m_manualWindow = new ManualWindow(&m_window);
    // First shown beside the main window, so both can be read (over it when there is no
    // room on its right).
    const QRect main = m_window.frameGeometry();
    QPoint at(main.right() + 8, main.top());
    if (const QScreen* screen = m_window.screen();
        screen != nullptr && at.x() + m_manualWindow->width() > screen->availableGeometry().right())
      at = main.center() - QPoint(m_manualWindow->width() / 2, m_manualWindow->height() / 2);
    m_manualWindow->move(at);
  }
  m_manualWindow->show();
  m_manualWindow->raise();
  m_manualWindow->activateWindow();
}

}  // namespace qtfront
