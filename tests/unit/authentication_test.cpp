// The Authentication and user page with its services: every matching reply as the user
// sees it, template files, Auto-On, and master mode with its four kinds of credentials.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/main_window_fixture.h"

namespace {

using testsupport::Bytes;
using ui::MessageIcon;

// Drives the main window through its Authentication page, its quick menu and its database page: a
// click or typed character stands in for the user, `Receive` feeds a module reply, and each check
// reads the message boxes, the status text and the requests drained by `TakeSent`. The
// `Authentication` fixture adds a per-process temporary folder for template files, a `Connect`
// helper that runs the connect handshake and empties every queue, and `AnswerPopups`, which
// scripts the ID popup through `host.modal`. Order matters throughout: `Connect` comes first, and
// any popup answers, `host.files` entries or `host.answers` must be queued before the click or
// reply that opens the dialog. Tests that loop over products call `EndConnection` before each new
// `Connect`, because the handshake starts from a disconnected window.
constexpr std::uint32_t kGetProgress = 0x68;
// Used both as the request the Master mode button sends and as the reply that answers it; its
// param2 (3 for the query, else the credential type) tells the page which step is meant.
constexpr std::uint32_t kEnterMaster = 0x2F;

using Sent = testsupport::SentRequest;

// Shares `host` (boxes, files, modal, answers), `loop` and `main` with the base fixture, and adds
// the popup records that `AnswerPopups` fills one entry per popup, in the order the popups open.
class Authentication : public testsupport::MainWindowFixture {
 protected:
  // The base setup runs first so `main` exists; the folder name carries the process id so two test
  // processes running at once never share template files.
  void SetUp() override {
    MainWindowFixture::SetUp();
    // Example: process 4242 gets "<temp>/quorvel-auth-4242"; create_directories does nothing if it
    // is left over from an earlier run.
    folder = std::filesystem::temp_directory_path() / ("quorvel-auth-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  // The window is torn down before the folder goes, so nothing still refers to a file when
  // remove_all deletes the folder and every template written into it.
  void TearDown() override {
    MainWindowFixture::TearDown();
    std::filesystem::remove_all(folder);
  }

  // A connected module of `product` (family by product), nothing left to check.
  void Connect(std::uint32_t product = 54, std::uint32_t firmware = 0x150) {
    // The handshake answers the page's requests in turn; the 0x05 reply carries `product` in
    // param2 and 0x04 carries `firmware`, and `m_moduleFamily` is read only after those two
    // replies have set it.
    main->m_imageDlg.UserClick(pages::kIdConnect);
    Receive(0x01, 1, 0);
    Receive(0x05, 1, product);
    Receive(0x04, 1, firmware);
    // The last reply depends on the family the product chose: family 2 gets 0x62 with result 1,
    // every other family 0x65 with result 1.
    if (main->m_moduleFamily == 2) Receive(0x62, 1, 0);
    else Receive(0x65, 1);
    // A failed ASSERT here returns only from this helper; the calling test keeps running with
    // whatever state the window is in.
    ASSERT_EQ(main->m_connected, 1);
    // Boxes and requests from the handshake are discarded so each test counts only what its own
    // actions produce.
    host.boxes.clear();
    TakeSent();
  }
  // Answers the next ID popups with these texts in turn; std::nullopt cancels.
  void AnswerPopups(std::vector<std::optional<std::string>> answers) {
    popupAnswers = std::move(answers);
    // Only the prompts are reset here; callers that compare `popupLimits` or `popupMasked` clear
    // those themselves before the action.
    popupPrompts.clear();
    host.modal = [this](ui::Dialog& d) {
      if (d.TemplateId() == widgets::kDlgPopupId) {
        // Prompt, length limit and password masking are recorded before the answer is typed, so
        // cancelled popups are recorded too.
        popupPrompts.push_back(d.Ctl(widgets::kIdIdPrompt).Text());
        popupLimits.push_back(main->m_popupId.m_maxLength);
        popupMasked.push_back(d.Ctl(widgets::kIdIdEdit).HasStyle(ui::kStylePassword));
        // An exhausted list or a std::nullopt cancels; the nullopt is consumed so the next popup
        // takes the next answer, while an empty list cancels every later popup.
        if (popupAnswers.empty() || !popupAnswers.front()) {
          if (!popupAnswers.empty()) popupAnswers.erase(popupAnswers.begin());
          d.UserClick(ui::kIdCancel);
          return;
        }
        // Characters go in one by one through `UserType`, so the popup's own per-character rules
        // and length limit apply as if the user typed them.
        for (char c : *popupAnswers.front()) d.UserType(widgets::kIdIdEdit, c);
        popupAnswers.erase(popupAnswers.begin());
      }
      // Reached for answered popups and for every other modal dialog, which is simply confirmed.
      d.UserClick(ui::kIdOk);
    };
  }
  // Writes `size` copies of `fill`; a size of 0 gives an empty file. The unnamed ofstream is
  // destroyed at the end of the statement, so the file is complete before its path is returned.
  std::string WriteFile(const std::string& name, std::size_t size, char fill = 't') {
    const std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
    return path;
  }
  // The Authentication page; `image()` is the page that holds Connect, the quick menu and the
  // module info.
  pages::CBasicDlg& auth() { return main->m_basicDlg; }
  pages::CImageDlg& image() { return main->m_imageDlg; }

  // Removed as a whole in TearDown, so files written by `WriteFile` need no cleanup of their own.
  std::filesystem::path folder;
  // Consumed from the front, one answer per ID popup.
  std::vector<std::optional<std::string>> popupAnswers;
  std::vector<std::string> popupPrompts;
  // The popup's `m_maxLength` at the moment it opens, e.g. 10 for a product 54 ID and 15 for its
  // password.
  std::vector<int> popupLimits;
  std::vector<bool> popupMasked;
};

Bytes IdData(const std::string& id, std::uint8_t byte10, std::uint8_t index) {
  Bytes d(12, 0);
  std::copy(id.begin(), id.end(), d.begin());
  d[10] = byte10;
  d[11] = index;
  return d;
}

// ---------------------------------------------------------------------------------------
// Matching replies

TEST_F(Authentication, EveryMatchingReplyAsTheUserSeesIt) {
  // Each case feeds one reply and checks at most one box, the status line and, when `purpose` is
  // not 0, exactly one `kGetProgress` request with that progress purpose set.
  Connect();
  // Box and status can differ: a verification success with param2 2 boxes "... (Index : 2)" but
  // leaves only " (Index : 2)" in the status, and result 16 of 0x17 boxes nothing at all.
  const struct {
    std::uint32_t command, result, param2;
    Bytes data;
    const char* box;  // nullptr: no box
    MessageIcon icon;
    const char* status;
    int purpose;  // the quality asked for afterwards, 0 for none
  } cases[] = {
      {0x11, 1, 2, {}, "Verification Succeeded!!! (Index : 2)", MessageIcon::Information, " (Index : 2)", 4},
      {0x11, 2, 0, {}, "Verification Failed!!!", MessageIcon::Error, "Verification Failed!!!", 4},
      {0x11, 13, 0, {}, "Canceled!!!", MessageIcon::Information, "Canceled!!!", 0},
      {0x11, 5, 0, {}, "Invalid ID!!!", MessageIcon::Error, "Invalid ID!!!", 0},
      {0x12, 1, 0, IdData("1234", 0, 1), "Identification Succeeded!!! (ID : 1234, Index : 1)", MessageIcon::Information,
       "Identification Succeeded!!! (ID : 1234, Index : 1)", 5},
      {0x12, 1, 0, IdData("ABCDEFGHIJ", 7, 3), "Identification Succeeded!!! (ID : ABCDEFGHIJ, Index : 3)",
       MessageIcon::Information, "Identification Succeeded!!! (ID : ABCDEFGHIJ, Index : 3)", 5},
      {0x12, 2, 0, {}, "Identification Failed!!!", MessageIcon::Error, "Identification Failed!!!", 5},
      {0x12, 7, 0, {}, "Capture Time Out!!!", MessageIcon::Error, "Capture Time Out!!!", 0},
      {0x15, 1, 0, {}, "Instant Matching succeeded!!", MessageIcon::Information, "Instant Matching succeeded!!", 6},
      {0x15, 2, 0, {}, "Instant Matching failed!!", MessageIcon::Error, "Instant Matching failed!!", 6},
      {0x15, 22, 0, {}, "Invalid Data!!!", MessageIcon::Error, "Invalid Data!!!", 0},
      {0x16, 2, 0, {}, "Get template failed!!!", MessageIcon::Error, "Get template failed!!!", 2},
      {0x16, 13, 0, {}, "Canceled!!!", MessageIcon::Information, "Canceled!!!", 0},
      {0x18,
       1,
       4,
       {},
       "Instant Verification succeeded!! (Index : 4)",
       MessageIcon::Information,
       "Instant Verification succeeded!!",
       0},
      {0x18, 2, 0, {}, "Instant Verification failed!!", MessageIcon::Error, "Instant Verification failed!!", 0},
      {0x19, 1, 0, IdData("77", 1, 2), "Instant Identification succeeded!! (ID : 77, Index : 2)",
       MessageIcon::Information, "Instant Identification succeeded!!", 5},
      {0x19, 2, 0, {}, "Instant Identification failed!!", MessageIcon::Error, "Instant Identification failed!!", 0},
      {0x1B, 1, 0, IdData("1001", 1, 0), "Auto Identification succeeded!!! (ID : 1001)", MessageIcon::Information,
       "Auto Identification succeeded!!! (ID : 1001)", 0},
      {0x1B, 2, 0, {}, "Auto Identification failed!!!", MessageIcon::Error, "Auto Identification failed!!!", 0},
      {0x1B, 13, 0, {}, "Canceled!!!", MessageIcon::Information, "Canceled!!!", 0},
      {0x17, 16, 0, {}, nullptr, MessageIcon::None, "Status of device is idle.", 0},
      {0x17, 1, 0, {}, "Succeeded!!!", MessageIcon::Information, "Succeeded!!!", 0},
      {0x1A, 2, 0, {}, "Auto Identify configure failed!!!", MessageIcon::Error, "Auto Identify configure failed!!!", 0},
      {0x1A, 9, 0, {}, "Invalid Parameter!!!", MessageIcon::Error, "Invalid Parameter!!!", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + " result " + std::to_string(c.result));
    host.boxes.clear();
    // The status and the purpose are reset before each reply, so a case whose reply sets neither
    // is seen keeping "before" and 0, not the previous case's values.
    main->SetStatusText("before");
    main->m_systemManagement.SetProgressPurpose(0);
    // `param2` carries the index for 0x11 and 0x18 successes; 0x12, 0x19 and 0x1B successes read
    // the ID and index from `data`.
    Receive(c.command, c.result, c.param2, c.data);
    if (c.box == nullptr) {
      EXPECT_TRUE(host.boxes.empty());
    } else {
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].text, c.box);
      EXPECT_EQ(host.boxes[0].icon, c.icon);
    }
    EXPECT_EQ(main->StatusText(), c.status);
    // Only replies that ask for the image quality send anything; cancels, invalid input and
    // time-outs send nothing.
    const auto sent = TakeSent();
    if (c.purpose == 0) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].command, kGetProgress);
      EXPECT_EQ(main->m_systemManagement.CurrentProgressPurpose(), c.purpose);
    }
  }
}

