// The simulator's user database: registering, changing and deleting users, and the
// options a host reads.

#include "sim_fixture.h"

#include <functional>
#include <iterator>
#include <utility>
#include <vector>

namespace modsim {
namespace {

using namespace simtest;

// One request of a conversation: its step or code, the finger on the sensor (none: the
// module must answer at once, without a scan) and the reply expected.
struct Step {
  // Sent as Param2 of the request; step 0 is the one that carries the user's data.
  std::uint32_t code;
  std::optional<int> finger;
  // The expected Param1; param2 defaults to 0, and a step that stores the user expects the new
  // user count, for example 5 after the 4 of WithUsers.
  std::uint32_t result;
  std::uint32_t param2 = 0;
};

// ID and password fields of a new user on an 11-byte-ID product.
Bytes NewUser(const std::string& id, const std::string& password = "pw") { return Join(Id(id), Pw(password)); }

// The small database (4 users), in master mode.
class Database : public Users {
 protected:
  void SetUp() override { Start(WithUsers()); }
  // Builds a fresh simulator from `config` and enters master mode, so a test can restart with
  // another configuration in the middle.
  void Start(SimConfig config) {
    // One ready-made print on the sensor whatever the finger: drawing a print for every
    // scan is what would make these tests slow, and matching goes by the finger.
    static const GreyImage print = GenerateFingerprint(1, 260, 300);
    // Only fills in the shared print when the configuration has none, so a test that sets its own
    // image, such as the blank one, keeps it.
    if (!config.image) config.image = print;
    Make(std::move(config));
    EnterMaster();
  }
  // Command 0x2F with Param1 2 and the password "dev" enters master mode; Ask returns the replies
  // given at once.
  void EnterMaster() { ASSERT_EQ(Ask(Request(0x2F, 2, 0, Pw("dev")))[0].param1, 1u); }

  // Sends `steps` as `command` requests (with `firstData` on the step-0 ones) and checks
  // each reply.
  void Run(std::uint32_t command, const std::vector<Step>& steps, const Bytes& firstData,
           const std::string& what) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      // Each request goes out with s.finger on the sensor; data is attached only when the step
      // code is 0, so the follow-up steps and steps that start with an automatic ID send none.
      const Message m = Captured(Request(command, 0, s.code, s.code == 0 ? firstData : Bytes{}), s.finger);
      EXPECT_EQ(m.command, command) << what << ", request " << i;
      EXPECT_EQ(m.param1, s.result) << what << ", request " << i << " (code " << s.code << ")";
      EXPECT_EQ(m.param2, s.param2) << what << ", request " << i;
    }
  }
  // Verify by fingerprint: the result and the template index.
  std::pair<std::uint32_t, std::uint32_t> VerifyFinger(const std::string& id, int finger) {
    const Message m = Captured(Request(0x11, 0, 0, Id(id)), finger);
    return {m.param1, m.param2};
  }
  // The pointer refers to the simulator's user list; it holds only until that list changes or
  // Start builds a new simulator.
  const User* Find(const std::string& id) const {
    for (const User& u : sim->Users()) {
      if (u.id == id) return &u;
    }
    return nullptr;
  }
  // Takes the older events first, so the lines returned are only those printed for the "users"
  // control command.
  std::vector<std::string> Listing() {
    sim->TakeEvents();
    std::string error;
    EXPECT_TRUE(sim->Control("users", now, error)) << error;
    return sim->TakeEvents();
  }
};

using Ok = std::pair<std::uint32_t, std::uint32_t>;  // result, template index
// A finger to verify user 2001 with, and the result and template index expected.
struct Verify {
  int finger;
  Ok expected;
};

