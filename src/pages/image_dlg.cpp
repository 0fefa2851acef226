/*
 * Drives the image page of the main window: it connects to the module over a serial port, asks it
 * for fingerprint images once or continuously, opens and saves image files, and draws the image
 * with pan, zoom and a pixel readout. A connection first sends Open at the chosen speed, and each
 * time the timer runs out without an answer it tries the next speed of kSpeeds until
 * kMaxConnectAttempts attempts have failed. m_image is the shared buffer: captures and opened
 * files write it, and PaintFrame, OnFrameHover and OnSaveImage read it at the shown width and
 * height. Most settings and the busy row live in the main window (Main()), which this page reads
 * and writes directly.
 */
#include "pages/image_dlg.h"

#include <algorithm>
#include <cmath>

#include "app/quorvel_dlg.h"
#include "files/image_file.h"
#include "serial/port_discovery.h"
#include "ui/cause.h"
#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace pages {

namespace {

constexpr std::string_view kTextConnectionFailed = "Connection is failed.";
constexpr std::string_view kTextNoWholeImage =
    "The last capture did not complete, so there is no whole image to save. Capture again or open an image.";
// Four fixed entries, COM1 to COM4, always head the port list before any device found or mapping.
constexpr int kPortEntries = 4;
// The port and speed lists are read as str::PortCom1 + i and str::Speed9600 + i.
static_assert(str::PortCom2 == str::PortCom1 + 1 && str::PortCom3 == str::PortCom1 + 2 &&
                  str::PortCom4 == str::PortCom1 + 3 && kPortEntries == 4,
              "port names are contiguous");
// Connect, OnConnectTimeout and SelectSpeed index kSpeeds with the same number as the speed box's
// row, so the box must list the names in kSpeeds order.
static_assert(str::Speed14400 == str::Speed9600 + 1 && str::Speed19200 == str::Speed9600 + 2 &&
                  str::Speed38400 == str::Speed9600 + 3 && str::Speed57600 == str::Speed9600 + 4 &&
                  str::Speed115200 == str::Speed9600 + 5 && CImageDlg::kSpeeds.size() == 6,
              "speed names are contiguous, in the order of kSpeeds");
// The first attempt at the chosen speed plus one attempt at each of the 6 entries of kSpeeds.
constexpr int kMaxConnectAttempts = 7;
// The pause after closing or disconnecting the port, before anything else uses the line.
constexpr platform::Millis kSettleMs = 200;
constexpr int kPlaceholderWidth = 268;
constexpr int kPlaceholderHeight = 330;
// Around the image where it does not fill the frame: a dark neutral grey, so that both a
// white and a black image edge stay visible.
constexpr ui::Rgb kFrameBackground{64, 64, 64};

// The buttons that need a live connection; EnableCommandButtons switches all of them together.
constexpr int kCommandButtons[] = {kIdCapture,  kIdOpenImage, kIdSaveImage, kIdCaptureStart,
                                   kIdStatus,   kIdCancelWork, kIdFpVerify, kIdPwVerify,
                                   kIdIdentify, kIdMaster,    kIdUserRegister, kIdDeleteUser};

// One row of kImageSizes: the product codes it covers and what those modules need.
struct ImageSize {
  std::initializer_list<std::uint32_t> codes;
  int width, height;
  int idLength, passwordLength;  // 0: unchanged
};

// Image size and field lengths by product code; a width of 0 keeps the current size.
const ImageSize kImageSizes[] = {
    {{2, 3, 4}, 248, 292, 0, 0},
    {{5, 12336, 12352}, 260, 300, 10, 16},
    {{51, 52, 54, 16480, 20576}, 260, 300, 11, 16},
    {{58, 16656, 20752}, 256, 320, 11, 16},
    {{4608, 12800}, 208, 274, 10, 16},
    {{16672, 16704, 20768, 20800}, 0, 0, 0, 0},
};

}  // namespace

// The six information fields and the two counters are bound to their controls, so Refresh shows
// the member values. Opening the port list runs FillPortBox again, so devices plugged in since the
// last look show up.
CImageDlg::CImageDlg() : PageDlg(kDlgImage) {
  for (int i = 0; i < 6; ++i) BindText(kIdInfoFirst + i, m_info[static_cast<std::size_t>(i)]);
  BindInt(kIdSucceededCount, m_succeeded);
  BindInt(kIdFailedCount, m_failed);
  On(kIdConnect, ui::Notify::Clicked, &CImageDlg::OnConnect);
  OnCommand(kIdCapture, &CImageDlg::OnCapture);
  On(kIdCaptureStart, ui::Notify::Clicked, &CImageDlg::OnCaptureStart);
  GuardCommand(kIdCaptureStart);
  On(kIdOpenImage, ui::Notify::Clicked, &CImageDlg::OnOpenImage);
  On(kIdSaveImage, ui::Notify::Clicked, &CImageDlg::OnSaveImage);
  OnCommand(kIdStatus, &CImageDlg::OnStatus);
  On(kIdCancelWork, ui::Notify::Clicked, &CImageDlg::OnCancelWork);
  OnCommand(kIdFpVerify, &CImageDlg::OnFpVerify);
  OnCommand(kIdPwVerify, &CImageDlg::OnPwVerify);
  OnCommand(kIdIdentify, &CImageDlg::OnIdentify);
  OnCommand(kIdUserRegister, &CImageDlg::OnUserRegister);
  OnCommand(kIdDeleteUser, &CImageDlg::OnDeleteUser);
  OnCommand(kIdMaster, &CImageDlg::OnMaster);
  On(kIdPortBox, ui::Notify::DropDown, &CImageDlg::FillPortBox);
}

