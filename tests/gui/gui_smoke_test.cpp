// The Qt front end on the offscreen platform: the main window and its pages rendered
// from the dialogs, user actions going through the dialogs, and the host services.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QMenu>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <cmath>
#include <QTest>
#include <QToolTip>
#include <QFile>
#include <QTimer>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/quorvel_dlg.h"
#include "dialog_view.h"
#include "list_view_model.h"
#include "main_window.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "chart_widget.h"
#include "desktop_look.h"
#include "gui_fixture.h"
#include "qt_host.h"
#include "settings.h"
#include "ui/dialog.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace {

using qtfront::DialogView;
using guitest::GuiTest;
using qtfront::MainWindow;

// ---------------------------------------------------------------------------------------
// The main window and its pages

class MainWindowTest : public guitest::WindowTest {
 protected:
  // The clicks go to the tab widget's own QTabBar, so they take the same path through Qt's mouse
  // handling that a user's click takes.
  QTabBar* TabBar() const { return window->Tabs()->tabBar(); }
  void ClickTab(int index) {
    // The click lands in the centre of the tab's rectangle. The events are then processed so that
    // any message box, redirect or page switch has run before the caller checks the state.
    QTest::mouseClick(TabBar(), Qt::LeftButton, {}, TabBar()->tabRect(index).center());
    QApplication::processEvents();
  }
  // Where page `tab` starts, in the main dialog.
  QPoint PageOrigin(int tab) const { return window->PageView(tab).mapTo(&window->MainView(), QPoint(0, 0)); }
  // Collects the indices of the pages whose views are visible. Tests compare the result with a
  // one-element vector, which proves that exactly one page is shown.
  std::vector<int> VisiblePages() const {
    std::vector<int> shown;
    for (int t = 0; t < app::kTabCount; ++t)
      if (window->PageView(t).isVisible()) shown.push_back(t);
    return shown;
  }
};

// Every control of the main dialog and of each page has a placed widget showing the
// template's caption.
TEST_F(MainWindowTest, TabsHaveIconsAndWindowsTheProgramsName) {
  // The count must match before the loop below indexes tabs 0 .. kTabCount - 1.
  ASSERT_EQ(TabBar()->count(), app::kTabCount);
  for (int t = 0; t < app::kTabCount; ++t) {
    const QIcon icon = TabBar()->tabIcon(t);
    ASSERT_FALSE(icon.isNull()) << t;
    // A non-null icon can still draw nothing, so the icon is rendered at 16x16 and scanned for any
    // pixel with non-zero alpha. Both loops stop at the first such pixel.
    const QImage image = icon.pixmap(QSize(16, 16)).toImage();
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y)
      for (int x = 0; x < image.width() && !drawn; ++x) drawn = qAlpha(image.pixel(x, y)) > 0;
    EXPECT_TRUE(drawn) << "tab " << t << " has an empty icon";
  }
  // The window and the four popups are compared with fixed titles. The popups add a " - " suffix
  // to the program's name, and the message popup adds none.
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvel"));
  EXPECT_EQ(qtfront::DialogTitle(main->m_popupMsg), QStringLiteral("Quorvel"));
  EXPECT_EQ(qtfront::DialogTitle(main->m_popupId), QStringLiteral("Quorvel - Input"));
  EXPECT_EQ(qtfront::DialogTitle(main->m_popupProgress), QStringLiteral("Quorvel - Progress"));
  EXPECT_EQ(qtfront::DialogTitle(main->m_popupRadio), QStringLiteral("Quorvel - Download Options"));
}

TEST_F(MainWindowTest, EveryControlOfEveryPageIsAWidgetWithItsCaption) {
  // The main view comes first, then one view per page, so every dialog's controls go through the
  // same checks.
  std::vector<DialogView*> views{&window->MainView()};
  for (int t = 0; t < app::kTabCount; ++t) views.push_back(&window->PageView(t));
  for (DialogView* view : views) {
    ui::Dialog& dialog = *view->Dialog();
    for (const auto& control : dialog.Controls()) {
      const ui::ControlTemplate& t = control->Template();
      // Without this trace a failure inside the nested loops would not say which dialog or control
      // it came from.
      SCOPED_TRACE("dialog " + std::to_string(dialog.TemplateId()) + " control " + std::to_string(t.id) + " \"" +
                   t.caption + "\"");
      QWidget* widget = view->WidgetOf(*control);
      ASSERT_NE(widget, nullptr);
      // Each control's widget must be a direct child of its own view, not of some container inside
      // it.
      EXPECT_EQ(widget->parentWidget(), view);
      // Only controls whose template gives a positive width and height are required to get a
      // non-empty geometry.
      if (t.w > 0 && t.h > 0) {
        EXPECT_FALSE(widget->geometry().isEmpty());
      }
      EXPECT_EQ(widget->isEnabled(), control->Enabled());
      // isVisibleTo(view) is used rather than isVisible(), so the check still holds for pages
      // whose whole view is hidden at this point.
      EXPECT_EQ(widget->isVisibleTo(view), control->Visible());
      // Tool tips wrap at their width; only the line breaks differ from the control's text.
      const QString tip = widget->toolTip();
      // Newlines are turned into spaces on both sides, so only the wrapping may differ. The loop
      // below then measures each wrapped line with the tool tip font.
      EXPECT_EQ(QString(tip).replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString(),
                QString::fromStdString(control->ToolTip()).replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString());
      for (const QString& line : tip.split(QLatin1Char('\n')))
        EXPECT_LE(QFontMetrics(QToolTip::font()).horizontalAdvance(line), qtfront::kToolTipWidth) << line.toStdString();
      const QString caption = QString::fromStdString(control->Text());
      // The widget type decides which text is compared. Buttons keep the template caption
      // unchanged, '&' included. Group boxes show it as their title. Labels show the text with the
      // mnemonic stripped. Edits show the control's text and use password echo only with the
      // password style.
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        EXPECT_EQ(button->text(), caption);
        EXPECT_EQ(button->text().toStdString(), t.caption);
      } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        EXPECT_EQ(group->title().toStdString(), t.caption);
      } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        EXPECT_EQ(label->text().toStdString(), ui::StripMnemonic(control->Text()));
      } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        EXPECT_EQ(edit->text(), caption);
        EXPECT_EQ(edit->echoMode() == QLineEdit::Password, control->HasStyle(ui::kStylePassword));
      }
    }
  }
  // The tab bar carries the six captions; "&&" is Qt's escaped '&' as it is the platform's.
  ASSERT_EQ(TabBar()->count(), app::kTabCount);
  EXPECT_EQ(TabBar()->tabText(app::kTabAuth).toStdString(), ui::LoadString(str::TabAuth));
  // The literal shows that the tab text keeps the doubled ampersand, as the loaded string does.
  EXPECT_EQ(TabBar()->tabText(app::kTabAuth), QStringLiteral("Authentication&&User"));
  // Pages lie inside the tab control.
  for (int t = 0; t < app::kTabCount; ++t)
    EXPECT_TRUE(window->Tabs()->geometry().contains(PageOrigin(t))) << "page " << t;
  // Right after creation only the Main page is shown.
  EXPECT_EQ(VisiblePages(), std::vector<int>{app::kTabMain});
}

