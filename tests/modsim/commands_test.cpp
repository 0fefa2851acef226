// The command table: sorted and unique, its names round-trip through the control
// channel's parsing, and every command the module answers has a conversation.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands.h"
#include "faults.h"

namespace modsim {
namespace {

TEST(CommandTable, SortedUniqueAndNamesRoundTrip) {
  const auto table = CommandTable();
  ASSERT_FALSE(table.empty());
  std::set<std::string> names;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const CommandRow& row = table[i];
    SCOPED_TRACE(CommandName(row.code));
    if (i > 0) {
      EXPECT_LT(table[i - 1].code, row.code) << "sorted by code, each code once";
    }
    EXPECT_EQ(FindCommand(row.code), &row);
    if (row.name == nullptr) continue;
    EXPECT_TRUE(names.insert(row.name).second) << "name twice";
    EXPECT_EQ(ParseCommand(row.name), row.code);
    EXPECT_EQ(CommandName(row.code), row.name);
  }
  EXPECT_EQ(FindCommand(0x03), nullptr);
  EXPECT_EQ(FindCommand(0x99), nullptr);
  EXPECT_EQ(CommandName(0x46), "0x46") << "a code without a name shows as a number";
}

TEST(CommandTable, OnlyTheModulesOwnReportHasNobodyToAnswerIt) {
  for (const CommandRow& row : CommandTable()) {
    SCOPED_TRACE(CommandName(row.code));
    EXPECT_EQ(row.room == Room::None, row.code == kAutoIdentifyResult);
    EXPECT_LT(static_cast<std::size_t>(row.room), kRoomCount);
  }
}

}  // namespace
}  // namespace modsim
