/*
 * Drives the DataBase page, where one check-box list shows either the connected module's users
 * (Device) or record files opened from disk (Host), and the buttons act on the checked rows.
 * Device lists arrive as concatenated fixed-length ID records: StoreUsers sorts and keeps them,
 * StoreMasters keeps the master IDs, MarkMasters matches the two, and FillList writes the rows.
 * Delete, authority change, download and upload each count the checked rows first. They then send
 * one request for the first checked row through DeleteNext, ChangeNext, DownloadNext or
 * UploadNext, and leave the remaining count and current row in the page's public fields for the
 * answers to advance. Changing the list type clears the rows and rebuilds the columns and the
 * button states.
 */
#include "pages/db_dlg.h"

#include <algorithm>
#include <any>
#include <cstring>
#include <optional>
#include <string_view>

#include <unistd.h>

#include "app/quorvel_dlg.h"
#include "files/record_file.h"
#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace pages {

namespace {

using Transfer = services::CDBManagement::Transfer;

// Column indexes of the list. Column 0 is the check-box column headed "CHK", and the Time and Size
// columns exist only in the Host view.
constexpr int kColId = 1;
constexpr int kColAuthority = 2;
constexpr int kColTime = 3;
constexpr int kColSize = 4;
// The Authority column's texts. OnSetMaster and OnResetMaster compare cells against these, so they
// must match what FillList and OnOpen write.
constexpr std::string_view kMaster = "MASTER";
constexpr std::string_view kUser = "USER";
constexpr std::string_view kNothingSelectedPlain = "There is no selected item.";

// The module buttons are enabled only in the Device view and the record-file buttons only in the
// Host view; OnListType and ResetPage switch the two groups together.
constexpr int kDeviceButtons[] = {kIdGetList,   kIdDownload,         kIdDbDelete,   kIdDbDeleteAll,
                                  kIdDeleteAllUsers, kIdDeleteAllMasters, kIdSetMaster, kIdResetMaster};
constexpr int kHostButtons[] = {kIdOpenRecords, kIdUpload, kIdClearHost};

// The text of an ID record: up to its first zero byte.
std::string IdText(const std::uint8_t* record, std::size_t length) {
  // Stops at `length` when no zero byte is found, so a record with no terminator yields all of its
  // bytes.
  std::size_t n = 0;
  while (n < length && record[n] != 0) ++n;
  return {reinterpret_cast<const char*>(record), n};
}

// The product code, family and template count that the record-file rules take; OnOpen,
// DownloadNext and UploadNext all build the module this way.
files::RecordModule ModuleOf(const app::CQuorvelDlg& main) {
  return {main.m_productCode, static_cast<int>(main.m_moduleFamily), static_cast<int>(main.m_templateCount)};
}

// The folder of the running program.
std::string ProgramFolder() {
  // readlink does not add a terminator, so its returned length bounds the string, with one byte
  // kept spare. A failure or an empty result gives an empty folder.
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<std::size_t>(n));
  // The folder is everything before the last slash, so "/opt/q/app" gives "/opt/q"; a path with no
  // slash gives an empty folder.
  const auto slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace

// Does nothing for a zero length or fewer bytes than one record. Trailing bytes that do not make a
// whole record keep their place. Whole records are copied out, sorted and written back in place.
void SortIdRecords(std::vector<std::uint8_t>& records, std::size_t idLength) {
  if (idLength == 0 || records.size() < idLength) return;
  const std::size_t count = records.size() / idLength;
  // The last byte of every record is left out of each comparison; FillList later overwrites that
  // byte with zero.
  const std::size_t compared = idLength - 1;
  std::vector<std::vector<std::uint8_t>> rows(count);
  for (std::size_t i = 0; i < count; ++i)
    rows[i].assign(records.begin() + static_cast<std::ptrdiff_t>(i * idLength),
                   records.begin() + static_cast<std::ptrdiff_t>((i + 1) * idLength));
  // The digits of an ID that is a number (digits up to its end or its first zero byte),
  // without leading zeros; none for any other ID.
  const auto number = [compared](const std::vector<std::uint8_t>& row) -> std::optional<std::string_view> {
    // Scans at most `compared` bytes. A non-digit before the first zero byte makes the ID a
    // non-number, and so does an empty ID (a zero first byte).
    std::size_t end = 0;
    while (end < compared && row[end] != 0) {
      if (row[end] < '0' || row[end] > '9') return std::nullopt;
      ++end;
    }
    if (end == 0) return std::nullopt;
    // Leading zeros are skipped, but at least one digit always remains, so "007" gives "7" and
    // "000" gives "0".
    std::size_t start = 0;
    while (start + 1 < end && row[start] == '0') ++start;
    return std::string_view(reinterpret_cast<const char*>(row.data()) + start, end - start);
  };
  const auto bytewise = [compared](const auto& a, const auto& b) {
    for (std::size_t k = 0; k < compared; ++k) {
      // Bytes are compared as signed values, so bytes of 0x80 and above sort before every ASCII
      // byte.
      const auto x = static_cast<std::int8_t>(a[k]), y = static_cast<std::int8_t>(b[k]);
      if (x != y) return x < y;
    }
    return false;
  };
  // Numbers first, by value ("9" before "10"); then every other ID byte by byte.
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
    // Once leading zeros are gone, a shorter digit string is the smaller number, so "9" precedes
    // "10". Equal values such as "7" and "07" fall through to the byte comparison, which puts "07"
    // first. stable_sort keeps records that compare fully equal in the order they arrived.
    const auto na = number(a), nb = number(b);
    if (na.has_value() != nb.has_value()) return na.has_value();
    if (na && nb) {
      if (na->size() != nb->size()) return na->size() < nb->size();
      if (*na != *nb) return *na < *nb;
    }
    return bytewise(a, b);
  });
  // Writes the sorted records back over the first count * idLength bytes.
  for (std::size_t i = 0; i < count; ++i) std::copy(rows[i].begin(), rows[i].end(), records.begin() + static_cast<std::ptrdiff_t>(i * idLength));
}

