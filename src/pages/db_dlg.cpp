#include "pages/db_dlg.h"

#include "app/quorvel_dlg.h"

namespace pages {

void CDbDlg::GetList() {
  if (IsCreated()) Ctl(kIdDbList).DeleteAllRows();
  m_listPurpose = 0;
  Main().PacketManager().GetUserList(0, 0);
}

int CDbDlg::NextChecked(int fromRow) {
  if (!IsCreated()) return -1;
  const ui::Control& list = Ctl(kIdDbList);
  for (int row = std::max(0, fromRow); row < list.RowCount(); ++row)
    if (list.RowChecked(row)) return row;
  return -1;
}

void CDbDlg::DeleteNext(int fromRow) {
  const int row = NextChecked(fromRow);
  if (row < 0) return;
  m_deletingRow = row;
  Main().PacketManager().DeleteUser(Ctl(kIdDbList).Cell(row, 0));
}

void CDbDlg::ChangeNext(int fromRow) {
  const int row = NextChecked(fromRow);
  if (row < 0) return;
  m_changingRow = row;
  Main().PacketManager().SetAuthority(m_grantMaster != 0 ? 1 : 0, Ctl(kIdDbList).Cell(row, 0));
}

}  // namespace pages
