#include "files/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

#include "ui/string_ids.h"
#include "wsq/wsq_codec.h"

namespace files {

static_assert(kMaxImageBytes == wsq::kMaxPixels, "the open's image buffer and the codec agree on the largest image");

namespace {

constexpr std::uint8_t kWhite = 0xFF;
constexpr std::uint32_t kBmpPixelOffset = kBmpHeaderBytes;
constexpr std::uint16_t kBmpBitsPerPixel = 8;
constexpr std::uint32_t kBmpColours = 256;
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

// Offsets within the bitmap headers.
constexpr std::size_t kOffFileSize = 2;
constexpr std::size_t kOffPixelOffset = 10;
constexpr std::size_t kOffInfoWidth = 4;  // within the information header
constexpr std::size_t kOffInfoHeight = 8;
constexpr std::size_t kOffInfoBitsPerPixel = 14;

struct OpenMessage {
  OpenStatus status;
  int stringId;
  const char* text;  // for statuses without a number: prefix of "PREFIX: PATH"
};

constexpr OpenMessage kOpenMessages[] = {
    {OpenStatus::Ok, 0, nullptr},
    {OpenStatus::NotFound, str::FileNotFound, nullptr},
    {OpenStatus::InvalidFile, str::InvalidFile, nullptr},
    {OpenStatus::UnsupportedBitmap, str::BitmapNotSupported, nullptr},
    {OpenStatus::DecodeFailed, str::Error, nullptr},
    {OpenStatus::CannotRead, 0, "Cannot read the file"},
    {OpenStatus::TooLarge, 0, "The file is too large"},
    {OpenStatus::Ignored, 0, nullptr},
};

struct SaveMessage {
  SaveStatus status;
  int stringId;
  const char* text;
};

constexpr SaveMessage kSaveMessages[] = {
    {SaveStatus::Ok, str::FileSaved, nullptr},
    {SaveStatus::InvalidFile, str::InvalidFile, nullptr},
    {SaveStatus::EncodeFailed, str::Error, nullptr},
    {SaveStatus::CannotCreate, 0, "Cannot create the file"},
    {SaveStatus::WriteFailed, 0, "Cannot write the file"},
};

// width x height when it is a size the tool holds.
std::optional<std::size_t> ImageBytes(int width, int height) {
  if (width < 1 || height < 1) return std::nullopt;
  const auto n = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (n > kMaxImageBytes) return std::nullopt;
  return static_cast<std::size_t>(n);
}

std::uint16_t GetLe16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t GetLe32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void PutLe16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLe32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Hands out consecutive pieces of a buffer and never one that runs past its end.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

  // The next `n` bytes, or nullopt (and nothing consumed) when fewer are left.
  std::optional<std::span<const std::uint8_t>> Take(std::size_t n) {
    if (m_bytes.size() - m_pos < n) return std::nullopt;
    const auto piece = m_bytes.subspan(m_pos, n);
    m_pos += n;
    return piece;
  }

 private:
  std::span<const std::uint8_t> m_bytes;
  std::size_t m_pos = 0;
};

// Copies the image rows of `from` (width bytes each) into `to` in reverse order.
void CopyRowsReversed(std::span<const std::uint8_t> from, std::size_t width, std::size_t height,
                      std::span<std::uint8_t> to) {
  for (std::size_t row = 0; row < height; ++row) {
    const auto src = from.subspan(row * width, width);
    std::copy(src.begin(), src.end(), to.begin() + static_cast<std::ptrdiff_t>((height - 1 - row) * width));
  }
}

// ---- File access ----

// An open descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  // Closes now; false when close reports an error (a late write error on some filesystems).
  bool Close() {
    if (m_fd < 0) return true;
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc == 0;
  }

 private:
  int m_fd;
};

// Reads until `into` is full or the end of the file. The count read, or nullopt on an error.
std::optional<std::size_t> ReadUpTo(int fd, std::span<std::uint8_t> into) {
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t n = ::read(fd, into.data() + got, into.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// An opened regular file and its length.
struct InputFile {
  OpenStatus status;
  int fd;
  std::uint64_t length;
};

// Opens an existing path for reading. Only regular files are read: a folder, a device or a
// pipe is CannotRead (O_NONBLOCK keeps a pipe without writer from blocking the open).
InputFile OpenForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {OpenStatus::CannotRead, -1, 0};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return {OpenStatus::CannotRead, -1, 0};
  }
  return {OpenStatus::Ok, fd, static_cast<std::uint64_t>(st.st_size)};
}

