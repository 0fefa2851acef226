// The Main page's port list: COM1..COM4, then the devices a (made-up) source reports,
// refreshed each time the list is opened; and what a port that cannot be opened says.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/main_window_fixture.h"

namespace {

using serial::SerialDeviceInfo;
using ui::MessageIcon;

// substr(5) drops "/dev/", so /dev/ttyUSB0 gets /dev/serial/by-id/usb-ttyUSB0-if00-port0 as its
// by-id path. The path passed in must be at least five characters long.
SerialDeviceInfo Adapter(std::string path, std::string product, std::string maker, std::uint16_t vid,
                         std::uint16_t pid) {
  SerialDeviceInfo d;
  d.path = path;
  d.product = std::move(product);
  d.maker = std::move(maker);
  d.hasIds = true;
  d.vendorId = vid;
  d.productId = pid;
  d.byIdPath = "/dev/serial/by-id/usb-" + path.substr(5) + "-if00-port0";
  return d;
}

// kAcm has no names, so its label is its path and IDs alone.
const SerialDeviceInfo kProlific =
    Adapter("/dev/ttyUSB0", "USB-Serial Controller", "Prolific Technology Inc.", 0x067b, 0x2303);
const SerialDeviceInfo kFtdi = Adapter("/dev/ttyUSB1", "FT232R USB UART", "FTDI", 0x0403, 0x6001);
const SerialDeviceInfo kAcm = Adapter("/dev/ttyACM0", "", "", 0x2341, 0x0043);

// A line whose every opening fails with one error number, and that keeps the devices it
// was asked to open.
class RefusingBackend final : public serial::SerialBackend {
 public:
  // One log is shared by the fixture and every backend it creates, so the list of opened devices
  // outlives each backend and each Rebuild. The mutex guards the list while one side writes and
  // the other reads.
  struct Log {
    std::mutex mutex;
    std::vector<std::string> opened;
  };
  RefusingBackend(std::shared_ptr<Log> log, int error) : m_log(std::move(log)), m_error(error) {}

  // Records the device and fails every time, leaving LastError to supply the reason the page
  // shows.
  bool Open(const std::string& device) override {
    std::lock_guard lock(m_log->mutex);
    m_log->opened.push_back(device);
    return false;
  }
  // The same error number comes back for every opening, as given at construction.
  int LastError() const override { return m_error; }
  bool RaiseRts() override { return false; }
  bool Configure(std::uint32_t) override { return false; }
  void Purge() override {}
  std::size_t Write(std::span<const std::uint8_t>) override { return 0; }
  bool PrepareWait() override { return false; }
  serial::WaitResult WaitForInput() override { return serial::WaitResult::Error; }
  std::size_t BytesWaiting() override { return 0; }
  std::size_t Read(std::span<std::uint8_t>) override { return 0; }
  void Wake() override {}
  void Close() override {}

 private:
  std::shared_ptr<Log> m_log;
  int m_error;
};

class PortList : public testsupport::MainWindowFixture {
 protected:
  // The main window again, on the made-up devices and a line that refuses with `error`.
  void Rebuild(int error = ENOENT, serial::PortNameTable ports = {}) {
    // The old dialog is destroyed before the new one is made. The device source reads the
    // fixture's devices each time it is called, so a later change to devices shows at the next
    // refresh.
    main->DestroyDialog();
    app::AppOptions options;
    options.ports = std::move(ports);
    options.serialDevices = [this] { return devices; };
    options.serialBackend = [this, error] { return std::make_unique<RefusingBackend>(opens, error); };
    main = std::make_unique<app::CQuorvelDlg>(std::move(options));
    ASSERT_TRUE(main->CreateDialog(loop));
  }

