#include "main_window.h"

#include <QCloseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>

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

MainWindow::MainWindow(app::CQuorvelDlg& main, QWidget* parent) : QWidget(parent), m_main(main) {
  m_view = new DialogView(main, this);
  m_view->SetAfterUserAction([this] { CheckEnded(); });
  for (int t = 0; t < app::kTabCount; ++t) {
    auto* page = new DialogView(main.Page(t), m_view);
    page->SetAfterUserAction([this] { CheckEnded(); });
    m_pages[static_cast<std::size_t>(t)] = page;
  }
  if (QTabWidget* tabs = Tabs()) {
    m_pageArea = tabs->findChild<QStackedWidget*>();
    if (m_pageArea != nullptr) m_pageArea->installEventFilter(this);
    tabs->installEventFilter(this);
  }
  const QSize size = m_view->ContentSize();
  m_menuBar = new MenuBar(*this);
  const int menuHeight = m_menuBar->sizeHint().height();
  m_menuBar->setGeometry(0, 0, size.width(), menuHeight);
  m_view->setGeometry(QRect(QPoint(0, menuHeight), size));
  setFixedSize(size + QSize(0, menuHeight));
  setWindowTitle(QString::fromStdString(main.Template().caption));
  setWindowIcon(QIcon::fromTheme(QStringLiteral("quorvel"), ProgramIcon()));
  if (QTabWidget* tabs = Tabs()) {
    for (int t = 0; t < tabs->count() && t < app::kTabCount; ++t) tabs->setTabIcon(t, TabIcon(t));
    tabs->setIconSize(QSize(16, 16));
    // The icons take room: a tighter padding keeps all six tabs in the window's width.
    auto* style = new TightTabStyle();
    style->setParent(tabs->tabBar());
    tabs->tabBar()->setStyle(style);
  }
  LayoutPages();
  const std::vector<QWidget*> chain = TabChain();
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
  // The keyboard starts at the first stop, not at whatever Qt would pick.
  if (!chain.empty()) chain.front()->setFocus(Qt::OtherFocusReason);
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
  QPoint origin = tabs->geometry().topLeft() + QPoint(5, 25);
  if (m_pageArea != nullptr) origin = m_pageArea->mapTo(m_view, QPoint(0, 0));
  for (DialogView* page : m_pages) {
    page->setGeometry(QRect(origin, page->ContentSize()));
    page->raise();
  }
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
