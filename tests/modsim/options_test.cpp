// quorvel-modsim's command line: the user database and the device password.

#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace modsim {
namespace {

// Builds the comparison string for one user: the ID, "master" or "user", the finger slots from
// SlotsText, and then " pw=" with the password only when there is one. The cases show slots joined
// by '+', so user 1001 with fingers 1 and 2 and password secret reads "1001 user 1+2 pw=secret".
std::string Describe(const User& u) {
  return u.id + (u.master ? " master " : " user ") + SlotsText(u.fingers) +
         (u.password.empty() ? "" : " pw=" + u.password);
}

// A fresh SimOptions is parsed for each case, and the users are compared in database order. A bare
// count N gives IDs 1 to N, and user k gets finger k.
TEST(SimOptions, UserListsBecomeTheDatabase) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> users;
  };
  // Counted masters carry on the numbering after the users. With --masters 2 --users 1, user 1
  // comes first and the masters are 2 and 3. Product 54 takes 10-character IDs, while 0x3030 takes
  // at most 9.
  const Case cases[] = {
      {{"--users", "3"}, {"1 user 1", "2 user 2", "3 user 3"}},
      {{"--users", "0"}, {}},
      {{"--users", "1001:1+2:secret,1002:3", "--masters", "9:7:boss"},
       {"1001 user 1+2 pw=secret", "1002 user 3", "9 master 7 pw=boss"}},
      // Counted masters follow the users, whichever option comes first.
      {{"--masters", "2", "--users", "1"}, {"1 user 1", "2 master 2", "3 master 3"}},
      // The ID length is the product's, even when --product comes last.
      {{"--users", "ABCDEFGHIJ:4", "--product", "54"}, {"ABCDEFGHIJ user 4"}},
      {{"--users", "ABCDEFGHI:4", "--product", "0x3030"}, {"ABCDEFGHI user 4"}},
      // Ranges of IDs, user k with finger k, alone or among entries.
      {{"--users", "3-5", "--masters", "9001-9002"},
       {"3 user 3", "4 user 4", "5 user 5", "9001 master 9001", "9002 master 9002"}},
      {{"--users", "7-7,1:2:pw"}, {"7 user 7", "1 user 2 pw=pw"}},
  };
  for (const Case& c : cases) {
    SimOptions o;
    std::string error;
    // c.args[1] labels the failure, so every case needs at least two arguments.
    ASSERT_TRUE(ParseSimOptions(c.args, o, error)) << c.args[1] << ": " << error;
    std::vector<std::string> got;
    for (const User& u : o.config.users) got.push_back(Describe(u));
    EXPECT_EQ(got, c.users) << c.args[1];
  }
  // A 15-character device password is the longest accepted; a 16-character one is refused further
  // down. The default capacity is 1000.
  SimOptions o;
  std::string error;
  ASSERT_TRUE(ParseSimOptions({"--device-password", "fifteen-chars-x"}, o, error)) << error;
  EXPECT_EQ(o.config.devicePassword, "fifteen-chars-x");
  EXPECT_EQ(o.config.capacity, 1000u);
  // o is reused and its capacity is overwritten. Two users plus one master fill a capacity of 3
  // exactly, while the refused case puts 4 into 3.
  ASSERT_TRUE(ParseSimOptions({"--capacity", "3", "--users", "2", "--masters", "1"}, o, error)) << error;
  EXPECT_EQ(o.config.capacity, 3u);
  // Without --capacity, 4 templates per user leave room for half as many users.
  for (const auto& [templates, capacity] : {std::pair{"4", 500u}, std::pair{"2", 1000u}}) {
    // A fresh SimOptions for each template count, so no capacity carries over from an earlier
    // parse.
    SimOptions t;
    ASSERT_TRUE(ParseSimOptions({"--templates", templates}, t, error)) << error;
    EXPECT_EQ(t.config.capacity, capacity) << templates;
  }
  // Without --capacity the database holds at least the users given.
  SimOptions many;
  // 5000 users and 3 masters make 5003, more than the default 1000, so the capacity grows to
  // exactly that count.
  ASSERT_TRUE(ParseSimOptions({"--users", "1-5000", "--masters", "9001-9003"}, many, error)) << error;
  EXPECT_EQ(many.config.users.size(), 5003u);
  EXPECT_EQ(many.config.capacity, 5003u);
  SimOptions given;
  // An explicit --capacity wins over the capacity derived from --templates, even though
  // --templates comes first.
  ASSERT_TRUE(ParseSimOptions({"--templates", "4", "--capacity", "700"}, given, error)) << error;
  EXPECT_EQ(given.config.capacity, 700u);
}