CDbDlg::CDbDlg() : PageDlg(kDlgDbDlg) {
  On(kIdListType, ui::Notify::SelChange, &CDbDlg::OnListType);
  On(kIdSelectAll, ui::Notify::Clicked, &CDbDlg::OnSelectAll);
  // A list read the user asks for shows in the status row; the reads that follow a
  // deletion or an authority change stay quiet, so their result stays in the status line.
  OnCommand(kIdGetList, [this] {
    // GetList itself shows nothing, which is why the reads started by deletions stay quiet.
    GetList();
    Main().m_dbManagement.ShowListBusy();
  });
  OnCommand(kIdDownload, &CDbDlg::OnDownload);
  OnCommand(kIdDbDelete, &CDbDlg::OnDelete);
  // The kind 0, 1 or 2 is sent with the DeleteAll request and also picks the starting status text
  // in OnDeleteAll.
  OnCommand(kIdDbDeleteAll, [this] { OnDeleteAll(0); });
  OnCommand(kIdDeleteAllUsers, [this] { OnDeleteAll(1); });
  OnCommand(kIdDeleteAllMasters, [this] { OnDeleteAll(2); });
  OnCommand(kIdSetMaster, &CDbDlg::OnSetMaster);
  OnCommand(kIdResetMaster, &CDbDlg::OnResetMaster);
  On(kIdOpenRecords, ui::Notify::Clicked, &CDbDlg::OnOpen);
  OnCommand(kIdUpload, &CDbDlg::OnUpload);
  On(kIdClearHost, ui::Notify::Clicked, &CDbDlg::OnClear);
  OnCommand(kIdDbStatus, [this] { Main().m_basicDlg.OnStatus(); });
  // Cancel is sent straight away, with no check of which operation is under way.
  On(kIdDbCancel, ui::Notify::Clicked, [this] { Main().PacketManager().SendRequest(protocol::Cmd::Cancel); });
}

