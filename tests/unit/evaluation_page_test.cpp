// The Evaluation page and the evaluation run it starts: runs of each kind against scripted
// module answers, what they count and save, the checks of Start, Stop and the guards while
// a run goes on.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eval/attempt_log.h"
#include "app/commands.h"
#include "eval/standard_figures.h"
#include "pages/eval_dlg.h"
#include "services/evaluation_run.h"
#include "support/main_window_fixture.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace {

using testsupport::Bytes;
using Sent = testsupport::SentRequest;

// Command codes the scripted module answers to; each expected request and each Receive in these
// tests uses them.
constexpr std::uint32_t kVerify = 0x11;
constexpr std::uint32_t kIdentify = 0x12;
constexpr std::uint32_t kDeleteUser = 0x22;
constexpr std::uint32_t kRegisterUser = 0x33;
constexpr std::uint32_t kGetImage = 0x63;
constexpr std::uint32_t kGetProgress = 0x68;
constexpr std::uint32_t kGetSystemOption = 0x4D;

// Packs an option answer as eight big-endian bytes, code first and then value; for example,
// OptionData(0x30, 5) gives 00 00 00 30 00 00 00 05.
Bytes OptionData(std::uint32_t code, std::uint32_t value) {
  return {static_cast<std::uint8_t>(code >> 24), static_cast<std::uint8_t>(code >> 16),
          static_cast<std::uint8_t>(code >> 8),  static_cast<std::uint8_t>(code),
          static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8),  static_cast<std::uint8_t>(value)};
}

// CsvField quotes a field only when it holds a comma, a quote or a leading space, and doubles each
// inner quote. FileStem turns every dot, slash, space and quote into an underscore and falls back
// to "finger" when the input is empty.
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
  // A 60-character label is cut to a 40-character stem.
  EXPECT_EQ(eval::FileStem(std::string(60, 'x')).size(), 40u);
  // UtcTimeText takes milliseconds since the epoch and keeps the milliseconds after the seconds,
  // with a trailing Z.
  EXPECT_EQ(eval::UtcTimeText(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(eval::UtcTimeText(1797471303123), "2026-12-17T01:35:03.123Z");
}

// Odd-indexed attempts get result 2 and the others get result 1. The first four have quality 80
// and the rest have -1, which counts as no quality.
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
  // Each point carries the attempt count reached at the end of its group, not the group's size.
  EXPECT_EQ(along.attempt, (std::vector<double>{3, 6, 7}));
  // Each percentage is taken within its own group. The first group has results 1, 2, 1, which is 2
  // of 3; the second has 2, 1, 2, which is 1 of 3; the last holds one result 1, which is 100 %.
  EXPECT_NEAR(along.successPercent[0], 200.0 / 3, 1e-9);
  EXPECT_NEAR(along.successPercent[1], 100.0 / 3, 1e-9);
  EXPECT_EQ(along.successPercent[2], 100);
  EXPECT_EQ(along.meanQuality[0], 80);
  // The second group is attempt 3 (80) plus two -1 values, and its mean is still 80, so -1 is left
  // out of the mean rather than averaged in.
  EXPECT_EQ(along.meanQuality[1], 80);
  // The last group has only -1 qualities, so there is nothing to average and the mean is NaN.
  EXPECT_TRUE(std::isnan(along.meanQuality[2]));

  // The longest time, 600 ms, is below a top of 1 s: ten bins of 100 ms.
  const eval::TimeBins bins = eval::TotalTimeBins(attempts, 10);
  EXPECT_EQ(bins.topMs, 1000);
  // Labels are in seconds: bin 5 of a 1000 ms top starts at 500 ms, shown as "0.5".
  EXPECT_EQ(bins.labels.front(), "0");
  EXPECT_EQ(bins.labels[5], "0.5");
  // The times 0, 100, ... 600 ms fall one per bin into the first seven bins of 100 ms.
  EXPECT_EQ(bins.counts, (std::vector<double>{1, 1, 1, 1, 1, 1, 1, 0, 0, 0}));
  attempts[3].totalMs = 1000;  // exactly a round value: the next one up
  EXPECT_EQ(eval::TotalTimeBins(attempts, 10).topMs, 2000);
}