TEST_F(MainWindowTest, TabClicksGoThroughTheGuardsAndTheBarFollowsTheSelection) {
  // Disconnected: any other tab is refused with a box, and the Main page stays.
  ClickTab(app::kTabConfig);
  // Exactly one box, which shows that the refusal went through the dialog's guard once.
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0], ui::LoadString(str::NotConnected));
  // The bar, the dialog and the visible page all stay on Main, so Qt's own tab change does not
  // stick.
  EXPECT_EQ(TabBar()->currentIndex(), app::kTabMain);
  EXPECT_EQ(main->CurrentTab(), app::kTabMain);
  EXPECT_EQ(VisiblePages(), std::vector<int>{app::kTabMain});

  // Connected without master mode: Configuration is moved to Authentication&User.
  main->m_connected = 1;
  ClickTab(app::kTabConfig);
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[1], ui::LoadString(str::MasterRequired));
  // The bar shows the tab the dialog redirected to, not the index that was clicked.
  EXPECT_EQ(TabBar()->currentIndex(), app::kTabAuth);
  EXPECT_EQ(VisiblePages(), std::vector<int>{app::kTabAuth});

  // An allowed tab shows its page and nothing else.
  ClickTab(app::kTabAbout);
  // The count stays at two because About opens without any box.
  EXPECT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(TabBar()->currentIndex(), app::kTabAbout);
  EXPECT_EQ(main->CurrentTab(), app::kTabAbout);
  EXPECT_EQ(VisiblePages(), std::vector<int>{app::kTabAbout});
}

TEST_F(MainWindowTest, TheRenderedWindowIsNotBlank) {
  // Renders the whole window into an image on the offscreen platform; nothing has to reach a real
  // screen.
  const QImage image = window->grab().toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), window->size());
  QSet<QRgb> colours;
  // Every third pixel in both directions is sampled. More than 50 distinct colours tells a painted
  // window apart from a blank or single-colour one.
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 50);
  // The banner is painted: its left edge is the deep blue of the band.
  const QRect banner = window->MainView().WidgetFor(app::kIdBanner)->geometry();
  // The sample is two pixels inside the banner's left edge, at its vertical middle. Its blue must
  // exceed its red by more than 30.
  const QColor left = image.pixelColor(banner.left() + 2, banner.center().y());
  EXPECT_GT(left.blue(), left.red() + 30);
}

