// Evaluation runs against the simulated module.
//
// Per-attempt overhead: genuine verifications and captures with the module paced at
// 115200 bit/s and its own capture and match times fixed. Printed per attempt: the
// elapsed time, the module's own time (capture plus match), the wire time of the bytes
// exchanged, what is left of the elapsed time after both (the tool, the terminal and the
// scheduler together), and the tool's turnaround alone (from each reply to the request it
// leads to).
//
// A bare client on the terminal repeats the verifications without the tool, as the
// baseline of what the module, the terminal and the wire take.
//
// Memory: a run of 10000 genuine verifications against an unpaced module that answers at
// once; the heap in use is printed before the run, after its start and every 2000
// attempts, so a growth per attempt would show.
//
// BM_Refresh: the page's figures and three charts drawn from the 10000 attempts, as the
// refresh timer does four times a second while a run goes on.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/quorvel_dlg.h"
#include "protocol/packet.h"
#include "demo_module.h"
#include "platform/clock.h"
#include "support/answering_host.h"
#include "ui/host.h"
#include "module_sim.h"

namespace {

constexpr std::uint32_t kBaud = 115200;

std::size_t FrameBytes(const protocol::CPacket& p) { return p.DataSize == 0 ? 25 : 29 + p.ValidDataSize(); }

std::size_t HeapInUse() { return mallinfo2().uordblks; }

// A module on a pseudo-terminal and the tool connected to it, on the Evaluation tab.
struct Session {
  demo::DemoModule module;
  platform::RealClock clock;
  platform::MessageLoop loop{clock};
  testsupport::AnsweringHost host;
  std::unique_ptr<app::CQuorvelDlg> main;
  std::size_t bytes = 0;
  std::optional<std::chrono::steady_clock::time_point> lastReply;
  double toolSeconds = 0;
  bool measuring = false;