// A 0x1A success reply is announced only while `m_autoOn` is 1; with the flag at 0 the same reply
// is silent.
TEST_F(Authentication, AutoOnConfiguredIsSaidOnlyWhenSwitchingOn) {
  Connect();
  main->m_autoOn = 0;
  Receive(0x1A, 1);
  EXPECT_TRUE(host.boxes.empty());
  main->m_autoOn = 1;
  Receive(0x1A, 1);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Auto Identify configure succeeded!!!");
  EXPECT_EQ(main->m_autoOn, 1) << "the reply leaves the flag alone";
}

// The port is open and the connect timer armed, but no handshake has run; a 0x1A reply with result
// 2 and param2 1 in this state cancels the timer and tells the user to reboot.
TEST_F(Authentication, AModuleInAutoOnStopsTheSpeedScan) {
  OpenPort();
  main->m_portOpen = 1;
  loop.SetTimer(image().Handle(), pages::kConnectTimer, pages::kConnectTimeoutMs);
  Receive(0x1A, 2, 1);
  EXPECT_FALSE(loop.IsTimerArmed(image().Handle(), pages::kConnectTimer));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Beacuse of the Auto-On, cannot make connection. Please reboot.");
  EXPECT_EQ(main->StatusText(), "Beacuse of the Auto-On, cannot make connection. Please reboot.");
}

// ---------------------------------------------------------------------------------------
// Template files

TEST_F(Authentication, AFetchedTemplateIsSavedExactlyOrNotClaimed) {
  // The same 404-byte template is received three times: saved to an existing folder, with no path
  // queued for the save dialog, and with a path whose folder does not exist.
  Connect();
  Bytes templ(404);
  // i * 7 wraps modulo 256 in the cast, e.g. i = 37 gives 259 and stores 3, so most neighbouring
  // bytes differ and a shifted or truncated save shows up.
  for (std::size_t i = 0; i < templ.size(); ++i) templ[i] = static_cast<std::uint8_t>(i * 7);
  const std::string saved = (folder / "t.min").string();
  const std::string noFolder = (folder / "missing" / "t.min").string();
  const struct {
    std::optional<std::string> path;
    const char* box;  // nullptr: none
  } cases[] = {
      {saved, nullptr},
      {std::nullopt, nullptr},
      {noFolder, nullptr},
  };
  for (const auto& c : cases) {
    host.boxes.clear();
    main->SetStatusText("before");
    // Without a queued entry the save dialog returns no path; that case must neither save nor
    // change the status.
    if (c.path) host.files.push_back({*c.path});
    Receive(0x16, 1, 0, templ);
    const auto sent = TakeSent();
    // The quality request goes out before or regardless of the save, with purpose 2.
    ASSERT_EQ(sent.size(), 1u) << "the quality is asked for in every case";
    EXPECT_EQ(sent[0].command, kGetProgress);
    EXPECT_EQ(main->m_systemManagement.CurrentProgressPurpose(), 2);
    if (!c.path) {
      EXPECT_TRUE(host.boxes.empty());
      EXPECT_EQ(main->StatusText(), "before");
    } else if (*c.path == saved) {
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].text, "The template was saved as " + saved + ".");
      std::ifstream in(saved, std::ios::binary);
      // Reads the saved file back whole; comparing it with `templ` checks the bytes were written
      // unchanged and nothing was appended.
      const Bytes back((std::istreambuf_iterator<char>(in)), {});
      EXPECT_EQ(back, templ);
    } else {
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].icon, MessageIcon::Error);
      // The failing path and the system's error text both appear in the box, the status repeats
      // the box, and no file is left behind.
      EXPECT_NE(host.boxes[0].text.find(noFolder), std::string::npos) << host.boxes[0].text;
      EXPECT_NE(host.boxes[0].text.find("No such file or directory"), std::string::npos) << host.boxes[0].text;
      EXPECT_EQ(main->StatusText(), host.boxes[0].text);
      EXPECT_FALSE(std::filesystem::exists(noFolder));
    }
  }
  // All three save dialogs are of the Save kind with the MIN filter; only the last request is
  // checked.
  EXPECT_EQ(host.fileRequests.back().kind, ui::FileDialogKind::Save);
  EXPECT_EQ(host.fileRequests.back().filter, "MIN files(*.min)|*.min|All files|*.*|");
}

TEST_F(Authentication, TemplateFilesThatCannotBeSentAreRefusedBeforeSending) {
  // Instant Identification reads and checks the chosen template file before any request goes out;
  // a rejected file gets one box naming the path and the reason.
  Connect();
  const std::string empty = WriteFile("empty.min", 0);
  const std::string good = WriteFile("good.min", 404);
  const struct {
    std::string path;
    const char* reason;  // nullptr: sent
  } cases[] = {
      {empty, "the file is empty"},
      {(folder / "none.min").string(), "No such file or directory"},
      {folder.string(), "not a regular file"},
      {good, nullptr},
  };
  for (const auto& c : cases) {
    host.boxes.clear();
    host.files.push_back({c.path});
    // `host.files` is queued first because the click opens the file dialog at once.
    auth().UserClick(pages::kIdInstantIdentification);
    const auto sent = TakeSent();
    if (c.reason == nullptr) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].command, 0x19u);
      // A good file sends 0x19 with param1 1 and the file's 404 bytes as data.
      EXPECT_EQ(sent[0].param1, 1u);
      EXPECT_EQ(sent[0].dataSize, 404u);
      EXPECT_TRUE(host.boxes.empty());
      continue;
    }
    EXPECT_TRUE(sent.empty()) << c.path;
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(host.boxes[0].text.find(c.path), std::string::npos) << host.boxes[0].text;
    EXPECT_NE(host.boxes[0].text.find(c.reason), std::string::npos) << host.boxes[0].text;
  }
}

