#include "dialog_view.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMenu>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolTip>
#include <QValidator>
#include <algorithm>

#include "chart_widget.h"
#include "desktop_look.h"
#include "list_view_model.h"
#include "surface_widget.h"
#include "ui/anchor_layout.h"

namespace qtfront {

namespace {

using ui::ControlKind;

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// Static texts show their caption without mnemonic markers; Qt would print a lone '&'.
QString StaticText(const std::string& text) { return ToQt(ui::StripMnemonic(text)); }

// Check boxes and radio buttons take a click anywhere in their rectangle, as the
// platform's do, not only on the box and the caption.
template <typename Button>
class WholeRectButton : public Button {
 public:
  using Button::Button;

 protected:
  bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
};

// A group box drawn as the platform draws one: the title sits on the frame's top line.
// (Qt's styles put it above the frame, which costs the room the templates give the
// controls inside.)
class GroupFrame : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetrics fm(font());
    const QString shown = QString::fromStdString(ui::StripMnemonic(title().toStdString()));
    const int indent = fm.averageCharWidth();
    const QRect titleRect(indent, 0, shown.isEmpty() ? 0 : fm.horizontalAdvance(shown) + fm.averageCharWidth(),
                          fm.height());
    const QRectF frame = QRectF(rect()).adjusted(0.5, fm.height() / 2 + 0.5, -0.5, -0.5);
    painter.setClipRegion(QRegion(rect()).subtracted(QRegion(titleRect)));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRoundedRect(frame, 2, 2);
    painter.setClipping(false);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(titleRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
  }
};

// A combo box that tells its dialog before its list opens, so the list can be refreshed
// first (the port list picks up adapters plugged in since).
class DropDownCombo : public QComboBox {
 public:
  DropDownCombo(QWidget* parent, std::function<void()> aboutToOpen)
      : QComboBox(parent), m_aboutToOpen(std::move(aboutToOpen)) {}

  void showPopup() override {
    m_aboutToOpen();
    QComboBox::showPopup();
  }

 private:
  std::function<void()> m_aboutToOpen;
};

// A list view where End goes to the newest (last) row, as in a report list, and tells its
// dialog so (the tracer follows its newest row again); a table's own End would only move
// to the last column.
class ListTable : public QTableView {
 public:
  ListTable(QWidget* parent, std::function<void()> onEnd) : QTableView(parent), m_onEnd(std::move(onEnd)) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() != Qt::Key_End) {
      QTableView::keyPressEvent(event);
      return;
    }
    scrollToBottom();
    event->accept();
    m_onEnd();
  }

 private:
  std::function<void()> m_onEnd;
};

// The bytes an edit may hold now: its limit (bytes of the UTF-8 text, as the module's
// fields count them), raised to what the control holds, since the platform's limit never
// cuts a text that is already longer; 0 for none.
int ByteRoom(const ui::Control& control) {
  return control.TextLimit() > 0 ? std::max(control.TextLimit(), static_cast<int>(control.Text().size())) : 0;
}

// Qt's maximum length counts characters, and a character may take up to four bytes: the
// limit in bytes is kept by refusing, as the keyboard's limit does, every typed or pasted
// change that would pass it. Number edits take digits only.
class EditValidator : public QValidator {
 public:
  EditValidator(QObject* parent, bool digitsOnly, std::function<int()> byteRoom)
      : QValidator(parent), m_digitsOnly(digitsOnly), m_byteRoom(std::move(byteRoom)) {}

