#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pages/page_dlg.h"
#include "serial/port_entries.h"
#include "ui/image_view.h"

namespace pages {

constexpr int kDlgImage = 132;
constexpr int kIdImageFrame = 1019;
constexpr int kIdSucceededCount = 1021;
constexpr int kIdFailedCount = 1022;
constexpr int kIdCapture = 1026;
constexpr int kIdCaptureStart = 1027;
constexpr int kIdOpenImage = 1028;
constexpr int kIdSaveImage = 1029;
constexpr int kIdConnect = 1030;
constexpr int kIdCancelWork = 1031;
constexpr int kIdStatus = 1032;
constexpr int kIdFpVerify = 1033;
constexpr int kIdPwVerify = 1034;
constexpr int kIdIdentify = 1035;
constexpr int kIdUserRegister = 1036;
constexpr int kIdDeleteUser = 1037;
constexpr int kIdMaster = 1040;
constexpr int kIdInfoFirst = 1013;  // 1013..1018: device name, F/W version, port, baud rate, users, status
constexpr int kIdSpeedBox = 1119;
constexpr int kIdPortBox = 1117;

constexpr std::size_t kImageBufferSize = 120000;
constexpr std::uintptr_t kConnectTimer = 1;
constexpr int kConnectTimeoutMs = 500;

// Module information strings, in the order of controls 1013..1018.
enum ModuleInfo : int { kInfoDeviceName = 0, kInfoFirmware, kInfoPort, kInfoBaudRate, kInfoUsers, kInfoStatus };

// Main page: connection, capture, image, quick menu.
class CImageDlg : public PageDlg {
 public:
  CImageDlg();

  // --- State read and written by the services and the image files ---
  std::vector<std::uint8_t> m_image = std::vector<std::uint8_t>(kImageBufferSize, 0xFF);
  int m_imageWidth = 4;
  int m_imageHeight = 4;
  int m_imageValid = 0;
  // An image file opened at a size other than the module's: that size; 0 otherwise.
  int m_fileWidth = 0;
  int m_fileHeight = 0;
  // Whether the buffer holds a whole image: false from the start of a capture until its
  // last block arrived (a cancelled, stopped or stalled capture leaves a part); true for an
  // image opened from a file and for the blank image before anything was captured.
  bool m_imageWhole = true;
  int m_succeeded = 0;
  int m_failed = 0;
  int m_retryCounter = 0;
  // The speeds of this connection attempt so far, in the order tried.
  std::vector<std::uint32_t> m_speedsTried;
  // Said before every attempt of a speed scan that follows it (why a switch of the line's
  // speed failed); cleared when a new Connect starts.
  std::string m_scanNote;
  // The images a continuous capture asked for so far, the one under way included.
  int m_continuousImages = 0;
  std::array<std::string, 6> m_info;

  // The box after the last attempt: what failed, the port, the speeds tried and why.
  static std::string ConnectionFailedText(const std::string& port, const std::vector<std::uint32_t>& speeds,
                                          int timeoutMs);

  // --- Operations offered to other parts ---
  void EnableCommandButtons(bool enable);
  // The Open reply succeeded.
  void OnConnected();
  // Back to the disconnected page: no connection attempt running (timer 1 stopped, the
  // speed scan from the start), no continuous capture, command buttons off, port and
  // speed boxes usable, Connect caption, empty image, information and counts.
  void ResetConnection();
  // Chooses `bitsPerSecond` in the speed box, for the next Connect; a speed the box does
  // not offer changes nothing.
  void SelectSpeed(std::uint32_t bitsPerSecond);
  // Image size, ID length and password length for the main window's product code.
  void SetImageSizeForProduct();
  // Starts one capture (the message popup first, unless continuous capture runs).
  void RequestCapture();
  // A capture asks for its first block: the buffer holds no whole image until its last.
  // The buffer holds the module's size again.
  void BeginImageTransfer() {
    m_imageWhole = false;
    m_fileWidth = m_fileHeight = 0;
  }
  // The size of the image the buffer holds: an opened file's own size, else the module's.
  int ShownWidth() const { return m_fileWidth > 0 ? m_fileWidth : m_imageWidth; }
  int ShownHeight() const { return m_fileHeight > 0 ? m_fileHeight : m_imageHeight; }
  // A new part of the image is in the buffer: repaint the frame.
  void ShowImage();
  // Members to controls.
  void Refresh() { UpdateData(false); }