// For product 54 the format popup is answered but param1 stays 0; for 0x3030 (family 2) the popup
// comes with Selected, All and Old Format disabled and Format checked, and choosing ANSI sends
// param1 3.
TEST_F(Authentication, InstantMatchingAsksFamilyTwoForTheFormat) {
  const std::string good = WriteFile("good.min", 400);
  for (std::uint32_t product : {54u, 0x3030u}) {
    SCOPED_TRACE(product);
    // The first pass starts disconnected; the second must end the first connection before
    // `Connect` can run its handshake again.
    if (main->m_connected != 0) main->EndConnection();
    Connect(product);
    bool optionsOff = false;
    // Replaces the popup script; only the radio popup is inspected, other dialogs are left
    // unanswered by this lambda.
    host.modal = [&](ui::Dialog& d) {
      if (d.TemplateId() != widgets::kDlgPopupRadio) return;
      optionsOff = !d.Ctl(widgets::kIdRadioSelected).Enabled() && !d.Ctl(widgets::kIdRadioAll).Enabled() &&
                   !d.Ctl(widgets::kIdRadioOldFormat).Enabled() && d.Ctl(widgets::kIdRadioFormat).Checked();
      d.UserClick(widgets::kIdRadioAnsi);
      d.UserClick(ui::kIdOk);
    };
    host.files.push_back({good});
    auth().UserClick(pages::kIdInstantMatching);
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, 0x15u);
    EXPECT_EQ(sent[0].dataSize, 400u);
    EXPECT_EQ(sent[0].param1, product == 54 ? 0u : 3u);
    EXPECT_EQ(optionsOff, product != 54);
  }
}

// ---------------------------------------------------------------------------------------
// The page

TEST_F(Authentication, VerificationByPasswordAsksTwiceAndACancelSendsNothing) {
  // Choosing password verification unchecks fingerprint; the first attempt answers the ID and
  // cancels the password popup, so nothing is sent.
  Connect();
  auth().UserClick(pages::kIdPasswordVerification);
  EXPECT_FALSE(auth().Ctl(pages::kIdFingerprintVerification).Checked());
  AnswerPopups({"1001", std::nullopt});
  auth().UserClick(pages::kIdVerification);
  EXPECT_EQ(popupPrompts, (std::vector<std::string>{"Input your ID", "Input your password"}));
  // The ID popup shows its text, the password popup is masked.
  EXPECT_EQ(popupMasked, (std::vector<bool>{false, true}));
  EXPECT_TRUE(TakeSent().empty());

  AnswerPopups({"1001", "secret"});
  auth().UserClick(pages::kIdVerification);
  const auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, 0x11u);
  EXPECT_EQ(sent[0].param1, 1u);
  // 27 bytes = an 11-byte ID field for product 54 plus a 16-byte password field; the password
  // starts at offset 11.
  ASSERT_EQ(sent[0].dataSize, 27u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].data.data())), "1001");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].data.data() + 11)), "secret");
  // After the popups the status holds the last prompt, not anything typed.
  EXPECT_EQ(main->StatusText(), "Input your password") << "the password itself is never shown";
}

// The ID popup's limit comes from the connected product: 10 for 54 and 9 for 0x1200; the popup is
// cancelled, so only its limit is read.
TEST_F(Authentication, IdLimitFollowsTheFamily) {
  for (std::uint32_t product : {54u, 0x1200u}) {
    if (main->m_connected != 0) main->EndConnection();
    Connect(product);
    popupLimits.clear();
    AnswerPopups({std::nullopt});
    auth().UserClick(pages::kIdVerification);
    ASSERT_EQ(popupLimits.size(), 1u);
    EXPECT_EQ(popupLimits[0], product == 54 ? 10 : 9);
  }
}

// Get Template first shows a confirmation; the modal clicks whatever `answer` holds, captured by
// reference, so the change to OK takes effect for the later clicks.
TEST_F(Authentication, GetTemplateSendsTheCheckedFormat) {
  Connect();
  const struct {
    int radio;
    std::uint32_t format;
  } cases[] = {{pages::kIdFormatIso, 2}, {pages::kIdFormatAnsi, 3}, {pages::kIdFormatModule, 0}};
  int answer = ui::kIdCancel;
  host.modal = [&](ui::Dialog& d) { d.UserClick(answer); };
  auth().UserClick(pages::kIdGetTemplate);
  EXPECT_TRUE(TakeSent().empty()) << "the message popup was not confirmed";
  answer = ui::kIdOk;
  for (const auto& c : cases) {
    // The radio click changes the format before Get Template reads it; each pass sends exactly one
    // 0x16.
    auth().UserClick(c.radio);
    auth().UserClick(pages::kIdGetTemplate);
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, 0x16u);
    EXPECT_EQ(sent[0].param1, c.format);
  }
}

// Product 51 does not offer Auto-On: a box, no request, flag unchanged. Product 54 switches it on,
// relabels the button and disables the work controls, leaving only Cancel.
TEST_F(Authentication, AutoOnSwitchesTheWorkControlsAndIsRefusedWhereMissing) {
  Connect(51);
  auth().UserClick(pages::kIdAutoOn);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Not supported function!!");
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(main->m_autoOn, 0);

  main->EndConnection();
  Connect(54);
  auth().UserClick(pages::kIdAutoOn);
  EXPECT_EQ(main->m_autoOn, 1);
  EXPECT_EQ(auth().Ctl(pages::kIdAutoOn).Text(), "Auto-On Disable");
  // The first eight IDs are the work controls that come back when Auto-On ends; the last four are
  // master-mode controls that stay off outside master mode.
  for (int id : {1005, 1006, 1010, 1020, 1021, 1007, 1008, 1009, 1136, 1134, 1135, 1131})
    EXPECT_FALSE(auth().Ctl(id).Enabled()) << id;
  EXPECT_TRUE(auth().Ctl(pages::kIdAuthCancel).Enabled());
  auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  // Switching on sends 0x1A with param1 1; switching off sends param1 0.
  EXPECT_EQ(sent[0].command, 0x1Au);
  EXPECT_EQ(sent[0].param1, 1u);
  // Every tab but this one says why.
  main->SelectTab(app::kTabMain);
  // While Auto-On is on the window keeps the Authentication tab selected.
  EXPECT_EQ(main->CurrentTab(), app::kTabAuth);

  auth().UserClick(pages::kIdAutoOn);
  EXPECT_EQ(main->m_autoOn, 0);
  for (int id : {1005, 1006, 1010, 1020, 1021, 1007, 1008, 1009})
    EXPECT_TRUE(auth().Ctl(id).Enabled()) << id << ": off again, the work controls come back";
  for (int id : {1136, 1134, 1135, 1131}) EXPECT_FALSE(auth().Ctl(id).Enabled()) << id << ": not outside master mode";
  sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param1, 0u);
}

// ---------------------------------------------------------------------------------------
// Master mode

constexpr int kUserControls[] = {1137, 1138, 1139, 1142, 1141, 1136, 1132, 1130, 1133, 1135};

// Runs for product 54 and for family-4 product 0x4110; the button sends the kEnterMaster query
// with param1 3, and a reply with result 1 and param2 3 enters at once with no popup.
TEST_F(Authentication, AQueryAnsweredOneEntersAtOnce) {
  for (std::uint32_t product : {54u, 0x4110u}) {
    if (main->m_connected != 0) main->EndConnection();
    Connect(product);
    auth().UserClick(pages::kIdMasterMode);
    auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, kEnterMaster);
    EXPECT_EQ(sent[0].param1, 3u);
    Receive(kEnterMaster, 1, 3);
    EXPECT_EQ(host.modalRuns, 0) << "no popup";
    EXPECT_EQ(main->m_master, 1);
    EXPECT_EQ(main->StatusText(), "Enter master mode succeeded!!");
    EXPECT_EQ(auth().Ctl(pages::kIdMasterMode).Text(), "Leave master mode");
    EXPECT_EQ(image().Ctl(pages::kIdMaster).Text(), "Leave Master");
    for (int id : kUserControls) EXPECT_TRUE(auth().Ctl(id).Enabled()) << id;
    // The different-finger control is enabled only for product 54, not for the family-4 product.
    EXPECT_EQ(auth().Ctl(pages::kIdDifferentFinger).Enabled(), product == 54) << "not for family 4";
    // Delete and Modify stay off until their ID boxes hold text, even in master mode.
    EXPECT_FALSE(auth().Ctl(pages::kIdDelete).Enabled()) << "Delete follows its ID box";
    EXPECT_FALSE(auth().Ctl(pages::kIdModify).Enabled());
    EXPECT_TRUE(image().Ctl(pages::kIdUserRegister).Enabled());
    // In master mode the Config tab may be selected; opening it starts a 0x4D read, which the next
    // reply ends so the line is free again.
    main->SelectTab(app::kTabConfig);
    EXPECT_EQ(main->CurrentTab(), app::kTabConfig) << "the tab guard opens";
    sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, 0x4Du) << "the page starts its read";
    Receive(0x4D, 1, 0, Bytes{0, 0, 0, 0x7F, 0, 0, 0, 0});  // an option the read does not know ends it

    main->SelectTab(app::kTabAuth);
    // The same button now sends 0x26, and its success reply reverses every change made on entry.
    auth().UserClick(pages::kIdMasterMode);
    sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, 0x26u) << "pressed again it leaves";
    Receive(0x26, 1);
    EXPECT_EQ(main->m_master, 0);
    EXPECT_EQ(main->StatusText(), "Leave master mode succeeded!!");
    EXPECT_EQ(auth().Ctl(pages::kIdMasterMode).Text(), "Enter master mode");
    for (int id : kUserControls) EXPECT_FALSE(auth().Ctl(id).Enabled()) << id;
    EXPECT_FALSE(image().Ctl(pages::kIdUserRegister).Enabled());
  }
}

