#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Template files (.min): one fingerprint template exactly as the module produced it, with
// no header, trailer or length field. The tool never interprets the bytes; it keeps them
// for instant matching and master credentials, and writes what GetTemplate returned.
namespace files {

inline constexpr std::string_view kTemplateFilter = "MIN files(*.min)|*.min|All files|*.*|";
inline constexpr std::string_view kTemplateDefaultExtension = "MIN";

// Reads the whole file at `path` into `bytes`. A file that cannot be opened or read, that
// is not a regular file, that is empty, or that holds more than `maxBytes` (the room the
// request has for it) is refused: false, `bytes` untouched, and `error` is a one-line
// message naming the path and the reason.
bool ReadTemplateFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes,
                      std::string& error);

// Writes `bytes` as the file `path` through the safe write (temporary file in the same
// folder, flushed, renamed over the target). False with `error` naming the path and the
// reason when it fails; then `path` is as it was and no partial file is left.
bool WriteTemplateFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace files