bool CDbDlg::OnInitDialog() {
  // The page starts in the Device view with no columns set up here. The Host buttons stay disabled
  // until the list type changes.
  PageDlg::OnInitDialog();
  ui::Control& type = Ctl(kIdListType);
  type.ResetItems();
  type.AddItem(ui::LoadString(str::ListDevice));
  type.AddItem(ui::LoadString(str::ListHost));
  type.SetSelection(kListDevice);
  for (int id : kHostButtons) Ctl(id).SetEnabled(false);
  ShowRecordsFolder();
  return true;
}

void CDbDlg::ShowRecordsFolder() {
  std::string error;
  // When no folder can be used, the folder is empty and both the label and the tooltip show the
  // error text instead.
  const std::string folder = files::RecordsFolder(Main().Options().recordsFolder, ProgramFolder(), error, false);
  ui::Control& label = Ctl(kIdRecordsFolder);
  label.SetText(folder.empty() ? "Records: " + error : "Records: " + folder);
  label.SetToolTip(folder.empty() ? error : "Downloaded users are saved to, and Open starts in, " + folder);
}

std::size_t CDbDlg::IdLength() const { return packets::IdLengthForProduct(Main().m_productCode); }

files::RecordModule CDbDlg::Module() const { return ModuleOf(Main()); }

std::string CDbDlg::RecordsFolder(std::string& error) const {
  return files::RecordsFolder(Main().Options().recordsFolder, ProgramFolder(), error);
}

// ---------------------------------------------------------------------------------------
// Columns, list type, Select All

void CDbDlg::SetUpColumns(int listType) {
  // Before the window exists there is no list to change. The Device view gets three columns
  // (check, ID, Authority), and the Host view adds Time and Size.
  if (!IsCreated()) return;
  ui::Control& list = Ctl(kIdDbList);
  list.DeleteAllColumns();
  list.InsertColumn({"CHK", 40, ui::Align::Centre});
  list.InsertColumn({"ID", 70, ui::Align::Centre});
  list.InsertColumn({"Authority", 100, ui::Align::Centre});
  if (listType == kListHost) {
    list.InsertColumn({"Time", 150, ui::Align::Centre});
    list.InsertColumn({"Size", 50, ui::Align::Centre});
  }
}

void CDbDlg::ClearRows() {
  ui::Control& list = Ctl(kIdDbList);
  // Host rows own their records: they go with the rows.
  list.DeleteAllRows();
  // m_hostRows counts only rows that OnOpen added; clearing the rows resets it.
  m_hostRows = 0;
}

void CDbDlg::OnListType() {
  // Only the two known selections rebuild the list and switch the buttons. Any other selection,
  // such as none, leaves rows and buttons as they are but still unchecks Select All.
  const int type = Ctl(kIdListType).Selection();
  if (type == kListDevice || type == kListHost) {
    ClearRows();
    SetUpColumns(type);
    for (int id : kDeviceButtons) Ctl(id).SetEnabled(type == kListDevice);
    for (int id : kHostButtons) Ctl(id).SetEnabled(type == kListHost);
    Ctl(kIdSelectAll).SetEnabled(true);
  }
  Ctl(kIdSelectAll).SetChecked(false);
}

void CDbDlg::OnSelectAll() {
  ui::Control& list = Ctl(kIdDbList);
  // Applies the box's new state to every row, whichever view is shown.
  const bool all = Ctl(kIdSelectAll).Checked();
  for (int row = 0; row < list.RowCount(); ++row) list.SetRowChecked(row, all);
}

int CDbDlg::NextChecked(int fromRow) {
  // A negative fromRow starts at row 0. Returns -1 when the page is not created or when no checked
  // row is left at or after fromRow.
  if (!IsCreated()) return -1;
  const ui::Control& list = Ctl(kIdDbList);
  for (int row = std::max(0, fromRow); row < list.RowCount(); ++row)
    if (list.RowChecked(row)) return row;
  return -1;
}

int CDbDlg::CheckedCount() {
  const ui::Control& list = Ctl(kIdDbList);
  int n = 0;
  for (int row = 0; row < list.RowCount(); ++row) n += list.RowChecked(row) ? 1 : 0;
  return n;
}

// ---------------------------------------------------------------------------------------
// The module's lists

