// The window layer: templates, controls, data exchange, formatting.

#include <gtest/gtest.h>

#include <optional>

#include "platform/clock.h"
#include "support/fake_host.h"
#include "ui/anchor_layout.h"
#include "ui/dialog.h"
#include "ui/string_table.h"

namespace {

using testsupport::FakeHost;

// The # line is skipped; after the DIALOG line each control line gives kind, id, caption, x, y, w
// and h, then flags, which the checks below read back as style bits, text limit, tooltip id and
// anchor.
TEST(DialogTemplateParser, ReadsControlsAndFlags) {
  std::string error;
  const auto dlg = ui::ParseDialogTemplate(R"(# a test dialog
DIALOG 900 "Test \"dialog\"" 200 100 "Tahoma" 9
BUTTON 1 "&OK" 10 10 50 14
EDIT 1001 "" 10 30 80 12 PASSWORD LIMIT=16 TIP=401 AUTOHSCROLL
LTEXT -1 "Label:" 10 50 40 8
LTEXT -1 "Other" 10 60 40 8
LIST 1002 "" 0 70 200 30 CHECKBOXES GRIDLINES ANCHOR=0,0,100,100
CHART 1003 "" 0 0 50 30 ANCHOR=33,100,67,100
)",
                                           error);
  ASSERT_TRUE(dlg) << error;
  EXPECT_EQ(dlg->id, 900);
  // The escaped quotes in the caption come back as plain quote characters.
  EXPECT_EQ(dlg->caption, "Test \"dialog\"");
  // Six controls, including both labels with id -1: id -1 is not held to the duplicate-id rule
  // that RejectsMalformedLines shows for id 5.
  ASSERT_EQ(dlg->controls.size(), 6u);
  EXPECT_EQ(dlg->Find(1003)->kind, ui::ControlKind::Chart);
  const ui::ControlTemplate* edit = dlg->Find(1001);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->kind, ui::ControlKind::Edit);
  EXPECT_EQ(edit->textLimit, 16);
  EXPECT_EQ(edit->toolTipId, 401);
  EXPECT_TRUE(edit->style & ui::kStylePassword);
  EXPECT_TRUE(dlg->Find(1002)->style & ui::kStyleCheckBoxes);
  EXPECT_EQ(dlg->Find(1002)->anchor, (ui::Anchor{0, 0, 100, 100}));
  EXPECT_EQ(dlg->Find(1003)->anchor, (ui::Anchor{33, 100, 67, 100}));
  EXPECT_EQ(edit->anchor, ui::Anchor{});
}

// The geometry rule, on a 200 x 100 dialog shown larger and smaller.
TEST(AnchorLayout, EdgesMoveByTheirShareOfTheChange) {
  const ui::LayoutSize designed{200, 100};
  // Each anchor value is the percentage of the size change its edge moves by. In "stretches,
  // larger" the dialog grows by 100 x 60 and right and bottom move by all of it, giving 200 x 120;
  // in "second of three" the width grows by 300, the left edge moves 33% (99, to 109) and the
  // right 67% (201, to 311), so w = 311 - 109 = 202.
  const ui::LayoutRect list{10, 20, 100, 60};
  const struct {
    const char* what;
    ui::Anchor anchor;
    ui::LayoutSize actual;
    ui::LayoutRect expected;
  } cases[] = {
      {"fixed, larger", {0, 0, 0, 0}, {300, 160}, {10, 20, 100, 60}},
      {"stretches, designed size", {0, 0, 100, 100}, {200, 100}, {10, 20, 100, 60}},
      {"stretches, larger", {0, 0, 100, 100}, {300, 160}, {10, 20, 200, 120}},
      {"moves with the right edge", {100, 0, 100, 0}, {300, 160}, {110, 20, 100, 60}},
      {"moves down and right", {100, 100, 100, 100}, {250, 130}, {60, 50, 100, 60}},
      {"first of three sharing the width", {0, 0, 33, 100}, {500, 100}, {10, 20, 199, 60}},
      {"second of three", {33, 0, 67, 100}, {500, 100}, {109, 20, 202, 60}},
      {"shrinks", {0, 0, 100, 60}, {150, 50}, {10, 20, 50, 30}},
      {"shrinks to nothing, never negative", {0, 0, 100, 100}, {50, 10}, {10, 20, 0, 0}},
      {"pushed past the left edge stays inside", {100, 100, 100, 100}, {100, 50}, {0, 0, 100, 60}},
  };
  // The last two cases show the clamping: "shrinks to nothing" works out to 100 - 150 and 60 - 90,
  // both held at 0; "pushed past the left edge" moves x to 10 - 100 and y to 20 - 50, both held at
  // 0 while the size stays 100 x 60.
  for (const auto& c : cases) EXPECT_EQ(ui::AnchoredRect(list, c.anchor, designed, c.actual), c.expected) << c.what;
  // Neighbours that share an edge and its share keep touching at every size.
  for (int width = 120; width <= 900; width += 7) {
    // a ends at 66 with a right share of 33 and b starts at 66 with a left share of 33, so both
    // edges get the same rounded move and must meet at every width, below the designed 200 as well
    // as above it.
    const ui::LayoutRect a = ui::AnchoredRect({0, 0, 66, 10}, {0, 0, 33, 0}, designed, {width, 100});
    const ui::LayoutRect b = ui::AnchoredRect({66, 0, 67, 10}, {33, 0, 67, 0}, designed, {width, 100});
    EXPECT_EQ(a.x + a.w, b.x) << width;
  }
}

