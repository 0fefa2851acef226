// The DataBase page with its answers: downloads into record files (where they go, how a
// failed write ends the download), multi-row deletions and authority changes that end
// early, and the end of an upload, as the user sees them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/main_window_fixture.h"
#include "widgets/popups.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using ui::MessageIcon;

constexpr std::uint32_t kEnterMaster = 0x2F;
constexpr std::uint32_t kGetUserList = 0x30;
constexpr std::uint32_t kDeleteUser = 0x22;
constexpr std::uint32_t kSetAuthority = 0x24;
constexpr std::uint32_t kUploadUser = 0x35;
constexpr std::uint32_t kDownloadUser = 0x36;
constexpr std::size_t kStandardLength = 844;  // product 54: family 3, 2 templates per user

class DatabasePage : public testsupport::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    // The folder name carries the process id, so test processes running side by side each get
    // their own records folder.
    folder = fs::temp_directory_path() / ("quorvel-db-" + std::to_string(::getpid()));
    // Anything left from an earlier run with the same id is cleared first, so Entries() sees only
    // what the test writes.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Every download in these tests saves its records here, since the page takes its destination
    // from this option.
    main->Options().recordsFolder = folder.string();
    // The page is connected and the enter-master reply is answered. The request queue and the
    // message boxes are then emptied, so each test counts only its own requests and boxes.
    ConnectModule();
    Receive(kEnterMaster, 1, 3);
    TakeSent();
    host.boxes.clear();
  }
  void TearDown() override {
    // The base fixture is torn down before the folder goes, so nothing it still does touches
    // deleted files.
    MainWindowFixture::TearDown();
    fs::remove_all(folder);
  }

  pages::CDbDlg& db() { return main->m_dbDlg; }
  ui::Control& list() { return db().Ctl(pages::kIdDbList); }
  // Device rows with these IDs, all checked.
  void Rows(std::initializer_list<const char*> ids) {
    for (const char* id : ids) {
      // Rows are appended after the existing ones: column 1 holds the ID, column 2 the fixed text
      // "USER".
      const int row = list().InsertRow(list().RowCount(), "");
      list().SetCell(row, 1, id);
      list().SetCell(row, 2, "USER");
      list().SetRowChecked(row, true);
    }
  }
  // The download popup answered with a scope (0 checked rows, 1 all users) and the old format.
  void AnswerDownloadPopup(int scope) {
    // The handler runs for every modal dialog. On the radio popup it picks the scope and the old
    // format first; any dialog then gets OK, so other confirmations pass too.
    host.modal = [scope](ui::Dialog& d) {
      if (d.TemplateId() == widgets::kDlgPopupRadio) {
        d.UserClick(scope == 0 ? widgets::kIdRadioSelected : widgets::kIdRadioAll);
        d.UserClick(widgets::kIdRadioOldFormat);
      }
      d.UserClick(ui::kIdOk);
    };
  }
  // A short-form record of the module for user `id`.
  static Bytes Record(const std::string& id, std::uint8_t fill) {
    // Byte 0 and bytes 1 to 11 are zeroed and the ID is copied in from byte 1; the rest keeps
    // `fill`. For "2" with 0x22, byte 1 is '2', bytes 2 to 11 are zero and bytes 12 to 843 are
    // 0x22.
    Bytes r(kStandardLength, fill);
    r[0] = 0;
    std::fill(r.begin() + 1, r.begin() + 12, 0);
    std::copy(id.begin(), id.end(), r.begin() + 1);
    return r;
  }
  // Each call is one module reply to the download command, carrying the record as its payload.
  void ReceiveRecord(const std::string& id, std::uint8_t fill) { Receive(kDownloadUser, 1, 1, Record(id, fill)); }
  std::string Path(const std::string& name) const { return (folder / name).string(); }
  Bytes ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    // The whole file is read as raw bytes, so it can be compared byte for byte with Record().
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before tests compare them with a
    // sorted list.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::uint32_t> SentCommands() {
    std::vector<std::uint32_t> out;
    // TakeSent drains the queue, so a second call returns only what was sent after the first.
    for (const auto& s : TakeSent()) out.push_back(s.command);
    return out;
  }

  fs::path folder;
};

