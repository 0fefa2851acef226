#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// What a control is; each front end has one widget per kind.
enum class ControlKind {
  PushButton,
  DefPushButton,
  CheckBox,
  RadioButton,
  GroupBox,
  LeftText,
  CenterText,
  RightText,
  Frame,     // sunken frame whose rectangle the page paints into
  Picture,   // a rectangle the program paints a picture into
  Edit,
  Combo,     // drop-down list
  ListView,  // report-style list
  Tab,
  Progress,
  Chart,     // bars or a line drawn from the control's chart data
};

// Style bits that matter to behaviour or looks.
enum ControlStyle : std::uint32_t {
  kStyleDisabled = 1u << 0,
  kStyleHidden = 1u << 1,
  kStylePassword = 1u << 2,
  kStyleReadOnly = 1u << 3,
  kStyleAutoHScroll = 1u << 4,
  kStyleNumber = 1u << 5,
  kStyleMultiline = 1u << 6,
  kStyleCheckBoxes = 1u << 7,  // list view rows carry check boxes
  kStyleGridLines = 1u << 8,
  kStyleSunken = 1u << 9,
};

// Control ids of the standard buttons.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdStatic = -1;

// How a control follows the dialog when the dialog is shown larger or smaller than
// designed: the share, in percent, of the change in the dialog's width (left, right) or
// height (top, bottom) by which each edge moves. All zero keeps the control where it was
// designed; left and right at 100 move it with the dialog's right edge; left 0 and
// right 100 stretch it. Two controls side by side can split the growth (0..50, 50..100).
// Written on a control line as ANCHOR=left,top,right,bottom.
struct Anchor {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Anchor&) const = default;
};

struct ControlTemplate {
  int id = kIdStatic;
  ControlKind kind = ControlKind::LeftText;
  std::string caption;
  int x = 0, y = 0, w = 0, h = 0;  // dialog units
  std::uint32_t style = 0;
  int textLimit = 0;     // edit text limit, 0 for none
  int toolTipId = 0;     // string-table number of the tool tip, 0 for none
  Anchor anchor;         // how the control follows a resized dialog
};

struct DialogTemplate {
  int id = 0;
  std::string caption;
  int width = 0, height = 0;  // dialog units
  std::string font;
  int pointSize = 9;
  std::vector<ControlTemplate> controls;

  const ControlTemplate* Find(int controlId) const;
};

// Parses one template file. On a malformed file returns none and sets `error` to
// "line N: reason".
std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text, std::string& error);

// The templates compiled into the program, by dialog id; null for an unknown id.
// Loading happens once, on first use; a malformed built-in template aborts with a
// message, since the program cannot run without it.
const DialogTemplate* FindDialogTemplate(int dialogId);
std::vector<int> DialogTemplateIds();

// Adds (or replaces) a template at run time, ahead of the built-in ones; for tests and
// tools that build dialogs of their own. UI thread only.
void RegisterDialogTemplate(DialogTemplate dialog);

// Text helpers for captions: the caption without mnemonic markers ("&&" becomes "&").
std::string StripMnemonic(std::string_view caption);

}  // namespace ui
