#include "main_window.h"

#include <QCloseEvent>
#include <QLinearGradient>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "desktop_look.h"
#include "menu_bar.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace qtfront {

namespace {

// The platform's look for the tab bar, with less room around each tab's icon and text.
class TightTabStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_TabBarTabHSpace) return 4;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

}  // namespace

MainWindow::MainWindow(app::CQuorvelDlg& main, QWidget* parent)
    : QWidget(parent), m_main(main), m_layout(new QVBoxLayout(this)) {
  // The menu bar, when there is one, takes the layout's menu-bar slot above the dialog.
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  m_view = new DialogView(main, this);
  m_view->SetAfterUserAction([this] { CheckEnded(); });
  m_layout->addWidget(m_view, 1);
  // The pages lie over the tab control's page area in a scroll area that lets the tab
  // control's own page show through.
  m_pageScroll = new QScrollArea(m_view);
  m_pageScroll->setFrameShape(QFrame::NoFrame);
  // The pages' controls take the focus, never the scroll area around them.
  m_pageScroll->setFocusPolicy(Qt::NoFocus);
  m_pageScroll->setWidgetResizable(false);
  m_pageScroll->setAutoFillBackground(false);
  m_pageScroll->viewport()->setAutoFillBackground(false);
  m_pageHolder = new QWidget();
  m_pageScroll->setWidget(m_pageHolder);
  m_pageHolder->setAutoFillBackground(false);  // setWidget turned it on
  for (int t = 0; t < app::kTabCount; ++t) {
    auto* page = new DialogView(main.Page(t), m_pageHolder);
    page->SetAfterUserAction([this] { CheckEnded(); });
    m_pages[static_cast<std::size_t>(t)] = page;
  }
  if (QTabWidget* tabs = Tabs()) {
    m_pageArea = tabs->findChild<QStackedWidget*>();
    if (m_pageArea != nullptr) m_pageArea->installEventFilter(this);
    tabs->installEventFilter(this);
  }
  m_menuBar = new MenuBar(*this);
  SetMenuBar(m_menuBar);
  setWindowTitle(QString::fromStdString(main.Template().caption));
  setWindowIcon(QIcon::fromTheme(QStringLiteral("quorvel"), ProgramIcon()));
  if (QTabWidget* tabs = Tabs()) {
    // A tab refused now shows the lock; its own icon comes back when it opens.
    const ui::Control& tabControl = main.Ctl(app::kIdTab);
    for (int t = 0; t < tabs->count() && t < app::kTabCount; ++t) {
      tabs->widget(t)->setProperty(kTabOwnIconProperty, TabIcon(t));
      if (tabControl.ItemRefusal(t).empty()) tabs->setTabIcon(t, TabIcon(t));
    }
    tabs->setIconSize(QSize(16, 16));
    // The icons take room: a tighter padding keeps all six tabs in the window's width.
    auto* style = new TightTabStyle();
    style->setParent(tabs->tabBar());
    tabs->tabBar()->setStyle(style);
  }
  FitScreen({});
  LayoutPages();
  const std::vector<QWidget*> chain = TabChain();
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
  // The keyboard starts at the first stop, not at whatever Qt would pick.
  if (!chain.empty()) chain.front()->setFocus(Qt::OtherFocusReason);
}

void MainWindow::SetMenuBar(QMenuBar* bar) {
  m_layout->setMenuBar(bar);
  // Its height is known once it has the window's font and style.
  if (bar != nullptr) bar->ensurePolished();
  FitScreen(m_available);
}

void MainWindow::FitScreen(QSize available) {
  m_available = available;
  const QSize designed = m_view->ContentSize();
  const int menuHeight = m_layout->menuBar() != nullptr ? m_layout->menuBar()->sizeHint().height() : 0;
  QSize room = designed;
  if (available.isValid()) room = available - kFrameAllowance - QSize(0, menuHeight);
  // Where the designed size fits, it is also the least: every control shows as designed.
  // Where it does not, the dialog may shrink as far as its anchors allow, but the tab bar
  // keeps its width so every tab can be reached.
  const QSize smallest = m_view->MinimumContentSize();
  int tabBarWidth = 0;
  if (QTabWidget* tabs = Tabs()) tabBarWidth = tabs->tabBar()->sizeHint().width();
  const QSize least(designed.width() <= room.width()
                        ? designed.width()
                        : std::min(designed.width(), std::max(smallest.width(), tabBarWidth)),
                    designed.height() <= room.height() ? designed.height() : smallest.height());
  m_view->setMinimumSize(least);
  // The layout gives the window the dialog's least size plus the menu bar's height.
  m_layout->activate();
  resize(designed.boundedTo(room).expandedTo(least) + QSize(0, menuHeight));
}

