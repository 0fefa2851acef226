#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "ui/control.h"
#include "ui/dialog_template.h"

namespace ui {

// Notifications a control sends its dialog when the user acts on it.
enum class Notify {
  Clicked,      // push button, check box, radio button
  Changed,      // edit text changed
  SelChange,    // combo box or tab control selection changed
  DoubleClick,  // double click on a control (pictures, the banner)
  RowCheck,     // a list view row's check box changed
  DropDown,     // a combo box's list is about to open (its items may be refreshed)
  Menu,         // an entry of the control's right-click menu was chosen (MenuChoice)
  EndKey,       // End was pressed on a list view: back to its newest row
};

enum class Key { Enter, Escape };

constexpr int kIdAbort = 3;  // result of a modal dialog that was torn down

// A dialog built from a dialog template: its controls, its handler table, its data
// exchange, and its place in the message loop (a dialog is a window). Front ends render
// it and feed user actions in through the User* functions, which run exactly what a
// user's action runs; scripts use the same functions.
class Dialog : public platform::Window {
 public:
  explicit Dialog(int templateId);
  ~Dialog() override;

  int TemplateId() const { return m_templateId; }
  const DialogTemplate& Template() const { return *m_template; }

  // Builds the controls from the template, attaches the window to `loop`, and runs
  // OnInitDialog. `parent` is the owner (pages: the main window). Returns false when the
  // template is missing. Creating an existing dialog again rebuilds it.
  bool CreateDialog(platform::MessageLoop& loop, Dialog* parent = nullptr);
  // The same for a child window inside `parent`'s window (a tab page): it takes input
  // only while the parent does.
  bool CreateChildDialog(platform::MessageLoop& loop, Dialog& parent);
  bool IsCreated() const { return m_created; }
  // Whether the dialog was created as a child window inside its parent's (a tab page),
  // not as a window of its own.
  bool IsChildWindow() const { return m_child; }
  // Destroys the controls and detaches the window.
  void DestroyDialog();
  Dialog* Parent() const { return m_parent; }

  // The control with `id`, or null.
  Control* Item(int id);
  const Control* Item(int id) const;
  // The control with `id`; the id must exist in the template.
  Control& Ctl(int id);
  const std::vector<std::unique_ptr<Control>>& Controls() const { return m_controls; }

  // Whole-dialog visibility and enabled state (pages, owners of modeless popups).
  bool Visible() const { return m_visible; }
  void Show(bool visible);
  bool Enabled() const { return m_enabled; }
  void Enable(bool enabled);
  // Whether the user can act on the dialog now: created, enabled, and for a child window
  // its parent takes input too.
  bool TakesInput() const;

  // --- Modal use ---
  // Runs the dialog modally through the host (creating it first) and returns the result
  // given to EndDialog (kIdOk, kIdCancel, ...).
  int DoModal(platform::MessageLoop& loop, Dialog* owner = nullptr);
  void EndDialog(int result);
  bool ModalEnded() const { return m_modalEnded; }
  int ModalResult() const { return m_modalResult; }

  // --- User actions (front ends and scripts) ---
  // A click: a check box toggles, a radio button checks itself, then Clicked is sent.
  // Disabled or hidden controls, and dialogs that take no input, ignore the user.
  void UserClick(int id);
  // The edit's whole text becomes `text` (cut to the limit, never inside a UTF-8
  // character), then Changed is sent.
  void UserSetText(int id, const std::string& text);
  // Types one character at the end of the edit's text.
  void UserType(int id, char c);
  // Chooses entry `index` of a combo box or tab control, or row `index` of a list view,
  // then SelChange is sent.
  void UserSelect(int id, int index);
  // Opens a combo box's list: DropDown is sent before the list shows.
  void UserDropDown(int id);
  // Sets a list row's check box, then RowCheck is sent.
  void UserCheckRow(int id, int row, bool checked);
  void UserDoubleClick(int id);
  // End pressed on a list view: EndKey is sent.
  void UserEndKey(int id);
  // Chooses entry `entry` of the control's right-click menu, then Menu is sent.
  void UserMenu(int id, int entry);
  // The pointer over a painted control (see PointerHooks), in the control's pixels. Each
  // runs the control's hook when the control takes input; leaving always runs its hook,
  // so what hovering showed is taken back.
  void UserHover(int id, int x, int y);
  void UserLeave(int id);
  void UserDrag(int id, int dx, int dy);
  void UserScroll(int id, int dx, int dy);
  void UserZoomWheel(int id, int steps, int x, int y);
  // A key pressed on the dialog while `focused` (may be null) has the focus. Enter presses
  // the focused push button, else the default button when there is one; otherwise
  // PreTranslateKey may swallow the key, and else Enter is OK and Escape is Cancel.
  void UserKey(Key key, const Control* focused = nullptr);
  // The user closed the window (close box): Cancel.
  void UserClose() { OnCancel(); }

