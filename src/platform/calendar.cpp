/*
 * Converts between the PC's local clock, display text and the module's packed-BCD clock bytes, and
 * gives month lengths for checking entered dates; every function here is stateless.
 */
#include "platform/calendar.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace platform {

namespace {

// Keeps only the last two decimal digits: 2024/100 gives 20 and so 0x20, while 123 gives 0x23.
std::uint8_t ToBcd(int v) { return static_cast<std::uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

// There is no digit check: 0x59 gives 59, but 0xA5 gives 105.
int FromBcd(std::uint8_t b) { return 10 * (b >> 4) + (b & 0x0F); }

}  // namespace

CalendarTime LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  // std::tm counts years from 1900 and months from 0, so both are shifted to calendar values.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

int DaysInMonth(int year, int month) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    case 4: case 6: case 9: case 11: return 30;
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
    case 2: return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    default: return 0;
  }
}

std::string CalendarText(const CalendarTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

std::array<std::uint8_t, kBcdTimeBytes + 1> ToBcdTime(const CalendarTime& t) {
  return {ToBcd(t.year / 100), ToBcd(t.year % 100), ToBcd(t.month), ToBcd(t.day), ToBcd(t.hour), ToBcd(t.minute),
          ToBcd(t.second), 0};
}

CalendarTime FromBcdTime(std::span<const std::uint8_t, kBcdTimeBytes> b) {
  return {100 * FromBcd(b[0]) + FromBcd(b[1]), FromBcd(b[2]), FromBcd(b[3]), FromBcd(b[4]), FromBcd(b[5]),
          FromBcd(b[6])};
}

bool IsBcd(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; });
}

}  // namespace platform
