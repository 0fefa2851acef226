#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// How a live recording is bounded (--record-limit, --record-files). Without a size limit
// the recording is one file of any size. With one, it rotates: "dir/s.pcapng" is written
// as dir/s_00001.pcapng, dir/s_00002.pcapng, ..., a file closed before a packet would take
// it past `fileBytes`; with `files` > 0 only the newest `files` of them are kept.
struct LiveFileLimits {
  std::uint64_t fileBytes = 0;  // 0: no limit, one file
  std::uint32_t files = 0;      // 0: keep them all
};

// The smallest size limit taken: below it a file would hold little more than its headers.
inline constexpr std::uint64_t kMinRecordLimit = 1024;

// Reads a size limit: a whole number of bytes, or with a suffix K, M or G (either case,
// "KiB", "MiB", "GiB" too) in 1024s: "50M" is 52428800. False with `error` (naming the
// option and the value) for anything else, zero, less than kMinRecordLimit or too large.
bool ParseRecordLimit(std::string_view text, std::uint64_t& bytes, std::string& error);
// Reads a number of files to keep: a whole number, 0 for all. False with `error` otherwise.
bool ParseRecordFiles(std::string_view text, std::uint32_t& files, std::string& error);

// What is wrong with a size limit or a number of files without what they go with (a
// limit without --record, files kept without a limit), as a usage error; empty when fine.
std::string_view RecordLimitsNeed(const std::string& recordFile, const LiveFileLimits& limits, bool filesGiven);

// The path of the `number`th file of a rotating recording to `path`: the number, five
// digits at least, before the extension ("dir/s.pcapng", 3 -> "dir/s_00003.pcapng"; "dir/s"
// -> "dir/s_00003"). A dot that starts the file name is no extension.
std::string RingFilePath(const std::string& path, std::uint64_t number);

}  // namespace app
