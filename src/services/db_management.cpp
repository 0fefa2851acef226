/*
 * Handles the module's answers for the user database, master mode, custom data and the event log,
 * and turns each into changes on the main dialog's pages. OnReply sends each answer to its handler
 * by message number. Long jobs such as row deletions, authority changes, paged list reads,
 * downloads, uploads and log reads are carried on one answer at a time: each handler sends the
 * next request. m_transfer records the one transfer under way. BeginTransfer clears
 * m_cancelRequested and m_listShown, and EndTransfer closes the matching busy row. A registration
 * can be watched through m_watch: the user list is read before and after it, so the new ID can be
 * named.
 */
#include "services/db_management.h"

#include <algorithm>
#include <cstring>

#include "app/quorvel_dlg.h"
#include "files/record_file.h"
#include "pages/user_dlg.h"
#include "files/image_file.h"
#include "files/template_file.h"
#include "services/system_management.h"
#include "protocol/packet.h"
#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace services {

namespace {

// The quick menu's registration, while it reads the user list to name the new ID.
constexpr std::string_view kTextReadingBeforeRegister = "User Register: reading the user list first...";
// While a watched registration waits for its second list read, this text follows the success
// string on the status line; no box is shown yet.
constexpr std::string_view kTextReadingForId = "Reading the user list for the assigned ID...";

// OnReply switches on these reply message numbers; any number not listed here is ignored.
constexpr unsigned kMsgDeleteUser = 1057;
constexpr unsigned kMsgDeleteAll = 1058;
constexpr unsigned kMsgSetAuthority = 1059;
constexpr unsigned kMsgRegisterUser = 1077;
constexpr unsigned kMsgModifyUser = 1078;
constexpr unsigned kMsgRegisterFingers = 1082;
constexpr unsigned kMsgGetUserList = 1074;
constexpr unsigned kMsgGetMasterList = 1075;
constexpr unsigned kMsgUploadUser = 1079;
constexpr unsigned kMsgDownloadUser = 1080;
constexpr unsigned kMsgLeaveMaster = 1061;
// Every list packet holds at most 256 IDs: its share of the buffer.
constexpr std::size_t kListPacketShare = 2816;
// Of the four header bytes, AppendListPacket reads only the first two, as the announced ID count
// with the high byte first. With 11-byte IDs, for example, the share 2816 / 11 gives the 256 IDs.
constexpr std::size_t kListHeaderBytes = 4;
constexpr unsigned kMsgSetMasterPassword = 1062;
constexpr unsigned kMsgDeleteMasterPassword = 1072;
constexpr unsigned kMsgEnterMaster = 1073;
constexpr unsigned kMsgReadCustomData = 1069;
constexpr unsigned kMsgWriteCustomData = 1070;
constexpr unsigned kMsgDeleteCustomData = 1071;
constexpr unsigned kMsgGetLogData = 1076;
constexpr unsigned kMsgDeleteAllLogs = 1081;
constexpr unsigned kMsgSetOutput = 1111;
// A log answer: the record count, two unused bytes, then the records.
constexpr std::size_t kLogHeaderBytes = 4;

// Result codes arrive in Param1. Every handler passes any other value to ReportResult, which
// writes its own text.
constexpr std::uint32_t kOk = 1;
constexpr std::uint32_t kFailed = 2;
constexpr std::uint32_t kCanceled = 13;
constexpr std::uint32_t kDifferentFingerprint = 14;
// EndRegistration writes this to m_registrationStep. It lies outside the steps 1 to 4 that
// OnRegisterUser continues from.
constexpr int kRegistrationEnded = 100;
// No ModifyUser conversation under way: a quality answer continues nothing.
constexpr int kModificationEnded = 0;

// A master-mode answer whose Param2 equals kMasterQuery answers a query. On failure the tool asks
// for credentials and does not report an error.
constexpr std::uint32_t kMasterQuery = 3;
// The kinds MasterAuthorityKind can return. AskCredentials passes each one on as the first
// argument of EnterMasterMode.
constexpr std::uint32_t kByFingerprint = 0;
constexpr std::uint32_t kByPassword = 1;
constexpr std::uint32_t kByDevicePassword = 2;
constexpr std::uint32_t kByTemplate = 4;
// The input limit for the device password, used in place of PasswordInputLimit.
constexpr int kDevicePasswordLimit = 15;

// The user-management controls of the Authentication and user page that master mode
// opens; Different Finger (1140) depends on the family, the modification list and its ID
// box on the firmware, Delete and Modify on their ID boxes.
constexpr int kOpenedByMaster[] = {1137, 1138, 1139, 1142, 1141, 1136, 1133, 1135};
// These two are enabled only when ModificationControlsAvailable allows it for the module's family
// and firmware.
constexpr int kModificationControls[] = {1130, 1132};
// Leaving master mode disables every control that master mode opens, plus 1140, the modification
// pair, and 1131 and 1134. EnterMasterMode leaves 1131 and 1134 as they are.
constexpr int kClosedByLeaving[] = {1137, 1138, 1139, 1140, 1142, 1141, 1136, 1132, 1130, 1131, 1133, 1134, 1135};

}  // namespace

