// The simulator's user and master lists and whole user records: download, upload and a
// database cloned from one module into another.

#include "sim_fixture.h"

#include <string>
#include <vector>

namespace modsim {
namespace {

using namespace simtest;

// Command codes used with Request: the user list, the master list, record upload and record
// download.
constexpr std::uint32_t kUserList = 0x30, kMasterList = 0x31, kUpload = 0x35, kDownload = 0x36;

// A module kind: the product code (its family and ID length) and templates per user.
struct Kind {
  std::uint32_t product;
  int templates;
  // Width in bytes of the zero-padded ID field in list packets and records: 11, or 10 on the
  // family-2 products.
  std::size_t idField;
};
// kFamily3Four shares product 54 with kFamily3 but stores 4 templates per user, which changes the
// record types and sizes it accepts.
constexpr Kind kFamily3{54, 2, 11}, kFamily3Four{54, 4, 11}, kFamily2{0x3030, 2, 10}, kFamily4{0x4060, 2, 11};
// Product 2: served as family 3, with the 10-byte IDs of the family-2 products.
constexpr Kind kProduct2{2, 2, 10};

// Records of 10-byte-ID modules carry no time stamp.
bool Stamped(Kind kind) { return kind.idField == 11; }

// Two users: "1001" (fingers 1 and 2, a password), the master "9" (finger 7), enrolled at
// 09:00 and 09:01 on 2010-03-01 as preset users are.
std::vector<User> TwoUsers() { return {User{"1001", "secret", false, {1, 2}}, User{"9", "boss", true, {7}}}; }
// The seven time-stamp bytes expected in master 9's records. Short records end with them plus one
// byte; long records hold them at offsets 40 to 46.
const Bytes kStampOf9 = {0x20, 0x10, 0x03, 0x01, 0x09, 0x01, 0x00};

// Builds on the Users fixture with a module starter, a single-reply helper and a list-packet
// decoder.
class Records : public Users {
 protected:
  // Start is also called again within one test to swap in a module of another kind or with other
  // users.
  void Start(Kind kind, std::vector<User> users, std::size_t capacity = 1000) {
    // One ready-made print whatever the finger: matching goes by the finger.
    static const GreyImage print = GenerateFingerprint(1, 260, 300);
    SimConfig c;
    c.productCode = kind.product;
    c.templates = kind.templates;
    c.users = std::move(users);
    c.capacity = capacity;
    c.devicePassword = "dev";
    c.image = print;
    Make(std::move(c));
    // Request 0x2F with the device password must answer 1 before the test goes on. A failed ASSERT
    // here returns only from Start.
    ASSERT_EQ(Ask(Request(0x2F, 2, 0, Pw("dev")))[0].param1, 1u);
  }
  // The one reply to a request that needs no finger (after the time the module takes).
  Message One(const Bytes& request) {
    auto replies = Ask(request);
    // When no reply comes at once, 100 time units are advanced so a delayed reply arrives.
    if (replies.empty()) replies = Advance(100);
    EXPECT_EQ(replies.size(), 1u);
    // An empty Message stands in when there is no reply, so callers fail on its fields instead of
    // indexing an empty vector.
    return replies.empty() ? Message{} : replies[0];
  }
  Message Download(Kind kind, const std::string& id, std::uint32_t type) {
    // param1 0 asks for one named ID, which Field pads to the module's ID width. The other tests
    // use 1 for "first" and 2 for "next".
    return One(Request(kDownload, 0, type, Field(id, kind.idField)));
  }
  // The IDs of a list packet, after checking its count.
  static std::vector<std::string> Ids(const Message& m, std::size_t idField) {
    std::vector<std::string> ids;
    if (m.data.size() < 4) return ids;
    const std::size_t n = static_cast<std::size_t>(m.data[0]) << 8 | m.data[1];
    EXPECT_EQ(m.data.size(), 4 + n * idField);
    // The bound on the packet size keeps reads inside the data even when the size check above
    // fails.
    for (std::size_t i = 0; i < n && 4 + (i + 1) * idField <= m.data.size(); ++i) {
      const auto at = m.data.begin() + static_cast<std::ptrdiff_t>(4 + i * idField);
      ids.emplace_back(at, std::find(at, at + static_cast<std::ptrdiff_t>(idField), 0));
    }
    return ids;
  }
};

// Reads text that ends at the first zero or after n bytes. The caller must make sure at + n is
// within d.
std::string Text(const Bytes& d, std::size_t at, std::size_t n) {
  const auto begin = d.begin() + static_cast<std::ptrdiff_t>(at);
  return std::string(begin, std::find(begin, begin + static_cast<std::ptrdiff_t>(n), 0));
}

// The masters are users[9] and users[298], that is IDs 10 and 299. They still appear in the user
// list in their database positions.
TEST_F(Records, ListsComeInPacketsOf256InDatabaseOrder) {
  std::vector<User> users = NumberedUsers(300);
  users[9].master = users[298].master = true;
  Start(kFamily3, users);
  std::vector<std::string> all;
  for (int k = 1; k <= 300; ++k) all.push_back(std::to_string(k));

  const Message first = One(Request(kUserList, 0, 0));
  const Message second = One(Request(kUserList, 0, 1));
  // Packet 0 holds IDs 1 to 256 and packet 1 the remaining 44. param2 is 0x0001 for the first
  // packet and 0x0101 for the second. Asking for packet 2 past the end, or using p1=2, answers 9.
  EXPECT_EQ(first.param1, 1u);
  EXPECT_EQ(first.param2, 0x0001u);
  EXPECT_EQ(second.param2, 0x0101u);
  EXPECT_EQ(Ids(first, 11), std::vector<std::string>(all.begin(), all.begin() + 256));
  EXPECT_EQ(Ids(second, 11), std::vector<std::string>(all.begin() + 256, all.end()));
  EXPECT_TRUE(HasEvent("list users packet 1/2 n=44"));
  EXPECT_EQ(One(Request(kUserList, 0, 2)).param1, 9u);
  EXPECT_EQ(One(Request(kUserList, 2, 0)).param1, 9u);
  // Count only: the total, no IDs.
  const Message count = One(Request(kUserList, 1, 0));
  EXPECT_EQ(count.param1, 1u);
  // 300 is 0x012C, given with two zero bytes and no IDs.
  EXPECT_EQ(count.data, (Bytes{0x01, 0x2C, 0, 0}));

  const Message masters = One(Request(kMasterList, 0, 0));
  EXPECT_EQ(masters.param2, 0u);
  EXPECT_EQ(Ids(masters, 11), (std::vector<std::string>{"10", "299"}));

  // An empty database: one packet without IDs, for either list; 10-byte ID fields on family 2.
  Start(kFamily2, {User{"ABCDEFGHI", "", true, {4}}});
  EXPECT_EQ(Ids(One(Request(kMasterList, 0, 0)), 10), std::vector<std::string>{"ABCDEFGHI"});
  Start(kFamily3, {});
  for (const std::uint32_t list : {kUserList, kMasterList}) {
    const Message empty = One(Request(list, 0, 0));
    EXPECT_EQ(empty.param1, 1u) << list;
    EXPECT_EQ(empty.param2, 0u) << list;
    EXPECT_EQ(empty.data, (Bytes{0, 0, 0, 0})) << list;
  }
}

// Short types 1, 2, 17 and 18 have exact sizes; types 19 to 22 and 32 to 34 only have an upper
// bound. Family 4 uses 32 to 34, and the 10-byte-ID kinds are 17 bytes shorter than family 3 (827
// against 844).
TEST_F(Records, DownloadGivesTheRecordOfEachTypeLaidOutForTheModule) {
  struct Case {
    Kind kind;
    std::uint32_t type;
    std::size_t size;  // exact, or with `most` an upper bound
    bool most;
  };
  const Case cases[] = {
      {kFamily3, 1, 844, false},      {kFamily3, 17, 860, false},     {kFamily3, 19, 1499, true},
      {kFamily3, 21, 1499, true},     {kFamily3Four, 2, 1652, false}, {kFamily3Four, 18, 1672, false},
      {kFamily3Four, 20, 2999, true}, {kFamily3Four, 22, 2999, true}, {kFamily2, 1, 827, false},
      {kFamily2, 17, 843, false},     {kFamily2, 19, 1499, true},     {kFamily4, 32, 7999, true},
      {kFamily4, 33, 7999, true},     {kFamily4, 34, 7999, true},     {kProduct2, 1, 827, false},
      {kProduct2, 17, 843, false},    {kProduct2, 21, 1499, true},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.kind.product) + "/" + std::to_string(c.kind.templates) + " type " +
                             std::to_string(c.type);
    Start(c.kind, TwoUsers());
    const Message m = Download(c.kind, "9", c.type);
    ASSERT_EQ(m.param1, 1u) << what;
    const Bytes& d = m.data;
    if (c.most) {
      EXPECT_LE(d.size(), c.size) << what;
    } else {
      EXPECT_EQ(d.size(), c.size) << what;
    }
    const auto events = sim->TakeEvents();
    const std::string said = "download 9 type " + std::to_string(c.type) + " -> 1 bytes=" + std::to_string(d.size());
    EXPECT_NE(std::find(events.begin(), events.end(), said), events.end()) << what;
    // Passwords are in the record, never in the event lines.
    for (const std::string& e : events) EXPECT_EQ(e.find("boss"), std::string::npos) << e;
    // Short layout: byte 0 is the authority (1 for a master) and the ID starts at byte 1. When
    // stamped, the 16-byte password comes before the 7 stamp bytes and one final byte.
    if (c.type <= 2) {
      ASSERT_GE(d.size(), 827u);
      EXPECT_EQ(d[0], 1) << what;
      EXPECT_EQ(Text(d, 1, c.kind.idField), "9") << what;
      // The password field ends the record when no time stamp and level follow.
      EXPECT_EQ(Text(d, d.size() - 16 - (Stamped(c.kind) ? 8 : 0), 16), "boss") << what;
      if (Stamped(c.kind)) {
        EXPECT_EQ(Bytes(d.end() - 8, d.end() - 1), kStampOf9) << what;
      }
    } else {
      ASSERT_GE(d.size(), 48u);
      // The tag is 0xC3 on family 4, 0xC2 with 4 templates, and 0xC1 otherwise. Bytes 1 to 2 hold
      // the whole record length, big-endian.
      const std::uint8_t tag = c.kind.product == kFamily4.product ? 0xC3 : c.kind.templates == 4 ? 0xC2 : 0xC1;
      EXPECT_EQ(d[0], tag) << what;
      EXPECT_EQ((std::size_t{d[1]} << 8) + d[2], d.size()) << what;
      EXPECT_EQ(d[4], 1) << what;
      EXPECT_EQ(Text(d, 5, c.kind.idField), "9") << what;
      // The header: password and finger slots after the ID field, then (11-byte IDs only)
      // the time stamp; the first template's length follows it.
      const std::size_t password = 5 + c.kind.idField, slots = password + 16;
      const std::size_t header = Stamped(c.kind) ? 47 : 38;
      EXPECT_EQ(Text(d, password, 16), "boss") << what;
      EXPECT_EQ(d[slots], 1) << what;
      if (Stamped(c.kind)) {
        EXPECT_EQ(Bytes(d.begin() + 40, d.begin() + 47), kStampOf9) << what;
      }
      const std::size_t firstTemplate = std::size_t{d[header]} << 8 | d[header + 1];
      EXPECT_GT(firstTemplate, 0u) << what;
      EXPECT_LT(header + 2 + firstTemplate, d.size()) << what;
    }
  }
}

// 9 means a type not for this module, an unknown p1, or "next" before "first"; 5 means an unknown
// user. Data whose length is not the ID width, such as 10 bytes on an 11-byte module or 9 on a
// 10-byte one, gives 21.
TEST_F(Records, DownloadRefusesTypesOfAnotherModeAndUnknownUsers) {
  struct Case {
    Kind kind;
    std::uint32_t how, type;
    Bytes data;
    std::uint32_t result;
  };
  const Case cases[] = {
      {kFamily3, 0, 2, Id("1001"), 9},   {kFamily3, 0, 18, Id("1001"), 9},  {kFamily3, 0, 32, Id("1001"), 9},
      {kFamily3Four, 0, 1, Id("1001"), 9}, {kFamily4, 0, 17, Id("1001"), 9}, {kFamily3, 0, 0, Id("1001"), 9},
      {kFamily3, 3, 17, {}, 9},          {kFamily3, 0, 17, Id("777"), 5},   {kFamily3, 0, 17, Bytes(10, '1'), 21},
      {kFamily2, 0, 1, Bytes(9, 0), 21}, {kFamily3, 2, 17, {}, 9},  // "next" before "first"
  };
  for (const Case& c : cases) {
    Start(c.kind, TwoUsers());
    EXPECT_EQ(One(Request(kDownload, c.how, c.type, c.data)).param1, c.result)
        << c.kind.product << " p1=" << c.how << " type " << c.type;
  }
}

// The walk follows database order (5, 1001, 3), not ID order, and includes the master. guard caps
// the loop at 10 steps if the end never comes.
TEST_F(Records, DownloadOfAllWalksTheDatabaseToTheEnd) {
  Start(kFamily3, {User{"5", "", false, {1}}, User{"1001", "", true, {2}}, User{"3", "", false, {3}}});
  std::vector<std::string> walked;
  Message m = One(Request(kDownload, 1, 17));
  for (int guard = 0; m.param1 == 1 && guard < 10; ++guard) {
    walked.push_back(Text(m.data, 5, 11));
    m = One(Request(kDownload, 2, 17));
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"5", "1001", "3"}));
  // Past the end, "next" keeps answering 5, and an empty database answers 5 on "first".
  EXPECT_EQ(m.param1, 5u);
  EXPECT_EQ(One(Request(kDownload, 2, 17)).param1, 5u);
  // "first" starts over.
  EXPECT_EQ(Text(One(Request(kDownload, 1, 19)).data, 5, 11), "5");
  Start(kFamily3, {});
  EXPECT_EQ(One(Request(kDownload, 1, 17)).param1, 5u);
}

