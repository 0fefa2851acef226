#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Calendar times as the tool and the module keep them: the PC's local clock, the text the
// pages show, and the packed BCD of the module's clock, its records and its logs (each
// byte two decimal digits, the tens in the high half-byte). Plain functions; any thread.
namespace platform {

// A time of day on a calendar date, to the second.
struct CalendarTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool operator==(const CalendarTime&) const = default;
};

// The PC's local time now.
CalendarTime LocalTimeNow();

// Days of `month` in `year`, leap years included; 0 for a month outside 1..12.
int DaysInMonth(int year, int month);

// "YYYY-MM-DD hh:mm:ss" (each number at least that many digits).
std::string CalendarText(const CalendarTime& t);

// Seven packed-BCD bytes: century, year in the century, month, day, hour, minute, second.
inline constexpr std::size_t kBcdTimeBytes = 7;

// The seven BCD bytes of `t` and a final zero byte, as the module's clock is set. Each
// number is taken modulo 100.
std::array<std::uint8_t, kBcdTimeBytes + 1> ToBcdTime(const CalendarTime& t);
// The time in seven BCD bytes, each byte read as its two half-bytes, whatever they hold
// (a half-byte above 9 counts as that many); see IsBcd.
CalendarTime FromBcdTime(std::span<const std::uint8_t, kBcdTimeBytes> bytes);
// Whether every byte is packed BCD: no half-byte above 9.
bool IsBcd(std::span<const std::uint8_t> bytes);

}  // namespace platform