TEST(AnchorLayout, MinimumSizeKeepsHalfOfWhatStretchesAndEverythingInside) {
  using ui::AnchoredControl;
  const ui::LayoutSize designed{200, 100};
  // Nothing stretches: the dialog cannot shrink past its controls' far edges.
  EXPECT_EQ(ui::MinimumDialogSize({{{10, 10, 50, 20}, {}}}, designed), (ui::LayoutSize{60, 30}));
  // A list stretching both ways keeps half of itself; a button that moves with the right
  // and bottom edges never holds the dialog back.
  const std::vector<AnchoredControl> controls = {
      {{0, 0, 160, 80}, {0, 0, 100, 100}},
      {{165, 85, 30, 12}, {100, 100, 100, 100}},
  };
  // To keep half of its 160 x 80 the list allows the dialog to lose at most 80 in width and 40 in
  // height, hence 120 x 60; the button only moves with the edges, so it sets no bound.
  EXPECT_EQ(ui::MinimumDialogSize(controls, designed), (ui::LayoutSize{120, 60}));
  // Two lists splitting the height: each keeps half of itself.
  const std::vector<AnchoredControl> split = {
      {{0, 0, 200, 60}, {0, 0, 100, 60}},
      {{0, 60, 200, 40}, {0, 60, 100, 100}},
  };
  // Losing 50 in height leaves the upper list 60 - 0.6 * 50 = 30 and the lower one 40 - 0.4 * 50 =
  // 20, each exactly half of itself, with the lower one ending at 50.
  const ui::LayoutSize least = ui::MinimumDialogSize(split, designed);
  EXPECT_EQ(least.h, 50);
  const ui::LayoutRect lower = ui::AnchoredRect(split[1].designed, split[1].anchor, designed, least);
  EXPECT_EQ(lower.y + lower.h, least.h);
  EXPECT_GE(2 * lower.h, 40);
  // Never above the designed size.
  EXPECT_EQ(ui::MinimumDialogSize({{{0, 0, 300, 300}, {}}}, designed), designed);
}

