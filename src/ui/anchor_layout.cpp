#include "ui/anchor_layout.h"

#include <algorithm>

namespace ui {

namespace {

// `percent` of `delta`, rounded half away from zero so growing and shrinking by the same
// amount move an edge by the same number of pixels.
int Share(int percent, int delta) {
  const long long scaled = static_cast<long long>(percent) * delta;
  return static_cast<int>(scaled >= 0 ? (scaled + 50) / 100 : (scaled - 50) / 100);
}

// One axis of the rule: the near and far edge of a control.
void Follow(int designedStart, int designedExtent, int nearShare, int farShare, int delta, int& start, int& extent) {
  int first = designedStart + Share(nearShare, delta);
  const int last = designedStart + designedExtent + Share(farShare, delta);
  extent = std::max(0, last - first);
  first = std::max(0, first);
  start = first;
}

// Whether a control keeps enough of itself along one axis when the dialog is `delta`
// pixels off its designed extent `dialogExtent`.
bool AxisFits(const AnchoredControl& c, bool horizontal, int dialogExtent, int delta) {
  const int start = horizontal ? c.designed.x : c.designed.y;
  const int extent = horizontal ? c.designed.w : c.designed.h;
  const int nearShare = horizontal ? c.anchor.left : c.anchor.top;
  const int farShare = horizontal ? c.anchor.right : c.anchor.bottom;
  int s = 0, e = 0;
  Follow(start, extent, nearShare, farShare, delta, s, e);
  if (farShare != nearShare && 2 * e < extent) return false;
  // A control that already reached past the designed edge may keep doing so; it must not
  // reach further.
  const int overhang = std::max(0, start + extent - dialogExtent);
  return s + e <= dialogExtent + delta + overhang;
}

int MinimumExtent(const std::vector<AnchoredControl>& controls, bool horizontal, int dialogExtent) {
  int delta = 0;
  while (dialogExtent + delta > 1) {
    const bool fits = std::all_of(controls.begin(), controls.end(), [&](const AnchoredControl& c) {
      return AxisFits(c, horizontal, dialogExtent, delta - 1);
    });
    if (!fits) break;
    --delta;
  }
  return dialogExtent + delta;
}

}  // namespace

LayoutRect AnchoredRect(const LayoutRect& designed, const Anchor& anchor, LayoutSize designedDialog,
                        LayoutSize actual) {
  LayoutRect r;
  Follow(designed.x, designed.w, anchor.left, anchor.right, actual.w - designedDialog.w, r.x, r.w);
  Follow(designed.y, designed.h, anchor.top, anchor.bottom, actual.h - designedDialog.h, r.y, r.h);
  return r;
}

LayoutSize MinimumDialogSize(const std::vector<AnchoredControl>& controls, LayoutSize designedDialog) {
  return {MinimumExtent(controls, true, designedDialog.w), MinimumExtent(controls, false, designedDialog.h)};
}

}  // namespace ui