std::vector<QWidget*> MainWindow::TabChain() const {
  std::vector<QWidget*> chain;
  for (QWidget* stop : m_view->TabStops()) {
    chain.push_back(stop);
    if (stop == m_view->WidgetFor(app::kIdTab))
      for (DialogView* page : m_pages) {
        const std::vector<QWidget*> stops = page->TabStops();
        chain.insert(chain.end(), stops.begin(), stops.end());
      }
  }
  return chain;
}

MainWindow::~MainWindow() { Detach(); }

void MainWindow::Detach() {
  for (DialogView* page : m_pages) page->Detach();
  m_view->Detach();
}

QTabWidget* MainWindow::Tabs() const { return qobject_cast<QTabWidget*>(m_view->WidgetFor(app::kIdTab)); }

void MainWindow::LayoutPages() {
  QTabWidget* tabs = Tabs();
  if (tabs == nullptr) return;
  // The pages sit in the tab control's page area, as its own pages would.
  QRect area(tabs->geometry().topLeft() + QPoint(5, 25), tabs->size() - QSize(10, 30));
  if (m_pageArea != nullptr) area = QRect(m_pageArea->mapTo(m_view, QPoint(0, 0)), m_pageArea->size());
  // Each page grows by what the tab control grew beyond the size its template gives it
  // (the pages were drawn for that one); at that size, and smaller, every page has its
  // own designed size. The small-screen layout's wider tab control is such growth.
  QSize growth(0, 0);
  if (const ui::ControlTemplate* t = m_main.Template().Find(app::kIdTab))
    growth = (tabs->size() - m_view->Metrics().ToPixels(t->x, t->y, t->w, t->h).size()).expandedTo(QSize(0, 0));
  QSize extent;
  for (const DialogView* page : m_pages) extent = extent.expandedTo(page->ControlsExtent());
  // A page's controls may reach over the tab control's frame, never past the tab control
  // itself; the room a page's template leaves below its controls may be cut.
  area = area.united(QRect(area.topLeft(), extent + growth)).intersected(tabs->geometry());
  m_pageScroll->setGeometry(area);
  m_pageScroll->raise();
  // The pages scroll where they need more than the area has. A scroll bar that one
  // direction needs takes its room from the pages' growth in the other direction first.
  const int bar = m_pageScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pageScroll);
  QSize view = area.size();
  bool across = false, down = false;
  for (int pass = 0; pass < 2; ++pass) {
    if (!down && extent.height() + growth.height() > view.height()) {
      down = true;
      view.rwidth() -= bar;
      growth.setWidth(std::max(0, growth.width() - bar));
    }
    if (!across && extent.width() + growth.width() > view.width()) {
      across = true;
      view.rheight() -= bar;
      growth.setHeight(std::max(0, growth.height() - bar));
    }
  }
  m_pageHolder->resize((extent + growth).expandedTo(view));
  for (DialogView* page : m_pages) page->setGeometry(QRect(QPoint(0, 0), page->ContentSize() + growth));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::LayoutRequest)
    LayoutPages();
  return QWidget::eventFilter(watched, event);
}

void MainWindow::CheckEnded() {
  if (m_endReported || !m_main.ModalEnded()) return;
  m_endReported = true;
  hide();
  if (m_onEnded) m_onEnded();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!m_endReported && m_view->Dialog() != nullptr) m_main.UserClose();
  if (m_main.ModalEnded()) {
    event->accept();
    CheckEnded();
  } else {
    event->ignore();
  }
}

QIcon MainWindow::ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, size, size);
    fill.setColorAt(0, QColor(18, 38, 84));
    fill.setColorAt(1, QColor(28, 128, 134));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.18, size * 0.18);
    // Concentric ridge arcs around a point low in the tile.
    p.setPen(QPen(QColor(220, 240, 250), std::max(1.0, size / 20.0)));
    p.setBrush(Qt::NoBrush);
    const QPointF centre(size * 0.5, size * 0.62);
    for (int ring = 1; ring <= 4; ++ring) {
      const double r = size * 0.1 * ring;
      p.drawArc(QRectF(centre.x() - r, centre.y() - r * 1.15, 2 * r, 2 * r * 1.15), 20 * 16, 250 * 16);
    }
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace qtfront