TEST_F(Database, RegisterUserStepsInBothTemplateModes) {
  struct Case {
    const char* what;
    int templates;
    std::vector<Step> steps;
    std::vector<Verify> verifies;  // of user 2001 afterwards; none: it was not stored
  };
  // For example, "2: the same finger twice" scans finger 11 twice: step 1 stores the user (count
  // 5); afterwards finger 11 matches slot 0 and finger 12 is rejected.
  const Case cases[] = {
      {"2: the same finger twice", 2, {{0, 11, 1}, {1, 11, 1, 5}}, {{11, {1, 0}}, {12, {2, 0}}}},
      {"2: any second finger", 2, {{0, 11, 1}, {2, 12, 1, 5}}, {{11, {1, 0}}, {12, {1, 0}}}},
      {"2: another finger where the same is asked", 2, {{0, 11, 1}, {1, 12, 14}, {1, 11, 9}}, {}},
      {"2: steps of the 4-template mode", 2, {{0, 11, 1}, {3, {}, 9}, {4, {}, 9}, {5, {}, 9}, {1, 11, 1, 5}},
       {{11, {1, 0}}}},
      {"2: no first scan", 2, {{1, {}, 9}, {2, {}, 9}, {6, {}, 9}}, {}},
      {"4: both fingers checked", 4, {{0, 11, 1}, {1, 11, 1}, {3, 12, 1}, {4, 12, 1, 5}},
       {{11, {1, 0}}, {12, {1, 2}}}},
      {"4: unchecked, the first finger again", 4, {{0, 11, 1}, {2, 13, 1}, {3, 11, 1}, {5, 14, 1, 5}},
       {{13, {1, 0}}, {11, {1, 0}}, {14, {1, 2}}}},
      {"4: the second finger differs", 4, {{0, 11, 1}, {1, 11, 1}, {3, 12, 1}, {4, 13, 14}, {5, {}, 9}}, {}},
      {"4: out of order", 4,
       {{0, 11, 1}, {3, {}, 9}, {4, {}, 9}, {1, 11, 1}, {1, {}, 9}, {5, {}, 9}, {3, 12, 1}, {5, 12, 1, 5}},
       {{11, {1, 0}}, {12, {1, 2}}}},
      {"4: a new first scan starts over", 4,
       {{0, 11, 1}, {1, 11, 1}, {0, 15, 1}, {3, {}, 9}, {1, 15, 1}, {3, 16, 1}, {4, 16, 1, 5}},
       {{15, {1, 0}}, {16, {1, 2}}, {11, {2, 0}}}},
  };
  for (const Case& c : cases) {
    // Each case starts a new simulator, so no registration or user is carried over from the one
    // before.
    Start(WithUsers(c.templates));
    Run(0x33, c.steps, NewUser("2001"), c.what);
    if (c.verifies.empty()) {
      // Without stored templates, verifying 2001 gives 5 because the ID was never added, and the
      // database keeps its 4 users.
      EXPECT_EQ(VerifyFinger("2001", 11).first, 5u) << c.what << ": nothing stored";
      EXPECT_EQ(sim->Users().size(), 4u) << c.what;
    }
    for (const Verify& v : c.verifies)
      EXPECT_EQ(VerifyFinger("2001", v.finger), v.expected) << c.what << ", finger " << v.finger;
  }
}

TEST_F(Database, RegisteredUserKeepsAuthorityAndPasswordWhichNoEventShows) {
  sim->TakeEvents();
  Run(0x33, {{0, 11, 1}}, NewUser("2001", "hush9"), "a plain user");
  std::vector<std::string> events = sim->TakeEvents();
  // Every scan is a capture: the tool asks for its quality.
  const auto quality = Ask(Request(0x68));
  EXPECT_EQ(quality[0].param1, 1u);
  EXPECT_GT(quality[0].param2, 30u);
  // Param1 1 here does not make the user a master; only Param1 of step 0 decides authority, as the
  // 2002 registration below shows.
  const Message stored = Captured(Request(0x33, 1, 2), 12);  // Param1 of a later step does not count
  EXPECT_EQ(stored.param2, 5u);
  for (const std::string& e : sim->TakeEvents()) events.push_back(e);
  for (const char* line : {"register 2001 step 0 finger 11 -> 1", "register 2001 step 2 finger 12 -> 1",
                           "register stored 2001 user fingers 11/12 users 5"})
    EXPECT_NE(std::find(events.begin(), events.end(), line), events.end()) << line;
  // The password "hush9" must appear in no event line.
  for (const std::string& e : events) EXPECT_EQ(e.find("hush9"), std::string::npos) << e;

  // Param1 1 on step 0 registers 2002 as a master, and step 1 with finger 13 stores it.
  ASSERT_EQ(Captured(Request(0x33, 1, 0, NewUser("2002", "boss2")), 13).param1, 1u);
  ASSERT_EQ(Captured(Request(0x33, 0, 1), 13).param1, 1u);
  ASSERT_NE(Find("2002"), nullptr);
  EXPECT_TRUE(Find("2002")->master);
  EXPECT_EQ(Find("2001")->password, "hush9");
  EXPECT_FALSE(Find("2001")->master);
  // Leaves master mode, then enters it again with Param1 1 as user 2002 and that user's password.
  Ask(Request(0x26));
  EXPECT_EQ(Ask(Request(0x2F, 1, 0, Join(Id("2002"), Pw("boss2"))))[0].param1, 1u) << "the new master";
  const auto listing = Listing();
  // The listing marks that a password is set but does not print it.
  EXPECT_EQ(listing.back(), "user 2002 master fingers 13 password");
}