void CDbDlg::GetList() {
  // m_listPurpose 0 marks the answer as one that fills the list, unlike the download-all (1) and
  // count-only (2) reads.
  if (IsCreated()) Ctl(kIdDbList).DeleteAllRows();
  m_listPurpose = 0;
  Main().m_dbManagement.BeginTransfer(Transfer::List);
  Main().PacketManager().GetUserList(0, 0);
}

void CDbDlg::StoreUsers(const std::vector<std::uint8_t>& records, int count) {
  const std::size_t idLength = IdLength();
  // The count is clamped to the whole records present. A claimed 5 users in 40 bytes of 16-byte
  // IDs keeps 2, and a negative count keeps none. The master marks are reset here, so MarkMasters
  // must run after StoreMasters for any row to show MASTER.
  m_userCount = std::max(0, std::min(count, static_cast<int>(records.size() / idLength)));
  m_userIds.assign(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(m_userCount * idLength));
  SortIdRecords(m_userIds, idLength);
  m_masterMarks.assign(static_cast<std::size_t>(m_userCount), 0);
}

void CDbDlg::StoreMasters(const std::vector<std::uint8_t>& records, int count) {
  const std::size_t idLength = IdLength();
  // Master IDs are kept in arrival order; only the user IDs are sorted.
  m_masterCount = std::max(0, std::min(count, static_cast<int>(records.size() / idLength)));
  m_masterIds.assign(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(m_masterCount * idLength));
}

void CDbDlg::MarkMasters() {
  const std::size_t idLength = IdLength();
  // Compares the text up to each record's first zero byte, so bytes after the terminator do not
  // matter. The cost is users times masters comparisons.
  m_masterMarks.assign(static_cast<std::size_t>(m_userCount), 0);
  for (int u = 0; u < m_userCount; ++u) {
    const std::string user = IdText(&m_userIds[static_cast<std::size_t>(u) * idLength], idLength);
    for (int m = 0; m < m_masterCount; ++m)
      if (user == IdText(&m_masterIds[static_cast<std::size_t>(m) * idLength], idLength)) {
        m_masterMarks[static_cast<std::size_t>(u)] = 1;
        break;
      }
  }
}

void CDbDlg::FillList() {
  // Rows are appended after any that exist; GetList removes the old device rows before the new
  // list is asked for.
  if (!IsCreated()) return;
  const std::size_t idLength = IdLength();
  ui::Control& list = Ctl(kIdDbList);
  const ui::RowBatch batch(list);
  for (int u = 0; u < m_userCount; ++u) {
    std::uint8_t* record = &m_userIds[static_cast<std::size_t>(u) * idLength];
    // Forces a terminator into the last byte so the ID text ends inside the record. This changes
    // m_userIds itself.
    record[idLength - 1] = 0;
    const int row = list.InsertRow(list.RowCount(), "");
    list.SetCell(row, kColId, IdText(record, idLength));
    list.SetCell(row, kColAuthority, std::string(m_masterMarks[static_cast<std::size_t>(u)] != 0 ? kMaster : kUser));
  }
  UpdateData(false);
}

// ---------------------------------------------------------------------------------------
// Device operations

void CDbDlg::OnDownload() {
  app::CQuorvelDlg& main = Main();
  // Family 2 below that firmware skips the popup and downloads the checked rows with template
  // format 0.
  if (main.m_moduleFamily == 2 && main.m_firmwareVersion < 0x140) {
    m_templateFormat = 0;
    DownloadChecked();
    return;
  }
  widgets::CPopupRadioDlg& popup = main.m_popupRadio;
  if (popup.DoModal(*Loop(), &main) != ui::kIdOk) return;
  m_templateFormat = popup.m_templateFormat;
  // Download option 1 ignores the checks: it asks for the whole user list with purpose 1 and a
  // download count of 0.
  if (popup.m_downloadOption == 1) {
    m_listPurpose = 1;
    main.m_dbManagement.BeginDownload(0);
    main.PacketManager().GetUserList(1, 0);
    return;
  }
  DownloadChecked();
}

