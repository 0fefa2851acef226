/*
 * Wraps the detail encoder and decoder behind status-returning calls. Each call checks its
 * arguments first, then runs the work inside try so that no exception leaves. It builds the result
 * in a local vector and swaps it into the caller's output only on Ok, so every failure leaves the
 * outputs as they were. Encode turns a ratio into a byte target for WriteToSize's rate search.
 * EncodeBitRate writes once at the given rate. Decode applies the file-size limit and then hands
 * off to DecodeUnlimited with kMaxPixels.
 */
#include "wsq/wsq_codec.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "wsq/wsq_internal.h"

// The tool-facing entry points: argument checks, limits, and no exception past this file.

namespace wsq {

namespace {

struct StatusEntry {
  Status status;
  const char* text;
};

// StatusText scans this table in order. A status without an entry here gets the fallback text
// instead of null.
constexpr StatusEntry kStatusTable[] = {
    {Status::Ok, "OK"},
    {Status::NotAvailable, "WSQ coding is not available in this build"},
    {Status::BadFile, "Not a valid WSQ file"},
    {Status::TooLarge, "The WSQ file or image is too large"},
    {Status::BadArgument, "Invalid image size, pixel count or compression rate"},
    {Status::EncodeFailed, "The WSQ encoder failed"},
};

// Checks the image part of an encode request; Ok when the pixels fit the contract.
Status CheckImage(std::span<const std::uint8_t> pixels, int width, int height) {
  if (width < 1 || height < 1) return Status::BadArgument;
  // The product is taken in 64 bits, so two large ints cannot overflow before the limit test. For
  // example, 256 x 320 = 81920 equals kMaxPixels and passes.
  const auto count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (count > kMaxPixels) return Status::TooLarge;
  // The size test comes after the limit test, so an oversized image reports TooLarge even when the
  // span length is also wrong.
  if (pixels.size() != count) return Status::BadArgument;
  return Status::Ok;
}

}  // namespace

const char* StatusText(Status s) {
  for (const auto& e : kStatusTable)
    if (e.status == s) return e.text;
  return "Unknown WSQ status";
}

Status Encode(std::span<const std::uint8_t> pixels, int width, int height, float ratio,
              std::vector<std::uint8_t>& file) {
  if (const Status s = CheckImage(pixels, width, height); s != Status::Ok) return s;
  if (!std::isfinite(ratio) || ratio < 1.0f) return Status::BadArgument;
  try {
    detail::Encoder encoder(pixels, width, height);
    // For example, 81920 pixels at ratio 5 give a 16384-byte target, and the search starts at 8 /
    // 5 = 1.6 bits per pixel.
    const double target = static_cast<double>(pixels.size()) / ratio;
    std::vector<std::uint8_t> out;
    if (const Status s = detail::WriteToSize(encoder, target, 8.0 / ratio, out); s != Status::Ok) return s;
    // The size search can still return a file above the target, so the tool limit is checked here
    // on the result.
    if (out.size() > kMaxFileBytes) return Status::EncodeFailed;
    file.swap(out);
    return Status::Ok;
  } catch (...) {
    return Status::EncodeFailed;
  }
}

Status EncodeBitRate(std::span<const std::uint8_t> pixels, int width, int height, float bitsPerPixel,
                     std::vector<std::uint8_t>& file) {
  if (const Status s = CheckImage(pixels, width, height); s != Status::Ok) return s;
  if (!std::isfinite(bitsPerPixel) || bitsPerPixel <= 0.0f || bitsPerPixel > 8.0f) return Status::BadArgument;
  try {
    detail::Encoder encoder(pixels, width, height);
    std::vector<std::uint8_t> out;
    if (const Status s = encoder.Write(bitsPerPixel, out); s != Status::Ok) return s;
    if (out.size() > kMaxFileBytes) return Status::EncodeFailed;
    file.swap(out);
    return Status::Ok;
  } catch (...) {
    return Status::EncodeFailed;
  }
}

Status DecodeUnlimited(std::span<const std::uint8_t> file, std::vector<std::uint8_t>& pixels, int& width, int& height,
                       std::size_t maxPixels) {
  if (file.empty()) return Status::BadFile;
  try {
    detail::Frame frame;
    // The caller's limit is capped by kMaxDecodePixels, and ParseFile compares it with the frame
    // header before any coefficient storage is sized.
    if (const Status s = detail::ParseFile(file, std::min(maxPixels, kMaxDecodePixels), frame); s != Status::Ok)
      return s;
    std::vector<std::uint8_t> out;
    detail::Reconstruct(frame, out);
    pixels.swap(out);
    width = frame.width;
    height = frame.height;
    return Status::Ok;
  } catch (const std::bad_alloc&) {
    return Status::TooLarge;
  } catch (...) {
    return Status::BadFile;
  }
}

Status Decode(std::span<const std::uint8_t> file, std::vector<std::uint8_t>& pixels, int& width, int& height) {
  // Oversized files are rejected here before any parsing, which is the only difference from
  // DecodeUnlimited apart from the lower pixel limit.
  if (file.size() > kMaxFileBytes) return Status::TooLarge;
  return DecodeUnlimited(file, pixels, width, height, kMaxPixels);
}

}  // namespace wsq
