// The receive path allocates nothing per frame or per byte: global operator new is
// counted in this test binary while replies stream through the ring and the drain.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/packet_manager_fixture.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_allocations{0};
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A main window that counts messages and keeps nothing.
class CountingWindow final : public platform::Window, public packets::PacketManagerOwner {
 public:
  platform::LResult OnMessage(unsigned, platform::WParam, platform::LParam) override {
    ++messages;
    return 0;
  }
  platform::Hwnd MainWindowHandle() const override { return Handle(); }
  void ShowMessage(std::string_view, ui::MessageIcon) override { ++boxes; }
  std::uint32_t ProductCode() const override { return 54; }
  int ModuleFamily() const override { return 3; }
  std::size_t messages = 0;
  std::size_t boxes = 0;
};

testsupport::Bytes BadHeaderFrame() {
  testsupport::FrameSpec f;
  f.command = 0x62;
  f.breakHeaderSum = true;
  return testsupport::EncodeFrame(f);
}

TEST(ReceiveAllocations, NonePerFrameOnceWarm) {
  platform::ManualClock clock;
  platform::MessageLoop loop(clock);
  CountingWindow main;
  main.Create(loop);
  auto pm = std::make_unique<packets::CPacketManagerWnd>(main);
  ASSERT_TRUE(pm->CreateWnd(loop));

  const testsupport::Bytes stream = testsupport::Concat(
      {testsupport::Reply(0x63, 1, 0x0102, testsupport::Bytes(3720, 0x33)), testsupport::Reply(0x62, 1, 0),
       testsupport::ShortFrame(0x62), testsupport::Reply(0x2B, 1, 0, testsupport::Bytes(100, 1)),
       BadHeaderFrame()});
  auto deliver = [&] {
    ASSERT_TRUE(pm->SerialPort().AppendChunk(stream));
    loop.PostMessage(pm->Handle(), packets::kMsgSerialData);
    loop.RunUntilIdle();
  };
  deliver();  // warm-up: the loop's queue grows to its working size once
  const std::size_t warm = main.messages;
  EXPECT_EQ(warm, 3u * 2 + 1 + 1) << "three replies traced and posted, a short frame, a checksum failure";

  g_allocations = 0;
  g_counting = true;
  for (int i = 0; i < 100; ++i) deliver();
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0u);
  EXPECT_EQ(main.messages, warm * 101);
}

}  // namespace