// Each test gets a connected module, the Evaluation tab in front, no boxes and no pending
// requests, so every TakeSent sees only what the test itself causes.
class Evaluation : public testsupport::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    // The folder name includes the process id, so test processes running side by side do not share
    // image or CSV files.
    folder = std::filesystem::temp_directory_path() / ("quorvel-eval-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // A fixed wall-clock base plus the test clock makes every time in the CSV and the summary
    // reproducible: the run starts at the base, and each Advance adds to it.
    run().m_wallClock = [this] { return 1797471303000 + clock.Now(); };
    // A fixed random value makes the run id end in "-abc123" in every run.
    run().m_random = [] { return 0xabc123u; };
    ConnectModule();
    main->SelectTab(app::kTabEval);
    ASSERT_EQ(main->CurrentTab(), app::kTabEval);
    // Connecting and switching tabs may already show boxes or send requests; these are cleared so
    // that assertions count only the test's own.
    host.boxes.clear();
    TakeSent();
  }
  void TearDown() override {
    MainWindowFixture::TearDown();
    // The folder is removed only after the fixture's own teardown has ended the window and its
    // run.
    std::filesystem::remove_all(folder);
  }
  pages::CEvalDlg& page() { return main->m_evalDlg; }
  // Before its first attempt a run reads the matching options, one request each; the
  // module answers each with `value` (0 for the on/off ones).
  void AnswerOptions() {
    for (const services::MatchingOption& option : services::kMatchingOptions) {
      // The run must send exactly one option request at a time, in the order of kMatchingOptions,
      // and wait for its answer before the next. Any other request, or two at once, fails the
      // assertion.
      ASSERT_EQ(TakeSent(), (std::vector<Sent>{{kGetSystemOption, option.code, 0}})) << option.name;
      // Two codes answer 1 and every other code answers its own value minus 0x2B. Option 0x30
      // therefore answers 5, which is the verification security level that the results list shows
      // and that a sweep later sets back.
      const std::uint32_t value = option.code == 0x28 || option.code == 0x51 ? 1 : option.code - 0x2B;
      Receive(kGetSystemOption, 1, 0, OptionData(option.code, value));
    }
  }
  // After Start the option exchange is done, so the first attempt's request is the next one
  // pending.
  void Start() {
    page().UserClick(pages::kIdEvalStart);
    AnswerOptions();
  }
  services::CEvaluationRun& run() { return main->m_evaluationRun; }
  // The kind is chosen by its enum value as the list index. The label is always "left thumb",
  // which is why the CSV finger column reads that way and images are named "left_thumb_…".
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
    // getline drops the final newline, so a CSV with a header and N rows gives N + 1 lines and no
    // empty last one.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::filesystem::path folder;
};

