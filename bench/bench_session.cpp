// The session recording's cost. BM_RecordImageBlock and BM_RecordDownloadReply: recording
// one frame (secret bytes masked, written to the spool), as a ratio of its wire time at
// 115200 bit/s (0.001 means the recording takes a thousandth of the time the frame took
// on the line). BM_SaveSession: reading the spool back into a pcapng file, per MiB.
// BM_ResidentMemory: resident memory grown while 50000 image blocks (about 180 MiB) are
// recorded, which the spool keeps on the disk (memory holds an index entry per frame).
//
// The spool goes to a temporary cache folder of its own, removed at the end.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/secret_fields.h"
#include "app/session_recorder.h"
#include "protocol/packet.h"

namespace {

constexpr double kBitsPerByte = 10.0;
constexpr double kBaud = 115200.0;

std::vector<std::uint8_t> Frame(std::uint32_t command, std::uint32_t param2, std::size_t dataBytes, std::uint8_t fill) {
  std::vector<std::uint8_t> data(dataBytes, fill);
  std::vector<std::uint8_t> f{protocol::kStartCode};
  auto put = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<std::uint8_t>(v >> s));
  };
  for (std::uint32_t v : {command, 1u, param2, static_cast<std::uint32_t>(data.size()), 0u}) put(v);
  put(protocol::DataSum(std::span<const std::uint8_t>(f).subspan(1)));
  f.insert(f.end(), data.begin(), data.end());
  put(protocol::DataSum(data));
  return f;
}

const files::SessionLine kLine{"COM1", "/dev/ttyUSB0", 115200};

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

void Record(benchmark::State& state, const std::vector<std::uint8_t>& frame) {
  app::SessionRecorder recorder;
  app::FrameSecrets secrets;
  const app::SecretRules rules{11, {54, 3, 2}};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const auto masked = secrets.Ranges(frame, true, rules);
    recorder.Record(kLine, true, true, frame, masked);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!recorder.SpoolError().empty()) state.SkipWithError(recorder.SpoolError().c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
  // Seconds per frame over the frame's seconds on the line.
  const double wireSeconds = static_cast<double>(frame.size()) * kBitsPerByte / kBaud;
  state.counters["wire_ratio"] = seconds / static_cast<double>(state.iterations()) / wireSeconds;
}

void BM_RecordImageBlock(benchmark::State& state) { Record(state, Frame(0x63, 0x0114, 3720, 0x80)); }
BENCHMARK(BM_RecordImageBlock)->Unit(benchmark::kMicrosecond);

void BM_RecordDownloadReply(benchmark::State& state) {
  std::vector<std::uint8_t> frame = Frame(0x36, 0x11, 860, 0x55);
  frame[25] = 0xC1;  // a long-form record: all of it masked but its tag, authority, ID and time
  Record(state, frame);
}
BENCHMARK(BM_RecordDownloadReply)->Unit(benchmark::kMicrosecond);

void BM_SaveSession(benchmark::State& state) {
  app::SessionRecorder recorder;
  const std::vector<std::uint8_t> frame = Frame(0x63, 0x0114, 3720, 0x80);
  constexpr int kFrames = 2000;
  for (int i = 0; i < kFrames; ++i) recorder.Record(kLine, true, true, frame);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> file = files::PcapngSectionHeader("bench");
    std::string error;
    recorder.ForEachFrame([&](const files::SessionFrame& f) {
      const auto block = files::PcapngPacket(f);
      file.insert(file.end(), block.begin(), block.end());
    }, error);
    bytes = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SaveSession)->Unit(benchmark::kMillisecond);

void BM_ResidentMemory(benchmark::State& state) {
  const std::vector<std::uint8_t> frame = Frame(0x63, 0x0114, 3720, 0x80);
  constexpr int kFrames = 50000;
  for (auto _ : state) {
    app::SessionRecorder recorder;
    recorder.Record(kLine, true, true, frame);
    const long before = ResidentBytes();
    for (int i = 1; i < kFrames; ++i) recorder.Record(kLine, true, true, frame);
    const long after = ResidentBytes();
    state.counters["recorded_MiB"] = static_cast<double>(kFrames) * frame.size() / 1048576.0;
    state.counters["rss_growth_KiB"] = static_cast<double>(after - before) / 1024.0;
    state.counters["frames_kept"] = static_cast<double>(recorder.FrameCount());
  }
}
BENCHMARK(BM_ResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // The spool in a cache folder of the benchmark's own.
  const std::filesystem::path cache =
      std::filesystem::temp_directory_path() / ("quorvel-bench-session-" + std::to_string(::getpid()));
  std::filesystem::create_directories(cache);
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(cache);
  return 0;
}
