#pragma once

#include <functional>
#include <vector>

#include "ui/dialog.h"

namespace app {
class CQuorvelDlg;
}

namespace pages {

// A tab page: a child dialog of the main window. Enter and Escape never close it. A page
// run as a window of its own (the About box) closes with Escape.
class PageDlg : public ui::Dialog {
 public:
  explicit PageDlg(int templateId) : ui::Dialog(templateId) {}
  void SetMainWindow(app::CQuorvelDlg* main) { m_main = main; }
  app::CQuorvelDlg& Main() const { return *m_main; }

  // Returns the page to its disconnected state (called on Disconnect). Pages that keep
  // connection state override it.
  virtual void ResetPage() {}

  // The buttons and check boxes registered with OnCommand (or GuardCommand): the main
  // window shows them blocked, with the reason, while a transfer runs.
  const std::vector<int>& GuardedCommands() const { return m_guardedCommands; }

 protected:
  bool PreTranslateKey(ui::Key key) override { return key == ui::Key::Enter || IsChildWindow(); }

  // A button or check box whose click sends a request to the module. While a transfer runs
  // the click is refused with the main window's message (CQuorvelDlg::RefuseDuringTransfer),
  // `handler` does not run and a check box takes back its change, so no request comes
  // between the transfer's.
  template <typename T>
  void OnCommand(int id, void (T::*handler)()) {
    T* self = static_cast<T*>(this);
    OnCommand(id, std::function<void()>([self, handler] { (self->*handler)(); }));
  }
  void OnCommand(int id, std::function<void()> handler);
  // A command whose own handler refuses it during a transfer.
  void GuardCommand(int id) { m_guardedCommands.push_back(id); }

 private:
  app::CQuorvelDlg* m_main = nullptr;
  std::vector<int> m_guardedCommands;
};

}  // namespace pages
