// Receive-path throughput and request cost of the packet manager, with a count of heap
// allocations per frame (global operator new is counted in this binary).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "packets/packet_manager.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "fake_line.h"
#include "serial/serial_backend.h"

namespace {
// Every call of the replaced operator new below adds one here. The benchmarks read it before and
// after their loops and divide the difference by the frames or requests done; relaxed order is
// enough because only the total is read.
std::atomic<std::size_t> g_allocations{0};
}

// GCC pairs the replaced operators with malloc/free itself and warns that they mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // A zero-size request still asks malloc for one byte so that new returns a usable pointer; when
  // malloc fails the standard bad_alloc is thrown instead of returning null.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// Both deletes free with free, matching the malloc in operator new; the sized form ignores the
// size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends v big-endian, most significant byte first: 0x63 becomes 00 00 00 63.
void PutBe32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Builds 0x7E, five big-endian words (command, the two params, data size, 0), then a checksum
// summing every header byte after 0x7E. Only when data is not empty do the data and its byte sum
// follow. An empty frame is 25 bytes; a 3720-byte block is 25 + 3720 + 4 = 3749.
Bytes Frame(std::uint32_t cmd, std::uint32_t p1, std::uint32_t p2, const Bytes& data) {
  Bytes out{0x7E};
  for (std::uint32_t v : {cmd, p1, p2, static_cast<std::uint32_t>(data.size()), 0u}) PutBe32(out, v);
  std::uint32_t sum = 0;
  for (std::size_t i = 1; i < out.size(); ++i) sum += out[i];
  PutBe32(out, sum);
  if (!data.empty()) {
    std::uint32_t dsum = 0;
    for (std::uint8_t b : data) dsum += b;
    out.insert(out.end(), data.begin(), data.end());
    PutBe32(out, dsum);
  }
  return out;
}

// A main window that takes every message and does nothing.
class Sink final : public platform::Window, public packets::PacketManagerOwner {
 public:
  // Counts each message and handles nothing, so the cost measured is the packet manager's own.
  platform::LResult OnMessage(unsigned, platform::WParam, platform::LParam) override {
    ++messages;
    return 0;
  }
  platform::Hwnd MainWindowHandle() const override { return Handle(); }
  void ShowMessage(std::string_view, ui::MessageIcon) override {}
  std::uint32_t ProductCode() const override { return 54; }
  int ModuleFamily() const override { return 3; }
  std::size_t messages = 0;
};

// The manager is declared after the sink, so it is destroyed first and never outlives the owner it
// was given. The sink's window must exist before the manager is built on it.
struct Rig {
  platform::ManualClock clock;
  platform::MessageLoop loop{clock};
  Sink sink;
  std::unique_ptr<packets::CPacketManagerWnd> pm;
  Rig() {
    sink.Create(loop);
    pm = std::make_unique<packets::CPacketManagerWnd>(sink, [] { return std::make_unique<benchsupport::FakeLine>(); });
    pm->CreateWnd(loop);
  }
};

// A realistic reply stream: image blocks of 3720 bytes, each followed by short replies
// (status, progress) and a short frame.
Bytes ReplyStream(std::size_t* frames) {
  Bytes block(3720);
  // Varied bytes so the data checksum is not trivial: i = 1 gives 38, and larger values wrap at
  // 256.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 31 + 7);
  Bytes stream;
  *frames = 0;
  // 22 rounds of four frames each, 88 frames in all. Each block carries (b << 8) | 21 as its
  // second param.
  for (std::uint32_t b = 0; b < 22; ++b) {
    for (const Bytes& f : {Frame(0x63, 1, (b << 8) | 21, block), Frame(0x62, 1, 0, {}), Frame(0x68, 1, 87, {}),
                           Bytes{0x7E, 0x5A, 0x62, 0x00, 0x00, 0x3A}}) {
      stream.insert(stream.end(), f.begin(), f.end());
      ++*frames;
    }
  }
  return stream;
}

// Pushes `stream` through the ring in reader-sized chunks and drains it.
void Deliver(Rig& rig, const Bytes& stream) {
  // Each chunk is posted and the loop drained before the next one, so frames cross chunk
  // boundaries as they would from the reader. The last chunk is shorter when the stream size is
  // not a multiple of the chunk size.
  for (std::size_t at = 0; at < stream.size(); at += serial::kReadChunkSize) {
    const std::size_t n = std::min(serial::kReadChunkSize, stream.size() - at);
    rig.pm->SerialPort().AppendChunk({stream.data() + at, n});
    rig.loop.PostMessage(rig.pm->Handle(), packets::kMsgSerialData);
    rig.loop.RunUntilIdle();
  }
}

void BM_ReceiveReplies(benchmark::State& state) {
  Rig rig;
  std::size_t frames = 0;
  const Bytes stream = ReplyStream(&frames);
  Deliver(rig, stream);  // warm-up: the loop's queue reaches its working size
  const std::size_t before = g_allocations.load();
  for (auto _ : state) Deliver(rig, stream);
  const std::size_t allocations = g_allocations.load() - before;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations() * frames), benchmark::Counter::kIsRate);
  // Allocations counted from after the warm-up only, divided by every frame delivered in the timed
  // iterations.
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * frames);
}
BENCHMARK(BM_ReceiveReplies);

// The assembler alone, byte by byte, without the loop around it.
void BM_AssemblerOnly(benchmark::State& state) {
  auto packet = std::make_unique<protocol::CPacket>();
  packets::FrameAssembler assembler(*packet);
  std::size_t frames = 0;
  const Bytes stream = ReplyStream(&frames);
  std::size_t completed = 0;
  for (auto _ : state) {
    // Each Feed that reports anything but None adds 1, since the comparison converts to 0 or 1.
    for (std::uint8_t b : stream) completed += assembler.Feed(b) != packets::FrameEvent::None;
    // Keeps the count observable so the feeding loop cannot be optimised away.
    benchmark::DoNotOptimize(completed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_AssemblerOnly);

template <typename Build>
void SendRequest(benchmark::State& state, Build build) {
  Rig rig;
  rig.pm->SerialPort().Open("COM1", "discard", 115200, 0);
  // One untimed call first, so one-time allocations stay out of the per-request figure.
  build(*rig.pm);
  const std::size_t before = g_allocations.load();
  for (auto _ : state) build(*rig.pm);
  state.counters["allocs_per_request"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
  rig.pm->SerialPort().Close();
}

void BM_SendGetStatus(benchmark::State& state) {
  SendRequest(state, [](packets::CPacketManagerWnd& pm) { pm.GetStatus(); });
}
BENCHMARK(BM_SendGetStatus);

void BM_SendVerifyWithPassword(benchmark::State& state) {
  SendRequest(state, [](packets::CPacketManagerWnd& pm) { pm.Verify(true, "1234", "secret"); });
}
BENCHMARK(BM_SendVerifyWithPassword);

void BM_SendUploadUser(benchmark::State& state) {
  const std::vector<std::uint8_t> record(3076, 0x5A);
  // The record is captured by reference, so no iteration copies its 3076 bytes into the lambda.
  SendRequest(state, [&](packets::CPacketManagerWnd& pm) { pm.UploadUser(1, record); });
}
BENCHMARK(BM_SendUploadUser);

}  // namespace

BENCHMARK_MAIN();