  State validate(QString& input, int&) const override {
    if (m_digitsOnly && !std::all_of(input.begin(), input.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
      return Invalid;
    const int room = m_byteRoom();
    return room > 0 && input.toUtf8().size() > room ? Invalid : Acceptable;
  }

 private:
  bool m_digitsOnly;
  std::function<int()> m_byteRoom;
};

// Qt's own length limit only stops what the byte limit would stop anyway (a character
// is at least a byte); it is kept so the widget reports the limit.
void ApplyLimit(QLineEdit& edit, const ui::Control& control) {
  constexpr int kNoLimit = 32767;
  const int room = ByteRoom(control);
  edit.setMaxLength(room > 0 ? std::max(room, static_cast<int>(edit.text().size())) : kNoLimit);
}

Qt::Alignment StaticAlignment(ControlKind kind) {
  switch (kind) {
    case ControlKind::CenterText:
      return Qt::AlignHCenter | Qt::AlignTop;
    case ControlKind::RightText:
      return Qt::AlignRight | Qt::AlignTop;
    default:
      return Qt::AlignLeft | Qt::AlignTop;
  }
}

}  // namespace

DialogView::DialogView(ui::Dialog& dialog, QWidget* parent)
    : QWidget(parent),
      m_dialog(&dialog),
      m_metrics(DialogMetrics::ForTemplate(dialog.Template())),
      m_templateSize(m_metrics.ToPixels(0, 0, dialog.Template().width, dialog.Template().height).size()) {
  setFont(m_metrics.Font());
  Build();
  const std::vector<QWidget*> stops = TabStops();
  for (std::size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
  m_dialog->SetObserver(this);
  setEnabled(m_dialog->Enabled());
  setVisible(m_dialog->Visible());
}

DialogView::~DialogView() { Detach(); }

void DialogView::Detach() {
  if (m_dialog == nullptr) return;
  if (m_dialog->Observer() == this) m_dialog->SetObserver(nullptr);
  m_dialog = nullptr;
  for (Entry& e : m_entries) {
    if (e.model != nullptr) e.model->Detach();
    e.control = nullptr;
  }
  m_index.clear();
}

QSize DialogView::ContentSize() const {
  QRect bounds(QPoint(0, 0), m_templateSize);
  for (const Entry& e : m_entries)
    if (e.control != nullptr && e.control->PixelGeometry()) bounds = bounds.united(DesignedRect(*e.control));
  return bounds.size();
}

QSize DialogView::ControlsExtent() const {
  QSize extent(0, 0);
  for (const Entry& e : m_entries) {
    if (e.control == nullptr) continue;
    QRect r = DesignedRect(*e.control);
    // A combo box's template height is that of its open list, which may reach past the
    // dialog; the closed box is one line.
    if (e.control->Kind() == ControlKind::Combo) r.setHeight(e.widget->sizeHint().height());
    extent = extent.expandedTo(QSize(r.x() + r.width(), r.y() + r.height()));
  }
  return extent;
}

QSize DialogView::MinimumContentSize() const {
  const QSize designed = ContentSize();
  std::vector<ui::AnchoredControl> controls;
  for (const Entry& e : m_entries) {
    if (e.control == nullptr) continue;
    QRect r = DesignedRect(*e.control);
    if (e.control->Kind() == ControlKind::Combo) r.setHeight(e.widget->sizeHint().height());
    controls.push_back({{r.x(), r.y(), r.width(), r.height()}, e.control->LayoutAnchor()});
  }
  const ui::LayoutSize least = ui::MinimumDialogSize(controls, {designed.width(), designed.height()});
  return {least.w, least.h};
}

void DialogView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_dialog == nullptr) return;
  for (const Entry& e : m_entries) Place(e);
}

QRect DialogView::DesignedGeometry(int id) const {
  for (const Entry& e : m_entries)
    if (e.control != nullptr && e.control->Id() == id) return DesignedRect(*e.control);
  return {};
}

QWidget* DialogView::WidgetFor(int id) const {
  for (const Entry& e : m_entries)
    if (e.control != nullptr && e.control->Id() == id) return e.widget;
  return nullptr;
}

QWidget* DialogView::WidgetOf(const ui::Control& control) const {
  auto it = m_index.find(&control);
  return it == m_index.end() ? nullptr : m_entries[it->second].widget;
}

std::vector<QWidget*> DialogView::TabStops() const {
  std::vector<QWidget*> widgets;
  if (m_dialog == nullptr) return widgets;
  for (const ui::Control* c : ui::TabStops(*m_dialog))
    if (QWidget* w = WidgetOf(*c)) widgets.push_back(w);
  return widgets;
}