void CDbDlg::DownloadChecked() {
  // Nothing checked shows an error and starts nothing. Otherwise the download count is the number
  // of checked rows, and the first request goes out for the first checked row.
  const int checked = CheckedCount();
  if (checked == 0) {
    Main().ShowAndSetStatus(ui::LoadString(str::NoItemSelected), ui::MessageIcon::Error);
    return;
  }
  m_remainingDownloads = checked;
  m_downloadingRow = 0;
  Main().m_dbManagement.BeginDownload(checked);
  DownloadNext(0);
}

bool CDbDlg::DownloadNext(int fromRow) {
  const int row = NextChecked(fromRow);
  if (row < 0) return false;
  // Mode 0 marks a download of checked rows. The ID is read from the row's cell, so the rows must
  // stay in the list until the download ends.
  m_downloadingRow = row;
  m_downloadMode = 0;
  app::CQuorvelDlg& main = Main();
  main.PacketManager().DownloadUser(0, files::DownloadType(ModuleOf(main), m_templateFormat),
                                    Ctl(kIdDbList).Cell(row, kColId));
  return true;
}

void CDbDlg::OnDelete() {
  // The flag is set before the selection check, so it is set even when nothing is checked.
  m_deletionFlag = 1;
  const int checked = CheckedCount();
  if (checked == 0) {
    Main().ShowAndSetStatus(ui::LoadString(str::NoItemSelected), ui::MessageIcon::Error);
    return;
  }
  // The remaining count equals the checked rows, and DeleteNext(0) sends the first request.
  m_remainingDeletions = checked;
  Main().m_dbManagement.BeginTransfer(Transfer::RowChanges);
  Main().m_dbManagement.ShowRowChangesBusy(true, checked);
  DeleteNext(0);
}

bool CDbDlg::DeleteNext(int fromRow) {
  const int row = NextChecked(fromRow);
  if (row < 0) return false;
  m_deletingRow = row;
  Main().PacketManager().DeleteUser(Ctl(kIdDbList).Cell(row, kColId));
  return true;
}

void CDbDlg::OnDeleteAll(std::uint32_t kind) {
  // The flag is set before the confirmation, so it stays set even when the user answers No.
  m_deletionFlag = 1;
  if (ui::MessageBox(ui::LoadString(str::ConfirmDelete), ui::MessageIcon::Question, ui::MessageButtons::YesNo) !=
      ui::MessageResult::Yes)
    return;
  static constexpr const char* kStarting[] = {"Deleting every user and master...", "Deleting every user...",
                                              "Deleting every master..."};
  // An out-of-range kind shows the first text, while the request still carries the kind unchanged.
  Main().SetStatusText(kStarting[kind < 3 ? kind : 0]);
  Main().PacketManager().SendRequest(protocol::Cmd::DeleteAll, kind);
}

void CDbDlg::OnSetMaster() {
  ui::Control& list = Ctl(kIdDbList);
  for (int row = 0; row < list.RowCount(); ++row) {
    // If any checked row is already MASTER, the whole request is refused. This check runs before
    // the count, so an empty selection reaches the no-selection message.
    if (list.RowChecked(row) && list.Cell(row, kColAuthority) == kMaster) {
      Main().ShowAndSetStatus(ui::LoadString(str::SelectedIsMaster), ui::MessageIcon::Error);
      return;
    }
  }
  const int checked = CheckedCount();
  if (checked == 0) {
    Main().ShowAndSetStatus(ui::LoadString(str::NoItemSelectedForAuthority), ui::MessageIcon::Error);
    return;
  }
  m_remainingAuthorityChanges = checked;
  // m_grantMaster tells ChangeNext which authority to send for every row of this operation.
  m_grantMaster = 1;
  Main().m_dbManagement.BeginTransfer(Transfer::RowChanges);
  Main().m_dbManagement.ShowRowChangesBusy(false, checked);
  ChangeNext(0);
}

