/*
 * Checks the protocol catalogue's lookup tables and the lookups built on them. The command, result
 * and short-frame tables must be in strictly rising key order, and the result table's string ids
 * must run one by one. Each lookup maps a known code to its reply message, name, text or icon. A
 * code not in its table gets 0, nullptr or the shared Error entry.
 */
#include "protocol/catalogue.h"

#include <gtest/gtest.h>

#include <set>

#include "ui/string_ids.h"

namespace {

// A strict less-than between each pair of neighbours proves both the order and that no key appears
// twice.
TEST(Catalogue, TablesAreSortedAndUnique) {
  const auto commands = protocol::CommandTable();
  for (std::size_t i = 1; i < commands.size(); ++i) EXPECT_LT(commands[i - 1].code, commands[i].code) << i;
  const auto results = protocol::ResultTable();
  for (std::size_t i = 1; i < results.size(); ++i) {
    EXPECT_LT(results[i - 1].result, results[i].result);
    EXPECT_EQ(results[i].stringId, results[i - 1].stringId + 1) << "string ids run from str::Succeeded in table order";
  }
  const auto shorts = protocol::ShortFrameTable();
  for (std::size_t i = 1; i < shorts.size(); ++i) EXPECT_LT(shorts[i - 1].code, shorts[i].code);
}

TEST(Catalogue, ReplyMessages) {
  struct Case {
    std::uint32_t code;
    unsigned message;
  };
  // 0x61 and 0x64 share message 1105, so one message can serve two commands. 0x10001 ends in the
  // byte 0x01 yet gets 0, not 1034, so the whole 32-bit code is compared.
  const Case cases[] = {
      {0x01, 1034}, {0x02, 1035}, {0x03, 1036}, {0x05, 1038}, {0x11, 1044}, {0x1B, 1052}, {0x20, 1054},
      {0x22, 1057}, {0x25, 1060}, {0x26, 1061}, {0x28, 1066}, {0x2F, 1073}, {0x38, 1082}, {0x40, 1084},
      {0x46, 1090}, {0x50, 1100}, {0x60, 1104}, {0x61, 1105}, {0x63, 1107}, {0x64, 1105}, {0x65, 1109},
      {0x67, 1111}, {0x68, 1112}, {0x00, 0},    {0x06, 0},    {0x70, 0},    {0xFF, 0},    {0x100, 0},
      {0x10001, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(protocol::ReplyMessageFor(c.code), c.message) << std::hex << c.code;

  // Messages that are never posted.
  std::set<unsigned> posted;
  // Collects the reply message of every command table entry, so a number missing from this set is
  // posted by no command.
  for (const auto& c : protocol::CommandTable()) posted.insert(c.replyMessage);
  for (unsigned never : {1053u, 1056u, 1063u, 1064u, 1065u, 1083u, 1101u, 1102u, 1103u, 1108u})
    EXPECT_EQ(posted.count(never), 0u) << never;
}

TEST(Catalogue, CommandNames) {
  // ASSERT stops the test here if the entry is missing, so the dereferences below never touch
  // nullptr.
  ASSERT_NE(protocol::FindCommand(0x4D), nullptr);
  EXPECT_EQ(protocol::FindCommand(0x4D)->name, "GetSystemOption");
  EXPECT_EQ(protocol::FindCommand(0x64)->name, "FirmwareBlock");
  EXPECT_EQ(protocol::FindCommand(0x69), nullptr);
}

TEST(Catalogue, ResultTextsAndIcons) {
  struct Case {
    std::uint32_t result;
    int stringId;
    const char* text;
    protocol::ResultIcon icon;
  };
  using protocol::ResultIcon;
  // 0 and 23 lie outside the table, 8, 11 and 15 are gaps inside it, and all of them fall back to
  // the one Error entry.
  const Case cases[] = {
      {1, str::Succeeded, "Succeeded!!!", ResultIcon::Information},
      {7, str::CaptureTimeOut, "Capture Time Out!!!", ResultIcon::Error},
      {9, str::InvalidParameter, "Invalid Parameter!!!", ResultIcon::Error},
      {16, str::DeviceIdle, "Status of device is idle.", ResultIcon::Information},
      {22, str::InvalidData, "Invalid Data!!!", ResultIcon::Error},
      {0, str::Error, "Error!!!", ResultIcon::Error},
      {8, str::Error, "Error!!!", ResultIcon::Error},
      {11, str::Error, "Error!!!", ResultIcon::Error},
      {15, str::Error, "Error!!!", ResultIcon::Error},
      {23, str::Error, "Error!!!", ResultIcon::Error},
      {0xFFFFFFFF, str::Error, "Error!!!", ResultIcon::Error},
  };
  for (const auto& c : cases) {
    const auto& r = protocol::LookupResult(c.result);
    EXPECT_EQ(r.stringId, c.stringId) << c.result;
    EXPECT_EQ(r.text, c.text) << c.result;
    EXPECT_EQ(r.icon, c.icon) << c.result;
  }
}

TEST(Catalogue, ShortFrameMessages) {
  EXPECT_EQ(protocol::ShortFrameMessageFor(0x01), 1124u);
  EXPECT_EQ(protocol::ShortFrameMessageFor(0x2F), 1130u);
  EXPECT_EQ(protocol::ShortFrameMessageFor(0x26), 1131u);
  EXPECT_EQ(protocol::ShortFrameMessageFor(0x62), 1133u);
  // 0x05 is a known command with reply 1038, but it has no short-frame entry, so this lookup gives
  // 0.
  EXPECT_EQ(protocol::ShortFrameMessageFor(0x05), 0u);
}

}  // namespace