// Before any connection the image is all white (0xFF) and the command buttons stay off until
// OnConnected turns them on.
bool CImageDlg::OnInitDialog() {
  PageDlg::OnInitDialog();
  std::fill(m_image.begin(), m_image.end(), 0xFF);
  EnableCommandButtons(false);
  ui::Control& speeds = Ctl(kIdSpeedBox);
  // Row i of the speed box shows the name str::Speed9600 + i, which the static_assert above ties
  // to kSpeeds[i].
  for (int i = 0; i < static_cast<int>(kSpeeds.size()); ++i) speeds.AddItem(ui::LoadString(str::Speed9600 + i));
  speeds.SetSelection(0);

  // The list is emptied first, so FillPortBox always rebuilds the box: its entries hold at least
  // the four COM names and so never equal an empty list.
  m_ports.clear();
  FillPortBox();
  Ctl(kIdPortBox).SetSelection(0);

  ui::Control& frame = Ctl(kIdImageFrame);
  frame.SetPainter([this](ui::Surface& s) { PaintFrame(s); });
  ui::PointerHooks hooks;
  hooks.hover = [this](int x, int y) { OnFrameHover(x, y); };
  hooks.leave = [this] {
    m_pointer.reset();
    ClearPixelReadout();
  };
  // A drag moves the picture along with the pointer by the same number of pixels.
  hooks.drag = [this](int dx, int dy) {
    m_view.Pan(dx, dy);
    ViewChanged();
  };
  // Scrolling pans the view the opposite way to the scroll deltas.
  hooks.scroll = [this](int dx, int dy) {
    m_view.Pan(-dx, -dy);
    ViewChanged();
  };
  // The view learns the current image size first, so that the zoom keeps the point under the
  // pointer at (x, y) in place.
  hooks.zoom = [this](int steps, int x, int y) {
    SyncViewImageSize();
    m_view.ZoomAt(steps, x, y);
    ViewChanged();
  };
  frame.SetPointerHooks(std::move(hooks));
  Refresh();
  return true;
}

platform::LResult CImageDlg::OnMessage(unsigned msg, platform::WParam wParam, platform::LParam lParam) {
  // The connection timer fires only when Open got no answer in time. The cause label is in force
  // while OnConnectTimeout runs.
  if (msg == platform::kWmTimer && wParam == kConnectTimer) {
    const ui::CauseOverride cause("no answer to Open in time: the next speed (timer)");
    OnConnectTimeout();
    return 0;
  }
  return PageDlg::OnMessage(msg, wParam, lParam);
}

void CImageDlg::EnableCommandButtons(bool enable) {
  for (int id : kCommandButtons) Ctl(id).SetEnabled(enable);
}

// ---------------------------------------------------------------------------------------
// Connection

void CImageDlg::FillPortBox() {
  // Builds the list from scratch on each call and leaves the box alone when nothing changed, so an
  // open drop-down keeps its rows and its selection.
  const app::AppOptions& options = Main().Options();
  // Each entry's tool tip names what it opens: the device a COM name maps to, the stable
  // by-id name of a device found.
  std::vector<serial::PortEntry> entries;
  for (int i = 0; i < kPortEntries; ++i) {
    std::string name = "COM" + std::to_string(i + 1);
    std::string device = options.ports.Resolve(name);
    entries.push_back({std::move(name), ui::LoadString(str::PortCom1 + i), std::move(device)});
  }
  for (serial::PortEntry& entry :
       serial::DevicePortEntries(options.serialDevices ? options.serialDevices() : serial::DiscoverSerialDevices()))
    entries.push_back(std::move(entry));
  // A mapping whose name is already an entry adds nothing. Any other mapping gets a row of its
  // own, labelled by its name, with the device it maps to as the tool tip.
  for (const auto& mapping : options.ports.Mappings()) {
    const std::string& name = mapping.first;
    const auto same = [&name](const serial::PortEntry& e) { return e.name == name; };
    if (std::none_of(entries.begin(), entries.end(), same)) entries.push_back({name, name, mapping.second});
  }
  if (entries == m_ports) return;

  ui::Control& box = Ctl(kIdPortBox);
  const int chosen = box.Selection();
  // The selection is carried over by port name and not by row number, because the rows move when
  // devices come and go. Without a match the first row (COM1) is chosen.
  const std::string chosenName =
      chosen >= 0 && chosen < static_cast<int>(m_ports.size()) ? m_ports[static_cast<std::size_t>(chosen)].name : "";
  m_ports = std::move(entries);
  box.ResetItems();
  int keep = 0;
  for (std::size_t i = 0; i < m_ports.size(); ++i) {
    box.AddItem(m_ports[i].label, m_ports[i].toolTip);
    if (!chosenName.empty() && m_ports[i].name == chosenName) keep = static_cast<int>(i);
  }
  box.SetSelection(keep);
}

