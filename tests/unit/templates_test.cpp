// The built-in dialog templates and string table.

#include <gtest/gtest.h>

#include <set>

#include "protocol/catalogue.h"
#include "ui/dialog_template.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace {

struct Expected {
  int dialog;
  std::vector<int> ids;
};

// Each dialog's expected control ids only have to be present, in any order. The loop then checks
// every control the template actually holds, whether or not it is listed.
TEST(BuiltInTemplates, EveryDialogHasItsControls) {
  // The range lambda builds an inclusive list: range(1013, 1018) yields the six ids 1013 through
  // 1018.
  auto range = [](int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
  };
  // The join lambda takes its first list by value and appends the second. So join(range(1027,
  // 1030), range(1024, 1026)) yields 1027..1030 followed by 1024..1026, and neither argument is
  // altered.
  auto join = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Expected expected[] = {
      {102, {1122, 1000, 1002, 1003, 1160, 1161, 1162}},
      {132, join({1019, 1026, 1028, 1029, 1027, 1021, 1022, 1030, 1032, 1031, 1033, 1034, 1035, 1040, 1036, 1037, 1119,
                  1117},
                 range(1013, 1018))},
      {129, join({1007, 1008, 1009, 1020, 1011, 1021, 1005, 1006, 1057, 1058, 1010, 1137, 1138,
                  1139, 1140, 1141, 1142, 1136, 1133, 1134, 1135, 1130, 1132, 1131, 1022, 1023},
                 join(range(1027, 1030), range(1024, 1026)))},
      {130, join({1049, 1050, 1051, 1059, 1061, 1060, 1062, 1063, 1064, 1080, 1081, 1071, 1072, 1077, 1074, 1075,
                  1076, 1086, 1085, 1088, 1087, 1092, 1091, 1084, 1079, 1094, 1073, 1099, 1100, 1101, 1104, 1102,
                  1065, 1066, 1069, 1078, 1082, 1093, 1089, 1090, 1098, 1095, 1096, 1097, 1106, 1105},
                 range(1052, 1058))},
      {131, join({1085, 1086, 1121, 1098, 1099, 1100, 1089, 1118}, range(1090, 1097))},
      {133, join({1116, 1144, 1145, 1146, 1147, 1128, 1148, 1149, 1031, 1032, 1041, 1040, 1039, 1115,
                  1117, 1118, 1119, 1120, 1121, 1122, 1123, 1124, 1127, 1143, 1051, 1052, 1126, 1125},
                 range(1033, 1038))},
      {100, join({1158}, range(1150, 1156))},
      {147, {1126, 1}},
      {148, {1127, 1101, 1, 2}},
      {149, {1129, 1128, 2}},
      {150, join(range(1105, 1110), {1, 2})},
  };
  for (const Expected& e : expected) {
    const ui::DialogTemplate* dlg = ui::FindDialogTemplate(e.dialog);
    // ASSERT ends the test at the first dialog that is not found, because dlg is dereferenced on
    // the lines below.
    ASSERT_NE(dlg, nullptr) << e.dialog;
    // EXPECT, not ASSERT, so every missing control of every dialog is reported in a single run.
    for (int id : e.ids) EXPECT_NE(dlg->Find(id), nullptr) << "dialog " << e.dialog << " lacks control " << id;
    for (const ui::ControlTemplate& c : dlg->controls) {
      // Each control must fit the dialog horizontally: x is at least 0 and x + w is at most the
      // width.
      EXPECT_GE(c.x, 0) << e.dialog << "/" << c.id << " " << c.caption;
      EXPECT_LE(c.x + c.w, dlg->width) << e.dialog << "/" << c.id << " " << c.caption;
      // Combo boxes are exempt from the height bound. For example, combo 1119 in dialog 132 sits
      // at y 163 with h 125, so it ends at 288, past the dialog height of 202.
      if (c.kind != ui::ControlKind::Combo) {
        EXPECT_LE(c.y + c.h, dlg->height) << e.dialog << "/" << c.id;
      }
      // A tool tip id of 0 means the control has no tool tip. Any other id must have a text in the
      // string table.
      if (c.toolTipId != 0) {
        EXPECT_TRUE(ui::HasString(c.toolTipId)) << "tool tip " << c.toolTipId;
      }
    }
  }
}

