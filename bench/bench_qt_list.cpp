// The DataBase page's list in the Qt program: 5000 users stored, sorted and shown in the
// table view, with the view painting the rows (offscreen platform unless one is set).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/quorvel_dlg.h"
#include "dialog_view.h"
#include "main_window.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "qt_host.h"

namespace {

constexpr int kUsers = 5000;

// Answers every message box with Ok, so nothing waits for a user. BuildMainWindow hands
// CreateMainWindow's result to the benchmark, which owns it.
class BenchHost : public qtfront::QtHost {
 public:
  using QtHost::QtHost;
  ui::MessageResult ShowMessageBox(std::string_view, ui::MessageIcon, ui::MessageButtons) override {
    return ui::MessageResult::Ok;
  }
  qtfront::MainWindow* BuildMainWindow(ui::Dialog& dialog) { return CreateMainWindow(dialog); }
};

void BM_QtFillList(benchmark::State& state) {
  platform::ManualClock clock;
  platform::MessageLoop loop(clock);
  BenchHost host(loop);
  ui::SetRuntime(&host, &loop);
  auto main = std::make_unique<app::CQuorvelDlg>();
  main->CreateDialog(loop);
  std::unique_ptr<qtfront::MainWindow> window(host.BuildMainWindow(*main));
  window->resize(1000, 700);
  window->show();
  main->SelectTab(app::kTabDb);
  // Lets the show and the tab switch take effect before the list is used.
  QApplication::processEvents();

  pages::CDbDlg& db = main->m_dbDlg;
  db.SetUpColumns(pages::kListDevice);
  const std::size_t idLength = db.IdLength();
  std::vector<std::uint8_t> ids(kUsers * idLength, 0);
  for (int i = 0; i < kUsers; ++i) {
    // Ids spread over 0..99999, e.g. i = 1 gives "7919". Each id is written into its own
    // zero-filled slot of idLength bytes.
    const std::string id = std::to_string((i * 7919) % 100000);
    std::copy(id.begin(), id.end(), ids.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * idLength));
  }
  // Null when the list's widget is not a QTableView; the loop then skips the repaint and the rows
  // counter reads -1.
  auto* table = qobject_cast<QTableView*>(window->PageView(app::kTabDb).WidgetOf(db.Ctl(pages::kIdDbList)));
  for (auto _ : state) {
    db.Ctl(pages::kIdDbList).DeleteAllRows();
    // Lets the view take in the emptied list before the new rows arrive.
    QApplication::processEvents();
    db.StoreUsers(ids, kUsers);
    db.StoreMasters({}, 0);
    db.MarkMasters();
    db.FillList();
    // The rows reach the screen: the view lays them out and paints.
    if (table != nullptr) table->repaint();
    QApplication::processEvents();
  }
  state.counters["rows"] = table != nullptr ? table->model()->rowCount() : -1;
  // Window detached and unregistered from the host before it is destroyed, and destroyed before
  // the dialog it shows.
  window->Detach();
  host.SetMainWindow(nullptr);
  window.reset();
  main->DestroyDialog();
  ui::SetRuntime(nullptr, nullptr);
}
BENCHMARK(BM_QtFillList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Set before QApplication is built, since the platform is chosen then. A value already in the
  // environment is kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