// Only one handler runs per answer. Deletion and registration answers are first offered to a
// running evaluation run.
void CDBManagement::OnReply(unsigned msg, const protocol::CPacket& reply) {
  switch (msg) {
    case kMsgDeleteUser:
      // An evaluation run deletes the users it enrolled; its own answers have no box.
      if (Main().m_evaluationRun.Running())
        Main().m_evaluationRun.OnDeleteReply(reply);
      else
        OnDeleteUser(reply);
      break;
    case kMsgDeleteAll: OnDeleteAll(reply); break;
    case kMsgSetAuthority: OnSetAuthority(reply); break;
    // Register answers from an evaluation run bypass OnRegisterUser, so they never touch m_watch
    // or the Authentication page.
    case kMsgRegisterUser:
      if (Main().m_evaluationRun.Running())
        Main().m_evaluationRun.OnEnrolReply(reply);
      else
        OnRegisterUser(reply);
      break;
    case kMsgRegisterFingers: OnRegisterFingers(reply); break;
    case kMsgModifyUser: OnModifyUser(reply); break;
    case kMsgGetUserList: OnGetUserList(reply); break;
    case kMsgGetMasterList: OnGetMasterList(reply); break;
    case kMsgUploadUser: OnUploadUser(reply); break;
    case kMsgDownloadUser: OnDownloadUser(reply); break;
    case kMsgEnterMaster: OnEnterMasterMode(reply); break;
    case kMsgLeaveMaster: OnLeaveMasterMode(reply); break;
    case kMsgSetMasterPassword: OnSetMasterPassword(reply); break;
    case kMsgDeleteMasterPassword: OnDeleteMasterPassword(reply); break;
    case kMsgReadCustomData: OnReadCustomData(reply); break;
    case kMsgWriteCustomData: OnWriteCustomData(reply); break;
    case kMsgDeleteCustomData: OnDeleteCustomData(reply); break;
    case kMsgGetLogData: OnGetLogData(reply); break;
    // These two only need a status line on success, with no box.
    case kMsgDeleteAllLogs:
    case kMsgSetOutput: OnQuietSuccess(reply); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------
// Shared endings

void CDBManagement::ReportOutcome(const protocol::CPacket& reply, int succeededId, int failedId) {
  // Only kOk and kFailed map to the caller's two strings, with the Information and Error icons.
  // Every other result goes to ReportResult.
  app::CQuorvelDlg& main = Main();
  switch (reply.Param1) {
    case kOk: main.ShowAndSetStatus(ui::LoadString(succeededId), ui::MessageIcon::Information); return;
    case kFailed: main.ShowAndSetStatus(ui::LoadString(failedId), ui::MessageIcon::Error); return;
    default: main.ReportResult(reply.Param1); return;
  }
}

// The count is written into the image page's info table. Refresh is then called so the new number
// is drawn.
void CDBManagement::SetUserCount(std::uint32_t users) {
  pages::CImageDlg& image = Main().m_imageDlg;
  image.m_info[pages::kInfoUsers] = std::to_string(users);
  image.Refresh();
}

// The purpose is stored before GetProgress is sent, so it is in place when the quality answer
// arrives.
void CDBManagement::AskQuality(int purpose) {
  Main().m_systemManagement.SetProgressPurpose(purpose);
  Main().PacketManager().GetProgress();
}

// The ID box is emptied, so Delete is disabled with it. Delete only makes sense with an ID in the
// box.
void CDBManagement::DeletionFinish(std::uint32_t users) {
  pages::CBasicDlg& auth = Main().m_basicDlg;
  auth.m_deletionId.clear();
  auth.Ctl(pages::kIdDelete).SetEnabled(false);
  auth.UpdateData(false);
  // The status line says how the deletion it announced ended.
  Main().ShowAndSetStatus(ui::LoadString(str::DeletionSucceeded), ui::MessageIcon::Information);
  SetUserCount(users);
}

// users is the register answer's Param2, the module's new user count. An unwatched registration
// ends here with a box at once.
void CDBManagement::RegistrationSuccess(std::uint32_t users) {
  app::CQuorvelDlg& main = Main();
  SetUserCount(users);
  pages::CBasicDlg& auth = main.m_basicDlg;
  auth.m_registrationId.clear();
  auth.m_registrationPassword.clear();
  auth.UpdateData(false);
  if (m_watch == Watch::Registering) {
    // The box comes with the ID, once the list is read again: after the quality answer
    // that follows a two-scan registration, at once after a multi-finger one.
    main.SetStatusText(ui::LoadString(str::RegisterSucceeded) + " " + std::string(kTextReadingForId));
    m_watch = Watch::SucceededPending;
    // For other families the second list read waits until LineFreeAfterRegistration is called,
    // which finds m_watch still SucceededPending.
    if (main.m_moduleFamily == 4 || main.m_moduleFamily == 5) StartWatchRead();
    return;
  }
  main.ShowAndSetStatus(ui::LoadString(str::RegisterSucceeded), ui::MessageIcon::Information);
}

// A watched registration runs in this order. Before starts the first list read. WatchListAnswer
// stores the IDs, sets Registering and calls Register. Success moves to SucceededPending.
// StartWatchRead then moves to After for the second read. The reset keeps the IDs of an earlier
// run from being compared.
void CDBManagement::StartWatchedRegistration() {
  app::CQuorvelDlg& main = Main();
  m_watch = Watch::Before;
  m_idsBefore.reset();
  main.SetStatusText(kTextReadingBeforeRegister);
  StartWatchRead();
}

// Does nothing unless a watched registration succeeded and its second read has not started yet.
void CDBManagement::LineFreeAfterRegistration() {
  if (m_watch == Watch::SucceededPending) StartWatchRead();
}

void CDBManagement::StartWatchRead() {
  app::CQuorvelDlg& main = Main();
  // The second read is marked After here. The first read of StartWatchedRegistration leaves
  // m_watch at Before.
  if (m_watch == Watch::SucceededPending) m_watch = Watch::After;
  BeginTransfer(Transfer::List);
  m_userList = {};
  // This purpose makes OnGetUserList hand every packet of this read to WatchListAnswer and not to
  // the DataBase page. BeginTransfer has left m_listShown false, so the read shows no busy row of
  // its own.
  main.m_dbDlg.m_listPurpose = pages::kListPurposeRegistrationWatch;
  main.PacketManager().GetUserList(0, 0);
}

// Cuts the buffer into fixed-length IDs. Each ID ends at its first zero byte or at the ID length.
// For example, with length 4, the bytes A B 0 0 C D E F give "AB" and "CDEF". A trailing part
// shorter than one ID is dropped, and an ID length of 0 gives no IDs.
std::vector<std::string> CDBManagement::ListedIds(const ListBuffer& list) const {
  const std::size_t idLength = Main().m_dbDlg.IdLength();
  std::vector<std::string> ids;
  for (std::size_t at = 0; idLength > 0 && at + idLength <= list.bytes.size(); at += idLength) {
    std::string id;
    for (std::size_t i = at; i < at + idLength && list.bytes[i] != 0; ++i) {
      const auto c = static_cast<char>(list.bytes[i]);
      // A damaged ID cannot break the status line.
      id += c >= 0x20 && c < 0x7F ? c : '?';
    }
    ids.push_back(std::move(id));
  }
  return ids;
}

void CDBManagement::WatchListAnswer(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  // The answer to a read the connection's end already closed.
  if (m_transfer != Transfer::List || (m_watch != Watch::Before && m_watch != Watch::After)) return;
  std::optional<std::vector<std::string>> ids;
  // A refused read leaves ids empty, and the registration or the naming goes on without it.
  if (reply.Param1 == kOk) {
    if (!TakeListPacket(m_userList, reply, false)) return;  // the next packet is asked for
    ids = ListedIds(m_userList);
  }
  m_userList = {};
  EndTransfer(Transfer::List);
  main.m_dbDlg.m_listPurpose = 0;
  if (m_watch == Watch::Before) {
    // A refused list does not stop the registration; only its ID goes unnamed.
    m_idsBefore = std::move(ids);
    m_watch = Watch::Registering;
    main.m_basicDlg.Register();
    return;
  }
  // This is the second read, and the watch is over whatever it found.
  m_watch = Watch::None;
  std::string text = ui::LoadString(str::RegisterSucceeded) + " ";
  std::vector<std::string> added;
  // A new ID is one in the second list that is missing from the first. For example, before {1, 2}
  // and after {1, 2, 7} gives the single ID 7.
  if (ids && m_idsBefore)
    for (const std::string& id : *ids)
      if (std::find(m_idsBefore->begin(), m_idsBefore->end(), id) == m_idsBefore->end()) added.push_back(id);
  // Only exactly one new ID can be named. No new ID, or two or more, gives the count text below.
  if (added.size() == 1) {
    text += "The module assigned ID " + added.front() + ".";
  } else if (!ids || !m_idsBefore) {
    text += "The assigned ID is not known: the module did not give its user list (result " +
            std::to_string(reply.Param1) + ").";
  } else {
    text += "The assigned ID is not known: the user list shows " + std::to_string(added.size()) + " new IDs.";
  }
  m_idsBefore.reset();
  main.ShowAndSetStatus(text, ui::MessageIcon::Information);
}

// Unlike DeletionFinish, this ends with a message box and leaves the status line as it is.
void CDBManagement::ModificationFinish(int stringId) {
  pages::CBasicDlg& auth = Main().m_basicDlg;
  auth.m_modificationIdText.clear();
  auth.Ctl(pages::kIdModify).SetEnabled(false);
  auth.UpdateData(false);
  ui::MessageBox(ui::LoadString(stringId), ui::MessageIcon::Information);
}

// The registration step is marked as ended before the progress request goes out, under the
// registration purpose.
void CDBManagement::EndRegistration() {
  Main().m_systemManagement.SetProgressPurpose(kPurposeRegistration);
  Main().m_basicDlg.m_registrationStep = kRegistrationEnded;
  Main().PacketManager().GetProgress();
}

// ---------------------------------------------------------------------------------------
// Deletions and authority

void CDBManagement::OnDeleteUser(const protocol::CPacket& reply) {
  // m_deletionFlag 1 means a row-by-row deletion of the DataBase page's checked rows. Otherwise it
  // is a single deletion from the Authentication page's ID box. Param2 of an OK answer is the
  // module's user count.
  app::CQuorvelDlg& main = Main();
  pages::CDbDlg& db = main.m_dbDlg;
  switch (reply.Param1) {
    case kOk:
      if (db.m_deletionFlag == 1) {
        // A deletion of the DataBase page's checked rows: the next row, or the end.
        --db.m_remainingDeletions;
        // Progress is the number of rows done. For example, with 5 rows, the first OK leaves 4
        // remaining and shows 1.
        main.Progress(main.BusyTotal() - db.m_remainingDeletions);
        // Cancel is checked only while rows remain. The answer for the last row always finishes
        // normally.
        if (db.m_remainingDeletions >= 1 && m_cancelRequested) {
          RowChangesCancelled("Deleting users cancelled: ", " users were deleted.");
          SetUserCount(reply.Param2);
          db.m_deletionFlag = 0;
          db.m_remainingDeletions = 0;
          db.GetList();
          return;
        }
        // DeleteNext looks for the next checked row from the given one. When it sends nothing, the
        // deletion is over.
        if (db.m_remainingDeletions >= 1 && db.DeleteNext(db.m_deletingRow + 1)) return;
        EndTransfer(Transfer::RowChanges);
        DeletionFinish(reply.Param2);
        main.SetStatusText(ui::LoadString(str::DeletionSucceeded));
        db.m_deletionFlag = 0;
        db.GetList();
      } else {
        DeletionFinish(reply.Param2);
      }
      return;
    case kFailed: main.ShowAndSetStatus(ui::LoadString(str::DeletionFailed), ui::MessageIcon::Error); break;
    case kCanceled:
      main.ShowAndSetStatus(ui::LoadString(str::Canceled), ui::MessageIcon::Information);
      break;
    default: main.ReportResult(reply.Param1); break;
  }
  // A deletion of the DataBase page's rows that ends early has deleted the rows before it:
  // the list is read again so that it shows what the module holds.
  EndTransfer(Transfer::RowChanges);
  // Only a row-by-row deletion needs its counters reset and the list read again. A failed single
  // deletion leaves the ID box as it was.
  if (db.m_deletionFlag == 1) {
    db.m_deletionFlag = 0;
    db.m_remainingDeletions = 0;
    db.GetList();
  }
}

// The busy row counts rows. Its cancel button calls RequestCancel, and the next OK answer checks
// m_cancelRequested.
void CDBManagement::ShowRowChangesBusy(bool deleting, int rows) {
  Main().BeginBusy(app::CQuorvelDlg::Transfer::RowChanges,
                   deleting ? "Deleting users" : "Changing the authority of users", rows, [this] { RequestCancel(); });
}

// The done and total counts are read before EndTransfer ends the busy row. For example, the text
// could be "Deleting users cancelled: 3 of 10 users were deleted."
void CDBManagement::RowChangesCancelled(std::string_view what, std::string_view done) {
  app::CQuorvelDlg& main = Main();
  const std::string text = std::string(what) + std::to_string(main.BusyDone()) + " of " +
                           std::to_string(main.BusyTotal()) + std::string(done);
  EndTransfer(Transfer::RowChanges);
  main.SetStatusText(text);
}

// Param2 of an OK answer is the new user count. The list is read again only when the DataBase
// page's deletion flag is set. This handler leaves the flag unchanged.
void CDBManagement::OnDeleteAll(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  switch (reply.Param1) {
    case kOk:
      ui::MessageBox(ui::LoadString(str::DeletionSucceeded), ui::MessageIcon::Information);
      SetUserCount(reply.Param2);
      if (main.m_dbDlg.m_deletionFlag != 0) {
        main.SetStatusText(ui::LoadString(str::DeletionSucceeded));
        main.m_dbDlg.GetList();
      }
      break;
    case kFailed: main.ShowAndSetStatus(ui::LoadString(str::DeletionFailed), ui::MessageIcon::Error); break;
    case kCanceled:
      main.ShowAndSetStatus(ui::LoadString(str::Canceled), ui::MessageIcon::Information);
      break;
    default: main.ReportResult(reply.Param1); break;
  }
}

void CDBManagement::OnSetAuthority(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  pages::CDbDlg& db = main.m_dbDlg;
  switch (reply.Param1) {
    case kOk: {
      --db.m_remainingAuthorityChanges;
      // Counted as in OnDeleteUser: total minus the changes that remain.
      main.Progress(main.BusyTotal() - db.m_remainingAuthorityChanges);
      if (db.m_remainingAuthorityChanges > 0 && m_cancelRequested) {
        // The rows changed so far are not marked one by one: the list is read again.
        RowChangesCancelled("Changing the authority cancelled: ", " users were changed.");
        db.m_remainingAuthorityChanges = 0;
        if (db.IsCreated()) db.GetList();
        return;
      }
      // ChangeNext sends the next checked row's change from the given row on. When it sends
      // nothing, the change is over.
      if (db.m_remainingAuthorityChanges > 0 && db.ChangeNext(db.m_changingRow + 1)) return;
      EndTransfer(Transfer::RowChanges);
      if (!db.IsCreated()) return;
      // Once the list is complete, only the checked rows are rewritten. Column 2 shows MASTER or
      // USER according to m_grantMaster, without a new read.
      ui::Control& list = db.Ctl(pages::kIdDbList);
      for (int row = 0; row < list.RowCount(); ++row)
        if (list.RowChecked(row)) list.SetCell(row, 2, db.m_grantMaster != 0 ? "MASTER" : "USER");
      return;
    }
    case kFailed:
      main.ShowAndSetStatus(ui::LoadString(str::CannotChangeMasterAuthority), ui::MessageIcon::Error);
      break;
    default: main.ReportResult(reply.Param1); break;
  }
  // The rows changed before the failure are not marked: the list is read again.
  EndTransfer(Transfer::RowChanges);
  db.m_remainingAuthorityChanges = 0;
  if (db.IsCreated()) db.GetList();
}

// ---------------------------------------------------------------------------------------
// Registration and modification

void CDBManagement::OnRegisterUser(const protocol::CPacket& reply) {
  // A cancel only reports. A failure or a different fingerprint also calls EndRegistration, which
  // closes the scan steps.
  app::CQuorvelDlg& main = Main();
  // A registration that did not succeed has no new ID to name.
  if (reply.Param1 != kOk && m_watch == Watch::Registering) m_watch = Watch::None;
  pages::CBasicDlg& auth = main.m_basicDlg;
  switch (reply.Param1) {
    case kOk:
      // With two templates, a nonzero Param2 is the user count of a finished registration. The
      // step still advances and quality is still asked. A zero Param2 means more scans are due.
      if (main.m_templateCount == 2) {
        if (reply.Param2 != 0) {
          RegistrationSuccess(reply.Param2);
          ++auth.m_registrationStep;
        }
        AskQuality(kPurposeRegistration);
        return;
      }
      // With another template count, steps 1 to 3 ask quality before the next scan, and step 4 is
      // the last one. Any other step, such as kRegistrationEnded, continues nothing.
      switch (auth.m_registrationStep) {
        case 1:
        case 2:
        case 3: AskQuality(kPurposeRegistration); return;
        case 4:
          RegistrationSuccess(reply.Param2);
          AskQuality(kPurposeRegistration);
          return;
        default: return;
      }
    case kFailed:
      main.ShowAndSetStatus(ui::LoadString(str::RegisterFailed), ui::MessageIcon::Error);
      EndRegistration();
      return;
    case kCanceled:
      main.ShowAndSetStatus(ui::LoadString(str::Canceled), ui::MessageIcon::Information);
      return;
    case kDifferentFingerprint:
      main.ReportResult(reply.Param1);
      EndRegistration();
      return;
    default: main.ReportResult(reply.Param1); return;
  }
}

void CDBManagement::OnRegisterFingers(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  // A registration that did not succeed has no new ID to name.
  if (reply.Param1 != kOk && m_watch == Watch::Registering) m_watch = Watch::None;
  switch (reply.Param1) {
    case kOk:
      // A zero Param2 means more fingers are due. Quality is asked under the finger purpose. A
      // nonzero Param2 is the user count of the finished registration.
      if (reply.Param2 != 0) RegistrationSuccess(reply.Param2);
      else AskQuality(kPurposeFingerRegistration);
      return;
    case kFailed:
      main.ShowAndSetStatus(ui::LoadString(str::RegisterFailed), ui::MessageIcon::Error);
      EndRegistration();
      return;
    case kCanceled:
      main.ShowAndSetStatus(ui::LoadString(str::Canceled), ui::MessageIcon::Information);
      return;
    case kDifferentFingerprint:
      main.ReportResult(reply.Param1);
      EndRegistration();
      return;
    default: main.ReportResult(reply.Param1); return;
  }
}

void CDBManagement::SendSecondTemplate(int code) {
  app::CQuorvelDlg& main = Main();
  pages::CBasicDlg& auth = main.m_basicDlg;
  std::vector<std::uint8_t> templ;
  // The template shares the data area with the ID, so its room is the area minus this product's ID
  // length.
  const std::size_t room = protocol::kDataAreaSize - packets::IdLengthForProduct(main.m_productCode);
  // A second file not chosen, or one that cannot be sent, ends the modification.
  if (!auth.ChooseTemplateFile(room, templ)) return;
  // The step sent is stored so that OnModifyUser can tell what its next answer finishes.
  auth.m_modificationCode = code;
  main.PacketManager().ModifyUser(static_cast<std::uint32_t>(code), static_cast<std::uint32_t>(auth.m_modificationType),
                                  auth.m_modificationId, "", templ, 0);
}

void CDBManagement::OnModifyUser(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  pages::CBasicDlg& auth = main.m_basicDlg;
  // The code of the step being answered is read before a failure resets it to kModificationEnded.
  const int code = auth.m_modificationCode;
  // A step the module did not do ends the conversation, as a failed registration scan
  // does: the quality answer must not go on to the next scan.
  if (reply.Param1 != kOk) auth.m_modificationCode = kModificationEnded;
  switch (reply.Param1) {
    case kOk:
      // Codes 1 to 3 finish in one step. Codes 16 and 19 are the first file of a two-file change:
      // for example, type 3 with code 16 sends the second file as 17, and any other type sends it
      // as 18. Codes 32 to 37 go through quality answers.
      switch (code) {
        case 1: ModificationFinish(str::AuthorityModified); return;
        case 2: ModificationFinish(str::PasswordModified); return;
        case 3: ModificationFinish(str::SecurityLevelModified); return;
        case 16: SendSecondTemplate(auth.m_modificationType == 3 ? 17 : 18); return;
        case 19: SendSecondTemplate(auth.m_modificationType == 5 ? 20 : 21); return;
        case 17:
        case 18:
        case 20:
        case 21: ModificationFinish(str::TemplateModified); return;
        case 33:
        case 34:
        case 36:
        case 37:
          ModificationFinish(str::TemplateModified);
          AskQuality(kPurposeModification);
          return;
        // These codes need a further scan, so the quality answer continues the modification.
        case 32:
        case 35: AskQuality(kPurposeModification); return;
        default: return;
      }
    case kFailed:
      main.ShowAndSetStatus(ui::LoadString(str::ModificationFailed), ui::MessageIcon::Error);
      main.m_systemManagement.SetProgressPurpose(kPurposeModification);
      // Only the scan-based codes 32 to 37 wait for a quality answer, so only they ask for one to
      // close the step.
      if (code >= 32 && code <= 37) main.PacketManager().GetProgress();
      return;
    case kCanceled:
      main.ShowAndSetStatus(ui::LoadString(str::Canceled), ui::MessageIcon::Information);
      return;
    default: main.ReportResult(reply.Param1); return;
  }
}

// ---------------------------------------------------------------------------------------
// User and master lists, downloads and uploads

bool CDBManagement::AppendListPacket(ListBuffer& list, const protocol::CPacket& reply) {
  // Param2 holds the packet index in bits 8 to 15 and the last index in bits 0 to 7. For example,
  // 0x0102 is packet 1 of the indexes 0 to 2, three packets in all.
  const int packet = static_cast<int>((reply.Param2 >> 8) & 0xFF);
  const int last = static_cast<int>(reply.Param2 & 0xFF);
  // Packet 0 starts the list again, throwing away anything half read, and reserves one share for
  // each announced packet.
  if (packet == 0) {
    list.bytes.clear();
    list.bytes.reserve(static_cast<std::size_t>(last + 1) * kListPacketShare);
    list.count = 0;
    list.nextPacket = 0;
    list.lastPacket = last;
    // Now the number of packets is known: the status row counts them.
    if (m_transfer == Transfer::List && m_listShown) {
      const bool masters = &list == &m_masterList;
      app::CQuorvelDlg& main = Main();
      main.BeginBusy(app::CQuorvelDlg::Transfer::UserList,
                     masters ? "Reading the master list, packet" : "Reading the user list, packet", last + 1,
                     [this] { RequestCancel(); });
    }
  }
  // A packet out of turn, or beyond the last one announced, adds nothing.
  if (list.lastPacket < 0 || packet != list.nextPacket || packet > list.lastPacket) return false;
  // The turn advances even when the packet carries fewer than four bytes, in which case it adds no
  // IDs.
  ++list.nextPacket;
  const std::size_t idLength = Main().m_dbDlg.IdLength();
  const std::size_t size = reply.ValidDataSize();
  if (size >= kListHeaderBytes) {
    // Two header bytes, high byte first. For example, 0x01 and 0x2C announce 300 IDs.
    const std::size_t announced = static_cast<std::size_t>(reply.Data[0]) << 8 | reply.Data[1];
    // What the packet really carries, and no more than its share of the buffer.
    const std::size_t ids = std::min({announced, (size - kListHeaderBytes) / idLength, kListPacketShare / idLength});
    // With 11-byte IDs, an announced 300 in a packet carrying 3300 ID bytes is cut to 256 by the
    // share.
    list.bytes.insert(list.bytes.end(), reply.Data.begin() + kListHeaderBytes,
                      reply.Data.begin() + static_cast<std::ptrdiff_t>(kListHeaderBytes + ids * idLength));
    list.count += static_cast<int>(ids);
  }
  // True only once the last announced packet has been appended.
  return packet == list.lastPacket;
}

// True only for kOk. Every other result has already been reported here, so the caller only ends
// its transfer.
bool CDBManagement::ListAnswered(const protocol::CPacket& reply, int failedTextId) {
  app::CQuorvelDlg& main = Main();
  switch (reply.Param1) {
    case kOk: return true;
    case kFailed: main.ShowAndSetStatus(ui::LoadString(failedTextId), ui::MessageIcon::Error); return false;
    case kCanceled:
      main.ShowAndSetStatus(ui::LoadString(str::Canceled), ui::MessageIcon::Information);
      return false;
    default: main.ReportResult(reply.Param1); return false;
  }
}

// Returns true when the whole list is in the buffer. Otherwise it cancels the read, or asks for
// the packet it expects, and returns false.
bool CDBManagement::TakeListPacket(ListBuffer& list, const protocol::CPacket& reply, bool masters) {
  app::CQuorvelDlg& main = Main();
  const bool complete = AppendListPacket(list, reply);
  // Progress counts packets. It is shown only for reads that opened a busy row.
  if (list.lastPacket >= 0 && m_listShown) main.Progress(list.nextPacket);
  if (complete) return true;
  // Cancel is checked only when packets remain, so a completed list is always kept.
  if (m_cancelRequested) {
    ListCancelled(list, masters);
    return false;
  }
  // The request names nextPacket. After an out-of-turn packet, the expected one is asked for
  // again.
  if (list.lastPacket >= 0 && list.nextPacket <= list.lastPacket) {
    const auto next = static_cast<std::uint32_t>(list.nextPacket);
    if (masters) Main().PacketManager().GetMasterList(0, next);
    else Main().PacketManager().GetUserList(0, next);
  }
  return false;
}

// m_listPurpose picks the reader. The registration watch takes its own reads. Purpose 0 is the
// DataBase page's list read, which goes on to the master list. Purpose 1 counts the users before
// downloading them all. Any other purpose only updates the user count.
void CDBManagement::OnGetUserList(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  pages::CDbDlg& db = main.m_dbDlg;
  if (db.m_listPurpose == pages::kListPurposeRegistrationWatch) {
    WatchListAnswer(reply);
    return;
  }
  if (!ListAnswered(reply, str::GetFingerprintListFailed)) {
    // The list read, or the download of all users it was to start, is over.
    if (db.m_listPurpose == 0) EndTransfer(Transfer::List);
    if (db.m_listPurpose == 1) EndTransfer(Transfer::Download);
    return;
  }
  // The first two data bytes are the user count, high byte first. Fewer bytes give 0.
  const int n = reply.ValidDataSize() >= 2 ? (reply.Data[0] << 8 | reply.Data[1]) : 0;
  switch (db.m_listPurpose) {
    case 0:
      // The answer to a read the user cancelled and that already ended.
      if (m_transfer != Transfer::List) return;
      // Returns false while packets remain: the next one is already requested, or the read was
      // cancelled.
      if (!TakeListPacket(m_userList, reply, false)) return;
      db.StoreUsers(m_userList.bytes, m_userList.count);
      m_userList = {};
      if (m_cancelRequested) {
        ListCancelled(m_masterList, true);
        return;
      }
      // The master list is read from packet 0 as a second read inside the same List transfer. A
      // cancel between the two reads is reported as a master-list cancel.
      main.PacketManager().GetMasterList(0, 0);
      return;
    case 1:
      if (m_transfer != Transfer::Download) return;
      if (m_cancelRequested) {
        DownloadCancelled();
        return;
      }
      // The download of all users is a new transfer counting n records. Its first request uses
      // mode 1, and OnDownloadUser switches to mode 2 for the rest.
      BeginDownload(n);
      m_downloadAllIndex = 0;
      m_downloadAllTotal = n;
      db.m_downloadMode = 1;
      if (n == 0) {
        DownloadComplete();
        return;
      }
      main.PacketManager().DownloadUser(1, files::DownloadType(db.Module(), db.m_templateFormat), "");
      return;
    // For any other purpose, only the count in the first answer is used.
    default: SetUserCount(static_cast<std::uint32_t>(n)); return;
  }
}

void CDBManagement::OnGetMasterList(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  pages::CDbDlg& db = main.m_dbDlg;
  // Dropped when no list read is open, for example after a cancel already ended it.
  if (m_transfer != Transfer::List) return;
  if (!ListAnswered(reply, str::GetMasterListFailed)) {
    EndTransfer(Transfer::List);
    return;
  }
  if (!TakeListPacket(m_masterList, reply, true)) return;
  EndTransfer(Transfer::List);
  // Only a complete master list reaches this point. The masters are stored and marked, and the
  // list is drawn only if the page exists.
  db.StoreMasters(m_masterList.bytes, m_masterList.count);
  m_masterList = {};
  db.MarkMasters();
  if (db.IsCreated()) db.FillList();
}

// One transfer at a time. A new one replaces the kind and clears its cancel request and busy-row
// flag.
void CDBManagement::BeginTransfer(Transfer kind) {
  m_transfer = kind;
  m_cancelRequested = false;
  m_listShown = false;
}

// The busy row starts with a count of 0. AppendListPacket restarts it with the packet count once
// packet 0 arrives.
void CDBManagement::ShowListBusy() {
  if (m_transfer != Transfer::List) return;
  m_listShown = true;
  Main().BeginBusy(app::CQuorvelDlg::Transfer::UserList, "Reading the user list", 0, [this] { RequestCancel(); });
}

void CDBManagement::EndTransfer(Transfer kind) {
  // A call for a kind that is not running does nothing. A late end of one transfer therefore
  // cannot close another transfer's busy row.
  if (m_transfer != kind || kind == Transfer::None) return;
  m_transfer = Transfer::None;
  m_cancelRequested = false;
  m_listShown = false;
  using Shown = app::CQuorvelDlg::Transfer;
  switch (kind) {
    case Transfer::None:
      return;
    case Transfer::List:
      Main().EndBusy(Shown::UserList);
      return;
    case Transfer::Download:
      Main().EndBusy(Shown::Download);
      return;
    case Transfer::Upload:
      Main().EndBusy(Shown::Upload);
      return;
    case Transfer::RowChanges:
      Main().EndBusy(Shown::RowChanges);
      return;
  }
}

void CDBManagement::ListCancelled(const ListBuffer& list, bool masters) {
  // For example, a cancel after two of five packets reports "2 of 5 packets were read".
  const std::string read = list.lastPacket >= 0 ? std::to_string(list.nextPacket) + " of " +
                                                      std::to_string(list.lastPacket + 1) + " packets were read"
                                                : "no packet was read";
  m_userList = {};
  m_masterList = {};
  EndTransfer(Transfer::List);
  Main().SetStatusText(std::string(masters ? "Reading the master list" : "Reading the user list") +
                       " cancelled: " + read + "; the list is not shown.");
}

void CDBManagement::BeginDownload(int total) {
  m_recordsSaved = 0;
  m_downloadDone = 0;
  // A negative count from the module is treated as 0.
  m_downloadTotal = std::max(0, total);
  m_downloadStopped = false;
  BeginTransfer(Transfer::Download);
  Main().BeginBusy(app::CQuorvelDlg::Transfer::Download, "Downloading users", m_downloadTotal,
                   [this] { RequestCancel(); });
}

void CDBManagement::BeginUpload(int total) {
  BeginTransfer(Transfer::Upload);
  Main().BeginBusy(app::CQuorvelDlg::Transfer::Upload, "Uploading users", total, [this] { RequestCancel(); });
}

void CDBManagement::DownloadCancelled() {
  const int saved = m_recordsSaved;
  const int total = m_downloadTotal;
  // The stop flag makes OnDownloadUser drop the answer to the request already sent.
  m_downloadStopped = true;
  EndTransfer(Transfer::Download);
  Main().SetStatusText("Download cancelled: " + std::to_string(saved) + " of " + std::to_string(total) +
                       (total == 1 ? " record saved." : " records saved."));
}

// Returns true when the record was saved or skipped for an ID that cannot name a file, so the
// download goes on. Returns false only after StopDownload.
bool CDBManagement::SaveRecord(std::span<const std::uint8_t> record) {
  app::CQuorvelDlg& main = Main();
  pages::CDbDlg& db = main.m_dbDlg;
  const std::string id = files::DownloadedRecordId(db.Module(), record);
  // The name comes from the module: it must never lead outside the records folder.
  if (!files::IsSafeRecordName(id)) {
    ui::MessageBox("A user whose ID cannot name a file was skipped (ID bytes: " +
                       (id.empty() ? std::string("none") : files::HexBytes(id)) + ").",
                   ui::MessageIcon::Error);
    return true;
  }
  std::string error;
  const std::string folder = db.RecordsFolder(error);
  // RecordsFolder gives an empty path on failure and fills error. No later record could be saved
  // either, so the download stops.
  if (folder.empty()) {
    StopDownload("Cannot save the records: " + error + ".");
    return false;
  }
  // The record is saved as <folder>/<ID>.rec. A second record with the same ID replaces the first.
  const std::string path = folder + "/" + id + ".rec";
  int errorNumber = 0;
  // A record holds the user's password and templates: the owner's alone, and a link planted
  // in the folder is replaced, never written through.
  if (files::WritePrivateFileReplacing(path, record, &errorNumber) != files::SaveStatus::Ok) {
    StopDownload("Cannot save the record " + path + ": " + std::strerror(errorNumber) + ".");
    return false;
  }
  ++m_recordsSaved;
  return true;
}

void CDBManagement::StopDownload(const std::string& why) {
  m_downloadStopped = true;
  EndTransfer(Transfer::Download);
  // For example, "2 records were" or "1 record was", counted before the stop.
  const std::string saved = std::to_string(m_recordsSaved) + (m_recordsSaved == 1 ? " record was" : " records were");
  Main().ShowAndSetStatus(why + " The download stopped; " + saved + " saved.", ui::MessageIcon::Error);
}

void CDBManagement::DownloadComplete() {
  app::CQuorvelDlg& main = Main();
  EndTransfer(Transfer::Download);
  std::string error;
  const std::string folder = main.m_dbDlg.RecordsFolder(error);
  main.ShowAndSetStatus(ui::LoadString(str::DbDownloadComplete) + (folder.empty() ? "" : " (" + folder + ")"),
                        ui::MessageIcon::Information);
}

// m_downloadMode 0 downloads the DataBase page's selected rows one by one. Mode 1 is the first
// answer of a download of all users and mode 2 is the rest. Any other mode only saves what
// arrives.
void CDBManagement::OnDownloadUser(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  pages::CDbDlg& db = main.m_dbDlg;
  // After a failed write the download is over: the answer to the request that went out
  // before the write is dropped, so the user hears of the failure once.
  if (m_downloadStopped) return;
  if (reply.Param1 != kOk) {
    EndTransfer(Transfer::Download);
    main.ReportResult(reply.Param1);
    return;
  }
  // The next request goes out before this record is written, so the module sends the next
  // record while the file reaches the disk. A failure box gates the loop, so the next reply
  // waits in the ring until the box is closed.
  const std::vector<std::uint8_t> record(reply.Data.begin(),
                                         reply.Data.begin() + static_cast<std::ptrdiff_t>(reply.ValidDataSize()));
  // Progress counts answers, including records later skipped.
  ++m_downloadDone;
  main.Progress(m_downloadDone);
  // Cancelled before the last record: the record that came is still saved, and nothing
  // more is asked.
  if (m_cancelRequested && db.m_downloadMode <= 2 && m_downloadDone < m_downloadTotal) {
    // If the save fails, StopDownload has already reported. DownloadCancelled is not called, so
    // the user sees the failure once.
    if (SaveRecord(record)) DownloadCancelled();
    return;
  }
  bool more = false;
  // more is settled, and the next request sent, before SaveRecord runs.
  switch (db.m_downloadMode) {
    case 0:
      // DownloadNext is tried only while rows remain, and sends the next selected row from the
      // given one on.
      more = --db.m_remainingDownloads > 0 && db.DownloadNext(db.m_downloadingRow + 1);
      break;
    case 1:
    case 2:
      // For example, with 3 users the third answer raises the index to 3, so no more are asked and
      // the download completes after the save.
      more = ++m_downloadAllIndex < m_downloadAllTotal;
      if (more) {
        db.m_downloadMode = 2;
        main.PacketManager().DownloadUser(2, files::DownloadType(db.Module(), db.m_templateFormat), "");
      }
      break;
    default:
      SaveRecord(record);
      return;
  }
  // A failed save has already stopped the download, so completion is reported only after a saved
  // or skipped last record.
  if (SaveRecord(record) && !more) DownloadComplete();
}

// The popup progress is closed on every ending: failure, cancel and completion.
void CDBManagement::OnUploadUser(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  pages::CDbDlg& db = main.m_dbDlg;
  if (reply.Param1 != kOk) {
    EndTransfer(Transfer::Upload);
    main.m_popupProgress.Close();
    main.ReportResult(reply.Param1);
    return;
  }
  // m_uploadsSent is the number of records sent so far. Cancel is checked only while rows remain,
  // so the last answer always completes.
  main.Progress(db.m_uploadsSent);
  if (m_cancelRequested && db.m_uploadsSent < db.m_uploadRows) {
    // The records sent so far stay in the module: say how many, and count its users again.
    EndTransfer(Transfer::Upload);
    main.m_popupProgress.Close();
    main.SetStatusText("Upload cancelled: " + std::to_string(db.m_uploadsSent) + " of " +
                       std::to_string(db.m_uploadRows) + " records were sent.");
    db.RefreshUserCount();
    return;
  }
  if (db.m_uploadsSent < db.m_uploadRows) {
    // UploadNext sends the next row from the given one on.
    db.UploadNext(db.m_uploadingRow + 1);
    return;
  }
  EndTransfer(Transfer::Upload);
  main.m_popupProgress.Close();
  main.ShowAndSetStatus(ui::LoadString(str::UploadComplete), ui::MessageIcon::Information);
  db.RefreshUserCount();
}

// ---------------------------------------------------------------------------------------
// Master mode

void CDBManagement::EnterMasterMode() {
  // m_master 1 marks master mode for the rest of the tool. Both the Authentication page and the
  // image page switch their master buttons to the leave text.
  app::CQuorvelDlg& main = Main();
  main.m_master = 1;
  pages::CBasicDlg& auth = main.m_basicDlg;
  auth.Ctl(pages::kIdMasterMode).SetText(ui::LoadString(str::LeaveMasterMode));
  for (int id : kOpenedByMaster) auth.Ctl(id).SetEnabled(true);
  // The modification pair is set on every entry, so a module without the firmware gets it disabled
  // even after an earlier one enabled it.
  const bool modification = ModificationControlsAvailable(main.m_moduleFamily, main.m_firmwareVersion);
  for (int id : kModificationControls) auth.Ctl(id).SetEnabled(modification);
  main.m_imageDlg.Ctl(pages::kIdMaster).SetText(ui::LoadString(str::LeaveMaster));
  main.m_imageDlg.Ctl(pages::kIdUserRegister).SetEnabled(true);
  main.m_imageDlg.Ctl(pages::kIdDeleteUser).SetEnabled(true);
  main.SetStatusText(ui::LoadString(str::EnterMasterSucceeded));
  // Different Finger stays disabled for families 4 and 5, the same families whose registration
  // reads its list at once.
  auth.Ctl(pages::kIdDifferentFinger).SetEnabled(main.m_moduleFamily != 4 && main.m_moduleFamily != 5);
  main.m_lineSwitch.OnMasterEntered();
  main.m_evaluationRun.OnMasterEntered();
}

void CDBManagement::OnEnterMasterMode(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  // A query failure is not reported. The user is asked for credentials, and the line switch hears
  // false only when no request went out.
  if (reply.Param2 == kMasterQuery) {
    if (reply.Param1 == kOk) EnterMasterMode();
    else if (!AskCredentials()) main.m_lineSwitch.OnMasterNotEntered(false);
    return;
  }
  switch (reply.Param1) {
    case kOk: EnterMasterMode(); return;
    case kFailed: main.ShowAndSetStatus(ui::LoadString(str::EnterMasterFailed), ui::MessageIcon::Error); break;
    case kCanceled:
      main.ShowAndSetStatus(ui::LoadString(str::Canceled), ui::MessageIcon::Information);
      break;
    default: main.ReportResult(reply.Param1); break;
  }
  // Every result other than OK after a credentialed request reaches this point, and tells the line
  // switch true.
  main.m_lineSwitch.OnMasterNotEntered(true);
}

// Returns true once a request has gone out. Returns false when the user closes a prompt, or when
// the kind is none of the four.
bool CDBManagement::AskCredentials() {
  app::CQuorvelDlg& main = Main();
  pages::CBasicDlg& auth = main.m_basicDlg;
  packets::CPacketManagerWnd& pm = main.PacketManager();
  std::string id, password;
  // A fingerprint needs only the ID. A password needs an ID and a password. The device password
  // needs no ID. A template needs an ID and a template file.
  switch (auth.MasterAuthorityKind()) {
    case kByFingerprint:
      if (!auth.AskText(str::InputId, false, auth.IdInputLimit(), id)) return false;
      pm.EnterMasterMode(kByFingerprint, id, "", {});
      return true;
    case kByPassword:
      if (!auth.AskText(str::InputId, false, auth.IdInputLimit(), id)) return false;
      if (!auth.AskText(str::InputPassword, true, auth.PasswordInputLimit(), password)) return false;
      pm.EnterMasterMode(kByPassword, id, password, {});
      return true;
    case kByDevicePassword:
      if (!auth.AskText(str::InputPassword, true, kDevicePasswordLimit, password)) return false;
      pm.EnterMasterMode(kByDevicePassword, "", password, {});
      return true;
    case kByTemplate: {
      if (!auth.AskText(str::InputId, false, auth.IdInputLimit(), id)) return false;
      std::vector<std::uint8_t> templ;
      // As in SendSecondTemplate, the template has to fit beside the ID in the data area.
      const std::size_t room = protocol::kDataAreaSize - packets::IdLengthForProduct(main.m_productCode);
      if (!auth.ChooseTemplateFile(room, templ)) return false;
      pm.EnterMasterMode(kByTemplate, id, "", templ);
      return true;
    }
    default: return false;
  }
}

void CDBManagement::OnLeaveMasterMode(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  // A refused leave keeps master mode and every control as they were.
  if (reply.Param1 != kOk) {
    main.ReportResult(reply.Param1);
    return;
  }
  main.m_master = 0;
  pages::CBasicDlg& auth = main.m_basicDlg;
  auth.Ctl(pages::kIdMasterMode).SetText(ui::LoadString(str::EnterMasterMode));
  for (int id : kClosedByLeaving) auth.Ctl(id).SetEnabled(false);
  main.m_imageDlg.Ctl(pages::kIdMaster).SetText(ui::LoadString(str::EnterMaster));
  main.m_imageDlg.Ctl(pages::kIdUserRegister).SetEnabled(false);
  main.m_imageDlg.Ctl(pages::kIdDeleteUser).SetEnabled(false);
  main.SetStatusText(ui::LoadString(str::LeaveMasterSucceeded));
}

// Only success clears both password boxes. The page is redrawn only if it exists.
void CDBManagement::OnSetMasterPassword(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  switch (reply.Param1) {
    case kOk: {
      pages::CSystemDlg& config = main.m_systemDlg;
      config.m_newPassword.clear();
      config.m_confirmPassword.clear();
      main.ShowAndSetStatus(ui::LoadString(str::SetMasterPasswordSucceeded), ui::MessageIcon::Information);
      if (config.IsCreated()) config.UpdateData(false);
      break;
    }
    case kFailed:
      main.ShowAndSetStatus(ui::LoadString(str::SetMasterPasswordFailed), ui::MessageIcon::Error);
      break;
    default: main.ReportResult(reply.Param1); break;
  }
}

void CDBManagement::OnDeleteMasterPassword(const protocol::CPacket& reply) {
  ReportOutcome(reply, str::DeleteMasterPasswordSucceeded, str::DeleteMasterPasswordFailed);
}

}  // namespace services

namespace services {

// ---------------------------------------------------------------------------------------
// Custom data and the event log

void CDBManagement::OnReadCustomData(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  // When EndCustomData returns true, this answer is dropped.
  if (main.m_userDlg.EndCustomData()) return;
  switch (reply.Param1) {
    case kOk: {
      pages::CUserDlg& page = main.m_userDlg;
      if (!page.IsCreated()) return;
      page.m_readData.clear();
      page.UpdateData(false);
      // The area holds text: it ends at its first zero byte. Never more than arrived.
      const std::size_t size = std::min<std::size_t>(reply.Param2, reply.ValidDataSize());
      const auto* bytes = reinterpret_cast<const char*>(reply.Data.data());
      page.m_readData.assign(bytes, std::find(bytes, bytes + size, '\0'));
      page.UpdateData(false);
      return;
    }
    case kFailed: main.ShowAndSetStatus(ui::LoadString(str::ReadCustomDataFailed), ui::MessageIcon::Information); return;
    default: main.ReportResult(reply.Param1); return;
  }
}

void CDBManagement::OnWriteCustomData(const protocol::CPacket& reply) {
  // The custom-data step is ended whatever the result, before the outcome is shown.
  Main().m_userDlg.EndCustomData();
  ReportOutcome(reply, str::WriteCustomDataSucceeded, str::WriteCustomDataFailed);
}

void CDBManagement::OnDeleteCustomData(const protocol::CPacket& reply) {
  ReportOutcome(reply, str::DeleteCustomBlockSucceeded, str::DeleteCustomBlockFailed);
}

void CDBManagement::OnGetLogData(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  pages::CUserDlg& page = main.m_userDlg;
  // Only the packet asked for counts: a late answer to a request sent again, or one for
  // no read at all, would put records twice or out of order into the store.
  if (!main.PacketManager().AcceptBlockReply(reply)) return;
  // However this answer ends, the status row shows the read only while a packet is awaited.
  struct EndWhenOver {
    // The destructor runs on every return below, failures included. The busy row closes whenever
    // the page no longer runs a log read.
    app::CQuorvelDlg& main;
    ~EndWhenOver() {
      if (!main.m_userDlg.LogReadRunning()) main.EndBusy(app::CQuorvelDlg::Transfer::LogRead);
    }
  } endWhenOver{main};
  switch (reply.Param1) {
    case kOk: break;
    case kFailed: main.ShowAndSetStatus(ui::LoadString(str::GetLogFailed), ui::MessageIcon::Error); return;
    case kCanceled:
      main.ShowAndSetStatus(ui::LoadString(str::Canceled), ui::MessageIcon::Information);
      return;
    default: main.ReportResult(reply.Param1); return;
  }
  // Packed as in AppendListPacket: the index in bits 8 to 15 and the last index in bits 0 to 7.
  const std::uint32_t index = (reply.Param2 >> 8) & 0xFF;
  const std::uint32_t last = reply.Param2 & 0xFF;
  // Packet 0 starts the store again, so a new read never adds to an old one.
  if (index == 0) page.ClearLogStore();
  if (reply.DataSize == 0) {
    main.ShowAndSetStatus(ui::LoadString(str::NoLogs), ui::MessageIcon::Error);
    return;
  }
  // The count is the module's word; only the records that arrived are taken.
  const std::size_t valid = reply.ValidDataSize();
  if (valid >= kLogHeaderBytes) {
    // The count comes from the first two header bytes, high byte first. AppendLogRecords receives
    // it together with only the valid bytes after the header.
    const std::size_t count = static_cast<std::size_t>(reply.Data[0]) << 8 | reply.Data[1];
    page.AppendLogRecords(std::span<const std::uint8_t>(reply.Data.data() + kLogHeaderBytes, valid - kLogHeaderBytes),
                          count);
  }
  // For example, index 1 of last 3 shows 2 of 4.
  if (index <= last) main.Progress(static_cast<int>(index) + 1, static_cast<int>(last) + 1);
  // Cancel applies only while packets remain, so the last packet is always saved.
  if (index < last && page.m_logCancelRequested) {
    // Nothing more is asked; what came stays on the page but is not saved as a log file.
    main.EndBusy(app::CQuorvelDlg::Transfer::LogRead,
                 "Log read cancelled after packet " + std::to_string(index + 1) + " of " + std::to_string(last + 1) +
                     ": " + std::to_string(page.LogRecordCount()) + " records were read and not saved.");
    return;
  }
  if (index < last) {
    const std::uint32_t type = main.PacketManager().LogDownloadType();
    // Only paged log types ask for the next packet. For other types the read ends here without
    // saving.
    if (packets::IsPagedLogType(type)) main.PacketManager().GetLogData(type, index + 1, 0);
    return;
  }
  if (index > last) {
    // A packet past the last one the module announced: the read cannot be trusted.
    main.ShowAndSetStatus(ui::LoadString(str::GetLogFailed), ui::MessageIcon::Error);
    return;
  }
  // The log file is written only after the last announced packet, and only if the page exists.
  if (page.IsCreated()) page.SaveLogFile();
}

// Success sets only the status line, with no box.
void CDBManagement::OnQuietSuccess(const protocol::CPacket& reply) {
  if (reply.Param1 == kOk) {
    Main().SetStatusText(ui::LoadString(str::Succeeded));
    return;
  }
  Main().ReportResult(reply.Param1);
}

}  // namespace services
