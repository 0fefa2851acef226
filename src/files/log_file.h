#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Log listings (.log): the module's event log as a text file, one line per 28-byte record
// with tab-separated columns. Nothing reads these files back.
namespace files {

inline constexpr std::size_t kLogRecordBytes = 28;
inline constexpr std::string_view kLogFilter = "LOG files(*.log)|*.log|All files|*.*|";
inline constexpr std::string_view kLogDefaultExtension = "LOG";

// The line of one record, without its line end. Kind 0 is a command record (name, ID,
// value), kind 1 an error record (its text), kind 2 a command record with the module's
// time (name, value, time, ID); a record of any other kind shows its number and kind only.
// An event code outside its kind's table leaves the name out. Texts end at their first
// zero byte or at the end of their field; values are unsigned.
std::string LogLine(std::span<const std::uint8_t, kLogRecordBytes> record);

// Every whole record of `records`, each line ended with LF.
std::string LogListing(std::span<const std::uint8_t> records);

}  // namespace files
