// Opens arbitrary files through files::OpenImage, the Main page's open path: each input is
// written to a file in a private temporary folder, with the extension and the current image
// size chosen by its first two bytes (see image_open_input.h), and opened into a buffer of
// the page's size. The sanitizers catch any access outside the file and the buffers; the
// checks below catch a broken contract: a status outside the enumeration or one that cannot
// happen for an existing file with a known extension, a failed open that wrote into the
// buffer, an Ok that wrote past width x height, and a raw file not taken as it is.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "files/image_file.h"
#include "image_open_input.h"

namespace {

constexpr std::size_t kPageBufferBytes = 120000;  // the Main page's image buffer
constexpr std::uint8_t kUntouched = 0xA5;
constexpr std::uint8_t kWhite = 0xFF;

void Check(bool ok) {
  if (!ok) std::abort();
}

[[noreturn]] void Fatal(const char* what, const std::string& path) {
  std::fprintf(stderr, "fuzz_image_open: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  std::abort();
}

// A folder of our own under $TMPDIR (else /tmp), made on first use and removed, with the
// files written into it, when the process exits normally.
class TempFolder {
 public:
  TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorvel-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Fatal("cannot make a folder from", pattern);
    m_path = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    for (const auto ext : fuzzinput::kExtensions) ::unlink(FileName(ext).c_str());
    ::rmdir(m_path.c_str());
  }

  std::string FileName(std::string_view extension) const { return m_path + "/input" + std::string(extension); }

 private:
  std::string m_path;
};

void WriteWhole(const std::string& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fatal("cannot create", path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fatal("cannot write", path);
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) Fatal("cannot close", path);
}

bool AllUntouched(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == kUntouched; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < fuzzinput::kSelectorBytes) return 0;
  static TempFolder folder;
  static std::vector<std::uint8_t> buffer(kPageBufferBytes);

  const std::string_view extension = fuzzinput::ExtensionOf(data[0]);
  const fuzzinput::ImageSize imageSize = fuzzinput::ImageSizeOf(data[1]);
  const std::span<const std::uint8_t> file(data + fuzzinput::kSelectorBytes, size - fuzzinput::kSelectorBytes);
  const std::string path = folder.FileName(extension);
  WriteWhole(path, file);

  std::fill(buffer.begin(), buffer.end(), kUntouched);
  const files::OpenStatus status = files::OpenImage(path, imageSize.width, imageSize.height, buffer);
  Check(buffer.size() == kPageBufferBytes);

  const auto code = static_cast<int>(status);
  Check(code >= static_cast<int>(files::OpenStatus::Ok) && code <= static_cast<int>(files::OpenStatus::Ignored));
  // The file exists, is regular and has a known extension.
  Check(status != files::OpenStatus::NotFound && status != files::OpenStatus::Ignored);

  const std::size_t imageBytes = static_cast<std::size_t>(imageSize.width) * static_cast<std::size_t>(imageSize.height);
  if (status != files::OpenStatus::Ok) {
    Check(AllUntouched(buffer));
    Check(extension != ".raw");
    return 0;
  }
  Check(AllUntouched(std::span(buffer).subspan(imageBytes)));
  if (extension == ".raw") {
    // The file's leading bytes, white after a short file.
    const std::size_t taken = std::min(file.size(), imageBytes);
    Check(std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(taken), buffer.begin()));
    Check(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(taken),
                      buffer.begin() + static_cast<std::ptrdiff_t>(imageBytes),
                      [](std::uint8_t b) { return b == kWhite; }));
  }
  if (extension == ".bmp") Check(file.size() == imageBytes + files::kBmpHeaderBytes);
  return 0;
}