ListViewModel* DialogView::ListModel(int id) const {
  for (const Entry& e : m_entries)
    if (e.control != nullptr && e.control->Id() == id) return e.model;
  return nullptr;
}

DialogView::Entry* DialogView::Find(const ui::Control& control) {
  auto it = m_index.find(&control);
  return it == m_index.end() ? nullptr : &m_entries[it->second];
}

DialogView::Entry* DialogView::FindById(int id) {
  for (Entry& e : m_entries)
    if (e.control != nullptr && e.control->Id() == id) return &e;
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Building

void DialogView::Build() {
  const auto& controls = m_dialog->Controls();
  m_entries.reserve(controls.size());
  for (const auto& c : controls) {
    Entry entry;
    entry.control = c.get();
    entry.widget = CreateWidget(*c, entry);
    if (!c->Menu().empty()) AddMenu(*c, entry.widget);
    m_index.emplace(c.get(), m_entries.size());
    m_entries.push_back(entry);
  }
  // The controls are placed for the view's size: the designed one until the view is
  // given another.
  resize(ContentSize());
  for (const Entry& e : m_entries) {
    Place(e);
    SyncAll(e);
  }
  // Group boxes lie under the controls they frame: those are siblings, not children, so
  // the frame never takes their clicks.
  for (const Entry& e : m_entries)
    if (e.control->Kind() == ControlKind::GroupBox) e.widget->lower();
}

void DialogView::AddMenu(const ui::Control& control, QWidget* widget) {
  const int id = control.Id();
  widget->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(widget, &QWidget::customContextMenuRequested, this, [this, id, widget](const QPoint& at) {
    if (m_dialog == nullptr) return;
    const ui::Control* c = m_dialog->Item(id);
    if (c == nullptr || c->Menu().empty()) return;
    QMenu menu(widget);
    for (const std::string& entry : c->Menu()) menu.addAction(QString::fromStdString(entry));
    // A list's position is in its viewport.
    auto* area = qobject_cast<QAbstractScrollArea*>(widget);
    QAction* chosen = menu.exec(area != nullptr ? area->viewport()->mapToGlobal(at) : widget->mapToGlobal(at));
    if (chosen == nullptr) return;
    const int entry = static_cast<int>(menu.actions().indexOf(chosen));
    Forward(id, [id, entry](ui::Dialog& d) { d.UserMenu(id, entry); });
  });
}

QWidget* DialogView::CreateWidget(const ui::Control& control, Entry& entry) {
  const int id = control.Id();
  switch (control.Kind()) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
      auto* button = new QPushButton(this);
      // Enter goes to the dialog (UserKey), which knows its default button.
      button->setAutoDefault(false);
      connect(button, &QPushButton::clicked, this,
              [this, id] { Forward(id, [id](ui::Dialog& d) { d.UserClick(id); }); });
      return button;
    }
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: {
      QAbstractButton* button = control.Kind() == ControlKind::CheckBox
                                    ? static_cast<QAbstractButton*>(new WholeRectButton<QCheckBox>(this))
                                    : new WholeRectButton<QRadioButton>(this);
      // Only the control decides the state: a click asks the dialog, and the widget is then
      // set from the control. Radio groups are the dialog's business too.
      button->setAutoExclusive(false);
      connect(button, &QAbstractButton::clicked, this,
              [this, id] { Forward(id, [id](ui::Dialog& d) { d.UserClick(id); }); });
      return button;
    }
    case ControlKind::GroupBox:
      return new GroupFrame(this);
    case ControlKind::LeftText:
    case ControlKind::CenterText:
    case ControlKind::RightText: {
      auto* label = new QLabel(this);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(StaticAlignment(control.Kind()));
      return label;
    }
    case ControlKind::Frame:
    case ControlKind::Picture:
    case ControlKind::Progress: {
      const ui::Control* c = &control;
      auto* surface =
          new SurfaceWidget([this, c]() -> const ui::Control* { return m_dialog != nullptr ? c : nullptr; }, this);
      const bool sunken = control.Kind() != ControlKind::Picture || control.HasStyle(ui::kStyleSunken);
      surface->setFrameStyle(sunken ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
      surface->SetDoubleClickHandler([this, id] { Forward(id, [id](ui::Dialog& d) { d.UserDoubleClick(id); }); });
      if (control.Pointer().hover || control.Pointer().drag || control.Pointer().zoom) {
        SurfaceWidget::PointerForward forward;
        forward.hover = [this, id](int x, int y) { Forward(id, [=](ui::Dialog& d) { d.UserHover(id, x, y); }); };
        forward.leave = [this, id] { Forward(id, [id](ui::Dialog& d) { d.UserLeave(id); }); };
        forward.drag = [this, id](int dx, int dy) { Forward(id, [=](ui::Dialog& d) { d.UserDrag(id, dx, dy); }); };
        forward.scroll = [this, id](int dx, int dy) { Forward(id, [=](ui::Dialog& d) { d.UserScroll(id, dx, dy); }); };
        forward.zoom = [this, id](int steps, int x, int y) {
          Forward(id, [=](ui::Dialog& d) { d.UserZoomWheel(id, steps, x, y); });
        };
        surface->SetPointerForward(std::move(forward));
      }
      return surface;
    }
    case ControlKind::Edit:
      return CreateEdit(control);
    case ControlKind::Combo: {
      auto* combo = new DropDownCombo(this, [this, id] { Forward(id, [id](ui::Dialog& d) { d.UserDropDown(id); }); });
      connect(combo, &QComboBox::activated, this,
              [this, id](int index) { Forward(id, [id, index](ui::Dialog& d) { d.UserSelect(id, index); }); });
      return combo;
    }
    case ControlKind::ListView:
      return CreateList(control, entry);
    case ControlKind::Tab:
      return CreateTab(control);
    case ControlKind::Chart: {
      auto* chart = new ChartWidget(this);
      chart->setFocusPolicy(Qt::NoFocus);  // nothing to do on a chart with the keyboard
      chart->Show(control.Chart());
      return chart;
    }
  }
  return new QWidget(this);
}