TEST_F(Records, UploadedRecordsCloneTheUserIntoAnotherModule) {
  struct Case {
    Kind kind;
    std::uint32_t download, upload;
    bool secondSlot;  // the record holds the user's second finger too
  };
  // Variable-size downloads upload under the fixed type: 19 and 21 as 17, 20 and 22 as 18, 33 and
  // 34 as 32. secondSlot is set where the record also carries finger 2.
  const Case cases[] = {
      {kFamily3, 1, 1, false},      {kFamily3, 17, 17, false},    {kFamily3, 19, 17, false},
      {kFamily3, 21, 17, false},    {kFamily3Four, 2, 2, true},   {kFamily3Four, 18, 18, true},
      {kFamily3Four, 20, 18, true}, {kFamily3Four, 22, 18, true}, {kFamily2, 1, 1, false},
      {kFamily2, 17, 17, false},    {kFamily2, 21, 17, false},    {kFamily4, 32, 32, true},
      {kFamily4, 33, 32, true},     {kFamily4, 34, 32, true},     {kProduct2, 1, 1, false},
      {kProduct2, 17, 17, false},   {kProduct2, 19, 17, false},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.kind.product) + "/" + std::to_string(c.kind.templates) + " type " +
                             std::to_string(c.download);
    Start(c.kind, TwoUsers());
    const Bytes record = Download(c.kind, "1001", c.download).data;
    // Uploading it where it came from: the ID is taken.
    EXPECT_EQ(One(Request(kUpload, c.upload, 0, record)).param1, 4u) << what;

    Start(c.kind, {User{"5", "", false, {9}}});
    sim->TakeEvents();
    // The answer comes once the record is written; GetStatus asked meanwhile says 3.
    EXPECT_TRUE(Ask(Request(kUpload, c.upload, 0, record)).empty()) << what;
    now += 10;
    EXPECT_TRUE(Ask(Request(0x62)).empty()) << what;
    const auto stored = Advance(20);
    ASSERT_EQ(stored.size(), 2u) << what;
    EXPECT_EQ(stored[0].command, kUpload) << what;
    EXPECT_EQ(stored[0].param1, 1u) << what;
    EXPECT_EQ(stored[0].param2, 2u) << what;
    EXPECT_EQ(stored[1].param2, 3u) << what;
    EXPECT_TRUE(HasEvent("upload 1001 type " + std::to_string(c.upload) + " -> 1 users 2")) << what;
    EXPECT_EQ(One(Request(0x62)).param2, 0u) << what;

    // The clone is appended after user 5, with password, authority and (for stamped kinds)
    // enrolment time taken from the record.
    const User& u = sim->Users().back();
    EXPECT_EQ(u.id, "1001") << what;
    EXPECT_EQ(u.password, "secret") << what;
    EXPECT_FALSE(u.master) << what;
    EXPECT_EQ(u.fingers.size(), c.secondSlot ? 2u : 1u) << what;
    if (Stamped(c.kind)) {
      EXPECT_EQ(u.enrolled, 1267434000) << what;  // 2010-03-01 09:00:00
    }
    // Captured answers 1 for a match and 2 otherwise here. Finger 2 matches only where the record
    // carried it, and finger 9 belongs to user 5, never to 1001.
    EXPECT_EQ(Captured(Request(0x11, 0, 0, Id("1001")), 1).param1, 1u) << what;
    EXPECT_EQ(Captured(Request(0x11, 0, 0, Id("1001")), 2).param1, c.secondSlot ? 1u : 2u) << what;
    EXPECT_EQ(Captured(Request(0x11, 0, 0, Id("1001")), 9).param1, 2u) << what;
    // The clone gives back the same record, whatever the template layout it came in.
    EXPECT_EQ(Download(c.kind, "1001", c.download).data, record) << what;
  }
}

