// Popups and the gradient bar.

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/fake_host.h"
#include "widgets/gradient_progress_ctrl.h"
#include "widgets/popups.h"

namespace {

using testsupport::FakeHost;

// Same set-up as DataExchange: the manual clock and message loop drive the dialogs, and FakeHost
// records message boxes and modeless windows and calls host.modal with the dialog while DoModal
// runs, so the callback's clicks decide the result.
class Popups : public ::testing::Test {
 protected:
  platform::ManualClock clock;
  platform::MessageLoop loop{clock};
  FakeHost host;
  testsupport::RuntimeScope runtime{host, loop};
};

TEST_F(Popups, IdPopupRefusesTooLongEntriesAsTyped) {
  widgets::CPopupIdDlg id;
  id.m_maxLength = 10;
  bool plain = false;
  std::string seenAfterEleven;
  host.modal = [&](ui::Dialog& d) {
    plain = !d.Ctl(widgets::kIdIdEdit).HasStyle(ui::kStylePassword);
    // With a limit of 10 the eleventh typed character is refused: the edit is cleared rather than
    // cut, one error box appears, and the "42" typed afterwards is what ends up in m_entered.
    for (char c : std::string("12345678901")) d.UserType(widgets::kIdIdEdit, c);
    seenAfterEleven = d.Ctl(widgets::kIdIdEdit).Text();
    for (char c : std::string("42")) d.UserType(widgets::kIdIdEdit, c);
    d.UserClick(ui::kIdOk);
  };
  EXPECT_EQ(id.DoModal(loop), ui::kIdOk);
  EXPECT_TRUE(plain) << "an ID entry is shown as typed";
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Too Long Data!!");
  EXPECT_EQ(host.boxes[0].icon, ui::MessageIcon::Error);
  EXPECT_EQ(seenAfterEleven, "");
  EXPECT_EQ(id.m_entered, "42");
}

TEST_F(Popups, IdPopupMasking) {
  const struct {
    int maxLength;
    bool masked;
    bool expectMasked;
  } cases[] = {{10, false, false}, {10, true, true}, {13, false, false}, {14, false, true}, {16, false, true}};
  for (const auto& c : cases) {
    widgets::CPopupIdDlg id;
    id.m_maxLength = c.maxLength;
    id.m_masked = c.masked;
    bool masked = false;
    host.modal = [&](ui::Dialog& d) {
      masked = d.Ctl(widgets::kIdIdEdit).HasStyle(ui::kStylePassword);
      d.UserClick(ui::kIdCancel);
    };
    EXPECT_EQ(id.DoModal(loop), ui::kIdCancel);
    EXPECT_EQ(masked, c.expectMasked) << c.maxLength << " " << c.masked;
  }
}

TEST_F(Popups, RadioPopupStartsFromItsDefaultsEveryTime) {
  widgets::CPopupRadioDlg radio;
  host.modal = [](ui::Dialog& d) {
    // The first run picks All and Ansi, which clears Selected and Format and yields 1 and 3.
    d.UserClick(widgets::kIdRadioAll);
    d.UserClick(widgets::kIdRadioAnsi);
    EXPECT_FALSE(d.Ctl(widgets::kIdRadioSelected).Checked());
    EXPECT_FALSE(d.Ctl(widgets::kIdRadioFormat).Checked());
    d.UserClick(ui::kIdOk);
  };
  ASSERT_EQ(radio.DoModal(loop), ui::kIdOk);
  EXPECT_EQ(radio.m_downloadOption, 1);
  EXPECT_EQ(radio.m_templateFormat, 3);
  // The second run must show Selected and Format checked again, so each DoModal starts from the
  // defaults rather than the last result; Enter acts as OK and yields 0 and 1.
  host.modal = [](ui::Dialog& d) {
    EXPECT_TRUE(d.Ctl(widgets::kIdRadioSelected).Checked());
    EXPECT_TRUE(d.Ctl(widgets::kIdRadioFormat).Checked());
    d.UserKey(ui::Key::Enter);
  };
  ASSERT_EQ(radio.DoModal(loop), ui::kIdOk);
  EXPECT_EQ(radio.m_downloadOption, 0);
  EXPECT_EQ(radio.m_templateFormat, 1);
}

TEST_F(Popups, ProgressPopupDisablesItsOwnerWhileItExists) {
  widgets::CPopupMsgDlg owner;  // any dialog stands in for the owner
  ASSERT_TRUE(owner.CreateDialog(loop));
  widgets::CPopupProgressDlg progress;
  // Create opens one modeless window, counted in host.modeless, and keeps the owner disabled while
  // it exists.
  ASSERT_TRUE(progress.Create(loop, &owner));
  EXPECT_TRUE(progress.HasWindow());
  EXPECT_FALSE(owner.Enabled());
  EXPECT_EQ(host.modeless.size(), 1u);
  EXPECT_EQ(progress.Ctl(widgets::kIdProgressText).Text(), "Warning! Do not stop this process!");
  // FinalStepNotice changes the text and disables Cancel, after which Cancel, Escape and the close
  // box are all ignored.
  progress.FinalStepNotice();
  EXPECT_EQ(progress.Ctl(widgets::kIdProgressText).Text(), "Caution! Firmware Updating now!!");
  EXPECT_FALSE(progress.Ctl(ui::kIdCancel).Enabled());
  // The last step cannot be interrupted: not by the button, nor Escape, nor the close box.
  progress.UserClick(ui::kIdCancel);
  progress.UserKey(ui::Key::Escape);
  progress.UserClose();
  EXPECT_TRUE(progress.HasWindow());
  EXPECT_FALSE(owner.Enabled());
  // Close then ends it, enabling the owner again and removing the modeless window.
  progress.Close();
  EXPECT_FALSE(progress.HasWindow());
  EXPECT_TRUE(owner.Enabled());
  EXPECT_TRUE(host.modeless.empty());
  // It can be created again, and Escape closes it while Cancel is usable.
  ASSERT_TRUE(progress.Create(loop, &owner));
  // After a fresh Create Cancel is enabled again, so Escape closes the popup.
  progress.UserKey(ui::Key::Escape);
  EXPECT_FALSE(progress.HasWindow());
  EXPECT_TRUE(owner.Enabled());
}

TEST_F(Popups, CreatingTheProgressPopupAgainReusesTheWindowUp) {
  widgets::CPopupMsgDlg owner;
  ASSERT_TRUE(owner.CreateDialog(loop));
  widgets::CPopupProgressDlg progress;
  ASSERT_TRUE(progress.Create(loop, &owner));
  // The bar control's address is kept, and bar, text and Cancel are moved away from their starting
  // state before the second Create.
  const ui::Control* bar = &progress.Ctl(widgets::kIdProgressBar);
  progress.m_bar.SetRange(0, 21);
  progress.m_bar.SetPos(20);
  progress.FinalStepNotice();
  // Creating while the window is up keeps the same window and controls with one modeless entry,
  // but resets the bar to 0 of 100 (not the 21 set above), the text, and Cancel.
  ASSERT_TRUE(progress.Create(loop, &owner));
  EXPECT_EQ(&progress.Ctl(widgets::kIdProgressBar), bar) << "the same controls, so no view is left dangling";
  EXPECT_EQ(host.modeless.size(), 1u);
  EXPECT_EQ(progress.m_bar.Pos(), 0);
  EXPECT_EQ(progress.m_bar.Upper(), 100);
  EXPECT_EQ(progress.Ctl(widgets::kIdProgressText).Text(), "Warning! Do not stop this process!");
  EXPECT_TRUE(progress.Ctl(ui::kIdCancel).Enabled());
  EXPECT_FALSE(owner.Enabled());
  progress.UserClick(ui::kIdCancel);
  EXPECT_FALSE(progress.HasWindow());
  EXPECT_TRUE(owner.Enabled());
}

// Paints the bar into a fresh surface of the given size; Texts() then lists any text the paint
// drew.
ui::Surface PaintBar(const widgets::CGradientProgressCtrl& bar, int width, int height) {
  ui::Surface s;
  s.Resize(width, height);
  bar.Paint(s);
  return s;
}

TEST(GradientBar, AnyRangePaintsWithoutDividingByZero) {
  // An upper bound of 0 or below has no filled part; a negative position shows the first
  // band only. The sanitizers watch the arithmetic.
  const struct {
    int lower, upper, position;
    // Each case gives lower, upper, position and whether column 0 is filled at width 300: an upper
    // of 0 or less is never filled, nor a position at the lower bound (0 of 0..1) or an empty
    // range (5..5), while -50 in -100..100 and 2 in 0..3 are.
    bool filled;
  } cases[] = {{-10, 0, -5, false}, {-10, -2, -5, false}, {-100, 100, -50, true},
               {0, 1, 0, false},    {5, 5, 5, false},     {0, 3, 2, true}};
  for (const auto& c : cases) {
    widgets::CGradientProgressCtrl bar;
    bar.SetRange(c.lower, c.upper);
    bar.SetPos(c.position);
    bar.showPercent = true;
    // Widths 0 and 1 are only painted, to run the arithmetic with no room for bands; only width
    // 300 is checked.
    for (int width : {0, 1, 300}) {
      ui::Surface s;
      s.Resize(width, 8);
      bar.Paint(s);
      if (width == 300) {
        EXPECT_EQ(s.Pixel(0, 0) != widgets::CGradientProgressCtrl::kButtonFace, c.filled)
            << c.lower << ".." << c.upper << " at " << c.position;
      }
    }
  }
}

TEST(GradientBar, RedToBlueBands) {
  widgets::CGradientProgressCtrl bar;  // red to blue, the construction colours
  bar.backgroundColour = {255, 255, 255};
  bar.SetRange(0, 100);
  bar.SetPos(99);
  const ui::Surface s = PaintBar(bar, 255, 10);
  // At 255 pixels each column is one band, column x getting red 255 - x and blue x: column 127
  // gives 128, 0, 127 and column 200 gives 55, 0, 200.
  EXPECT_EQ(s.Pixel(127, 5), (ui::Rgb{128, 0, 127})) << "band 127 of 255";
  EXPECT_EQ(s.Pixel(0, 0), (ui::Rgb{255, 0, 0}));
  EXPECT_EQ(s.Pixel(200, 9), (ui::Rgb{55, 0, 200}));
}

TEST(GradientBar, FilledWidthPercentAndEmptyStates) {
  widgets::CGradientProgressCtrl bar;
  bar.startColour = {0, 0, 255};
  bar.endColour = {0, 0, 0};
  bar.backgroundColour = {255, 255, 255};
  bar.showPercent = true;
  bar.SetRange(0, 100);
  bar.SetPos(50);
  ui::Surface s = PaintBar(bar, 200, 12);
  // 255 bands over 200 pixels: the filled part ends at the first band edge past 100.
  EXPECT_NE(s.Pixel(99, 6), (ui::Rgb{255, 255, 255}));
  EXPECT_EQ(s.Pixel(150, 6), (ui::Rgb{255, 255, 255}));
  ASSERT_EQ(s.Texts().size(), 1u);
  EXPECT_EQ(s.Texts()[0].text, "50%");
  EXPECT_TRUE(s.Texts()[0].centred);

  bar.SetRange(0, 21);
  bar.SetPos(7);
  s = PaintBar(bar, 140, 10);
  ASSERT_EQ(s.Texts().size(), 1u);
  // 7 of 21 is 33.3%, shown as "33%".
  EXPECT_EQ(s.Texts()[0].text, "33%");

  // At the lower bound 0, at the upper bound 21, and outside the range the bar draws no text and
  // no fill, only kButtonFace.
  for (int pos : {0, 21, 30, -1}) {
    bar.SetPos(pos);
    s = PaintBar(bar, 140, 10);
    EXPECT_TRUE(s.Texts().empty()) << pos;
    EXPECT_EQ(s.Pixel(70, 5), widgets::CGradientProgressCtrl::kButtonFace) << pos;
  }
}

TEST(GradientBar, EqualColoursFillWithThatColour) {
  widgets::CGradientProgressCtrl bar;
  bar.startColour = bar.endColour = {10, 200, 30};
  bar.backgroundColour = {255, 255, 255};
  bar.SetRange(0, 100);
  bar.SetPos(25);
  const ui::Surface s = PaintBar(bar, 100, 4);
  // With equal colours every band has that colour; 25 of 100 over 100 pixels fills columns 0 to 24
  // and leaves column 25 as background.
  EXPECT_EQ(s.Pixel(10, 1), (ui::Rgb{10, 200, 30}));
  EXPECT_EQ(s.Pixel(24, 1), (ui::Rgb{10, 200, 30}));
  EXPECT_EQ(s.Pixel(25, 1), (ui::Rgb{255, 255, 255}));
}

}  // namespace