QWidget* DialogView::CreateEdit(const ui::Control& control) {
  const int id = control.Id();
  if (control.HasStyle(ui::kStyleMultiline)) {
    auto* edit = new QPlainTextEdit(this);
    connect(edit, &QPlainTextEdit::textChanged, this, [this, id, edit] {
      const Entry* e = FindById(id);
      if (e == nullptr || ToQt(e->control->Text()) == edit->toPlainText()) return;  // set from the control
      const std::string text = edit->toPlainText().toStdString();
      Forward(id, [id, &text](ui::Dialog& d) { d.UserSetText(id, text); });
    });
    return edit;
  }
  auto* edit = new QLineEdit(this);
  edit->setValidator(new EditValidator(edit, control.HasStyle(ui::kStyleNumber), [this, id] {
    const Entry* e = FindById(id);
    return e == nullptr ? 0 : ByteRoom(*e->control);
  }));
  connect(edit, &QLineEdit::textEdited, this, [this, id](const QString& text) {
    const std::string value = text.toStdString();
    Forward(id, [id, &value](ui::Dialog& d) { d.UserSetText(id, value); });
  });
  return edit;
}

QWidget* DialogView::CreateList(const ui::Control& control, Entry& entry) {
  const int id = control.Id();
  auto* table = new ListTable(this, [this, id] { Forward(id, [id](ui::Dialog& d) { d.UserEndKey(id); }); });
  auto* model = new ListViewModel(control, table);
  model->SetCheckHandler([this, id](int row, bool checked) {
    Forward(id, [id, row, checked](ui::Dialog& d) { d.UserCheckRow(id, row, checked); });
  });
  table->setModel(model);
  table->verticalHeader()->hide();
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->verticalHeader()->setDefaultSectionSize(m_metrics.BaseY() + 4);
  table->horizontalHeader()->setStretchLastSection(false);
  table->horizontalHeader()->setHighlightSections(false);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setWordWrap(false);
  table->setShowGrid(control.HasStyle(ui::kStyleGridLines));
  connect(table, &QTableView::doubleClicked, this,
          [this, id](const QModelIndex&) { Forward(id, [id](ui::Dialog& d) { d.UserDoubleClick(id); }); });
  // A row the user selects goes to the control; a selection set from the control is not
  // sent back.
  connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, id, table] {
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    const Entry* e = FindById(id);
    if (rows.isEmpty() || e == nullptr || rows.front().row() == e->control->Selection()) return;
    const int row = rows.front().row();
    Forward(id, [id, row](ui::Dialog& d) { d.UserSelect(id, row); });
  });
  entry.model = model;
  return table;
}