// Pins dialog 132's size and the exact kind, caption and rectangle of a sample of its controls, so
// any change to this layout fails here.
TEST(BuiltInTemplates, MainPageAsLaidOut) {
  const ui::DialogTemplate* dlg = ui::FindDialogTemplate(132);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->width, 347);
  EXPECT_EQ(dlg->height, 202);
  const struct {
    int id;
    ui::ControlKind kind;
    const char* caption;
    int x, y, w, h;
  } cases[] = {
      {1019, ui::ControlKind::Frame, "", 2, 10, 153, 187},
      {1026, ui::ControlKind::PushButton, "Capture", 165, 16, 57, 16},
      {1040, ui::ControlKind::PushButton, "Enter Master", 285, 16, 48, 16},
      {1119, ui::ControlKind::Combo, "", 278, 163, 56, 125},  // wide enough for "115200 bps"
      {1018, ui::ControlKind::LeftText, "", 288, 139, 48, 8},
  };
  for (const auto& c : cases) {
    const ui::ControlTemplate* t = dlg->Find(c.id);
    ASSERT_NE(t, nullptr) << c.id;
    EXPECT_EQ(t->kind, c.kind) << c.id;
    // An empty expected caption must match exactly, so a control that gains a caption fails.
    EXPECT_EQ(t->caption, c.caption) << c.id;
    EXPECT_EQ(t->x, c.x) << c.id;
    EXPECT_EQ(t->y, c.y) << c.id;
    EXPECT_EQ(t->w, c.w) << c.id;
    EXPECT_EQ(t->h, c.h) << c.id;
  }
  // The loop above has already asserted that 1026 exists, so dereferencing Find here does not meet
  // a null pointer.
  EXPECT_EQ(dlg->Find(1026)->toolTipId, 401);
}

TEST(StringTable, TextsTheProgramUses) {
  const struct {
    int id;
    const char* text;
  } cases[] = {
      {str::TabMain, "Main"},
      {str::TabAuth, "Authentication&&User"},
      {str::NotConnected, "To use other functions, please make sure the connection. "},
      {str::MasterRequired, "To access this menu, master authority is essentially required."},
      {str::Speed9600, "9600 bps"},
      {str::Speed115200, "115200 bps"},
      {str::ConnectionSucceeded, "Connection Succeeded!!!"},
      {str::ReceivingImagePercent, "Receiving the image data... (%d %%)"},
      {str::TracerStandard, "Standard Mode (excepted: image, firmware, full option)"},
      {str::NotSupported, "Not supported function!!"},
      {str::CannotOpenPort, "Cannot open the port: "},
      {str::TooLongData, "Too Long Data!!"},
      {str::ProgressWarning, "Warning! Do not stop this process!"},
      {str::FirmwareUpdatingNow, "Caution! Firmware Updating now!!"},
      {str::AboutVersion, "Quorvel Version %s"},
  };
  // The literals include doubled characters such as "&&" and "%%". They are compared verbatim, so
  // the table must store them exactly as written.
  for (const auto& c : cases) EXPECT_EQ(ui::LoadString(c.id), c.text) << c.id;
  // Every result text is in the table under its number.
  for (const protocol::ResultInfo& r : protocol::ResultTable()) EXPECT_EQ(ui::LoadString(r.stringId), r.text);
  // The generic error text is checked on its own, apart from the result table.
  EXPECT_EQ(ui::LoadString(str::Error), "Error!!!");
  // Only required to be non-empty; its wording is not fixed.
  EXPECT_FALSE(ui::LoadString(str::AboutText).empty());
  // Lists read as FIRST + i, and the device names, have a text at every number in between.
  const struct {
    // Each pair is inclusive at both ends. For example, Speed9600..Speed115200 requires a text at
    // every id from first to last, so a numbering gap in any of these lists fails.
    int first, last;
  } ranges[] = {
      {str::TabMain, str::TabAbout},      {str::PortCom1, str::PortCom4},
      {str::Speed9600, str::Speed115200}, {str::TracerStandard, str::TracerDisabled},
      {str::ProductM2, str::ProductU514}, {str::ProductT426, str::ProductU534},
  };
  for (const auto& r : ranges)
    for (int id = r.first; id <= r.last; ++id) EXPECT_FALSE(ui::LoadString(id).empty()) << id;
}

}  // namespace
