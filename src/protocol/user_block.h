#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace protocol {

// The user data block a registration sends (RegisterUser, RegisterFingers): the ID text
// in an ID field, then the password in a 16-byte field, both zero-padded.

// The password field's size, and the most characters of a password it holds.
constexpr std::size_t kPasswordFieldBytes = 16;
constexpr std::size_t kPasswordChars = 15;

// The block for `id` and `password`: the ID text (at most idChars characters, and at most
// idField - 1) in an idField-byte field, then the password (at most 15 characters) in the
// 16-byte field. Longer texts are cut, never written past their field.
std::vector<std::uint8_t> UserDataBlock(std::string_view id, std::string_view password, std::size_t idField,
                                        std::size_t idChars);

// The most characters of a registration's ID on a module with this product code and
// ID length, and the user data block RegisterUser sends for `id` and `password` there
// (a 10-byte ID field on the products that have the short block, 11 bytes otherwise).
std::size_t RegistrationIdChars(std::uint32_t productCode, std::uint32_t idLength);
std::vector<std::uint8_t> RegistrationBlock(std::uint32_t productCode, std::uint32_t idLength, std::string_view id,
                                            std::string_view password);

}  // namespace protocol
