/*
 * Parses the --record-limit and --record-files values, checks that they are given together
 * correctly, and builds the numbered paths of a rotating recording. Each parser fills its output
 * only on success, and otherwise sets `error`.
 */
#include "app/record_limits.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>

namespace app {

namespace {

bool Digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

bool ParseRecordLimit(std::string_view text, std::uint64_t& bytes, std::string& error) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  const std::string_view number = text.substr(0, digits);
  const std::string_view suffix = text.substr(digits);
  unsigned shift = 0;
  // The suffix picks a shift. An unknown suffix gets 64, which is rejected below. For example,
  // "50M" splits into "50" and "M", giving a shift of 20.
  if (suffix.empty() || SameLetters(suffix, "B"))
    shift = 0;
  else if (SameLetters(suffix, "K") || SameLetters(suffix, "KiB"))
    shift = 10;
  else if (SameLetters(suffix, "M") || SameLetters(suffix, "MiB"))
    shift = 20;
  else if (SameLetters(suffix, "G") || SameLetters(suffix, "GiB"))
    shift = 30;
  else
    shift = 64;
  std::uint64_t value = 0;
  // Digits rejects an empty number such as "K". from_chars fails on a number beyond uint64.
  if (!Digits(number) || shift == 64 ||
      std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc{}) {
    error = "--record-limit takes a size in bytes, or with K, M or G (1024s), got " + quoted;
    return false;
  }
  // This check comes before the shift, so no bits are lost. 50 is far below max>>20, so 50<<20
  // gives 52428800.
  if (value > (std::numeric_limits<std::uint64_t>::max() >> shift)) {
    error = "--record-limit " + quoted + " is too large";
    return false;
  }
  value <<= shift;
  // Zero also fails here, since 0 is less than kMinRecordLimit.
  if (value < kMinRecordLimit) {
    error = "--record-limit " + quoted + " is too small: a file holds at least " + std::to_string(kMinRecordLimit) +
            " bytes";
    return false;
  }
  bytes = value;
  return true;
}

bool ParseRecordFiles(std::string_view text, std::uint32_t& files, std::string& error) {
  std::uint32_t value = 0;
  // from_chars fails on anything above the uint32 range, and Digits rejects signs and empty text.
  if (!Digits(text) || std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{}) {
    error = "--record-files takes a number of files to keep (0 for all), got \"" + std::string(text) + "\"";
    return false;
  }
  files = value;
  return true;
}

std::string_view RecordLimitsNeed(const std::string& recordFile, const LiveFileLimits& limits, bool filesGiven) {
  if (limits.fileBytes > 0 && recordFile.empty()) return "--record-limit needs --record";
  if (filesGiven && limits.fileBytes == 0) return "--record-files needs --record-limit";
  return {};
}

std::string RingFilePath(const std::string& path, std::uint64_t number) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.find_last_of('.');
  // A dot at or before the start of the name is no extension. For "dir/.hidden", the dot and
  // nameAt are both 4, so the number goes at the end: "dir/.hidden_00003".
  if (dot == std::string::npos || dot <= nameAt) dot = path.size();
  char digits[32];
  // The number is padded to five digits, but 123456 still prints all six.
  std::snprintf(digits, sizeof digits, "_%05llu", static_cast<unsigned long long>(number));
  return path.substr(0, dot) + digits + path.substr(dot);
}

}  // namespace app
