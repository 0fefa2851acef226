// The attempts CSV read back, and the report made of runs: well-formed, self-contained
// XHTML whose figures are those of the attempts, with hostile text escaped.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "eval/report_html.h"
#include "eval/standard_figures.h"
#include "files/attempts_csv.h"
#include "report/xhtml_doc.h"

namespace {

using eval::AttemptRecord;
using eval::RunKind;
using testsupport::ParseXhtml;
using testsupport::XDoc;

// Passed to AttemptsCsv as the result-text function. The reader returns these texts in
// resultTexts, as the check on code 3 shows.
std::string ResultText(std::uint32_t code) { return code == 1 ? "Success" : "Code " + std::to_string(code); }

// A run of the given result codes, one second apart, with qualities and times.
std::vector<AttemptRecord> Attempts(const std::vector<std::uint32_t>& results, const std::string& id = "7") {
  std::vector<AttemptRecord> run;
  for (std::size_t i = 0; i < results.size(); ++i) {
    AttemptRecord a;
    // Attempts are one second apart and the base has a millisecond part, so the time column must
    // keep milliseconds to round-trip.
    a.wallMs = 1797472503123 + static_cast<std::int64_t>(i) * 1000;
    a.id = id;
    a.result = results[i];
    // Result 3 gets quality -1 and a NaN capture time, which exercises the columns for absent
    // values.
    a.quality = results[i] == 3 ? -1 : static_cast<std::int16_t>(40 + i % 50);
    a.captureMs = results[i] == 3 ? std::nanf("") : 300.5f + static_cast<float>(i);
    a.totalMs = 700.0f + static_cast<float>(10 * i);
    // Only index 4 is flagged as user action. The report test leaves it out of the total-ms count
    // of 7.
    a.userAction = i == 4;
    run.push_back(a);
  }
  return run;
}

TEST(AttemptsCsvReader, ReadsBackWhatARunSaves) {
  eval::Policy policy;
  policy.kind = RunKind::Genuine;
  policy.attemptsPerTransaction = 3;
  policy.warmUpAttempts = 2;
  const auto attempts = Attempts({1, 2, 2, 2, 3, 1, 2, 1, 1, 2, 2});
  const std::string csv =
      eval::AttemptsCsv(attempts, policy, "20261217T151203Z-3fa9c1", "right, \"index\"", ResultText);

  std::vector<files::AttemptsRun> runs;
  std::string error;
  ASSERT_TRUE(files::ParseAttemptsCsv(csv, "run.csv", runs, error)) << error;
  ASSERT_EQ(runs.size(), 1u);
  const files::AttemptsRun& run = runs[0];
  EXPECT_EQ(run.runId, "20261217T151203Z-3fa9c1");
  EXPECT_EQ(run.kind, RunKind::Genuine);
  EXPECT_EQ(run.fingerLabel, "right, \"index\"");
  EXPECT_EQ(run.resultTexts.at(3), "Code 3");
  ASSERT_EQ(run.attempts.size(), attempts.size());
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run.attempts[i].wallMs, attempts[i].wallMs);
    EXPECT_EQ(run.attempts[i].id, attempts[i].id);
    EXPECT_EQ(run.attempts[i].result, attempts[i].result);
    EXPECT_EQ(run.attempts[i].quality, attempts[i].quality);
    // NaN never compares equal, so absence is compared first and values only where present.
    EXPECT_EQ(std::isnan(run.attempts[i].captureMs), std::isnan(attempts[i].captureMs));
    if (!std::isnan(attempts[i].captureMs)) {
      EXPECT_FLOAT_EQ(run.attempts[i].captureMs, attempts[i].captureMs);
    }
    EXPECT_FLOAT_EQ(run.attempts[i].totalMs, attempts[i].totalMs);
    EXPECT_EQ(run.attempts[i].userAction, attempts[i].userAction);
  }
  // The policy comes back from the file's own columns, so the figures are the run's.
  const eval::Policy back = files::PolicyOf(run, {});
  EXPECT_EQ(back.attemptsPerTransaction, 3);
  EXPECT_EQ(back.warmUpAttempts, 2u);
  const auto a = eval::Compute(attempts, policy);
  const auto b = eval::Compute(run.attempts, back);
  EXPECT_EQ(b.frr->events, a.frr->events);
  EXPECT_EQ(b.transactions, a.transactions);
  EXPECT_EQ(b.totalMs.count, a.totalMs.count);
  // Stated conditions win over what the columns suggest.
  const eval::Policy stated =
      files::PolicyOf(run, {{"decision policy", "accept within up to 5 attempts"}, {"warm-up attempts", "0"}});
  EXPECT_EQ(stated.attemptsPerTransaction, 5);
  EXPECT_EQ(stated.warmUpAttempts, 0u);
}