TEST_F(MainWindowTest, TracerViewFollowsTheTracerAndPktClearEmptiesIt) {
  // The cast yields null if the tracer control is not rendered as a QTableView, and the assertion
  // stops there.
  auto* table = qobject_cast<QTableView*>(window->MainView().WidgetFor(app::kIdTracer));
  ASSERT_NE(table, nullptr);
  QAbstractItemModel* model = table->model();
  const ui::Control& tracer = main->Ctl(app::kIdTracer);
  // The model's columns come from the control's column list, one for one.
  EXPECT_EQ(model->columnCount(), static_cast<int>(tracer.Columns().size()));
  EXPECT_GT(model->columnCount(), 0);

  auto packet = std::make_unique<protocol::CPacket>();
  for (int i = 0; i < app::kTracerMaxRows + 5; ++i) {
    // Param1 differs for each packet, and the direction flag alternates with i % 2.
    packet->Param1 = static_cast<std::uint32_t>(i);
    main->Tracer().AddPacket(*packet, i % 2 == 1, app::kTracerShowAll, false);
  }
  // Five more packets than kTracerMaxRows are added, yet the control and the model both stop at
  // the limit.
  ASSERT_EQ(tracer.RowCount(), app::kTracerMaxRows);
  EXPECT_EQ(model->rowCount(), app::kTracerMaxRows);
  // The first, middle and last rows are compared cell by cell with the control's text.
  for (int row : {0, app::kTracerMaxRows / 2, app::kTracerMaxRows - 1})
    for (int column = 0; column < model->columnCount(); ++column)
      EXPECT_EQ(model->index(row, column).data().toString().toStdString(), tracer.Cell(row, column))
          << "row " << row << " column " << column;
  const QColor text = model->index(0, 0).data(Qt::ForegroundRole).value<QColor>();
  EXPECT_EQ(text, QColor(0x00, 0x0A, 0x32));  // the tracer's 0x320A00 is blue-green-red

  auto* clear = qobject_cast<QPushButton*>(window->MainView().WidgetFor(app::kIdPktClear));
  ASSERT_NE(clear, nullptr);
  // The click alone empties both the control and the model, with no call from the test to refresh
  // the model.
  QTest::mouseClick(clear, Qt::LeftButton);
  EXPECT_EQ(tracer.RowCount(), 0);
  EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(MainWindowTest, TracerMenuOffersTheSessionAndClearsIt) {
  auto* table = qobject_cast<QTableView*>(window->MainView().WidgetFor(app::kIdTracer));
  ASSERT_NE(table, nullptr);
  // With the custom policy the table emits customContextMenuRequested, which the test can emit
  // itself.
  EXPECT_EQ(table->contextMenuPolicy(), Qt::CustomContextMenu);
  const std::vector<std::uint8_t> frame = {0x7E, 0x5A, 0x1B, 1, 0, 0xF4};
  // One frame is recorded so that the session is not empty and the clear entry has something to
  // remove.
  main->Recorder().Record({"COM1", "/dev/null", 9600}, true, true, frame);
  ASSERT_EQ(main->Recorder().FrameCount(), 1u);
  QStringList entries;
  // The menu opens modally: its second entry is chosen once it shows.
  QTimer poll;
  // The menu runs its own event loop, so the emit below does not return until the menu closes.
  // This 10 ms timer polls from inside that nested loop for the popup to appear.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    // The timer is stopped at first sight, so the entries are read and the choice is made only
    // once.
    poll.stop();
    for (QAction* a : menu->actions()) entries << a->text();
    // As a click on the entry: the menu closes with it as its choice.
    menu->setActiveAction(menu->actions().at(1));
    QTest::keyClick(menu, Qt::Key_Return);
  });
  poll.start(10);
  emit table->customContextMenuRequested(QPoint(5, 5));
  // These checks run only after the menu has closed and the emit has returned.
  EXPECT_EQ(entries, QStringList({"Save session...", "Clear session"}));
  EXPECT_EQ(main->Recorder().FrameCount(), 0u);
}

TEST_F(MainWindowTest, ProgressPopupFloatsOverTheDisabledMainWindowUntilClosed) {
  // The progress popup is created modeless, with the main dialog as its parent.
  ASSERT_TRUE(main->m_popupProgress.Create(loop, main.get()));
  QWidget* popup = host.ModelessWindowOf(main->m_popupProgress);
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  // The popup is parented to the main window, and while it is open the main view and the Main page
  // are disabled.
  EXPECT_EQ(popup->parentWidget(), window.get());
  EXPECT_FALSE(window->MainView().isEnabled());
  EXPECT_FALSE(window->PageView(app::kTabMain).isEnabled());
  main->m_popupProgress.m_bar.SetPos(40);
  const QImage bar = popup->grab().toImage();
  // The bar is moved to 40 and the popup rendered; only that rendering works is checked, not the
  // bar's pixels.
  EXPECT_FALSE(bar.isNull());

  // Cancel closes it through the dialog.
  QWidget* cancel = nullptr;
  // The Cancel button is found by its text; if several matched, the last one found would be used.
  for (auto* button : popup->findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("Cancel")) cancel = button;
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  // After the click the dialog has no window, the host no longer maps it to a widget, and the main
  // view is enabled again.
  EXPECT_FALSE(main->m_popupProgress.HasWindow());
  EXPECT_EQ(host.ModelessWindowOf(main->m_popupProgress), nullptr);
  EXPECT_TRUE(window->MainView().isEnabled());
}

TEST_F(MainWindowTest, MessagePopupRunsModallyUntilItsOkButtonIsClicked) {
  main->m_popupMsg.m_prompt = "Place a finger";
  QString shownPrompt;
  int depthWhileOpen = -1;
  // DoModal blocks in a nested loop, so this zero-delay timer fires inside it. It reads the prompt
  // and the modal depth, then clicks OK to end the loop.
  QTimer::singleShot(0, [&] {
    auto* modal = qobject_cast<qtfront::ModalWindow*>(host.ActiveWindow());
    ASSERT_NE(modal, nullptr);
    depthWhileOpen = loop.ModalDepth();
    // The texts of all labels are concatenated, so the equality below requires that together they
    // show exactly the prompt.
    for (auto* label : modal->findChildren<QLabel*>()) shownPrompt += label->text();
    for (auto* button : modal->findChildren<QPushButton*>())
      if (button->text() == QStringLiteral("OK")) QTest::mouseClick(button, Qt::LeftButton);
  });
  // DoModal returns the OK button's id. The depth was 1 while the popup was open and is back to 0
  // afterwards.
  EXPECT_EQ(main->m_popupMsg.DoModal(loop, main.get()), ui::kIdOk);
  EXPECT_EQ(shownPrompt, QStringLiteral("Place a finger"));
  EXPECT_EQ(depthWhileOpen, 1);
  EXPECT_EQ(loop.ModalDepth(), 0);
}