TEST_F(Database, FirstRegistrationRequestIsChecked) {
  struct Case {
    const char* what;
    std::uint32_t authority;
    Bytes data;
    std::uint32_t result;
  };
  const Case cases[] = {
      {"authority 2", 2, NewUser("2001"), 9},
      {"25 bytes", 0, Join(Field("2001", 9), Pw("")), 21},
      {"28 bytes", 0, Join(Field("2001", 12), Pw("")), 21},
      {"no data", 0, {}, 21},
      {"empty ID", 0, NewUser(""), 5},
      {"11 characters, no terminator", 0, Join(Bytes(11, 'A'), Pw("")), 5},
      {"a control character", 0, NewUser("20\x01"), 5},
      {"an ID in use", 0, NewUser("1001"), 4},
      {"a password without terminator", 0, Join(Id("2001"), Bytes(16, 'p')), 9},
      {"a 10-byte ID field", 0, Join(Field("ABCDEFGHI", 10), Pw("")), 1},
      {"10 characters", 0, NewUser("ABCDEFGHIK"), 1},
  };
  // The cases run one after another on the same simulator. Wrong data lengths (25 and 28 bytes, or
  // none) give 21, a bad or taken ID gives 5 or 4, and a 26-byte request with a 10-byte ID field
  // is accepted here as well as the 27-byte one.
  for (const Case& c : cases) EXPECT_EQ(Captured(Request(0x33, c.authority, 0, c.data), 11).param1, c.result) << c.what;

  // Products with 10-byte ID fields take 9 characters.
  SimConfig tenBytes = WithUsers();
  // With this product code an ID of 10 characters is refused with 5, while 9 characters in a
  // 10-byte field are accepted.
  tenBytes.productCode = 0x3030;
  Start(tenBytes);
  EXPECT_EQ(Captured(Request(0x33, 0, 0, NewUser("ABCDEFGHIK")), 11).param1, 5u);
  EXPECT_EQ(Captured(Request(0x33, 0, 0, Join(Field("ABCDEFGHI", 10), Pw(""))), 11).param1, 1u);
}

TEST_F(Database, AutomaticIdIsTheLowestFreeNumber) {
  SimConfig c = WithUsers();
  // "02" does not take the number 2, so the automatic IDs come out as 2, 4 and 5; "9" is never
  // reached.
  c.users = {User{"1", "", false, {1}}, User{"3", "", false, {3}}, User{"02", "", false, {4}}, User{"9", "x", true, {9}}};
  Start(c);
  for (const char* expected : {"2", "4", "5"}) {
    // Step 16 starts the registration with an automatic ID and no data. Users().size() + 1 is
    // evaluated before Run, so it is the count after the store.
    Run(0x33, {{16, 20, 1}, {1, 20, 1, static_cast<std::uint32_t>(sim->Users().size() + 1)}}, {}, expected);
    EXPECT_EQ(sim->Users().back().id, expected);
    EXPECT_TRUE(sim->Users().back().password.empty());
  }
}

