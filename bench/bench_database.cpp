// The DataBase page against the simulated module delivering its bytes at 115200 bit/s:
// Get List of 5000 users, then a download of all users in the module's own format and an
// upload of the records into a second module. Each is printed as the ratio of elapsed
// time to the wire time of the bytes exchanged (1.00 would be a line that never idles).
// BENCH_RECORD_USERS sets how many users the download and upload move (default 500; the
// full 5000 take about six minutes each way at this speed).
//
// BM_FillList: the page's list filled with 5000 sorted users, as after Get List.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <any>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/quorvel_dlg.h"
#include "demo_module.h"
#include "platform/clock.h"
#include "support/answering_host.h"
#include "ui/host.h"
#include "module_sim.h"
#include "users.h"

namespace {

constexpr std::uint32_t kBaud = 115200;
constexpr int kListUsers = 5000;

std::size_t FrameBytes(const protocol::CPacket& p) { return p.DataSize == 0 ? 25 : 29 + p.ValidDataSize(); }

void BM_FillList(benchmark::State& state) {
  platform::ManualClock clock;
  platform::MessageLoop loop(clock);
  testsupport::AnsweringHost host;
  ui::SetRuntime(&host, &loop);
  auto main = std::make_unique<app::CQuorvelDlg>();
  main->CreateDialog(loop);
  pages::CDbDlg& db = main->m_dbDlg;
  db.SetUpColumns(pages::kListDevice);
  const std::size_t idLength = db.IdLength();
  std::vector<std::uint8_t> ids(kListUsers * idLength, 0);
  for (int i = 0; i < kListUsers; ++i) {
    const std::string id = std::to_string((i * 7919) % 100000);
    std::copy(id.begin(), id.end(), ids.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * idLength));
  }
  for (auto _ : state) {
    db.Ctl(pages::kIdDbList).DeleteAllRows();
    db.StoreUsers(ids, kListUsers);
    db.StoreMasters({}, 0);
    db.MarkMasters();
    db.FillList();
  }
  main->DestroyDialog();
  ui::SetRuntime(nullptr, nullptr);
}
BENCHMARK(BM_FillList)->Unit(benchmark::kMillisecond);

// One module on a pseudo-terminal and the tool connected to it in master mode.
struct Session {
  demo::DemoModule module;
  platform::RealClock clock;
  platform::MessageLoop loop{clock};
  testsupport::AnsweringHost host;
  std::unique_ptr<app::CQuorvelDlg> main;
  std::size_t bytes = 0;
  std::size_t replyBytes = 0;
  // From a reply to the request that follows it: the tool's own share of the time.
  std::optional<std::chrono::steady_clock::time_point> lastReply;
  double toolSeconds = 0;