TEST_F(Evaluation, GenuineRunCountsEveryAttemptAndSavesThem) {
  Settings(eval::RunKind::Genuine, "3", "1001");
  page().UserSetText(pages::kIdEvalOperator, "J. Doe");
  page().UserSetText(pages::kIdEvalNote, "dry finger, 21 \u00b0C");
  Start();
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
    // Every Verify carries the ID typed in the page, 1001, as text at the start of its data.
    EXPECT_EQ(sent[0], (Sent{kVerify, 0, 0, 11}));
    EXPECT_EQ(std::string(sent[0].data.begin(), sent[0].data.begin() + 4), "1001");
    // The advance before each verdict becomes that attempt's total_ms: 420, 380 and 5000.
    clock.Advance(a.ms);
    Receive(kVerify, a.verdict, 0);
    if (a.verdict == 7) break;  // no comparison: no quality to ask for
    // Quality is asked for only after a verdict of 1 or 2; the extra 20 ms for that answer is not
    // part of total_ms.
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
  // The rejection rate here leaves out the time-out: one non-match out of the two attempts that
  // were compared.
  EXPECT_EQ(stats.FalseRejectionRate().events, 1u);
  EXPECT_EQ(stats.FalseRejectionRate().trials, 2u);
  // Quality bins are tens: 71 goes into bin 7 and 35 into bin 3, while the time-out has no quality
  // and is counted apart.
  EXPECT_EQ(stats.Quality().Bins()[7], 1u);
  EXPECT_EQ(stats.Quality().Bins()[3], 1u);
  EXPECT_EQ(stats.QualityAbsent(), 1u);

  // The standard's terms: the time-out is a failure to acquire, apart from the times.
  const eval::StandardFigures f = run().Figures();
  EXPECT_EQ(f.fta->events, 1u);
  EXPECT_EQ(f.fnmr->events, 1u);
  EXPECT_EQ(f.fnmr->trials, 2u);
  // FRR counts both the non-match and the failure to acquire over all three attempts. This agrees
  // with 1/3 + 1/2 × (1 − 1/3) = 2/3.
  EXPECT_EQ(f.frr->events, 2u);
  EXPECT_EQ(f.totalMs.count, 2u);
  EXPECT_DOUBLE_EQ(f.totalMs.max, 420);
  const ui::Control& list = page().Ctl(pages::kIdEvalResults);
  const auto value = [&](const std::string& figure) {
    for (int r = 0; r < list.RowCount(); ++r)
      if (list.Cell(r, 0) == figure) return list.Cell(r, 1);
    return std::string("(no row " + figure + ")");
  };
  EXPECT_EQ(value("FTA"), "33.33 % (1 of 3)");
  EXPECT_EQ(value("FNMR"), "50.00 % (1 of 2)");
  EXPECT_EQ(value("FRR"), "66.67 % (2 of 3)");
  EXPECT_EQ(value("  FTA + FNMR x (1 - FTA)"), "66.67 %");
  // The p95 of 380 and 420 is interpolated linearly: 380 + 0.95 × 40 = 418.
  EXPECT_EQ(value("Response ms"), "mean 400.0, median 400.0, p95 418.0, max 420.0 (n 2)");
  EXPECT_EQ(value("FTA ms"), "mean 5000.0, median 5000.0, p95 5000.0, max 5000.0 (n 1)");
  // The run id is the start time in compact UTC form, a dash, then the random value in hex.
  EXPECT_EQ(value("Run id"), "20261217T013503Z-abc123");
  EXPECT_EQ(value("Verification security level"), "5");
  EXPECT_EQ(value("Adaptive capture"), "on");
  EXPECT_EQ(value("Operator"), "J. Doe");
  EXPECT_EQ(value("Line"), "COM1 at 9600 bit/s");

  // Row times follow the clock. The first row is at the start; the second is at +440 ms (420 for
  // the verdict plus 20 for quality); the third is at +840 ms (another 380 plus 20).
  const std::string csv = page().CsvFileText();
  EXPECT_EQ(csv,
            "time,run,id,finger,result,result_text,quality,capture_ms,total_ms,run_id,attempt,outcome,transaction,"
            "warm_up,user_action,subject,security_level,expected_id\n"
            "2026-12-17T01:35:03.000Z,genuine,1001,left thumb,1,Succeeded!!!,71,,420.0,20261217T013503Z-abc123,1,"
            "match,1,0,0,,,\n"
            "2026-12-17T01:35:03.440Z,genuine,1001,left thumb,2,Failed!!!,35,,380.0,20261217T013503Z-abc123,2,"
            "non-match,2,0,0,,,\n"
            "2026-12-17T01:35:03.840Z,genuine,1001,left thumb,7,Capture Time Out!!!,,,5000.0,20261217T013503Z-abc123,3,"
            "fta,3,0,0,,,\n");

  // Saved through the save dialog, as a new file.
  host.files.push_back({(folder / "run.csv").string()});
  page().UserClick(pages::kIdEvalSaveCsv);
  EXPECT_EQ(host.fileRequests.back().kind, ui::FileDialogKind::Save);
  EXPECT_EQ(Read(folder / "run.csv"), csv);
  host.files.push_back({(folder / "run.txt").string()});
  page().UserClick(pages::kIdEvalSaveSummary);
  const std::string summary = Read(folder / "run.txt");
  // The conditions first, then the figures.
  EXPECT_EQ(summary.rfind("run id: 20261217T013503Z-abc123\nstarted: 2026-12-17T01:35:03.000Z\n"
                          "ended: 2026-12-17T01:35:08.840Z\n", 0), 0u) << summary;
  for (const char* line : {"operator: J. Doe\n", "note: dry finger, 21 \u00b0C\n", "run: genuine\n",
                           "id: 1001\n", "finger: left thumb\n", "identification security level: 6\n",
                           "decision policy: accept within up to 1 attempt\n",
                           "\nattempts: 3\n", "fta: 33.33 % (1 of 3), 95 % CI 6.15 % .. 79.23 %\n",
                           "fta result 7: 1\n", "fnmr: 50.00 % (1 of 2), 95 % CI 9.45 % .. 90.55 %\n",
                           "frr: 66.67 % (2 of 3), 95 % CI 20.77 % .. 93.85 %\n",
                           "frr from attempts, fta + fnmr x (1 - fta): 66.67 %\n",
                           "percentiles: percentiles by linear interpolation"})
    EXPECT_NE(summary.find(line), std::string::npos) << line << "\n" << summary;
  // A save that fails names the path and keeps the attempts.
  host.files.push_back({(folder / "missing" / "run.csv").string()});
  // The folder "missing" is never created, so writing the file fails.
  page().UserClick(pages::kIdEvalSaveCsv);
  ASSERT_FALSE(host.boxes.empty());
  EXPECT_NE(host.boxes.back().text.find((folder / "missing" / "run.csv").string()), std::string::npos);
  // A failed save leaves the measured attempts in the run.
  EXPECT_EQ(run().Attempts().size(), 3u);
}

