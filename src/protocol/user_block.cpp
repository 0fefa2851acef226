/*
 * Builds the zero-filled user data block a registration sends: an ID field, then a 16-byte
 * password field. RegistrationBlock picks the ID field size and the ID character limit from the
 * product code and ID length, and hands them to UserDataBlock.
 */
#include "protocol/user_block.h"

#include <algorithm>
#include <iterator>

namespace protocol {

namespace {

// Products whose RegisterUser block has a 10-byte ID field (9 characters).
constexpr std::uint32_t kShortBlockProducts[] = {4608, 12336, 12352, 12800};

bool HasShortBlock(std::uint32_t productCode) {
  return std::find(std::begin(kShortBlockProducts), std::end(kShortBlockProducts), productCode) !=
         std::end(kShortBlockProducts);
}

}  // namespace

std::vector<std::uint8_t> UserDataBlock(std::string_view id, std::string_view password, std::size_t idField,
                                        std::size_t idChars) {
  std::vector<std::uint8_t> block(idField + kPasswordFieldBytes, 0);
  // The cut leaves at least one zero byte at the end of the ID field, so the ID stays terminated;
  // idField must be at least 1.
  id = id.substr(0, std::min({id.size(), idChars, idField - 1}));
  password = password.substr(0, std::min(password.size(), kPasswordChars));
  std::copy(id.begin(), id.end(), block.begin());
  std::copy(password.begin(), password.end(), block.begin() + static_cast<std::ptrdiff_t>(idField));
  return block;
}

std::size_t RegistrationIdChars(std::uint32_t productCode, std::uint32_t idLength) {
  // An idLength of 0 is treated as 1 and gives 0 characters; idLength 8 gives 7, and the 11-byte
  // field still caps any longer ID at 10.
  return HasShortBlock(productCode) ? 9 : std::max<std::uint32_t>(idLength, 1) - 1;
}

std::vector<std::uint8_t> RegistrationBlock(std::uint32_t productCode, std::uint32_t idLength, std::string_view id,
                                            std::string_view password) {
  return UserDataBlock(id, password, HasShortBlock(productCode) ? 10 : 11, RegistrationIdChars(productCode, idLength));
}

}  // namespace protocol