// A 0x2F reply with result 2 and param2 3 means credentials are needed; the checked radio decides
// which popups or file follow and the type sent as param1: fingerprint 0, password 1, device
// password 2, instant matching 4.
TEST_F(Authentication, EachKindOfCredentials) {
  Connect();  // product 54: 11-byte ID fields
  const std::string templ = WriteFile("master.min", 404, 'm');
  const std::string empty = WriteFile("empty.min", 0);
  const struct {
    int radio;
    std::vector<std::optional<std::string>> popups;
    std::optional<std::string> file;
    std::vector<int> limits;
    std::optional<std::uint32_t> type;  // nothing sent when empty
    // Sizes for product 54: an 11-byte ID field, 27 = ID + 16-byte password, 16 = device password
    // alone, 11 + 404 = ID + template file.
    std::uint32_t dataSize;
  } cases[] = {
      {pages::kIdFingerprintMatching, {"9"}, std::nullopt, {10}, 0, 11},
      {pages::kIdFingerprintMatching, {std::nullopt}, std::nullopt, {10}, std::nullopt, 0},
      {pages::kIdPasswordMatching, {"9", "boss"}, std::nullopt, {10, 15}, 1, 27},
      {pages::kIdPasswordMatching, {"9", std::nullopt}, std::nullopt, {10, 15}, std::nullopt, 0},
      {pages::kIdDevicePassword, {"device"}, std::nullopt, {15}, 2, 16},
      {pages::kIdInstantMatchingMode, {"9"}, templ, {10}, 4, 11 + 404},
      {pages::kIdInstantMatchingMode, {"9"}, std::string("cancel"), {10}, std::nullopt, 0},
      {pages::kIdInstantMatchingMode, {"9"}, empty, {10}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radio);
    // The radio is set first, then the popup answers and the file are queued, all before the reply
    // that triggers them.
    auth().UserClick(c.radio);
    AnswerPopups(c.popups);
    popupLimits.clear();
    host.boxes.clear();
    // "cancel" queues an empty selection, i.e. the open dialog returning nothing, which sends
    // nothing and says nothing.
    if (c.file) host.files.push_back(*c.file == "cancel" ? std::vector<std::string>{} : std::vector{*c.file});
    Receive(kEnterMaster, 2, 3);  // credentials needed
    EXPECT_EQ(popupLimits, c.limits);
    const auto sent = TakeSent();
    if (!c.type) {
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(main->m_master, 0);
      // Of the aborted cases only the empty template file gets a box; a cancelled popup or dialog
      // is silent.
      EXPECT_EQ(!host.boxes.empty(), c.file == empty) << "only the empty file is explained";
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, kEnterMaster);
    EXPECT_EQ(sent[0].param1, *c.type);
    EXPECT_EQ(sent[0].dataSize, c.dataSize);
    // The module's answers to an attempt.
    Receive(kEnterMaster, 2, *c.type);
    EXPECT_EQ(main->StatusText(), "Enter master mode failed!!");
    EXPECT_EQ(main->m_master, 0);
  }
  // Result 13 reports a cancel; a later success reply with param2 1 still enters master mode.
  Receive(kEnterMaster, 13, 0);
  EXPECT_EQ(main->StatusText(), "Canceled!!!");
  Receive(kEnterMaster, 1, 1);
  EXPECT_EQ(main->m_master, 1);
}

// The five replies to setting and deleting the master password each give one box and the same
// status; the typed new and confirmation passwords are seeded first and found empty after the
// sequence.
TEST_F(Authentication, DevicePasswordReplies) {
  Connect();
  main->m_systemDlg.m_newPassword = "abc";
  main->m_systemDlg.m_confirmPassword = "abc";
  const struct {
    std::uint32_t command, result;
    const char* text;
    MessageIcon icon;
  } cases[] = {
      {0x27, 1, "Set master password succeeded!!", MessageIcon::Information},
      {0x27, 2, "Set master password failed!!", MessageIcon::Error},
      {0x27, 3, "Not Master Mode!!!", MessageIcon::Error},
      {0x2E, 1, "Delete master password succeeded!!", MessageIcon::Information},
      {0x2E, 2, "Delete master password failed!!", MessageIcon::Error},
  };
  for (const auto& c : cases) {
    host.boxes.clear();
    Receive(c.command, c.result);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, c.text);
    EXPECT_EQ(host.boxes[0].icon, c.icon);
    EXPECT_EQ(main->StatusText(), c.text);
  }
  EXPECT_EQ(main->m_systemDlg.m_newPassword, "");
  EXPECT_EQ(main->m_systemDlg.m_confirmPassword, "");
}

// Product 0x3030 sets the family-2 flag and disables Auto-On; master mode is entered and radios
// and the deletion box changed, then disconnecting restores every default.
TEST_F(Authentication, DisconnectingResetsThePage) {
  Connect(0x3030);  // family 2: some controls off, shorter texts
  EXPECT_FALSE(auth().Ctl(pages::kIdAutoOn).Enabled());
  EXPECT_EQ(auth().Family2(), 1);
  Receive(kEnterMaster, 1, 3);
  auth().UserClick(pages::kIdAuthorityMaster);
  auth().UserClick(pages::kIdPasswordMatching);
  auth().UserClick(pages::kIdFormatIso);
  // Clicking Master authority sets `m_authorityChoice` to 1; disconnecting resets it to 0 and
  // checks User again.
  EXPECT_EQ(auth().m_authorityChoice, 1);
  auth().UserSetText(pages::kIdDeletionId, "12");
  main->EndConnection();
  EXPECT_EQ(auth().Family2(), 0);
  EXPECT_EQ(auth().m_authorityChoice, 0);
  EXPECT_TRUE(auth().Ctl(pages::kIdAuthorityUser).Checked());
  EXPECT_TRUE(auth().Ctl(pages::kIdFingerprintMatching).Checked());
  EXPECT_FALSE(auth().Ctl(pages::kIdPasswordMatching).Checked());
  EXPECT_TRUE(auth().Ctl(pages::kIdFormatModule).Checked());
  EXPECT_EQ(auth().Ctl(pages::kIdDeletionId).Text(), "");
  EXPECT_EQ(auth().Ctl(pages::kIdMasterMode).Text(), "Enter master mode");
  for (int id : {pages::kIdAutoOn, pages::kIdInstantMatchingMode, pages::kIdInstantVerification})
    EXPECT_TRUE(auth().Ctl(id).Enabled()) << id;
  for (int id : kUserControls) EXPECT_FALSE(auth().Ctl(id).Enabled()) << id;
  EXPECT_EQ(auth().Ctl(pages::kIdModificationType).Selection(), 0);
  // The modification type list keeps its 11 entries (types 0 to 10) and returns to entry 0.
  EXPECT_EQ(auth().Ctl(pages::kIdModificationType).Items().size(), 11u);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// User management: edit boxes, registration, modification, deletion

namespace user_management {

// `ApplyEditRule` decides from the text, the password flag and the family whether the box is
// cleared, whether the digits-only message is shown and what happens to the box's button.
TEST(EditRule, DigitsOnlyAndLengthsByFamily) {
  using pages::ButtonEffect;
  const struct {
    const char* text;
    bool password;
    std::uint32_t family;
    bool clear, message;
    ButtonEffect button;
  } cases[] = {
      {"", false, 3, false, false, ButtonEffect::Disable},
      {"1", false, 3, false, false, ButtonEffect::Enable},
      {"12a", false, 3, true, true, ButtonEffect::Disable},
      {"123456789", false, 3, false, false, ButtonEffect::Enable},
      {"1234567890", false, 3, false, false, ButtonEffect::Keep},   // a tenth character keeps Delete
      {"123456789a", false, 3, true, true, ButtonEffect::Disable},  // every character is a digit
      {"1a2", false, 3, true, true, ButtonEffect::Disable},         // a paste, the letter inside
      {"a12", false, 2, true, true, ButtonEffect::Disable},
      {"1234567890", false, 2, true, false, ButtonEffect::Disable},  // beyond family 2's limit
      {"12345678901", false, 4, true, false, ButtonEffect::Disable},
      {"12345678901234", true, 3, false, false, ButtonEffect::Enable},
      {"123456789012345", true, 3, false, false, ButtonEffect::Keep},
      {"12345678901234x", true, 3, true, true, ButtonEffect::Disable},
      {"123456789012345", true, 2, true, false, ButtonEffect::Disable},
      {"secret", true, 3, true, true, ButtonEffect::Disable},
  };
  // Each case is a direct call with no window involved.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.password ? " password" : " id") + " family " + std::to_string(c.family));
    const pages::EditRuleOutcome out = pages::ApplyEditRule(c.text, c.password, c.family);
    EXPECT_EQ(out.clear, c.clear);
    EXPECT_EQ(out.numeralMessage, c.message);
    EXPECT_EQ(out.button, c.button);
  }
}

}  // namespace user_management

