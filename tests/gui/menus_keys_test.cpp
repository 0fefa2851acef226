// The main window's menu bar and keyboard on Qt's offscreen platform: Tab goes through
// the controls in reading order and skips the status line, Enter presses the focused
// button, Escape closes the About box and the manual but not the window, and menu entries
// and their shortcuts follow the buttons' enabled state.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/quorvel_dlg.h"
#include "dialog_view.h"
#include "gui_fixture.h"
#include "main_window.h"
#include "menu_bar.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "qt_host.h"

namespace {

using app::Command;
using qtfront::MainWindow;

class MenusAndKeys : public guitest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  QWidget* Widget(int tab, int id) const {
    return tab < 0 ? window->MainView().WidgetFor(id) : window->PageView(tab).WidgetFor(id);
  }
  // Presses `key` on the widget with the focus.
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target != nullptr ? target : window.get(), key, modifiers);
    QApplication::processEvents();
  }
};

// Disconnected, the Main page's usable controls are Connect and the two boxes: Tab goes
// from the tab bar through them in reading order to the tracer's follow and filter
// controls, the tracer and Pkt Clear, then round
// again, never to the read-only status line; Shift+Tab goes back.
TEST_F(MenusAndKeys, TabFollowsTheReadingOrderAndSkipsTheStatusLine) {
  const std::vector<QWidget*> expected = {window->Tabs()->tabBar(),
                                          Widget(app::kTabMain, pages::kIdConnect),
                                          Widget(app::kTabMain, pages::kIdSpeedBox),
                                          Widget(app::kTabMain, pages::kIdPortBox),
                                          Widget(-1, app::kIdTracerFollow),
                                          Widget(-1, app::kIdTracerFilter),
                                          Widget(-1, app::kIdTracer),
                                          Widget(-1, app::kIdPktClear)};
  EXPECT_EQ(QApplication::focusWidget(), expected.front()) << "the keyboard starts at the first stop";
  for (std::size_t i = 1; i <= expected.size(); ++i) {
    Press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), expected[i % expected.size()]) << "stop " << i;
  }
  Press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), expected.back());
  for (int i = 0; i < 20; ++i) {
    Press(Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), Widget(-1, app::kIdStatusLine));
  }
}

// Enter presses the focused button; Escape leaves the window open.
TEST_F(MenusAndKeys, EnterPressesTheFocusedButtonAndEscapeKeepsTheWindow) {
  const auto packet = std::make_unique<protocol::CPacket>();
  main->Tracer().AddPacket(*packet, false, app::kTracerShowAll, false);
  ASSERT_EQ(main->Ctl(app::kIdTracer).RowCount(), 1);
  Widget(-1, app::kIdTracer)->setFocus();
  Press(Qt::Key_Return);
  EXPECT_EQ(main->Ctl(app::kIdTracer).RowCount(), 1) << "the tracer is no button";
  Widget(-1, app::kIdPktClear)->setFocus();
  Press(Qt::Key_Return);
  EXPECT_EQ(main->Ctl(app::kIdTracer).RowCount(), 0);
  Press(Qt::Key_Escape);
  EXPECT_FALSE(main->ModalEnded());
  EXPECT_TRUE(window->isVisible());
}

// Help > About opens the About box; Escape closes it.
TEST_F(MenusAndKeys, EscapeClosesTheAboutBox) {
  bool opened = false;
  QTimer::singleShot(0, [&] {
    auto* modal = qobject_cast<qtfront::ModalWindow*>(host.ActiveWindow());
    if (modal == nullptr) return;
    opened = true;
    EXPECT_FALSE(window->Menus().Action(Command::About)->isEnabled() && main->CommandEnabled(Command::About));
    QTest::keyClick(modal->focusWidget() != nullptr ? modal->focusWidget() : modal, Qt::Key_Escape);
    if (modal->isVisible()) modal->reject();  // fail rather than hang
  });
  window->Menus().Refresh();
  window->Menus().Action(Command::About)->trigger();
  EXPECT_TRUE(opened);
  EXPECT_EQ(host.ActiveWindow(), window.get()) << "the About box closed";
  EXPECT_FALSE(main->ModalEnded());
}

// The entries follow their buttons as a menu opens and before a shortcut is matched: a
// shortcut of a disabled button does nothing, and works once the button is enabled.
TEST_F(MenusAndKeys, EntriesAndShortcutsFollowTheButtons) {
  qtfront::MenuBar& menus = window->Menus();
  QStringList titles;
  for (QAction* a : menus.actions()) titles << a->text();
  EXPECT_EQ(titles, QStringList({"&File", "&View", "&Module", "&Help"}));
  QAction* open = menus.Action(Command::OpenImage);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->shortcut(), QKeySequence(QKeySequence::Open));
  EXPECT_FALSE(open->isEnabled());
  EXPECT_EQ(menus.Action(Command::ConnectToggle)->text(), QStringLiteral("&Connect"));

  Press(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(host.fileDialogs, 0);
  main->m_imageDlg.Ctl(pages::kIdOpenImage).SetEnabled(true);
  Press(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(host.fileDialogs, 1) << "Ctrl+O is the Open button";
  main->m_imageDlg.Ctl(pages::kIdConnect).SetText("Disconnect");
  emit qobject_cast<QMenu*>(open->parent())->aboutToShow();
  EXPECT_TRUE(open->isEnabled());
  emit qobject_cast<QMenu*>(menus.Action(Command::ConnectToggle)->parent())->aboutToShow();
  EXPECT_EQ(menus.Action(Command::ConnectToggle)->text(), QStringLiteral("&Disconnect"));
}

// View > Zoom and its keys set the print's zoom through the main window, whichever page shows.
TEST_F(MenusAndKeys, ZoomEntriesAndKeysSetThePrintsZoom) {
  const ui::ImageView& view = main->m_imageDlg.View();
  EXPECT_TRUE(view.IsFit());
  Press(Qt::Key_2, Qt::ControlModifier);
  EXPECT_FALSE(view.IsFit());
  EXPECT_EQ(view.Scale(), 2.0);
  main->UserSelect(app::kIdTab, app::kTabAbout);
  QApplication::processEvents();
  window->Menus().ZoomAction(ui::ImageZoom::Actual)->trigger();
  EXPECT_EQ(view.Scale(), 1.0);
  Press(Qt::Key_0, Qt::ControlModifier);
  EXPECT_TRUE(view.IsFit());
}

// F1 shows the manual in one window, raised again by a second F1; Escape hides it.
TEST_F(MenusAndKeys, F1ShowsTheManualOnce) {
  Press(Qt::Key_F1);
  qtfront::ManualWindow* manual = window->Menus().Manual();
  ASSERT_NE(manual, nullptr);
  EXPECT_TRUE(manual->isVisible());
  EXPECT_TRUE(manual->Browser().toPlainText().contains(QStringLiteral("Quorvel user manual")));
  EXPECT_TRUE(manual->Browser().toPlainText().contains(QStringLiteral("Recording a session")));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  Press(Qt::Key_F1);
  EXPECT_EQ(window->Menus().Manual(), manual);
  EXPECT_EQ(window->findChildren<qtfront::ManualWindow*>().size(), 1);
  manual->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(manual));
  QTest::keyClick(&manual->Browser(), Qt::Key_Escape);
  EXPECT_FALSE(manual->isVisible());
}

}  // namespace