  // --- For the front end ---
  void SetObserver(DialogObserver* observer) { m_observer = observer; }
  DialogObserver* Observer() const { return m_observer; }
  void NotifyObserver(Control& control, const ChangeEvent& event);

  // Sends a notification as a control would (handlers run; nothing else changes). The
  // handlers run in a cause scope naming the dialog and the control ("Database / Delete
  // All"), so the requests they send say what made them.
  void SendNotify(int id, Notify notify);

  // The dialog's name in causes: the caption without mnemonics unless set (pages are
  // named as their tabs).
  void SetCauseName(std::string name) { m_causeName = std::move(name); }
  std::string CauseName() const;
  // "Dialog / Control" for control `id`.
  std::string CauseOf(int id) const;

  // --- Data exchange ---
  // Moves bound members into the controls (false) or reads and validates the controls
  // into the members (true). Validation stops at the first failure: the platform's
  // message is shown, the field gets the focus, and false is returned.
  bool UpdateData(bool saveAndValidate);
  // A field whose text fails its validation, and the platform's message for it.
  struct FieldProblem {
    int id = 0;
    std::string message;
  };
  // Reads and validates the controls into the members as UpdateData(true) does, in the
  // same order and stopping at the same field, but shows nothing: returns the failing
  // field and its message (nothing when every field passes).
  std::optional<FieldProblem> SaveDataQuietly();
  // The message the validation of the bound field `id` gives its current text; empty when
  // it passes or the control is not bound. Reads nothing into the members.
  std::string FieldProblemOf(int id) const;

 protected:
  // Handler table.
  template <typename T>
  void On(int id, Notify notify, void (T::*handler)()) {
    T* self = static_cast<T*>(this);
    m_handlers.push_back({id, notify, [self, handler] { (self->*handler)(); }});
  }
  void On(int id, Notify notify, std::function<void()> handler) {
    m_handlers.push_back({id, notify, std::move(handler)});
  }

  // Bindings, in exchange order. Members must outlive the dialog.
  void BindInt(int id, int& member);
  void BindIntRange(int id, int& member, long long min, long long max);
  void BindUInt(int id, unsigned& member);
  // An integer that may be unknown: an empty member shows an empty edit, and an edit left
  // empty (or holding only blanks) gives an empty member without a message. Any other
  // text is checked as BindInt and BindIntRange check it.
  void BindOptionalInt(int id, std::optional<int>& member);
  void BindOptionalIntRange(int id, std::optional<int>& member, long long min, long long max);
  void BindText(int id, std::string& member, int maxChars = 0);
  void BindCheck(int id, int& member);
  void ClearBindings() { m_bindings.clear(); }

  virtual bool OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  // Return true to swallow a key (pages swallow Enter and Escape).
  virtual bool PreTranslateKey(Key key);
  virtual void OnDestroyDialog() {}

  platform::LResult OnMessage(unsigned msg, platform::WParam wParam, platform::LParam lParam) override;

 private:
  struct Handler {
    int id;
    Notify notify;
    std::function<void()> run;
  };
  struct Binding {
    enum class Kind { Int, UInt, OptionalInt, Text, Check } kind;
    int id;
    void* member;
    bool ranged = false;
    long long min = 0, max = 0;
    int maxChars = 0;
  };
  bool Accepts(int id) const;
  // Validates one binding's control; with `store`, a passing value goes into the member.
  // Returns the failure message, empty when it passes.
  std::string CheckBinding(const Binding& b, const Control& c, bool store) const;

  int m_templateId;
  const DialogTemplate* m_template = nullptr;
  Dialog* m_parent = nullptr;
  bool m_created = false;
  bool m_child = false;
  bool m_visible = true;
  bool m_enabled = true;
  bool m_modalEnded = false;
  bool m_endedByUser = false;  // the user's click or key ended the modal dialog
  int m_modalResult = 0;
  std::vector<std::unique_ptr<Control>> m_controls;
  std::vector<Handler> m_handlers;
  std::vector<Binding> m_bindings;
  DialogObserver* m_observer = nullptr;
  std::string m_causeName;
};

// The controls the keyboard's Tab key stops at, in reading order of the template:
// controls inside a group box go together at the group's place; places are read in rows
// from the top, each row from the left. Static texts, pictures, frames, group boxes,
// progress bars, charts and read-only edits are never stops. Disabled and hidden controls
// are listed (they may become usable); the front end skips them as it moves.
std::vector<const Control*> TabStops(const Dialog& dialog);

// Platform texts of data exchange.
inline constexpr std::string_view kTextEnterInteger = "Enter an integer.";
inline constexpr std::string_view kTextEnterIntegerBetween = "Enter an integer between %1 and %2.";
inline constexpr std::string_view kTextEnterNoMoreThan = "Enter no more than %1 characters.";

}  // namespace ui