// Master mode is entered first so the deletion box and Delete are live; typing a letter shows the
// digits-only message with no icon, empties the box and disables Delete.
TEST_F(Authentication, TypingIntoTheDeletionBox) {
  Connect();
  Receive(kEnterMaster, 1, 3);
  for (char ch : std::string("12")) auth().UserType(pages::kIdDeletionId, ch);
  EXPECT_TRUE(auth().Ctl(pages::kIdDelete).Enabled());
  auth().UserType(pages::kIdDeletionId, 'a');
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Please input the numeral character only.");
  EXPECT_EQ(host.boxes[0].icon, MessageIcon::None);
  EXPECT_EQ(auth().Ctl(pages::kIdDeletionId).Text(), "");
  EXPECT_FALSE(auth().Ctl(pages::kIdDelete).Enabled());
  for (char ch : std::string("7")) auth().UserType(pages::kIdDeletionId, ch);
  auth().UserClick(pages::kIdDelete);
  const auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, 0x22u);
  // The ID goes as a zero-terminated string at the start of the data.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].data.data())), "7");
  // The success reply's param2 becomes the shown user count, and the box empties again, which
  // turns Delete off.
  Receive(0x22, 1, 41);
  EXPECT_EQ(host.boxes.back().text, "Deletion succeeded!!");
  EXPECT_EQ(image().m_info[pages::kInfoUsers], "41");
  EXPECT_EQ(auth().Ctl(pages::kIdDeletionId).Text(), "");
  EXPECT_FALSE(auth().Ctl(pages::kIdDelete).Enabled());
  EXPECT_TRUE(TakeSent().empty()) << "no list refresh for a deletion from this page";
}

// For product 54 Register first asks 0x4D with param1 3; the reply whose last byte is 4 sets
// `m_templateCount` to 4, and the registration follows.
TEST_F(Authentication, RegisterAsksTheTemplateCountFirstOnFamiliesOneAndThree) {
  Connect();
  Receive(kEnterMaster, 1, 3);
  auth().UserSetText(pages::kIdRegistrationId, "42");
  auth().UserSetText(pages::kIdRegistrationPassword, "77");
  auth().UserClick(pages::kIdRegister);
  auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, 0x4Du);
  EXPECT_EQ(sent[0].param1, 3u);
  host.boxes.clear();
  Receive(0x4D, 1, 0, {0, 0, 0, 3, 0, 0, 0, 4});
  EXPECT_EQ(main->m_templateCount, 4u);
  ASSERT_EQ(host.boxes.size(), 1u);
  // With four templates per user the "First finger register!" box comes before the 0x33 request.
  EXPECT_EQ(host.boxes[0].text, "First finger register!") << "four templates: the box comes first";
  sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, 0x33u);
  EXPECT_EQ(sent[0].param2, 0u);
  // 27 bytes for product 54: ID at offset 0, password at offset 11; param2 0 means the ID comes
  // from the boxes.
  ASSERT_EQ(sent[0].dataSize, 27u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].data.data())), "42");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].data.data() + 11)), "77");
  EXPECT_EQ(main->StatusText(), "Place your finger on the sensor.");
  // With the automatic ID no data goes, whatever the boxes hold; two templates: no box.
  auth().UserClick(pages::kIdAutoGenerateId);
  auth().UserClick(pages::kIdRegister);
  TakeSent();
  host.boxes.clear();
  Receive(0x4D, 1, 0, {0, 0, 0, 3, 0, 0, 0, 2});
  EXPECT_TRUE(host.boxes.empty());
  sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param2, 16u);
  EXPECT_EQ(sent[0].dataSize, 0u);
  // Two templates: an answer with Param2 0 only asks for the quality; the count ends it.
  Receive(0x33, 1, 0);
  EXPECT_EQ(TakeSent().at(0).command, kGetProgress);
  Receive(0x33, 1, 57);
  EXPECT_EQ(image().m_info[pages::kInfoUsers], "57");
  EXPECT_EQ(main->StatusText(), "Register succeeded!!");
}

// Entry 5 needs four templates per user; with a count of 2 already known it is refused with a box
// and the list returns to entry 0.
TEST_F(Authentication, ModificationTypesAndTheirFirstRequests) {
  Connect();
  Receive(kEnterMaster, 1, 3);
  const std::string templ = WriteFile("m.min", 404);
  // Refusals: type 5 with two templates per user, and the list back at entry 0.
  main->m_templateCount = 2;
  main->m_templateCountKnown = 1;
  auth().UserSelect(pages::kIdModificationType, 5);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "This function cannot be used in 2 template mode.");
  EXPECT_EQ(auth().Ctl(pages::kIdModificationType).Selection(), 0);
  main->m_templateCount = 4;
  // `typed` answers the value popup for types 0 to 2, `code` is the param1 of the 0x34 request,
  // and `dataSize` is the 11-byte ID plus, for file types, the 404-byte template.
  const struct {
    int type;
    std::optional<std::string> typed;
    std::uint32_t code, param2, dataSize;
  } cases[] = {
      {0, "1", 1, 1, 11}, {1, "1234", 2, 0, 27}, {2, "7", 3, 7, 11}, {3, std::nullopt, 16, 0, 11 + 404},
      {6, std::nullopt, 19, 0, 11 + 404}, {8, std::nullopt, 32, 0, 11}, {10, std::nullopt, 35, 0, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auth().UserSelect(pages::kIdModificationType, c.type);
    auth().UserSetText(pages::kIdModificationId, "5");
    AnswerPopups({c.typed});
    // File types are given the template before the click that opens the file dialog.
    if (c.type >= 3 && c.type <= 6) host.files.push_back({templ});
    // Forcing family 4 makes Modify send at once instead of asking the template count first.
    main->m_moduleFamily = 4;  // no template-count question first
    auth().UserClick(pages::kIdModify);
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, 0x34u);
    EXPECT_EQ(sent[0].param1, c.code);
    EXPECT_EQ(sent[0].param2, c.param2);
    EXPECT_EQ(sent[0].dataSize, c.dataSize);
    EXPECT_EQ(auth().m_modificationType, c.type);
  }
  // A first template accepted: the second file follows; not chosen, nothing is sent.
  auth().m_modificationType = 3;
  auth().m_modificationCode = 16;
  host.files.push_back({templ});
  Receive(0x34, 1);
  auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param1, 17u);
  // Type 6 after code 19 also asks for a file, but none is queued, so the dialog returns nothing
  // and nothing is sent.
  auth().m_modificationCode = 19;
  auth().m_modificationType = 6;
  Receive(0x34, 1);
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(host.fileRequests.back().kind, ui::FileDialogKind::Open);
}

// Delete All first asks a question; the host answers No, then Yes, so only the second click sends
// 0x23 with param1 0.
TEST_F(Authentication, DeleteAllAsksFirst) {
  Connect();
  Receive(kEnterMaster, 1, 3);
  host.answers = {ui::MessageResult::No, ui::MessageResult::Yes};
  auth().UserClick(pages::kIdDeleteAll);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Delete all users of the module? This cannot be undone.");
  EXPECT_EQ(host.boxes[0].icon, MessageIcon::Question);
  EXPECT_TRUE(TakeSent().empty());
  auth().UserClick(pages::kIdDeleteAll);
  const auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, 0x23u);
  EXPECT_EQ(sent[0].param1, 0u);
}

