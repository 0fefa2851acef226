#pragma once

#include "pages/page_dlg.h"

namespace pages {

constexpr int kDlgDbDlg = 131;
constexpr int kIdDbList = 1085;

// DataBase page: the module's users and user record files.
class CDbDlg : public PageDlg {
 public:
  CDbDlg() : PageDlg(kDlgDbDlg) {}

  // --- State of the multi-row operations, advanced by the answers ---
  // A deletion started on this page: its list is refreshed when the deletions are done.
  int m_deletionFlag = 0;
  int m_remainingDeletions = 0;
  int m_deletingRow = -1;
  int m_remainingAuthorityChanges = 0;
  int m_changingRow = -1;
  int m_grantMaster = 1;  // 1 grant master, 0 grant user
  int m_listPurpose = 0;

  // "Get List": the device rows go and the module's user list is asked for again.
  void GetList();
  // Sends DeleteUser for the first checked row at or after `fromRow`; nothing when no
  // checked row is left.
  void DeleteNext(int fromRow);
  // Sends SetAuthority (by the grant-master flag) for the first checked row at or after
  // `fromRow`; nothing when no checked row is left.
  void ChangeNext(int fromRow);

 private:
  // The first checked row at or after `fromRow`, or -1.
  int NextChecked(int fromRow);
};

}  // namespace pages