// A crew identification swept over two levels: subjects, fingers, levels and each
// finger's expected ID come back, so the figures of the file are the run's.
TEST(AttemptsCsvReader, ReadsBackACrewSweep) {
  files::Crew crew;
  // Ana's two fingers both hold the expected ID "77". Ben's finger holds none, so his attempts are
  // checked as the unenrolled kind.
  crew.subjects = {{"Ana", {{"right index", std::string("77"), {}, 2}, {"left index", std::string("77"), {}, 3}}},
                   {"Ben", {{"left thumb", {}, {}, 4}}}};
  eval::Policy policy;
  policy.kind = RunKind::Identification;
  // The expected ID is looked up by the attempt's subject and finger indexes in the crew.
  policy.expectedIdOf = [&crew](const eval::AttemptRecord& a) {
    return crew.subjects[static_cast<std::size_t>(a.subject)].fingers[static_cast<std::size_t>(a.finger)].enrolledId;
  };
  auto attempts = Attempts({1, 2, 1, 1, 2, 1});
  const std::int32_t subject[] = {0, 0, 1, 0, 0, 1};
  const std::int16_t finger[] = {0, 1, 0, 0, 1, 0};
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    attempts[i].subject = subject[i];
    attempts[i].finger = finger[i];
    // The first three attempts are at level 4 and the last three at level 6, giving the two levels
    // of the sweep.
    attempts[i].securityLevel = i < 3 ? 4 : 6;
    // Matches return "77", except attempt 2 (Ben), which returns "78". Non-matches return no ID.
    attempts[i].id = attempts[i].result == 1 ? (subject[i] == 1 && i == 2 ? "78" : "77") : "";
  }
  const std::string csv = eval::AttemptsCsv(attempts, policy, "R", "", ResultText, &crew);
  std::vector<files::AttemptsRun> runs;
  std::string error;
  ASSERT_TRUE(files::ParseAttemptsCsv(csv, "crew.csv", runs, error)) << error;
  const files::AttemptsRun& run = runs.at(0);
  // Subject indexes come back as the crew's names, one entry per attempt in file order.
  ASSERT_EQ(run.subjects, (std::vector<std::string>{"Ana", "Ana", "Ben", "Ana", "Ana", "Ben"}));
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run.attempts[i].subject, subject[i]);
    EXPECT_EQ(run.attempts[i].finger, finger[i]);
    EXPECT_EQ(run.attempts[i].securityLevel, attempts[i].securityLevel);
  }
  const eval::Policy back = files::PolicyOf(run, {});
  const auto a = eval::Compute(attempts, policy);
  const auto b = eval::Compute(run.attempts, back);
  ASSERT_TRUE(b.fnir && b.fpir);
  EXPECT_EQ(b.fnir->events, a.fnir->events);
  // Ana made attempts 0, 1, 3 and 4, so FNIR has 4 trials. Ben, who has no enrolled ID, made
  // attempts 2 and 5, giving FPIR's 2 trials.
  EXPECT_EQ(b.fnir->trials, 4u);
  EXPECT_EQ(b.fpir->events, a.fpir->events);
  EXPECT_EQ(b.fpir->trials, 2u);

  // A level that is not a number is refused with its line.
  std::string bad = csv;
  bad.replace(bad.find(",Ana,4,"), 7, ",Ana,x,");
  EXPECT_FALSE(files::ParseAttemptsCsv(bad, "crew.csv", runs, error));
  EXPECT_NE(error.find("crew.csv line 2: security_level \"x\" is not a number from 0 to 255"), std::string::npos)
      << error;
}