QWidget* DialogView::CreateTab(const ui::Control& control) {
  const int id = control.Id();
  auto* tabs = new QTabWidget(this);
  tabs->setUsesScrollButtons(true);
  connect(tabs, &QTabWidget::currentChanged, this, [this, id](int index) {
    const Entry* e = FindById(id);
    if (e == nullptr || index == e->control->Selection()) return;
    Forward(id, [id, index](ui::Dialog& d) { d.UserSelect(id, index); });
  });
  return tabs;
}

// ---------------------------------------------------------------------------------------
// Model to widgets

QRect DialogView::DesignedRect(const ui::Control& c) const {
  if (const auto& px = c.PixelGeometry()) return QRect(px->x, px->y, px->w, px->h);
  const ui::ControlTemplate& t = c.Template();
  return m_metrics.ToPixels(t.x, t.y, t.w, t.h);
}

void DialogView::Place(const Entry& e) {
  const ui::Control& c = *e.control;
  QRect r = DesignedRect(c);
  const QSize designed = ContentSize();
  if (size() != designed) {
    const ui::LayoutRect placed = ui::AnchoredRect({r.x(), r.y(), r.width(), r.height()}, c.LayoutAnchor(),
                                                   {designed.width(), designed.height()}, {width(), height()});
    r = QRect(placed.x, placed.y, placed.w, placed.h);
  }
  // A combo box's template height is that of its open list; the closed box is one line.
  if (c.Kind() == ControlKind::Combo) r.setHeight(e.widget->sizeHint().height());
  // A list made wider than designed gives the room to its last column; back at its
  // designed width, the columns have their own widths again.
  if (c.Kind() == ControlKind::ListView) {
    QHeaderView* header = static_cast<QTableView*>(e.widget)->horizontalHeader();
    const bool wider = r.width() > DesignedRect(c).width();
    if (header->stretchLastSection() != wider) {
      header->setStretchLastSection(wider);
      if (!wider) SyncColumns(e);
    }
  }
  if (auto* label = qobject_cast<QLabel*>(e.widget)) FitLabel(*label, r);
  e.widget->setGeometry(r);
}

void DialogView::FitLabel(QLabel& label, QRect& r) const {
  // The stand-in font is wider than the one the templates were drawn for. A one-line
  // text does not wrap (its second line would be cut off) and grows to show its text,
  // away from its aligned side; longer texts wrap inside their rectangle.
  const QFontMetrics fm(label.font());
  const QString text = label.text();
  const bool oneLine = r.height() < 2 * fm.lineSpacing() && !text.contains(QLatin1Char('\n'));
  label.setWordWrap(!oneLine);
  if (!oneLine) return;
  const int need = fm.horizontalAdvance(text) + 1;
  if (need <= r.width()) return;
  const int grow = need - r.width();
  if (label.alignment() & Qt::AlignRight)
    r.setLeft(r.left() - grow);
  else if (label.alignment() & Qt::AlignHCenter)
    r.adjust(-grow / 2, 0, grow - grow / 2, 0);
  else
    r.setRight(r.right() + grow);
}

void DialogView::SyncAll(const Entry& e) {
  const ui::Control& c = *e.control;
  SyncStyle(e);
  SyncText(e);
  SyncChecked(e);
  SyncItems(e);
  SyncColumns(e);
  SyncEnabled(e);
  if (c.Invalid()) SyncInvalid(e);
  e.widget->setVisible(c.Visible());
}