// Opening the port list asks the page first: a device that appeared since is in the list
// the user sees, with its by-id name as the item's tool tip.
TEST_F(MainWindowTest, OpeningThePortListShowsDevicesPluggedInSince) {
  auto* combo = qobject_cast<QComboBox*>(window->PageView(app::kTabMain).WidgetFor(pages::kIdPortBox));
  ASSERT_NE(combo, nullptr);
  serial::SerialDeviceInfo adapter;
  adapter.path = "/dev/ttyUSB7";
  adapter.product = "USB-Serial Controller";
  adapter.hasIds = true;
  adapter.vendorId = 0x067b;
  adapter.productId = 0x2303;
  adapter.byIdPath = "/dev/serial/by-id/usb-sample-if00-port0";
  // The device enumeration is replaced with a lambda that returns only this adapter. The adapter
  // is captured by copy, so the lambda does not depend on the local.
  main->Options().serialDevices = [adapter] { return std::vector<serial::SerialDeviceInfo>{adapter}; };
  combo->setCurrentIndex(2);
  // Emitting activated(2) is what a user's choice emits, so the dialog records the third item,
  // COM3.
  combo->activated(2);  // COM3 chosen

  // Opening the popup makes the page refresh its list first. processEvents lets that refresh
  // finish before the lookup.
  combo->showPopup();
  QApplication::processEvents();
  // The item text is the path, the product and the two ids as four lowercase hex digits each,
  // joined by a colon.
  const int at = combo->findText(QStringLiteral("/dev/ttyUSB7 - USB-Serial Controller (067b:2303)"));
  ASSERT_GE(at, 0);
  EXPECT_EQ(combo->itemData(at, Qt::ToolTipRole).toString(), QStringLiteral("/dev/serial/by-id/usb-sample-if00-port0"));
  // The list is rebuilt, yet the current choice is still COM3.
  EXPECT_EQ(combo->currentText(), QStringLiteral("COM3")) << "the choice stays";
  EXPECT_EQ(combo->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyS0"));
  combo->hidePopup();
}

// On a small screen the main dialog lays its tab control, tracer and status line out in
// pixels; the window takes that layout and the pages follow the tab control.
TEST_F(GuiTest, SmallScreenLayoutIsTakenInPixels) {
  // SetUp set a large screen; this override must come before CreateDialog, because the dialog
  // decides m_smallScreen when it is created.
  host.SetScreenOverride({800, 600});
  app::CQuorvelDlg main;
  ASSERT_TRUE(main.CreateDialog(loop));
  ASSERT_EQ(main.m_smallScreen, 1);
  {
    // The window lives in this inner scope, so it is detached and destroyed before DestroyDialog
    // runs, in the same order WindowTest::TearDown uses.
    std::unique_ptr<MainWindow> window(host.BuildMainWindow(main));
    window->show();
    QApplication::processEvents();
    for (int id : {app::kIdTab, app::kIdTracer, app::kIdStatusLine}) {
      // On the small screen these three controls carry pixel rectangles, and their widgets must
      // take them exactly.
      const ui::PixelRect r = *main.Ctl(id).PixelGeometry();
      EXPECT_EQ(window->MainView().WidgetFor(id)->geometry(), QRect(r.x, r.y, r.w, r.h)) << "control " << id;
    }
    const ui::PixelRect status = *main.Ctl(app::kIdStatusLine).PixelGeometry();
    // The window must be tall enough to reach the bottom of the status line.
    EXPECT_GE(window->height(), status.y + status.h);
    EXPECT_TRUE(
        window->Tabs()->geometry().contains(window->PageView(app::kTabMain).mapTo(&window->MainView(), QPoint(0, 0))));
    window->Detach();
    host.SetMainWindow(nullptr);
  }
  main.DestroyDialog();
}

// The desktop's own loop: closing the window is the user closing the main dialog, which
// ends the run.
TEST_F(GuiTest, MainWindowRunsUntilTheUserClosesIt) {
  app::CQuorvelDlg main;
  ASSERT_TRUE(main.CreateDialog(loop));
  // The timer fires inside RunMainWindow's loop. It closes the window as a user would, and it
  // exits with 1 if the dialog's modal run did not end, so the test fails instead of hanging.
  QTimer::singleShot(0, [&] {
    ASSERT_NE(host.Window(), nullptr);
    EXPECT_TRUE(host.Window()->isVisible());
    host.Window()->close();
    if (!main.ModalEnded()) QCoreApplication::exit(1);  // fail rather than hang
  });
  // The run returns 0 only when closing the window ended the dialog, and afterwards the host holds
  // no window.
  EXPECT_EQ(host.RunMainWindow(main), 0);
  EXPECT_TRUE(main.ModalEnded());
  EXPECT_EQ(host.Window(), nullptr);
  main.DestroyDialog();
}

// ---------------------------------------------------------------------------------------
// Controls: the dialog decides, the widgets follow

constexpr int kDlgProbe = 9001;
// These ids must equal the numbers in the template text below, since the controls are found by
// them.
constexpr int kIdKeep = 10, kIdOne = 11, kIdName = 12, kIdChoice = 13, kIdRows = 14, kIdSave = 15, kIdNote = 16,
              kIdChart = 17;

// Several tests rely on details in this template: the "&" and "&&" captions, the edit's LIMIT=5,
// the list's CHECKBOXES option, and the combo's 60-unit height.
constexpr std::string_view kProbeTemplate = R"(DIALOG 9001 "Probe" 220 140 "Tahoma" 9
CHECK 10 "&Keep" 4 4 60 10
RADIO 11 "One" 4 16 60 10
EDIT 12 "" 4 28 80 12 LIMIT=5
COMBO 13 "" 4 44 80 60
LIST 14 "" 90 4 120 80 CHECKBOXES
BUTTON 15 "Save && Quit" 4 90 60 14
LTEXT 16 "A && B" 4 110 60 8
CHART 17 "" 90 90 120 48
)";