TEST(AttemptsCsvReader, TakesColumnsByNameInOldAndNewFiles) {
  // The oldest files: nine columns, here with CRLF, a byte order mark and a quoted label
  // holding a line break; no run_id, so one run.
  const std::string old =
      "\xEF\xBB\xBFtime,run,id,finger,result,result_text,quality,capture_ms,total_ms\r\n"
      "2026-12-17T01:55:03.123Z,identification,12,\"left\r\nthumb\",1,Success,55,301.5,720.0\r\n"
      "2026-12-17T01:55:04Z,identification,,\"left\r\nthumb\",2,\"Not \"\"found\"\"\",,,\r\n";
  std::vector<files::AttemptsRun> runs;
  std::string error;
  ASSERT_TRUE(files::ParseAttemptsCsv(old, "old.csv", runs, error)) << error;
  ASSERT_EQ(runs.size(), 1u);
  // The CR LF inside the quoted label is kept as part of the label, not taken as a record end.
  EXPECT_EQ(runs[0].fingerLabel, "left\r\nthumb");
  ASSERT_EQ(runs[0].attempts.size(), 2u);
  // A time with no fraction reads as a whole second: 877 ms after the first row's 03.123.
  EXPECT_EQ(runs[0].attempts[1].wallMs, 1797472504000);
  // Empty fields read as absent: quality -1 and total time NaN.
  EXPECT_EQ(runs[0].attempts[1].quality, -1);
  EXPECT_TRUE(std::isnan(runs[0].attempts[1].totalMs));
  // Doubled quotes inside a quoted field are read back as single quotes.
  EXPECT_EQ(runs[0].resultTexts.at(2), "Not \"found\"");
  // The file has no transaction column, so no transactions are read.
  EXPECT_TRUE(runs[0].transactions.empty());

  // A later file: columns in another order, unknown ones, subjects and levels, two runs
  // interleaved.
  const std::string later =
      "run_id,security_level,result,time,extra,run,id,finger,result_text,quality,capture_ms,total_ms,subject\n"
      "A,3,1,2026-12-17T01:55:03.123Z,x,genuine,1,f,ok,50,1,2,s1\n"
      "B,3,2,2026-12-17T01:55:04.123Z,y,impostor,2,f,no,50,1,2,s2\n"
      "A,5,2,2026-12-17T01:55:05.123Z,z,genuine,1,f,no,50,1,2,s1\n";
  ASSERT_TRUE(files::ParseAttemptsCsv(later, "later.csv", runs, error)) << error;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].runId, "A");
  EXPECT_EQ(runs[0].attempts.size(), 2u);
  // Security levels and subjects are kept per attempt, in file order within the run.
  EXPECT_EQ(runs[0].securityLevels, (std::vector<std::string>{"3", "5"}));
  EXPECT_EQ(runs[0].subjects, (std::vector<std::string>{"s1", "s1"}));
  EXPECT_EQ(runs[1].kind, RunKind::Impostor);
  EXPECT_EQ(runs[1].firstLine, 3u);
}