  ui::Control& box() { return main->m_imageDlg.Ctl(pages::kIdPortBox); }
  // A negative selection means nothing is chosen, and it is returned as an empty string.
  std::string Chosen() {
    return box().Selection() >= 0 ? box().Items()[static_cast<std::size_t>(box().Selection())] : "";
  }
  // Selects the item by its exact label, as a user would; a label missing from the list fails the
  // test at once.
  void Choose(const std::string& label) {
    const auto& items = box().Items();
    const auto it = std::find(items.begin(), items.end(), label);
    ASSERT_NE(it, items.end()) << label;
    main->m_imageDlg.UserSelect(pages::kIdPortBox, static_cast<int>(it - items.begin()));
  }
  std::vector<std::string> Opened() {
    std::lock_guard lock(opens->mutex);
    return opens->opened;
  }

  std::vector<SerialDeviceInfo> devices;
  // Created once per fixture and handed to every backend that Rebuild makes.
  std::shared_ptr<RefusingBackend::Log> opens = std::make_shared<RefusingBackend::Log>();
};

// COM1 to COM4 come first with their default devices unless mapped, as COM2 is here. The devices
// follow in natural path order, each with its by-id path as the tool tip. A mapped name that is
// not COMn, MODULE here, comes last.
TEST_F(PortList, ComNamesFirstThenEachDeviceDescribedThenOtherMappedNames) {
  devices = {kProlific, kAcm, kFtdi};
  serial::PortNameTable ports;
  ports.Map("COM2", "/dev/pts/4");
  ports.Map("MODULE", "/dev/pts/9");
  Rebuild(ENOENT, ports);

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"COM1", "/dev/ttyS0"},
      {"COM2", "/dev/pts/4"},
      {"COM3", "/dev/ttyS2"},
      {"COM4", "/dev/ttyS3"},
      {"/dev/ttyACM0 (2341:0043)", "/dev/serial/by-id/usb-ttyACM0-if00-port0"},
      {"/dev/ttyUSB0 - USB-Serial Controller by Prolific Technology Inc. (067b:2303)",
       "/dev/serial/by-id/usb-ttyUSB0-if00-port0"},
      {"/dev/ttyUSB1 - FT232R USB UART by FTDI (0403:6001)", "/dev/serial/by-id/usb-ttyUSB1-if00-port0"},
      {"MODULE", "/dev/pts/9"},
  };
  std::vector<std::pair<std::string, std::string>> shown;
  for (int i = 0; i < static_cast<int>(box().Items().size()); ++i)
    shown.emplace_back(box().Items()[static_cast<std::size_t>(i)], box().ItemToolTip(i));
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(Chosen(), "COM1");
}

// The box shows the label, but the connection opens the bare path and names the port by it.
TEST_F(PortList, ADescribedEntryOpensItsPathAndIsNamedByIt) {
  devices = {kProlific};
  Rebuild(ENOENT);
  Choose("/dev/ttyUSB0 - USB-Serial Controller by Prolific Technology Inc. (067b:2303)");
  main->m_imageDlg.UserClick(pages::kIdConnect);
  EXPECT_EQ(Opened(), std::vector<std::string>{"/dev/ttyUSB0"});
  EXPECT_EQ(main->m_portName, "/dev/ttyUSB0");
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Cannot open the port: /dev/ttyUSB0\n/dev/ttyUSB0: No such file or directory.");
}

