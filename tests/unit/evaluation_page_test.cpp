// The Evaluation page and the evaluation run it starts: runs of each kind against scripted
// module answers, what they count and save, the checks of Start, Stop and the guards while
// a run goes on.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eval/attempt_log.h"
#include "pages/eval_dlg.h"
#include "services/evaluation_run.h"
#include "support/main_window_fixture.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace {

using testsupport::Bytes;
using Sent = testsupport::SentRequest;

constexpr std::uint32_t kVerify = 0x11;
constexpr std::uint32_t kIdentify = 0x12;
constexpr std::uint32_t kDeleteUser = 0x22;
constexpr std::uint32_t kRegisterUser = 0x33;
constexpr std::uint32_t kGetImage = 0x63;
constexpr std::uint32_t kGetProgress = 0x68;

TEST(AttemptLog, CsvFieldsAndStems) {
  const struct {
    std::string in, csv, stem;
  } cases[] = {
      {"right index", "right index", "right_index"},
      {"a,b", "\"a,b\"", "a_b"},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "say__hi_"},
      {" lead", "\" lead\"", "_lead"},
      {"../../etc/passwd", "../../etc/passwd", "______etc_passwd"},
      {"", "", "finger"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval::CsvField(c.in), c.csv) << c.in;
    EXPECT_EQ(eval::FileStem(c.in), c.stem) << c.in;
  }
  EXPECT_EQ(eval::FileStem(std::string(60, 'x')).size(), 40u);
  EXPECT_EQ(eval::UtcTimeText(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(eval::UtcTimeText(1797471303123), "2026-12-17T01:35:03.123Z");
}

TEST(AttemptLog, OutcomeAlongTheRunAndTimeBins) {
  std::vector<eval::AttemptRecord> attempts;
  for (int i = 0; i < 7; ++i) {
    eval::AttemptRecord a;
    a.result = i % 2 == 0 ? 1 : 2;
    a.quality = static_cast<std::int16_t>(i < 4 ? 80 : -1);
    a.totalMs = static_cast<float>(100 * i);  // 0 .. 600 ms
    attempts.push_back(a);
  }
  // Seven attempts in at most three points: groups of three, the last one short.
  const eval::OutcomeSeries along = eval::OutcomeAlongRun(attempts, 3);
  EXPECT_EQ(along.attempt, (std::vector<double>{3, 6, 7}));
  EXPECT_NEAR(along.successPercent[0], 200.0 / 3, 1e-9);
  EXPECT_NEAR(along.successPercent[1], 100.0 / 3, 1e-9);
  EXPECT_EQ(along.successPercent[2], 100);
  EXPECT_EQ(along.meanQuality[0], 80);
  EXPECT_EQ(along.meanQuality[1], 80);
  EXPECT_TRUE(std::isnan(along.meanQuality[2]));

  // The longest time, 600 ms, is below a top of 1 s: ten bins of 100 ms.
  const eval::TimeBins bins = eval::TotalTimeBins(attempts, 10);
  EXPECT_EQ(bins.topMs, 1000);
  EXPECT_EQ(bins.labels.front(), "0");
  EXPECT_EQ(bins.labels[5], "0.5");
  EXPECT_EQ(bins.counts, (std::vector<double>{1, 1, 1, 1, 1, 1, 1, 0, 0, 0}));
  attempts[3].totalMs = 1000;  // exactly a round value: the next one up
  EXPECT_EQ(eval::TotalTimeBins(attempts, 10).topMs, 2000);
}

class Evaluation : public testsupport::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    folder = std::filesystem::temp_directory_path() / ("quorvel-eval-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    run().m_wallClock = [this] { return 1797471303000 + clock.Now(); };
    ConnectModule();
    main->SelectTab(app::kTabEval);
    ASSERT_EQ(main->CurrentTab(), app::kTabEval);
    host.boxes.clear();
    TakeSent();
  }
  void TearDown() override {
    MainWindowFixture::TearDown();
    std::filesystem::remove_all(folder);
  }
  pages::CEvalDlg& page() { return main->m_evalDlg; }
  services::CEvaluationRun& run() { return main->m_evaluationRun; }
  void Settings(eval::RunKind kind, const std::string& attempts, const std::string& id = "") {
    page().UserSelect(pages::kIdEvalKind, static_cast<int>(kind));
    page().UserSetText(pages::kIdEvalAttempts, attempts);
    page().UserSetText(pages::kIdEvalId, id);
    page().UserSetText(pages::kIdEvalLabel, "left thumb");
  }
  std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::filesystem::path folder;
};

