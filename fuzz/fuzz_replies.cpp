// Hands arbitrary replies to the main window as the packet manager would after a frame
// passed its checksums: any command, result, Param2 and data, in any mode of the tool
// (connected or not, master mode, Auto-On, any product code). Every service handler reads
// the data area of what it is given; the sanitizers catch a read beyond the reply, and
// the handlers must never crash on a reply that makes no sense.
//
// Input: one byte of mode, then records of command, result, two bytes of Param2, a data
// length byte, and that many data bytes.

#include <cstdint>
#include <memory>

#include "app/quorvel_dlg.h"
#include "platform/clock.h"
#include "protocol/catalogue.h"
#include "support/fake_host.h"

namespace {

constexpr std::uint32_t kProducts[] = {54, 51, 2, 0x3030, 0x4110, 0x5120, 58, 0x1200};

struct World {
  platform::ManualClock clock;
  platform::MessageLoop loop{clock};
  testsupport::FakeHost host;
  std::unique_ptr<app::CQuorvelDlg> main;
  World() {
    ui::SetRuntime(&host, &loop);
    main = std::make_unique<app::CQuorvelDlg>();
    main->CreateDialog(loop);
    // Popups are dismissed: nothing is typed, no file is chosen.
    host.modal = [](ui::Dialog& d) { d.UserClick(ui::kIdCancel); };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World();  // the window and its 64 KiB packets: built once
  app::CQuorvelDlg& main = *world->main;
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  main.m_connected = mode & 1;
  main.m_master = (mode >> 1) & 1;
  main.m_autoOn = (mode >> 2) & 1;
  main.m_productCode = kProducts[(mode >> 3) & 7];
  const services::ProductInfo* product = services::FindProduct(main.m_productCode);
  main.m_moduleFamily = product != nullptr && product->family != 0 ? static_cast<std::uint32_t>(product->family) : 3;

  auto packet = std::make_unique<protocol::CPacket>();
  std::size_t at = 1;
  while (at + 5 <= size) {
    packet->Command = data[at];
    packet->Param1 = data[at + 1];
    packet->Param2 = static_cast<std::uint32_t>(data[at + 2] << 8 | data[at + 3]);
    const std::size_t length = std::min<std::size_t>(data[at + 4], size - at - 5);
    packet->DataSize = static_cast<std::uint32_t>(length);
    std::copy_n(data + at + 5, length, packet->Data.begin());
    at += 5 + length;
    const unsigned msg = protocol::ReplyMessageFor(packet->Command);
    if (msg == 0) continue;
    world->loop.SendMessage(main.Handle(), msg, reinterpret_cast<platform::WParam>(packet.get()));
    world->loop.RunUntilIdle();
  }
  world->host.boxes.clear();
  world->host.fileRequests.clear();
  main.EndConnection();
  return 0;
}
