#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace ui {

// The string table: every numbered user-visible text, compiled in from
// resources/strings.txt. An unknown number gives an empty text.
const std::string& LoadString(int id);
bool HasString(int id);

// One argument of a printf-style format.
using FormatArg = std::variant<long long, unsigned long long, double, std::string>;

// printf-style formatting with checked arguments: each conversion (%d %i %u %x %X %o %c
// %s %f %e %g with flags, width and precision; %% for a percent sign) takes the next
// argument, converted when the kinds differ (a number for %s is written in decimal, a
// text for %d counts as 0). Missing arguments format as empty; extra ones are ignored.
std::string Format(std::string_view format, std::initializer_list<FormatArg> args);

// The same with the format taken from the string table.
std::string FormatString(int id, std::initializer_list<FormatArg> args);

// Replaces %1, %2, ... with the given texts (the platform's message style).
std::string FormatPositional(std::string_view format, std::initializer_list<std::string_view> args);

// Convenience for numbers of any integer type.
template <typename T>
FormatArg Num(T v) {
  if constexpr (std::is_signed_v<T>) return static_cast<long long>(v);
  else return static_cast<unsigned long long>(v);
}

}  // namespace ui
