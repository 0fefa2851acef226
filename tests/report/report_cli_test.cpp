// quorvel-report run as a program: bad input refused with its file and line and exit
// status 2, several CSVs (and their summaries) made into one report whose figures are
// those of the CSVs, and, where headless Chromium is installed, the report rendered.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "eval/run_conditions.h"
#include "eval/standard_figures.h"
#include "report/xhtml_doc.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class ReportCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) /
          ("report_cli_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  Result Run(const std::vector<std::string>& args) const {
    std::string command = Quote(QUORVEL_REPORT_PATH);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " >" + Quote((dir / "stdout").string()) + " 2>" + Quote((dir / "stderr").string());
    const int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(dir / "stdout");
    r.err = Slurp(dir / "stderr");
    return r;
  }

  fs::path dir;
};

// A run of result codes as the Evaluation page saves it, with a security level per
// attempt appended as the later files have it.
std::string RunCsv(eval::RunKind kind, const std::vector<std::uint32_t>& results, const std::string& runId,
                   const std::vector<std::string>& levels) {
  eval::Policy policy;
  policy.kind = kind;
  policy.attemptsPerTransaction = 2;
  policy.warmUpAttempts = 1;
  std::vector<eval::AttemptRecord> attempts;
  for (std::size_t i = 0; i < results.size(); ++i) {
    eval::AttemptRecord a;
    a.wallMs = 1797472503123 + static_cast<std::int64_t>(i) * 1500;
    a.id = "3";
    a.result = results[i];
    a.quality = static_cast<std::int16_t>(30 + (i * 7) % 70);
    a.captureMs = 280.0f + static_cast<float>(i % 5);
    a.totalMs = 650.0f + static_cast<float>((i * 37) % 400);
    if (!levels.empty()) a.securityLevel = static_cast<std::int16_t>(std::stoi(levels[i % levels.size()]));
    attempts.push_back(a);
  }
  return eval::AttemptsCsv(attempts, policy, runId, "right index", [](std::uint32_t r) {
    return r == 1 ? std::string("Success") : "Code " + std::to_string(r);
  });
}

// Counts of the CSV's outcome column, read with a plain split (the test's CSVs quote no
// field).
std::map<std::string, int> Outcomes(const std::string& csv) {
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  std::map<std::string, int> counts;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, ',');) fields.push_back(f);
    ++counts[fields.at(11)];
  }
  return counts;
}

TEST_F(ReportCli, RefusesBadInputWithExitStatusTwo) {
  const std::string header = "time,run,id,finger,result,result_text,quality,capture_ms,total_ms\n";
  Write(dir / "bad.csv", header + "2026-12-17T01:55:03.123Z,genuine,1,f,one,ok,50,1,2\n");
  Write(dir / "good.csv", header + "2026-12-17T01:55:03.123Z,genuine,1,f,1,ok,50,1,2\n");
  Write(dir / "summary.csv", header + "2026-12-17T01:55:03.123Z,genuine,1,f,1,ok,50,1,2\n");
  Write(dir / "summary.txt", "run id: X\nthis line has no colon\n");
  const std::string bad = (dir / "bad.csv").string();
  const std::string good = (dir / "good.csv").string();
  const std::string missing = (dir / "missing.csv").string();
  const std::string out = (dir / "out.html").string();
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "quorvel-report: no CSV file given (see --help)\n"},
      {{"--frobnicate", good}, "quorvel-report: unknown option --frobnicate (see --help)\n"},
      {{good, "-o"}, "quorvel-report: -o needs a file name (see --help)\n"},
      {{"-o", out, good, missing}, "quorvel-report: " + missing + ": cannot be read: No such file or directory\n"},
      {{"-o", out, good, bad}, "quorvel-report: " + bad + " line 2: result \"one\" is not a result code\n"},
      {{"-o", out, (dir / "summary.csv").string()},
       "quorvel-report: " + (dir / "summary.txt").string() + " line 2: not a \"name: value\" line\n"},
      {{"-o", good, good}, "quorvel-report: the report " + good + " would replace its input " + good + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.message);
    EXPECT_FALSE(fs::exists(out));
  }
  EXPECT_EQ(Slurp(good), header + "2026-12-17T01:55:03.123Z,genuine,1,f,1,ok,50,1,2\n");

  // Help is no error; a report that cannot be written is status 1 and says why.
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("quorvel-report [-o REPORT.html] RUN.csv..."), std::string::npos);
  const Result unwritable = Run({"-o", (dir / "no" / "such" / "r.html").string(), good});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err, "quorvel-report: cannot write " + (dir / "no" / "such" / "r.html").string() +
                                ": No such file or directory\n");
}