TEST_F(Evaluation, IdentificationCountsOnlyTheExpectedIdPerTransaction) {
  // Builds an Identify answer with the ID text at the start of 12 zeroed bytes and byte 11 set to
  // 2.
  const auto identified = [](const char* id) {
    Bytes data(12, 0);
    std::copy(id, id + std::strlen(id), data.begin());
    data[11] = 2;
    return data;
  };
  // Enrolled as 77; accept within up to 2 attempts.
  Settings(eval::RunKind::Identification, "5", "77");
  // Index 1 lets a transaction take up to two attempts; index 0 ends each transaction after one
  // attempt.
  page().UserSelect(pages::kIdEvalPerTransaction, 1);
  Start();
  const struct {
    std::uint32_t result;
    const char* id;
  } answers[] = {{1, "77"}, {2, ""}, {1, "78"}, {2, ""}, {2, ""}};
  for (const auto& a : answers) {
    const auto sent = TakeSent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), (Sent{kIdentify, 1, 0}));
    // Only a result of 1 carries an ID; a result of 2 comes with no data.
    Receive(kIdentify, a.result, 0, a.result == 1 ? identified(a.id) : Bytes{});
    Receive(kGetProgress, 1, 50);
  }
  ASSERT_FALSE(run().Running());
  EXPECT_EQ(run().Attempts()[0].id, "77");
  EXPECT_EQ(run().Attempts()[2].id, "78");
  // Transactions: {77}, {none, 78: a wrong ID ends it as a miss}, {none, none}.
  const eval::StandardFigures f = run().Figures();
  EXPECT_EQ(f.transactions, 3u);
  // The second and third transactions both end without 77, so both are misses out of three.
  EXPECT_EQ(f.fnir->events, 2u);
  EXPECT_EQ(f.identifiedOther, 1u);
  // No false-positive figure is given while the finger is enrolled.
  EXPECT_FALSE(f.fpir);
  const ui::Control& list = page().Ctl(pages::kIdEvalResults);
  EXPECT_EQ(list.Cell(2, 0), "Expected ID");
  EXPECT_EQ(list.Cell(2, 1), "77");
  const std::vector<std::string> rows = Lines(page().CsvFileText());
  ASSERT_EQ(rows.size(), 6u);
  // Each row ends with the attempt number, the outcome, the transaction number, the warm-up and
  // user-action flags, two empty columns and the expected ID.
  for (int i = 0; i < 5; ++i) {
    static const char* const kTail[] = {",1,expected-id,1,0,0,,,77", ",2,no-id,2,0,0,,,77",
                                        ",3,other-id,2,0,0,,,77", ",4,no-id,3,0,0,,,77",
                                        ",5,no-id,3,0,0,,,77"};
    EXPECT_TRUE(rows[i + 1].ends_with(kTail[i])) << rows[i + 1];
  }

  // A finger that is not enrolled: any ID is a false positive; the ID box is not used.
  page().UserClick(pages::kIdEvalNotEnrolled);
  // Choosing "not enrolled" disables the ID box, so the typed 77 no longer applies.
  EXPECT_FALSE(page().Ctl(pages::kIdEvalId).Enabled());
  page().UserSelect(pages::kIdEvalPerTransaction, 0);
  page().UserSetText(pages::kIdEvalAttempts, "2");
  // Drops anything the setting changes sent, so that Start's option exchange begins clean.
  TakeSent();
  Start();
  for (std::uint32_t result : {1u, 2u}) {
    // Each attempt here sends Identify, and the test answers it without checking it again.
    TakeSent();
    Receive(kIdentify, result, 0, result == 1 ? identified("1001") : Bytes{});
    Receive(kGetProgress, 1, 50);
  }
  ASSERT_FALSE(run().Running());
  const eval::StandardFigures g = run().Figures();
  // With no enrolled ID, the one identified attempt out of two counts as a false positive.
  ASSERT_TRUE(g.fpir);
  EXPECT_EQ(g.fpir->events, 1u);
  EXPECT_EQ(g.fpir->trials, 2u);
  // The results list is refilled in place for the new run, so the reference taken earlier still
  // shows its rows.
  EXPECT_EQ(list.Cell(2, 1), "not enrolled");
  EXPECT_EQ(run().Conditions().id, "not enrolled");
}