void CDbDlg::OnResetMaster() {
  ui::Control& list = Ctl(kIdDbList);
  for (int row = 0; row < list.RowCount(); ++row) {
    if (list.RowChecked(row) && list.Cell(row, kColAuthority) == kUser) {
      Main().ShowAndSetStatus(ui::LoadString(str::SelectedIsNotMaster), ui::MessageIcon::Error);
      return;
    }
  }
  const int checked = CheckedCount();
  if (checked == 0) {
    // With nothing checked, this one shows a plain message box and leaves the status line alone.
    ui::MessageBox(kNothingSelectedPlain, ui::MessageIcon::None);
    return;
  }
  // As many changes as checked rows, as for Set Master: a count left by an earlier
  // operation would make the requests and the rows changed disagree.
  m_remainingAuthorityChanges = checked;
  // 0 makes ChangeNext send authority 0 (user) for each checked row.
  m_grantMaster = 0;
  Main().m_dbManagement.BeginTransfer(Transfer::RowChanges);
  Main().m_dbManagement.ShowRowChangesBusy(false, checked);
  ChangeNext(0);
}

bool CDbDlg::ChangeNext(int fromRow) {
  const int row = NextChecked(fromRow);
  if (row < 0) return false;
  m_changingRow = row;
  // The flag becomes 1 or 0 in the request, and the ID is read from the row's cell.
  Main().PacketManager().SetAuthority(m_grantMaster != 0 ? 1 : 0, Ctl(kIdDbList).Cell(row, kColId));
  return true;
}

// ---------------------------------------------------------------------------------------
// Host operations

void CDbDlg::OnOpen() {
  // Files are handled one by one. A missing file ends the loop, so later files are not opened; the
  // other failures skip only that file, and multi-record files are skipped without a message.
  app::CQuorvelDlg& main = Main();
  // The dialog starts in the folder downloads go to.
  std::string folderError;
  const auto chosen = ui::FileDialog({ui::FileDialogKind::OpenMultiple, std::string(files::kRecordFilter),
                                      std::string(files::kRecordDefaultExtension), "", RecordsFolder(folderError)});
  const files::RecordModule module = ModuleOf(main);
  ui::Control& list = Ctl(kIdDbList);
  for (const std::string& path : chosen) {
    std::string why;
    std::vector<std::uint8_t> bytes;
    const files::RecordOpen status = files::OpenRecordFile(path, module, bytes, why);
    if (status == files::RecordOpen::Missing) {
      ui::MessageBox(ui::LoadString(str::FileNotFound), ui::MessageIcon::Error);
      return;
    }
    if (status == files::RecordOpen::MultiRecord) continue;
    if (status == files::RecordOpen::WrongExtension) {
      // The error icon is used only for families 1 to 3 with a template count of 4; every other
      // module gets an information icon.
      const bool errorIcon = module.family >= 1 && module.family <= 3 && module.templateCount == 4;
      ui::MessageBox(ui::LoadString(str::FileNotSupported),
                     errorIcon ? ui::MessageIcon::Error : ui::MessageIcon::Information);
      continue;
    }
    if (status == files::RecordOpen::NoGroup) {
      ui::MessageBox(ui::LoadString(str::FileNotSupported), ui::MessageIcon::Information);
      continue;
    }
    if (status == files::RecordOpen::Invalid) {
      ui::MessageBox(ui::LoadString(str::InvalidFile), ui::MessageIcon::Error);
      continue;
    }
    if (status == files::RecordOpen::CannotRead) {
      ui::MessageBox(why, ui::MessageIcon::Error);
      continue;
    }
    const files::RecordFields fields = files::ReadRecordFields(module, bytes);
    const int row = list.InsertRow(list.RowCount(), "");
    list.SetCell(row, kColId, fields.id);
    list.SetCell(row, kColAuthority, std::string(fields.master ? kMaster : kUser));
    list.SetCell(row, kColTime, fields.time);
    list.SetCell(row, kColSize, std::to_string(bytes.size()));
    // The file bytes move into the row's data, where UploadNext reads them back. Rows added here
    // carry a record, and device rows do not.
    list.RowData(row) = std::move(bytes);
    ++m_hostRows;
  }
}