class ProbeDialog : public ui::Dialog {
 public:
  ProbeDialog() : ui::Dialog(kDlgProbe) {
    // Each handler records what it saw in a public field that the tests read afterwards. The Keep
    // handler can also undo the check that the click just made.
    On(kIdKeep, ui::Notify::Clicked, [this] {
      ++keepClicks;
      if (refuseKeep) Ctl(kIdKeep).SetChecked(false);
    });
    On(kIdName, ui::Notify::Changed, [this] {
      // The handler runs on each change. Typing "b" and "ba" passes through, and only the full
      // text "bad" is cleared.
      if (Ctl(kIdName).Text() == "bad") Ctl(kIdName).SetText("");
    });
    On(kIdChoice, ui::Notify::SelChange, [this] { chosen = Ctl(kIdChoice).Selection(); });
    On(kIdRows, ui::Notify::RowCheck, [this] { ++rowChecks; });
  }

  int keepClicks = 0;
  bool refuseKeep = false;
  int chosen = -1;
  int rowChecks = 0;

 protected:
  bool OnInitDialog() override {
    // Three items are added with the first one selected, then two columns are added; the list test
    // expects the first column's width of 60.
    ui::Control& combo = Ctl(kIdChoice);
    for (const char* item : {"9600", "19200", "115200"}) combo.AddItem(item);
    combo.SetSelection(0);
    ui::Control& rows = Ctl(kIdRows);
    rows.InsertColumn({"ID", 60, ui::Align::Centre});
    rows.InsertColumn({"Name", 80, ui::Align::Left});
    return true;
  }
};

class ControlsTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    std::string error;
    // The template must be parsed and registered before CreateDialog, because ProbeDialog refers
    // to it only by its number.
    auto parsed = ui::ParseDialogTemplate(kProbeTemplate, error);
    ASSERT_TRUE(parsed) << error;
    ui::RegisterDialogTemplate(*parsed);
    ASSERT_TRUE(dialog.CreateDialog(loop));
    // The view is built after CreateDialog, since its widgets are made from the dialog's created
    // controls.
    view = std::make_unique<DialogView>(dialog);
    view->show();
  }
  void TearDown() override {
    // The view is released before the dialog is destroyed, the reverse of the order in SetUp.
    view.reset();
    dialog.DestroyDialog();
    GuiTest::TearDown();
  }
  template <typename W>
  W* Widget(int id) const {
    // Yields null when the control's widget is not a W.
    return qobject_cast<W*>(view->WidgetFor(id));
  }

  ProbeDialog dialog;
  std::unique_ptr<DialogView> view;
};

TEST_F(ControlsTest, CaptionsKeepButtonMnemonicsAndStaticTextsShowTheirAmpersand) {
  // Button captions keep "&&", Qt's escaped ampersand. Labels show a single "&", both from the
  // template and after a later SetText.
  EXPECT_EQ(Widget<QAbstractButton>(kIdSave)->text(), QStringLiteral("Save && Quit"));
  EXPECT_EQ(Widget<QAbstractButton>(kIdKeep)->text(), QStringLiteral("&Keep"));
  EXPECT_EQ(Widget<QLabel>(kIdNote)->text(), QStringLiteral("A & B"));
  dialog.Ctl(kIdNote).SetText("C && D");
  EXPECT_EQ(Widget<QLabel>(kIdNote)->text(), QStringLiteral("C & D"));
}

TEST_F(ControlsTest, CheckBoxAndRadioButtonShowWhatTheDialogDecides) {
  auto* keep = Widget<QAbstractButton>(kIdKeep);
  // One click runs the handler once, checks the control, and the widget shows the check.
  QTest::mouseClick(keep, Qt::LeftButton);
  EXPECT_EQ(dialog.keepClicks, 1);
  EXPECT_TRUE(dialog.Ctl(kIdKeep).Checked());
  EXPECT_TRUE(keep->isChecked());

  // A handler that refuses the toggle wins over Qt's own toggle.
  QTest::mouseClick(keep, Qt::LeftButton);
  dialog.refuseKeep = true;
  // The second click unchecked the box. On this third click Qt checks it, then the handler
  // unchecks the control, and the widget ends up showing the dialog's state.
  QTest::mouseClick(keep, Qt::LeftButton);
  EXPECT_EQ(dialog.keepClicks, 3);
  EXPECT_FALSE(dialog.Ctl(kIdKeep).Checked());
  EXPECT_FALSE(keep->isChecked());

  // A radio button is not exclusive by itself: clicking a checked one leaves it checked,
  // and the dialog may clear it.
  auto* one = Widget<QAbstractButton>(kIdOne);
  QTest::mouseClick(one, Qt::LeftButton);
  // A second click on a checked radio button leaves it checked. Only the dialog's
  // SetChecked(false) clears it.
  QTest::mouseClick(one, Qt::LeftButton);
  EXPECT_TRUE(one->isChecked());
  dialog.Ctl(kIdOne).SetChecked(false);
  EXPECT_FALSE(one->isChecked());

  // Disabled controls ignore the user.
  dialog.Ctl(kIdKeep).SetEnabled(false);
  EXPECT_FALSE(keep->isEnabled());
  dialog.Ctl(kIdKeep).SetVisible(false);
  EXPECT_FALSE(keep->isVisible());
}