// The defaults are log kind 2, no preset logs and a log page of 64. The limits show up in the bad
// list: 20000 logs and a page of 2340 are the highest accepted values.
TEST(SimOptions, LogSettings) {
  SimOptions defaults;
  std::string error;
  ASSERT_TRUE(ParseSimOptions({}, defaults, error)) << error;
  EXPECT_EQ(defaults.config.logKind, 2);
  EXPECT_EQ(defaults.config.presetLogs, 0u);
  EXPECT_EQ(defaults.config.logPage, 64u);
  SimOptions o;
  ASSERT_TRUE(ParseSimOptions({"--log-kind", "0", "--logs", "20000", "--log-page", "2340"}, o, error)) << error;
  EXPECT_EQ(o.config.logKind, 0);
  EXPECT_EQ(o.config.presetLogs, 20000u);
  EXPECT_EQ(o.config.logPage, 2340u);
  // Refused here: log kind 1, non-numbers, more than 20000 logs, negative counts, a page of 0 or
  // above 2340, and a missing value.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--log-kind", "1"}, {"--log-kind", "x"}, {"--logs", "20001"}, {"--logs", "-1"},
        {"--log-page", "0"}, {"--log-page", "2341"}, {"--logs"}}) {
    EXPECT_FALSE(ParseSimOptions(bad, o, error)) << bad[0];
    // Every refusal must name the option it refuses, which is bad[0].
    EXPECT_NE(error.find(bad[0]), std::string::npos) << error;
  }
}

TEST(SimOptions, EvaluationSettings) {
  SimOptions defaults;
  std::string error;
  ASSERT_TRUE(ParseSimOptions({}, defaults, error)) << error;
  const SimConfig& d = defaults.config;
  EXPECT_EQ(d.frr, 0);
  EXPECT_EQ(d.far, 0);
  EXPECT_EQ(d.fta, 0);
  EXPECT_EQ(d.fte, 0);
  EXPECT_EQ(d.captureTimeMs, 250);
  EXPECT_EQ(d.captureJitterMs, 0);
  EXPECT_EQ(d.matchTimeMs, 0);
  EXPECT_EQ(d.matchJitterMs, 0);
  EXPECT_FALSE(d.quality.has_value());
  EXPECT_EQ(d.qualitySpread, 0);
  EXPECT_EQ(d.qualityDrift, 0);

  SimOptions o;
  // Rates are accepted from 0 to 1 inclusive. Times are in milliseconds, and 60000 is the highest
  // accepted. Quality drift may be negative.
  ASSERT_TRUE(ParseSimOptions({"--frr", "0.1", "--far", "1", "--capture-ms", "300", "--capture-jitter", "40",
                               "--match-ms", "60000", "--match-jitter", "0", "--quality", "1", "--quality-spread",
                               "12.5", "--quality-drift", "-0.05"},
                              o, error))
      << error;
  const SimConfig& c = o.config;
  EXPECT_EQ(c.frr, 0.1);
  EXPECT_EQ(c.far, 1);
  EXPECT_EQ(c.captureTimeMs, 300);
  EXPECT_EQ(c.captureJitterMs, 40);
  EXPECT_EQ(c.matchTimeMs, 60000);
  EXPECT_EQ(c.quality, 1);
  EXPECT_EQ(c.qualitySpread, 12.5);
  EXPECT_EQ(c.qualityDrift, -0.05);
  // --capture-time sets the same captureTimeMs as --capture-ms. Exponent notation is accepted, so
  // 1e-3 reads as 0.001, and quality may be 100.
  ASSERT_TRUE(ParseSimOptions({"--capture-time", "0", "--quality", "100", "--frr", "1e-3"}, o, error)) << error;
  EXPECT_EQ(o.config.captureTimeMs, 0);
  EXPECT_EQ(o.config.quality, 100);
  EXPECT_EQ(o.config.frr, 0.001);
  ASSERT_TRUE(ParseSimOptions({"--fta", "0.02", "--fte", "1"}, o, error)) << error;
  EXPECT_EQ(o.config.fta, 0.02);
  EXPECT_EQ(o.config.fte, 1);

  // Refused here: rates outside 0 to 1, nan, inf, trailing junk and empty text; times above 60000,
  // negative or fractional; quality outside 1 to 100 or fractional; spread outside 0 to 100; drift
  // below -100 or non-numeric.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--frr", "1.01"}, {"--frr", "-0.1"}, {"--frr", "nan"}, {"--far", "inf"},
        {"--far", "x"}, {"--far", "0.5x"}, {"--far", ""}, {"--frr"}, {"--fta", "1.5"}, {"--fte", "-0.01"},
        {"--fte"}, {"--capture-ms", "60001"}, {"--capture-time", "-1"}, {"--capture-jitter", "60001"},
        {"--match-ms", "-1"}, {"--match-jitter", "1.5"},
        {"--quality", "0"}, {"--quality", "101"}, {"--quality", "50.5"}, {"--quality-spread", "-1"},
        {"--quality-spread", "100.5"}, {"--quality-drift", "-100.5"}, {"--quality-drift", "junk"}}) {
    EXPECT_FALSE(ParseSimOptions(bad, o, error)) << bad[0] << " " << bad.back();
    EXPECT_NE(error.find(bad[0]), std::string::npos) << error;
  }
}

