// Soak run: 500 captures in continuous capture against the simulated module on a
// pseudo-terminal, at full speed, with noise and split bursts throughout and, on the way,
// a dropped block, a block reported as received damaged, a block held back past its
// time-out, a block with a bad data checksum and a capture without a finger. At the end
// the counts must add up (every capture started is counted once, as an image or a
// failure), the tool must be idle with no timer armed, and resident memory must not grow
// by a megabyte or more between capture 50 and the last one.
//
// quorvel-soak [CAPTURES]   (default 500); exit status 0 when every check holds.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/quorvel_dlg.h"
#include "demo_module.h"
#include "platform/clock.h"
#include "support/answering_host.h"

namespace {

constexpr std::uint32_t kGetImage = 0x63;
constexpr std::uint32_t kResultOk = 1;
constexpr std::uint32_t kResultTimeOut = 7;
constexpr int kMemorySampleAt = 50;
constexpr long kMemoryGrowthLimit = 1024 * 1024;

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

int g_failures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("  %s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++g_failures;
}

// A fault the module commits when the run reaches a capture number.
struct PlannedFault {
  int atCapture;
  const char* line;
};

}  // namespace

int main(int argc, char** argv) {
  const int captures = argc > 1 ? std::max(kMemorySampleAt + 1, std::atoi(argv[1])) : 500;
  // Spread over the run; each "after N" lands on a block inside the capture under way.
  const PlannedFault plan[] = {
      {captures / 5, "fault drop GetImage once after 5"},              // resent after its time-out
      {captures * 2 / 5, "fault errorcode2 GetImage once after 3"},    // reported as received damaged
      {captures * 3 / 5, "fault stall 7000 GetImage once after 7"},    // held back past its time-out
      {captures * 4 / 5, "fault corrupt-data GetImage once after 4"},  // a bad data checksum
  };
  const int noFingerAt = captures * 9 / 10;

  demo::DemoModule module;
  modsim::SimConfig config;
  config.finger = 1;
  // One print made up front: the module would otherwise spend most of the run drawing a
  // new one for each capture, which tells nothing about the tool.
  config.image = modsim::GenerateFingerprint(1, 260, 300);
  config.captureTimeMs = 0;
  config.captureTimeoutMs = 300;
  std::string error;
  if (!module.Start(config, error)) {
    std::fprintf(stderr, "quorvel-soak: the simulated module did not start: %s\n", error.c_str());
    return 1;
  }
  for (const char* line : {"fault noise 3", "fault split 2048"})
    if (!module.Control(line, error)) {
      std::fprintf(stderr, "quorvel-soak: %s: %s\n", line, error.c_str());
      return 1;
    }

  platform::RealClock clock;
  platform::MessageLoop loop(clock);
  testsupport::AnsweringHost host;
  ui::SetRuntime(&host, &loop);
  app::AppOptions options;
  options.ports.Map("COM1", module.DevicePath());
  auto main = std::make_unique<app::CQuorvelDlg>(std::move(options));
  main->CreateDialog(loop);
  pages::CImageDlg& page = main->m_imageDlg;
  packets::CPacketManagerWnd& pm = main->PacketManager();

  const auto done = [&] { return page.m_succeeded + page.m_failed; };
  std::size_t nextFault = 0;
  bool fingerLifted = false, fingerBack = false;

  // What the line carried, counted while the run goes on. The planned faults are set when
  // a capture starts, so that "after N" lands on one of its blocks.
  bool running = false;
  int started = 0, lastBlocks = 0, timeOuts = 0, resends = 0;
  std::uint32_t previousBlockRequest = 0xFFFFFFFF;
  main->SetPacketObserver([&](const protocol::CPacket& p, bool received) {
    if (!running || p.Command != kGetImage) return;
    if (!received) {
      if (p.Param2 == 0) {
        ++started;
        if (nextFault < std::size(plan) && done() >= plan[nextFault].atCapture)
          module.Control(plan[nextFault++].line, error);
        if (!fingerLifted && done() >= noFingerAt) fingerLifted = module.Control("finger none", error);
      }
      if (p.Param2 != 0 && p.Param2 == previousBlockRequest) ++resends;
      previousBlockRequest = p.Param2;
      return;
    }
    if (p.Param1 == kResultTimeOut) ++timeOuts;
    if (p.Param1 == kResultOk && p.ErrorCode == 0 && ((p.Param2 >> 8) & 0xFF) == (p.Param2 & 0xFF)) ++lastBlocks;
  });

  std::printf("soak: %d captures in continuous capture\n", captures);
  page.Ctl(pages::kIdSpeedBox).SetSelection(5);
  page.UserClick(pages::kIdConnect);
  if (!loop.RunUntil([&] { return main->StatusText() == "Connection Succeeded!!!"; }, 20000)) {
    std::fprintf(stderr, "quorvel-soak: no connection (status \"%s\")\n", main->StatusText().c_str());
    return 1;
  }

  const auto start = std::chrono::steady_clock::now();
  running = true;
  page.UserClick(pages::kIdCaptureStart);
  long residentAtSample = 0;
  // Generous: the run takes a few minutes, under the sanitizers too.
  const auto deadline = start + std::chrono::minutes(30);
  while (done() < captures && std::chrono::steady_clock::now() < deadline) {
    loop.RunUntil([&] { return done() >= captures; }, 20);
    if (residentAtSample == 0 && done() >= kMemorySampleAt) residentAtSample = ResidentBytes();
    if (fingerLifted && !fingerBack && page.m_failed > 0) fingerBack = module.Control("finger 1", error);
  }
  const long residentAtEnd = ResidentBytes();
  const int succeededAtStop = page.m_succeeded, failedAtStop = page.m_failed;
  const int startedAtStop = started, lastBlocksAtStop = lastBlocks, timeOutsAtStop = timeOuts;
  page.UserClick(pages::kIdCaptureStart);  // Capture End
  running = false;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The stopped capture's answer (and any late duplicate) arrives and must change nothing.
  loop.RunFor(1000);

  std::printf("  %d images, %d failures in %.1f s (%.1f captures/s); %d blocks asked again\n", succeededAtStop,
              failedAtStop, seconds, (succeededAtStop + failedAtStop) / seconds, resends);
  std::printf("  resident memory at capture %d: %.2f MiB, at the end: %.2f MiB, growth %ld bytes\n", kMemorySampleAt,
              residentAtSample / 1048576.0, residentAtEnd / 1048576.0, residentAtEnd - residentAtSample);
  for (const auto& [text, count] : host.boxes) std::printf("  box \"%s\" x %d\n", text.c_str(), count);

  Check(succeededAtStop + failedAtStop >= captures, "the run reached " + std::to_string(captures) + " captures");
  Check(nextFault == std::size(plan) && fingerBack, "every planned fault was committed");
  Check(succeededAtStop == lastBlocksAtStop, "every image counted once (" + std::to_string(lastBlocksAtStop) +
                                                 " last blocks received, " + std::to_string(succeededAtStop) +
                                                 " counted)");
  Check(failedAtStop == timeOutsAtStop && failedAtStop >= 1,
        "every capture time-out counted once (" + std::to_string(timeOutsAtStop) + ")");
  Check(startedAtStop == succeededAtStop + failedAtStop + 1,
        "captures started = counted + the one stopped (" + std::to_string(startedAtStop) + ")");
  Check(page.m_succeeded == succeededAtStop && page.m_failed == failedAtStop, "nothing counted after Stop");
  Check(resends >= 3, "the dropped, held-back and damaged blocks were asked again");
  Check(host.boxes["Checksum error occurred!!!"] == 1, "one box for the block reported damaged");
  Check(host.boxes.count("Capture2: Image Receiving Error!!! (COMMUNICATION ERROR)") == 0 &&
            host.boxes.count("Error!!!") == 0,
        "no transfer was given up");
  Check(main->m_continuousCapture == 0 && loop.PendingCount() == 0 && pm.SerialPort().QueuedCount() == 0 &&
            pm.AssemblerState() == packets::kHunting,
        "the tool ends idle");
  Check(!pm.BlockReplyAwaited() && !pm.RetransmissionArmed() &&
            !loop.IsTimerArmed(page.Handle(), pages::kConnectTimer) && !loop.NextTimerDelay().has_value(),
        "no timer armed");
#if defined(__SANITIZE_ADDRESS__)
  std::printf("  (AddressSanitizer build: memory growth reported, not checked)\n");
#else
  Check(residentAtEnd - residentAtSample < kMemoryGrowthLimit,
        "resident memory grew by less than 1 MiB after capture " + std::to_string(kMemorySampleAt));
#endif

  page.UserClick(pages::kIdConnect);  // Disconnect
  main->DestroyDialog();
  main.reset();
  ui::SetRuntime(nullptr, nullptr);
  module.Stop();
  std::printf("soak: %s\n", g_failures == 0 ? "passed" : "FAILED");
  return g_failures == 0 ? 0 : 1;
}