// ---------------------------------------------------------------------------------------
// Downloads

TEST_F(DatabasePage, RecordsAreTheOwnersAloneAndAPlantedLinkIsReplaced) {
  // A symlink planted at 1.rec points to a file outside the downloads. If the page followed it,
  // the download would overwrite "keep".
  std::ofstream(Path("outside.txt")) << "keep";
  fs::create_symlink("outside.txt", Path("1.rec"));
  // 2.rec exists beforehand with mode 0644, to show that an existing record gets the owner-only
  // mode rather than keeping its old bits.
  std::ofstream(Path("2.rec")) << "old";
  ASSERT_EQ(::chmod(Path("2.rec").c_str(), 0644), 0);
  Rows({"1", "2"});
  AnswerDownloadPopup(0);
  db().UserClick(pages::kIdDownload);
  ReceiveRecord("1", 0x11);
  ReceiveRecord("2", 0x22);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "DB Downloading is completed!! (" + folder.string() + ")");

  // The link itself has been replaced by a regular file holding the record, and its target is
  // untouched.
  EXPECT_FALSE(fs::is_symlink(Path("1.rec")));
  EXPECT_EQ(ReadFile("1.rec"), Record("1", 0x11));
  EXPECT_EQ(ReadFile("2.rec"), Record("2", 0x22));
  std::ifstream outside(Path("outside.txt"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outside), {}), "keep");
  for (const char* name : {"1.rec", "2.rec"}) {
    struct stat st {};
    ASSERT_EQ(::stat(Path(name).c_str(), &st), 0);
    // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
    // sticky bits, so only 0600 passes.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
}

TEST_F(DatabasePage, AFailedWriteStopsTheDownloadWithOneBox) {
  // The reply to the request already sent when the write fails is neither written nor
  // reported; a later download starts afresh.
  const struct {
    int scope;          // 0 checked rows, 1 all users
    const char* block;  // a folder of this name stands where the record goes
    std::vector<const char*> written;
    std::string box;
  } cases[] = {
      {0,
       "2.rec",
       {"1.rec"},
       "Cannot save the record FOLDER/2.rec: Is a directory. The download stopped; 1 record was saved."},
      {1,
       "1.rec",
       {},
       "Cannot save the record FOLDER/1.rec: Is a directory. The download stopped; 0 records were saved."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    // Each case starts from an empty folder, with a directory planted under the record name that
    // must fail.
    fs::remove_all(folder);
    fs::create_directories(folder / c.block);
    list().DeleteAllRows();
    Rows({"1", "2", "3"});
    host.boxes.clear();
    AnswerDownloadPopup(c.scope);
    db().UserClick(pages::kIdDownload);
    // With scope 1 the page first asks the module for its user count. The count reply, here for
    // three users, is what starts the record requests.
    if (c.scope == 1) {
      EXPECT_EQ(SentCommands(), std::vector<std::uint32_t>{kGetUserList});
      Receive(kGetUserList, 1, 0, {0, 3, 0, 0});
    }
    // Only one record request is out at a time; each later one follows the previous reply.
    EXPECT_EQ(SentCommands(), std::vector<std::uint32_t>{kDownloadUser});
    ReceiveRecord("1", 0x11);
    ReceiveRecord("2", 0x22);
    ReceiveRecord("3", 0x33);
    // Two requests at most: the one answered by the failing record was already out.
    EXPECT_LE(SentCommands().size(), 2u);
    std::string box = c.box;
    // "FOLDER" is six characters long and is replaced by the real path, which changes with the
    // process id.
    box.replace(box.find("FOLDER"), 6, folder.string());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, box);
    EXPECT_EQ(host.boxes[0].icon, MessageIcon::Error);
    // The failure text is put on the status line as well as in the error box.
    EXPECT_EQ(main->StatusText(), box);
    std::vector<std::string> expected(c.written.begin(), c.written.end());
    // The planted directory is listed beside the records saved before it, and the list is sorted
    // to match Entries().
    expected.push_back(c.block);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(), expected);
    // The extra download reply arrives after the stop, so the page must not open a second box for
    // it.
    Receive(kDownloadUser, 5);
    EXPECT_EQ(host.boxes.size(), 1u) << "a late answer after the stop is not reported";
  }

  // Once the folder can be written again, the next download saves every record.
  fs::remove_all(folder);
  fs::create_directories(folder);
  host.boxes.clear();
  AnswerDownloadPopup(0);
  db().UserClick(pages::kIdDownload);
  ReceiveRecord("1", 0x11);
  ReceiveRecord("2", 0x22);
  ReceiveRecord("3", 0x33);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"1.rec", "2.rec", "3.rec"}));
  ASSERT_EQ(host.boxes.size(), 1u);
  // rfind at position 0 checks only the prefix, because the folder path follows it in the text.
  EXPECT_EQ(host.boxes[0].text.rfind("DB Downloading is completed!!", 0), 0u);
}