// Messages count lines from 1 and name the offending token; a text with no DIALOG line at all gets
// no line number. An anchor must have exactly four values, each 0 to 100, and a left share above
// the right one (60 against 40) is refused too.
TEST(DialogTemplateParser, RejectsMalformedLines) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"BUTTON 1 \"x\" 0 0 1 1", "line 1: controls before the DIALOG line"},
      {"DIALOG 1 \"x\" 1 1 \"f\" 9\nWIDGET 1 \"x\" 0 0 1 1", "line 2: unknown control kind WIDGET"},
      {"DIALOG 1 \"x\" 1 1 \"f\" 9\nBUTTON 1 \"x\" 0 0 1", "line 2: expected KIND id \"caption\" x y w h [flags]"},
      {"DIALOG 1 \"x\" 1 1 \"f\" 9\nBUTTON 1 \"x 0 0 1 1", "line 2: unterminated string"},
      {"DIALOG 1 \"x\" 1 1 \"f\" 9\nBUTTON 1 \"x\" 0 0 1 1 SHINY", "line 2: unknown flag SHINY"},
      {"DIALOG 1 \"x\" 1 1 \"f\" 9\nBUTTON 5 \"x\" 0 0 1 1\nBUTTON 5 \"y\" 0 0 1 1", "line 3: duplicate control id 5"},
      {"# nothing", "no DIALOG line"},
      {"DIALOG 1 \"x\" 1 1 \"f\" 9\nLIST 5 \"\" 0 0 1 1 ANCHOR=0,0,100",
       "line 2: bad anchor ANCHOR=0,0,100 (expected ANCHOR=left,top,right,bottom, each 0 to 100)"},
      {"DIALOG 1 \"x\" 1 1 \"f\" 9\nLIST 5 \"\" 0 0 1 1 ANCHOR=0,0,101,0",
       "line 2: bad anchor ANCHOR=0,0,101,0 (expected ANCHOR=left,top,right,bottom, each 0 to 100)"},
      {"DIALOG 1 \"x\" 1 1 \"f\" 9\nLIST 5 \"\" 0 0 1 1 ANCHOR=60,0,40,0",
       "line 2: bad anchor ANCHOR=60,0,40,0 (expected ANCHOR=left,top,right,bottom, each 0 to 100)"},
      {"DIALOG 1 \"x\" 1 1 \"f\" 9\nLIST 5 \"\" 0 0 1 1 ANCHOR=0,-1,0,0",
       "line 2: bad anchor ANCHOR=0,-1,0,0 (expected ANCHOR=left,top,right,bottom, each 0 to 100)"},
      {"DIALOG 1 \"x\" 1 1 \"f\" 9\nLIST 5 \"\" 0 0 1 1 ANCHOR=0,0,0,0,0",
       "line 2: bad anchor ANCHOR=0,0,0,0,0 (expected ANCHOR=left,top,right,bottom, each 0 to 100)"},
  };
  for (const auto& c : cases) {
    std::string error;
    // Each case must fail and leave exactly its listed message in error.
    EXPECT_FALSE(ui::ParseDialogTemplate(c.text, error)) << c.text;
    EXPECT_EQ(error, c.reason) << c.text;
  }
}

TEST(Format, PrintfStyleWithCheckedArguments) {
  using ui::Format;
  using ui::Num;
  // Num wraps the integers; width, zero padding and %x follow printf, and %% gives a literal
  // percent sign.
  EXPECT_EQ(Format("%x.%02x", {Num(0x01), Num(0x40)}), "1.40");
  EXPECT_EQ(Format("%04d-%02d-%02d %02d:%02d:%02d", {Num(2010), Num(5), Num(14), Num(9), Num(7), Num(30)}),
            "2010-05-14 09:07:30");
  EXPECT_EQ(Format("Receiving the image data... (%d %%)", {Num(45)}), "Receiving the image data... (45 %)");
  EXPECT_EQ(Format("%.0f%%", {33.33}), "33%");
  // Arguments are checked against their conversion: a string given to %d formats as 0, a missing
  // argument as nothing.
  EXPECT_EQ(Format("%s and %d", {std::string("text"), std::string("not a number")}), "text and 0");
  EXPECT_EQ(Format("%d %d", {Num(1)}), "1 ") << "a missing argument formats as nothing";
  // The full unsigned value prints as ffffffff, with no sign.
  EXPECT_EQ(Format("0x%x", {Num(0xFFFFFFFFu)}), "0xffffffff");
  // FormatPositional puts the list entries in place of %1 and %2 by position.
  EXPECT_EQ(ui::FormatPositional("Enter an integer between %1 and %2.", {"0", "8191"}),
            "Enter an integer between 0 and 8191.");
}