// The first line stays "Cannot open the port: NAME"; the device and the system's reason
// follow, with the remedy of a permission error. Nothing is tried again.
TEST_F(PortList, APortThatCannotBeOpenedSaysWhy) {
  const std::string first = "Cannot open the port: COM1";
  const std::string fix = "; add your user to the 'dialout' group, then log in again.";
  const struct {
    int error;
    std::string text;
  } cases[] = {
      {ENOENT, first + "\n/dev/ttyS0: No such file or directory."},
      {EACCES, first + "\n/dev/ttyS0: Permission denied" + fix},
      {EPERM, first + "\n/dev/ttyS0: Operation not permitted" + fix},
      {EBUSY, first + "\n/dev/ttyS0: in use by another program."},
      {EWOULDBLOCK, first + "\n/dev/ttyS0: in use by another program."},
      {ENXIO, first + "\n/dev/ttyS0: No such device or address."},
      {0, first},  // the line gave no reason: the first line alone, as before
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Each case starts from a new window so the backend gets that case's error number.
    Rebuild(c.error);
    host.boxes.clear();
    // Cleared so each case counts only its own opening.
    opens->opened.clear();
    main->m_imageDlg.UserClick(pages::kIdConnect);
    // Ten timeouts pass and the loop runs to idle, so a retry or a late timer would show as a
    // second opening or a second message box.
    clock.Advance(10 * pages::kConnectTimeoutMs);
    loop.RunUntilIdle();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, c.text);
    EXPECT_EQ(host.boxes[0].icon, MessageIcon::Error);
    EXPECT_EQ(Opened(), std::vector<std::string>{"/dev/ttyS0"}) << "opened once, not retried";
    // No port is left open after the failure, and the connect timer is not left armed.
    EXPECT_EQ(main->m_portOpen, 0);
    EXPECT_FALSE(loop.IsTimerArmed(main->m_imageDlg.Handle(), pages::kConnectTimer));
  }
}

// Opening the list asks for the devices again: adapters come and go without a restart,
// and the chosen port stays chosen while it is offered.
TEST_F(PortList, OpeningTheListRefreshesItAndKeepsTheChoice) {
  const std::string prolific = "/dev/ttyUSB0 - USB-Serial Controller by Prolific Technology Inc. (067b:2303)";
  const std::string ftdi = "/dev/ttyUSB1 - FT232R USB UART by FTDI (0403:6001)";
  const std::string acm = "/dev/ttyACM0 (2341:0043)";
  const std::vector<std::string> com = {"COM1", "COM2", "COM3", "COM4"};
  // Builds an expected list: the four COM names, then the given device labels.
  const auto with = [&com](std::vector<std::string> more) {
    std::vector<std::string> all = com;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  devices = {kProlific};
  Rebuild();
  Choose(prolific);

  const struct {
    const char* what;
    std::vector<SerialDeviceInfo> present;
    std::string choose;  // chosen before the list opens; empty: the choice as it is
    std::vector<std::string> items;
    std::string chosen;
  } steps[] = {
      {"an adapter sorted before the chosen one appears", {kProlific, kAcm}, "", with({acm, prolific}), prolific},
      {"nothing changed", {kAcm, kProlific}, "", with({acm, prolific}), prolific},
      {"the chosen adapter is pulled", {kAcm}, "", with({acm}), "COM1"},
      {"a COM name stays chosen", {kFtdi, kAcm}, "COM3", with({acm, ftdi}), "COM3"},
      {"the chosen adapter comes back", {kProlific}, "", with({prolific}), "COM3"},
      {"every adapter is pulled", {}, prolific, with({}), "COM1"},
  };
  // The steps run in order on one window, each starting from the choice the step before left. The
  // pulled adapter falls back to COM1, and when it returns, the COM3 chosen in between stays
  // chosen.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    if (!s.choose.empty()) Choose(s.choose);
    devices = s.present;
    // Dropping the list down is what asks the device source again.
    main->m_imageDlg.UserDropDown(pages::kIdPortBox);
    EXPECT_EQ(box().Items(), s.items);
    EXPECT_EQ(Chosen(), s.chosen);
  }
}

// A disabled box, as while connected, is not refreshed even though a new device appeared.
TEST_F(PortList, TheListOfAConnectedPageStaysAsItIs) {
  devices = {kProlific};
  Rebuild();
  const std::vector<std::string> before = box().Items();
  box().SetEnabled(false);  // as while connected
  devices = {kProlific, kFtdi};
  main->m_imageDlg.UserDropDown(pages::kIdPortBox);
  EXPECT_EQ(box().Items(), before);
}

}  // namespace