TEST_F(DatabasePage, AMissingFolderStopsTheDownloadAtTheFirstRecord) {
  // The option names a folder that does not exist. The page does not create it, so the first write
  // fails with ENOENT.
  main->Options().recordsFolder = Path("missing");
  Rows({"1", "2"});
  AnswerDownloadPopup(0);
  db().UserClick(pages::kIdDownload);
  ReceiveRecord("1", 0x11);
  ReceiveRecord("2", 0x22);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Cannot save the record " + Path("missing") +
                                    "/1.rec: No such file or directory. The download stopped; 0 records were saved.");
  // After the failure nothing was created, neither the folder nor any record.
  EXPECT_TRUE(Entries().empty());
}

// ---------------------------------------------------------------------------------------
// Deletions and authority changes

TEST_F(DatabasePage, AChainThatEndsEarlyReadsTheListAgain) {
  const struct {
    std::uint32_t command;
    std::uint32_t failure;
    const char* box;
  } cases[] = {
      {kDeleteUser, 2, "Deletion failed!!"},
      {kDeleteUser, 13, "Canceled!!!"},
      {kSetAuthority, 2, "Cannot set or reset master authority!!"},
      {kSetAuthority, 13, "Canceled!!!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    list().DeleteAllRows();
    Rows({"1", "2", "3"});
    host.boxes.clear();
    // Both chains start from the checked rows: deletion from the delete button, authority from the
    // set-master button.
    db().UserClick(c.command == kDeleteUser ? pages::kIdDbDelete : pages::kIdSetMaster);
    EXPECT_EQ(SentCommands(), std::vector<std::uint32_t>{c.command});
    // A successful reply to the first row makes the page send the same command for the next row.
    Receive(c.command, 1, 2);
    EXPECT_EQ(SentCommands(), std::vector<std::uint32_t>{c.command});
    // Code 2 gives the failure box and code 13 gives "Canceled!!!". Either one ends the chain
    // before the third row.
    Receive(c.command, c.failure);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, c.box);
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u) << "the list is asked for again";
    // The list is asked for with zero parameters, unlike the count read after an upload, which
    // asks with 1.
    EXPECT_EQ(sent[0], (testsupport::SentRequest{kGetUserList, 0, 0, 0}));
    // The rows are cleared as soon as the reread is requested, so the list shows nothing until the
    // reply fills it.
    EXPECT_EQ(list().RowCount(), 0) << "until it comes, the list shows nothing stale";
    // Ending the reread leaves the page idle, so the next case can start a new chain.
    Receive(kGetUserList, 13);  // the read ends, and with it the page's transfer
  }
  // After every case the deletion flag is back at zero, so an aborted chain leaves no deletion
  // marked as pending.
  EXPECT_EQ(db().m_deletionFlag, 0);
}