TEST_F(Database, RegistrationEndsOnTimeOutCancelAndLeavingMasterMode) {
  using Replies = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // command, result
  // Reduces the replies to command and result pairs so that a whole exchange compares in one
  // check.
  const auto replies = [](const std::vector<Message>& got) {
    Replies out;
    for (const Message& m : got) out.emplace_back(m.command, m.param1);
    return out;
  };
  struct Case {
    const char* what;
    std::function<Replies()> end;
    Replies expected;
  };
  const Case cases[] = {
      {"time-out of the second scan", [&] { return replies({Captured(Request(0x33, 0, 1), std::nullopt)}); },
       {{0x33, 7}}},
      {"cancel during the scan",
       [&] {
         // With no finger the second scan waits, so the cancel gets two replies: the pending scan
         // ends with 13, then the cancel's own reply with 1.
         Finger(std::nullopt);
         EXPECT_TRUE(Ask(Request(0x33, 0, 1)).empty());
         return replies(Ask(Request(0x17)));
       },
       {{0x33, 13}, {0x17, 1}}},
      {"cancel between the scans", [&] { return replies(Ask(Request(0x17))); }, {{0x17, 1}}},
      {"open", [&] { return replies(Ask(Request(0x01))); }, {{0x01, 1}}},
      {"close", [&] { return replies(Ask(Request(0x02))); }, {{0x02, 1}}},
      {"leaving master mode", [&] { return replies(Ask(Request(0x26))); }, {{0x26, 1}}},
  };
  for (const Case& c : cases) {
    Start(WithUsers());
    Run(0x33, {{0, 11, 1}}, NewUser("2001"), c.what);
    EXPECT_EQ(c.end(), c.expected) << c.what;
    // After the "leaving master mode" case the module is no longer a master, so master mode is
    // entered again before the follow-up step.
    if (!sim->MasterMode()) EnterMaster();
    // Whichever way the registration ended, step 1 now has nothing to follow and is refused with
    // 9, and no user was added.
    Run(0x33, {{1, 11, 9}}, {}, c.what);
    EXPECT_EQ(sim->Users().size(), 4u) << c.what;
  }
  // The last case left nothing pending, so a cancel answers 16.
  EXPECT_EQ(Ask(Request(0x17))[0].param1, 16u) << "nothing left to cancel";

  // A blank print fails the scan and ends the registration too.
  SimConfig blank = WithUsers();
  // An image all 255 is blank: the first scan fails with 2, and that ends the registration, so
  // step 1 then gets 9.
  blank.image = GreyImage{260, 300, Bytes(260 * 300, 255)};
  Start(blank);
  Run(0x33, {{0, 11, 2}, {1, 11, 9}}, NewUser("2001"), "blank");
}

TEST_F(Database, RegisterFingersOneAfterAnother) {
  SimConfig c = WithUsers();
  // Command 0x38 is available with this product code; the loop at the end shows 54 and 0x3030
  // refusing it.
  c.productCode = 0x4060;
  Start(c);
  // The high nibble is the finger index and the low nibble the step: 0 is the first scan, 2 the
  // second, 4 ends the registration, and 1 starts with an automatic ID. For example, 0x12 is the
  // second scan of finger 1.
  const std::vector<Step> steps = {
      {0x04, {}, 9},  // nothing to end
      {0x02, {}, 9},  // no first scan
      {0x00, 21, 1},
      {0x10, {}, 9},  // finger 0 has one scan only
      {0x02, 21, 1},
      {0x12, {}, 9},  // finger 1 not started
      {0x20, {}, 9},  // finger 1 skipped
      {0x10, 22, 1},
      {0x12, 22, 1},
      {0x20, 23, 1},
      {0x22, 23, 1},
      {0x03, {}, 9},  // no such step
      {0x14, {}, 9},  // the end names finger index 0
      {0x04, {}, 1, 5},
  };
  Run(0x38, steps, NewUser("2001"), "three fingers");
  // Finger index n is stored at template index 2n, so fingers 21, 22 and 23 answer with indices 0,
  // 2 and 4.
  for (const Verify& v : {Verify{21, {1, 0}}, Verify{22, {1, 2}}, Verify{23, {1, 4}}})
    EXPECT_EQ(VerifyFinger("2001", v.finger), v.expected) << v.finger;

  Run(0x38, {{0x00, 21, 1}, {0x02, 24, 14}, {0x04, {}, 9}}, NewUser("2002"), "another finger at the second scan");
  Run(0x38, {{0x00, {}, 21}}, Field("2002", 26), "26 bytes");
  Run(0x38, {{0x00, {}, 4}}, NewUser("1001"), "an ID in use");
  Run(0x38, {{0x11, {}, 9}}, {}, "an automatic ID for a later finger");

  // Ten fingers at most; the ID picked by the module.
  std::vector<Step> ten = {{0x01, 30, 1}, {0x02, 30, 1}};
  for (std::uint32_t i = 1; i < 10; ++i) {
    ten.push_back({i << 4, static_cast<int>(30 + i), 1});
    ten.push_back({i << 4 | 2, static_cast<int>(30 + i), 1});
  }
  // 0xA0 would be an eleventh finger and is refused; the end then stores the user as the sixth.
  ten.push_back({0xA0, {}, 9});
  ten.push_back({0x04, {}, 1, 6});
  Run(0x38, ten, {}, "ten fingers");
  EXPECT_EQ(sim->Users().back().id, "1");
  EXPECT_EQ(sim->Users().back().fingers.size(), 10u);
  // Finger 39 is index 9, so its template index is 18.
  EXPECT_EQ(VerifyFinger("1", 39), (Ok{1, 18}));

  // Only families 4 and 5 have it.
  for (const std::uint32_t product : {54u, 0x3030u, 0x5060u}) {
    c.productCode = product;
    Start(c);
    EXPECT_EQ(Captured(Request(0x38, 0, 0, NewUser("2001")), 21).param1, product == 0x5060 ? 1u : 9u) << product;
  }
}

