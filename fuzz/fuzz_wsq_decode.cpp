// Feeds arbitrary bytes to the WSQ decoder, both through Decode (the tool's limits) and
// through DecodeUnlimited with a small pixel cap. The sanitizers catch any access outside
// the file and the image; the checks below catch a result that breaks the decoder's
// contract: an image that is not width x height pixels or is over the limit, outputs changed
// by a failed decode, and the two entry points disagreeing on a file both may decode.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "wsq/wsq_codec.h"

namespace {

constexpr std::size_t kCapPixels = 512 * 512;  // DecodeUnlimited's cap here

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Decoded {
  wsq::Status status;
  std::vector<std::uint8_t> pixels;
  int width, height;
};

// Starts from values no decode produces, so a failed decode that touched them shows.
Decoded Sentinel() { return {wsq::Status::Ok, {0xA5, 0x5A, 0xC3}, -7, -9}; }

void CheckResult(const Decoded& d, std::size_t maxPixels) {
  if (d.status != wsq::Status::Ok) {
    const Decoded s = Sentinel();
    Check(d.pixels == s.pixels && d.width == s.width && d.height == s.height);
    return;
  }
  Check(d.width >= 1 && d.height >= 1);
  const auto count = static_cast<std::uint64_t>(d.width) * static_cast<std::uint64_t>(d.height);
  Check(count <= maxPixels);
  Check(d.pixels.size() == count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);

  Decoded limited = Sentinel();
  limited.status = wsq::Decode(file, limited.pixels, limited.width, limited.height);
  CheckResult(limited, wsq::kMaxPixels);
  if (size > wsq::kMaxFileBytes) Check(limited.status == wsq::Status::TooLarge);
  if (size == 0) Check(limited.status == wsq::Status::BadFile);

  Decoded unlimited = Sentinel();
  unlimited.status = wsq::DecodeUnlimited(file, unlimited.pixels, unlimited.width, unlimited.height, kCapPixels);
  CheckResult(unlimited, kCapPixels);

  // Within the tool's limits the two are the same decoder.
  const bool withinLimits =
      unlimited.status == wsq::Status::Ok && size <= wsq::kMaxFileBytes && unlimited.pixels.size() <= wsq::kMaxPixels;
  if (limited.status == wsq::Status::Ok || withinLimits) {
    Check(limited.status == wsq::Status::Ok && unlimited.status == wsq::Status::Ok);
    Check(limited.width == unlimited.width && limited.height == unlimited.height);
    Check(limited.pixels == unlimited.pixels);
  }
  return 0;
}