TEST_F(Evaluation, CaptureRunKeepsEachImage) {
  const pages::CImageDlg& image = main->m_imageDlg;
  // The image size comes from the image page, so the blocks below match whatever size it holds.
  const auto pixels = static_cast<std::size_t>(image.m_imageWidth * image.m_imageHeight);
  const std::size_t block = 3720;
  // Index of the last 3720-byte block by ceiling division; for example, 7441 pixels would give
  // three blocks and a last index of 2.
  const std::uint32_t last = static_cast<std::uint32_t>((pixels + block - 1) / block - 1);
  Settings(eval::RunKind::Captures, "2");
  host.files.push_back({folder.string()});
  // With no folder chosen yet, ticking Keep images asks for one at once; the queued answer fills
  // the folder box.
  page().UserClick(pages::kIdEvalKeepImages);  // no folder yet: the folder dialog opens
  EXPECT_EQ(host.fileRequests.back().kind, ui::FileDialogKind::Folder);
  EXPECT_EQ(page().Ctl(pages::kIdEvalFolder).Text(), folder.string());
  page().UserSelect(pages::kIdEvalImageFormat, 1);  // BMP
  Start();
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetImage, 0, 0}}));
    clock.Advance(300);  // the finger arrives
    for (std::uint32_t b = 0; b <= last; ++b) {
      const std::size_t size = std::min(block, pixels - b * block);
      // The block index is packed above the last index, which fills the low byte. Each block's
      // bytes take their own value, so the blocks differ from one another.
      Receive(kGetImage, 1, b << 8 | last, Bytes(size, static_cast<std::uint8_t>(0x40 + b)));
      clock.Advance(100);
      const auto sent = TakeSent();
      ASSERT_EQ(sent.size(), 1u);
      // Every block but the last asks for the next one; after the last, the run asks for quality.
      EXPECT_EQ(sent[0].command, b < last ? kGetImage : kGetProgress);
    }
    Receive(kGetProgress, 1, 66);
  }
  EXPECT_FALSE(run().Running());
  ASSERT_EQ(run().Attempts().size(), 2u);
  // Capture time runs from the request to the first block, the 300 ms of finger arrival. Total
  // time runs to the last block, adding 100 ms per later block.
  EXPECT_FLOAT_EQ(run().Attempts()[0].captureMs, 300);
  EXPECT_FLOAT_EQ(run().Attempts()[0].totalMs, 300 + 100 * last);
  for (const char* name : {"left_thumb_00001.bmp", "left_thumb_00002.bmp"})
    EXPECT_EQ(std::filesystem::file_size(folder / name), 1078 + pixels) << name;
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(Evaluation, EnrolmentRegistersAndDeletesEachUser) {
  // Enrolment needs master rights, as the refusals test shows.
  main->m_master = 1;
  Settings(eval::RunKind::Enrolment, "2", "9000");
  Start();
  // IDs count up from the first ID, one per attempt.
  for (std::string id : {"9000", "9001"}) {
    auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Sent{kRegisterUser, 0, 0, 27}));
    EXPECT_EQ(std::string(sent[0].data.begin(), sent[0].data.begin() + 4), id);
    Receive(kRegisterUser, 1, 0);
    Receive(kGetProgress, 1, 70);
    // After the first scan's quality the run asks for progress and a second registration step.
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetProgress, 0, 0}, {kRegisterUser, 0, 1}}));
    Receive(kRegisterUser, 1, 4);  // stored: four users now
    Receive(kGetProgress, 1, 55);
    sent = TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    // Each enrolled ID is deleted again right after, so the module's user count returns to where
    // it was before that attempt.
    EXPECT_EQ(sent[1], (Sent{kDeleteUser, 0, 0, 11}));
    EXPECT_EQ(std::string(sent[1].data.begin(), sent[1].data.begin() + 4), id);
    Receive(kDeleteUser, 1, 3);
  }
  EXPECT_FALSE(run().Running());
  ASSERT_EQ(run().Attempts().size(), 2u);
  EXPECT_EQ(run().Attempts()[1].id, "9001");
  // The scans answered 70 and 55, and the attempt keeps the lower one.
  EXPECT_EQ(run().Attempts()[1].quality, 55);  // the poorer of its two scans
  EXPECT_EQ(run().Statistics().Successes(), 2u);
  EXPECT_TRUE(host.boxes.empty());
}

