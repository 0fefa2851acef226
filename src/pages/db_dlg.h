#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/record_file.h"
#include "pages/page_dlg.h"

namespace pages {

// The user list read by the quick menu's User Register to name the ID the module assigned.
constexpr int kListPurposeRegistrationWatch = 3;
constexpr int kDlgDbDlg = 131;
constexpr int kIdDbList = 1085;
constexpr int kIdSelectAll = 1086;
constexpr int kIdDbStatus = 1089;
constexpr int kIdGetList = 1090;
constexpr int kIdDownload = 1091;
constexpr int kIdDbDelete = 1092;
constexpr int kIdDbDeleteAll = 1093;
constexpr int kIdSetMaster = 1094;
constexpr int kIdResetMaster = 1095;
constexpr int kIdDeleteAllUsers = 1096;
constexpr int kIdDeleteAllMasters = 1097;
constexpr int kIdOpenRecords = 1098;
constexpr int kIdUpload = 1099;
constexpr int kIdClearHost = 1100;
constexpr int kIdDbCancel = 1118;
constexpr int kIdListType = 1121;
constexpr int kIdRecordsFolder = 1123;

enum ListType : int { kListDevice = 0, kListHost = 1 };

// Sorts fixed-size ID records of `idLength` bytes in ascending order of their first
// idLength - 1 bytes (the last byte is not compared): IDs that are numbers (digits up to
// the end or a zero byte) come first, by value; the others follow, compared byte by byte
// as signed 8-bit values.
void SortIdRecords(std::vector<std::uint8_t>& records, std::size_t idLength);

// DataBase page: the module's users (Device) or user record files (Host) in one list with
// a check box per row, and the operations on the checked rows: download into record files,
// delete, grant or withdraw master authority, upload.
class CDbDlg : public PageDlg {
 public:
  CDbDlg();

  // --- State of the multi-row operations, advanced by the answers ---
  int m_listPurpose = 0;  // 0 fill the list, 1 download all users, 2 count only, 3 (see below)
  // A deletion started on this page: its list is refreshed when the deletions are done.
  int m_deletionFlag = 0;
  int m_remainingDeletions = 0;
  int m_deletingRow = -1;
  int m_remainingAuthorityChanges = 0;
  int m_changingRow = -1;
  int m_grantMaster = 1;  // 1 grant master, 0 grant user
  int m_remainingDownloads = 0;
  int m_downloadingRow = -1;
  int m_templateFormat = 0;  // 0..3, from the download popup
  int m_downloadMode = 0;    // 0 checked rows, 1 first of all users, 2 next of all users
  int m_uploadRows = 0;
  int m_uploadsSent = 0;
  int m_uploadingRow = -1;
  int m_hostRows = 0;

  // --- List operations of the answers ---
  // The module's user IDs (count records of the ID length, concatenated): sorted and kept.
  void StoreUsers(const std::vector<std::uint8_t>& records, int count);
  void StoreMasters(const std::vector<std::uint8_t>& records, int count);
  void MarkMasters();
  void FillList();
  // The ID length the lists use (the module's request ID field).
  std::size_t IdLength() const;
  // The connected module as the record rules see it.
  files::RecordModule Module() const;
  // The folder downloaded records go to (created on first use); empty with `error` set.
  std::string RecordsFolder(std::string& error) const;
  // The label beside the list type names the records folder (as it is now configured).
  void ShowRecordsFolder();

  // "Get List": the device rows go and the module's user list is asked for again.
  void GetList();
  // Sends DeleteUser for the first checked row at or after `fromRow`; false, sending
  // nothing, when no checked row is left.
  bool DeleteNext(int fromRow);
  // Sends SetAuthority (by the grant-master flag) for the first checked row at or after
  // `fromRow`; false, sending nothing, when no checked row is left.
  bool ChangeNext(int fromRow);
  // Sends DownloadUser for the first checked row at or after `fromRow`; false, sending
  // nothing, when no checked row is left.
  bool DownloadNext(int fromRow);
  // Sends UploadUser with the record of the first checked row at or after `fromRow`. When
  // the progress popup was closed and the user confirms the end, nothing is sent: the count
  // of records sent is told and the user count is asked for again.
  void UploadNext(int fromRow);
  // Asks the module for its number of users; the answer sets the Main page's count.
  void RefreshUserCount();
  // The list's columns for a list type.
  void SetUpColumns(int listType);
  void ResetPage() override;

 protected:
  bool OnInitDialog() override;

 private:
  int NextChecked(int fromRow);
  int CheckedCount();
  void OnListType();
  void OnSelectAll();
  void OnDownload();
  void DownloadChecked();
  void OnDelete();
  void OnDeleteAll(std::uint32_t kind);
  void OnSetMaster();
  void OnResetMaster();
  void OnOpen();
  void OnUpload();
  void OnClear();
  void ClearRows();

  std::vector<std::uint8_t> m_userIds;  // sorted ID records
  int m_userCount = 0;
  std::vector<std::uint8_t> m_masterIds;
  int m_masterCount = 0;
  std::vector<std::uint8_t> m_masterMarks;  // one per user, any number of users
};

}  // namespace pages
