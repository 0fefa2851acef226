// The tool's side of an image capture. BM_BlockTurnaround: from the last byte of an image
// block in the receive ring to the request for the next block written to the line.
// Then, unless --benchmark_filter excludes it, a whole 260 x 300 capture against the
// simulated module delivering its bytes at 115200 bit/s, printed as a ratio of elapsed
// time to the wire time of the bytes exchanged (1.00 would be a line that never idles).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/quorvel_dlg.h"
#include "demo_module.h"
#include "fake_line.h"
#include "platform/clock.h"
#include "serial/serial_backend.h"
#include "support/answering_host.h"
#include "ui/host.h"

namespace {

std::vector<std::uint8_t> ImageBlockFrame(std::uint32_t block, std::uint32_t last) {
  std::vector<std::uint8_t> data(3720, 0x80);
  std::vector<std::uint8_t> f{0x7E};
  auto put = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<std::uint8_t>(v >> s));
  };
  for (std::uint32_t v : {0x63u, 1u, block << 8 | last, static_cast<std::uint32_t>(data.size()), 0u}) put(v);
  std::uint32_t sum = 0;
  for (std::size_t i = 1; i < f.size(); ++i) sum += f[i];
  put(sum);
  f.insert(f.end(), data.begin(), data.end());
  put(static_cast<std::uint32_t>(data.size()) * 0x80);
  return f;
}

void BM_BlockTurnaround(benchmark::State& state) {
  platform::ManualClock clock;
  platform::MessageLoop loop(clock);
  testsupport::AnsweringHost host;
  ui::SetRuntime(&host, &loop);
  std::size_t requests = 0;
  app::AppOptions options;
  options.serialBackend = [&requests] {
    return std::make_unique<benchsupport::FakeLine>([&requests](std::span<const std::uint8_t> bytes) {
      if (bytes.size() >= 5 && bytes[4] == 0x63) ++requests;
    });
  };
  auto main = std::make_unique<app::CQuorvelDlg>(std::move(options));
  main->CreateDialog(loop);
  main->PacketManager().SerialPort().Open("COM1", "bench", 115200, 0);
  main->m_imageDlg.m_imageWidth = 260;
  main->m_imageDlg.m_imageHeight = 300;
  const std::vector<std::uint8_t> block0 = ImageBlockFrame(0, 20);
  for (auto _ : state) {
    const std::size_t before = requests;
    main->PacketManager().SerialPort().AppendChunk(block0);
    loop.PostMessage(main->PacketManager().Handle(), packets::kMsgSerialData);
    loop.RunUntilIdle();
    if (requests != before + 1) state.SkipWithError("no request for the next block");
  }
  main->DestroyDialog();
  ui::SetRuntime(nullptr, nullptr);
}
BENCHMARK(BM_BlockTurnaround)->Unit(benchmark::kMicrosecond);

std::size_t FrameBytes(const protocol::CPacket& p) { return p.DataSize == 0 ? 25 : 29 + p.ValidDataSize(); }

// A whole capture at the line rate; returns false when something did not happen in time.
bool PacedCapture() {
  constexpr std::uint32_t kBaud = 115200;
  demo::DemoModule module;
  modsim::SimConfig config;
  config.baud = kBaud;
  config.pace = true;
  config.finger = 1;
  config.captureTimeMs = 0;
  std::string error;
  if (!module.Start(config, error)) {
    std::fprintf(stderr, "the simulated module did not start: %s\n", error.c_str());
    return false;
  }
  platform::RealClock clock;
  platform::MessageLoop loop(clock);
  testsupport::AnsweringHost host;
  ui::SetRuntime(&host, &loop);
  app::AppOptions options;
  options.ports.Map("COM1", module.DevicePath());
  auto main = std::make_unique<app::CQuorvelDlg>(std::move(options));
  main->CreateDialog(loop);
  std::size_t bytes = 0;
  std::size_t replyBytes = 0;
  std::vector<std::string> trace;
  main->SetPacketObserver([&](const protocol::CPacket& p, bool received) {
    bytes += FrameBytes(p);
    if (received) replyBytes += FrameBytes(p);
    char line[64];
    std::snprintf(line, sizeof line, "%s 0x%x 0x%x 0x%x", received ? "RCV" : "SND", p.Command, p.Param1, p.Param2);
    trace.emplace_back(line);
  });

  main->m_imageDlg.Ctl(pages::kIdSpeedBox).SetSelection(5);
  main->m_imageDlg.UserClick(pages::kIdConnect);
  // Connected means the whole sequence is through: the announcement is on the status line.
  const bool connected = loop.RunUntil([&] { return main->StatusText() == "Connection Succeeded!!!"; }, 10000);
  bool ok = connected;
  if (ok) {
    bytes = replyBytes = 0;
    const auto start = std::chrono::steady_clock::now();
    main->m_imageDlg.UserClick(pages::kIdCapture);
    ok = loop.RunUntil([&] { return main->StatusText().rfind("Image Quality", 0) == 0; }, 20000);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double wire = static_cast<double>(bytes) * 10.0 / kBaud;
    const double replyWire = static_cast<double>(replyBytes) * 10.0 / kBaud;
    if (ok) {
      std::printf("paced capture at %u bit/s: %zu bytes on the line, wire time %.3f s, elapsed %.3f s, ratio %.3f\n",
                  kBaud, bytes, wire, elapsed, elapsed / wire);
      std::printf("  against the module's %zu reply bytes alone (%.3f s on the wire): ratio %.3f\n", replyBytes,
                  replyWire, elapsed / replyWire);
    }
  }
  if (!ok)
    for (const std::string& t : trace) std::fprintf(stderr, "%s\n", t.c_str());
  if (!ok)
    std::fprintf(stderr, "the paced capture did not finish (connected %d, status \"%s\")\n", connected ? 1 : 0,
                 main->StatusText().c_str());
  main->DestroyDialog();
  ui::SetRuntime(nullptr, nullptr);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return PacedCapture() ? 0 : 1;
}