OpenStatus ReadRaw(int fd, std::size_t imageBytes, std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> read(imageBytes, kWhite);
  if (!ReadUpTo(fd, read)) return OpenStatus::CannotRead;
  image = std::move(read);
  return OpenStatus::Ok;
}

OpenStatus ReadBitmap(int fd, std::uint64_t length, int width, int height, std::vector<std::uint8_t>& pixels) {
  std::array<std::uint8_t, kBmpFileHeaderBytes> header{};
  const auto got = ReadUpTo(fd, header);
  if (!got) return OpenStatus::CannotRead;
  const OpenStatus check = CheckBitmapFileHeader(std::span(header).first(*got), length, width, height);
  if (check != OpenStatus::Ok) return check;
  // The checks tie the length to width x height + 1078, so the whole file is small.
  std::vector<std::uint8_t> file(static_cast<std::size_t>(length));
  std::copy(header.begin(), header.end(), file.begin());
  const auto rest = ReadUpTo(fd, std::span(file).subspan(kBmpFileHeaderBytes));
  if (!rest || *rest != file.size() - kBmpFileHeaderBytes) return OpenStatus::CannotRead;
  return DecodeBitmap(file, width, height, pixels);
}

OpenStatus ReadWsq(int fd, std::uint64_t length, int width, int height, std::vector<std::uint8_t>& pixels) {
  if (length > wsq::kMaxFileBytes) return OpenStatus::TooLarge;
  std::vector<std::uint8_t> file(static_cast<std::size_t>(length));
  const auto got = ReadUpTo(fd, file);
  if (!got || *got != file.size()) return OpenStatus::CannotRead;
  std::vector<std::uint8_t> decoded;
  int decodedWidth = 0;
  int decodedHeight = 0;
  const wsq::Status s = wsq::Decode(file, decoded, decodedWidth, decodedHeight);
  if (s == wsq::Status::TooLarge) return OpenStatus::TooLarge;
  if (s != wsq::Status::Ok) return OpenStatus::DecodeFailed;
  return FitDecodedImage(decoded, decodedWidth, decodedHeight, width, height, pixels);
}

// The folder part of a path, for the temporary file and the folder flush.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Where a save really writes: the target of a symbolic link (so the link stays a link),
// else the path itself.
std::string ResolveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;  // dangling: replace the link
  return resolved;
}

// Six letters or digits, different on every call in this process and unlikely to repeat
// across processes.
std::string TempSuffix() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t x = (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1) ^
                    static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // splitmix64 finaliser: spreads the bits so that consecutive inputs give unrelated names.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr std::uint64_t kBase = sizeof kDigits - 1;
  std::string s(6, '0');
  for (auto& c : s) {
    c = kDigits[x % kBase];
    x /= kBase;
  }
  return s;
}

