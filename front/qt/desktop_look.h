#pragma once

#include <QFontMetrics>
#include <QIcon>
#include <QString>

namespace ui {
class Dialog;
}

namespace qtfront {

// Tool tips wrap at this width, in pixels.
constexpr int kToolTipWidth = 300;

// The icon of tab `tab` (0 Main … 5 About): small drawings of our own, drawn for each
// size asked, so they stay sharp at any scale.
QIcon TabIcon(int tab);

// `text` broken into lines no wider than `width` pixels in `metrics`, at blanks where it
// can (a word longer than the width stands on a line of its own). Line breaks already in
// the text are kept.
QString WrapToolTip(const QString& text, const QFontMetrics& metrics, int width = kToolTipWidth);

// The title of a dialog's window: its caption, or for the captionless popups the
// program's name and what the popup is for.
QString DialogTitle(const ui::Dialog& dialog);

}  // namespace qtfront