// Genuine records come from three modules. Altered copies are then sent to an empty module of each
// kind, and the database must stay empty.
TEST_F(Records, UploadRefusesRecordsThatDoNotFit) {
  Start(kFamily3, TwoUsers());
  const Bytes shortRecord = Download(kFamily3, "1001", 1).data;
  const Bytes longRecord = Download(kFamily3, "1001", 17).data;
  Start(kFamily3Four, TwoUsers());
  const Bytes fourRecord = Download(kFamily3Four, "1001", 18).data;
  Start(kFamily4, TwoUsers());
  const Bytes fingersRecord = Download(kFamily4, "1001", 33).data;

  const auto changed = [](Bytes b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
  };
  const auto cut = [](Bytes b, std::size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  struct Case {
    Kind kind;
    std::uint32_t type;
    Bytes record;
    std::uint32_t result;
    const char* what;
  };
  // 21 means a size that does not fit the type, 22 means bad content such as a tag, template,
  // authority or date, and 9 means a type not for this module. On family 4 a cut record gives 22,
  // because it no longer matches its declared length.
  const Case cases[] = {
      {kFamily3, 1, cut(shortRecord, 1), 21, "short record a byte short"},
      {kFamily3, 1, Join(shortRecord, {0}), 21, "short record a byte long"},
      {kFamily3, 17, cut(longRecord, 1), 21, "module-layout long record a byte short"},
      {kFamily3, 17, Bytes(47, 0xC1), 21, "long record without room for templates"},
      {kFamily3, 17, fourRecord, 21, "a 4-template record on a 2-template module"},
      {kFamily3, 17, changed(longRecord, 0, 0xC2), 22, "wrong tag"},
      {kFamily3, 17, changed(longRecord, 100, longRecord[100] ^ 1), 22, "damaged template"},
      {kFamily3, 17, changed(longRecord, 3, 7), 22, "unknown template layout"},
      {kFamily3, 1, changed(shortRecord, 0, 2), 22, "authority 2"},
      {kFamily3, 1, changed(shortRecord, 20, shortRecord[20] ^ 0x40), 22, "damaged template"},
      {kFamily3, 1, changed(shortRecord, 844 - 6, 0x13), 22, "month 13"},
      {kFamily3, 2, Bytes(1652, 0), 9, "type of the 4-template mode"},
      {kFamily3, 32, fingersRecord, 9, "type of the later families"},
      {kFamily3, 3, shortRecord, 9, "no such type"},
      {kFamily4, 32, changed(fingersRecord, 0, 0xC1), 22, "wrong tag"},
      {kFamily4, 32, cut(fingersRecord, 1), 22, "declared length"},
      {kFamily4, 1, shortRecord, 9, "short form on a later family"},
  };
  for (const Case& c : cases) {
    Start(c.kind, {});
    EXPECT_EQ(One(Request(kUpload, c.type, 0, c.record)).param1, c.result) << c.what;
    EXPECT_TRUE(sim->Users().empty()) << c.what;
  }
  // A full database.
  Start(kFamily3, {User{"5", "", false, {9}}}, 1);
  EXPECT_EQ(One(Request(kUpload, 1, 0, shortRecord)).param1, 6u);
  EXPECT_EQ(sim->Users().size(), 1u);
}

}  // namespace
}  // namespace modsim