std::optional<std::string> CImageDlg::ChosenPortLabel() const {
  const ui::Control* box = Item(kIdPortBox);
  const int chosen = box != nullptr ? box->Selection() : -1;
  // A missing box gives -1 here, so box is never dereferenced while null.
  if (chosen < 0 || chosen >= static_cast<int>(box->Items().size())) return std::nullopt;
  return box->Items()[static_cast<std::size_t>(chosen)];
}

std::optional<int> CImageDlg::ChosenSpeedIndex() const {
  const ui::Control* box = Item(kIdSpeedBox);
  if (box == nullptr || box->Selection() < 0) return std::nullopt;
  return box->Selection();
}

void CImageDlg::ChoosePortLabel(const std::string& label) {
  ui::Control& box = Ctl(kIdPortBox);
  const auto& items = box.Items();
  const auto it = std::find(items.begin(), items.end(), label);
  if (it != items.end()) box.SetSelection(static_cast<int>(it - items.begin()));
}

void CImageDlg::ChooseSpeedIndex(int index) {
  ui::Control& box = Ctl(kIdSpeedBox);
  if (index >= 0 && index < static_cast<int>(box.Items().size())) box.SetSelection(index);
}

// Main's m_connected decides what the one button does: it connects when the module is not
// connected and disconnects otherwise.
void CImageDlg::OnConnect() {
  if (Main().m_connected == 0) Connect();
  else Disconnect();
}

void CImageDlg::Connect() {
  app::CQuorvelDlg& main = Main();
  // A counter of 0 marks a fresh attempt, which reads the port and speed from the boxes. Retries
  // keep the speed that OnConnectTimeout set and add to m_speedsTried.
  if (m_retryCounter == 0) {
    // The connection calls the port by its name (COM1, a device path); a described
    // device's label is only what the list shows.
    const int port = Ctl(kIdPortBox).Selection();
    if (port >= 0 && port < static_cast<int>(m_ports.size()))
      main.m_portName = m_ports[static_cast<std::size_t>(port)].name;
    const int speed = Ctl(kIdSpeedBox).Selection();
    if (speed >= 0 && speed < static_cast<int>(kSpeeds.size())) main.m_baudRate = kSpeeds[static_cast<std::size_t>(speed)];
    m_speedsTried.clear();
  }
  m_speedsTried.push_back(main.m_baudRate);
  ShowConnectAttempt();
  // The port is opened only if it is not open already. After an open failure the counter goes back
  // to 0, so the next Connect starts fresh.
  if (main.m_portOpen == 0) {
    const std::string device = main.Options().ports.Resolve(main.m_portName);
    serial::CSerialPort& line = main.PacketManager().SerialPort();
    if (line.Open(main.m_portName, device, main.m_baudRate, 0) == 0) {
      // The first line as it always was; what the system said, and the remedy, under it.
      std::string text = ui::LoadString(str::CannotOpenPort) + main.m_portName;
      if (const std::string details = serial::OpenErrorDetails(device, line.LastOpenError()); !details.empty())
        text += "\n" + details;
      main.EndBusy(app::CQuorvelDlg::Transfer::Connecting);
      m_retryCounter = 0;
      ui::MessageBox(text, ui::MessageIcon::Error);
      return;
    }
    main.m_portOpen = 1;
  }
  main.PacketManager().SendRequest(protocol::Cmd::Open);
  // When the timer runs out, OnMessage calls OnConnectTimeout.
  Loop()->SetTimer(Handle(), kConnectTimer, kConnectTimeoutMs);
}

void CImageDlg::OnConnectTimeout() {
  app::CQuorvelDlg& main = Main();
  // The port is closed and marked closed before the next try, so Connect opens it again at the new
  // speed.
  Loop()->KillTimer(Handle(), kConnectTimer);
  main.m_connected = 0;
  main.m_portOpen = 0;
  if (main.PacketManager().SerialPort().IsOpen()) main.PacketManager().SerialPort().Close(serial::CloseReason::Reopen);
  Loop()->Sleep(kSettleMs);
  // A switch of the line's speed tries the speed it came from before any scan.
  if (m_retryCounter == 0 && main.m_lineSwitch.OnConnectTimeout()) return;
  // Worked through with 6 speeds: after the first timeout the counter is 1 and the speed is
  // kSpeeds[0]. The counter goes up to 6 (kSpeeds[5]), and the seventh timeout makes it 7, which
  // ends the scan with the failure text.
  if (++m_retryCounter >= kMaxConnectAttempts) {
    m_retryCounter = 0;
    m_scanNote.clear();
    main.EndBusy(app::CQuorvelDlg::Transfer::Connecting);
    main.ShowAndSetStatus(ConnectionFailedText(main.m_portName, m_speedsTried, kConnectTimeoutMs),
                          ui::MessageIcon::Error);
    return;
  }
  // Try the next speed of the list, from the slowest up.
  main.m_baudRate = kSpeeds[static_cast<std::size_t>(m_retryCounter - 1)];
  Connect();
}