TEST(FileFilter, SplitsTheProgramsFilterString) {
  // Names and patterns alternate between the bars; the closing "||" adds no empty fourth pair.
  const auto f = ui::ParseFilter("RAW files(*.raw)|*.raw|BMP files(*.bmp)|*.bmp|WSQ files(*.wsq)|*.wsq||");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].first, "RAW files(*.raw)");
  EXPECT_EQ(f[2].second, "*.wsq");
  // A doubled & becomes one literal &, while a single & is removed.
  EXPECT_EQ(ui::StripMnemonic("Authentication&&User"), "Authentication&User");
  EXPECT_EQ(ui::StripMnemonic("&About Quorvel..."), "About Quorvel...");
}

// A dialog of our own for data exchange.
class ExchangeDialog : public ui::Dialog {
 public:
  // Must equal the DIALOG id registered in SetUp, which CreateDialog uses to find the template.
  static constexpr int kId = 9001;
  ExchangeDialog() : ui::Dialog(kId) {
    // Each Bind ties a control id to a member: 10 an int held to 0..8191, 11 a text of at most 4
    // characters, 12 a check box kept in an int, 13 an int with no range, 14 an optional int held
    // to 1..9.
    BindIntRange(10, number, 0, 8191);
    BindText(11, text, 4);
    BindCheck(12, flag);
    BindInt(13, plain);
    BindOptionalIntRange(14, unknown, 1, 9);
  }
  int number = 5;
  std::string text = "ab";
  int flag = 1;
  int plain = -3;
  std::optional<int> unknown;
};

class DataExchange : public ::testing::Test {
 protected:
  // The template is registered before CreateDialog, which builds dlg from it and fills the
  // controls from the members.
  void SetUp() override {
    std::string error;
    auto t = ui::ParseDialogTemplate(R"(DIALOG 9001 "x" 100 100 "Tahoma" 9
EDIT 10 "" 0 0 10 10
EDIT 11 "" 0 10 10 10
CHECK 12 "c" 0 20 10 10
EDIT 13 "" 0 30 10 10
EDIT 14 "" 0 40 10 10
)",
                                     error);
    ASSERT_TRUE(t) << error;
    ui::RegisterDialogTemplate(*t);
    ASSERT_TRUE(dlg.CreateDialog(loop));
  }
  platform::ManualClock clock;
  platform::MessageLoop loop{clock};
  FakeHost host;
  // clock, loop and host are declared above runtime and dlg, so they are built before and
  // destroyed after the objects that use them.
  testsupport::RuntimeScope runtime{host, loop};
  ExchangeDialog dlg;
};

