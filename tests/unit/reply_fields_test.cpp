// The fields read from a reply's data area: only the bytes the reply carries are read.

#include "protocol/reply_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ReplyId, TakesAtMostTenBytesUpToTheFirstZero) {
  const struct {
    Bytes data;
    std::string id;
  } cases[] = {
      {{'1', '2', '3', '4', 0, '9'}, "1234"},
      {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'}, "ABCDEFGHIJ"},
      {{'4', '2'}, "42"},  // a reply shorter than the field
      {{}, ""},
      {{'a', '\n', 0x80, 'b'}, "a??b"},
  };
  for (const auto& c : cases) EXPECT_EQ(protocol::ReplyIdText(c.data), c.id);
}

TEST(ReplyFields, TemplateIndexAndDataStopAtWhatTheReplyCarries) {
  protocol::CPacket reply{};
  std::fill(reply.Data.begin(), reply.Data.end(), std::uint8_t{7});
  const struct {
    std::uint32_t dataSize;
    int index;
    std::size_t data;
  } cases[] = {
      {12, 7, 12},
      {11, 0, 11},  // byte 11 is not in the reply
      {0, 0, 0},
      {0xFFFFFFFF, 7, protocol::kDataAreaSize},  // a size beyond the data area reads the area only
  };
  for (const auto& c : cases) {
    reply.DataSize = c.dataSize;
    EXPECT_EQ(protocol::ReplyTemplateIndex(reply), c.index) << c.dataSize;
    EXPECT_EQ(protocol::ReplyData(reply).size(), c.data) << c.dataSize;
  }
}

}  // namespace
