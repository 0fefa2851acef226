#pragma once

#include "ui/dialog.h"

namespace app {
class CQuorvelDlg;
}

namespace pages {

// A tab page: a child dialog of the main window. Enter and Escape never close it.
class PageDlg : public ui::Dialog {
 public:
  explicit PageDlg(int templateId) : ui::Dialog(templateId) {}
  void SetMainWindow(app::CQuorvelDlg* main) { m_main = main; }
  app::CQuorvelDlg& Main() const { return *m_main; }

  // Returns the page to its disconnected state (called on Disconnect). Pages that keep
  // connection state override it.
  virtual void ResetPage() {}

 protected:
  bool PreTranslateKey(ui::Key) override { return true; }

 private:
  app::CQuorvelDlg* m_main = nullptr;
};

}  // namespace pages
