#include "pages/page_dlg.h"

#include "app/quorvel_dlg.h"

namespace pages {

void PageDlg::OnCommand(int id, std::function<void()> handler) {
  On(id, ui::Notify::Clicked, [this, id, handler = std::move(handler)] {
    if (!Main().RefuseDuringTransfer()) {
      handler();
      return;
    }
    // A check box has already changed with the click: it goes back, as nothing was set.
    ui::Control& control = Ctl(id);
    if (control.Kind() == ui::ControlKind::CheckBox) control.SetChecked(!control.Checked());
  });
}

}  // namespace pages