  // The image frame's zoom: Fit (the default), 1:1, 2:1, or a step in or out. The frame is
  // painted again.
  void SetZoom(ui::ImageZoom zoom);
  // How the image lies in the frame, as last painted or pointed at.
  const ui::ImageView& View() const { return m_view; }

  // The port and speed chosen, as the boxes show them; none when nothing is chosen.
  std::optional<std::string> ChosenPortLabel() const;
  std::optional<int> ChosenSpeedIndex() const;
  // Chooses the port the box shows as `label`, or speed `index` of kSpeeds; nothing
  // changes when there is no such entry.
  void ChoosePortLabel(const std::string& label);
  void ChooseSpeedIndex(int index);

  // The entries of the port box, in its order: COM1..COM4, the serial devices present,
  // then any other name mapped to a device.
  const std::vector<serial::PortEntry>& PortEntries() const { return m_ports; }

  // The serial speeds of the speed box, by index.
  static constexpr std::array<std::uint32_t, 6> kSpeeds{9600, 14400, 19200, 38400, 57600, 115200};

 protected:
  bool OnInitDialog() override;
  platform::LResult OnMessage(unsigned msg, platform::WParam wParam, platform::LParam lParam) override;

 private:
  // Fills the port box with the devices present now (when they changed), keeping the
  // chosen port when it is still offered and COM1 otherwise. Also run each time the
  // user opens the box's list, so adapters plugged in or pulled out are seen.
  void FillPortBox();
  void OnConnect();
  void Connect();
  void Disconnect();
  void OnConnectTimeout();
  // The busy indicator for the attempt about to be made: "Connecting to PORT at N bit/s..."
  // for the first, "Trying N bit/s (3 of 7)" for those of the scan.
  void ShowConnectAttempt();
  // The status row's Cancel: no more attempts, the port closed, the status says where the
  // attempts stopped.
  void CancelConnect();
  void OnCapture();
  void OnCaptureStart();
  void OnOpenImage();
  void OnSaveImage();
  // "print.bmp is 500 x 500, the module's images are 272 x 320."
  std::string OwnSizeText(const std::string& path, int width, int height) const;
  void OnStatus();
  void OnCancelWork();
  void OnFpVerify();
  void OnPwVerify();
  void OnIdentify();
  void OnUserRegister();
  void OnDeleteUser();
  void OnMaster();
  // The quick menu's ID popup ("Input your ID", the ID input limit); false when not
  // confirmed.
  bool AskId(std::string& out);
  void PaintFrame(ui::Surface& surface);
  // The view follows the image's size now.
  void SyncViewImageSize();
  // The pointer over the image frame: the pixel under it in the status line; off the
  // image, or on leaving the frame, the status line shows again what it said before.
  void OnFrameHover(int x, int y);
  void ClearPixelReadout();
  // The view moved: paint again, and the readout follows the image under a still pointer.
  void ViewChanged();
  void PaintPlaceholder(ui::Surface& surface) const;

  std::vector<serial::PortEntry> m_ports;  // one per item of the port box
  ui::ImageView m_view;
  // The pixel readout in the status line, and the status text it replaced.
  bool m_readoutShown = false;
  std::string m_readout;
  std::string m_statusBeforeReadout;
  std::optional<ui::PixelPoint> m_pointer;  // last pointer position in the frame
};

}  // namespace pages
