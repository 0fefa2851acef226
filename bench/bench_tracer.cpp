// The packet tracer's cost per packet once it holds its 1000 rows (every append also drops
// the oldest), with and without a command filter: both stay constant, whatever is kept.

#include <benchmark/benchmark.h>

#include <memory>

#include "app/packet_tracer.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "ui/dialog.h"

namespace {

constexpr int kBenchDialog = 9102;
constexpr int kBenchList = 1002;

void BM_TracerAppendAtTheLimit(benchmark::State& state) {
  std::string error;
  const auto t = ui::ParseDialogTemplate("DIALOG 9102 \"t\" 10 10 \"Tahoma\" 9\nLIST 1002 \"\" 0 0 10 10\n", error);
  if (!t) {
    state.SkipWithError(error.c_str());
    return;
  }
  ui::RegisterDialogTemplate(*t);
  platform::ManualClock clock;
  platform::MessageLoop loop{clock};
  ui::Dialog dialog{kBenchDialog};
  dialog.CreateDialog(loop);
  app::PacketTracer tracer;
  tracer.Attach(dialog.Ctl(kBenchList));
  if (state.range(0) != 0) tracer.SetFilter(0x62);

  auto packet = std::make_unique<protocol::CPacket>();
  packet->DataSize = 16;
  std::uint32_t serial = 0;
  const auto add = [&] {
    // Every fourth packet is a GetStatus: the filter shows a quarter of them.
    packet->Command = serial % 4 == 0 ? 0x62 : 0x63;
    packet->Param2 = serial++;
    tracer.AddPacket(*packet, serial % 2 == 0, app::kTracerShowAll, false);
  };
  for (int i = 0; i < app::kTracerMaxRows; ++i) add();
  for (auto _ : state) add();
  state.counters["rows"] = tracer.RowCount();
  dialog.DestroyDialog();
}
BENCHMARK(BM_TracerAppendAtTheLimit)->Arg(0)->Arg(1)->ArgName("filter");

}  // namespace

BENCHMARK_MAIN();