// Rows carry their ID in column 1 and are all checked except "2"; `DeleteNext(0)` starts the
// chain, and each 0x22 reply sends the next checked row's deletion until `m_remainingDeletions`
// runs out.
TEST_F(Authentication, DatabasePageDeletionsAndAuthorityGoRowByRow) {
  Connect();
  Receive(kEnterMaster, 1, 3);
  pages::CDbDlg& db = main->m_dbDlg;
  ui::Control& list = db.Ctl(pages::kIdDbList);
  for (const char* id : {"1", "2", "3", "4"}) {
    const int row = list.InsertRow(list.RowCount(), "");
    list.SetCell(row, 1, id);
    list.SetRowChecked(row, std::string(id) != "2");
  }
  db.m_deletionFlag = 1;
  db.m_remainingDeletions = 3;
  db.DeleteNext(0);
  std::vector<std::string> deleted;
  // Three rounds: drain the request, record its ID, answer with a falling user count (10, 9, 8).
  for (int answer = 0; answer < 3; ++answer) {
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // Only 0x22 requests are recorded, so any other request would show up as a missing ID.
    if (sent[0].command == 0x22) deleted.emplace_back(reinterpret_cast<const char*>(sent[0].data.data()));
    Receive(0x22, 1, 10u - static_cast<std::uint32_t>(answer));
    if (answer < 2) {
      EXPECT_TRUE(host.boxes.empty()) << "the box waits for the last answer";
    }
  }
  EXPECT_EQ(deleted, (std::vector<std::string>{"1", "3", "4"}));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Deletion succeeded!!");
  auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  // After the last answer the box is shown, the list is requested again with 0x30 and the deletion
  // flag is cleared.
  EXPECT_EQ(sent[0].command, 0x30u) << "the list is asked for again";
  EXPECT_EQ(db.m_deletionFlag, 0);

  for (const char* id : {"1", "2"}) {
    const int row = list.InsertRow(list.RowCount(), "");
    list.SetCell(row, 1, id);
    list.SetRowChecked(row, true);
  }
  // With `m_grantMaster` set, the authority chain sends one 0x24 per checked row; the second
  // request goes out after the first reply.
  db.m_grantMaster = 1;
  db.m_remainingAuthorityChanges = 2;
  db.ChangeNext(0);
  Receive(0x24, 1);
  Receive(0x24, 1);
  sent = TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  // param1 1 grants master authority, and column 2 of the changed rows reads "MASTER".
  EXPECT_EQ(sent[1].param1, 1u);
  EXPECT_EQ(list.Cell(0, 2), "MASTER");
  EXPECT_EQ(list.Cell(1, 2), "MASTER");
  host.boxes.clear();
  // A cancel result ends the chain with its box.
  Receive(0x24, 13);
  EXPECT_EQ(host.boxes.at(0).text, "Canceled!!!");
}

// ---------------------------------------------------------------------------------------
// Passwords, popup entries, the module's family and Auto-On

TEST_F(Authentication, EveryPasswordEntryTakesWhatTheFieldHolds) {
  // The four ways a password reaches the module, each checked for products 54 and 0x3030.
  enum class Entry { Verification, QuickMenu, MasterMode, Modification };
  const struct {
    std::uint32_t product;
    std::size_t idField;
    int limit;
  } modules[] = {{54, 11, 15}, {0x3030, 10, 14}};
  for (const auto& m : modules) {
    if (main->m_connected != 0) main->EndConnection();
    Connect(m.product);
    // The password is exactly as long as the limit allows, so a truncated or shortened send is
    // caught.
    const std::string password = std::string("123456789012345").substr(0, static_cast<std::size_t>(m.limit));
    for (Entry entry : {Entry::Verification, Entry::QuickMenu, Entry::MasterMode, Entry::Modification}) {
      SCOPED_TRACE(testing::Message() << "product " << m.product << " entry " << static_cast<int>(entry));
      popupLimits.clear();
      popupMasked.clear();
      host.boxes.clear();
      std::uint32_t command = 0x11;
      switch (entry) {
        case Entry::Verification:
          auth().UserClick(pages::kIdPasswordVerification);
          AnswerPopups({"42", password});
          auth().UserClick(pages::kIdVerification);
          break;
        case Entry::QuickMenu:
          AnswerPopups({"42", password});
          image().UserClick(pages::kIdPwVerify);
          break;
        case Entry::MasterMode:
          command = kEnterMaster;
          auth().UserClick(pages::kIdPasswordMatching);
          AnswerPopups({"42", password});
          // Asked on this line: credentials needed.
          main->PacketManager().EnterMasterMode(3, "", "", {});
          TakeSent();
          Receive(kEnterMaster, 2, 3);
          break;
        case Entry::Modification:
          command = 0x34;
          main->PacketManager().EnterMasterMode(3, "", "", {});
          TakeSent();
          Receive(kEnterMaster, 1, 3);
          auth().UserSelect(pages::kIdModificationType, 1);
          auth().UserSetText(pages::kIdModificationId, "42");
          AnswerPopups({password});
          // Modification asks no ID, so a placeholder at index 0 lines the password popup up with
          // index 1 like the other entries.
          popupLimits.push_back(0);  // no ID popup here: the password is the second entry
          popupMasked.push_back(false);
          auth().UserClick(pages::kIdModify);
          // Product 54 asks the template count first; the reply with count 2 lets the modification
          // go on.
          if (m.product == 54) {
            ASSERT_EQ(TakeSent().at(0).command, 0x4Du);
            Receive(0x4D, 1, 0, {0, 0, 0, 3, 0, 0, 0, 2});
          }
          break;
      }
      ASSERT_EQ(popupLimits.size(), 2u);
      EXPECT_EQ(popupLimits[1], m.limit);
      EXPECT_TRUE(popupMasked[1]);
      EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().text;
      const auto sent = TakeSent();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].command, command);
      // The data is the ID field followed by a 16-byte password field; the password starts right
      // after the ID field.
      ASSERT_EQ(sent[0].dataSize, m.idField + 16);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].data.data())), "42");
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].data.data() + m.idField)), password)
          << "the whole password and its terminating zero";
    }
  }
}

// On family-4 product 0x4110 Modify sends at once. Type 0 accepts only "0" or "1", type 2 only "1"
// to "9"; anything else gets an error box naming the range and saying nothing was sent.
TEST_F(Authentication, AuthorityAndSecurityLevelTakeOnlyTheirDigits) {
  Connect(0x4110);  // family 4: Modify starts at once
  Receive(kEnterMaster, 1, 3);
  const struct {
    int type;
    const char* typed;
    std::optional<std::uint32_t> value;  // nothing sent when empty
  } cases[] = {
      {0, "a", std::nullopt}, {0, "", std::nullopt},  {0, "2", std::nullopt}, {0, "0", 0u}, {0, "1", 1u},
      {2, "0", std::nullopt}, {2, "a", std::nullopt}, {2, "", std::nullopt},  {2, "1", 1u}, {2, "9", 9u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " typed \"" << c.typed << "\"");
    host.boxes.clear();
    auth().UserSelect(pages::kIdModificationType, c.type);
    auth().UserSetText(pages::kIdModificationId, "1001");
    AnswerPopups({std::string(c.typed)});
    auth().UserClick(pages::kIdModify);
    const auto sent = TakeSent();
    if (!c.value) {
      EXPECT_TRUE(sent.empty());
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].icon, MessageIcon::Error);
      EXPECT_NE(host.boxes[0].text.find(c.type == 0 ? "0 (User) or 1 (Master)" : "from 1 to 9"), std::string::npos)
          << host.boxes[0].text;
      EXPECT_NE(host.boxes[0].text.find("Nothing was sent"), std::string::npos) << host.boxes[0].text;
      continue;
    }
    EXPECT_TRUE(host.boxes.empty());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, 0x34u);
    // Type 0 goes as param1 1 and type 2 as param1 3, with the accepted value as param2.
    EXPECT_EQ(sent[0].param1, c.type == 0 ? 1u : 3u);
    EXPECT_EQ(sent[0].param2, *c.value);
  }
}