// Each bad setting must give exactly one box, start no run and send nothing.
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
  // The folder is never created, so the kept folder does not exist at Start.
  host.files.push_back({(folder / "nowhere").string()});
  page().UserClick(pages::kIdEvalKeepImages);
  host.boxes.clear();
  page().UserClick(pages::kIdEvalStart);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Please choose the folder for the images.");
}

TEST_F(Evaluation, GuardsWhileRunningAndStopKeepsWhatWasMeasured) {
  Settings(eval::RunKind::Genuine, "100", "1001");
  // The pause starts after each attempt's quality answer.
  page().UserSetText(pages::kIdEvalPause, "500");
  Start();
  TakeSent();
  Receive(kVerify, 1, 0);
  Receive(kGetProgress, 1, 80);
  // The pause: the next Verify goes out after 500 ms.
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetProgress, 0, 0}}));
  clock.Advance(500);
  // The pause ends only when the loop runs the timer that is due after the clock has moved.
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
  // Stop is disabled as soon as it is pressed, so a second press cannot happen while the run
  // waits.
  EXPECT_FALSE(page().Ctl(pages::kIdEvalStop).Enabled());
  // This answer belongs to the dropped attempt: it ends the run but adds no attempt.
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

TEST_F(Evaluation, UserActionAndWarmUpLeaveTheTimesAndTheCloseBoxStopsTheRunFirst) {
  Settings(eval::RunKind::Genuine, "10", "1001");
  // One warm-up attempt: the first attempt is flagged and left out of the times.
  page().UserSetText(pages::kIdEvalWarmUp, "1");
  Start();
  // Attempt 1 is warm-up; during attempt 2 a file dialog is opened from the menu (and
  // cancelled) while the module works; attempt 3 is plain.
  const struct {
    int ms;
    bool fileDialog;
  } attempts[] = {{300, false}, {4000, true}, {200, false}};
  for (const auto& a : attempts) {
    TakeSent();
    // Opening a file dialog while the module works marks the attempt in flight as a user action.
    if (a.fileDialog) main->RunCommand(app::Command::RecordSession);
    clock.Advance(a.ms);
    Receive(kVerify, 1, 0);
    Receive(kGetProgress, 1, 80);
  }
  ASSERT_EQ(host.fileRequests.size(), 1u);
  ASSERT_EQ(run().Attempts().size(), 3u);
  EXPECT_FALSE(run().Attempts()[0].userAction);
  EXPECT_TRUE(run().Attempts()[1].userAction);
  EXPECT_FALSE(run().Attempts()[2].userAction);
  const eval::StandardFigures f = run().Figures();
  EXPECT_EQ(f.warmUpAttempts, 1u);
  EXPECT_EQ(f.userActionAttempts, 1u);
  // Of the three times, only the third attempt's 200 ms is kept; the warm-up and the user-action
  // attempt are left out.
  EXPECT_EQ(f.totalMs.count, 1u);
  EXPECT_DOUBLE_EQ(f.totalMs.max, 200);
  EXPECT_EQ(f.fnmr->trials, 3u) << "left out of the times only";
  const std::vector<std::string> rows = Lines(page().CsvFileText());
  EXPECT_TRUE(rows[1].ends_with(",1,match,1,1,0,,,")) << rows[1];
  EXPECT_TRUE(rows[2].ends_with(",2,match,2,0,1,,,")) << rows[2];
  EXPECT_TRUE(rows[3].ends_with(",3,match,3,0,0,,,")) << rows[3];

  // The close box during attempt 4: the run stops before the question is asked, so the
  // box holds nothing up; answered No, the window stays and the attempt is dropped.
  bool stoppingAtBox = false;
  // Records, at the moment the box appears, whether the run is already stopping.
  host.onBox = [&](const auto&) { stoppingAtBox = run().Stopping(); };
  host.boxes.clear();
  // Attempt 4's Verify is in flight when the window is closed.
  EXPECT_EQ(TakeSent().back(), (Sent{kVerify, 0, 0, 11}));
  main->UserClose();
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, ui::LoadString(str::QuitDuringTransfer));
  EXPECT_TRUE(stoppingAtBox);
  EXPECT_EQ(main->StatusText(), ui::LoadString(str::EvalStopping));
  // The answer ends the run without adding attempt 4, and no further box follows.
  Receive(kVerify, 1, 0);
  EXPECT_FALSE(run().Running());
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(run().Attempts().size(), 3u);
  EXPECT_EQ(main->StatusText(), "Evaluation stopped after 3 attempts.");
  EXPECT_EQ(host.boxes.size(), 1u);
}