TEST_F(Evaluation, GenuineRunCountsEveryAttemptAndSavesThem) {
  Settings(eval::RunKind::Genuine, "3", "1001");
  page().UserClick(pages::kIdEvalStart);
  ASSERT_TRUE(run().Running());
  // Each attempt: Verify, its verdict after a while, then the image's quality.
  const struct {
    std::uint32_t verdict;
    int ms;
    std::uint32_t quality;
  } answers[] = {{1, 420, 71}, {2, 380, 35}, {7, 5000, 0}};
  for (const auto& a : answers) {
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Sent{kVerify, 0, 0, 11}));
    EXPECT_EQ(std::string(sent[0].data.begin(), sent[0].data.begin() + 4), "1001");
    clock.Advance(a.ms);
    Receive(kVerify, a.verdict, 0);
    if (a.verdict == 7) break;  // no comparison: no quality to ask for
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetProgress, 0, 0}}));
    clock.Advance(20);
    Receive(kGetProgress, 1, a.quality);
  }
  EXPECT_FALSE(run().Running());
  EXPECT_TRUE(TakeSent().empty());
  // No box for any attempt; the status line says the run is over.
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(main->StatusText(), "Evaluation finished: 3 attempts.");

  const eval::RunStatistics& stats = run().Statistics();
  EXPECT_EQ(stats.Attempts(), 3u);
  EXPECT_EQ(stats.FalseRejectionRate().events, 1u);
  EXPECT_EQ(stats.FalseRejectionRate().trials, 2u);
  EXPECT_EQ(stats.Quality().Bins()[7], 1u);
  EXPECT_EQ(stats.Quality().Bins()[3], 1u);
  EXPECT_EQ(stats.QualityAbsent(), 1u);

  const std::string csv = page().CsvFileText();
  EXPECT_EQ(csv,
            "time,run,id,finger,result,result_text,quality,capture_ms,total_ms\n"
            "2026-12-17T01:35:03.000Z,genuine,1001,left thumb,1,Succeeded!!!,71,,420.0\n"
            "2026-12-17T01:35:03.440Z,genuine,1001,left thumb,2,Failed!!!,35,,380.0\n"
            "2026-12-17T01:35:03.840Z,genuine,1001,left thumb,7,Capture Time Out!!!,,,5000.0\n");

  // Saved through the save dialog, as a new file.
  host.files.push_back({(folder / "run.csv").string()});
  page().UserClick(pages::kIdEvalSaveCsv);
  EXPECT_EQ(host.fileRequests.back().kind, ui::FileDialogKind::Save);
  EXPECT_EQ(Read(folder / "run.csv"), csv);
  host.files.push_back({(folder / "run.txt").string()});
  page().UserClick(pages::kIdEvalSaveSummary);
  const std::string summary = Read(folder / "run.txt");
  EXPECT_NE(summary.find("run: genuine\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("id: 1001\nfinger: left thumb\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("false rejection rate: 50.00 % (1 of 2)"), std::string::npos) << summary;
  // A save that fails names the path and keeps the attempts.
  host.files.push_back({(folder / "missing" / "run.csv").string()});
  page().UserClick(pages::kIdEvalSaveCsv);
  ASSERT_FALSE(host.boxes.empty());
  EXPECT_NE(host.boxes.back().text.find((folder / "missing" / "run.csv").string()), std::string::npos);
  EXPECT_EQ(run().Attempts().size(), 3u);
}