void DialogView::SyncText(const Entry& e) {
  const ui::Control& c = *e.control;
  switch (c.Kind()) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
      // Qt reads '&' as the platform does: a mnemonic marker, "&&" for one '&'.
      static_cast<QAbstractButton*>(e.widget)->setText(ToQt(c.Text()));
      return;
    case ControlKind::GroupBox:
      static_cast<QGroupBox*>(e.widget)->setTitle(ToQt(c.Text()));
      return;
    case ControlKind::LeftText:
    case ControlKind::CenterText:
    case ControlKind::RightText:
      static_cast<QLabel*>(e.widget)->setText(StaticText(c.Text()));
      Place(e);
      return;
    case ControlKind::Edit: {
      const QString text = ToQt(c.Text());
      if (auto* line = qobject_cast<QLineEdit*>(e.widget)) {
        if (line->text() == text) return;
        const int cursor = line->cursorPosition();
        ApplyLimit(*line, c);
        line->setText(text);
        line->setCursorPosition(std::min(cursor, static_cast<int>(text.size())));
      } else if (auto* plain = qobject_cast<QPlainTextEdit*>(e.widget)) {
        if (plain->toPlainText() != text) plain->setPlainText(text);
      }
      return;
    }
    case ControlKind::Frame:
    case ControlKind::Picture:
    case ControlKind::Progress:
      e.widget->update();
      return;
    default:
      return;
  }
}

void DialogView::SyncChecked(const Entry& e) {
  const ui::ControlKind kind = e.control->Kind();
  if (kind != ControlKind::CheckBox && kind != ControlKind::RadioButton) return;
  auto* button = static_cast<QAbstractButton*>(e.widget);
  const QSignalBlocker block(button);
  button->setChecked(e.control->Checked());
}

void DialogView::SyncItems(const Entry& e) {
  const ui::Control& c = *e.control;
  if (c.Kind() == ControlKind::Combo) {
    auto* combo = static_cast<QComboBox*>(e.widget);
    const QSignalBlocker block(combo);
    combo->clear();
    for (const std::string& item : c.Items()) {
      combo->addItem(ToQt(item));
      if (const std::string& tip = c.ItemToolTip(combo->count() - 1); !tip.empty())
        combo->setItemData(combo->count() - 1, ToQt(tip), Qt::ToolTipRole);
    }
  } else if (c.Kind() == ControlKind::Tab) {
    auto* tabs = static_cast<QTabWidget*>(e.widget);
    const QSignalBlocker block(tabs);
    while (tabs->count() > 0) {
      QWidget* page = tabs->widget(0);
      tabs->removeTab(0);
      delete page;
    }
    // The pages are dialogs of their own laid over the tab's page area; the tab widget
    // keeps empty stand-ins.
    for (const std::string& item : c.Items()) tabs->addTab(new QWidget(), ToQt(item));
    SyncItemStates(e);
  } else {
    return;
  }
  SyncSelection(e);
}

void DialogView::SyncEnabled(const Entry& e) {
  const ui::Control& c = *e.control;
  // A blocked command shows why in its tool tip (a disabled widget still shows its tip).
  // A field marked invalid shows why it fails.
  const std::string& tip =
      !c.BlockedReason().empty() ? c.BlockedReason() : (c.Invalid() ? c.InvalidReason() : c.ToolTip());
  e.widget->setToolTip(WrapToolTip(ToQt(tip), QFontMetrics(QToolTip::font())));
  e.widget->setEnabled(c.Usable());
}

void DialogView::SyncInvalid(const Entry& e) {
  // A red frame around a field whose text fails its validation; the property lets a
  // style sheet of the whole application restyle it.
  const bool invalid = e.control->Invalid();
  e.widget->setProperty("invalid", invalid);
  e.widget->setStyleSheet(invalid ? QStringLiteral("QLineEdit { border: 2px solid #d00000; }") : QString());
  SyncEnabled(e);
}