TEST_F(DatabasePage, TheRecordsFolderIsShownAndHostOpenStartsThere) {
  main->SelectTab(app::kTabDb);
  EXPECT_EQ(db().Ctl(pages::kIdRecordsFolder).Text(), "Records: " + folder.string());
  // Choosing the host list needs both the selection and the SelChange notification, because the
  // page reacts to the notification.
  db().Ctl(pages::kIdListType).SetSelection(pages::kListHost);
  db().SendNotify(pages::kIdListType, ui::Notify::SelChange);
  // An empty file entry stands for the user closing the open dialog without choosing, so the test
  // checks only where the dialog started.
  host.files.push_back({});  // the user closes the dialog
  db().UserClick(pages::kIdOpenRecords);
  ASSERT_EQ(host.fileRequests.size(), 1u);
  EXPECT_EQ(host.fileRequests[0].folder, folder.string());
}

TEST_F(DatabasePage, DeletionSucceededReachesTheStatusLine) {
  Rows({"1", "2"});
  db().UserClick(pages::kIdDbDelete);
  Receive(kDeleteUser, 1, 1);
  Receive(kDeleteUser, 1, 0);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Deletion succeeded!!");
  EXPECT_EQ(main->StatusText(), "Deletion succeeded!!");
  // The reread after the deletion is answered empty, and a second reply follows so the read ends
  // and the page is idle again.
  Receive(kGetUserList, 1, 0, Bytes{0, 0, 0, 0});  // the list read again, now empty
  Receive(0x31, 1, 0, Bytes{0, 0, 0, 0});

  // The status line is cleared so that the next check sees only the text set by delete-all.
  main->SetStatusText("");
  // The queued Yes answers the confirmation box of delete-all.
  host.answers = {ui::MessageResult::Yes};
  db().UserClick(pages::kIdDbDeleteAll);
  TakeSent();
  // The progress text is shown while the request is out, before any reply.
  EXPECT_EQ(main->StatusText(), "Deleting every user and master...");
  Receive(0x23, 1, 0);
  EXPECT_EQ(main->StatusText(), "Deletion succeeded!!");
}

// ---------------------------------------------------------------------------------------
// Uploads

class DatabaseUpload : public DatabasePage {
 protected:
  // Host rows with records, all checked.
  void HostRows(int n) {
    // Host rows are filled only after the list type is switched to host, so the rows belong to the
    // host list.
    db().UserSelect(pages::kIdListType, pages::kListHost);
    for (int i = 0; i < n; ++i) {
      const int row = list().InsertRow(list().RowCount(), "");
      list().SetCell(row, 1, std::to_string(i + 1));
      // Column 4 shows the record length, and RowData holds the record bytes that the upload
      // sends.
      list().SetCell(row, 4, std::to_string(kStandardLength));
      list().RowData(row) = Record(std::to_string(i + 1), 0x40);
      list().SetRowChecked(row, true);
    }
  }
};

TEST_F(DatabaseUpload, CompletedReachesTheStatusLineAndTheCountIsRead) {
  HostRows(2);
  db().UserClick(pages::kIdUpload);
  Receive(kUploadUser, 1, 1);
  Receive(kUploadUser, 1, 2);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Upload completed!!");
  EXPECT_EQ(main->StatusText(), "Upload completed!!");
  const auto sent = TakeSent();
  // Two upload requests, one per row, and then the user count.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2], (testsupport::SentRequest{kGetUserList, 1, 0, 0}));
}

TEST_F(DatabaseUpload, CancelledSaysHowManyWereSentAndReadsTheCount) {
  HostRows(3);
  db().UserClick(pages::kIdUpload);
  Receive(kUploadUser, 1, 1);
  // The user closes the progress popup and confirms the end.
  main->m_popupProgress.Close();
  host.answers = {ui::MessageResult::Yes};
  // The reply to the second record, already on its way, is still counted, so the result says two
  // of three were sent.
  Receive(kUploadUser, 1, 2);
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[0].text, "Do you want to really quit updating process?\nIt would cause wrong operation.");
  EXPECT_EQ(host.boxes[1].text, "Upload cancelled: 2 of 3 records were sent.");
  EXPECT_EQ(main->StatusText(), "Upload cancelled: 2 of 3 records were sent.");
  const auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 3u) << "two records, then the count";
  EXPECT_EQ(sent[2], (testsupport::SentRequest{kGetUserList, 1, 0, 0}));
  // The count reply reaches the image page's info table, so the user count shown there becomes 7.
  Receive(kGetUserList, 1, 0, {0, 7, 0, 0});
  EXPECT_EQ(main->m_imageDlg.m_info[pages::kInfoUsers], "7");
}