TEST_F(ControlsTest, EditPassesTypingToTheDialogAndShowsWhatItKeeps) {
  auto* edit = Widget<QLineEdit>(kIdName);
  // The template's LIMIT=5 becomes the line edit's maxLength.
  EXPECT_EQ(edit->maxLength(), 5);
  QTest::keyClicks(edit, "ab");
  EXPECT_EQ(dialog.Ctl(kIdName).Text(), "ab");

  // The handler clears the field: so does the widget.
  edit->clear();
  QTest::keyClicks(edit, "bad");
  EXPECT_EQ(dialog.Ctl(kIdName).Text(), "");
  EXPECT_EQ(edit->text(), QString());

  // The limit stops typing but never cuts what the dialog writes.
  dialog.Ctl(kIdName).SetText("1234567");
  EXPECT_EQ(edit->text(), QStringLiteral("1234567"));
  dialog.Ctl(kIdName).SetText("12345");
  EXPECT_EQ(edit->text(), QStringLiteral("12345"));
  dialog.Ctl(kIdName).SetStyle(ui::kStylePassword, true);
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  // Focus selects the whole text.
  dialog.Ctl(kIdName).Focus();
  EXPECT_EQ(edit->selectedText(), QStringLiteral("12345"));
}

TEST_F(ControlsTest, EditLimitCountsTheBytesOfTheText) {
  auto* edit = Widget<QLineEdit>(kIdName);
  // Five bytes: two two-byte letters fit, a third does not; a one-byte letter still does.
  // QTest types Latin-1 keys only: each letter goes as the key event a keyboard makes.
  for (const QChar c : QStringLiteral("\u00e9\u00e9\u00e9a"))
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
  // Each é takes two bytes: two of them make 4, a third would make 6, and "a" then brings the
  // total to exactly 5.
  EXPECT_EQ(dialog.Ctl(kIdName).Text(),
            "\xC3\xA9\xC3\xA9"
            "a");
  EXPECT_EQ(edit->text(), QStringLiteral("\u00e9\u00e9a"));
  // A paste that would pass the limit is refused whole.
  edit->clear();
  dialog.Ctl(kIdName).SetText("");
  // "ab" plus two é is 1 + 1 + 2 + 2 = 6 bytes, over the limit of 5. Nothing is inserted, and both
  // the widget and the control stay empty.
  edit->insert(QStringLiteral("ab\u00e9\u00e9"));
  EXPECT_EQ(edit->text(), QString());
  EXPECT_EQ(dialog.Ctl(kIdName).Text(), "");
}

TEST_F(ControlsTest, ComboShowsTheItemsAndPassesTheChoice) {
  auto* combo = Widget<QComboBox>(kIdChoice);
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->currentText(), QStringLiteral("9600"));
  // The closed box is one line high, whatever the template gives its list.
  EXPECT_LT(combo->height(), view->Metrics().ToPixelsY(30));

  // The signal is emitted directly, as a choice in the open list would; the dialog's handler
  // records the index.
  combo->activated(2);  // what a choice in the open list emits
  EXPECT_EQ(dialog.chosen, 2);
  EXPECT_EQ(dialog.Ctl(kIdChoice).Selection(), 2);

  // Changes made on the dialog side reach the widget: the selection moves, and ResetItems empties
  // the box.
  dialog.Ctl(kIdChoice).SetSelection(1);
  EXPECT_EQ(combo->currentIndex(), 1);
  dialog.Ctl(kIdChoice).ResetItems();
  EXPECT_EQ(combo->count(), 0);
}