TEST_F(Database, ModifyUserChangesOneThingAtATime) {
  // The cases run in order on one simulator and build on each other: the request's Param1 chooses
  // what changes, and Param2 gives the new value for authority and security level.
  Start(WithUsers(4));
  // t30 and t30ansi are the same finger in two layouts; t31 and t32 are other fingers.
  const Bytes t30 = TemplateOf(30, 2), t30ansi = TemplateOf(30, 3), t31 = TemplateOf(31, 1), t32 = TemplateOf(32, 1);
  struct Case {
    const char* what;
    std::uint32_t code, value;
    Bytes data;
    std::optional<int> finger;
    std::uint32_t result;
  };
  const Case cases[] = {
      {"authority: master", 1, 1, Id("1002"), {}, 1},
      {"authority 2", 1, 2, Id("1002"), {}, 9},
      {"password", 2, 0, Join(Id("1002"), Pw("new")), {}, 1},
      {"password field short", 2, 0, Join(Id("1002"), Bytes(15, 'x')), {}, 21},
      {"security level", 3, 7, Id("1002"), {}, 1},
      {"security level 10", 3, 10, Id("1002"), {}, 9},
      {"security level 0", 3, 0, Id("1002"), {}, 9},
      {"unknown code", 4, 0, Id("1002"), {}, 9},
      {"unknown ID", 1, 0, Id("2001"), {}, 5},
      {"ID field short", 1, 0, Bytes(10, '1'), {}, 21},
      // Slot 0 of 1001 from templates.
      {"second template without a first", 17, 0, Join(Id("1001"), t30), {}, 9},
      {"first template", 16, 0, Join(Id("1001"), t30), {}, 1},
      {"second template for another user", 17, 0, Join(Id("1002"), t30ansi), {}, 9},
      {"second template, same finger in another layout", 17, 0, Join(Id("1001"), t30ansi), {}, 1},
      {"first template again", 16, 0, Join(Id("1001"), t30), {}, 1},
      {"second template of another finger", 17, 0, Join(Id("1001"), t31), {}, 14},
      {"the first is gone after 14", 18, 0, Join(Id("1001"), t31), {}, 9},
      {"no template", 16, 0, Id("1001"), {}, 21},
      {"a bad template", 16, 0, Join(Id("1001"), Bytes(40, 7)), {}, 22},
      // Slot 1 of 1002, which has one slot: it is added.
      {"slot 1, first template", 19, 0, Join(Id("1002"), t31), {}, 1},
      {"slot 1, second not checked", 21, 0, Join(Id("1002"), t32), {}, 1},
      // Slot 0 of ABCDEFGHIJ scanned.
      {"first scan", 32, 0, Id("ABCDEFGHIJ"), 33, 1},
      {"second scan of another finger", 33, 0, Id("ABCDEFGHIJ"), 34, 14},
      {"first scan again", 32, 0, Id("ABCDEFGHIJ"), 33, 1},
      {"a second template after a first scan", 17, 0, Join(Id("ABCDEFGHIJ"), t30), {}, 9},
      {"second scan", 33, 0, Id("ABCDEFGHIJ"), 33, 1},
      // Slot 1 of 9 scanned.
      {"slot 1, first scan", 35, 0, Id("9"), 35, 1},
      {"slot 1, second scan not checked", 37, 0, Id("9"), 36, 1},
      {"a scan times out", 32, 0, Id("9"), std::nullopt, 7},
  };
  for (const Case& c : cases) {
    const Message m = Captured(Request(0x34, c.code, c.value, c.data), c.finger);
    EXPECT_EQ(m.command, 0x34u) << c.what;
    EXPECT_EQ(m.param1, c.result) << c.what;
  }
  const User* u1002 = Find("1002");
  ASSERT_NE(u1002, nullptr);
  EXPECT_TRUE(u1002->master);
  EXPECT_EQ(u1002->password, "new");
  EXPECT_EQ(u1002->securityLevel, 7);
  struct Match {
    const char* id;
    int finger;
    Ok expected;
  };
  // Slot 0 of 1001 was replaced, so its old finger 1 is rejected while finger 2 in slot 1 still
  // matches at index 2.
  for (const Match& m : {Match{"1001", 30, {1, 0}}, Match{"1001", 1, {2, 0}}, Match{"1001", 2, {1, 2}},
                         Match{"1002", 3, {1, 0}}, Match{"1002", 31, {1, 2}}, Match{"1002", 32, {1, 2}},
                         Match{"ABCDEFGHIJ", 33, {1, 0}}, Match{"ABCDEFGHIJ", 5, {2, 0}}, Match{"9", 7, {1, 0}},
                         Match{"9", 35, {1, 2}}, Match{"9", 36, {1, 2}}}) {
    EXPECT_EQ(VerifyFinger(m.id, m.finger), m.expected) << m.id << " finger " << m.finger;
  }
  // A slot from templates also matches templates.
  EXPECT_EQ(Ask(Request(0x18, 0, 0, Join(Id("1001"), t30)))[0].param1, 1u);
  const std::vector<std::string> listing = {"users 4",
                                            "user 1001 user fingers tpl+2 password",
                                            "user 1002 master fingers 3+tpl/tpl password level 7",
                                            "user ABCDEFGHIJ user fingers 33+6 no-password",
                                            "user 9 master fingers 7+35/36 password"};
  EXPECT_EQ(Listing(), listing);

  // With two templates a user has no slot 1.
  Start(WithUsers(2));
  // With two templates per user, every slot-1 code is refused with 20.
  for (const std::uint32_t code : {19u, 20u, 21u, 35u, 36u, 37u})
    EXPECT_EQ(Captured(Request(0x34, code, 0, Join(Id("1001"), t31)), 31).param1, 20u) << code;
}

