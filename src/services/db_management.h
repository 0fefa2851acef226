#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/service.h"

namespace services {

// Interprets the user-database replies: deletions, authority changes, the registration
// and modification conversations; and master mode: the query and the credential attempts
// of EnterMasterMode, LeaveMasterMode, and the device password's SetMasterPassword and
// DeleteMasterPassword; the custom data area and the event log read.
class CDBManagement : public Service {
 public:
  // Where the quick menu's registration watch is (see StartWatchedRegistration).
  enum class Watch { None, Before, Registering, SucceededPending, After };
  void OnReply(unsigned msg, const protocol::CPacket& reply) override;

  void OnDeleteUser(const protocol::CPacket& reply);
  void OnDeleteAll(const protocol::CPacket& reply);
  void OnSetAuthority(const protocol::CPacket& reply);
  void OnRegisterUser(const protocol::CPacket& reply);
  void OnRegisterFingers(const protocol::CPacket& reply);
  void OnModifyUser(const protocol::CPacket& reply);
  void OnGetUserList(const protocol::CPacket& reply);
  void OnGetMasterList(const protocol::CPacket& reply);
  void OnDownloadUser(const protocol::CPacket& reply);
  void OnUploadUser(const protocol::CPacket& reply);
  void OnEnterMasterMode(const protocol::CPacket& reply);
  void OnLeaveMasterMode(const protocol::CPacket& reply);
  void OnSetMasterPassword(const protocol::CPacket& reply);
  void OnDeleteMasterPassword(const protocol::CPacket& reply);
  void OnReadCustomData(const protocol::CPacket& reply);
  void OnWriteCustomData(const protocol::CPacket& reply);
  void OnDeleteCustomData(const protocol::CPacket& reply);
  void OnGetLogData(const protocol::CPacket& reply);
  // DeleteAllLogs and SetOutput: success in the status line, anything else reported.
  void OnQuietSuccess(const protocol::CPacket& reply);

  // A download of user records starts (checked rows or all users, `total` of them; 0 while
  // the module has not yet said how many): nothing saved yet, and answers are written again
  // after a download that a failed write stopped. The status row shows it with a Cancel.
  void BeginDownload(int total);
  // An upload of `total` records starts; the status row shows it with a Cancel.
  void BeginUpload(int total);

  // The DataBase page's conversations of several requests: reading the user and master
  // lists, downloading and uploading records, and deleting or changing the authority of
  // the checked rows one after another. At most one runs; it ends with its last answer,
  // its first failure, its cancel or the connection's end.
  enum class Transfer { None, List, Download, Upload, RowChanges };
  Transfer RunningTransfer() const { return m_transfer; }
  void BeginTransfer(Transfer kind);
  // Ends `kind` when it is the one running (a count-only list read after an upload, say,
  // ends nothing); its busy indicator goes with it.
  void EndTransfer(Transfer kind);
  // The connection ended: whatever ran is over.
  void ForgetTransfer() {
    m_watch = Watch::None;
    EndTransfer(m_transfer);
  }
  // The list read just begun shows in the status row, with a Cancel.
  void ShowListBusy();
  // The quick menu's User Register names the ID the module assigned. The module's answer
  // carries only the new user count, so the user list is read before the registration
  // starts and again once it succeeded; the one ID that was not there before is the new
  // user's. The registration starts when the first read ends (whatever it gave).
  void StartWatchedRegistration();
  // The answer that follows a registration's success arrived (its quality): the second
  // list read may go out now.
  void LineFreeAfterRegistration();

  // The user cancelled the list read, download or upload: nothing more is asked, and the
  // answer to the request already sent ends it (a downloaded record is still saved).
  void RequestCancel() { m_cancelRequested = true; }
  // The DataBase page's row changes show in the status row: "Deleting users 3 of 10" or
  // the authority changes, `rows` in all; Cancel stops after the request on the line.
  void ShowRowChangesBusy(bool deleting, int rows);

 private:
  // One list being paged in: the ID records received so far.
  struct ListBuffer {
    std::vector<std::uint8_t> bytes;
    int count = 0;
    int nextPacket = 0;
    int lastPacket = -1;  // -1: no list under way
  };
  // Appends one list packet; true when it was the last one.
  bool AppendListPacket(ListBuffer& list, const protocol::CPacket& reply);
  // The failure texts of a list answer; true when the answer carries a list packet.
  bool ListAnswered(const protocol::CPacket& reply, int failedTextId);
  // Appends one packet; true when the list is complete, else the next packet of the user
  // (or master) list is asked for.
  bool TakeListPacket(ListBuffer& list, const protocol::CPacket& reply, bool masters);
  void DownloadComplete();
  // Writes one downloaded record into the records folder. A user whose ID cannot name a
  // file is reported and skipped (true: the download goes on). A record that cannot be
  // written stops the download: one box names the path, the reason and the records saved
  // so far, and false is returned.
  bool SaveRecord(std::span<const std::uint8_t> record);
  void StopDownload(const std::string& why);

  // The list read of the registration watch: one packet, or its end.
  void WatchListAnswer(const protocol::CPacket& reply);
  void StartWatchRead();
  // The IDs of a complete user list, as text.
  std::vector<std::string> ListedIds(const ListBuffer& list) const;

  Watch m_watch = Watch::None;
  // The IDs before the registration; unset when that list could not be read.
  std::optional<std::vector<std::string>> m_idsBefore;

  ListBuffer m_userList;
  ListBuffer m_masterList;
  int m_downloadAllIndex = 0;
  int m_downloadAllTotal = 0;
  int m_recordsSaved = 0;
  // A write failed: the answer to the request already sent is neither written nor reported.
  bool m_downloadStopped = false;
  int m_downloadTotal = 0;
  int m_downloadDone = 0;
  // A row change stopped by Cancel: the status says how far it went.
  void RowChangesCancelled(std::string_view what, std::string_view done);
  bool m_cancelRequested = false;
  bool m_listShown = false;
  Transfer m_transfer = Transfer::None;
  // The list read was cancelled: says how far it got and ends it.
  void ListCancelled(const ListBuffer& list, bool masters);
  // The download was cancelled: says what was saved and ends it.
  void DownloadCancelled();
  // Shared endings of the conversations.
  void DeletionFinish(std::uint32_t users);
  void RegistrationSuccess(std::uint32_t users);
  void ModificationFinish(int stringId);
  void AskQuality(int purpose);
  // A failed or different-fingerprint scan ends the registration; its quality is still shown.
  void EndRegistration();
  void SetUserCount(std::uint32_t users);
  // A reply whose success and failure each have a text: box and status line, with the
  // information or error icon; any other result is reported by its code.
  void ReportOutcome(const protocol::CPacket& reply, int succeededId, int failedId);
  // The second template file of a modification from the host.
  void SendSecondTemplate(int code);
  // The module lets the user in: flag, captions and controls of both pages, status line.
  void EnterMasterMode();
  // The module wants credentials: asks for them by the chosen Master Authority kind and
  // sends the attempt. A popup or dialog that is not confirmed sends nothing.
  // Asks the credentials and sends them; false when the user gave none (nothing sent).
  bool AskCredentials();
};

}  // namespace services
