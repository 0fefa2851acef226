// The main window's geometry on a 1600 x 1000 screen at the scale factor this process was
// started with (QT_SCALE_FACTOR, read once by Qt at start; ctest runs the program once per
// factor): the window fits the screen, every control stays inside its page and visible,
// and no two controls overlap that did not overlap at the designed size -- at the size
// the window opens at, at its smallest and at a larger size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QMenuBar>

#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>
#include "menu_bar.h"

#include "app/quorvel_dlg.h"
#include "dialog_view.h"
#include "gui_fixture.h"
#include "main_window.h"
#include "menu_bar.h"
#include "pages/db_dlg.h"
#include "pages/eval_dlg.h"
#include "pages/image_dlg.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "qt_host.h"
#include "ui/dialog.h"

namespace {

using qtfront::DialogView;
using qtfront::MainWindow;

constexpr QSize kScreen{1600, 1000};  // device pixels

double ScaleFactor() {
  bool ok = false;
  const double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
  return ok && scale > 0 ? scale : 1.0;
}

// The screen in the logical pixels the window is laid out in.
QSize LogicalScreen() {
  return {static_cast<int>(kScreen.width() / ScaleFactor()), static_cast<int>(kScreen.height() / ScaleFactor())};
}

// The shown controls of a view, by their place in the dialog, with their rectangles.
std::map<std::size_t, QRect> ShownControls(const DialogView& view) {
  std::map<std::size_t, QRect> shown;
  const auto& controls = view.Dialog()->Controls();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    QWidget* widget = view.WidgetOf(*controls[i]);
    if (widget != nullptr && controls[i]->Visible()) shown[i] = widget->geometry();
  }
  return shown;
}

std::set<std::pair<std::size_t, std::size_t>> Overlaps(const std::map<std::size_t, QRect>& shown) {
  std::set<std::pair<std::size_t, std::size_t>> pairs;
  for (auto a = shown.begin(); a != shown.end(); ++a)
    for (auto b = std::next(a); b != shown.end(); ++b)
      if (a->second.intersects(b->second)) pairs.emplace(a->first, b->first);
  return pairs;
}

std::string Describe(const DialogView& view, std::size_t index) {
  const ui::Control& c = *view.Dialog()->Controls()[index];
  return "dialog " + std::to_string(view.Dialog()->TemplateId()) + " control " + std::to_string(c.Id()) + " \"" +
         c.Template().caption + "\"";
}