TEST_F(ControlsTest, ListRowsCellsAndCheckBoxesFollowTheControl) {
  auto* table = Widget<QTableView>(kIdRows);
  qtfront::ListViewModel* model = view->ListModel(kIdRows);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->columnCount(), 2);
  EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Name"));
  // The width passed to InsertColumn appears as the table's column width unchanged.
  EXPECT_EQ(table->columnWidth(0), 60);

  ui::Control& rows = dialog.Ctl(kIdRows);
  // Rows "1", "2" and "3" are appended and "Ann" goes into row 1, which is "2". Inserting "0" at
  // the top shifts that row to model row 2.
  for (const char* id : {"1", "2", "3"}) rows.InsertRow(rows.RowCount(), id);
  rows.SetCell(1, 1, "Ann");
  rows.InsertRow(0, "0");
  ASSERT_EQ(model->rowCount(), 4);
  EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("0"));
  EXPECT_EQ(model->index(2, 1).data().toString(), QStringLiteral("Ann"));
  // The first column's Centre alignment is reported as Qt::AlignCenter.
  EXPECT_EQ(model->index(2, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignCenter);

  // The user's check goes through the dialog; the dialog's own check reaches the view.
  EXPECT_TRUE(model->flags(model->index(1, 0)) & Qt::ItemIsUserCheckable);
  // setData with CheckStateRole does what a user's click on the box does: the control's row is
  // checked and the RowCheck handler runs once.
  EXPECT_TRUE(model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(rows.RowChecked(1));
  EXPECT_EQ(dialog.rowChecks, 1);
  // A check set by the dialog shows up in the model's CheckStateRole.
  rows.SetRowChecked(3, true);
  EXPECT_EQ(model->index(3, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);

  // After row "0" is deleted, "1" moves up to row 0.
  rows.DeleteRow(0);
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("1"));
  rows.DeleteAllRows();
  EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(ControlsTest, ChartsDrawTheirDataAsBarsOrLines) {
  auto* view = Widget<qtfront::ChartWidget>(kIdChart);
  ui::ChartData bars;
  bars.title = "Quality";
  bars.categories = {"0-49", "50-79", "80-100"};
  bars.series = {{"captures", {1, 4, 7}}};
  dialog.Ctl(kIdChart).SetChart(bars);
  QChart* chart = view->chart();
  EXPECT_EQ(chart->title(), QStringLiteral("Quality"));
  ASSERT_EQ(chart->series().size(), 1);
  // One named series is drawn as one QBarSeries holding one bar set, whose third value is 7.
  auto* barSeries = qobject_cast<QBarSeries*>(chart->series().front());
  ASSERT_NE(barSeries, nullptr);
  ASSERT_EQ(barSeries->barSets().size(), 1);
  EXPECT_EQ(barSeries->barSets().front()->at(2), 7.0);
  // Each bin's label at its lower edge (bins are centred on 0, 1, 2, ...).
  auto* categories = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Horizontal).value(0));
  ASSERT_NE(categories, nullptr);
  ASSERT_FALSE(categories->categoriesLabels().isEmpty());
  EXPECT_EQ(categories->categoriesLabels().front(), QStringLiteral("0-49"));
  // Bin 0 spans -0.5 to 0.5, so its label's category ends at -0.5.
  EXPECT_EQ(categories->endValue(QStringLiteral("0-49")), -0.5);

  // New values of the same shape move the bars of the same chart.
  bars.series = {{"captures", {2, 5, 9}}};
  dialog.Ctl(kIdChart).SetChart(bars);
  // Data of the same shape updates the existing chart in place: the chart object and the bar
  // series pointer stay valid and now show 9.
  EXPECT_EQ(view->chart(), chart);
  EXPECT_EQ(barSeries->barSets().front()->at(2), 9.0);

  ui::ChartData lines;
  lines.style = ui::ChartData::Style::Lines;
  lines.series = {{"result", {1, 1, 2, 1}}, {"quality", {80, 75, NAN, 70}}};
  dialog.Ctl(kIdChart).SetChart(lines);
  chart = view->chart();
  // Switching to lines replaces the bar series with one line series per data series, on a single
  // horizontal axis.
  ASSERT_EQ(chart->series().size(), 2) << "the bars are gone";
  EXPECT_EQ(chart->axes(Qt::Horizontal).size(), 1);
  auto* quality = qobject_cast<QLineSeries*>(chart->series().at(1));
  ASSERT_NE(quality, nullptr);
  // The NaN third value is dropped, so 70 becomes the third point at x = 4. Points keep their
  // 1-based position rather than being renumbered.
  EXPECT_EQ(quality->count(), 3) << "a value that is not a number is left out";
  EXPECT_EQ(quality->at(2), QPointF(4, 70));
  // The text form keeps the NaN that the drawn series left out.
  EXPECT_EQ(ui::ChartText(dialog.Ctl(kIdChart).Chart()), " | result: 1 1 2 1 | quality: 80 75 nan 70");
}

// ---------------------------------------------------------------------------------------
// Host services

TEST(QtFileFilter, EachFilterOnceAndTheSuffixFollowsTheChoice) {
  // The pipe-separated description/pattern pairs, ended by "||", become ";;"-joined "Description
  // (patterns)" entries. A space goes before the parenthesis, "*.*" becomes "*", and ';' between
  // patterns becomes a space. An empty filter gives an empty string.
  EXPECT_EQ(qtfront::QtHost::QtFileFilter("RAW files(*.raw)|*.raw|BMP files(*.bmp)|*.bmp|All files|*.*||"),
            QStringLiteral("RAW files (*.raw);;BMP files (*.bmp);;All files (*)"));
  EXPECT_EQ(qtfront::QtHost::QtFileFilter("Images(*.bmp;*.raw)|*.bmp;*.raw||"), QStringLiteral("Images (*.bmp *.raw)"));
  EXPECT_EQ(qtfront::QtHost::QtFileFilter(""), QString());
  const struct {
    const char* filter;
    const char* defaultExtension;
    const char* suffix;
  } cases[] = {
      {"BMP files (*.bmp)", "RAW", "bmp"},
      {"RAW files (*.raw)", "RAW", "raw"},
      {"All files (*)", "RAW", "raw"},
      {"Images (*.bmp *.raw)", "RAW", "bmp"},
      {"LOG files (*.log)", "LOG", "log"},
      {"Odd (*.b?p)", "BIN", "bin"},
  };
  // The first pattern with a plain extension gives the suffix, so "Images" picks bmp. "(*)" and a
  // pattern with '?' fall back to the default extension in lower case.
  for (const auto& c : cases)
    EXPECT_EQ(qtfront::QtHost::SuffixForFilter(QString::fromLatin1(c.filter), c.defaultExtension),
              QString::fromLatin1(c.suffix))
        << c.filter;
  const struct {
    const char* extension;
    const char* kind;
  } kinds[] = {{"RAW", "images"}, {"bmp", "images"}, {"MIN", "templates"}, {"REC", "records"},
               {"LOG", "logs"},    {"BIN", "firmware"}, {"", ""},          {"txt", ""}};
  // Kinds are matched regardless of case ("RAW" and "bmp"). An empty or unknown extension gives an
  // empty kind.
  for (const auto& k : kinds) EXPECT_EQ(qtfront::FolderKind(k.extension), k.kind) << k.extension;
}