TEST_F(Database, DeleteAndAuthority) {
  struct Case {
    const char* what;
    Bytes request;
    std::uint32_t result, param2;
  };
  // Deleting reports the users left in Param2. Scope 1 removes the plain users; 1001 stays because
  // it was granted master, while 9 lost that authority and is removed.
  const Case cases[] = {
      {"delete", Request(0x22, 0, 0, Id("1002")), 1, 3},
      {"delete again", Request(0x22, 0, 0, Id("1002")), 5, 0},
      {"delete, ID field short", Request(0x22, 0, 0, Bytes(3, '1')), 21, 0},
      {"grant", Request(0x24, 1, 0, Id("1001")), 1, 0},
      {"grant again", Request(0x24, 1, 0, Id("1001")), 2, 0},
      {"withdraw", Request(0x24, 0, 0, Id("9")), 1, 0},
      {"withdraw again", Request(0x24, 0, 0, Id("9")), 2, 0},
      {"authority of nobody", Request(0x24, 1, 0, Id("2001")), 5, 0},
      {"authority 2", Request(0x24, 2, 0, Id("1001")), 9, 0},
      {"authority, ID field short", Request(0x24, 1, 0, Bytes(2, '1')), 21, 0},
      {"delete-all scope 3", Request(0x23, 3), 9, 0},
      {"delete the plain users", Request(0x23, 1), 1, 1},
  };
  for (const Case& c : cases) {
    const auto r = Ask(c.request);
    ASSERT_EQ(r.size(), 1u) << c.what;
    EXPECT_EQ(r[0].param1, c.result) << c.what;
    EXPECT_EQ(r[0].param2, c.param2) << c.what;
  }
  ASSERT_EQ(sim->Users().size(), 1u);
  EXPECT_EQ(sim->Users()[0].id, "1001") << "the master made so stays";
  EXPECT_TRUE(HasEvent("delete-all 1 -> users 1"));
  // Only the master 1001 is left, and scope 2 removes it too.
  EXPECT_EQ(Ask(Request(0x23, 2))[0].param2, 0u);

  Start(WithUsers());
  // On a fresh database scope 2 removes the single master and leaves 3 users; scope 0 removes the
  // rest.
  EXPECT_EQ(Ask(Request(0x23, 2))[0].param2, 3u) << "the one master";
  EXPECT_EQ(Ask(Request(0x23, 0))[0].param2, 0u);
  EXPECT_EQ(Ask(Request(0x01))[0].param2, 0u);
}