namespace {

// A small padlock, drawn in the tab bar's disabled text colour.
QIcon LockIcon(const QColor& colour) {
  QPixmap pixmap(12, 12);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(3, 1, 6, 7), 0, 180 * 16);
  p.drawLine(QPointF(3, 4.5), QPointF(3, 6));
  p.drawLine(QPointF(9, 4.5), QPointF(9, 6));
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(1.5, 5.5, 9, 6), 1, 1);
  return QIcon(pixmap);
}

}  // namespace

void DialogView::SyncItemStates(const Entry& e) {
  const ui::Control& c = *e.control;
  if (c.Kind() != ControlKind::Tab) return;
  auto* tabs = static_cast<QTabWidget*>(e.widget);
  QTabBar* bar = tabs->tabBar();
  const QColor dimmed = bar->palette().color(QPalette::Disabled, QPalette::WindowText);
  const QColor normal = bar->palette().color(QPalette::Active, QPalette::WindowText);
  for (int i = 0; i < tabs->count(); ++i) {
    const std::string& refusal = c.ItemRefusal(i);
    // A refused tab stays clickable: the click gives the refusal's box.
    bar->setTabTextColor(i, refusal.empty() ? normal : dimmed);
    // A tab's own icon (kept on its stand-in page) gives way to the lock while refused.
    const QIcon own = tabs->widget(i)->property(kTabOwnIconProperty).value<QIcon>();
    tabs->setTabIcon(i, refusal.empty() ? own : LockIcon(dimmed));
    tabs->setTabToolTip(i, WrapToolTip(ToQt(refusal), QFontMetrics(QToolTip::font())));
  }
}

void DialogView::SyncSelection(const Entry& e) {
  const ui::Control& c = *e.control;
  if (c.Kind() == ControlKind::Combo) {
    auto* combo = static_cast<QComboBox*>(e.widget);
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(c.Selection());
  } else if (c.Kind() == ControlKind::Tab) {
    auto* tabs = static_cast<QTabWidget*>(e.widget);
    const QSignalBlocker block(tabs);
    if (c.Selection() >= 0) tabs->setCurrentIndex(c.Selection());
  } else if (c.Kind() == ControlKind::ListView) {
    auto* table = static_cast<QTableView*>(e.widget);
    QItemSelectionModel* selection = table->selectionModel();
    const QModelIndexList rows = selection->selectedRows();
    const int shown = rows.isEmpty() ? -1 : rows.front().row();
    if (shown == c.Selection()) return;
    const QSignalBlocker block(selection);
    if (c.Selection() < 0) {
      selection->clearSelection();
      selection->clearCurrentIndex();
    } else {
      selection->select(table->model()->index(c.Selection(), 0),
                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    table->viewport()->update();
  }
}

void DialogView::SyncStyle(const Entry& e) {
  const ui::Control& c = *e.control;
  if (c.Kind() != ControlKind::Edit) return;
  // A read-only text takes the focus from a click (to select and copy) but is no Tab stop.
  const bool readOnly = c.HasStyle(ui::kStyleReadOnly);
  e.widget->setFocusPolicy(readOnly ? Qt::ClickFocus : Qt::StrongFocus);
  if (auto* line = qobject_cast<QLineEdit*>(e.widget)) {
    line->setEchoMode(c.HasStyle(ui::kStylePassword) ? QLineEdit::Password : QLineEdit::Normal);
    line->setReadOnly(readOnly);
    ApplyLimit(*line, c);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(e.widget)) {
    plain->setReadOnly(readOnly);
  }
}

void DialogView::SyncColumns(const Entry& e) {
  if (e.control->Kind() != ControlKind::ListView) return;
  auto* table = static_cast<QTableView*>(e.widget);
  const auto& columns = e.control->Columns();
  QHeaderView* header = table->horizontalHeader();
  for (std::size_t i = 0; i < columns.size(); ++i) header->resizeSection(static_cast<int>(i), columns[i].width);
  // Columns shown away from their index, in the order of their places.
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i].shownAt >= 0 && columns[i].shownAt < header->count())
      header->moveSection(header->visualIndex(static_cast<int>(i)), columns[i].shownAt);
}