TEST_F(Evaluation, IdentificationKeepsTheIdsTheModuleNames) {
  Settings(eval::RunKind::Identification, "2");
  page().UserClick(pages::kIdEvalStart);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kIdentify, 1, 0}}));
  Bytes id = {'7', '7', 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  Receive(kIdentify, 1, 0, id);
  Receive(kGetProgress, 1, 50);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetProgress, 0, 0}, {kIdentify, 1, 0}}));
  Receive(kIdentify, 2, 0);
  Receive(kGetProgress, 1, 60);
  ASSERT_EQ(run().Attempts().size(), 2u);
  EXPECT_EQ(run().Attempts()[0].id, "77");
  EXPECT_EQ(run().Attempts()[1].id, "");
  EXPECT_EQ(run().Statistics().SuccessRate().events, 1u);
}

TEST_F(Evaluation, CaptureRunKeepsEachImage) {
  const pages::CImageDlg& image = main->m_imageDlg;
  const auto pixels = static_cast<std::size_t>(image.m_imageWidth * image.m_imageHeight);
  const std::size_t block = 3720;
  const std::uint32_t last = static_cast<std::uint32_t>((pixels + block - 1) / block - 1);
  Settings(eval::RunKind::Captures, "2");
  host.files.push_back({folder.string()});
  page().UserClick(pages::kIdEvalKeepImages);  // no folder yet: the folder dialog opens
  EXPECT_EQ(host.fileRequests.back().kind, ui::FileDialogKind::Folder);
  EXPECT_EQ(page().Ctl(pages::kIdEvalFolder).Text(), folder.string());
  page().UserSelect(pages::kIdEvalImageFormat, 1);  // BMP
  page().UserClick(pages::kIdEvalStart);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetImage, 0, 0}}));
    clock.Advance(300);  // the finger arrives
    for (std::uint32_t b = 0; b <= last; ++b) {
      const std::size_t size = std::min(block, pixels - b * block);
      Receive(kGetImage, 1, b << 8 | last, Bytes(size, static_cast<std::uint8_t>(0x40 + b)));
      clock.Advance(100);
      const auto sent = TakeSent();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].command, b < last ? kGetImage : kGetProgress);
    }
    Receive(kGetProgress, 1, 66);
  }
  EXPECT_FALSE(run().Running());
  ASSERT_EQ(run().Attempts().size(), 2u);
  EXPECT_FLOAT_EQ(run().Attempts()[0].captureMs, 300);
  EXPECT_FLOAT_EQ(run().Attempts()[0].totalMs, 300 + 100 * last);
  for (const char* name : {"left_thumb_00001.bmp", "left_thumb_00002.bmp"})
    EXPECT_EQ(std::filesystem::file_size(folder / name), 1078 + pixels) << name;
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(Evaluation, EnrolmentRegistersAndDeletesEachUser) {
  main->m_master = 1;
  Settings(eval::RunKind::Enrolment, "2", "9000");
  page().UserClick(pages::kIdEvalStart);
  for (std::string id : {"9000", "9001"}) {
    auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Sent{kRegisterUser, 0, 0, 27}));
    EXPECT_EQ(std::string(sent[0].data.begin(), sent[0].data.begin() + 4), id);
    Receive(kRegisterUser, 1, 0);
    Receive(kGetProgress, 1, 70);
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetProgress, 0, 0}, {kRegisterUser, 0, 1}}));
    Receive(kRegisterUser, 1, 4);  // stored: four users now
    Receive(kGetProgress, 1, 55);
    sent = TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], (Sent{kDeleteUser, 0, 0, 11}));
    EXPECT_EQ(std::string(sent[1].data.begin(), sent[1].data.begin() + 4), id);
    Receive(kDeleteUser, 1, 3);
  }
  EXPECT_FALSE(run().Running());
  ASSERT_EQ(run().Attempts().size(), 2u);
  EXPECT_EQ(run().Attempts()[1].id, "9001");
  EXPECT_EQ(run().Attempts()[1].quality, 55);  // the poorer of its two scans
  EXPECT_EQ(run().Statistics().Successes(), 2u);
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(Evaluation, StartRefusesBadSettings) {
  const struct {
    eval::RunKind kind;
    const char* attempts;
    const char* pause;
    const char* id;
    int master;
    std::string box;
  } cases[] = {
      {eval::RunKind::Captures, "0", "0", "", 0, "Please input the number of attempts. (Range: 1 ~ 10000)"},
      {eval::RunKind::Captures, "10001", "0", "", 0, "Please input the number of attempts. (Range: 1 ~ 10000)"},
      {eval::RunKind::Captures, "", "0", "", 0, "Please input the number of attempts. (Range: 1 ~ 10000)"},
      {eval::RunKind::Captures, "5", "60001", "", 0, "Please input the pause between attempts. (Range: 0 ~ 60000 ms)"},
      {eval::RunKind::Genuine, "5", "0", "", 0, "Please input the ID to verify."},
      {eval::RunKind::Enrolment, "5", "0", "9000", 0, ui::LoadString(str::MasterRequired)},
      {eval::RunKind::Enrolment, "5", "0", "", 1, "Please input the first ID to enrol (digits only)."},
      {eval::RunKind::Enrolment, "5", "0", "12a", 1, "Please input the first ID to enrol (digits only)."},
      {eval::RunKind::Enrolment, "5", "0", "0012", 1, "Please input the first ID to enrol (digits only)."},
      {eval::RunKind::Enrolment, "2", "0", "9999999999", 1,
       "The IDs 9999999999 to 10000000000 do not fit the module's ID field."},
  };
  for (const auto& c : cases) {
    main->m_master = c.master;
    Settings(c.kind, c.attempts, c.id);
    page().UserSetText(pages::kIdEvalPause, c.pause);
    host.boxes.clear();
    page().UserClick(pages::kIdEvalStart);
    EXPECT_FALSE(run().Running()) << c.box;
    ASSERT_EQ(host.boxes.size(), 1u) << c.box;
    EXPECT_EQ(host.boxes[0].text, c.box);
    EXPECT_TRUE(TakeSent().empty()) << c.box;
  }
  // Keeping images needs a folder that exists.
  Settings(eval::RunKind::Captures, "5");
  page().UserSetText(pages::kIdEvalPause, "0");
  host.files.push_back({(folder / "nowhere").string()});
  page().UserClick(pages::kIdEvalKeepImages);
  host.boxes.clear();
  page().UserClick(pages::kIdEvalStart);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Please choose the folder for the images.");
}