// Creates a new temporary file next to `target` with `mode` less the umask. Returns the
// descriptor (or -1) and fills `tempPath`.
int CreateTemp(const std::string& target, mode_t mode, std::string& tempPath) {
  constexpr int kAttempts = 100;
  for (int i = 0; i < kAttempts; ++i) {
    tempPath = target + ".tmp-" + TempSuffix();
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Flushes the folder entry of a finished rename; a folder that cannot be flushed does not
// undo the save, the file itself is already on the disk.
void FlushFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

ImageFormat FormatOfPath(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return ImageFormat::Other;
  std::string ext(name.substr(dot + 1));
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == "raw") return ImageFormat::Raw;
  if (ext == "bmp") return ImageFormat::Bmp;
  if (ext == "wsq") return ImageFormat::Wsq;
  return ImageFormat::Other;
}

OpenStatus OpenImage(const std::string& path, int width, int height, std::span<std::uint8_t> buffer) {
  const auto imageBytes = ImageBytes(width, height);
  if (!imageBytes || buffer.size() < *imageBytes) return OpenStatus::TooLarge;

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return (errno == ENOENT || errno == ENOTDIR) ? OpenStatus::NotFound : OpenStatus::CannotRead;

  const ImageFormat format = FormatOfPath(path);
  if (format == ImageFormat::Other) return OpenStatus::Ignored;

  const InputFile in = OpenForReading(path);
  if (in.status != OpenStatus::Ok) return in.status;
  const Fd fd(in.fd);
  // Each reader fills an image of exactly width x height bytes, so a failure half-way leaves
  // the caller's buffer as it was; only a whole image is copied into it.
  std::vector<std::uint8_t> image;
  OpenStatus status = OpenStatus::Ignored;
  switch (format) {
    case ImageFormat::Raw:
      status = ReadRaw(fd.Get(), *imageBytes, image);
      break;
    case ImageFormat::Bmp:
      status = ReadBitmap(fd.Get(), in.length, width, height, image);
      break;
    case ImageFormat::Wsq:
      status = ReadWsq(fd.Get(), in.length, width, height, image);
      break;
    case ImageFormat::Other:
      break;
  }
  if (status != OpenStatus::Ok) return status;
  if (image.size() != *imageBytes) return OpenStatus::CannotRead;
  std::copy(image.begin(), image.end(), buffer.begin());
  return OpenStatus::Ok;
}

OpenStatus ReadImageFileSize(const std::string& path, int& width, int& height) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return (errno == ENOENT || errno == ENOTDIR) ? OpenStatus::NotFound : OpenStatus::CannotRead;
  const ImageFormat format = FormatOfPath(path);
  if (format == ImageFormat::Other) return OpenStatus::Ignored;
  if (format == ImageFormat::Raw) return OpenStatus::Ok;

  const InputFile in = OpenForReading(path);
  if (in.status != OpenStatus::Ok) return in.status;
  const Fd fd(in.fd);
  int w = 0;
  int h = 0;
  if (format == ImageFormat::Bmp) {
    std::array<std::uint8_t, kBmpFileHeaderBytes + kBmpInfoHeaderBytes> header{};
    const auto got = ReadUpTo(fd.Get(), header);
    if (!got) return OpenStatus::CannotRead;
    if (*got < 2 || header[0] != 'B' || header[1] != 'M') return OpenStatus::InvalidFile;
    if (*got < header.size()) return OpenStatus::CannotRead;
    // Signed in the file: a negative height is a top-down bitmap, which the reader does not take.
    w = static_cast<std::int32_t>(GetLe32(header, kBmpFileHeaderBytes + kOffInfoWidth));
    h = static_cast<std::int32_t>(GetLe32(header, kBmpFileHeaderBytes + kOffInfoHeight));
    if (w < 1 || h < 1) return OpenStatus::UnsupportedBitmap;
  } else {
    if (in.length > wsq::kMaxFileBytes) return OpenStatus::TooLarge;
    std::vector<std::uint8_t> file(static_cast<std::size_t>(in.length));
    const auto got = ReadUpTo(fd.Get(), file);
    if (!got || *got != file.size()) return OpenStatus::CannotRead;
    std::vector<std::uint8_t> decoded;
    const wsq::Status s = wsq::Decode(file, decoded, w, h);
    if (s == wsq::Status::TooLarge) return OpenStatus::TooLarge;
    if (s != wsq::Status::Ok) return OpenStatus::DecodeFailed;
  }
  if (!ImageBytes(w, h)) return OpenStatus::TooLarge;
  width = w;
  height = h;
  return OpenStatus::Ok;
}

SaveStatus SaveImage(const std::string& path, std::span<const std::uint8_t> pixels, int width, int height) {
  const ImageFormat format = FormatOfPath(path);
  if (format == ImageFormat::Other) return SaveStatus::InvalidFile;
  const auto imageBytes = ImageBytes(width, height);
  if (!imageBytes || pixels.size() < *imageBytes) return SaveStatus::EncodeFailed;
  const auto image = pixels.first(*imageBytes);

  std::vector<std::uint8_t> file;
  switch (format) {
    case ImageFormat::Raw:
      file.assign(image.begin(), image.end());
      break;
    case ImageFormat::Bmp:
      file = BitmapFile(image, width, height);
      break;
    case ImageFormat::Wsq:
      if (wsq::Encode(image, width, height, kWsqCompressionRatio, file) != wsq::Status::Ok ||
          file.size() > wsq::kMaxFileBytes)
        return SaveStatus::EncodeFailed;
      break;
    case ImageFormat::Other:
      return SaveStatus::InvalidFile;
  }
  return WriteFileReplacing(path, file);
}

