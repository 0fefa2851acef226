/*
 * Runs the About page, which is also a packet creator. Five hexadecimal text boxes are checked on
 * every change, and the byte count of the Data box is shown in a disabled box. Send turns the
 * texts into a raw packet header plus data and hands it to the packet manager unchanged.
 * CheckInput and OnSend both go through HexTextToBytes, so the shown size and the bytes sent
 * agree, apart from OnSend's cut at the data area size. The page paints its own picture with the
 * build's version text, and a double click on the picture opens the web page through the main
 * window.
 */
#include "pages/about_dlg.h"

#include <charconv>
#include <cmath>

#include "app/quorvel_dlg.h"
#include "quorvel_version.h"
#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace pages {

namespace {

// Message shown when a typed character is refused; ui::Format fills the two %x with the bounds
// that CheckInput passes.
constexpr std::string_view kTextRange = "Please input the correct value. (Range: %x ~ %x)";

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Precondition: IsHexDigit(c). Setting bit 0x20 folds a letter to lower case, so 'B' becomes 'b'
// and gives 11, while digits take the first branch.
int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The text read as one hexadecimal number, as far as it goes (0 when it does not start
// with a digit); wraps at 32 bits.
std::uint32_t ReadHex(const std::string& text) {
  std::uint32_t v = 0;
  // Example: "1F 20" stops at the blank and gives 0x1F, and "G1" gives 0.
  for (char c : text) {
    if (!IsHexDigit(c)) break;
    v = v * 16 + static_cast<std::uint32_t>(HexValue(c));
  }
  return v;
}

// Formats a count as lower-case hexadecimal with no prefix, so 26 becomes "1a". Sixteen characters
// hold every digit of a 64-bit value.
std::string HexCount(std::size_t n) {
  char buf[16];
  const auto [p, ec] = std::to_chars(buf, buf + sizeof buf, n, 16);
  (void)ec;
  return std::string(buf, p);
}

}  // namespace

std::vector<std::uint8_t> HexTextToBytes(const std::string& text) {
  std::vector<std::uint8_t> out;
  // pending is -1 while no high half is waiting; otherwise it holds the value 0..15 of the byte's
  // first digit. Example: in "1a 2", '1' and 'a' give 0x1A, the blank is skipped, and the lone '2'
  // is pushed as 0x02 at the end.
  int pending = -1;
  for (char c : text) {
    if (!IsHexDigit(c)) continue;
    if (pending < 0) {
      pending = HexValue(c);
    } else {
      out.push_back(static_cast<std::uint8_t>(pending << 4 | HexValue(c)));
      pending = -1;
    }
  }
  if (pending >= 0) out.push_back(static_cast<std::uint8_t>(pending));
  return out;
}

// Binds the six text members so UpdateData moves them both ways. Every box except Data Size gets a
// change check, because CheckInput computes Data Size.
CAboutDlg::CAboutDlg() : PageDlg(kDlgAbout) {
  BindText(kIdPcCommand, m_commandText);
  BindText(kIdPcParam1, m_param1Text);
  BindText(kIdPcParam2, m_param2Text);
  BindText(kIdPcDataSize, m_dataSizeText);
  BindText(kIdPcErrorCode, m_errorCodeText);
  BindText(kIdPcData, m_dataText);
  for (int id : {kIdPcCommand, kIdPcParam1, kIdPcParam2, kIdPcErrorCode, kIdPcData})
    On(id, ui::Notify::Changed, [this, id] { CheckInput(id); });
  OnCommand(kIdPcSend, &CAboutDlg::OnSend);
  On(kIdAboutPicture, ui::Notify::DoubleClick, &CAboutDlg::OnPicture);
}

bool CAboutDlg::OnInitDialog() {
  PageDlg::OnInitDialog();
  // Data Size is output only; it is derived from the Data text.
  Ctl(kIdPcDataSize).SetEnabled(false);
  ui::Control& picture = Ctl(kIdAboutPicture);
  // The control draws through PaintPicture, so the drawing follows the control's current size.
  picture.SetPainter([this](ui::Surface& s) { PaintPicture(s); });
  picture.SetVisible(true);
  return true;
}

void CAboutDlg::CheckInput(int id) {
  // UpdateData(true) pulls all six boxes into the members; when it returns false, nothing is
  // checked or written back.
  if (!UpdateData(true)) return;
  std::string& text = id == kIdPcCommand   ? m_commandText
                      : id == kIdPcParam1  ? m_param1Text
                      : id == kIdPcParam2  ? m_param2Text
                      : id == kIdPcErrorCode ? m_errorCodeText
                                             : m_dataText;
  // The Data field may separate its bytes with blanks.
  const bool blankAllowed = id == kIdPcData;
  // Only the last character is tested. When it is neither a hex digit nor, in Data, a blank, the
  // whole text of the box is dropped after the message.
  if (!text.empty() && !IsHexDigit(text.back()) && !(blankAllowed && text.back() == ' ')) {
    ui::MessageBox(ui::Format(kTextRange, {ui::Num(0), ui::Num(0xF)}), ui::MessageIcon::None);
    text.clear();
  }
  // Example: Data "1a 2b 3" makes three bytes, so Data Size shows "3".
  if (id == kIdPcData) m_dataSizeText = HexCount(HexTextToBytes(m_dataText).size());
  // Writes the possibly emptied text and the new size back to the boxes.
  UpdateData(false);
}

void CAboutDlg::OnSend() {
  UpdateData(true);
  // The bytes are taken before the texts are cleared below.
  const std::vector<std::uint8_t> data = HexTextToBytes(m_dataText);
  m_command = ReadHex(m_commandText);
  m_param1 = ReadHex(m_param1Text);
  m_param2 = ReadHex(m_param2Text);
  // The header's size is capped at the data area, and copy_n uses the same value, so bytes typed
  // beyond the area are dropped rather than written past tx.Data.
  m_dataSize = static_cast<std::uint32_t>(std::min(data.size(), protocol::kDataAreaSize));
  m_errorCode = ReadHex(m_errorCodeText);
  // m_dataValue is only the leading hexadecimal run of the Data text, up to its first blank.
  m_dataValue = ReadHex(m_dataText);
  // The flag the reply handlers read is the About page's, also when this is the About
  // box of the window menu.
  Main().m_aboutDlg.m_ignoreNextResponse = 1;
  // The boxes are emptied before sending; the packet is filled from the numeric members read
  // above, not from the texts.
  m_commandText.clear();
  m_param1Text.clear();
  m_param2Text.clear();
  m_dataSizeText.clear();
  m_errorCodeText.clear();
  m_dataText.clear();
  UpdateData(false);

  packets::CPacketManagerWnd& pm = Main().PacketManager();
  protocol::CPacket& tx = pm.TxPacket();
  tx.Command = m_command;
  tx.Param1 = m_param1;
  tx.Param2 = m_param2;
  tx.DataSize = m_dataSize;
  tx.ErrorCode = m_errorCode;
  std::copy_n(data.begin(), m_dataSize, tx.Data.begin());
  // The flag is set before this call, so it is in place before any reply to this packet can be
  // handled.
  pm.PrepareAndSend();
}

void CAboutDlg::OnPicture() { Main().OpenWebPage(); }

void CAboutDlg::PaintPicture(ui::Surface& s) {
  // Our product picture: a module with its round sensor window and ridges, over a soft
  // background, and the version text under it.
  s.ClearText();
  const int w = s.Width(), h = s.Height();
  for (int y = 0; y < h; ++y) {
    // t runs from 0 on the top row to 1 on the bottom; max(1, h - 1) keeps a one-row surface from
    // dividing by zero. The colour fades from (236, 242, 250) to (206, 218, 250).
    const auto t = static_cast<double>(y) / std::max(1, h - 1);
    s.Fill({0, y, w, y + 1}, {static_cast<std::uint8_t>(236 - 30 * t), static_cast<std::uint8_t>(242 - 24 * t), 250});
  }
  // Example: a 400 x 480 surface gives cx 200, cy 192 and r 100.
  const int cx = w / 2, cy = h * 2 / 5, r = std::min(w, h) / 4;
  // Module body.
  s.Fill({cx - r - r / 2, cy - r - r / 3, cx + r + r / 2, cy + r + r / 3}, {52, 60, 78});
  // Sensor window with concentric ridges.
  for (int y = cy - r; y <= cy + r; ++y) {
    for (int x = cx - r; x <= cx + r; ++x) {
      // The vertical offset is stretched by 1.25, so the window is an ellipse with half-width r
      // and half-height 0.8 r.
      const double d = std::hypot(x - cx, (y - cy) * 1.25);
      if (d > r) continue;
      // Rings 4 pixels wide alternate by the parity of d / 4, and the sine term bends them
      // sideways along x.
      const bool ridge = static_cast<int>(d / 4.0 + 0.3 * std::sin(x * 0.15)) % 2 == 0;
      s.SetPixel(x, y, ridge ? ui::Rgb{40, 120, 200} : ui::Rgb{190, 225, 250});
    }
  }
  // Six pixels below the body's bottom edge, cy + r + r / 3.
  const int textTop = cy + r + r / 3 + 6;
  // The table's line with the build's version number, the one --version prints.
  const std::string version = ui::FormatString(str::AboutVersion, {std::string(QUORVEL_VERSION_TEXT)});
  // The version takes a 22-pixel band, and the About text fills the rest of the surface under it.
  s.DrawText({{0, textTop, w, textTop + 22}, version, {0x64, 0x32, 0x32}, "Calibri", 17, true});
  s.DrawText({{0, textTop + 22, w, h}, ui::LoadString(str::AboutText), {0, 0, 0}, "Calibri", 12, true});
}

}  // namespace pages