TEST_F(Evaluation, GuardsWhileRunningAndStopKeepsWhatWasMeasured) {
  Settings(eval::RunKind::Genuine, "100", "1001");
  page().UserSetText(pages::kIdEvalPause, "500");
  page().UserClick(pages::kIdEvalStart);
  TakeSent();
  Receive(kVerify, 1, 0);
  Receive(kGetProgress, 1, 80);
  // The pause: the next Verify goes out after 500 ms.
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetProgress, 0, 0}}));
  clock.Advance(500);
  loop.RunUntilIdle();
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kVerify, 0, 0, 11}}));

  // Every other tab is refused while the run goes on, and so is closing without asking.
  // The refusal goes to the status line: a box would hold up the attempt in flight.
  for (int tab : {app::kTabMain, app::kTabAuth, app::kTabAbout}) {
    host.boxes.clear();
    main->SelectTab(tab);
    EXPECT_EQ(main->CurrentTab(), app::kTabEval) << tab;
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(main->StatusText(), "To use other functions, the evaluation run should be stopped.");
  }
  EXPECT_TRUE(main->TransferRunning());
  EXPECT_FALSE(page().Ctl(pages::kIdEvalStart).Enabled());
  EXPECT_FALSE(page().Ctl(pages::kIdEvalKind).Enabled());

  // Stop while the module works: the run waits for its answer and drops that attempt.
  host.boxes.clear();
  page().UserClick(pages::kIdEvalStop);
  EXPECT_TRUE(run().Running());
  EXPECT_FALSE(page().Ctl(pages::kIdEvalStop).Enabled());
  Receive(kVerify, 2, 0);
  EXPECT_FALSE(run().Running());
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(run().Attempts().size(), 1u);
  EXPECT_EQ(main->StatusText(), "Evaluation stopped after 1 attempts.");
  EXPECT_TRUE(page().Ctl(pages::kIdEvalSaveCsv).Enabled());
  // Other tabs open again, and the module's answers get their boxes again.
  main->SelectTab(app::kTabAuth);
  EXPECT_EQ(main->CurrentTab(), app::kTabAuth);
}