void CDbDlg::OnUpload() {
  // The check states are read into the dialog data before they are counted.
  UpdateData(true);
  const int checked = CheckedCount();
  if (checked == 0) {
    ui::MessageBox(ui::LoadString(str::NoItemSelectedForAuthority), ui::MessageIcon::Error);
    return;
  }
  app::CQuorvelDlg& main = Main();
  m_uploadRows = checked;
  m_uploadsSent = 0;
  m_uploadingRow = 0;
  main.m_dbManagement.BeginUpload(checked);
  // The bar runs from 0 to the checked count. If the popup cannot be created, UploadNext finds it
  // without a window and asks whether to stop.
  if (main.m_popupProgress.Create(*Loop(), &main)) {
    main.m_popupProgress.m_bar.SetRange(0, checked);
    main.m_popupProgress.m_bar.SetPos(0);
  }
  UploadNext(0);
}

void CDbDlg::UploadNext(int fromRow) {
  app::CQuorvelDlg& main = Main();
  const int row = NextChecked(fromRow);
  // Reaching the end of the checked rows ends the upload transfer.
  if (row < 0) {
    main.m_dbManagement.EndTransfer(Transfer::Upload);
    return;
  }
  widgets::CPopupProgressDlg& popup = main.m_popupProgress;
  // A missing popup window means it was closed or never made. Yes stops and reports the count. No
  // opens the popup again with its bar back at 0 and goes on with this row.
  if (!popup.HasWindow()) {
    if (ui::MessageBox(ui::LoadString(str::ConfirmQuitUpload), ui::MessageIcon::Warning, ui::MessageButtons::YesNo) ==
        ui::MessageResult::Yes) {
      // The records sent so far stay in the module: say how many, and count its users again.
      main.m_dbManagement.EndTransfer(Transfer::Upload);
      main.ShowAndSetStatus("Upload cancelled: " + std::to_string(m_uploadsSent) + " of " +
                                std::to_string(m_uploadRows) + " records were sent.",
                            ui::MessageIcon::Information);
      RefreshUserCount();
      return;
    }
    if (popup.Create(*Loop(), &main)) {
      popup.m_bar.SetRange(0, m_uploadRows);
      popup.m_bar.SetPos(0);
    }
  }
  ui::Control& list = Ctl(kIdDbList);
  // A row without a byte record, such as a device row, ends the transfer without sending anything.
  const auto* record = std::any_cast<std::vector<std::uint8_t>>(&list.RowData(row));
  if (record == nullptr) {
    main.m_dbManagement.EndTransfer(Transfer::Upload);
    return;
  }
  m_uploadingRow = row;
  // m_uploadsSent counts requests sent, so a cancel after three sends of five reports "3 of 5".
  ++m_uploadsSent;
  if (popup.HasWindow()) popup.m_bar.SetPos(m_uploadsSent);
  main.PacketManager().UploadUser(files::UploadType(ModuleOf(main), record->size()), *record);
  // No row can follow the list's last row, so sending for it closes the popup.
  if (row == list.RowCount() - 1) popup.Close();
}

void CDbDlg::RefreshUserCount() {
  // Purpose 2 asks only for the count, so the list rows are left alone.
  m_listPurpose = 2;
  Main().PacketManager().GetUserList(1, 0);
}

void CDbDlg::OnClear() { ClearRows(); }

void CDbDlg::ResetPage() {
  // Returns to the Device view with no columns; SetUpColumns must run before rows can be shown
  // again. The stored users, masters and marks are dropped along with the rows.
  if (!IsCreated()) return;
  for (int id : kDeviceButtons) Ctl(id).SetEnabled(true);
  for (int id : kHostButtons) Ctl(id).SetEnabled(false);
  Ctl(kIdSelectAll).SetChecked(false);
  Ctl(kIdListType).SetSelection(kListDevice);
  ClearRows();
  Ctl(kIdDbList).DeleteAllColumns();
  m_userIds.clear();
  m_masterIds.clear();
  m_masterMarks.clear();
  m_userCount = m_masterCount = 0;
  m_deletionFlag = 0;
  UpdateData(false);
}

}  // namespace pages