  bool Start(std::vector<modsim::User> users, const std::string& records) {
    modsim::SimConfig config;
    config.baud = kBaud;
    config.pace = true;
    config.capacity = 10000;
    config.users = std::move(users);
    std::string error;
    if (!module.Start(config, error)) {
      std::fprintf(stderr, "the simulated module did not start: %s\n", error.c_str());
      return false;
    }
    ui::SetRuntime(&host, &loop);
    app::AppOptions options;
    options.ports.Map("COM1", module.DevicePath());
    options.recordsFolder = records;
    main = std::make_unique<app::CQuorvelDlg>(std::move(options));
    main->CreateDialog(loop);
    main->SetPacketObserver([this](const protocol::CPacket& p, bool received) {
      bytes += FrameBytes(p);
      const auto t = std::chrono::steady_clock::now();
      if (received) {
        replyBytes += FrameBytes(p);
        lastReply = t;
      } else if (lastReply) {
        toolSeconds += std::chrono::duration<double>(t - *lastReply).count();
        lastReply.reset();
      }
    });
    main->m_imageDlg.Ctl(pages::kIdSpeedBox).SetSelection(5);
    main->m_imageDlg.UserClick(pages::kIdConnect);
    if (!loop.RunUntil([&] { return main->StatusText() == "Connection Succeeded!!!"; }, 10000)) return false;
    main->m_basicDlg.UserClick(pages::kIdMasterMode);
    if (!loop.RunUntil([&] { return main->m_master != 0; }, 10000)) return false;
    main->SelectTab(app::kTabDb);
    return loop.RunUntil([&] { return !main->PacketManager().BlockReplyAwaited() && main->m_bulkTransfer == 0; }, 10000);
  }
  // Runs `action` and waits for `done`; prints the ratio to the wire time, and to the wire
  // time plus `moduleSeconds`, the time the module itself works between the bytes.
  bool Measure(const char* what, const std::function<void()>& action, const std::function<bool()>& done,
               platform::Millis limitMs, double moduleSeconds = 0) {
    loop.RunUntil([] { return false; }, 200);  // let the tab's own request finish
    bytes = replyBytes = 0;
    toolSeconds = 0;
    lastReply.reset();
    const auto start = std::chrono::steady_clock::now();
    action();
    const bool ok = loop.RunUntil(done, limitMs);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double wire = static_cast<double>(bytes) * 10.0 / kBaud;
    const double replyWire = static_cast<double>(replyBytes) * 10.0 / kBaud;
    if (ok) {
      std::printf("%s at %u bit/s: %zu bytes on the line, wire time %.3f s, elapsed %.3f s, ratio %.3f\n", what, kBaud,
                  bytes, wire, elapsed, elapsed / wire);
      std::printf("  of which the module's replies: %zu bytes, %.3f s on the wire; the tool's turnaround %.3f s\n",
                  replyBytes, replyWire, toolSeconds);
      if (moduleSeconds > 0)
        std::printf("  against the wire time plus the module's own %.3f s: ratio %.3f\n", moduleSeconds,
                    elapsed / (wire + moduleSeconds));
    }
    else
      std::fprintf(stderr, "%s did not finish (status \"%s\")\n", what, main->StatusText().c_str());
    return ok;
  }
  ~Session() {
    if (main) main->DestroyDialog();
    ui::SetRuntime(nullptr, nullptr);
  }
};

bool PacedDatabase() {
  const char* env = std::getenv("BENCH_RECORD_USERS");
  const int moved = env != nullptr ? std::max(1, std::atoi(env)) : 500;
  const auto folder = std::filesystem::temp_directory_path() / ("quorvel-bench-records-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  bool ok = true;
  {
    Session a;
    ok = a.Start(modsim::NumberedUsers(kListUsers), folder.string());
    ui::Control& list = a.main->m_dbDlg.Ctl(pages::kIdDbList);
    ok = ok && a.Measure(
                   "Get List of 5000 users", [&] { a.main->m_dbDlg.UserClick(pages::kIdGetList); },
                   [&] { return list.RowCount() == kListUsers; }, 60000);
    // Download the first `moved` rows in the module's own format.
    for (int row = 0; ok && row < list.RowCount(); ++row) list.SetRowChecked(row, row < moved);
    // The download popup is answered with its defaults: checked rows, the module's format.
    ok = ok && a.Measure(
                   ("Download of " + std::to_string(moved) + " users").c_str(),
                   [&] { a.main->m_dbDlg.UserClick(pages::kIdDownload); },
                   [&] { return a.main->StatusText().rfind("DB Downloading is completed!!", 0) == 0; }, 3600000);
  }
  if (ok) {
    Session b;
    ok = b.Start({}, folder.string());
    pages::CDbDlg& db = b.main->m_dbDlg;
    db.UserSelect(pages::kIdListType, pages::kListHost);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().string());
    b.host.files.push_back(files);
    db.UserClick(pages::kIdOpenRecords);
    db.UserClick(pages::kIdSelectAll);
    ok = ok && b.Measure(
                   ("Upload of " + std::to_string(files.size()) + " records").c_str(),
                   [&] { db.UserClick(pages::kIdUpload); },
                   [&] { return b.main->m_imageDlg.m_info[pages::kInfoUsers] == std::to_string(files.size()); },
                   3600000, static_cast<double>(files.size()) * modsim::kUploadStoreMs / 1000.0);
  }
  std::filesystem::remove_all(folder);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return PacedDatabase() ? 0 : 1;
}