// Types 7 and 8 start with code 32, types 9 and 10 with 35. A result of 1 or 2 asks for the
// quality; 13 and 7 ask nothing. Only after result 1 does the quality reply lead on to the second
// scan (33 or 36).
TEST_F(Authentication, ASensorModificationEndsOnAFailedStep) {
  Connect(0x4110);
  Receive(kEnterMaster, 1, 3);
  // A count of 4 lets the second-finger types through without asking the template count.
  main->m_templateCount = 4;  // second-finger types allowed
  const struct {
    int type;
    std::uint32_t code, result;
    bool quality;        // the failed scan's quality is asked for
    std::uint32_t next;  // the second scan's code, 0 when the conversation ended
  } cases[] = {
      {7, 32, 1, true, 33}, {9, 35, 1, true, 36},  // the module did the scan: it goes on
      {7, 32, 2, true, 0},  {10, 35, 2, true, 0}, {8, 32, 13, false, 0}, {9, 35, 7, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " answered " << c.result);
    auth().UserSelect(pages::kIdModificationType, c.type);
    auth().UserSetText(pages::kIdModificationId, "1001");
    auth().UserClick(pages::kIdModify);
    auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param1, c.code);
    host.boxes.clear();
    Receive(0x34, c.result);
    sent = TakeSent();
    if (c.quality) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].command, kGetProgress);
    } else {
      EXPECT_TRUE(sent.empty());
    }
    // Result 2 names the failure in a box; results 13 and 7 are not checked for a box here.
    if (c.result == 2) {
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].text, "Modification failed!!");
    }
    // The quality's answer goes on only with a conversation under way.
    host.boxes.clear();
    // The purpose is forced so every case's quality reply is read as part of a modification;
    // whether it goes on depends only on the conversation state.
    main->m_systemManagement.SetProgressPurpose(services::kPurposeModification);
    Receive(kGetProgress, 1, 70);
    // The status shows the quality in every case; after an ended conversation the reply sends
    // nothing and shows no box.
    EXPECT_EQ(main->StatusText(), "Image Quality = 70");
    sent = TakeSent();
    if (c.next == 0) {
      EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().text;
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(host.boxes.size(), 1u);
    // A live conversation asks the user to lift the finger and sends the next scan's code.
    EXPECT_EQ(host.boxes[0].text, "Lift your fingertip!");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param1, c.next);
  }
}

// Products that give no family of their own fall back to family 3, whatever family the previous
// connection had; disconnecting also resets the family to 3.
TEST_F(Authentication, AProductWithoutAFamilyIsServedAsTheInitialOne) {
  const struct { std::uint32_t before, product; } cases[] = {{0x5110, 4}, {0x3030, 2}, {0x4110, 0x4260}, {0x3030, 59}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " then " << c.product);
    Connect(c.before);
    main->EndConnection();
    // After disconnecting, the family-2 flag is off as well.
    EXPECT_EQ(main->m_moduleFamily, 3u) << "disconnected: the initial family";
    EXPECT_EQ(auth().Family2(), 0);
    Connect(c.product);
    EXPECT_EQ(main->m_moduleFamily, 3u);
    EXPECT_EQ(auth().Family2(), 0);
    // Family 3 means an ID limit of 10 in the popup and in the deletion box.
    EXPECT_EQ(auth().IdInputLimit(), 10);
    EXPECT_EQ(auth().Ctl(pages::kIdDeletionId).TextLimit(), 10);
    main->EndConnection();
  }
}

// Limits follow the product when the module is identified: 0x3030 and 0x1200 give 9-digit IDs and
// 14-digit passwords, 54 gives 10 and 15.
TEST_F(Authentication, FamilyTwoLimitsReachTheBoxesWhenTheModuleIsIdentified) {
  const struct {
    std::uint32_t product;
    int id, password;
  } cases[] = {{0x3030, 9, 14}, {54, 10, 15}, {0x1200, 9, 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    if (main->m_connected != 0) main->EndConnection();
    Connect(c.product);
    for (int id : {pages::kIdRegistrationId, pages::kIdDeletionId, pages::kIdModificationId})
      EXPECT_EQ(auth().Ctl(id).TextLimit(), c.id) << id;
    EXPECT_EQ(auth().Ctl(pages::kIdRegistrationPassword).TextLimit(), c.password);
    // A tenth digit is refused by the box as it is typed; the nine stay.
    Receive(kEnterMaster, 1, 3);
    // Ten digits are typed; the box keeps only as many as its limit, e.g. "123456789" for a
    // 9-digit box, with no box shown and Delete enabled.
    for (char ch : std::string("1234567890")) auth().UserType(pages::kIdDeletionId, ch);
    EXPECT_EQ(auth().Ctl(pages::kIdDeletionId).Text(),
              std::string("1234567890").substr(0, static_cast<std::size_t>(c.id)));
    EXPECT_TRUE(auth().Ctl(pages::kIdDelete).Enabled());
    EXPECT_TRUE(host.boxes.empty());
  }
}

// Any non-digit, typed one by one or pasted at once, shows the digits-only message and empties the
// whole box, not just the bad character.
TEST_F(Authentication, EveryCharacterOfAnEditBoxIsADigitTypedOrPasted) {
  Connect();
  Receive(kEnterMaster, 1, 3);
  const struct {
    int box;
    bool typed;  // one character at a time, else pasted in one change
    const char* text;
    int button;  // 0: none
  } cases[] = {
      {pages::kIdDeletionId, true, "123456789a", pages::kIdDelete},
      {pages::kIdDeletionId, false, "1a2", pages::kIdDelete},
      {pages::kIdModificationId, false, "a12", pages::kIdModify},
      {pages::kIdRegistrationPassword, true, "12345678901234x", 0},
      {pages::kIdRegistrationId, false, "12 3", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auth().UserSetText(c.box, "");
    host.boxes.clear();
    if (c.typed) {
      for (const char* p = c.text; *p != 0; ++p) auth().UserType(c.box, *p);
    } else {
      auth().UserSetText(c.box, c.text);
    }
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Please input the numeral character only.");
    EXPECT_EQ(auth().Ctl(c.box).Text(), "");
    // Registration boxes have no button of their own to check.
    if (c.button != 0) {
      EXPECT_FALSE(auth().Ctl(c.button).Enabled());
    }
  }
  // The deletion box was left empty by the last deletion case, so Delete sends nothing.
  auth().UserClick(pages::kIdDelete);
  EXPECT_TRUE(TakeSent().empty());
}

TEST_F(Authentication, SecondFingerTypesAskTheTemplateCountOncePerConnection) {
  // Clears boxes, selects a modification type and returns whatever it sent.
  const auto select = [&](int type) {
    host.boxes.clear();
    auth().UserSelect(pages::kIdModificationType, type);
    return TakeSent();
  };
  for (std::uint32_t product : {54u, 51u}) {
    SCOPED_TRACE(product);
    if (main->m_connected != 0) main->EndConnection();
    Connect(product);
    Receive(kEnterMaster, 1, 3);
    // The first second-finger type of a connection asks 0x4D with param1 3 and waits: no box until
    // the module answers.
    auto sent = select(5);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, 0x4Du);
    EXPECT_EQ(sent[0].param1, 3u);
    EXPECT_TRUE(host.boxes.empty()) << "the module's answer decides";
    // A count of 4 keeps entry 5 selected; the count is kept for the connection, so type 9 sends
    // no further question.
    Receive(0x4D, 1, 0, {0, 0, 0, 3, 0, 0, 0, 4});
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().text;
    EXPECT_EQ(auth().Ctl(pages::kIdModificationType).Selection(), 5);
    EXPECT_TRUE(select(9).empty()) << "known for this connection";
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(auth().Ctl(pages::kIdModificationType).Selection(), 9);
  }
  // Two templates per user: refused once the answer says so, and at once afterwards.
  main->EndConnection();
  Connect();
  Receive(kEnterMaster, 1, 3);
  ASSERT_EQ(select(10).size(), 1u);
  Receive(0x4D, 1, 0, {0, 0, 0, 3, 0, 0, 0, 2});
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "This function cannot be used in 2 template mode.");
  EXPECT_EQ(auth().Ctl(pages::kIdModificationType).Selection(), 0);
  EXPECT_TRUE(select(6).empty());
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(auth().Ctl(pages::kIdModificationType).Selection(), 0);
}

// For family-2 product 0x3030 the firmware decides whether the ISO and ANSI radios and, in master
// mode, the modification controls are enabled: 0x13F keeps them off, 0x140 turns them on. Outside
// master mode the modification controls are off in every case.
TEST_F(Authentication, TheFamilyTwoFirmwareGateDecidesOnlyWhatMasterModeOpens) {
  const struct {
    std::uint32_t product, firmware;
    bool formats, modification;
  } cases[] = {{0x3030, 0x13F, false, false}, {0x3030, 0x140, true, true}, {54, 0x150, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.product << " firmware " << c.firmware);
    if (main->m_connected != 0) main->EndConnection();
    Connect(c.product, c.firmware);
    for (int id : {pages::kIdFormatIso, pages::kIdFormatAnsi}) EXPECT_EQ(auth().Ctl(id).Enabled(), c.formats) << id;
    for (int id : {pages::kIdModificationType, pages::kIdModificationId})
      EXPECT_FALSE(auth().Ctl(id).Enabled()) << id << ": closed outside master mode";
    Receive(kEnterMaster, 1, 3);
    for (int id : {pages::kIdModificationType, pages::kIdModificationId})
      EXPECT_EQ(auth().Ctl(id).Enabled(), c.modification) << id << " in master mode";
    // Leaving master mode closes the modification controls again.
    Receive(0x26, 1);
    for (int id : {pages::kIdModificationType, pages::kIdModificationId}) EXPECT_FALSE(auth().Ctl(id).Enabled()) << id;
  }
}