// ---------------------------------------------------------------------------------------
// The status row while a transfer runs

class DatabaseBusy : public DatabaseUpload {
 public:
  using DatabaseUpload::AnswerDownloadPopup;
  using DatabaseUpload::db;
  using DatabaseUpload::HostRows;
  using DatabaseUpload::Receive;
  using DatabaseUpload::ReceiveRecord;
  using DatabaseUpload::Rows;

 protected:
  // The busy bar and its cancel button are controls of the main window, not of the DataBase page.
  ui::Control& bar() { return main->Ctl(app::kIdBusyBar); }
  ui::Control& cancel() { return main->Ctl(app::kIdBusyCancel); }
  void ExpectIdle() {
    // Idle means no transfer kind is set and both controls are hidden.
    EXPECT_EQ(main->BusyTransfer(), app::CQuorvelDlg::Transfer::None);
    EXPECT_FALSE(bar().Visible());
    EXPECT_FALSE(cancel().Visible());
  }
};

TEST_F(DatabaseBusy, EveryTransferCountsInTheStatusRowAndEndsIt) {
  using Shown = app::CQuorvelDlg::Transfer;
  const struct {
    const char* name;
    // The lambdas get a DatabaseBusy reference. Protected members cannot be reached through such a
    // base reference from the derived test class, which is why the helpers are made public above.
    std::function<void(DatabaseBusy&)> start;
    std::function<void(DatabaseBusy&)> step;  // one answer of the module
    Shown shown;
    std::string afterStep;  // the status line after the step
    int total;
  } cases[] = {
      {"download checked",
       [](DatabaseBusy& t) {
         t.Rows({"1", "2", "3"});
         t.AnswerDownloadPopup(0);
         t.db().UserClick(pages::kIdDownload);
       },
       [](DatabaseBusy& t) { t.ReceiveRecord("1", 1); }, Shown::Download, "Downloading users 1 of 3", 3},
      {"download all",
       [](DatabaseBusy& t) {
         t.AnswerDownloadPopup(1);
         t.db().UserClick(pages::kIdDownload);
         t.Receive(kGetUserList, 1, 0, {0, 3, 0, 0});
       },
       [](DatabaseBusy& t) { t.ReceiveRecord("1", 1); }, Shown::Download, "Downloading users 1 of 3", 3},
      {"upload",
       [](DatabaseBusy& t) {
         t.HostRows(3);
         t.db().UserClick(pages::kIdUpload);
       },
       [](DatabaseBusy& t) { t.Receive(kUploadUser, 1, 1); }, Shown::Upload, "Uploading users 1 of 3", 3},
      // Packet 0 of 3 (param2: packet << 8 | last) with one ID.
      {"user list", [](DatabaseBusy& t) { t.db().UserClick(pages::kIdGetList); },
       [](DatabaseBusy& t) {
         Bytes p = {0, 1, 0, 0};
         // The payload is the 4-byte header followed by one 11-byte ID of '1' characters, the same
         // width as the ID field in Record().
         p.resize(4 + 11, '1');
         t.Receive(kGetUserList, 1, 0x0002, p);
       },
       Shown::UserList, "Reading the user list, packet 1 of 3", 3},
      {"delete checked",
       [](DatabaseBusy& t) {
         t.Rows({"1", "2", "3"});
         t.db().UserClick(pages::kIdDbDelete);
       },
       [](DatabaseBusy& t) { t.Receive(kDeleteUser, 1, 2); }, Shown::RowChanges, "Deleting users 1 of 3", 3},
      {"set master",
       [](DatabaseBusy& t) {
         t.Rows({"1", "2", "3"});
         t.db().UserClick(pages::kIdSetMaster);
       },
       [](DatabaseBusy& t) { t.Receive(kSetAuthority, 1, 0); }, Shown::RowChanges,
       "Changing the authority of users 1 of 3", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows from the previous case are removed so that each case sets up its own.
    list().DeleteAllRows();
    c.start(*this);
    EXPECT_EQ(main->BusyTransfer(), c.shown);
    EXPECT_TRUE(bar().Visible());
    EXPECT_TRUE(cancel().Visible());
    // The cancel button must be usable from the start of each transfer.
    EXPECT_TRUE(cancel().Enabled());
    c.step(*this);
    EXPECT_EQ(main->StatusText(), c.afterStep);
    // The bar's range is the total named in the status text, and one step moves it to 1.
    EXPECT_EQ(bar().RangeHigh(), c.total);
    EXPECT_EQ(bar().Position(), 1);
    // The line ends whatever runs: the status row is idle again.
    main->EndConnection();
    ExpectIdle();
    ConnectModule();
    Receive(kEnterMaster, 1, 3);
    TakeSent();
  }
}

TEST_F(DatabaseBusy, TheTimeLeftShowsOnceThreeSecondsAndFivePerCentHavePassed) {
  AnswerDownloadPopup(1);
  db().UserClick(pages::kIdDownload);
  Receive(kGetUserList, 1, 0, {0, 40, 0, 0});
  // One record a second: at 2 s nothing is said, at 3 s (3 of 40, 7.5 %) 37 records at
  // that pace are 37 s; at 20 of 40 after 20 s, 20 s.
  clock.Advance(1000);
  // The first record arrives one second after the count reply.
  ReceiveRecord("1", 1);
  clock.Advance(1000);
  ReceiveRecord("2", 2);
  // At 2 s, 2 of 40 is already 5 %, but three seconds have not yet passed, so no estimate is
  // shown.
  EXPECT_EQ(main->StatusText(), "Downloading users 2 of 40");
  clock.Advance(1000);
  ReceiveRecord("3", 3);
  EXPECT_EQ(main->StatusText(), "Downloading users 3 of 40, about 37 s left");
  for (int i = 4; i <= 20; ++i) {
    clock.Advance(1000);
    ReceiveRecord(std::to_string(i), 4);
  }
  // 20 s for 20 records is one second each, and 20 remain, so about 20 s is left.
  EXPECT_EQ(main->StatusText(), "Downloading users 20 of 40, about 20 s left");
  // After a long pause: 25 of 40 at 200 s leave 15 at 8 s each.
  clock.Advance(180000);
  for (int i = 21; i <= 25; ++i) ReceiveRecord(std::to_string(i), 4);
  // 15 records at 8 s each is 120 s, which is shown in minutes with the seconds padded to two
  // digits.
  EXPECT_EQ(main->StatusText(), "Downloading users 25 of 40, about 2 min 00 s left");
}

TEST_F(DatabaseBusy, ACancelledDownloadSavesTheRecordUnderWayAndAsksNoMore) {
  for (int scope : {0, 1}) {
    SCOPED_TRACE(scope);
    list().DeleteAllRows();
    Rows({"1", "2", "3", "4", "5"});
    AnswerDownloadPopup(scope);
    db().UserClick(pages::kIdDownload);
    // With scope 1 the count reply has to come before the first record request.
    if (scope == 1) Receive(kGetUserList, 1, 0, {0, 5, 0, 0});
    ReceiveRecord("1", 1);
    // The queue is drained after record 1, so it is left holding only what the cancel triggers.
    TakeSent();
    main->UserClick(app::kIdBusyCancel);
    EXPECT_TRUE(main->BusyCancelling());
    EXPECT_FALSE(cancel().Enabled()) << "one cancel is enough";
    EXPECT_TRUE(TakeSent().empty()) << "the request under way is answered first";
    // The reply to the request already out is still saved as 2.rec.
    ReceiveRecord("2", 2);
    EXPECT_TRUE(TakeSent().empty()) << "nothing more is asked";
    EXPECT_EQ(main->StatusText(), "Download cancelled: 2 of 5 records saved.");
    EXPECT_TRUE(host.boxes.empty()) << "a cancel the user asked for needs no box";
    ExpectIdle();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"1.rec", "2.rec"}));
    // The folder is emptied so the next scope's Entries() check starts clean.
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
}

