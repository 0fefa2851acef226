/*
 * Runs a dialog built from a template. CreateDialog makes one Control per template entry and runs
 * OnInitDialog, whose default UpdateData(false) copies the bound members into the controls. Front
 * ends and scripts act through the User* functions. Each one checks TakesInput or Accepts, changes
 * the control, then calls SendNotify, which runs the matching handlers inside a CauseScope and
 * falls back to OnOK or OnCancel for unhandled OK and Cancel clicks. OnOK validates and stores the
 * bindings before EndDialog sets the flags that DoModal reads once the host's modal run returns.
 * TabStops orders a dialog's keyboard stops from the template geometry alone.
 */
#include "ui/dialog.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "ui/cause.h"

#include "ui/host.h"
#include "ui/string_table.h"

namespace ui {

Dialog::Dialog(int templateId) : m_templateId(templateId) {}

Dialog::~Dialog() { DestroyDialog(); }

// Creating again tears the old instance down first, so OnDestroyDialog runs before the rebuild.
// m_child is cleared here and set again only by CreateChildDialog after this returns, so
// OnInitDialog always sees false.
bool Dialog::CreateDialog(platform::MessageLoop& loop, Dialog* parent) {
  if (m_created) DestroyDialog();
  m_child = false;
  m_template = FindDialogTemplate(m_templateId);
  if (m_template == nullptr) return false;
  m_parent = parent;
  m_controls.clear();
  // Controls are built in template order, and that order is kept: Item finds the first control
  // with an id, and UserKey's fallback picks the first default button.
  for (const ControlTemplate& t : m_template->controls) m_controls.push_back(std::make_unique<Control>(t, *this));
  Create(loop);
  m_created = true;
  // The modal flags are reset before OnInitDialog, so an EndDialog called from OnInitDialog
  // survives and makes DoModal skip the host's modal run.
  m_modalEnded = false;
  m_modalResult = 0;
  m_enabled = true;
  OnInitDialog();
  return true;
}

bool Dialog::CreateChildDialog(platform::MessageLoop& loop, Dialog& parent) {
  const bool created = CreateDialog(loop, &parent);
  m_child = created;
  return created;
}

void Dialog::DestroyDialog() {
  if (!m_created) return;
  OnDestroyDialog();
  m_created = false;
  Destroy();
  m_controls.clear();
}

Control* Dialog::Item(int id) {
  for (auto& c : m_controls)
    if (c->Id() == id) return c.get();
  return nullptr;
}

const Control* Dialog::Item(int id) const {
  for (const auto& c : m_controls)
    if (c->Id() == id) return c.get();
  return nullptr;
}

// A missing id is a programming error, not a user case. It prints the template and control ids and
// aborts, so callers never receive null.
Control& Dialog::Ctl(int id) {
  Control* c = Item(id);
  if (c == nullptr) {
    std::fprintf(stderr, "quorvel: dialog %d has no control %d\n", m_templateId, id);
    std::abort();
  }
  return *c;
}

// The observer is told only on a real change; repeating the current state sends nothing.
void Dialog::Show(bool visible) {
  if (visible == m_visible) return;
  m_visible = visible;
  if (m_observer != nullptr) m_observer->OnDialogVisibility(*this, visible);
}

void Dialog::Enable(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  if (m_observer != nullptr) m_observer->OnDialogEnabled(*this, enabled);
}

void Dialog::NotifyObserver(Control& control, const ChangeEvent& event) {
  if (m_observer != nullptr) m_observer->OnControlChanged(control, event);
}

// Returns -1 when the template is missing. Otherwise an EndDialog result always wins over what
// RunModal returned, and kIdAbort stands only when RunModal is skipped without EndDialog having
// been called.
int Dialog::DoModal(platform::MessageLoop& loop, Dialog* owner) {
  if (!CreateDialog(loop, owner)) return -1;
  // Reset after CreateDialog and before the run, so only a user action during this run can mark
  // the end as the user's.
  m_endedByUser = false;
  int result = kIdAbort;
  if (!m_modalEnded) {
    platform::ModalScope modal(loop);
    result = CurrentHost().RunModal(*this);
  }
  if (m_modalEnded) result = m_modalResult;
  // What the caller sends after the user confirmed the dialog says so (a dialog the
  // program closed itself, a progress popup, answered nothing).
  if (result == kIdOk && m_endedByUser) {
    const std::string name = CauseName();
    NoteCauseAnswer(name.empty() ? std::string("answered OK") : "answered OK to \"" + name + "\"");
  }
  // The dialog is destroyed on every path after creation, so a DoModal call never leaves it
  // created.
  DestroyDialog();
  return result;
}

void Dialog::EndDialog(int result) {
  m_modalEnded = true;
  m_modalResult = result;
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

// Validation failure leaves the dialog open; UpdateData(true) has already shown the message and
// focused the field.
void Dialog::OnOK() {
  if (UpdateData(true)) EndDialog(kIdOk);
}

void Dialog::OnCancel() { EndDialog(kIdCancel); }

bool Dialog::PreTranslateKey(Key) { return false; }

platform::LResult Dialog::OnMessage(unsigned, platform::WParam, platform::LParam) { return 0; }

// Recursive up the parent chain, so a grandparent's disabled state also blocks a nested page.
bool Dialog::TakesInput() const {
  // A child lies in its parent's window: a disabled parent (a progress popup is up)
  // takes the child's input with it. Windows of their own (modal and modeless dialogs)
  // only answer for themselves.
  return m_created && m_enabled && (!m_child || m_parent == nullptr || m_parent->TakesInput());
}

bool Dialog::Accepts(int id) const {
  const Control* c = Item(id);
  return TakesInput() && c != nullptr && c->Enabled() && c->Visible();
}

// The fallback order is: an explicit cause name, then the template caption, then the first
// LeftText with text of 1 to 60 bytes. A LeftText with a real id is read from its live control, so
// text changed at run time counts; a kIdStatic one uses its template caption.
std::string Dialog::CauseName() const {
  if (!m_causeName.empty()) return m_causeName;
  if (m_template == nullptr) return {};
  if (!m_template->caption.empty()) return StripMnemonic(m_template->caption);
  // A popup without a caption is named by its prompt, its first text.
  for (const ControlTemplate& t : m_template->controls) {
    if (t.kind != ControlKind::LeftText) continue;
    const Control* c = t.id != kIdStatic ? Item(t.id) : nullptr;
    const std::string& text = c != nullptr ? c->Text() : t.caption;
    if (!text.empty() && text.size() <= 60) return StripMnemonic(text);
  }
  return {};
}

// The fallback order for the control part is: its live text, then its template caption, then a
// tooltip of at most 40 bytes, then the selected item. If all fail, a control 1005 in a dialog
// captioned "Options" gives "Options / control 1005".
std::string Dialog::CauseOf(int id) const {
  std::string control;
  if (const Control* c = Item(id)) {
    control = StripMnemonic(c->Text());
    if (control.empty() && m_template != nullptr)
      if (const ControlTemplate* t = m_template->Find(id)) control = StripMnemonic(t->caption);
    // Long texts (an edit's contents, a list) are not a name.
    if (control.size() > 40 || control.find('\n') != std::string::npos) control.clear();
    if (control.empty() && !c->ToolTip().empty() && c->ToolTip().size() <= 40) control = c->ToolTip();
    // A tab control or a list box: the entry chosen.
    if (control.empty() && c->Selection() >= 0 && c->Selection() < static_cast<int>(c->Items().size()))
      control = StripMnemonic(c->Items()[static_cast<std::size_t>(c->Selection())]);
  }
  if (control.empty()) control = "control " + std::to_string(id);
  const std::string dialog = CauseName();
  return dialog.empty() ? control : dialog + " / " + control;
}

void Dialog::SendNotify(int id, Notify notify) {
  // Handlers may rebuild the table's owner state; copy what runs.
  std::vector<std::function<void()>> run;
  for (const Handler& h : m_handlers)
    if (h.id == id && h.notify == notify) run.push_back(h.run);
  std::optional<CauseScope> cause;
  // Edits and drop-downs get no cause scope, so keystrokes and list refreshes are not credited to
  // the control.
  if (notify != Notify::Changed && notify != Notify::DropDown) {
    std::string text = CauseOf(id);
    if (notify == Notify::Menu)
      if (const Control* c = Item(id); c != nullptr && c->MenuChoice() >= 0 &&
                                         c->MenuChoice() < static_cast<int>(c->Menu().size()))
        text += " / " + StripMnemonic(c->Menu()[static_cast<std::size_t>(c->MenuChoice())]);
    // The scope lives until the function returns, so it also covers the default OnOK or OnCancel
    // below.
    cause.emplace(std::move(text));
  }
  for (auto& f : run) f();
  // Any registered Clicked handler for OK or Cancel replaces the default behaviour entirely; that
  // handler must end the dialog itself.
  if (notify == Notify::Clicked && run.empty()) {
    if (id == kIdOk) OnOK();
    else if (id == kIdCancel) OnCancel();
  }
}

void Dialog::UserClick(int id) {
  if (!Accepts(id)) return;
  Control& c = Ctl(id);
  // The check state changes before the notification, so handlers read the new value.
  if (c.Kind() == ControlKind::CheckBox) c.SetChecked(!c.Checked());
  else if (c.Kind() == ControlKind::RadioButton) c.SetChecked(true);
  // Snapshot of the flag, so only a click that ends the modal run now marks it as the user's, not
  // one arriving after an earlier EndDialog.
  const bool ended = m_modalEnded;
  SendNotify(id, Notify::Clicked);
  if (!ended && m_modalEnded) m_endedByUser = true;
}

void Dialog::UserSetText(int id, const std::string& text) {
  if (!Accepts(id)) return;
  Control& c = Ctl(id);
  if (c.HasStyle(kStyleReadOnly)) return;
  std::string t = text;
  // Cut example with limit 4 and "abc" plus a two-byte é (5 bytes): cut starts at 4, t[4] is a
  // continuation byte so cut drops to 3, leaving "abc". TextLimit therefore counts bytes.
  if (c.TextLimit() > 0 && static_cast<int>(t.size()) > c.TextLimit()) {
    std::size_t cut = static_cast<std::size_t>(c.TextLimit());
    // Back to the first byte of a character: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
    t.resize(cut);
  }
  c.SetText(t);
  SendNotify(id, Notify::Changed);
}

// Input checks are left to UserSetText; here only a missing control or a full edit stops the
// character.
void Dialog::UserType(int id, char ch) {
  const Control* c = Item(id);
  if (c == nullptr) return;
  // A full edit takes no more characters, as a keyboard finds it.
  if (c->TextLimit() > 0 && static_cast<int>(c->Text().size()) >= c->TextLimit()) return;
  UserSetText(id, c->Text() + ch);
}

void Dialog::UserSelect(int id, int index) {
  if (!Accepts(id)) return;
  Control& c = Ctl(id);
  // List views are bounded by row count, other controls by their item list; an out-of-range index
  // is dropped silently.
  const int count = c.Kind() == ControlKind::ListView ? c.RowCount() : static_cast<int>(c.Items().size());
  if (index < 0 || index >= count) return;
  // A tab control does not announce a click on the tab already shown.
  if (c.Kind() == ControlKind::Tab && index == c.Selection()) return;
  c.SetSelection(index);
  SendNotify(id, Notify::SelChange);
}

void Dialog::UserHover(int id, int x, int y) {
  if (!Accepts(id)) return;
  if (const auto& hook = Ctl(id).Pointer().hover) hook(x, y);
}

// No Accepts check: leave runs even on a disabled, hidden or inactive dialog.
void Dialog::UserLeave(int id) {
  const Control* c = Item(id);
  if (c == nullptr) return;
  if (const auto& hook = c->Pointer().leave) hook();
}

void Dialog::UserDrag(int id, int dx, int dy) {
  if (!Accepts(id)) return;
  if (const auto& hook = Ctl(id).Pointer().drag) hook(dx, dy);
}

void Dialog::UserScroll(int id, int dx, int dy) {
  if (!Accepts(id)) return;
  if (const auto& hook = Ctl(id).Pointer().scroll) hook(dx, dy);
}

void Dialog::UserZoomWheel(int id, int steps, int x, int y) {
  if (!Accepts(id)) return;
  if (const auto& hook = Ctl(id).Pointer().zoom) hook(steps, x, y);
}

void Dialog::UserDropDown(int id) {
  // Dropdown on any control kind other than a combo box is ignored.
  if (!Accepts(id) || Ctl(id).Kind() != ControlKind::Combo) return;
  SendNotify(id, Notify::DropDown);
}

void Dialog::UserEndKey(int id) {
  if (!Accepts(id) || Ctl(id).Kind() != ControlKind::ListView) return;
  SendNotify(id, Notify::EndKey);
}

void Dialog::UserMenu(int id, int entry) {
  if (!Accepts(id)) return;
  Control& c = Ctl(id);
  if (entry < 0 || entry >= static_cast<int>(c.Menu().size())) return;
  c.SetMenuChoice(entry);
  SendNotify(id, Notify::Menu);
}

void Dialog::UserCheckRow(int id, int row, bool checked) {
  if (!Accepts(id)) return;
  Control& c = Ctl(id);
  if (row < 0 || row >= c.RowCount()) return;
  c.SetRowChecked(row, checked);
  SendNotify(id, Notify::RowCheck);
}

void Dialog::UserDoubleClick(int id) {
  // Unlike the other actions, only the dialog's state is checked, not the control's; the id need
  // not even exist.
  if (TakesInput()) SendNotify(id, Notify::DoubleClick);
}

void Dialog::UserKey(Key key, const Control* focused) {
  if (!TakesInput()) return;
  if (key == Key::Enter) {
    // The focused push button, else the default button when there is one and it is usable.
    if (focused != nullptr && &focused->Owner() == this &&
        (focused->Kind() == ControlKind::PushButton || focused->Kind() == ControlKind::DefPushButton)) {
      UserClick(focused->Id());
      return;
    }
    // The first default button in control order takes Enter. The function returns even when
    // UserClick ignores that button because it is disabled, so Enter then does nothing.
    for (const auto& c : m_controls)
      if (c->Kind() == ControlKind::DefPushButton) {
        UserClick(c->Id());
        return;
      }
  }
  // Any key other than Enter, Escape included, reaches OnCancel unless PreTranslateKey swallows
  // it.
  if (PreTranslateKey(key)) return;
  const bool ended = m_modalEnded;
  if (key == Key::Enter)
    OnOK();
  else
    OnCancel();
  if (!ended && m_modalEnded) m_endedByUser = true;
}

// ---------------------------------------------------------------------------------------
// Data exchange

void Dialog::BindInt(int id, int& member) { m_bindings.push_back({Binding::Kind::Int, id, &member}); }

void Dialog::BindIntRange(int id, int& member, long long min, long long max) {
  // Bounds are inclusive, and they are checked after the int32 range check, so the wider message
  // comes first.
  m_bindings.push_back({Binding::Kind::Int, id, &member, true, min, max});
}

void Dialog::BindUInt(int id, unsigned& member) { m_bindings.push_back({Binding::Kind::UInt, id, &member}); }

void Dialog::BindOptionalInt(int id, std::optional<int>& member) {
  m_bindings.push_back({Binding::Kind::OptionalInt, id, &member});
}

void Dialog::BindOptionalIntRange(int id, std::optional<int>& member, long long min, long long max) {
  m_bindings.push_back({Binding::Kind::OptionalInt, id, &member, true, min, max});
}

void Dialog::BindText(int id, std::string& member, int maxChars) {
  // The member is stored untyped, and the kind chosen here decides how CheckBinding and UpdateData
  // cast it back.
  Binding b{Binding::Kind::Text, id, &member};
  b.maxChars = maxChars;
  m_bindings.push_back(b);
}

void Dialog::BindCheck(int id, int& member) { m_bindings.push_back({Binding::Kind::Check, id, &member}); }

namespace {

// Only spaces and tabs count as blank; an empty string is blank.
bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

// The platform reads an integer from text with blanks around it allowed.
bool ParseInteger(const std::string& text, long long& value) {
  // Trimming example: " +12\t" trims to "+12", the leading '+' is skipped because from_chars
  // rejects it, and 12 results. Trailing junk makes p stop short of e, so the text fails.
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  if (b == e) return false;
  const char* first = text.data() + b;
  if (*first == '+') ++first;
  const auto [p, ec] = std::from_chars(first, text.data() + e, value);
  return ec == std::errc() && p == text.data() + e;
}

}  // namespace

bool Dialog::UpdateData(bool saveAndValidate) {
  // Both directions return false on a dialog that is not created, so OnOK does not end it.
  if (!m_created) return false;
  if (saveAndValidate) {
    const std::optional<FieldProblem> problem = SaveDataQuietly();
    if (!problem) return true;
    MessageBox(problem->message, MessageIcon::Warning, MessageButtons::Ok);
    // problem->id came from a control that Item found, so Ctl does not abort here.
    Ctl(problem->id).Focus();
    return false;
  }
  for (const Binding& b : m_bindings) {
    Control* c = Item(b.id);
    if (c == nullptr) continue;
    // Values from the members are what the fields hold now: an earlier mark is stale.
    c->SetInvalid({});
    switch (b.kind) {
      case Binding::Kind::Int:
        c->SetText(std::to_string(*static_cast<int*>(b.member)));
        break;
      case Binding::Kind::UInt:
        c->SetText(std::to_string(*static_cast<unsigned*>(b.member)));
        break;
      case Binding::Kind::OptionalInt: {
        const auto& value = *static_cast<std::optional<int>*>(b.member);
        c->SetText(value ? std::to_string(*value) : std::string());
        break;
      }
      case Binding::Kind::Text:
        if (b.maxChars > 0) c->SetTextLimit(b.maxChars);
        c->SetText(*static_cast<std::string*>(b.member));
        break;
      case Binding::Kind::Check:
        c->SetChecked(*static_cast<int*>(b.member) != 0);
        break;
    }
  }
  return true;
}

// Members of bindings before the failing one have already been written when a problem is returned;
// storing is not all-or-nothing.
std::optional<Dialog::FieldProblem> Dialog::SaveDataQuietly() {
  if (!m_created) return std::nullopt;
  for (const Binding& b : m_bindings) {
    const Control* c = Item(b.id);
    if (c == nullptr) continue;
    std::string message = CheckBinding(b, *c, true);
    if (!message.empty()) return FieldProblem{b.id, std::move(message)};
  }
  return std::nullopt;
}

std::string Dialog::FieldProblemOf(int id) const {
  const Control* c = Item(id);
  if (c == nullptr) return {};
  // Only the first binding for the id is checked.
  for (const Binding& b : m_bindings)
    if (b.id == id) return CheckBinding(b, *c, false);
  return {};
}

std::string Dialog::CheckBinding(const Binding& b, const Control& c, bool store) const {
  switch (b.kind) {
    case Binding::Kind::OptionalInt:
      if (IsBlank(c.Text())) {
        if (store) static_cast<std::optional<int>*>(b.member)->reset();
        break;
      }
      [[fallthrough]];
    case Binding::Kind::Int:
    case Binding::Kind::UInt: {
      long long v = 0;
      const bool isUnsigned = b.kind == Binding::Kind::UInt;
      // Bounds example: the UInt range is 0..4294967295 and the Int range is INT32_MIN..INT32_MAX,
      // so "-1" on a UInt gives the plain integer message. An OptionalInt arrives through the
      // fallthrough and uses the signed bounds.
      const long long lo = isUnsigned ? 0 : INT32_MIN;
      const long long hi = isUnsigned ? static_cast<long long>(UINT32_MAX) : INT32_MAX;
      if (!ParseInteger(c.Text(), v) || v < lo || v > hi) return std::string(kTextEnterInteger);
      if (b.ranged && (v < b.min || v > b.max))
        return FormatPositional(kTextEnterIntegerBetween, {std::to_string(b.min), std::to_string(b.max)});
      if (!store) break;
      if (b.kind == Binding::Kind::OptionalInt) {
        *static_cast<std::optional<int>*>(b.member) = static_cast<int>(v);
      } else if (isUnsigned) {
        *static_cast<unsigned*>(b.member) = static_cast<unsigned>(v);
      } else {
        *static_cast<int*>(b.member) = static_cast<int>(v);
      }
      break;
    }
    case Binding::Kind::Text: {
      const std::string& t = c.Text();
      // The length is measured in bytes, the same unit TextLimit cuts by.
      if (b.maxChars > 0 && static_cast<int>(t.size()) > b.maxChars)
        return FormatPositional(kTextEnterNoMoreThan, {std::to_string(b.maxChars)});
      if (store) *static_cast<std::string*>(b.member) = t;
      break;
    }
    case Binding::Kind::Check:
      if (store) *static_cast<int*>(b.member) = c.Checked() ? 1 : 0;
      break;
  }
  return {};
}

namespace {

// A place in reading order: a group box with the controls inside it, or one control.
struct ReadingPlace {
  // The place's corner is the group box's corner when grouped, otherwise the control's own corner.
  int x = 0, y = 0;
  std::vector<const Control*> controls;
};

// Tops closer than this (dialog units, about a line of text) are read as one row.
constexpr int kRowSlack = 8;

// Sorts `items` in reading order by the coordinates `at` gives: rows from the top (an
// item joins the row when its top is within kRowSlack of the row's first), each row from
// the left.
template <typename T, typename At>
void SortReading(std::vector<T>& items, At at) {
  // Rows are measured from each row's first item, not chained. Tops 0, 5 and 12 form rows {0, 5}
  // and {12}, even though 12 is within 8 of 5.
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return at(a).second < at(b).second; });
  std::size_t rowStart = 0;
  while (rowStart < items.size()) {
    const int rowTop = at(items[rowStart]).second;
    std::size_t rowEnd = rowStart + 1;
    while (rowEnd < items.size() && at(items[rowEnd]).second < rowTop + kRowSlack) ++rowEnd;
    std::stable_sort(items.begin() + static_cast<std::ptrdiff_t>(rowStart),
                     items.begin() + static_cast<std::ptrdiff_t>(rowEnd),
                     [&](const T& a, const T& b) { return at(a).first < at(b).first; });
    rowStart = rowEnd;
  }
}

// Edits count as stops only when writable; every kind not listed here is never a stop.
bool IsTabStop(const Control& c) {
  switch (c.Kind()) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::Combo:
    case ControlKind::ListView:
    case ControlKind::Tab:
      return true;
    case ControlKind::Edit:
      return !c.HasStyle(kStyleReadOnly);
    default:
      return false;
  }
}

}  // namespace

