#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The WSQ (Wavelet Scalar Quantization) grey-scale fingerprint image codec, as the rest of
// the tool sees it. 8-bit grey pixels only, rows top first, no row padding. Every call is a
// pure function of its arguments: any thread may call it, nothing is shared, nothing throws.
namespace wsq {

constexpr std::size_t kMaxFileBytes = 120000;          // largest WSQ file the tool reads or writes
constexpr std::size_t kMaxPixels = 256 * 320;          // largest image (width x height) the tool handles
constexpr std::size_t kMaxDecodePixels = 4096 * 4096;  // ceiling of DecodeUnlimited, whatever it is asked

enum class Status {
  Ok,
  NotAvailable,  // this build has no codec
  BadFile,       // the bytes are not a WSQ file the decoder understands (empty, damaged, cut short)
  TooLarge,      // the file is above kMaxFileBytes, or the image above kMaxPixels
  BadArgument,   // sizes, pixel count or rate out of range
  EncodeFailed,  // the encoder could not produce a file (also: its output would exceed kMaxFileBytes)
};

// One line of English for messages and the command-line tool; never null.
const char* StatusText(Status s);

// Encodes `pixels` (exactly width x height bytes, top row first) aiming at `ratio` =
// (width x height) / file size, e.g. 5.0 for about a fifth of the raw size.
// width, height >= 1; width x height <= kMaxPixels (else TooLarge); `ratio` finite and >= 1.
// On Ok `file` holds the complete file (at most kMaxFileBytes bytes); on anything else
// `file` is left untouched.
Status Encode(std::span<const std::uint8_t> pixels, int width, int height, float ratio,
              std::vector<std::uint8_t>& file);

// The same with the standard's bit-rate form: `bitsPerPixel` is the target size in bits
// per pixel, finite, > 0 and <= 8 (e.g. 0.75 or 2.25; 1.6 is about 5:1).
Status EncodeBitRate(std::span<const std::uint8_t> pixels, int width, int height, float bitsPerPixel,
                     std::vector<std::uint8_t>& file);

// Decodes a whole file (at most kMaxFileBytes bytes, else TooLarge). On Ok `pixels` holds
// width x height bytes, top row first, and width, height come from the file's frame header;
// an image above kMaxPixels is TooLarge. On anything else all three outputs are untouched.
Status Decode(std::span<const std::uint8_t> file, std::vector<std::uint8_t>& pixels, int& width, int& height);

// Decode() without the tool's limits, for the command-line tool and tests: any file length,
// and images up to `maxPixels` (itself capped at kMaxDecodePixels) pixels, else TooLarge.
// The image size is checked against the frame header before anything is allocated.
// Otherwise the same contract as Decode().
Status DecodeUnlimited(std::span<const std::uint8_t> file, std::vector<std::uint8_t>& pixels, int& width, int& height,
                       std::size_t maxPixels = kMaxDecodePixels);

}  // namespace wsq