TEST_F(Evaluation, TheStatusRowCountsTheAttemptsAndItsCancelIsStop) {
  using Shown = app::CQuorvelDlg::Transfer;
  Settings(eval::RunKind::Genuine, "100", "1001");
  page().UserClick(pages::kIdEvalStart);
  EXPECT_EQ(main->BusyTransfer(), Shown::Evaluation);
  EXPECT_EQ(main->StatusText(), "Evaluation: 1 of 100 attempts");
  for (int attempt = 0; attempt < 6; ++attempt) {
    TakeSent();
    clock.Advance(1000);
    Receive(kVerify, 1, 0);
    TakeSent();
    Receive(kGetProgress, 1, 80);
  }
  // Six attempts in 6 s: 6 % of the run, so the time left shows.
  EXPECT_EQ(main->StatusText(), "Evaluation: 7 of 100 attempts, about 1 min 20 s left");
  EXPECT_EQ(main->Ctl(app::kIdBusyBar).Position(), 7);
  // Cancel while the module works: nothing more is sent, the answer ends the run.
  main->UserClick(app::kIdBusyCancel);
  EXPECT_TRUE(run().Running());
  EXPECT_TRUE(TakeSent().size() == 1u) << "the Verify of attempt 7, sent before the Cancel";
  Receive(kVerify, 2, 0);
  EXPECT_FALSE(run().Running());
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(main->BusyTransfer(), Shown::None);
  EXPECT_EQ(main->StatusText(), "Evaluation stopped after 6 attempts.");
}

TEST_F(Evaluation, TheRunStartsWithoutThePageAndTellsItEachChange) {
  using Change = services::CEvaluationRun::Change;
  std::vector<Change> changes;
  run().SetObserver([&](Change c) {
    changes.push_back(c);
    page().OnRunChange(c);
  });
  services::EvaluationSettings settings;
  settings.kind = eval::RunKind::Genuine;
  settings.id = "1001";
  settings.total = 5;
  ASSERT_TRUE(run().Start(settings));
  EXPECT_FALSE(run().Start(settings)) << "one run at a time";
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kVerify, 0, 0, 11}}));
  EXPECT_FALSE(page().Ctl(pages::kIdEvalStart).Enabled());
  EXPECT_TRUE(page().Ctl(pages::kIdEvalStop).Enabled());
  Receive(kVerify, 1, 0);
  Receive(kGetProgress, 1, 80);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetProgress, 0, 0}, {kVerify, 0, 0, 11}}));
  // Stopped while the module compares: the page takes Stop away until the answer ends it.
  run().Stop();
  EXPECT_TRUE(run().Stopping());
  EXPECT_FALSE(page().Ctl(pages::kIdEvalStop).Enabled());
  Receive(kVerify, 1, 0);
  EXPECT_FALSE(run().Running());
  EXPECT_EQ(changes, (std::vector<Change>{Change::Started, Change::Stopping, Change::Ended}));
  EXPECT_EQ(run().Attempts().size(), 1u);
  EXPECT_TRUE(page().Ctl(pages::kIdEvalStart).Enabled());
  EXPECT_EQ(page().Ctl(pages::kIdEvalResults).Cell(1, 1), "1 of 5");
}

TEST_F(Evaluation, SilentModuleAndLostLineEndTheRun) {
  Settings(eval::RunKind::Genuine, "10", "1001");
  page().UserClick(pages::kIdEvalStart);
  TakeSent();
  clock.Advance(services::kEvalAnswerLimitMs);
  loop.RunUntilIdle();
  EXPECT_FALSE(run().Running());
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "The module did not answer the attempt in 60 s; the evaluation stopped.");

  host.boxes.clear();
  page().UserClick(pages::kIdEvalStart);
  TakeSent();
  Receive(kVerify, 1, 0);
  Receive(kGetProgress, 1, 80);
  main->EndConnection();
  EXPECT_FALSE(run().Running());
  EXPECT_EQ(run().Attempts().size(), 1u);
  EXPECT_EQ(main->StatusText(), "The evaluation run ended with the connection after 1 attempts.");
}

}  // namespace
