// The headless host: how queued answers close boxes, popups and file dialogs, what a
// window without its answer does, and the transcript lines they leave.

#include <gtest/gtest.h>

#include <optional>

#include "headless_host.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "support/fake_host.h"
#include "widgets/popups.h"

namespace headless {
namespace {

using ui::MessageButtons;
using ui::MessageResult;

// Members are built in declaration order, so transcript exists before host's callback can push
// into it, clock exists before loop, and runtime, built from host and loop, comes last.
class HeadlessHostTest : public ::testing::Test {
 protected:
  // Each line the host writes is appended to transcript, so tests compare the whole sequence.
  HeadlessHostTest() : host([this](const std::string& line) { transcript.push_back(line); }) {}

  std::vector<std::string> transcript;
  HeadlessHost host;
  platform::ManualClock clock;
  platform::MessageLoop loop{clock};
  testsupport::RuntimeScope runtime{host, loop};
};

// Per case: the answer queued (none when empty), the result MessageBox returns, and whether the
// host records a failure. An OK box with Yes queued still returns Ok but fails, and a Yes/No box
// with nothing queued returns No and fails.
TEST_F(HeadlessHostTest, BoxesTakeTheirAnswersOrFailWithoutOne) {
  const struct {
    MessageButtons buttons;
    std::optional<MessageResult> queued;
    MessageResult result;
    bool fails;
  } cases[] = {
      {MessageButtons::Ok, std::nullopt, MessageResult::Ok, false},  // OK-only boxes need no answer
      {MessageButtons::Ok, MessageResult::Ok, MessageResult::Ok, false},
      {MessageButtons::Ok, MessageResult::Cancel, MessageResult::Ok, false},  // closing it is OK too
      {MessageButtons::Ok, MessageResult::Yes, MessageResult::Ok, true},
      {MessageButtons::YesNo, std::nullopt, MessageResult::No, true},
      {MessageButtons::YesNo, MessageResult::Yes, MessageResult::Yes, false},
      {MessageButtons::YesNo, MessageResult::No, MessageResult::No, false},
      {MessageButtons::YesNo, MessageResult::Cancel, MessageResult::Cancel, false},
      {MessageButtons::YesNo, MessageResult::Ok, MessageResult::No, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "buttons " << static_cast<int>(c.buttons) << " queued "
                                    << (c.queued ? static_cast<int>(*c.queued) : -1));
    // The failure is taken after every box, so each case sees only its own. A failing box is still
    // recorded.
    if (c.queued) host.QueueBoxAnswer(*c.queued);
    EXPECT_EQ(ui::MessageBox("Sure?", ui::MessageIcon::Question, c.buttons), c.result);
    EXPECT_EQ(host.TakeFailure().has_value(), c.fails);
  }
  // All nine boxes count, failed ones included.
  EXPECT_EQ(host.Boxes().size(), std::size(cases));
  // Index 5 is the sixth case, the Yes/No box answered Yes. This holds only because every box,
  // failed or not, writes exactly one line.
  EXPECT_EQ(transcript.front(), "BOX question \"Sure?\" -> ok");
  EXPECT_EQ(transcript.at(5), "BOX question \"Sure?\" -> yes");
}

// Queued answers are used first in, first out. In the transcript, quotes become \" and a newline
// becomes \n.
TEST_F(HeadlessHostTest, BoxAnswersAreTakenInOrderAndTextIsEscaped) {
  host.QueueBoxAnswer(MessageResult::Yes);
  host.QueueBoxAnswer(MessageResult::No);
  EXPECT_EQ(ui::MessageBox("one", ui::MessageIcon::Warning, MessageButtons::YesNo), MessageResult::Yes);
  EXPECT_EQ(ui::MessageBox("two \"quoted\"\nline", ui::MessageIcon::Error, MessageButtons::YesNo), MessageResult::No);
  EXPECT_FALSE(host.TakeFailure());
  EXPECT_EQ(transcript,
            (std::vector<std::string>{"BOX warning \"one\" -> yes", "BOX error \"two \\\"quoted\\\"\\nline\" -> no"}));
}

// A masked answer is entered in full but shows as "***" in the transcript. A queued empty answer
// cancels the popup without a failure.
TEST_F(HeadlessHostTest, IdPopupTypesTheAnswerAndHidesPasswords) {
  const struct {
    std::optional<std::string> answer;  // none: cancel
    bool masked;
    int result;
    std::string entered;
    std::string line;
  } cases[] = {
      {"123", false, ui::kIdOk, "123", "ID \"Input your ID\" -> \"123\""},
      {"secret", true, ui::kIdOk, "secret", "ID \"Input your ID\" -> \"***\""},
      {std::nullopt, false, ui::kIdCancel, "", "ID \"Input your ID\" -> cancel"},
  };
  for (const auto& c : cases) {
    // Cleared so each case compares exactly one line.
    transcript.clear();
    widgets::CPopupIdDlg popup;
    popup.m_prompt = "Input your ID";
    popup.m_maxLength = c.masked ? 16 : 11;
    popup.m_masked = c.masked;
    host.QueueIdAnswer(c.answer);
    EXPECT_EQ(popup.DoModal(loop), c.result);
    EXPECT_EQ(popup.m_entered, c.entered);
    EXPECT_EQ(transcript, std::vector<std::string>{c.line});
    EXPECT_FALSE(host.TakeFailure());
  }
  // Nothing queued: the script fails and the popup is cancelled.
  widgets::CPopupIdDlg popup;
  EXPECT_EQ(popup.DoModal(loop), ui::kIdCancel);
  EXPECT_TRUE(host.TakeFailure().has_value());
}

// A message popup with nothing queued answers OK without a failure, and a queued false cancels it.
// A radio popup takes both choices from its answer.
TEST_F(HeadlessHostTest, MessageAndRadioPopups) {
  widgets::CPopupMsgDlg msg;
  msg.m_prompt = "Place your finger on the sensor.";
  EXPECT_EQ(msg.DoModal(loop), ui::kIdOk) << "answered OK without a queued answer";
  host.QueueMessageAnswer(false);
  EXPECT_EQ(msg.DoModal(loop), ui::kIdCancel);
  EXPECT_EQ(transcript, (std::vector<std::string>{"MSG \"Place your finger on the sensor.\" -> ok",
                                                  "MSG \"Place your finger on the sensor.\" -> cancel"}));

  widgets::CPopupRadioDlg radio;
  host.QueueRadioAnswer(RadioAnswer{1, 3});
  EXPECT_EQ(radio.DoModal(loop), ui::kIdOk);
  EXPECT_EQ(radio.m_downloadOption, 1);
  EXPECT_EQ(radio.m_templateFormat, 3);
  // A queued empty answer is a deliberate cancel with no failure. At 610 nothing is queued at all,
  // which cancels and fails.
  host.QueueRadioAnswer(std::nullopt);
  EXPECT_EQ(radio.DoModal(loop), ui::kIdCancel);
  EXPECT_FALSE(host.TakeFailure());
  EXPECT_EQ(radio.DoModal(loop), ui::kIdCancel);
  EXPECT_TRUE(host.TakeFailure().has_value()) << "a radio popup needs an answer";
}

// The three queued answers are used one per dialog in order. The empty answer cancels, giving an
// empty list, and the transcript writes "save" or "multi" by kind.
TEST_F(HeadlessHostTest, FileDialogsTakePathsOrCancel) {
  const ui::FileDialogRequest save{ui::FileDialogKind::Save, "BMP files(*.bmp)|*.bmp||", "bmp", ""};
  const ui::FileDialogRequest many{ui::FileDialogKind::OpenMultiple, "All(*.*)|*.*||", "", ""};
  host.QueueFileAnswer(std::vector<std::string>{"/tmp/a.bmp"});
  host.QueueFileAnswer(std::nullopt);
  host.QueueFileAnswer(std::vector<std::string>{"/tmp/1", "/tmp/2"});
  EXPECT_EQ(ui::FileDialog(save), std::vector<std::string>{"/tmp/a.bmp"});
  EXPECT_TRUE(ui::FileDialog(save).empty());
  EXPECT_EQ(ui::FileDialog(many), (std::vector<std::string>{"/tmp/1", "/tmp/2"}));
  EXPECT_FALSE(host.TakeFailure());
  EXPECT_EQ(transcript, (std::vector<std::string>{"FILE save \"BMP files(*.bmp)|*.bmp||\" -> \"/tmp/a.bmp\"",
                                                  "FILE save \"BMP files(*.bmp)|*.bmp||\" -> cancel",
                                                  "FILE multi \"All(*.*)|*.*||\" -> \"/tmp/1\" \"/tmp/2\""}));

  // The queue is now empty, so the dialog returns nothing and records a failure.
  EXPECT_TRUE(ui::FileDialog(save).empty());
  EXPECT_TRUE(host.TakeFailure().has_value()) << "a file dialog needs an answer";
  host.QueueFileAnswer(std::vector<std::string>{"/tmp/1", "/tmp/2"});
  EXPECT_TRUE(ui::FileDialog(save).empty());
  EXPECT_TRUE(host.TakeFailure().has_value()) << "two paths for a one-file dialog";
}

// A queued cancel is not pressed while Create runs. The popup stays open with its owner disabled
// until PressPendingProgressCancel closes it and re-enables the owner, and each queued cancel is
// used once.
TEST_F(HeadlessHostTest, ProgressCancelIsPressedAfterThePopupOpens) {
  ui::Dialog owner(widgets::kDlgPopupMsg);
  ASSERT_TRUE(owner.CreateDialog(loop));
  widgets::CPopupProgressDlg progress;
  ASSERT_TRUE(progress.Create(loop, &owner));
  // With nothing queued the popup stays open, so it is closed by hand before the next Create.
  EXPECT_FALSE(host.PressPendingProgressCancel()) << "no answer queued";
  progress.Close();

  host.QueueProgressCancel();
  ASSERT_TRUE(progress.Create(loop, &owner));
  EXPECT_TRUE(progress.HasWindow()) << "still open while the code that opened it runs";
  EXPECT_FALSE(owner.Enabled());
  EXPECT_TRUE(host.PressPendingProgressCancel());
  EXPECT_FALSE(progress.HasWindow());
  EXPECT_TRUE(owner.Enabled());

  ASSERT_TRUE(progress.Create(loop, &owner));
  EXPECT_FALSE(host.PressPendingProgressCancel()) << "the answer was used up";
  progress.Close();
}

}  // namespace
}  // namespace headless
