// The user data block a registration sends: the ID field, then the password field.

#include "protocol/user_block.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UserDataBlock, IdFieldThenPasswordField) {
  const auto b = protocol::UserDataBlock("1234567890", "0123456789012345678", 11, 10);
  ASSERT_EQ(b.size(), 27u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), "1234567890");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 11)), "012345678901234") << "15 characters and 0";
  const auto c = protocol::UserDataBlock("1234567890", "7", 10, 9);
  ASSERT_EQ(c.size(), 26u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.data())), "123456789");
  EXPECT_EQ(c[10], '7');
}

TEST(UserDataBlock, RegistrationFieldsFollowTheProduct) {
  const struct {
    std::uint32_t product, idLength;
    std::size_t idChars, size;
    std::string id;  // what the ID field holds for "12345678901234"
  } cases[] = {
      {54, 11, 10, 27, "1234567890"},
      {54, 5, 4, 27, "1234"},          // a shorter ID length the module reported
      {54, 0, 0, 27, ""},              // none at all: no ID characters, nothing written past the field
      {4608, 11, 9, 26, "123456789"},  // the products with the short block
      {12800, 11, 9, 26, "123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.product) + " " + std::to_string(c.idLength));
    EXPECT_EQ(protocol::RegistrationIdChars(c.product, c.idLength), c.idChars);
    const auto block = protocol::RegistrationBlock(c.product, c.idLength, "12345678901234", "pw");
    ASSERT_EQ(block.size(), c.size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data())), c.id);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + c.size - 16)), "pw");
  }
}

}  // namespace