// Auto-On ends either by a second click or by a refused switch-on (0x1A with result 2 or 9); both
// bring back the work controls, with Register and Delete All following master mode and Delete and
// Modify also needing text in their ID boxes.
TEST_F(Authentication, LeavingAutoOnRestoresWhatMasterModeAndTheIdBoxesCallFor) {
  Connect();
  constexpr std::uint32_t kSwitchedOff = 0;  // Auto-On pressed again
  const struct {
    bool master;
    const char *deletion, *modification;
    std::uint32_t end;  // kSwitchedOff, or the result that refused the switch-on
    bool registering, deleting, modifying;
  } cases[] = {
      {false, "12", "7", kSwitchedOff, false, false, false},
      {true, "", "", kSwitchedOff, true, false, false},
      {true, "12", "", kSwitchedOff, true, true, false},
      {true, "", "7", kSwitchedOff, true, false, true},
      {false, "12", "7", 2, false, false, false},
      {true, "12", "", 9, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "master " << c.master << " end " << c.end << " \"" << c.deletion << "\" \""
                                    << c.modification << "\"");
    // Each case enters master mode, fills the ID boxes, and leaves master mode again with a 0x26
    // reply when the case is not in master mode.
    Receive(kEnterMaster, 1, 3);
    auth().UserSetText(pages::kIdDeletionId, c.deletion);
    auth().UserSetText(pages::kIdModificationId, c.modification);
    if (!c.master) Receive(0x26, 1);
    auth().UserClick(pages::kIdAutoOn);
    ASSERT_EQ(main->m_autoOn, 1);
    ASSERT_EQ(TakeSent().size(), 1u);
    host.boxes.clear();
    if (c.end == kSwitchedOff) {
      auth().UserClick(pages::kIdAutoOn);
      EXPECT_EQ(TakeSent().at(0).param1, 0u);
    } else {
      // A refused switch-on shows an error box and sends nothing, yet still clears the flag.
      Receive(0x1A, c.end);
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].icon, MessageIcon::Error);
      EXPECT_TRUE(TakeSent().empty());
    }
    EXPECT_EQ(main->m_autoOn, 0);
    EXPECT_EQ(auth().Ctl(pages::kIdAutoOn).Text(), "Auto-On Enable");
    for (int id : {1005, 1006, 1010, 1020, 1021, 1007, 1008, 1009}) EXPECT_TRUE(auth().Ctl(id).Enabled()) << id;
    EXPECT_EQ(auth().Ctl(pages::kIdRegister).Enabled(), c.registering);
    EXPECT_EQ(auth().Ctl(pages::kIdDeleteAll).Enabled(), c.registering);
    EXPECT_EQ(auth().Ctl(pages::kIdDelete).Enabled(), c.deleting);
    EXPECT_EQ(auth().Ctl(pages::kIdModify).Enabled(), c.modifying);
    // Once Auto-On is off the window lets other tabs be selected; the test returns to the
    // Authentication tab for the next case.
    main->SelectTab(app::kTabMain);
    EXPECT_EQ(main->CurrentTab(), app::kTabMain) << "no longer held on this tab";
    main->SelectTab(app::kTabAuth);
  }
}

namespace {

// One user-list packet (the only one) holding `ids`, each in a record of `idLength` bytes.
Bytes UserListPacket(const std::vector<std::string>& ids, std::size_t idLength) {
  Bytes data{0, static_cast<std::uint8_t>(ids.size()), 0, 0};
  for (const std::string& id : ids) {
    Bytes record(idLength, 0);
    std::copy(id.begin(), id.end(), record.begin());
    data.insert(data.end(), record.begin(), record.end());
  }
  return data;
}

}  // namespace

// The quick menu's User Register: the module's answer carries only the user count, so
// the user list is read before and after; the one new ID is named. A list the module
// refuses leaves the registration going and says the ID is not known.
TEST_F(Authentication, QuickRegisterNamesTheAssignedId) {
  // The same request the database page sends to reload its list.
  constexpr std::uint32_t kGetUserList = 0x30;
  const struct {
    const char* what;
    std::optional<std::vector<std::string>> before;  // nullopt: the module refuses the list
    std::vector<std::string> after;
    std::string box;
  } cases[] = {
      {"one new ID",
       std::vector<std::string>{"1001", "7"},
       {"1001", "7", "8"},
       "Register succeeded!! The module assigned ID 8."},
      {"list refused before",
       std::nullopt,
       {"1001", "8"},
       "Register succeeded!! The assigned ID is not known: the module did not give its user list (result 1)."},
      {"two new IDs",
       std::vector<std::string>{"1001"},
       {"1001", "5", "6"},
       "Register succeeded!! The assigned ID is not known: the user list shows 2 new IDs."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (main->m_connected != 0) main->EndConnection();
    // A fresh connection per case, so no watch from the previous case is left over.
    Connect();  // product 54: families 1 and 3 ask the template count first
    Receive(kEnterMaster, 1, 3);
    TakeSent();
    // Records are sized by the database page's own ID length, so the page parses them as it would
    // a real list.
    const std::size_t idLength = main->m_dbDlg.IdLength();
    image().UserClick(pages::kIdUserRegister);
    // The quick menu reads the user list before anything else.
    EXPECT_EQ(TakeSent(), (std::vector<testsupport::SentRequest>{{kGetUserList, 0, 0, 0}})) << "the list comes first";
    if (c.before)
      Receive(kGetUserList, 1, 0, UserListPacket(*c.before, idLength));
    else
      Receive(kGetUserList, 2);
    // A refused first list only drops the before-list; the registration still goes on.
    EXPECT_TRUE(host.boxes.empty()) << "a refused list is no reason to stop";
    ASSERT_EQ(TakeSent().at(0).command, 0x4Du) << "then the registration as before";
    Receive(0x4D, 1, 0, {0, 0, 0, 3, 0, 0, 0, 2});
    // The quick register always uses the automatic ID, param2 16.
    EXPECT_EQ(TakeSent().at(0).param2, 16u) << "automatic ID";
    Receive(0x33, 1, 0);
    EXPECT_EQ(TakeSent().at(0).command, kGetProgress);
    Receive(0x33, 1, 3);
    // The success reply's count is shown at once, but the box waits until the new ID is known.
    EXPECT_EQ(image().m_info[pages::kInfoUsers], "3");
    EXPECT_TRUE(host.boxes.empty()) << "the box waits for the ID";
    // The quality answer that follows the success frees the line for the second read.
    EXPECT_EQ(TakeSent().at(0).command, kGetProgress);
    // The quality answer after the success lets the second list request go out.
    Receive(kGetProgress, 1, 80);
    EXPECT_EQ(TakeSent(), (std::vector<testsupport::SentRequest>{{kGetUserList, 0, 0, 0}}));
    // The page compares the two lists: exactly one new ID is named; none known before or more than
    // one new gives an explanation instead.
    Receive(kGetUserList, 1, 0, UserListPacket(c.after, idLength));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, c.box);
    EXPECT_EQ(host.boxes[0].icon, ui::MessageIcon::Information);
    EXPECT_EQ(main->StatusText(), c.box);
    host.boxes.clear();
  }
  // The page's own Register (no watch) still reports at once, and a failed quick
  // registration leaves nothing watched behind.
  image().UserClick(pages::kIdUserRegister);
  Receive(kGetUserList, 1, 0, UserListPacket({"1001"}, main->m_dbDlg.IdLength()));
  Receive(0x4D, 1, 0, {0, 0, 0, 3, 0, 0, 0, 2});
  Receive(0x33, 2);  // failed
  TakeSent();
  host.boxes.clear();
  auth().UserClick(pages::kIdRegister);
  Receive(0x4D, 1, 0, {0, 0, 0, 3, 0, 0, 0, 2});
  Receive(0x33, 1, 0);
  Receive(0x33, 1, 9);
  ASSERT_FALSE(host.boxes.empty());
  EXPECT_EQ(host.boxes.back().text, "Register succeeded!!");
}
