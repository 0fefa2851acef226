#pragma once

#include <vector>

#include "ui/dialog_template.h"

namespace ui {

// A rectangle and a size in pixels, for the geometry rule below.
struct LayoutRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const LayoutRect&) const = default;
};
struct LayoutSize {
  int w = 0, h = 0;
  bool operator==(const LayoutSize&) const = default;
};

// Where a control sits in a dialog shown at `actual` size, from its rectangle at the
// dialog's designed size and its anchor: each edge moves by its share of the difference
// between the two sizes (a share of 0 keeps the edge, 100 moves it with the dialog's far
// edge). At the designed size the control keeps its rectangle exactly. A rectangle never
// gets a negative size and never starts left of or above the dialog.
LayoutRect AnchoredRect(const LayoutRect& designed, const Anchor& anchor, LayoutSize designedDialog, LayoutSize actual);

// One control of a dialog as the geometry rule sees it.
struct AnchoredControl {
  LayoutRect designed;
  Anchor anchor;
};

// The smallest size the dialog may be shown at: every control that stretches with the
// dialog keeps at least half its designed width or height, and every control stays
// inside the dialog. Never larger than the designed size.
LayoutSize MinimumDialogSize(const std::vector<AnchoredControl>& controls, LayoutSize designedDialog);

}  // namespace ui
