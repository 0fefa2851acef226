// Calendar times: the module's packed-BCD clock bytes both ways, and the text and month
// lengths the pages use.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/calendar.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Calendar, BcdTimeBothWays) {
  const struct {
    platform::CalendarTime time;
    Bytes bcd;  // the seven bytes and SetTime's final zero
  } cases[] = {
      {{2010, 3, 5, 4, 7, 9}, {0x20, 0x10, 0x03, 0x05, 0x04, 0x07, 0x09, 0x00}},
      {{2100, 12, 31, 23, 59, 58}, {0x21, 0x00, 0x12, 0x31, 0x23, 0x59, 0x58, 0x00}},
  };
  for (const auto& c : cases) {
    const auto bcd = platform::ToBcdTime(c.time);
    EXPECT_EQ(Bytes(bcd.begin(), bcd.end()), c.bcd) << platform::CalendarText(c.time);
    EXPECT_EQ(platform::FromBcdTime(std::span(bcd).first<platform::kBcdTimeBytes>()), c.time);
    EXPECT_TRUE(platform::IsBcd(bcd));
  }
  // A half-byte above 9 is no BCD; read anyway, it counts as its value.
  const std::array<std::uint8_t, 7> odd = {0x20, 0x1A, 0x01, 0x01, 0x00, 0x00, 0x00};
  EXPECT_FALSE(platform::IsBcd(odd));
  EXPECT_EQ(platform::FromBcdTime(odd).year, 2020);
}

TEST(Calendar, TextAndMonthLengths) {
  EXPECT_EQ(platform::CalendarText({2010, 3, 5, 4, 7, 9}), "2010-03-05 04:07:09");
  const struct {
    int year, month, days;
  } months[] = {{2023, 1, 31}, {2023, 4, 30}, {2023, 2, 28}, {2024, 2, 29}, {2100, 2, 28}, {2000, 2, 29}, {2023, 13, 0}};
  for (const auto& m : months) EXPECT_EQ(platform::DaysInMonth(m.year, m.month), m.days) << m.year << "-" << m.month;
}

}  // namespace