// Each case must be refused with a message containing `says`. A duplicate can come from a count
// meeting an explicit ID: --users 2 creates ID 2, and then master 2:9 clashes with it.
TEST(SimOptions, BadUserListsAreRefusedWithAReason) {
  struct Case {
    std::vector<std::string> args;
    const char* says;  // a part of the message
  };
  // The limits shown are IDs of 1 to 10 characters (1 to 9 on 0x3030), printable IDs, passwords of
  // at most 15 characters, 1 to 10 distinct fingers, counts of at most 100000, ranges that run
  // upward, and a capacity from 1 to 100000.
  const Case cases[] = {
      {{"--users", "1:1,1:2"}, "given twice"},
      {{"--users", "5:1", "--masters", "5:2"}, "given twice"},
      {{"--users", "2", "--masters", "2:9"}, "given twice"},
      {{"--users", ":1"}, "1 to 10"},
      {{"--users", "ABCDEFGHIJK:1"}, "1 to 10"},
      {{"--users", "ABCDEFGHIJ:1", "--product", "0x3030"}, "1 to 9"},
      {{"--users", "a b:1"}, "printable"},
      {{"--users", "1:1:sixteen-chars-xx"}, "password"},
      {{"--users", "1:1+x"}, "bad finger list"},
      {{"--users", "1:"}, "bad finger list"},
      {{"--users", "1:1++2"}, "bad finger list"},
      {{"--users", "1:1+1"}, "finger twice"},
      {{"--users", "1:1+2+3+4+5+6+7+8+9+10+11"}, "1 to 10 fingers"},
      {{"--users", "1001a"}, "ID:FINGERS"},
      {{"--users", "100001"}, "at most 100000"},
      {{"--users", "1:2:pw:extra"}, "ID:FINGERS"},
      {{"--users", "5-3"}, "range"},
      {{"--users", "1-x"}, "range"},
      {{"--users", "1-1000000"}, "range"},
      {{"--users", "1-20", "--capacity", "10"}, "20 users and masters do not fit"},
      {{"--users", ""}, "count or"},
      {{"--users"}, "needs a value"},
      {{"--device-password", "sixteen-chars-xx"}, "at most 15"},
      {{"--capacity", "0"}, "1 to 100000"},
      {{"--capacity", "100001"}, "1 to 100000"},
      {{"--baud", "12345"}, "--baud takes 9600, 14400"},
      {{"--users", "3", "--masters", "1", "--capacity", "3"}, "4 users and masters do not fit"},
  };
  for (const Case& c : cases) {
    SimOptions o;
    std::string error;
    EXPECT_FALSE(ParseSimOptions(c.args, o, error)) << c.args.back();
    EXPECT_NE(error.find(c.says), std::string::npos) << c.args.back() << ": " << error;
  }
}

// A speed of -1 marks a refused case; any other value is the expected replaySpeed.
TEST(SimOptions, ReplayTimingTakesASpeedFactor) {
  struct Case {
    std::vector<std::string> args;
    double speed;  // -1: refused
  };
  // Leaving out --replay-timing and giving "max" both give 0. A bare --replay-timing means 1 and
  // does not take the next option as its value. 0, 100000 and a timing without --replay are
  // refused.
  const Case cases[] = {
      {{"--replay", "r.pcapng"}, 0},
      {{"--replay", "r.pcapng", "--replay-timing", "1"}, 1},
      {{"--replay", "r.pcapng", "--replay-timing", "10"}, 10},
      {{"--replay", "r.pcapng", "--replay-timing", "0.5"}, 0.5},
      {{"--replay", "r.pcapng", "--replay-timing", "max"}, 0},
      // Alone, the recorded pace, whether last or followed by another option.
      {{"--replay", "r.pcapng", "--replay-timing"}, 1},
      {{"--replay-timing", "--replay", "r.pcapng"}, 1},
      {{"--replay", "r.pcapng", "--replay-timing", "0"}, -1},
      {{"--replay", "r.pcapng", "--replay-timing", "fast"}, -1},
      {{"--replay", "r.pcapng", "--replay-timing", "100000"}, -1},
      {{"--replay-timing", "2"}, -1},  // no recording
  };
  for (const Case& c : cases) {
    SimOptions o;
    std::string error;
    const bool ok = ParseSimOptions(c.args, o, error);
    // The whole argument list goes into the failure output, because no single argument identifies
    // a case.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(ok, c.speed >= 0) << error;
    if (ok) {
      EXPECT_EQ(o.replaySpeed, c.speed);
    } else {
      // The text "--replay" also matches "--replay-timing", so either option's name satisfies this
      // check.
      EXPECT_NE(error.find("--replay"), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace modsim