TEST_F(DatabaseBusy, CancelledBeforeTheCountOrInTheListEndsWithoutAnotherRequest) {
  // Download of all users, cancelled while the module counts them.
  AnswerDownloadPopup(1);
  db().UserClick(pages::kIdDownload);
  TakeSent();
  // Before the count arrives the status has no total to show.
  EXPECT_EQ(main->StatusText(), "Downloading users...");
  main->UserClick(app::kIdBusyCancel);
  // The count reply arrives after the cancel. The page ends the download instead of asking for
  // record 1, so 0 of 0 records are saved.
  Receive(kGetUserList, 1, 0, {0, 5, 0, 0});
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(main->StatusText(), "Download cancelled: 0 of 0 records saved.");
  ExpectIdle();

  // The user list, cancelled after its first of three packets.
  db().UserClick(pages::kIdGetList);
  TakeSent();
  main->UserClick(app::kIdBusyCancel);
  Bytes p = {0, 1, 0, 0};
  p.resize(4 + 11, '1');
  // The first packet of three arrives after the cancel. The page asks for no further packet and
  // leaves the list empty instead of showing a part of it.
  Receive(kGetUserList, 1, 0x0002, p);
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(main->StatusText(), "Reading the user list cancelled: 1 of 3 packets were read; the list is not shown.");
  EXPECT_EQ(list().RowCount(), 0);
  ExpectIdle();
}

