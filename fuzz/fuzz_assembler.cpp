// Feeds arbitrary bytes, in arbitrary bursts, through the receive ring and the packet
// manager's drain into the frame assembler. The sanitizers catch any access outside the
// packets and the ring; the checks below catch a reply handed over in a bad state and an
// assembler that does not come back to hunting.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "packets/frame_assembler.h"
#include "packets/packet_manager.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "protocol/catalogue.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

class Owner final : public platform::Window, public packets::PacketManagerOwner {
 public:
  platform::LResult OnMessage(unsigned msg, platform::WParam wParam, platform::LParam lParam) override {
    if (msg == packets::kMsgPacketTraced || (msg >= 1034 && msg <= 1112)) {
      const auto& p = *reinterpret_cast<const protocol::CPacket*>(wParam);
      // Only frames with both checksums right are handed over.
      Check(p.DataSize <= protocol::kDataAreaSize);
      Check(protocol::IsHeaderValid(p));
      Check(p.DataSize == 0 || protocol::IsDataValid(p));
      Check(msg == packets::kMsgPacketTraced ? lParam == packets::kTracedReceived
                                             : protocol::ReplyMessageFor(p.Command) == msg);
      ++frames;
    }
    return 0;
  }
  platform::Hwnd MainWindowHandle() const override { return Handle(); }
  void ShowMessage(std::string_view, ui::MessageIcon) override {}
  std::uint32_t ProductCode() const override { return 54; }
  int ModuleFamily() const override { return 3; }
  std::size_t frames = 0;
};

struct World {
  platform::ManualClock clock;
  platform::MessageLoop loop{clock};
  Owner owner;
  std::unique_ptr<packets::CPacketManagerWnd> pm;
  World() {
    owner.Create(loop);
    pm = std::make_unique<packets::CPacketManagerWnd>(owner);
    pm->CreateWnd(loop);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World();  // four 64 KiB packets: built once
  packets::CPacketManagerWnd& pm = *world->pm;
  pm.ResetAssembler();

  // The first byte picks the burst length, as the reader's chunks vary.
  const std::size_t burst = size == 0 ? 1 : 1 + (data[0] % 64) * 37;
  std::size_t at = size == 0 ? 0 : 1;
  while (at < size) {
    const std::size_t n = std::min(burst, size - at);
    if (pm.SerialPort().AppendChunk({data + at, n})) at += n;
    world->loop.PostMessage(pm.Handle(), packets::kMsgSerialData);
    world->loop.RunUntilIdle();
  }
  Check(pm.SerialPort().QueuedCount() == 0);

  // Whatever frame is open must end within one largest frame of filler bytes.
  const std::vector<std::uint8_t> filler(2048, 0);
  std::size_t fed = 0;
  while (pm.AssemblerState() != packets::kHunting) {
    Check(fed <= protocol::kMaxFrameSize);
    Check(pm.SerialPort().AppendChunk(filler));
    fed += filler.size();
    world->loop.PostMessage(pm.Handle(), packets::kMsgSerialData);
    world->loop.RunUntilIdle();
  }
  // Drop what is left of the filler for the next input.
  while (pm.SerialPort().QueuedCount() > 0) pm.SerialPort().PopByte();
  return 0;
}