namespace {

// How a replacing write treats the path it is given and the mode of the new file.
struct ReplaceRules {
  // Follow a symbolic link at the path and replace the file it leads to (the link stays);
  // otherwise the link itself is replaced by the new file.
  bool followLink;
  // The new file's permission bits; none: those of the file replaced, or those of a plain
  // create for a new file.
  std::optional<mode_t> mode;
};

// Gives the new file its mode: the rules' mode exactly, whatever the umask left of it (false
// when that fails); else the bits of the file it replaces, if any. Those are best effort: a
// file we cannot chmod still gets saved, with the default mode.
bool ApplyMode(int fd, const ReplaceRules& rules, const struct stat* replaced) {
  if (rules.mode) return ::fchmod(fd, *rules.mode) == 0;
  if (replaced != nullptr) (void)::fchmod(fd, replaced->st_mode & 07777);
  return true;
}

SaveStatus ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes, const ReplaceRules& rules,
                       int* errorNumber) {
  const std::string target = rules.followLink ? ResolveTarget(path) : path;
  auto fail = [&](SaveStatus status, int error) {
    if (errorNumber != nullptr) *errorNumber = error;
    return status;
  };

  // An existing target must be a regular file we may write, as a plain create would require;
  // renaming over a folder or a device is refused before anything is written. A link that is
  // not followed is only an entry in the folder: the rename replaces it.
  struct stat existing {};
  const bool exists = (rules.followLink ? ::stat(target.c_str(), &existing) : ::lstat(target.c_str(), &existing)) == 0;
  const bool link = exists && S_ISLNK(existing.st_mode);
  if (exists && !link && !S_ISREG(existing.st_mode))
    return fail(SaveStatus::CannotCreate, S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
  if (exists && !link && ::access(target.c_str(), W_OK) != 0) return fail(SaveStatus::CannotCreate, errno);

  std::string tempPath;
  Fd fd(CreateTemp(target, rules.mode.value_or(0666), tempPath));
  if (!fd.Valid()) return fail(SaveStatus::CannotCreate, errno);

  SaveStatus status = SaveStatus::Ok;
  int error = 0;
  if (!ApplyMode(fd.Get(), rules, exists && !link ? &existing : nullptr)) {
    status = SaveStatus::CannotCreate;
    error = errno;
  } else if (!WriteAll(fd.Get(), bytes) || ::fsync(fd.Get()) != 0 || !fd.Close()) {
    status = SaveStatus::WriteFailed;
    error = errno;
  } else if (::rename(tempPath.c_str(), target.c_str()) != 0) {
    status = SaveStatus::CannotCreate;
    error = errno;
  }

  if (status != SaveStatus::Ok) {
    fd.Close();
    ::unlink(tempPath.c_str());
    return fail(status, error);
  }
  FlushFolder(FolderOf(target));
  return SaveStatus::Ok;
}

}  // namespace

SaveStatus WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes, int* errorNumber) {
  return ReplaceFile(path, bytes, {true, std::nullopt}, errorNumber);
}

SaveStatus WritePrivateFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes, int* errorNumber) {
  return ReplaceFile(path, bytes, {false, S_IRUSR | S_IWUSR}, errorNumber);
}

int OpenStatusStringId(OpenStatus s) {
  for (const auto& m : kOpenMessages)
    if (m.status == s) return m.stringId;
  return 0;
}

int SaveStatusStringId(SaveStatus s) {
  for (const auto& m : kSaveMessages)
    if (m.status == s) return m.stringId;
  return 0;
}

std::string FileErrorText(OpenStatus s, const std::string& path) {
  for (const auto& m : kOpenMessages)
    if (m.status == s && m.text != nullptr) return std::string(m.text) + ": " + path;
  return {};
}

std::string FileErrorText(SaveStatus s, const std::string& path) {
  for (const auto& m : kSaveMessages)
    if (m.status == s && m.text != nullptr) return std::string(m.text) + ": " + path;
  return {};
}

std::array<std::uint8_t, kBmpHeaderBytes> BitmapHeader(int width, int height) {
  std::array<std::uint8_t, kBmpHeaderBytes> h{};
  const auto imageBytes =
      static_cast<std::uint32_t>(std::max(width, 0)) * static_cast<std::uint32_t>(std::max(height, 0));
  h[0] = 'B';
  h[1] = 'M';
  PutLe32(h, kOffFileSize, imageBytes + kBmpPixelOffset);
  PutLe32(h, kOffPixelOffset, kBmpPixelOffset);
  std::span<std::uint8_t> info = std::span(h).subspan(kBmpFileHeaderBytes, kBmpInfoHeaderBytes);
  PutLe32(info, 0, kBmpInfoHeaderBytes);
  PutLe32(info, 4, static_cast<std::uint32_t>(width));
  PutLe32(info, 8, static_cast<std::uint32_t>(height));
  PutLe16(info, 12, 1);  // planes
  PutLe16(info, kOffInfoBitsPerPixel, kBmpBitsPerPixel);
  // Compression, image data size and both resolutions stay 0.
  PutLe32(info, 32, kBmpColours);  // colours used
  PutLe32(info, 36, kBmpColours);  // important colours
  std::span<std::uint8_t> table = std::span(h).subspan(kBmpFileHeaderBytes + kBmpInfoHeaderBytes);
  for (std::uint32_t i = 0; i < kBmpColours; ++i) {
    const auto grey = static_cast<std::uint8_t>(i);
    table[4 * i] = grey;
    table[4 * i + 1] = grey;
    table[4 * i + 2] = grey;
  }
  return h;
}

