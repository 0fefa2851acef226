#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// How an input of fuzz_image_open is laid out, shared with the seed generator: byte 0 picks
// the file's extension, byte 1 the current image size, and the rest is the file itself.
namespace fuzzinput {

struct ImageSize {
  int width;
  int height;
};

// The modules' image sizes and the 4 x 4 size the Main page starts with.
inline constexpr std::array<ImageSize, 5> kImageSizes{{{248, 292}, {260, 300}, {256, 320}, {208, 274}, {4, 4}}};
inline constexpr std::array<std::string_view, 3> kExtensions{".raw", ".bmp", ".wsq"};
inline constexpr std::size_t kSelectorBytes = 2;

// Selector values for the two leading bytes; any byte is valid (taken modulo the count).
inline constexpr std::uint8_t kRaw = 0;
inline constexpr std::uint8_t kBmp = 1;
inline constexpr std::uint8_t kWsq = 2;

inline std::string_view ExtensionOf(std::uint8_t selector) { return kExtensions[selector % kExtensions.size()]; }
inline ImageSize ImageSizeOf(std::uint8_t selector) { return kImageSizes[selector % kImageSizes.size()]; }

}  // namespace fuzzinput