  bool Start(modsim::SimConfig config) {
    config.baud = kBaud;
    config.finger = 1;
    config.users = {{"1001", "", false, {1, 2}}};
    std::string error;
    if (!module.Start(config, error)) {
      std::fprintf(stderr, "the simulated module did not start: %s\n", error.c_str());
      return false;
    }
    ui::SetRuntime(&host, &loop);
    app::AppOptions options;
    options.ports.Map("COM1", module.DevicePath());
    main = std::make_unique<app::CQuorvelDlg>(std::move(options));
    main->CreateDialog(loop);
    main->SetPacketObserver([this](const protocol::CPacket& p, bool received) {
      if (!measuring) return;
      bytes += FrameBytes(p);
      const auto t = std::chrono::steady_clock::now();
      if (received) {
        lastReply = t;
      } else if (lastReply) {
        toolSeconds += std::chrono::duration<double>(t - *lastReply).count();
        lastReply.reset();
      }
    });
    main->m_imageDlg.Ctl(pages::kIdSpeedBox).SetSelection(5);
    main->m_imageDlg.UserClick(pages::kIdConnect);
    if (!loop.RunUntil([&] { return main->StatusText() == "Connection Succeeded!!!"; }, 10000)) return false;
    loop.RunUntil([] { return false; }, 200);
    main->SelectTab(app::kTabEval);
    return main->CurrentTab() == app::kTabEval;
  }
  pages::CEvalDlg& Page() { return main->m_evalDlg; }
  services::CEvaluationRun& Run() { return main->m_evaluationRun; }
  bool Run(eval::RunKind kind, int attempts, platform::Millis limitMs, const std::function<void()>& during = {}) {
    pages::CEvalDlg& page = Page();
    const services::CEvaluationRun& run = Run();
    page.UserSelect(pages::kIdEvalKind, static_cast<int>(kind));
    page.UserSetText(pages::kIdEvalId, "1001");
    page.UserSetText(pages::kIdEvalAttempts, std::to_string(attempts));
    page.UserClick(pages::kIdEvalStart);
    if (!run.Running()) return false;
    const bool ok = loop.RunUntil(
        [&] {
          if (during) during();
          return !run.Running();
        },
        limitMs);
    return ok && run.Attempts().size() == static_cast<std::size_t>(attempts);
  }
  ~Session() {
    if (main) main->DestroyDialog();
    ui::SetRuntime(nullptr, nullptr);
  }
};

// Returns the elapsed ms per attempt, or a negative number.
double Overhead(eval::RunKind kind, const char* what, int attempts, platform::Millis captureMs, platform::Millis matchMs) {
  modsim::SimConfig config;
  config.pace = true;
  config.captureTimeMs = captureMs;
  config.matchTimeMs = matchMs;
  Session s;
  if (!s.Start(config)) return -1;
  s.measuring = true;
  const auto start = std::chrono::steady_clock::now();
  if (!s.Run(kind, attempts, 3600000)) {
    std::fprintf(stderr, "%s: the run did not finish (status \"%s\")\n", what, s.main->StatusText().c_str());
    return -1;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000;
  const double n = attempts;
  const double wire = static_cast<double>(s.bytes) * 10.0 / kBaud * 1000;
  const double module = n * static_cast<double>(captureMs + matchMs);
  std::printf("%s, %d attempts at %u bit/s: per attempt %.2f ms elapsed = module %.2f + wire %.2f + rest %.2f ms;"
              " tool turnaround %.3f ms\n",
              what, attempts, kBaud, elapsed / n, module / n, wire / n, (elapsed - module - wire) / n,
              s.toolSeconds * 1000 / n);
  return elapsed / n;
}

// The same genuine verifications without the tool: a bare client on the terminal sends
// Verify and GetProgress and reads each answer. What the module, the terminal and the
// wire take; the tool's overhead is what its runs take beyond this.
double BareClientMsPerAttempt(int attempts, platform::Millis captureMs, platform::Millis matchMs) {
  demo::DemoModule module;
  modsim::SimConfig config;
  config.baud = kBaud;
  config.pace = true;
  config.finger = 1;
  config.captureTimeMs = captureMs;
  config.matchTimeMs = matchMs;
  config.users = {{"1001", "", false, {1, 2}}};
  std::string error;
  if (!module.Start(config, error)) return -1;
  const int fd = ::open(module.DevicePath().c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  cfsetspeed(&tio, B115200);
  tcsetattr(fd, TCSANOW, &tio);
  auto exchange = [fd](std::uint32_t command, std::span<const std::uint8_t> data) {
    protocol::CPacket p;
    p.Command = command;
    p.DataSize = static_cast<std::uint32_t>(data.size());
    std::copy(data.begin(), data.end(), p.Data.begin());
    protocol::PrepareForSend(p);
    static std::array<std::uint8_t, protocol::kMaxFrameSize> frame;
    const std::size_t n = protocol::WriteFrame(p, frame);
    if (::write(fd, frame.data(), n) != static_cast<ssize_t>(n)) return false;
    // The answer: the header frame, then data and its checksum when DataSize is not 0.
    std::array<std::uint8_t, 25> header{};
    auto readAll = [fd](std::uint8_t* at, std::size_t want) {
      while (want > 0) {
        const ssize_t got = ::read(fd, at, want);
        if (got <= 0) return false;
        at += got;
        want -= static_cast<std::size_t>(got);
      }
      return true;
    };
    if (!readAll(header.data(), header.size())) return false;
    const std::uint32_t size = static_cast<std::uint32_t>(header[13] << 24 | header[14] << 16 | header[15] << 8 | header[16]);
    std::vector<std::uint8_t> rest(size == 0 ? 0 : size + 4);
    return rest.empty() || readAll(rest.data(), rest.size());
  };
  std::array<std::uint8_t, 11> id{'1', '0', '0', '1'};
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < attempts; ++i) {
    if (!exchange(0x11, id) || !exchange(0x68, {})) {
      ::close(fd);
      return -1;
    }
  }
  const double ms = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000;
  ::close(fd);
  return ms / attempts;
}

std::unique_ptr<Session> g_full;  // the 10000-attempt session, kept for BM_Refresh

bool Memory() {
  modsim::SimConfig config;
  config.captureTimeMs = 0;
  // The module's log full from the start, so that its records (kept in this process)
  // do not count as the tool's.
  config.presetLogs = 20000;
  auto s = std::make_unique<Session>();
  if (!s->Start(config)) return false;
  const std::size_t before = HeapInUse();
  std::size_t started = 0, last = 0;
  std::printf("heap in use before the 10000-attempt run: %zu bytes\n", before);
  const services::CEvaluationRun& run = s->Run();
  std::size_t reported = 0;
  const bool ok = s->Run(eval::RunKind::Genuine, 10000, 3600000, [&] {
    const std::size_t done = run.Attempts().size();
    // The run may end more than one attempt between two looks.
    if (done >= 1 && started == 0) {
      started = HeapInUse();
      std::printf("  after the first attempt: %+zd bytes\n", static_cast<std::ptrdiff_t>(started - before));
    }
    if (done >= reported + 2000) {
      reported = done - done % 2000;
      last = HeapInUse();
      std::printf("  after %5zu attempts: %+zd bytes from the first attempt\n", done,
                  static_cast<std::ptrdiff_t>(last - started));
    }
  });
  if (!ok) {
    std::fprintf(stderr, "the 10000-attempt run did not finish (status \"%s\")\n", s->main->StatusText().c_str());
    return false;
  }
  const std::size_t after = HeapInUse();
  std::printf("  after the run: %+zd bytes from the first attempt, %+zd from before the run\n",
              static_cast<std::ptrdiff_t>(after - started), static_cast<std::ptrdiff_t>(after - before));
  g_full = std::move(s);
  return true;
}

void BM_Refresh(benchmark::State& state) {
  if (!g_full) {
    state.SkipWithError("no 10000-attempt run");
    return;
  }
  for (auto _ : state) g_full->Page().Refresh();
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const char* env = std::getenv("BENCH_EVAL_ATTEMPTS");
  const int attempts = env != nullptr ? std::max(1, std::atoi(env)) : 300;
  const double tool = Overhead(eval::RunKind::Genuine, "Genuine verification", attempts, 100, 50);
  const double bare = BareClientMsPerAttempt(attempts, 100, 50);
  bool ok = tool > 0 && bare > 0;
  if (ok)
    std::printf("  the same exchanges by a bare client: %.2f ms per attempt; the tool adds %.2f ms per attempt\n", bare,
                tool - bare);
  ok = Overhead(eval::RunKind::Captures, "Captures", std::max(1, attempts / 60), 100, 0) > 0 && ok;
  ok = Memory() && ok;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_full.reset();
  return ok ? 0 : 1;
}