TEST_F(Database, UserDeletedWhileAVerifyWaitsForTheFinger) {
  // With no finger the verify waits for a scan and gives no reply yet.
  Finger(std::nullopt);
  EXPECT_TRUE(Ask(Request(0x11, 0, 0, Id("1001"))).empty());
  EXPECT_EQ(Ask(Request(0x23, 0))[0].param1, 1u);
  Finger(1);
  // After the finger is placed the verify ends 250 ms later, and answers 5 because the delete-all
  // removed 1001 while it was waiting.
  const auto r = Advance(250);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].command, 0x11u);
  EXPECT_EQ(r[0].param1, 5u);
}

TEST_F(Database, FullDatabaseRefusesNewUsers) {
  SimConfig c = WithUsers();
  // A capacity of 5 with the 4 preset users leaves room for exactly one registration.
  c.capacity = 5;
  c.productCode = 0x4060;
  Start(c);
  Run(0x33, {{0, 11, 1}, {1, 11, 1, 5}}, NewUser("2001"), "the last place");
  // With the database full, both step 0 and the automatic-ID step 16 are refused with 6; the 0x38
  // requests below get the same.
  Run(0x33, {{0, {}, 6}, {16, {}, 6}}, NewUser("2002"), "RegisterUser");
  Run(0x38, {{0, {}, 6}, {1, {}, 6}}, NewUser("2002"), "RegisterFingers");
  // Deleting 2001 brings the count back to 4, so the automatic-ID registration that follows
  // succeeds.
  EXPECT_EQ(Ask(Request(0x22, 0, 0, Id("2001")))[0].param2, 4u);
  Run(0x33, {{16, 12, 1}, {1, 12, 1, 5}}, {}, "a place again");
}

TEST_F(Users, GetSystemOptionReadsTheTemplatesPerUserOutsideMasterMode) {
  for (const int templates : {2, 4}) {
    Make(WithUsers(templates));
    const auto r = Ask(Request(0x4D, 3));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].param1, 1u);
    // The reply data holds the option code and its value, each as four bytes with the high byte
    // first.
    EXPECT_EQ(r[0].data, (Bytes{0, 0, 0, 3, 0, 0, 0, static_cast<std::uint8_t>(templates)}));
  }
  // Codes 0 and 4 answer 24 and code 0x103 answers 9, each with no data.
  for (const auto& [code, result] : {std::pair{0u, 24u}, std::pair{4u, 24u}, std::pair{0x103u, 9u}}) {
    const auto r = Ask(Request(0x4D, code));
    EXPECT_EQ(r[0].param1, result) << code;
    EXPECT_TRUE(r[0].data.empty());
  }
}

}  // namespace
}  // namespace modsim