std::vector<const Control*> TabStops(const Dialog& dialog) {
  std::vector<const Control*> groups;
  for (const auto& c : dialog.Controls())
    if (c->Kind() == ControlKind::GroupBox) groups.push_back(c.get());
  // The innermost group box holding a control's top-left corner, or null.
  auto groupOf = [&](const Control& c) -> const Control* {
    const ControlTemplate& t = c.Template();
    const Control* best = nullptr;
    for (const Control* g : groups) {
      const ControlTemplate& r = g->Template();
      if (t.x >= r.x && t.y >= r.y && t.x < r.x + r.w && t.y < r.y + r.h &&
          (best == nullptr || r.w * r.h < best->Template().w * best->Template().h))
        best = g;
    }
    return best;
  };
  std::vector<ReadingPlace> places;
  std::vector<std::pair<const Control*, std::size_t>> placeOfGroup;
  for (const auto& c : dialog.Controls()) {
    if (!IsTabStop(*c)) continue;
    const Control* group = groupOf(*c);
    // The lookup never matches when group is null, so every ungrouped stop gets a place of its
    // own.
    auto it = std::find_if(placeOfGroup.begin(), placeOfGroup.end(),
                           [group](const auto& entry) { return group != nullptr && entry.first == group; });
    if (it == placeOfGroup.end()) {
      const ControlTemplate& t = group != nullptr ? group->Template() : c->Template();
      places.push_back({t.x, t.y, {}});
      placeOfGroup.emplace_back(group, places.size() - 1);
      it = placeOfGroup.end() - 1;
    }
    places[it->second].controls.push_back(c.get());
  }
  SortReading(places, [](const ReadingPlace& p) { return std::pair{p.x, p.y}; });
  std::vector<const Control*> stops;
  for (ReadingPlace& place : places) {
    // Controls inside a group use the same row rule among themselves, so the group keeps its
    // members together at its own reading position.
    SortReading(place.controls, [](const Control* c) { return std::pair{c->Template().x, c->Template().y}; });
    stops.insert(stops.end(), place.controls.begin(), place.controls.end());
  }
  return stops;
}

}  // namespace ui