TEST(Settings, RoundTripAndBrokenFilesFallBackToDefaults) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The "sub" folder does not exist yet, so the successful Save below also has to create it.
  const QString path = dir.filePath(QStringLiteral("sub/quorvel.conf"));
  qtfront::Settings settings(path);
  EXPECT_FALSE(settings.Load().port) << "no file: nothing remembered";

  qtfront::RememberedState state;
  state.port = QStringLiteral("COM3");
  state.speedIndex = 4;
  // The geometry holds non-text bytes and has an explicit length of 10, so the round trip must
  // keep binary data intact.
  state.geometry = QByteArray("\x01\x02geometry", 10);
  state.tracerOption = 2;
  state.folders["logs"] = dir.path();
  ASSERT_TRUE(settings.Save(state));
  const qtfront::RememberedState back = settings.Load();
  EXPECT_EQ(back.port, state.port);
  EXPECT_EQ(back.speedIndex, state.speedIndex);
  EXPECT_EQ(back.geometry, state.geometry);
  EXPECT_EQ(back.tracerOption, state.tracerOption);
  EXPECT_EQ(back.folders, state.folders);

  const struct {
    const char* what;
    QByteArray content;
  } broken[] = {
      {"binary junk", QByteArray("\x00\xff\x13[[[\x7f=\n\x00", 12)},
      {"values out of range", "[connection]\nspeed=99\n[tracer]\noption=-1\n[folders]\nlogs=relative/path\n"},
      {"not numbers", "[connection]\nspeed=fast\n[tracer]\noption=all\n"},
  };
  // Each broken content overwrites the same file. Load must drop out-of-range, negative,
  // non-numeric and relative-path values rather than keep them.
  for (const auto& b : broken) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(b.content);
    file.close();
    const qtfront::RememberedState junk = settings.Load();
    EXPECT_FALSE(junk.speedIndex) << b.what;
    EXPECT_FALSE(junk.tracerOption) << b.what;
    EXPECT_TRUE(junk.folders.empty()) << b.what;
  }
}

TEST(DesktopLook, ToolTipsWrapAtTheirWidthAndWordsStayWhole) {
  const QFontMetrics metrics(QToolTip::font());
  const QString text = QStringLiteral(
      "Typed time or system's time will be applied to module, and this sentence goes on for a while so that it "
      "needs several lines at three hundred pixels. Averyveryveryveryveryveryveryveryveryveryverylongwordthatcannotbreak");
  const QString wrapped = qtfront::WrapToolTip(text, metrics);
  const QStringList lines = wrapped.split(QLatin1Char('\n'));
  ASSERT_GT(lines.size(), 1);
  // Only lines containing a space must fit the width. The long word sits alone on a line wider
  // than the limit, because words are never split.
  for (const QString& line : lines)
    if (line.contains(QLatin1Char(' '))) {
      EXPECT_LE(metrics.horizontalAdvance(line), qtfront::kToolTipWidth) << line.toStdString();
    }
  // Putting spaces back in place of the newlines gives the original text, so wrapping only ever
  // turns spaces into line breaks.
  EXPECT_EQ(QString(wrapped).replace(QLatin1Char('\n'), QLatin1Char(' ')), text);
  EXPECT_EQ(qtfront::WrapToolTip(QStringLiteral("Short"), metrics), QStringLiteral("Short"));
}

class CountingWindow : public platform::Window {
 public:
  platform::LResult OnMessage(unsigned msg, platform::WParam, platform::LParam) override {
    // Only kWmUser messages are counted, so other messages the window receives do not disturb the
    // counts.
    if (msg == platform::kWmUser) ++received;
    return 0;
  }
  int received = 0;
};

TEST_F(GuiTest, PostedMessagesAreHandledFromQtsLoopButWaitForAModalWindow) {
  CountingWindow target;
  target.Create(loop);
  for (int i = 0; i < 3; ++i) loop.PostMessage(target.Handle(), platform::kWmUser);
  // Posting does not deliver anything; the three messages arrive only when Qt's loop processes
  // events.
  EXPECT_EQ(target.received, 0);
  QApplication::processEvents();
  EXPECT_EQ(target.received, 3);

  // A reader thread's post wakes the GUI thread's loop too.
  std::thread reader([&] { loop.PostMessage(target.Handle(), platform::kWmUser); });
  reader.join();
  QApplication::processEvents();
  EXPECT_EQ(target.received, 4);

  // While modal, a posted message waits in the queue; it is delivered only after LeaveModal and
  // the next pass of the loop.
  loop.EnterModal();
  loop.PostMessage(target.Handle(), platform::kWmUser);
  QApplication::processEvents();
  EXPECT_EQ(target.received, 4);
  loop.LeaveModal();
  QApplication::processEvents();
  EXPECT_EQ(target.received, 5);
  target.Destroy();
}

}  // namespace
