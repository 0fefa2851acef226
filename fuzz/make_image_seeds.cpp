// Builds the seed corpus of fuzz_image_open from the project's fingerprint fixtures:
//   make_image_seeds FIXTURE_WSQ_FOLDER OUT_FOLDER
// Every WSQ fixture becomes a .wsq input in its own image size (the size in its name, else
// the 4 x 4 one); every print <name>_<W>x<H>.raw of a module size becomes a .bmp input of
// that size (files::BitmapFile), and the first print's top-left corner a 4 x 4 bitmap; a
// short raw input covers the raw path. OUT_FOLDER is created; existing seeds are replaced.
// Exit status 0, or 1 with a message when a fixture cannot be read or a seed written.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "files/image_file.h"
#include "image_open_input.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::optional<Bytes> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool WriteSeed(const fs::path& folder, const std::string& name, std::uint8_t extension, std::size_t sizeIndex,
               const Bytes& file) {
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  const char selectors[fuzzinput::kSelectorBytes] = {static_cast<char>(extension), static_cast<char>(sizeIndex)};
  out.write(selectors, sizeof selectors);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();
  if (!out) std::fprintf(stderr, "make_image_seeds: cannot write %s\n", (folder / name).c_str());
  return static_cast<bool>(out);
}

// Index in kImageSizes of the size "_<W>x<H>" that ends the file's stem (before any further
// dots), or of the 4 x 4 size when the name gives none of the modules' sizes.
std::size_t SizeIndexOfName(const std::string& fileName) {
  const std::string stem = fileName.substr(0, fileName.find('.'));
  for (std::size_t i = 0; i < fuzzinput::kImageSizes.size(); ++i) {
    const auto& s = fuzzinput::kImageSizes[i];
    const std::string suffix = "_" + std::to_string(s.width) + "x" + std::to_string(s.height);
    if (stem.size() >= suffix.size() && stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0) return i;
  }
  return fuzzinput::kImageSizes.size() - 1;
}

// The top-left width x height corner of a print of printWidth columns.
Bytes Corner(const Bytes& print, int printWidth, int width, int height) {
  Bytes out;
  for (int y = 0; y < height; ++y) {
    const auto row = print.begin() + static_cast<std::ptrdiff_t>(y) * printWidth;
    out.insert(out.end(), row, row + width);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_image_seeds FIXTURE_WSQ_FOLDER OUT_FOLDER\n");
    return 2;
  }
  const fs::path fixtures = argv[1];
  const fs::path out = argv[2];
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "make_image_seeds: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }

  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(fixtures, ec)) names.push_back(e.path());
  if (ec || names.empty()) {
    std::fprintf(stderr, "make_image_seeds: no fixtures in %s\n", fixtures.c_str());
    return 1;
  }
  std::sort(names.begin(), names.end());

  bool ok = true;
  bool cornerMade = false;
  for (const fs::path& path : names) {
    const std::string name = path.filename().string();
    const std::string extension = path.extension().string();
    const bool print = extension == ".raw" && name.find('.') == name.rfind('.');  // no decoder output
    if (extension != ".wsq" && !print) continue;
    const auto bytes = ReadFile(path);
    if (!bytes) {
      std::fprintf(stderr, "make_image_seeds: cannot read %s\n", path.c_str());
      return 1;
    }
    const std::size_t sizeIndex = SizeIndexOfName(name);
    if (extension == ".wsq") {
      ok &= WriteSeed(out, "wsq-" + path.stem().string(), fuzzinput::kWsq, sizeIndex, *bytes);
      continue;
    }
    const auto& size = fuzzinput::kImageSizes[sizeIndex];
    const auto pixels = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    if (sizeIndex == fuzzinput::kImageSizes.size() - 1 || bytes->size() != pixels) continue;
    ok &= WriteSeed(out, "bmp-" + path.stem().string(), fuzzinput::kBmp, sizeIndex,
                    files::BitmapFile(*bytes, size.width, size.height));
    if (!cornerMade) {
      const auto& small = fuzzinput::kImageSizes.back();
      const Bytes corner = Corner(*bytes, size.width, small.width, small.height);
      ok &= WriteSeed(out, "bmp-corner", fuzzinput::kBmp, fuzzinput::kImageSizes.size() - 1,
                      files::BitmapFile(corner, small.width, small.height));
      ok &= WriteSeed(out, "raw-corner", fuzzinput::kRaw, fuzzinput::kImageSizes.size() - 1,
                      Bytes(corner.begin(), corner.begin() + 10));
      cornerMade = true;
    }
  }
  return ok ? 0 : 1;
}