TEST_F(Evaluation, TheStatusRowCountsTheAttemptsAndItsCancelIsStop) {
  using Shown = app::CQuorvelDlg::Transfer;
  Settings(eval::RunKind::Genuine, "100", "1001");
  Start();
  EXPECT_EQ(main->BusyTransfer(), Shown::Evaluation);
  // The status counts the attempt in flight, so the first attempt shows as 1 of 100.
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
  // The bar position follows the attempt number in flight.
  EXPECT_EQ(main->Ctl(app::kIdBusyBar).Position(), 7);
  // A refusal said on the status line in place of a box stays readable for a while as
  // the attempts count on; the bar moves meanwhile.
  main->SelectTab(app::kTabMain);
  const auto attempt = [&](int ms) {
    TakeSent();
    clock.Advance(ms);
    Receive(kVerify, 1, 0);
    TakeSent();
    Receive(kGetProgress, 1, 80);
  };
  attempt(1000);
  // One second later the refusal is still shown, while the bar has moved to 8.
  EXPECT_EQ(main->StatusText(), ui::LoadString(str::StopEvaluation));
  EXPECT_EQ(main->Ctl(app::kIdBusyBar).Position(), 8);
  attempt(3000);
  // After three more seconds the attempt count is back; only its start is checked, because any
  // time left may follow.
  EXPECT_EQ(main->StatusText().rfind("Evaluation: 9 of 100 attempts", 0), 0u) << main->StatusText();
  // Cancel while the module works: nothing more is sent, the answer ends the run.
  main->UserClick(app::kIdBusyCancel);
  EXPECT_TRUE(run().Running());
  // Attempt 9's Verify went out when attempt 8 ended, before Cancel was pressed.
  EXPECT_TRUE(TakeSent().size() == 1u) << "the Verify of attempt 9, sent before the Cancel";
  Receive(kVerify, 2, 0);
  EXPECT_FALSE(run().Running());
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(main->BusyTransfer(), Shown::None);
  // The dropped ninth attempt leaves eight counted.
  EXPECT_EQ(main->StatusText(), "Evaluation stopped after 8 attempts.");
}

TEST_F(Evaluation, TheRunStartsWithoutThePageAndTellsItEachChange) {
  using Change = services::CEvaluationRun::Change;
  std::vector<Change> changes;
  // Forwards each change to the page, so the page's controls follow a run that was started without
  // it.
  run().SetObserver([&](Change c) {
    changes.push_back(c);
    page().OnRunChange(c);
  });
  services::EvaluationSettings settings;
  settings.kind = eval::RunKind::Genuine;
  settings.id = "1001";
  settings.total = 5;
  ASSERT_TRUE(run().Start(settings));
  // A second Start while the first run is going returns false and sends nothing more.
  EXPECT_FALSE(run().Start(settings)) << "one run at a time";
  AnswerOptions();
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
  // Exactly one change per step: the run started, Stop was asked for, and the run ended.
  EXPECT_EQ(changes, (std::vector<Change>{Change::Started, Change::Stopping, Change::Ended}));
  EXPECT_EQ(run().Attempts().size(), 1u);
  EXPECT_TRUE(page().Ctl(pages::kIdEvalStart).Enabled());
  // The results list shows one kept attempt out of the five planned.
  EXPECT_EQ(page().Ctl(pages::kIdEvalResults).Cell(1, 1), "1 of 5");
}

TEST_F(Evaluation, SilentModuleAndLostLineEndTheRun) {
  Settings(eval::RunKind::Genuine, "10", "1001");
  Start();
  TakeSent();
  // Waits the answer limit with no answer; the box gives that limit as 60 s.
  clock.Advance(services::kEvalAnswerLimitMs);
  loop.RunUntilIdle();
  EXPECT_FALSE(run().Running());
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "The module did not answer the attempt in 60 s; the evaluation stopped.");

  host.boxes.clear();
  // The second start reuses the settings already in the page.
  Start();
  TakeSent();
  Receive(kVerify, 1, 0);
  Receive(kGetProgress, 1, 80);
  // Losing the connection ends the run and keeps the attempt already measured.
  main->EndConnection();
  EXPECT_FALSE(run().Running());
  EXPECT_EQ(run().Attempts().size(), 1u);
  EXPECT_EQ(main->StatusText(), "The evaluation run ended with the connection after 1 attempts.");
}

}  // namespace