class LayoutTest : public guitest::WindowTest {
 protected:
  // The program sees the screen as the real one would show it (a small one at scale 2).
  LayoutTest() : WindowTest({LogicalScreen().width(), LogicalScreen().height()}) {}
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    // The layout as designed: each view at its designed size.
    Record(window->MainView());
    for (int t = 0; t < app::kTabCount; ++t) {
      DialogView& page = window->PageView(t);
      const QRect placed = page.geometry();
      page.resize(page.ContentSize());
      Record(page);
      page.setGeometry(placed);
    }
    window->FitScreen(LogicalScreen());
    QApplication::processEvents();
    // Connected and in master mode, as far as the tab guards are concerned: every page
    // can be shown.
    main->m_connected = 1;
    main->m_master = 1;
  }
  void TearDown() override {
    if (main) {
      main->m_connected = 0;
      main->m_master = 0;
    }
    WindowTest::TearDown();
  }

  // Shows a tab. The Configuration page reads the options as it is shown; with no line
  // nothing answers, so the read (and its busy row) ends here, as an answer would end it.
  void SelectTab(int tab) {
    main->UserSelect(app::kIdTab, tab);
    main->m_configuration.ForgetRead();
    main->EndBusy(main->BusyTransfer());
  }

  void Record(const DialogView& view) {
    designed[&view] = ShownControls(view);
    designedOverlaps[&view] = Overlaps(designed[&view]);
  }

  void Resize(QSize size) {
    window->resize(size);
    QApplication::processEvents();
  }

  // The window on the screen, with room for a window manager's frame.
  void ExpectFitsTheScreen() {
    const QSize outer = window->size() + MainWindow::kFrameAllowance;
    EXPECT_LE(outer.width() * ScaleFactor(), kScreen.width()) << "window " << window->width();
    EXPECT_LE(outer.height() * ScaleFactor(), kScreen.height()) << "window " << window->height();
  }

  // Every shown control of `view` inside `bounds`, with room to show, and no overlap that
  // the designed layout did not have.
  void ExpectSound(const DialogView& view, const QRect& bounds, const char* when) {
    const auto shown = ShownControls(view);
    for (const auto& [index, rect] : shown) {
      EXPECT_TRUE(bounds.contains(rect)) << when << ": " << Describe(view, index) << " outside its dialog";
      EXPECT_TRUE(rect.width() > 0 && rect.height() > 0) << when << ": " << Describe(view, index) << " has no room";
    }
    const auto& before = designedOverlaps[&view];
    for (const auto& pair : Overlaps(shown))
      EXPECT_TRUE(before.count(pair)) << when << ": " << Describe(view, pair.first) << " now overlaps "
                                      << Describe(view, pair.second);
  }

  // The main dialog and, one after another, each page.
  void ExpectSoundEverywhere(const char* when) {
    DialogView& mainView = window->MainView();
    ExpectSound(mainView, mainView.rect(), when);
    QTabWidget* tabs = window->Tabs();
    EXPECT_LE(tabs->tabBar()->sizeHint().width(), tabs->width()) << when << ": not every tab shows";
    QScrollArea* scroller = window->PageScroller();
    EXPECT_TRUE(tabs->geometry().contains(scroller->geometry())) << when;
    EXPECT_GE(scroller->geometry().top(), tabs->geometry().top() + tabs->tabBar()->height()) << when;
    for (int t = 0; t < app::kTabCount; ++t) {
      SelectTab(t);
      QApplication::processEvents();
      DialogView& page = window->PageView(t);
      ASSERT_TRUE(page.isVisible()) << when << ": page " << t;
      EXPECT_TRUE(page.width() >= page.ContentSize().width() && page.height() >= page.ContentSize().height())
          << when << ": page " << t << " smaller than designed";
      ExpectSound(page, page.rect(), when);
      // Every control lies in the scroll area's widget, and what the scroll area does not
      // show, its scroll bars reach.
      const QWidget* holder = scroller->widget();
      for (const auto& [index, rect] : ShownControls(page))
        EXPECT_TRUE(holder->rect().contains(rect.translated(page.pos()))) << when << ": " << Describe(page, index);
      EXPECT_EQ(scroller->horizontalScrollBar()->maximum(),
                std::max(0, holder->width() - scroller->viewport()->width()))
          << when << ": page " << t;
      EXPECT_EQ(scroller->verticalScrollBar()->maximum(),
                std::max(0, holder->height() - scroller->viewport()->height()))
          << when << ": page " << t;
    }
  }

  std::map<const DialogView*, std::map<std::size_t, QRect>> designed;
  std::map<const DialogView*, std::set<std::pair<std::size_t, std::size_t>>> designedOverlaps;
};

TEST_F(LayoutTest, OpensAtTheDesignedSizeWhereItFitsAndScrollsWhereNot) {
  ExpectFitsTheScreen();
  ExpectSoundEverywhere("first size");
  DialogView& mainView = window->MainView();
  const int menuHeight = window->Menus().height();
  const bool fits =
      mainView.ContentSize().height() + menuHeight + MainWindow::kFrameAllowance.height() <= LogicalScreen().height();
  if (fits) {
    // Today's layout, pixel for pixel, below the menu bar, and no scroll bar.
    EXPECT_EQ(mainView.size(), mainView.ContentSize());
    EXPECT_EQ(window->minimumSize(), mainView.ContentSize() + QSize(0, menuHeight));
    EXPECT_EQ(ShownControls(mainView), designed[&mainView]);
    for (int t = 0; t < app::kTabCount; ++t) {
      SelectTab(t);
      QApplication::processEvents();
      const DialogView& page = window->PageView(t);
      EXPECT_EQ(ShownControls(page), designed[&page]) << "page " << t;
      EXPECT_FALSE(window->PageScroller()->verticalScrollBar()->isVisible()) << "page " << t;
      EXPECT_FALSE(window->PageScroller()->horizontalScrollBar()->isVisible()) << "page " << t;
    }
    // The page area lets the tab control's own page show through, as before.
    SelectTab(app::kTabMain);
    QApplication::processEvents();
    QTabWidget* tabs = window->Tabs();
    const QImage whole = window->grab().toImage();
    const QImage pane = tabs->grab().toImage();
    // A point of the Main page where it has no control, in the tab control.
    const QPoint spot =
        tabs->mapFrom(&window->MainView(), window->PageView(app::kTabMain).mapTo(&window->MainView(), QPoint(1, 1)));
    const auto device = [](const QImage& image, QPoint at) {
      return (QPointF(at) * image.devicePixelRatio()).toPoint();
    };
    EXPECT_EQ(QColor(whole.pixel(device(whole, tabs->mapTo(window.get(), spot)))).name().toStdString(),
              QColor(pane.pixel(device(pane, spot))).name().toStdString());
  } else {
    // The pages scroll; the tab control gave up height.
    EXPECT_LT(mainView.height(), mainView.ContentSize().height());
    SelectTab(app::kTabMain);
    QApplication::processEvents();
    EXPECT_GT(window->PageScroller()->verticalScrollBar()->maximum(), 0);
  }
}