TEST_F(DataExchange, MembersToControlsAndBack) {
  // Creation has already copied the starting members out: 5, "ab" and a checked box for flag 1.
  EXPECT_EQ(dlg.Ctl(10).Text(), "5");
  EXPECT_EQ(dlg.Ctl(11).Text(), "ab");
  EXPECT_TRUE(dlg.Ctl(12).Checked());
  dlg.UserSetText(10, " 8191 ");
  dlg.UserSetText(11, "wxyz");
  dlg.UserClick(12);
  dlg.UserSetText(13, "-12");
  // UpdateData(true) copies controls into members: " 8191 " is read with its spaces ignored and
  // the inclusive upper bound accepted, and the click unchecked 12, giving flag 0; success shows
  // no message box.
  ASSERT_TRUE(dlg.UpdateData(true));
  EXPECT_EQ(dlg.number, 8191);
  EXPECT_EQ(dlg.text, "wxyz");
  EXPECT_EQ(dlg.flag, 0);
  EXPECT_EQ(dlg.plain, -12);
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(DataExchange, AnIntegerNotKnownShowsAndStaysEmpty) {
  EXPECT_EQ(dlg.Ctl(14).Text(), "");
  // Blank or spaces-only text means no value and is accepted; 0 is outside 1..9 and "x" is no
  // number, so both are refused with a message and leave the member empty.
  const struct {
    const char* text;
    std::optional<int> value;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {"", std::nullopt, nullptr},
      {"  ", std::nullopt, nullptr},
      {" 7", 7, nullptr},
      {"0", std::nullopt, "Enter an integer between 1 and 9."},
      {"x", std::nullopt, "Enter an integer."},
  };
  for (const auto& c : cases) {
    // Member and boxes are reset every round, so a value or message left by the previous case
    // cannot satisfy the checks.
    dlg.unknown.reset();
    host.boxes.clear();
    dlg.UserSetText(14, c.text);
    EXPECT_EQ(dlg.UpdateData(true), c.message == nullptr) << c.text;
    EXPECT_EQ(dlg.unknown, c.value) << c.text;
    if (c.message != nullptr) {
      ASSERT_EQ(host.boxes.size(), 1u) << c.text;
      EXPECT_EQ(host.boxes[0].text, c.message);
    }
  }
  dlg.unknown = 3;
  // UpdateData(false) goes the other way: 3 is written as "3", and an empty optional as an empty
  // field.
  dlg.UpdateData(false);
  EXPECT_EQ(dlg.Ctl(14).Text(), "3");
  dlg.unknown.reset();
  dlg.UpdateData(false);
  EXPECT_EQ(dlg.Ctl(14).Text(), "");
}

TEST_F(DataExchange, FirstFailureStopsWithThePlatformMessage) {
  const struct {
    int id;
    const char* text;
    const char* message;
  } cases[] = {
      {10, "12a", "Enter an integer."},
      {10, "", "Enter an integer."},
      {10, "8192", "Enter an integer between 0 and 8191."},
      {10, "-1", "Enter an integer between 0 and 8191."},
      {13, "99999999999", "Enter an integer."},
  };
  for (const auto& c : cases) {
    // Both int fields first get a valid "1", so the one message box can only come from the field
    // the case breaks.
    dlg.UserSetText(10, "1");
    dlg.UserSetText(13, "1");
    dlg.UserSetText(c.id, c.text);
    host.boxes.clear();
    // The member is marked with 77; a failure in field 10 must leave it at 77.
    dlg.number = 77;
    // "99999999999" does not fit an int, so field 13 reports it as not an integer, while 8192 and
    // -1 are integers outside 0..8191 and get the range message.
    EXPECT_FALSE(dlg.UpdateData(true)) << c.text;
    ASSERT_EQ(host.boxes.size(), 1u) << c.text;
    EXPECT_EQ(host.boxes[0].text, c.message) << c.text;
    if (c.id == 10) {
      EXPECT_EQ(dlg.number, 77) << "a failed field leaves its member";
    }
  }
  // A text longer than its limit (set by the program, not typed).
  dlg.UserSetText(10, "1");
  // SetTextLimit and SetText act as the program, so "toolong" is not cut on entry, yet UpdateData
  // still holds the text to the 4 from BindText.
  dlg.Ctl(11).SetTextLimit(0);
  dlg.Ctl(11).SetText("toolong");
  host.boxes.clear();
  EXPECT_FALSE(dlg.UpdateData(true));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Enter no more than 4 characters.");
}

TEST_F(DataExchange, UserInputRespectsLimitsAndState) {
  dlg.UpdateData(false);  // sets the text limit of 11 to 4
  // Text from the user is cut to the limit of 4, and a character typed into a full edit is
  // dropped.
  dlg.UserSetText(11, "abcdefgh");
  EXPECT_EQ(dlg.Ctl(11).Text(), "abcd");
  dlg.UserType(11, 'z');
  EXPECT_EQ(dlg.Ctl(11).Text(), "abcd") << "a full edit takes no more";
  // The limit counts bytes, and never leaves half a character.
  dlg.UserSetText(11, "ab\xC3\xA9z");
  // "ab" plus a two-byte UTF-8 sequence is exactly 4 bytes and fits; "abc" plus the same sequence
  // is 5 bytes, and cutting at 4 would split the sequence, so only "abc" is kept.
  EXPECT_EQ(dlg.Ctl(11).Text(), "ab\xC3\xA9");
  dlg.UserSetText(11, "abc\xC3\xA9");
  EXPECT_EQ(dlg.Ctl(11).Text(), "abc");
  dlg.Ctl(10).SetEnabled(false);
  dlg.UserSetText(10, "42");
  // Disabled, control 10 keeps the "5" it was created with.
  EXPECT_EQ(dlg.Ctl(10).Text(), "5") << "a disabled control ignores the user";
}

}  // namespace