std::vector<std::uint8_t> BitmapFile(std::span<const std::uint8_t> pixels, int width, int height) {
  const auto imageBytes = ImageBytes(width, height);
  if (!imageBytes || pixels.size() < *imageBytes) return {};
  std::vector<std::uint8_t> file(kBmpHeaderBytes + *imageBytes);
  const auto header = BitmapHeader(width, height);
  std::copy(header.begin(), header.end(), file.begin());
  CopyRowsReversed(pixels.first(*imageBytes), static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                   std::span(file).subspan(kBmpHeaderBytes));
  return file;
}

std::optional<std::size_t> BitmapColourTableEntries(std::uint16_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1:
      return 2;
    case 4:
      return 16;
    case 8:
      return 256;
    case 16:
    case 24:
    case 32:
      return 0;
    default:
      return std::nullopt;
  }
}

OpenStatus CheckBitmapFileHeader(std::span<const std::uint8_t> fileHeader, std::uint64_t fileLength, int width,
                                 int height) {
  if (fileHeader.size() < 2 || fileHeader[0] != 'B' || fileHeader[1] != 'M') return OpenStatus::InvalidFile;
  if (fileHeader.size() < kBmpFileHeaderBytes) return OpenStatus::CannotRead;
  const auto imageBytes = ImageBytes(width, height);
  if (!imageBytes) return OpenStatus::UnsupportedBitmap;
  const std::uint32_t headerFileSize = GetLe32(fileHeader, kOffFileSize);
  // Compared with the full length: the 32-bit field equals the low half of a file of 4 GiB or more.
  if (headerFileSize != fileLength || fileLength >= kFourGiB ||
      GetLe32(fileHeader, kOffPixelOffset) != kBmpPixelOffset || headerFileSize != *imageBytes + kBmpHeaderBytes)
    return OpenStatus::UnsupportedBitmap;
  return OpenStatus::Ok;
}

OpenStatus DecodeBitmap(std::span<const std::uint8_t> file, int width, int height, std::vector<std::uint8_t>& pixels) {
  const OpenStatus check =
      CheckBitmapFileHeader(file.first(std::min(file.size(), kBmpFileHeaderBytes)), file.size(), width, height);
  if (check != OpenStatus::Ok) return check;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);

  ByteReader reader(file);
  (void)reader.Take(kBmpFileHeaderBytes);
  const auto info = reader.Take(kBmpInfoHeaderBytes);
  if (!info) return OpenStatus::CannotRead;
  const auto entries = BitmapColourTableEntries(GetLe16(*info, kOffInfoBitsPerPixel));
  if (!entries) return OpenStatus::UnsupportedBitmap;
  if (!reader.Take(*entries * 4)) return OpenStatus::CannotRead;
  const auto rows = reader.Take(w * h);
  if (!rows) return OpenStatus::CannotRead;

  std::vector<std::uint8_t> image(w * h);
  CopyRowsReversed(*rows, w, h, image);
  pixels = std::move(image);
  return OpenStatus::Ok;
}

OpenStatus FitDecodedImage(std::span<const std::uint8_t> decoded, int decodedWidth, int decodedHeight, int width,
                           int height, std::vector<std::uint8_t>& pixels) {
  if (decodedWidth < 1 || decodedHeight < 1) return OpenStatus::DecodeFailed;
  const auto decodedCount = static_cast<std::uint64_t>(decodedWidth) * static_cast<std::uint64_t>(decodedHeight);
  if (decodedCount > kMaxImageBytes) return OpenStatus::TooLarge;
  const auto imageBytes = ImageBytes(width, height);
  if (!imageBytes) return OpenStatus::TooLarge;
  const std::size_t take = std::min({decoded.size(), static_cast<std::size_t>(decodedCount), *imageBytes});
  std::vector<std::uint8_t> image(*imageBytes, kWhite);
  std::copy_n(decoded.begin(), take, image.begin());
  pixels = std::move(image);
  return OpenStatus::Ok;
}

}  // namespace files