namespace {

// Command codes for setting an option and for reading and setting the level pair.
constexpr std::uint32_t kSetSystemOption = 0x4C;
constexpr std::uint32_t kSetSecurityLevel = 0x42;
constexpr std::uint32_t kGetSecurityLevel = 0x43;

// A sweep sets the level before each block and, stopped or refused, sets back the level it
// found; a module that sets both levels in one request keeps the one not swept.
TEST_F(Evaluation, SweepSetsEachLevelAndSetsTheFirstBack) {
  main->m_master = 1;
  Settings(eval::RunKind::Genuine, "2", "1001");
  // Two levels of two attempts each give four planned attempts.
  page().UserSetText(pages::kIdEvalLevels, "2,4");
  Start();
  ASSERT_TRUE(run().Running());
  EXPECT_EQ(run().PlannedCount(), 4u);
  // The level found, 5, was read with the matching options.
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kSetSystemOption, 0x30, 2}}));
  // The module acknowledges the set by echoing the option code in its data.
  Receive(kSetSystemOption, 1, 0, Bytes{0, 0, 0, 0x30});
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(TakeSent().at(0).command, kVerify);
    Receive(kVerify, 1, 0);
    EXPECT_EQ(TakeSent().at(0).command, kGetProgress);
    Receive(kGetProgress, 1, 60);
  }
  // The next level is set only after the current level's block of attempts ends.
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kSetSystemOption, 0x30, 4}}));
  Receive(kSetSystemOption, 1, 0, Bytes{0, 0, 0, 0x30});
  EXPECT_EQ(TakeSent().at(0).command, kVerify);
  EXPECT_EQ(run().CurrentLevel(), 4);
  // Stopped during an attempt: its answer ends the run, and level 5 goes back.
  page().UserClick(pages::kIdEvalStop);
  Receive(kVerify, 2, 0);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kSetSystemOption, 0x30, 5}}));
  // The run stays running until the level set back is acknowledged.
  EXPECT_TRUE(run().Running());
  Receive(kSetSystemOption, 1, 0, Bytes{0, 0, 0, 0x30});
  EXPECT_FALSE(run().Running());
  EXPECT_EQ(main->StatusText(), "Evaluation stopped after 2 attempts. The verification security level is back at 5.");
  // The second attempt ran in the first block, so it carries level 2.
  EXPECT_EQ(run().Attempts()[1].securityLevel, 2);
  EXPECT_TRUE(host.boxes.empty());

  // A level the module refuses ends the run with a box; nothing was changed, so nothing
  // is set back.
  Start();
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kSetSystemOption, 0x30, 2}}));
  // A result other than 1 ends the run before any attempt; the level was never changed, so it is
  // not set back.
  Receive(kSetSystemOption, 24, 0);
  EXPECT_FALSE(run().Running());
  EXPECT_TRUE(TakeSent().empty());
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text.rfind("Setting the verification security level to 2 failed: ", 0), 0u)
      << host.boxes[0].text;
  host.boxes.clear();

  // Family 2 before the option read: the level pair is read first, and each set carries
  // the identification level as it was.
  main->m_moduleFamily = 2;
  main->m_firmwareVersion = 0x130;
  page().UserClick(pages::kIdEvalStart);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetSecurityLevel, 0, 0}}));
  // The answer packs the verification level above the identification level: 5 and 6.
  Receive(kGetSecurityLevel, 1, 5u << 16 | 6u);
  // Each set keeps the identification level, 6, in the low half and changes only the upper half.
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kSetSecurityLevel, 0, 2u << 16 | 6u}}));
  Receive(kSetSecurityLevel, 1, 0);
  EXPECT_EQ(TakeSent().at(0).command, kVerify);
  page().UserClick(pages::kIdEvalStop);
  Receive(kVerify, 1, 0);
  // Stopping restores the pair that was read, 5 and 6.
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kSetSecurityLevel, 0, 5u << 16 | 6u}}));
  Receive(kSetSecurityLevel, 1, 0);
  EXPECT_FALSE(run().Running());
  EXPECT_TRUE(host.boxes.empty());
}

}  // namespace