void CImageDlg::ShowConnectAttempt() {
  app::CQuorvelDlg& main = Main();
  const std::string speed = std::to_string(main.m_baudRate) + " bit/s";
  // The first attempt shows a busy row with no total. Retries show a row counted out of
  // kMaxConnectAttempts.
  if (m_retryCounter == 0) {
    // One speed, no counts: a scan shows only once this attempt found nobody.
    m_scanNote.clear();
    main.BeginBusy(app::CQuorvelDlg::Transfer::Connecting, "Connecting to " + main.m_portName + " at " + speed, 0,
                   [this] { CancelConnect(); });
    return;
  }
  // A note from before the scan (why a switch of the line's speed failed) stays readable.
  std::string what = m_scanNote.empty() ? std::string() : m_scanNote + " ";
  what += "Trying " + speed + " ({counts})";
  // The counted row is started once, when the busy row is not already a counted connection. Later
  // retries only rename it.
  if (main.BusyTransfer() != app::CQuorvelDlg::Transfer::Connecting || main.BusyTotal() == 0)
    main.BeginBusy(app::CQuorvelDlg::Transfer::Connecting, std::move(what), kMaxConnectAttempts,
                   [this] { CancelConnect(); });
  else
    main.RenameBusy(std::move(what));
  // The attempt number: a counter of 1 is the second attempt, shown as 2 of 7.
  main.Progress(m_retryCounter + 1);
}

void CImageDlg::CancelConnect() {
  app::CQuorvelDlg& main = Main();
  Loop()->KillTimer(Handle(), kConnectTimer);
  const std::string speed = std::to_string(main.m_baudRate) + " bit/s";
  // After the first retry started, for example, the text reads "trying … (2 of 7)". The counter is
  // reset afterwards, so a new Connect starts from the boxes again.
  const std::string where =
      m_retryCounter == 0
          ? "Connecting to " + main.m_portName + " at " + speed + " cancelled; the port is closed."
          : "Connecting cancelled while trying " + speed + " (" + std::to_string(m_retryCounter + 1) + " of " +
                std::to_string(kMaxConnectAttempts) + "); " + main.m_portName + " is closed.";
  m_retryCounter = 0;
  m_scanNote.clear();
  main.m_connected = 0;
  main.m_portOpen = 0;
  if (main.PacketManager().SerialPort().IsOpen()) main.PacketManager().SerialPort().Close();
  // The line-speed switch hears about the cancel as well as the port closing.
  main.m_lineSwitch.OnConnectCancelled();
  main.EndBusy(app::CQuorvelDlg::Transfer::Connecting, where);
}

