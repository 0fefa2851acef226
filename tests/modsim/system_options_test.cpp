// The simulator's system options: reading and writing them on both generations, saving,
// defaults, the template count with the capacity, and the line speed.

#include "sim_fixture.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace modsim {
namespace {

using namespace simtest;

using Table = std::map<std::uint32_t, std::uint32_t>;

// Product 54 (family 3) as it comes, at 115200 bit/s with 2 templates per user.
const Table kFamily3 = {
    {0x01, 0},  {0x02, 1},  {0x03, 2},  {0x10, 1},  {0x11, 17}, {0x17, 80}, {0x18, 30},   {0x19, 12},
    {0x20, 47}, {0x21, 3},  {0x22, 63}, {0x28, 1},  {0x30, 5},  {0x31, 6},  {0x32, 65},   {0x33, 50},
    {0x38, 0},  {0x40, 0},  {0x48, 0},  {0x49, 4},  {0x50, 1000}, {0x51, 1},
};

// Copies the table, then adds or overwrites each entry of `changes`, then erases each code in
// `gone`. Erasing comes last, so a code named in both ends up absent; for example,
// Changed(kFamily3, {}, {0x51}) gives the product-51 table without 0x51.
Table Changed(Table t, const Table& changes, const std::vector<std::uint32_t>& gone = {}) {
  for (const auto& [code, value] : changes) t[code] = value;
  for (const std::uint32_t code : gone) t.erase(code);
  return t;
}

class Options : public Sim {
 protected:
  // A failed ASSERT here returns only from this helper, so the calling test goes on and fails
  // later on its own checks.
  void EnterMaster() { ASSERT_EQ(One(Request(0x2F, 3)).param1, 1u); }
  // Expects exactly one reply frame. With none, it returns a default Message so the caller's field
  // checks fail instead of indexing an empty vector.
  Message One(const Bytes& request) {
    const auto replies = Ask(request);
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? Message{} : replies[0];
  }
  // GetSystemOption: the result, and the value when it is 1.
  std::pair<std::uint32_t, std::uint32_t> Get(std::uint32_t code) {
    // A refusal must carry no data. A result of 1 must carry 8 bytes: the code echoed big-endian,
    // then the value. A wrong size yields {0, 0}, so any comparison against a real pair fails.
    const Message m = One(Request(0x4D, code));
    if (m.param1 != 1) {
      EXPECT_TRUE(m.data.empty()) << code;
      return {m.param1, 0};
    }
    EXPECT_EQ(m.data.size(), 8u) << code;
    if (m.data.size() != 8) return {0, 0};
    EXPECT_EQ(ReadBe32(m.data.data()), code);
    return {1, ReadBe32(m.data.data() + 4)};
  }
  // On success the reply data echoes the code as 4 big-endian bytes (0x17 gives 00 00 00 17). On
  // any refusal the data is empty.
  std::uint32_t Set(std::uint32_t code, std::uint32_t value) {
    const Message m = One(Request(0x4C, code, value));
    const Bytes echo{static_cast<std::uint8_t>(code >> 24), static_cast<std::uint8_t>(code >> 16),
                     static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
    EXPECT_EQ(m.data, m.param1 == 1 ? echo : Bytes{}) << code;
    return m.param1;
  }
  // Every code GetSystemOption answers 1 to, with its value.
  Table Readable() {
    // Polls every code from 0 to 0xFF. Each one must answer 1 (present) or 24 (absent), and only
    // the present ones are collected, so the table shows exactly what a model exposes.
    Table t;
    for (std::uint32_t code = 0; code <= 0xFF; ++code) {
      const auto [result, value] = Get(code);
      EXPECT_TRUE(result == 1 || result == 24) << code << " -> " << result;
      if (result == 1) t[code] = value;
    }
    return t;
  }
  std::string OptionsLine() {
    // Drains pending events first so the only event left is the one from the options control. If
    // there is not exactly one, it returns an empty string, which no expected line matches.
    sim->TakeEvents();
    std::string error;
    EXPECT_TRUE(sim->Control("options", now, error)) << error;
    const auto events = sim->TakeEvents();
    return events.size() == 1 ? events[0] : "";
  }
};

TEST_F(Options, GetSystemOptionReadsWhatEachModelHasOutsideMasterMode) {
  struct Case {
    const char* what;
    SimConfig config;
    Table table;
  };
  // The 0x48 and 0x49 entries follow the line speed across these cases: 0 and 4 at the default
  // 115200, 4 and 0 at 9600, 3 with 0x49 still 4 at 19200. At 9600 the capacity of 300 also shows
  // up as 0x50.
  const Case cases[] = {
      {"family 3", {}, kFamily3},
      {"family 3 at 9600 with 4 templates",
       With([](SimConfig& c) {
         c.baud = 9600;
         c.templates = 4;
         c.capacity = 300;
       }),
       Changed(kFamily3, {{0x48, 4}, {0x49, 0}, {0x03, 4}, {0x50, 300}})},
      {"family 1 product 51", With([](SimConfig& c) { c.productCode = 51; }), Changed(kFamily3, {}, {0x51})},
      {"family 4", With([](SimConfig& c) { c.productCode = 0x4060; }), Changed(kFamily3, {{0x52, 10}, {0x53, 24}})},
      {"family 5 at 19200",
       With([](SimConfig& c) {
         c.productCode = 0x5110;
         c.baud = 19200;
       }),
       Changed(kFamily3, {{0x52, 10}, {0x53, 24}, {0x48, 3}})},
      {"family 2 firmware 0x140",
       With([](SimConfig& c) {
         // Family 2 at firmware 0x140 reads only these five codes; the rest answer 24.
         c.productCode = 0x3030;
         c.firmware = 0x140;
       }),
       {{0x03, 2}, {0x17, 80}, {0x32, 65}, {0x33, 50}, {0x51, 1}}},
  };
  for (const Case& c : cases) {
    // Each case builds a fresh simulator. Codes above 0xFF answer 9, not 24, so "out of range"
    // stays distinct from "absent".
    Make(c.config);
    EXPECT_EQ(Readable(), c.table) << c.what;
    EXPECT_EQ(Get(0x100).first, 9u) << c.what << ": no option code";
    EXPECT_EQ(Get(0xFFFFFFFF).first, 9u) << c.what;
  }
  // Before firmware 0x140 the legacy generation has no GetSystemOption at all.
  Make(With([](SimConfig& c) {
    c.productCode = 0x3030;
    c.firmware = 0x13F;
  }));
  // Every code answers 24 here, including codes that later firmware reads.
  for (const std::uint32_t code : {0x03u, 0x17u, 0x51u, 0x100u}) EXPECT_EQ(Get(code).first, 24u) << code;
}

TEST_F(Options, SetSystemOptionChecksTheRangeAndLeavesRefusedValuesAlone) {
  struct Range {
    std::uint32_t code, min, max;
  };
  const Range ranges[] = {
      {0x01, 0, 1},   {0x02, 0, 1},    {0x10, 0, 2},  {0x11, 0, 255},  {0x17, 5, 255},  {0x18, 0, 100},
      {0x19, 0, 255}, {0x20, 0, 100},  {0x21, 1, 8},  {0x22, 0, 100},  {0x28, 0, 1},    {0x30, 1, 9},
      {0x31, 1, 9},   {0x32, 40, 100}, {0x33, 30, 100}, {0x38, 0, 1},  {0x40, 0, 1},    {0x48, 0, 5},
      {0x49, 0, 5},   {0x51, 0, 1},    {0x52, 4, 15}, {0x53, 0, 255},
  };
  // Product 0x4060 is used because it is the one whose table has 0x52 and 0x53, so every range in
  // the list can be tried.
  Make(With([](SimConfig& c) { c.productCode = 0x4060; }));
  EnterMaster();
  Table expected = Changed(kFamily3, {{0x52, 10}, {0x53, 24}});
  // For each option, all out-of-range values must be refused with 9 and leave the whole table
  // unchanged. Then min and max must each be accepted and read back, and the expected table keeps
  // max because it was set last.
  for (const Range& r : ranges) {
    for (const std::uint32_t bad : {r.max + 1, r.min - 1, 0x80000000u}) {
      // When min is 0, min - 1 wraps to 0xFFFFFFFF, so that probe is skipped; 0x80000000 still
      // tests a huge value.
      if (bad == r.min - 1 && r.min == 0) continue;
      EXPECT_EQ(Set(r.code, bad), 9u) << r.code << "=" << bad;
    }
    EXPECT_EQ(Readable(), expected) << "after refusals of " << r.code;
    for (const std::uint32_t good : {r.min, r.max}) {
      EXPECT_EQ(Set(r.code, good), 1u) << r.code << "=" << good;
      EXPECT_EQ(Get(r.code), std::make_pair(1u, good)) << r.code;
    }
    expected[r.code] = r.max;
  }
  EXPECT_EQ(Readable(), expected) << "each value landed on its own option";
  // Read-only, unknown and absent codes.
  EXPECT_EQ(Set(0x03, 4), 9u);
  EXPECT_EQ(Set(0x50, 10), 9u);
  EXPECT_EQ(Set(0x100, 0), 9u);
  EXPECT_EQ(Set(0x04, 0), 24u);
  // The default family-3 model lacks 0x52 and 0x53, so writes to them answer 24 even with in-range
  // values.
  Make({});
  EnterMaster();
  EXPECT_EQ(Set(0x52, 8), 24u) << "family 3 has no ID length option";
  EXPECT_EQ(Set(0x53, 8), 24u);
  Make(With([](SimConfig& c) { c.productCode = 52; }));
  EnterMaster();
  EXPECT_EQ(Set(0x51, 0), 24u) << "product 52 has no full rotate matching";
}

TEST_F(Options, OptionWritesNeedMasterModeAndTheRightGeneration) {
  // Requests valid on one generation or the other: command, Param1, Param2.
  const std::uint32_t writers[][3] = {{0x40, 0, 0x10203}, {0x42, 0, 0x10001}, {0x44, 1, 1}, {0x48, 0, 0},
                                      {0x4A, 0, 1},       {0x4C, 0x17, 20},   {0x4E, 0, 0}, {0x4F, 4, 0},
                                      {0x50, 0, 0}};
  // Outside master mode, every writer of either generation answers 3, even on a product that lacks
  // that command. The unchanged options line proves nothing was applied.
  for (const std::uint32_t product : {54u, 0x3030u}) {
    Make(With([&](SimConfig& c) { c.productCode = product; }));
    const std::string before = OptionsLine();
    // Refused for the mode, whichever generation owns the command.
    for (const auto& [command, p1, p2] : writers)
      EXPECT_EQ(One(Request(command, p1, p2)).param1, 3u) << product << " " << command;
    EXPECT_EQ(OptionsLine(), before) << product;
  }
  // In master mode the commands of the other generation are not there.
  Make({});
  EnterMaster();
  for (std::uint32_t command = 0x40; command <= 0x4B; ++command)
    EXPECT_EQ(One(Request(command, 1, 1)).param1, 24u) << command;
  Make(With([](SimConfig& c) {
    c.productCode = 0x3030;
    c.firmware = 0x13F;
  }));
  EnterMaster();
  EXPECT_EQ(Set(0x17, 20), 24u) << "no SetSystemOption before firmware 0x140";
  Make(With([](SimConfig& c) {
    c.productCode = 0x3030;
    c.firmware = 0x140;
  }));
  EnterMaster();
  // All of these writes are accepted at firmware 0x140, but the read-back below shows only the
  // five readable codes, with 0x17, 0x32, 0x33 and 0x51 at their new values.
  const std::pair<std::uint32_t, std::uint32_t> settable[] = {{0x10, 2},  {0x11, 200}, {0x17, 5}, {0x18, 100},
                                                              {0x32, 40}, {0x33, 100}, {0x48, 5}, {0x51, 0}};
  for (const auto& [code, value] : settable) EXPECT_EQ(Set(code, value), 1u) << code;
  EXPECT_EQ(Readable(), (Table{{0x03, 2}, {0x17, 5}, {0x32, 40}, {0x33, 100}, {0x51, 0}}));
  // These codes answer 24 to SetSystemOption on this generation.
  for (const std::uint32_t code : {0x01u, 0x03u, 0x20u, 0x30u, 0x50u, 0x52u})
    EXPECT_EQ(Set(code, 1), 24u) << code << ": reached by the legacy commands or not at all";
}

TEST_F(Options, LegacyGenerationCommands) {
  Make(With([](SimConfig& c) { c.productCode = 0x3030; }));
  struct Read {
    std::uint32_t command, param1, result, value;
  };
  // Compares the result for each read, and Param2 only when the result is 1.
  const auto check = [&](const std::vector<Read>& reads, const std::string& when) {
    for (const Read& r : reads) {
      const Message m = One(Request(r.command, r.param1));
      EXPECT_EQ(m.param1, r.result) << when << " " << r.command << "/" << r.param1;
      if (r.result == 1) {
        EXPECT_EQ(m.param2, r.value) << when << " " << r.command << "/" << r.param1;
      }
    }
  };
  // Reads need no master mode.
  check({{0x41, 0, 1, 3 << 16 | 47 << 8 | 63},
         {0x43, 0, 1, 5 << 16 | 6},
         {0x45, 1, 1, 0},
         {0x45, 2, 1, 1},
         {0x45, 0, 9, 0},
         {0x45, 3, 9, 0},
         {0x49, 0, 1, 1},
         {0x4B, 0, 1, 12}},
        "defaults");
  // The reads above needed no master mode; the writes below do.
  EnterMaster();
  struct Write {
    std::uint32_t command, param1, param2, result;
  };
  // Packed values map onto option codes: 0x40 carries gain<<16 | brightness<<8 | contrast into
  // 0x21, 0x20 and 0x22, and 0x42 carries 0x30<<16 | 0x31. Each refused row (result 9) changes
  // nothing, so the first accepted value of each command is what the later reads show.
  const Write writes[] = {
      {0x40, 0, 8 << 16 | 100 << 8 | 0, 1},
      {0x40, 0, 9 << 16 | 50 << 8 | 50, 9},     // gain 9
      {0x40, 0, 0 << 16 | 50 << 8 | 50, 9},     // gain 0
      {0x40, 0, 2 << 16 | 101 << 8 | 50, 9},    // brightness 101: nothing changes
      {0x40, 0, 2 << 16 | 50 << 8 | 101, 9},    // contrast 101
      {0x40, 0, 1u << 24 | 2 << 16 | 50 << 8 | 50, 9},
      {0x42, 0, 9 << 16 | 1, 1},
      {0x42, 0, 0 << 16 | 5, 9},
      {0x42, 0, 5 << 16 | 10, 9},
      {0x42, 0, 5 << 16 | 0x105, 9},
      {0x44, 1, 1, 1},
      {0x44, 2, 0, 1},
      {0x44, 2, 2, 9},
      {0x44, 3, 1, 9},
      {0x48, 0, 0, 1},
      {0x48, 0, 2, 9},
      {0x4A, 0, 255, 1},
      {0x4A, 0, 256, 9},
  };
  for (const Write& w : writes) {
    EXPECT_EQ(One(Request(w.command, w.param1, w.param2)).param1, w.result)
        << w.command << " " << w.param1 << " " << w.param2;
  }
  // For example, 8<<16 | 100<<8 | 0 reads back through 0x41 and appears in the options line as
  // 0x21=8 0x20=100 0x22=0.
  check({{0x41, 0, 1, 8 << 16 | 100 << 8 | 0},
         {0x43, 0, 1, 9 << 16 | 1},
         {0x45, 1, 1, 1},
         {0x45, 2, 1, 0},
         {0x49, 0, 1, 0},
         {0x4B, 0, 1, 255}},
        "after the writes");
  // 0x46 is not a command on this generation.
  EXPECT_EQ(One(Request(0x46)).param1, 24u);
  EXPECT_EQ(OptionsLine(),
            "options 0x02=0 0x03=2 0x10=1 0x11=17 0x17=80 0x18=30 0x19=255 0x20=100 0x21=8 0x22=0 0x28=0 0x30=9 "
            "0x31=1 0x32=65 0x33=50 0x38=1 0x48=0 0x50=1000 0x51=1");
}

TEST_F(Options, SavedValuesComeBackAtRebootAndDefaultsOnRequest) {
  EnterMaster();
  ASSERT_EQ(Set(0x20, 10), 1u);
  ASSERT_EQ(Set(0x31, 9), 1u);
  // Request 0x4E stores the current values, which is why 0x20 and 0x31 survive the reboot below
  // and 0x22 does not.
  ASSERT_EQ(One(Request(0x4E)).param1, 1u);
  ASSERT_EQ(Set(0x22, 20), 1u);  // never saved
  // Close, Open, a lost line: nothing is forgotten.
  One(Request(0x02));
  One(Request(0x01));
  sim->DropOutput();
  EXPECT_EQ(Readable(), Changed(kFamily3, {{0x20, 10}, {0x31, 9}, {0x22, 20}}));
  // A reboot reloads the saved values, replacing everything set since the last 0x4E.
  sim->Reboot(now);
  EXPECT_EQ(Readable(), Changed(kFamily3, {{0x20, 10}, {0x31, 9}})) << "the unsaved contrast is lost";

  // The defaults, but the template count and the speed of channel 0 stay.
  EnterMaster();
  // Four templates halve the default capacity of 1000 to 500.
  ASSERT_EQ(One(Request(0x4F, 4)).param1, 1u);
  ASSERT_EQ(Set(0x49, 2), 1u);
  ASSERT_EQ(Set(0x48, 1), 1u);
  // Restoring the defaults with 0x50 resets 0x20, 0x31 and 0x49, but keeps the template count, the
  // capacity and 0x48, and the line speed is then 57600.
  EXPECT_EQ(One(Request(0x50)).param1, 1u);
  const Table defaults = Changed(kFamily3, {{0x03, 4}, {0x50, 500}, {0x48, 1}});
  EXPECT_EQ(Readable(), defaults);
  EXPECT_EQ(sim->Config().baud, 57600u);
  // Not saved: a reboot brings back the last saved values, the speed with them.
  sim->Reboot(now);
  EXPECT_EQ(Readable(), Changed(kFamily3, {{0x20, 10}, {0x31, 9}, {0x03, 4}, {0x50, 500}}));
  EXPECT_EQ(sim->Config().baud, 115200u);
}

TEST_F(Options, TemplateCountSetsTheCapacity) {
  struct Case {
    int templates;
    std::size_t capacity;   // at the start
    std::size_t users;
    std::uint32_t count;    // SetTemplateCount
    std::uint32_t result;
    std::uint32_t templatesAfter, capacityAfter;
  };
  // The capacity scales by old/new templates with integer division: 1000*2/4 = 500, and 7*2/4 = 3,
  // which still fits 3 users. With 4 users it is too small, so the result is 2 and nothing
  // changes. A count of 3 or 0 is refused with 9.
  const Case cases[] = {
      {2, 1000, 0, 4, 1, 4, 500},  {4, 300, 0, 2, 1, 2, 600}, {2, 1000, 0, 2, 1, 2, 1000},
      {2, 7, 3, 4, 1, 4, 3},       {2, 7, 4, 4, 2, 2, 7},     {4, 5, 5, 2, 1, 2, 10},
      {2, 1000, 0, 3, 9, 2, 1000}, {2, 1000, 0, 0, 9, 2, 1000},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.templates) + "/" + std::to_string(c.capacity) + " with " +
                             std::to_string(c.users) + " users -> " + std::to_string(c.count);
    Make(With([&](SimConfig& s) {
      s.templates = c.templates;
      s.capacity = c.capacity;
      for (std::size_t i = 0; i < c.users; ++i) s.users.push_back(User{std::to_string(i + 1), "", false, {1}});
    }));
    EnterMaster();
    EXPECT_EQ(One(Request(0x4F, c.count)).param1, c.result) << what;
    EXPECT_EQ(Get(0x03), std::make_pair(1u, c.templatesAfter)) << what;
    EXPECT_EQ(Get(0x50), std::make_pair(1u, c.capacityAfter)) << what;
  }
  // The capacity is the database's: a full one refuses registrations.
  Make(With([](SimConfig& s) {
    s.capacity = 2;
    s.users = {User{"1", "", false, {1}}};
  }));
  EnterMaster();
  ASSERT_EQ(One(Request(0x4F, 4)).param1, 1u);
  EXPECT_EQ(One(Request(0x33, 0, 0, Join(Id("2"), Pw("")))).param1, 6u);
}

TEST_F(Options, SpeedChangeAnswersAtTheOldSpeedThenListensAtTheNewOnly) {
  // With pacing on, bytes take time on the line at the given speed, so output depends on how much
  // time has passed.
  Make(With([](SimConfig& c) { c.pace = true; }));
  sim->Receive(Request(0x2F, 3), now, 115200);
  now += 10;
  ASSERT_EQ(ParseAll(sim->TakeOutput(now)).frames.size(), 1u);
  ASSERT_TRUE(sim->MasterMode());
  sim->TakeEvents();
  // The answer and a request sent right behind the change, both at 115200.
  sim->Receive(Join(Request(0x4C, 0x48, 3), Request(0x62)), now, 115200);
  // The request's 25 bytes and the answer's 33 take 5 ms at 115200, 30 ms at 19200.
  const Bytes answer = sim->TakeOutput(now + 6);
  const auto frames = ParseAll(answer).frames;
  ASSERT_EQ(frames.size(), 1u) << Hex(answer);
  EXPECT_EQ(frames[0].param1, 1u);
  const auto events = sim->TakeEvents();
  EXPECT_NE(std::find(events.begin(), events.end(), "speed 19200"), events.end());
  // The module switched to 19200 before the second request's 25 bytes arrived at 115200, so those
  // bytes were received at a mismatched speed.
  EXPECT_NE(std::find(events.begin(), events.end(), "speed-mismatch line=115200 module=19200 bytes=25"), events.end());
  now += 100;
  EXPECT_TRUE(ParseAll(sim->TakeOutput(now)).frames.empty()) << "the request behind the change was lost";

  sim->Receive(Request(0x4D, 0x48), now, 115200);
  now += 100;
  // The module now listens only at 19200, so a request at 115200 produces no output at all.
  EXPECT_TRUE(sim->TakeOutput(now).empty()) << "the old speed is garbage now";
  sim->Receive(Request(0x4D, 0x48), now, 19200);
  now += 100;
  const auto read = ParseAll(sim->TakeOutput(now)).frames;
  ASSERT_EQ(read.size(), 1u);
  // Reads back the big-endian code 0x48 followed by its value of 3.
  EXPECT_EQ(read[0].data, (Bytes{0, 0, 0, 0x48, 0, 0, 0, 3}));
  // Paced at the new speed: the request's 25 bytes take 13 ms to arrive, the answer's 37
  // another 19 ms.
  sim->Receive(Request(0x4D, 0x48), now, 19200);
  // At 12 ms the 25-byte request has not fully arrived at 19200, so no answer can have started
  // yet.
  EXPECT_TRUE(sim->TakeOutput(now + 12).empty()) << "answered before the request was in";
  const Bytes early = sim->TakeOutput(now + 20);
  EXPECT_LT(early.size(), 37u);
  // By 33 ms the rest of the answer has gone out. The early and late parts must join into exactly
  // one frame.
  EXPECT_EQ(ParseAll(Join(early, sim->TakeOutput(now + 33))).frames.size(), 1u);
}

TEST_F(Options, OptionsControlLineListsTheTable) {
  // With no changes, the control line lists every kFamily3 entry in code order with its value.
  EXPECT_EQ(OptionsLine(),
            "options 0x01=0 0x02=1 0x03=2 0x10=1 0x11=17 0x17=80 0x18=30 0x19=12 0x20=47 0x21=3 0x22=63 0x28=1 "
            "0x30=5 0x31=6 0x32=65 0x33=50 0x38=0 0x40=0 0x48=0 0x49=4 0x50=1000 0x51=1");
}

}  // namespace
}  // namespace modsim