TEST_F(ReportCli, MakesOneReportOfSeveralRunsWithTheirFigures) {
  // Day 1: genuine attempts at levels 3 and 5, saved with a summary. Day 2: impostor
  // attempts at the same levels, CSV alone.
  std::vector<std::uint32_t> genuineResults, impostorResults;
  for (int i = 0; i < 60; ++i) genuineResults.push_back(i % 9 == 0 ? 2 : (i % 13 == 0 ? 3 : 1));
  for (int i = 0; i < 80; ++i) impostorResults.push_back(i % 17 == 0 ? 1 : 2);
  const std::string genuine = RunCsv(eval::RunKind::Genuine, genuineResults, "20261217T015503Z-00a1b2", {"3", "5"});
  const std::string impostor = RunCsv(eval::RunKind::Impostor, impostorResults, "20261218T090000Z-00c3d4", {"3", "5"});
  Write(dir / "day1.csv", genuine);
  Write(dir / "day2.csv", impostor);
  eval::RunConditions conditions;
  conditions.runId = "20261217T015503Z-00a1b2";
  conditions.operatorName = "Ann <lab 2>";
  conditions.policy = "accept within up to 2 attempts";
  conditions.warmUp = "1";
  Write(dir / "day1.txt", eval::ConditionsText(conditions) + "\nattempts: 60\n");

  const std::string report = (dir / "both.html").string();
  const Result r = Run({"-o", report, (dir / "day1.csv").string(), (dir / "day2.csv").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "quorvel-report: wrote " + report + " (2 runs)\n");

  const std::string html = Slurp(report);
  const testsupport::XDoc doc = testsupport::ParseXhtml(html);
  ASSERT_EQ(doc.error, "");
  EXPECT_EQ(doc.All("script").size(), 0u);
  EXPECT_EQ(doc.With("class", "run").size(), 2u);
  EXPECT_EQ(doc.With("id", "comparison").size(), 1u);

  // The figures are those of the CSVs' own outcome columns.
  const auto g = Outcomes(genuine);
  const auto i = Outcomes(impostor);
  const auto row = [&](const char* figure, const char* run) -> std::pair<std::string, std::string> {
    for (const auto* n : doc.With("data-figure", figure))
      if (doc.Inside(n, doc.With("id", run).at(0)) && n->name == "tr")
        return {n->attrs.at("data-events"), n->attrs.at("data-trials")};
    return {};
  };
  EXPECT_EQ(row("fnmr", "run-1"),
            std::make_pair(std::to_string(g.at("non-match")), std::to_string(g.at("match") + g.at("non-match"))));
  EXPECT_EQ(row("fta", "run-1"), std::make_pair(std::to_string(g.at("fta")), std::string("60")));
  EXPECT_EQ(row("fmr", "run-2"),
            std::make_pair(std::to_string(i.at("match")), std::to_string(i.at("match") + i.at("non-match"))));
  // Transactions under the stated policy (2 attempts), the same as the tool counts them.
  // Transactions of the genuine run under the stated policy, counted from the CSV's
  // transaction column: those without a match.
  {
    std::istringstream in(genuine);
    std::string line;
    std::getline(in, line);
    std::map<std::string, bool> matched;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      for (std::string x; std::getline(ss, x, ',');) f.push_back(x);
      if (f.at(12).empty()) continue;
      matched[f[12]] = matched[f[12]] || f[11] == "match";
    }
    int rejected = 0;
    for (const auto& [t, m] : matched) rejected += !m;
    EXPECT_EQ(row("frr", "run-1"), std::make_pair(std::to_string(rejected), std::to_string(matched.size())));
  }
  EXPECT_EQ(doc.With("data-figure", "transactions").size(), 2u);

  // Conditions of day 1 from its summary (escaped, read back intact); day 2 has none.
  EXPECT_NE(doc.With("id", "run-1").at(0)->text.find("Ann <lab 2>"), std::string::npos);
  EXPECT_NE(doc.With("id", "run-1").at(0)->text.find("accept within up to 2 attempts"), std::string::npos);
  const auto absent = doc.With("data-conditions", "absent");
  ASSERT_EQ(absent.size(), 1u);
  EXPECT_TRUE(doc.Inside(absent[0], doc.With("id", "run-2").at(0)));

  // One operating point per level, from the genuine attempts of one day and the impostor
  // attempts of the other.
  const auto det = doc.With("id", "det");
  ASSERT_EQ(det.size(), 1u);
  EXPECT_EQ(doc.With("data-label", "level 3").size(), 1u);
  EXPECT_EQ(doc.With("data-label", "level 5").size(), 1u);
  int impostorMatchesAt3 = 0;
  for (std::size_t k = 0; k < impostorResults.size(); k += 2) impostorMatchesAt3 += impostorResults[k] == 1;
  const double fmr3 = std::stod(doc.With("data-label", "level 3").at(0)->attrs.at("data-fmr"));
  EXPECT_NEAR(fmr3, impostorMatchesAt3 / 40.0, 1e-8);

  // With no -o the report goes beside the first CSV.
  const Result beside = Run({(dir / "day2.csv").string()});
  ASSERT_EQ(beside.status, 0) << beside.err;
  EXPECT_TRUE(fs::exists(dir / "day2.html"));
}

TEST_F(ReportCli, ChromiumDrawsTheDetPlot) {
  const std::string chromium = QUORVEL_CHROMIUM_PATH;
  if (chromium.empty()) GTEST_SKIP() << "headless Chromium is not installed";
  std::vector<std::uint32_t> genuine(40, 1), impostor(40, 2);
  genuine[3] = 2;
  impostor[5] = 1;
  Write(dir / "g.csv", RunCsv(eval::RunKind::Genuine, genuine, "G", {"1", "2"}));
  Write(dir / "i.csv", RunCsv(eval::RunKind::Impostor, impostor, "I", {"1", "2"}));
  const std::string report = (dir / "r.html").string();
  ASSERT_EQ(Run({"-o", report, (dir / "g.csv").string(), (dir / "i.csv").string()}).status, 0);

  const std::string shot = (dir / "shot.png").string();
  const std::string command =
      Quote(chromium) +
      " --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir=" + Quote((dir / "profile").string()) +
      " --window-size=1200,1600 --screenshot=" + Quote(shot) + " " + Quote("file://" + report) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull());
  // The operating points' colour is used by the DET plot alone.
  int drawn = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      drawn += std::abs(c.red() - 0xb0) < 12 && std::abs(c.green() - 0x30) < 12 && std::abs(c.blue() - 0x2a) < 12;
    }
  EXPECT_GT(drawn, 50);
}

}  // namespace