void DialogView::OnControlChanged(ui::Control& control, const ui::ChangeEvent& event) {
  Entry* e = Find(control);
  if (e == nullptr) return;
  switch (event.what) {
    case ui::Change::Text:
      SyncText(*e);
      return;
    case ui::Change::Enabled:
      SyncEnabled(*e);
      return;
    case ui::Change::ItemStates:
      SyncItemStates(*e);
      return;
    case ui::Change::Invalid:
      SyncInvalid(*e);
      return;
    case ui::Change::Visible:
      e->widget->setVisible(control.Visible());
      return;
    case ui::Change::Checked:
      SyncChecked(*e);
      return;
    case ui::Change::Items:
      SyncItems(*e);
      return;
    case ui::Change::Selection:
      SyncSelection(*e);
      return;
    case ui::Change::Columns:
      if (e->model != nullptr) e->model->Follow(event);
      SyncColumns(*e);
      return;
    case ui::Change::RowInserted:
      if (e->model == nullptr) return;
      e->model->Follow(event);
      // The newest row stays in view while the list follows it.
      if (event.row == control.RowCount() - 1 && control.FollowsNewest())
        static_cast<QTableView*>(e->widget)->scrollToBottom();
      return;
    case ui::Change::RowsCleared:
      if (e->model == nullptr) return;
      e->model->Follow(event);
      if (control.FollowsNewest()) static_cast<QTableView*>(e->widget)->scrollToBottom();
      return;
    case ui::Change::Follow:
      if (e->model != nullptr && control.FollowsNewest()) static_cast<QTableView*>(e->widget)->scrollToBottom();
      return;
    case ui::Change::RowRemoved:
    case ui::Change::Cell:
    case ui::Change::RowCheck:
      if (e->model != nullptr) e->model->Follow(event);
      return;
    case ui::Change::Repaint:
      SyncStyle(*e);
      e->widget->update();
      return;
    case ui::Change::Progress:
      e->widget->update();
      return;
    case ui::Change::Chart:
      if (auto* chart = qobject_cast<ChartWidget*>(e->widget)) chart->Show(control.Chart());
      return;
    case ui::Change::Focus:
      e->widget->setFocus(Qt::OtherFocusReason);
      if (auto* line = qobject_cast<QLineEdit*>(e->widget)) line->selectAll();
      return;
    case ui::Change::Geometry:
      Place(*e);
      return;
    case ui::Change::ToolTip:
      SyncEnabled(*e);
      return;
    case ui::Change::Limit:
      SyncStyle(*e);
      return;
  }
}

void DialogView::OnDialogVisibility(ui::Dialog&, bool visible) { setVisible(visible); }

void DialogView::OnDialogEnabled(ui::Dialog&, bool enabled) { setEnabled(enabled); }

// ---------------------------------------------------------------------------------------
// User to model

void DialogView::Forward(int id, const std::function<void(ui::Dialog&)>& action) {
  if (m_dialog == nullptr) return;
  action(*m_dialog);
  // The handler may have refused the action or changed the value: show what the control
  // holds now. (The dialog may have been detached meanwhile.)
  if (Entry* e = m_dialog != nullptr ? FindById(id) : nullptr) {
    SyncChecked(*e);
    SyncText(*e);
    SyncSelection(*e);
  }
  if (m_afterUserAction) m_afterUserAction();
}

void DialogView::keyPressEvent(QKeyEvent* event) {
  ui::Key key;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key = ui::Key::Enter;
      break;
    case Qt::Key_Escape:
      key = ui::Key::Escape;
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
  if (m_dialog == nullptr) return;
  // The control whose widget (or a part of it, such as a combo box's edit) has the focus.
  const ui::Control* focused = nullptr;
  for (QWidget* w = QApplication::focusWidget(); w != nullptr && w != this && focused == nullptr; w = w->parentWidget())
    for (const Entry& e : m_entries)
      if (e.widget == w) focused = e.control;
  m_dialog->UserKey(key, focused);
  if (m_afterUserAction) m_afterUserAction();
}

}  // namespace qtfront
