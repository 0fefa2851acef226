#include "pages/page_dlg.h"

#include "app/quorvel_dlg.h"

namespace pages {

void PageDlg::OnCommand(int id, std::function<void()> handler) {
  GuardCommand(id);
  On(id, ui::Notify::Clicked, [this, id, handler = std::move(handler)] {
    if (!Main().RefuseDuringTransfer()) {
      handler();
      // A transfer the handler started blocks the other commands at once.
      Main().UpdateGuards();
      return;
    }
    // A check box has already changed with the click: it goes back, as nothing was set.
    ui::Control& control = Ctl(id);
    if (control.Kind() == ui::ControlKind::CheckBox) control.SetChecked(!control.Checked());
  });
}

}  // namespace pages