// For example, port COM1 and speeds {9600, 19200} give "Port COM1, speeds tried (bit/s): 9600,
// 19200." followed by the timeout in milliseconds.
std::string CImageDlg::ConnectionFailedText(const std::string& port, const std::vector<std::uint32_t>& speeds,
                                            int timeoutMs) {
  std::string text(kTextConnectionFailed);
  text += "\nPort " + port + ", speeds tried (bit/s): ";
  for (std::size_t i = 0; i < speeds.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(speeds[i]);
  text += ".\nThe module did not answer Open within " + std::to_string(timeoutMs) +
          " ms at any of them: check the cable, the port and that the module is powered.";
  return text;
}

void CImageDlg::Disconnect() {
  app::CQuorvelDlg& main = Main();
  // A non-empty refusal from the main window keeps the connection as it is.
  if (const std::string text = main.DisconnectRefusal(); !text.empty()) {
    // A box would hold up an evaluation run's attempt in flight: the status line says it.
    if (main.m_evaluationRun.Running()) {
      main.SayOnStatusLine(text);
      return;
    }
    main.SetStatusText(text);
    ui::MessageBox(text, ui::MessageIcon::None);
    return;
  }
  const std::string port = main.m_portName;
  main.EndConnection();
  main.SetStatusText("Disconnected from " + port + ".");
  Loop()->Sleep(kSettleMs);
}

// Puts the page back as it was before connecting: timer off, no retry, white image that is not
// shown as valid and counts as whole, no opened file size, button labels back, continuous capture
// off.
void CImageDlg::ResetConnection() {
  app::CQuorvelDlg& main = Main();
  Loop()->KillTimer(Handle(), kConnectTimer);
  m_retryCounter = 0;
  m_scanNote.clear();
  EnableCommandButtons(false);
  Ctl(kIdSpeedBox).SetEnabled(true);
  Ctl(kIdPortBox).SetEnabled(true);
  std::fill(m_image.begin(), m_image.end(), 0xFF);
  for (std::string& s : m_info) s.clear();
  m_succeeded = m_failed = 0;
  m_imageValid = 0;
  m_imageWhole = true;
  m_fileWidth = m_fileHeight = 0;
  Ctl(kIdConnect).SetText(ui::LoadString(str::Connect));
  Ctl(kIdCaptureStart).SetText(ui::LoadString(str::CaptureStart));
  main.m_continuousCapture = 0;
  Refresh();
  Ctl(kIdImageFrame).Invalidate();
}

void CImageDlg::SelectSpeed(std::uint32_t bitsPerSecond) {
  const auto* found = std::find(kSpeeds.begin(), kSpeeds.end(), bitsPerSecond);
  if (found != kSpeeds.end()) Ctl(kIdSpeedBox).SetSelection(static_cast<int>(found - kSpeeds.begin()));
}

void CImageDlg::OnConnected() {
  EnableCommandButtons(true);
  // Runs after EnableCommandButtons, so these four controls stay off while connected even though
  // registration and deletion are among the command buttons.
  for (int id : {kIdSpeedBox, kIdPortBox, kIdUserRegister, kIdDeleteUser}) Ctl(id).SetEnabled(false);
  Ctl(kIdConnect).SetText(ui::LoadString(str::Disconnect));
  Ctl(kIdMaster).SetText(ui::LoadString(str::EnterMaster));
  Main().m_dbDlg.SetUpColumns(kListDevice);
  Refresh();
}

// The first row that lists main's product code wins. A width of 0 keeps the image size and an ID
// length of 0 keeps both field lengths. A code in no row leaves everything as it was and shows a
// box. Example: code 5 gives 260 x 300, IDs of 10 and passwords of 16.
void CImageDlg::SetImageSizeForProduct() {
  app::CQuorvelDlg& main = Main();
  for (const ImageSize& row : kImageSizes) {
    if (std::find(row.codes.begin(), row.codes.end(), main.m_productCode) == row.codes.end()) continue;
    if (row.width != 0) {
      // An opened file of this very size is no longer one of another size.
      if (m_fileWidth == row.width && m_fileHeight == row.height) m_fileWidth = m_fileHeight = 0;
      m_imageWidth = row.width;
      m_imageHeight = row.height;
    }
    if (row.idLength != 0) {
      main.m_idLength = static_cast<std::uint32_t>(row.idLength);
      main.m_passwordLength = static_cast<std::uint32_t>(row.passwordLength);
    }
    return;
  }
  ui::MessageBox(ui::LoadString(str::FileSizeNotSupported), ui::MessageIcon::Information);
}

// ---------------------------------------------------------------------------------------
// Capture

void CImageDlg::OnCapture() {
  // The buffer turns white and any opened file's own size is dropped before the module's image
  // arrives.
  std::fill(m_image.begin(), m_image.end(), 0xFF);
  m_fileWidth = m_fileHeight = 0;
  RequestCapture();
}

void CImageDlg::RequestCapture() {
  app::CQuorvelDlg& main = Main();
  main.m_bulkTransfer = 1;
  bool send = true;
  // A continuous run counts its images and names the count in the busy row. A single capture first
  // asks the user with the modal prompt, and only OK sends anything.
  if (main.m_continuousCapture != 0) {
    // The status row counts the images of the run; the bar moves, there is no total.
    ++m_continuousImages;
    std::string status = ui::LoadString(str::PlaceFinger);
    if (main.BusyTransfer() == app::CQuorvelDlg::Transfer::ContinuousCapture) {
      main.RenameBusy("Continuous capture, image " + std::to_string(m_continuousImages));
      status = main.BusyText() + " " + status;
    }
    main.SetStatusText(status);
  } else {
    main.m_popupMsg.m_prompt = ui::LoadString(str::PlaceFinger);
    send = main.m_popupMsg.DoModal(*Loop(), &main) == ui::kIdOk;
    // Clears any earlier cancel request, so the capture just confirmed is not stopped at once.
    if (send) main.PacketManager().SetCancelRequest(false);
  }
  if (send) {
    // The transfer is set up before GetImage is sent.
    BeginImageTransfer();
    main.PacketManager().GetImage(0);
    // A single capture shows in the status row until its last block; Cancel asks the
    // module to stop, as the page's own Cancel does.
    if (main.m_continuousCapture == 0 && main.PacketManager().Awaits(protocol::Cmd::GetImage))
      main.BeginBusy(app::CQuorvelDlg::Transfer::Capture, "Waiting for a finger", 0,
                     [&main] { main.m_basicDlg.OnCancelWork(); });
  }
  Refresh();
}

void CImageDlg::OnCaptureStart() {
  app::CQuorvelDlg& main = Main();
  // The same button starts and ends a continuous run, depending on main's m_continuousCapture.
  if (main.m_continuousCapture == 0) {
    // Capture Start sends a request; Capture End only stops, so it is never refused.
    if (main.RefuseDuringTransfer()) return;
    // Every command button goes off except this one, now labelled Capture End, so nothing else is
    // sent during the run.
    EnableCommandButtons(false);
    Ctl(kIdCaptureStart).SetEnabled(true);
    Ctl(kIdCaptureStart).SetText(ui::LoadString(str::CaptureEnd));
    main.m_continuousCapture = 1;
    m_continuousImages = 0;
    main.SetStatusText("Continuous capture started.");
    // Cancel in the status row is Capture End.
    main.BeginBusy(app::CQuorvelDlg::Transfer::ContinuousCapture, "Continuous capture", 0,
                   [this] { OnCaptureStart(); });
    RequestCapture();
    main.UpdateGuards();
  } else {
    // The status says the capture ended, in place of its last image's progress.
    main.EndBusy(app::CQuorvelDlg::Transfer::ContinuousCapture);
    main.SetStatusText("Continuous capture ended at image " + std::to_string(m_continuousImages) + ".");
    EnableCommandButtons(true);
    Ctl(kIdCaptureStart).SetText(ui::LoadString(str::CaptureStart));
    main.m_continuousCapture = 0;
    // The capture under way is given up: its reply, whenever it comes, is not taken.
    main.PacketManager().AbandonBlockTransfer();
    main.m_bulkTransfer = 0;
    main.UpdateGuards();
  }
}

void CImageDlg::ShowImage() {
  m_imageValid = 1;
  Ctl(kIdImageFrame).Invalidate();
}

void CImageDlg::OnStatus() { Main().m_basicDlg.OnStatus(); }

void CImageDlg::OnCancelWork() { Main().m_basicDlg.OnCancelWork(); }

// ---------------------------------------------------------------------------------------
// Image files

void CImageDlg::OnOpenImage() {
  // Opens with the image filter and the default extension, with no starting path.
  ui::FileDialogRequest request{ui::FileDialogKind::Open, std::string(files::kImageFilter), std::string(files::kImageDefaultExtension), ""};
  const auto chosen = ui::FileDialog(request);
  if (chosen.empty()) return;
  // A file of another size (a print from another module) is shown at its own size.
  const std::string& path = chosen.front();
  int width = m_imageWidth;
  int height = m_imageHeight;
  // The file's own size is read first and is then used to read the pixels into m_image.
  files::OpenStatus status = files::ReadImageFileSize(path, width, height);
  if (status == files::OpenStatus::Ok) status = files::OpenImage(path, width, height, m_image);
  if (status == files::OpenStatus::Ok) {
    // ownSize is true when the file's size differs from the module's. m_fileWidth and m_fileHeight
    // are nonzero only in that case.
    const bool ownSize = width != m_imageWidth || height != m_imageHeight;
    m_fileWidth = ownSize ? width : 0;
    m_fileHeight = ownSize ? height : 0;
    m_imageWhole = true;
    ShowImage();
    // The size note goes to the status only while connected, where the module's own image size is
    // known.
    if (ownSize && Main().m_connected != 0) Main().SetStatusText(OwnSizeText(path, width, height));
    return;
  }
  // Ignored ends quietly, with no box. Any other failure shows its string-table text, or
  // FileErrorText when the status has no string.
  if (status == files::OpenStatus::Ignored) return;
  const int stringId = files::OpenStatusStringId(status);
  ui::MessageBox(stringId != 0 ? ui::LoadString(stringId) : files::FileErrorText(status, chosen.front()),
                 ui::MessageIcon::Error);
}

// Only '/' splits the path. For example, "prints/a.raw" at 256 x 320 against a 260 x 300 module
// gives "a.raw is 256 x 320, the module's images are 260 x 300."
std::string CImageDlg::OwnSizeText(const std::string& path, int width, int height) const {
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name + " is " + std::to_string(width) + " x " + std::to_string(height) + ", the module's images are " +
         std::to_string(m_imageWidth) + " x " + std::to_string(m_imageHeight) + ".";
}

void CImageDlg::OnSaveImage() {
  // m_imageWhole is false after a capture cut short; ResetConnection and OnOpenImage set it back
  // to true.
  if (!m_imageWhole) {
    // A print cut short is not a print: saving it would pass a partial image off as one.
    Main().ShowAndSetStatus(kTextNoWholeImage, ui::MessageIcon::Warning);
    return;
  }
  ui::FileDialogRequest request{ui::FileDialogKind::Save, std::string(files::kImageFilter), std::string(files::kImageDefaultExtension), ""};
  const auto chosen = ui::FileDialog(request);
  if (chosen.empty()) return;
  const std::string& path = chosen.front();
  const int width = ShownWidth();
  const int height = ShownHeight();
  // At 260 x 300 this writes 78000 bytes. The size is capped at the buffer's length, so a shown
  // size larger than m_image never reads past it.
  const std::size_t size = std::min(m_image.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const files::SaveStatus status = files::SaveImage(path, {m_image.data(), size}, width, height);
  if (status == files::SaveStatus::Ok) {
    ui::MessageBox(ui::FormatString(str::FileSaved, {path}), ui::MessageIcon::Information);
    return;
  }
  const int stringId = files::SaveStatusStringId(status);
  ui::MessageBox(stringId != 0 ? ui::LoadString(stringId) : files::FileErrorText(status, path), ui::MessageIcon::Error);
}

// ---------------------------------------------------------------------------------------
// Quick menu

bool CImageDlg::AskId(std::string& out) {
  // The ID is asked through the basic page's text prompt, with its input limit.
  pages::CBasicDlg& auth = Main().m_basicDlg;
  return auth.AskText(str::InputId, false, auth.IdInputLimit(), out);
}

// The ID is sent with no password.
void CImageDlg::OnFpVerify() {
  std::string id;
  if (!AskId(id)) return;
  Main().SetStatusText(ui::LoadString(str::PlaceFinger));
  Main().PacketManager().Verify(false, id, "");
}

void CImageDlg::OnPwVerify() {
  std::string id, password;
  if (!AskId(id)) return;
  Main().SetStatusText(ui::LoadString(str::InputPassword));
  pages::CBasicDlg& auth = Main().m_basicDlg;
  // Backing out of the password prompt sends nothing.
  if (!auth.AskText(str::InputPassword, true, auth.PasswordInputLimit(), password)) return;
  Main().PacketManager().Verify(true, id, password);
}

void CImageDlg::OnIdentify() {
  app::CQuorvelDlg& main = Main();
  main.SetStatusText(ui::LoadString(str::PlaceFinger));
  main.PacketManager().SendRequest(protocol::Cmd::Identify, 1);
}

void CImageDlg::OnUserRegister() {
  app::CQuorvelDlg& main = Main();
  pages::CBasicDlg& auth = main.m_basicDlg;
  // The registration takes the basic page's settings, so they are set first: automatic ID, the
  // same finger, user authority.
  auth.Ctl(kIdAutoGenerateId).SetChecked(true);
  auth.Ctl(kIdDifferentFinger).SetChecked(false);
  auth.Ctl(kIdAuthorityUser).SetChecked(true);
  auth.Ctl(kIdAuthorityMaster).SetChecked(false);
  auth.m_authorityChoice = 0;
  // The registration starts once the user list is in, so the new ID can be named after.
  main.m_dbManagement.StartWatchedRegistration();
}

// The deletion flag is cleared before the request is sent.
void CImageDlg::OnDeleteUser() {
  std::string id;
  if (!AskId(id)) return;
  Main().m_dbDlg.m_deletionFlag = 0;
  Main().SetStatusText("Deleting user " + id + "...");
  Main().PacketManager().DeleteUser(id);
}

void CImageDlg::OnMaster() {
  app::CQuorvelDlg& main = Main();
  pages::CBasicDlg& auth = main.m_basicDlg;
  // Fingerprint matching is the only mode left checked on the basic page.
  auth.Ctl(kIdFingerprintMatching).SetChecked(true);
  for (int id : {kIdPasswordMatching, kIdInstantMatchingMode, kIdDevicePassword}) auth.Ctl(id).SetChecked(false);
  // Main's m_master picks the direction: leave master mode when it is set, enter it otherwise.
  if (main.m_master != 0) main.PacketManager().SendRequest(protocol::Cmd::LeaveMasterMode);
  else main.PacketManager().SendRequest(protocol::Cmd::EnterMasterMode, 3);
}

// ---------------------------------------------------------------------------------------
// Viewing

void CImageDlg::SetZoom(ui::ImageZoom zoom) {
  SyncViewImageSize();
  m_view.Zoom(zoom);
  ViewChanged();
}

void CImageDlg::SyncViewImageSize() {
  const int width = ShownWidth();
  const int height = ShownHeight();
  // Negative sizes count as 0.
  const std::size_t size = static_cast<std::size_t>(std::max(0, width)) * static_cast<std::size_t>(std::max(0, height));
  // A size the buffer cannot hold shows nothing rather than reading past it.
  if (size > m_image.size())
    m_view.SetImageSize(0, 0);
  else
    m_view.SetImageSize(width, height);
}

void CImageDlg::ViewChanged() {
  Ctl(kIdImageFrame).Invalidate();
  // After a pan or zoom, the readout is computed again for the pointer's last position, since
  // another pixel now lies under it.
  if (m_pointer) OnFrameHover(m_pointer->x, m_pointer->y);
}

void CImageDlg::OnFrameHover(int x, int y) {
  m_pointer = ui::PixelPoint{x, y};
  SyncViewImageSize();
  // No valid image, or a point outside it, clears the readout.
  const auto pixel = m_imageValid != 0 ? m_view.ImagePixelAt(x, y) : std::nullopt;
  if (!pixel) {
    ClearPixelReadout();
    return;
  }
  // The pixels are row-major at the shown width: pixel (10, 2) at width 260 is byte 2 * 260 + 10 =
  // 530.
  const std::size_t at =
      static_cast<std::size_t>(pixel->y) * static_cast<std::size_t>(ShownWidth()) + static_cast<std::size_t>(pixel->x);
  app::CQuorvelDlg& main = Main();
  // What the status said before the readout, or what was written over the readout since.
  if (!m_readoutShown || main.StatusText() != m_readout) m_statusBeforeReadout = main.StatusText();
  m_readout = ui::PixelReadout(*pixel, m_image[at]);
  m_readoutShown = true;
  main.SetStatusText(m_readout);
}

void CImageDlg::ClearPixelReadout() {
  if (!m_readoutShown) return;
  m_readoutShown = false;
  // A message written while the pointer rested on the image stays.
  app::CQuorvelDlg& main = Main();
  // The old status comes back only if the readout is still what the status shows.
  if (main.StatusText() == m_readout) main.SetStatusText(m_statusBeforeReadout);
}

// ---------------------------------------------------------------------------------------
// Painting

void CImageDlg::PaintFrame(ui::Surface& s) {
  s.ClearText();
  const int w = s.Width(), h = s.Height();
  // The view gets the frame size before any mapping, so that hover and zoom use this size too.
  m_view.SetFrameSize(w, h);
  if (m_imageValid == 0) {
    PaintPlaceholder(s);
    return;
  }
  if (w <= 0 || h <= 0) return;
  s.Fill({0, 0, w, h}, kFrameBackground);
  SyncViewImageSize();
  // Nearest pixel, each axis mapped once; the aspect ratio is the view's.
  std::vector<int> columns(static_cast<std::size_t>(w));
  for (int x = 0; x < w; ++x) columns[static_cast<std::size_t>(x)] = m_view.ImageColumnAt(x);
  auto& px = s.Pixels();
  for (int y = 0; y < h; ++y) {
    const int sy = m_view.ImageRowAt(y);
    if (sy < 0) continue;
    const std::uint8_t* row = m_image.data() + static_cast<std::size_t>(sy) * static_cast<std::size_t>(ShownWidth());
    std::uint32_t* out = px.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int x = 0; x < w; ++x) {
      const int sx = columns[static_cast<std::size_t>(x)];
      if (sx < 0) continue;
      const std::uint32_t g = row[sx];
      // The grey value goes into red, green and blue alike: 0x80 becomes 0x808080.
      out[x] = g << 16 | g << 8 | g;
    }
  }
}

void CImageDlg::PaintPlaceholder(ui::Surface& s) const {
  // Our placeholder: a 268 x 330 picture of a pale fingertip outline on soft paper,
  // centred in the frame (cut at its edges where the frame is smaller), with "No image"
  // under the fingertip.
  const int w = s.Width(), h = s.Height();
  s.Fill({0, 0, w, h}, {246, 248, 251});
  // The left and top offsets are never negative, so a frame smaller than 268 x 330 cuts the
  // picture at its right and bottom edges.
  const int left = std::max(0, (w - kPlaceholderWidth) / 2), top = std::max(0, (h - kPlaceholderHeight) / 2);
  const double cx = kPlaceholderWidth / 2.0, cy = kPlaceholderHeight / 2.0;
  for (int y = 0; y < std::min(h - top, kPlaceholderHeight); ++y) {
    for (int x = 0; x < std::min(w - left, kPlaceholderWidth); ++x) {
      // The fingertip is an ellipse with half-axes of 92 by 128 pixels; points with r above 1 lie
      // outside it and keep the paper colour.
      const double dx = (x - cx) / 92.0, dy = (y - cy) / 128.0;
      const double r = std::sqrt(dx * dx + dy * dy);
      if (r > 1.0) continue;
      // Concentric ridges that fade towards the edge of the fingertip.
      const double ridge = 0.5 + 0.5 * std::cos(r * 64.0 + 0.6 * std::sin(dx * 5.0));
      const double fade = 1.0 - r * r;
      // v runs from 246 down to 200 at least (246 - 46), so subtracting 8 and 3 stays within a
      // byte.
      const auto v = static_cast<std::uint8_t>(246 - ridge * fade * 46);
      s.SetPixel(left + x, top + y, {static_cast<std::uint8_t>(v - 8), static_cast<std::uint8_t>(v - 3), v});
    }
  }
  const int bottom = std::min(h, top + kPlaceholderHeight);
  // The label sits in a band from 40 to 10 pixels above the picture's bottom edge (or the frame's,
  // if it is lower), as wide as the picture.
  s.DrawText({{left, bottom - 40, std::min(w, left + kPlaceholderWidth), bottom - 10}, "No image", {150, 160, 175}, "",
              14, true});
}

}  // namespace pages
