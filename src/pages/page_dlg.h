#pragma once

#include <functional>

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

 private:
  app::CQuorvelDlg* m_main = nullptr;
};

}  // namespace pages