TEST_F(DatabaseBusy, ACancelledUploadSaysHowManyWereSentAndReadsTheCount) {
  HostRows(3);
  db().UserClick(pages::kIdUpload);
  // The cancel is requested directly, before any reply, while the first upload request is on the
  // line.
  main->CancelBusy();
  Receive(kUploadUser, 1, 1);
  EXPECT_EQ(main->StatusText(), "Upload cancelled: 1 of 3 records were sent.");
  EXPECT_TRUE(host.boxes.empty());
  // The progress popup is gone, and no question box was asked for this cancel.
  EXPECT_FALSE(main->m_popupProgress.HasWindow());
  const auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 2u) << "one record, then the count";
  EXPECT_EQ(sent[1], (testsupport::SentRequest{kGetUserList, 1, 0, 0}));
  ExpectIdle();
}

TEST_F(DatabaseBusy, CancelledRowChangesStopAfterTheRequestOnTheLineAndReadTheListAgain) {
  const struct {
    std::uint32_t command;
    int button;
    const char* result;
  } cases[] = {
      {kDeleteUser, pages::kIdDbDelete, "Deleting users cancelled: 2 of 4 users were deleted."},
      {kSetAuthority, pages::kIdSetMaster, "Changing the authority cancelled: 2 of 4 users were changed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    list().DeleteAllRows();
    Rows({"1", "2", "3", "4"});
    host.boxes.clear();
    db().UserClick(c.button);
    // After the reply to row 1, the requests for rows 1 and 2 have both gone out.
    Receive(c.command, 1, 3);
    EXPECT_EQ(TakeSent().size(), 2u);
    main->UserClick(app::kIdBusyCancel);
    EXPECT_TRUE(TakeSent().empty()) << "the request under way is answered first";
    // Row 2's reply still counts, so 2 of 4 users are reported.
    Receive(c.command, 1, 2);
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u) << "no further row; only the list, read again";
    EXPECT_EQ(sent[0], (testsupport::SentRequest{kGetUserList, 0, 0, 0}));
    EXPECT_EQ(main->StatusText(), c.result);
    EXPECT_TRUE(host.boxes.empty()) << "a cancel the user asked for needs no box";
    ExpectIdle();
    // The reread is ended, and the main window's guards are updated, before the next case.
    Receive(kGetUserList, 13);
    main->UpdateGuards();
  }
}

}  // namespace