TEST_F(LayoutTest, AtItsSmallestEveryControlStaysReachable) {
  Resize(window->minimumSize());
  EXPECT_EQ(window->size(), window->minimumSize());
  ExpectFitsTheScreen();
  ExpectSoundEverywhere("smallest size");
}

TEST_F(LayoutTest, TheMenuBarSitsAboveTheDialogAndTheWindowStillFits) {
  QMenuBar* bar = &window->Menus();
  QApplication::processEvents();
  EXPECT_EQ(bar->parentWidget(), window.get());
  EXPECT_EQ(window->MainView().y(), bar->geometry().bottom() + 1);
  EXPECT_EQ(window->minimumHeight(), window->MainView().minimumHeight() + bar->height());
  ExpectFitsTheScreen();
  Resize(window->minimumSize());
  ExpectFitsTheScreen();
  ExpectSoundEverywhere("smallest size with a menu bar");
}

TEST_F(LayoutTest, MadeLargerTheListsChartsAndImageTakeTheRoom) {
  const QSize room = LogicalScreen() - MainWindow::kFrameAllowance;
  Resize(QSize(1280, 900).boundedTo(room));
  ExpectFitsTheScreen();
  ExpectSoundEverywhere("larger size");
  // Controls that stretch grew in each direction the window grew in; the others kept their
  // size. (At scale 2 the designed size does not fit the screen: nothing can grow.)
  const QSize grown = window->MainView().size() - window->MainView().ContentSize();
  std::vector<DialogView*> views{&window->MainView()};
  for (int t = 0; t < app::kTabCount; ++t) views.push_back(&window->PageView(t));
  for (std::size_t v = 0; v < views.size(); ++v) {
    DialogView* view = views[v];
    SelectTab(v == 0 ? app::kTabMain : static_cast<int>(v) - 1);
    QApplication::processEvents();
    const auto shown = ShownControls(*view);
    for (const auto& [index, rect] : shown) {
      const ui::Control& c = *view->Dialog()->Controls()[index];
      if (c.Kind() == ui::ControlKind::Combo || c.Kind() == ui::ControlKind::LeftText) continue;
      const QRect before = designed[view].at(index);
      const ui::Anchor& a = c.Template().anchor;
      if (grown.width() > 0 && a.right > a.left) {
        EXPECT_GT(rect.width(), before.width()) << Describe(*view, index);
      } else if (grown.width() >= 0) {
        EXPECT_EQ(rect.width(), before.width()) << Describe(*view, index);
      }
      if (grown.height() > 0 && a.bottom > a.top) {
        EXPECT_GT(rect.height(), before.height()) << Describe(*view, index);
      } else if (grown.height() >= 0) {
        EXPECT_EQ(rect.height(), before.height()) << Describe(*view, index);
      }
    }
  }
  // The ones a user looks for take the room in both directions; the tracer's last column
  // takes its added width.
  if (grown.width() > 0 && grown.height() > 0) {
    auto* tracer = qobject_cast<QTableView*>(window->MainView().WidgetFor(app::kIdTracer));
    ASSERT_NE(tracer, nullptr);
    EXPECT_EQ(tracer->horizontalHeader()->length(), tracer->viewport()->width());
    const std::pair<DialogView*, int> takers[] = {
        {&window->MainView(), app::kIdTracer},
        {&window->PageView(app::kTabMain), pages::kIdImageFrame},
        {&window->PageView(app::kTabDb), pages::kIdDbList},
        {&window->PageView(app::kTabEval), pages::kIdEvalResults},
        {&window->PageView(app::kTabEval), pages::kIdEvalQualityChart},
    };
    for (const auto& [view, id] : takers) {
      const QSize before = view->DesignedGeometry(id).size();
      const QSize now = view->WidgetFor(id)->size();
      EXPECT_TRUE(now.width() > before.width() && now.height() > before.height()) << "control " << id;
    }
  }
}

}  // namespace
