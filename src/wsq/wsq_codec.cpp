#include "wsq/wsq_codec.h"

#include <cmath>

// Placeholder until the codec lands: the argument checks of the contract, then NotAvailable.

namespace wsq {

namespace {

struct StatusEntry {
  Status status;
  const char* text;
};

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
  const auto count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (count > kMaxPixels) return Status::TooLarge;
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
  (void)file;
  if (const Status s = CheckImage(pixels, width, height); s != Status::Ok) return s;
  if (!std::isfinite(ratio) || ratio < 1.0f) return Status::BadArgument;
  return Status::NotAvailable;
}

Status EncodeBitRate(std::span<const std::uint8_t> pixels, int width, int height, float bitsPerPixel,
                     std::vector<std::uint8_t>& file) {
  (void)file;
  if (const Status s = CheckImage(pixels, width, height); s != Status::Ok) return s;
  if (!std::isfinite(bitsPerPixel) || bitsPerPixel <= 0.0f || bitsPerPixel > 8.0f) return Status::BadArgument;
  return Status::NotAvailable;
}

Status Decode(std::span<const std::uint8_t> file, std::vector<std::uint8_t>& pixels, int& width, int& height) {
  (void)pixels;
  (void)width;
  (void)height;
  if (file.size() > kMaxFileBytes) return Status::TooLarge;
  if (file.empty()) return Status::BadFile;
  return Status::NotAvailable;
}

}  // namespace wsq