TEST(AttemptsCsvReader, NamesTheLineAndTheFaultOfBadInput) {
  // This header has 11 columns, which is the count the short-row message names.
  const std::string header = "time,run,id,finger,result,result_text,quality,capture_ms,total_ms,run_id,warm_up\n";
  const std::string good = "2026-12-17T01:55:03.123Z,genuine,1,f,1,ok,50,1.5,2.5,R,0\n";
  // Each message is matched as a substring of the error. For example, 99999999999 is larger than a
  // 32-bit result code can hold, and the mixed-kind case must name the earlier line of the same
  // run_id.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "f.csv: empty, no header line"},
      {header, "f.csv: no attempts after the header"},
      {"time,run,id,result\n" + good, "f.csv line 1: the header has no column \"finger\""},
      {header + good + "2026-12-17T01:55:03.123Z,genuine,1\n", "f.csv line 3: 3 fields, the header has 11"},
      {header + "2026-13-17T01:55:03.123Z,genuine,1,f,1,ok,50,1,2,R,0\n", "f.csv line 2: time \"2026-13-17T"},
      {header + "yesterday,genuine,1,f,1,ok,50,1,2,R,0\n", "f.csv line 2: time \"yesterday\" is not a UTC time"},
      {header + "2026-12-17T01:55:03.123Z,sideways,1,f,1,ok,50,1,2,R,0\n", "line 2: run \"sideways\" is not one of"},
      {header + "2026-12-17T01:55:03.123Z,genuine,1,f,-1,ok,50,1,2,R,0\n", "line 2: result \"-1\" is not a result"},
      {header + "2026-12-17T01:55:03.123Z,genuine,1,f,99999999999,ok,50,1,2,R,0\n", "result \"99999999999\""},
      {header + "2026-12-17T01:55:03.123Z,genuine,1,f,1,ok,101,1,2,R,0\n", "line 2: quality \"101\" is not"},
      {header + "2026-12-17T01:55:03.123Z,genuine,1,f,1,ok,50,-3,2,R,0\n", "line 2: capture_ms \"-3\" is not"},
      {header + "2026-12-17T01:55:03.123Z,genuine,1,f,1,ok,50,1,nan,R,0\n", "line 2: total_ms \"nan\" is not"},
      {header + "2026-12-17T01:55:03.123Z,genuine,1,f,1,ok,50,1,2,R,yes\n", "line 2: warm_up \"yes\" is not 0 or 1"},
      {header + good + "2026-12-17T01:55:03.123Z,impostor,1,f,1,ok,50,1,2,R,0\n",
       "line 3: run \"impostor\" differs from \"genuine\" of the run's earlier attempts (line 2)"},
      {header + good + "2026-12-17T01:55:03.123Z,genuine,1,\"f,1,ok\n", "line 3: a quoted field is not closed"},
      {header + "2026-12-17T01:55:03.123Z,genuine,1,\"f\"x,1,ok,50,1,2,R,0\n", "line 2: text after the closing"},
      {header + "2026-12-17T01:55:03.123Z,genuine,1,f\"x,1,ok,50,1,2,R,0\n", "line 2: a quote inside a field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<files::AttemptsRun> runs;
    std::string error;
    EXPECT_FALSE(files::ParseAttemptsCsv(c.text, "f.csv", runs, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // A failed parse leaves no runs, even when earlier lines of the file were valid.
    EXPECT_TRUE(runs.empty());
  }
}

TEST(AttemptsCsvReader, RefusesMissingAndOversizedFiles) {
  std::vector<files::AttemptsRun> runs;
  std::string error;
  EXPECT_FALSE(files::ReadAttemptsCsv("/nonexistent/run.csv", runs, error));
  // The reason after the path is the system's error text for the failed open.
  EXPECT_EQ(error, "/nonexistent/run.csv: cannot be read: No such file or directory");

  const std::string big = ::testing::TempDir() + "big_attempts.csv";
  {
    std::FILE* f = std::fopen(big.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // The size limit is checked before any reading, so a file one byte over is refused.
  std::filesystem::resize_file(big, files::kMaxAttemptsCsvBytes + 1);  // sparse: no disk used
  EXPECT_FALSE(files::ReadAttemptsCsv(big, runs, error));
  EXPECT_EQ(error, big + ": larger than 64 MB, refused");
  std::filesystem::remove(big);

  // A directory is refused before it is read, with "not a file" in the message.
  EXPECT_FALSE(files::ReadAttemptsCsv(::testing::TempDir(), runs, error));
  EXPECT_NE(error.find("not a file"), std::string::npos);
}

TEST(ReportHtml, NormalQuantileMatchesKnownValues) {
  const struct {
    double p, z;
  } known[] = {{0.5, 0.0},
               {0.975, 1.959963984540054},
               {0.001, -3.090232306167813},
               {0.01, -2.326347874040841},
               {1e-6, -4.753424308822899},
               {1 - 1e-6, 4.753424308822899},  // p itself is rounded here: ~1e-11 in z
               {0.3, -0.5244005127080407}};
  // Above 0.99 the tolerance is looser, because 1 - 1e-6 is itself rounded when it is stored as a
  // double.
  for (const auto& k : known) EXPECT_NEAR(eval::NormalQuantile(k.p), k.z, k.p > 0.99 ? 1e-10 : 1e-12) << k.p;
  // The ends of the range give infinities rather than an error.
  EXPECT_EQ(eval::NormalQuantile(0), -INFINITY);
  EXPECT_EQ(eval::NormalQuantile(1), INFINITY);
}

// Checks that hold for every report: well-formed XHTML that reaches nothing outside.
void ExpectSelfContained(const std::string& html, const XDoc& doc) {
  // An ASSERT here returns only from this helper, and the calling test goes on.
  ASSERT_EQ(doc.error, "");
  EXPECT_TRUE(doc.doctype);
  // The first "<!DOCTYPE" in the text must be the HTML one.
  EXPECT_EQ(html.find("<!DOCTYPE html>"), html.find("<!DOCTYPE"));
  ASSERT_FALSE(doc.nodes.empty());
  EXPECT_EQ(doc.nodes[0].name, "html");
  EXPECT_EQ(doc.nodes[0].ns, "http://www.w3.org/1999/xhtml");
  EXPECT_EQ(doc.With("charset", "UTF-8").size(), 1u);
  // None of these elements may appear, since each can load or run content.
  for (const char* banned : {"script", "link", "img", "iframe", "object", "embed", "image", "use", "foreignObject"})
    EXPECT_TRUE(doc.All(banned).empty()) << banned;
  for (const auto& n : doc.nodes) {
    for (const auto& [name, value] : n.attrs) {
      // rfind("on", 0) == 0 means the name starts with "on", so event-handler attributes are
      // barred.
      EXPECT_NE(name.rfind("on", 0), 0u) << name;
      if (name == "href" || name == "xlink:href") {
        // Links may only point to fragments within the document itself.
        EXPECT_EQ(value.rfind("#", 0), 0u) << value;
      }
      EXPECT_NE(name, "src");
    }
  }
  for (const auto* style : doc.All("style")) {
    EXPECT_EQ(style->text.find("url("), std::string::npos);
    EXPECT_EQ(style->text.find("@import"), std::string::npos);
  }
}

// Returns the first node with this data-figure inside the first element with the section id. It
// returns nullptr if there is no such section or no such figure.
const testsupport::XNode* Figure(const XDoc& doc, const std::string& section, const std::string& figure) {
  const auto sections = doc.With("id", section);
  if (sections.empty()) return nullptr;
  for (const auto* n : doc.With("data-figure", figure))
    if (doc.Inside(n, sections[0])) return n;
  return nullptr;
}

TEST(ReportHtml, ShowsTheFiguresOfEachRunWithItsChartsAndNotes) {
  eval::ReportInput input;
  input.generated = "made for a test";
  eval::ReportRun genuine;
  genuine.title = "genuine.csv";
  genuine.conditions = {{"run id", "R1"}, {"operator", "Ann"}};
  // One result 3 leaves 9 comparisons: six 1s and two 2s after it, plus the 1s before it.
  genuine.attempts = Attempts({1, 2, 1, 3, 1, 1, 2, 1, 1, 1});
  genuine.policy.kind = RunKind::Genuine;
  genuine.policy.warmUpAttempts = 1;
  genuine.resultTexts = {{1, "Success"}, {2, "Not matched"}, {3, "No finger"}};
  // s1 holds indexes 0, 1, 4 and 7, with results 1, 2, 1 and 1. Index 5 has the empty subject.
  genuine.subjects =
      eval::SubjectRowsOf(genuine.attempts, {"s1", "s1", "s2", "s2", "s1", "", "s2", "s1", "s2", "s2"}, genuine.policy);
  eval::ReportRun ident;
  ident.title = "ident.csv";
  ident.attempts = Attempts({1, 1, 2, 1}, "12");
  // Attempts 0 and 1 return the expected "12". Attempt 3's "40" is a wrong ID.
  ident.attempts[3].id = "40";
  ident.policy.kind = RunKind::Identification;
  ident.policy.expectedId = "12";
  input.runs = {genuine, ident};
  // This note must appear in the methods section, as checked below with "plain Wilson".
  input.notes = {"Subject intervals: plain Wilson."};

  const std::string html = eval::ReportHtml(input);
  const XDoc doc = ParseXhtml(html);
  ExpectSelfContained(html, doc);

  // Genuine: 10 attempts, 1 failure to acquire (result 3), 2 non-matches of 9 comparisons.
  const auto* fta = Figure(doc, "run-1", "fta");
  ASSERT_NE(fta, nullptr);
  EXPECT_EQ(fta->attrs.at("data-events"), "1");
  EXPECT_EQ(fta->attrs.at("data-trials"), "10");
  const auto* fnmr = Figure(doc, "run-1", "fnmr");
  ASSERT_NE(fnmr, nullptr);
  EXPECT_EQ(fnmr->attrs.at("data-events"), "2");
  EXPECT_EQ(fnmr->attrs.at("data-trials"), "9");
  EXPECT_NE(fnmr->text.find("22.22 % (2 of 9)"), std::string::npos) << fnmr->text;
  // Times: 9 comparisons, less the warm-up attempt and the one with user action (index 4).
  EXPECT_EQ(Figure(doc, "run-1", "total-ms")->attrs.at("data-count"), "7");
  // Identification: ID 12 expected; one miss (2) and one wrong ID (40) of 4 transactions.
  const auto* fnir = Figure(doc, "run-2", "fnir");
  ASSERT_NE(fnir, nullptr);
  EXPECT_EQ(fnir->attrs.at("data-events"), "2");
  EXPECT_EQ(fnir->attrs.at("data-trials"), "4");

  // Conditions where saved, a plain statement where not.
  EXPECT_NE(doc.With("id", "run-1")[0]->text.find("Ann"), std::string::npos);
  // Only the identification run lacks saved conditions.
  EXPECT_EQ(doc.With("data-conditions", "absent").size(), 1u);
  EXPECT_TRUE(doc.Inside(doc.With("data-conditions", "absent")[0], doc.With("id", "run-2")[0]));

  // Per subject: s1 has 4 attempts with 1 non-match; the empty subject is "(none)".
  const auto s1 = doc.With("data-subject", "s1");
  ASSERT_EQ(s1.size(), 1u);
  EXPECT_NE(s1[0]->text.find("25.00 % (1 of 4)"), std::string::npos) << s1[0]->text;
  EXPECT_EQ(doc.With("data-subject", "(none)").size(), 1u);

  // Side by side: one row per run; each run has its three charts as SVG.
  EXPECT_EQ(doc.With("id", "comparison").size(), 1u);
  // Each run gets one comparison row, keyed by its 1-based number.
  EXPECT_EQ(doc.With("data-run", "2").size(), 1u);
  for (const char* chart : {"run1-quality", "run1-times", "run1-outcome", "run2-quality"}) {
    const auto svg = doc.With("id", chart);
    ASSERT_EQ(svg.size(), 1u) << chart;
    EXPECT_EQ(svg[0]->ns, "http://www.w3.org/2000/svg");
  }
  // Quality bars hold every attempt that gave a quality.
  int bars = 0;
  for (const auto* rect : doc.All("rect"))
    if (doc.Inside(rect, doc.With("id", "run1-quality")[0]) && rect->attrs.count("data-count"))
      bars += std::stoi(rect->attrs.at("data-count"));
  // 9 of the 10 attempts gave a quality. The one with result 3 has -1.
  EXPECT_EQ(bars, 9);
  const auto methods = doc.With("id", "methods");
  ASSERT_EQ(methods.size(), 1u);
  for (const char* note : {"Wilson", "rule-of-three", "Decision policy", "warm-up", "type 7", "plain Wilson"})
    EXPECT_NE(methods[0]->text.find(note), std::string::npos) << note;
  // No operating points were given, so the report must not draw a DET plot.
  EXPECT_TRUE(doc.With("id", "det").empty());  // no operating points, no plot
}

TEST(ReportHtml, EscapesHostileTextAndBrokenBytes) {
  // The string holds markup, an ampersand, both kinds of quote, a CDATA end and a comment start.
  const std::string hostile = "<script>alert(1)</script> & \"q\" 'a' ]]> <!--";
  eval::ReportInput input;
  input.title = hostile;
  // \x01 is a control character and \xff is not valid UTF-8. Each one must become one U+FFFD.
  input.generated = hostile + "\x01\xff";
  eval::ReportRun run;
  run.title = hostile;
  run.conditions = {{hostile, hostile}};
  run.attempts = Attempts({1, 2});
  run.policy.kind = RunKind::Genuine;
  run.resultTexts = {{2, hostile}};
  run.subjects = {{hostile, hostile, 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  input.runs = {run};
  // Puts the hostile text in the DET label and in the plot title as well.
  input.det = {{hostile, eval::MakeProportion(1, 10), eval::MakeProportion(2, 10)}};
  input.detTitle = hostile;
  input.notes = {hostile};

  const std::string html = eval::ReportHtml(input);
  const XDoc doc = ParseXhtml(html);
  ExpectSelfContained(html, doc);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // The title parses back to exactly the hostile text, so the escaping loses nothing.
  EXPECT_EQ(doc.All("title")[0]->text, hostile);
  EXPECT_EQ(doc.With("data-subject", hostile).size(), 1u);
  EXPECT_EQ(doc.With("data-label", hostile).size(), 1u);
  // The control character and the stray byte became U+FFFD.
  EXPECT_NE(html.find(eval::XmlEscape(hostile) + "\xEF\xBF\xBD\xEF\xBF\xBD"), std::string::npos);
  // The overlong \xC0\x80 becomes two replacement characters and the encoded surrogate
  // \xED\xA0\x80 becomes three, one per byte.
  EXPECT_EQ(eval::XmlEscape("a\xC0\x80z\xED\xA0\x80"),
            "a\xEF\xBF\xBD\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // Valid multi-byte UTF-8, including a 4-byte sequence, passes through unchanged.
  EXPECT_EQ(eval::XmlEscape("Grüße \xF0\x9F\x91\x8D"), "Grüße \xF0\x9F\x91\x8D");
}

TEST(ReportHtml, DetPlotsOperatingPointsOnNormalDeviateAxes) {
  eval::ReportInput input;
  // Points are listed out of level order. The first proportion is FMR (x) and the second is FNMR
  // (y). Level 3's FMR is 0 of 600.
  input.det = {
      {"level 1", eval::MakeProportion(5, 100), eval::MakeProportion(1, 100)},
      {"level 3", eval::MakeProportion(0, 600), eval::MakeProportion(4, 100)},
      {"level 2", eval::MakeProportion(2, 200), eval::MakeProportion(2, 100)},
  };
  const std::string html = eval::ReportHtml(input);
  const XDoc doc = ParseXhtml(html);
  ExpectSelfContained(html, doc);
  const auto det = doc.With("id", "det");
  ASSERT_EQ(det.size(), 1u);
  EXPECT_EQ(det[0]->ns, "http://www.w3.org/2000/svg");
  for (const char* tick : {"0.1 %", "1 %", "10 %"}) EXPECT_NE(det[0]->text.find(tick), std::string::npos) << tick;

  // Points are where their rates put them on the probit scale: x grows with FMR, y falls
  // with FNMR, and the spacing follows the normal quantile, not the rate.
  std::map<std::string, std::pair<double, double>> at;
  for (const auto& n : doc.nodes) {
    if (n.name != "circle") continue;
    // Each circle's parent group carries the point's data-label.
    const auto& g = doc.nodes[n.parent];
    at[g.attrs.at("data-label")] = {std::stod(n.attrs.at("cx")), std::stod(n.attrs.at("cy"))};
  }
  ASSERT_EQ(at.size(), 3u);
  EXPECT_LT(at["level 3"].first, at["level 2"].first);
  EXPECT_LT(at["level 2"].first, at["level 1"].first);
  EXPECT_GT(at["level 1"].second, at["level 2"].second);  // lower FNMR is lower on the page
  // Pixels per unit of z, taken from the spacing of levels 1 and 2 at FMR 5 % and 1 %. The spacing
  // of levels 2 and 3 is then predicted with level 3 at 0.5 %, within 0.2 px.
  const double perZ =
      (at["level 1"].first - at["level 2"].first) / (eval::NormalQuantile(0.05) - eval::NormalQuantile(0.01));
  EXPECT_NEAR(at["level 2"].first - at["level 3"].first,
              perZ * (eval::NormalQuantile(0.01) - eval::NormalQuantile(0.005)), 0.2);

  // The zero-error rate is drawn at its rule-of-three bound 3/600 = 0.5 %, open, with a note.
  const auto zero = doc.With("data-label", "level 3");
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_EQ(zero[0]->attrs.at("class"), "point zero");
  // The bound 3 / 600 is written with eight decimals.
  EXPECT_EQ(zero[0]->attrs.at("data-fmr"), "0.00500000");
  for (const auto& n : doc.nodes) {
    if (n.name == "circle") {
      // Only the zero-error point is drawn open (fill none). Every other circle is filled.
      EXPECT_EQ(n.attrs.at("fill") == "none", doc.nodes[n.parent].attrs.at("data-label") == "level 3");
    }
  }
  EXPECT_EQ(doc.With("id", "det-zero-note").size(), 1u);
  // The table lists every point with its counts.
  EXPECT_NE(doc.With("data-point", "level 3")[0]->text.find("0.00 % (0 of 600)"), std::string::npos);
}

}  // namespace
