#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Fingerprint image files: raw grey bytes (.raw), 8-bit grey bitmaps (.bmp) and WSQ files
// (.wsq). An image is width x height bytes, grey level = byte value (0 black, 255 white),
// rows top first, no padding. A file is always read in the size the caller gives; none of
// the formats' own size fields resize the image. A caller that shows a file at its own size
// asks ReadImageFileSize first.
//
// Pure functions without UI: the Main page shows the dialogs and the messages. They block
// for the file access (and WSQ coding); call them from the user-interface thread. Nothing
// throws; every outcome is a status.
namespace files {

enum class ImageFormat { Raw, Bmp, Wsq, Other };

// The format named by the path's extension: the text after the last '.' of the file name
// (the part after the last '/'), compared without regard to ASCII case with "raw", "bmp"
// and "wsq". "a.dir/file" has no extension and is Other.
ImageFormat FormatOfPath(const std::string& path);

// File dialog settings shared by Open and Save.
inline constexpr std::string_view kImageFilter =
    "RAW files(*.raw)|*.raw|256 Gray Color Bitmap files(*.bmp)|*.bmp|"
    "Wavelet Scalar Quantization Gray files(*.wsq)|*.wsq|All files|*.*|";
inline constexpr std::string_view kImageDefaultExtension = "RAW";

// Largest image the tool reads or writes (256 x 320).
inline constexpr std::size_t kMaxImageBytes = 81920;
// What a WSQ save asks of the encoder.
inline constexpr float kWsqCompressionRatio = 5.0f;

// Bitmap layout as written: 14-byte file header, 40-byte information header, 256-entry
// grey colour table, then the pixels.
inline constexpr std::size_t kBmpFileHeaderBytes = 14;
inline constexpr std::size_t kBmpInfoHeaderBytes = 40;
inline constexpr std::size_t kBmpColourTableBytes = 256 * 4;
inline constexpr std::size_t kBmpHeaderBytes = kBmpFileHeaderBytes + kBmpInfoHeaderBytes + kBmpColourTableBytes;

enum class OpenStatus {
  Ok,
  NotFound,           // no such path
  InvalidFile,        // a bitmap without the "BM" file type (an empty file included)
  UnsupportedBitmap,  // bitmap sizes do not match the file or the current image size, or an odd bit count
  DecodeFailed,       // the WSQ decoder refused the file
  CannotRead,         // exists but cannot be read: not a regular file, a read error, a header cut short
  TooLarge,           // WSQ file or decoded image beyond the tool's buffers; or an invalid current size
  Ignored,            // an extension other than raw/bmp/wsq: nothing read
};

// Reads the image file at `path` in the current size width x height into the caller's
// `buffer`. width, height >= 1 with a product of at most kMaxImageBytes, and `buffer` holding
// at least width x height bytes; otherwise TooLarge before the file is looked at. On Ok the
// first width x height bytes of `buffer` are the image and the bytes after them are as they
// were; on anything else `buffer` is untouched. The buffer is never resized: the caller keeps
// the room it has (the Main page's buffer also takes a larger module's captures later).
//
//  - raw: the first width x height bytes. A shorter file fills the leading part and the rest
//    of the image is white (0xFF), as an empty image is. Longer files: the rest is not read.
//  - bmp: checks in this order: file type "BM" (InvalidFile); header file size = real length,
//    real length < 4 GiB, pixel offset 1078, header file size = width x height + 1078
//    (UnsupportedBitmap). Then the information header and a colour table of 2, 16, 256 or 0
//    entries for 1, 4, 8 or 16/24/32 bits per pixel are skipped (any other bit count:
//    UnsupportedBitmap), and the next width x height bytes are the pixels, the file's first
//    row being the image's last. The pixel offset is not used to seek; the colour table is
//    not applied. A file header cut short is CannotRead. Because the size checks come first,
//    a bitmap cut short elsewhere reports UnsupportedBitmap.
//  - wsq: a file above wsq::kMaxFileBytes is TooLarge without being read. A decoder failure is
//    DecodeFailed (TooLarge when the decoder says the image is too large); a decoded image of
//    more than kMaxImageBytes is TooLarge. The decoded bytes are then taken byte for byte in
//    the current size; when there are fewer than width x height, the rest is white (0xFF).
//  - other extensions: Ignored, once the path is known to exist.
OpenStatus OpenImage(const std::string& path, int width, int height, std::span<std::uint8_t> buffer);

// The size an image file gives itself, for showing a file at its own size: a bitmap's
// width and height from its information header, a WSQ file's decoded size. A raw file
// carries no size: Ok, with `width` and `height` left as they are. Other extensions are
// Ignored. A size the tool cannot hold (above kMaxImageBytes) is TooLarge; a bitmap whose
// header gives no usable size (below 1, or a top-down bitmap) is UnsupportedBitmap; the
// other statuses as for OpenImage. On anything but Ok `width` and `height` are untouched.
// Ok says nothing of the rest of the file: OpenImage at the size found checks it all.
OpenStatus ReadImageFileSize(const std::string& path, int& width, int& height);

enum class SaveStatus {
  Ok,
  InvalidFile,   // an extension other than raw/bmp/wsq: no file written
  EncodeFailed,  // the file's bytes could not be made: the WSQ encoder failed, or an invalid image
  CannotCreate,  // the file cannot be created or replaced (missing folder, not a regular file, no rights)
  WriteFailed,   // writing or flushing failed (disk full, size limit)
};

// Writes the first width x height bytes of `pixels` (rows top first) to `path` in the format
// of its extension: raw = the bytes as they are; bmp = BitmapFile(); wsq = the WSQ encoder at
// kWsqCompressionRatio. width, height >= 1 with a product of at most kMaxImageBytes, and
// `pixels` holding at least that many bytes; otherwise EncodeFailed. Only Ok leaves a file
// behind.
//
// The file is written whole to a temporary file in the same folder, flushed to the disk and
// then renamed over `path`, so an existing file is either replaced completely or left as it
// was. An existing file keeps its permission bits; a symbolic link is followed and stays.
SaveStatus SaveImage(const std::string& path, std::span<const std::uint8_t> pixels, int width, int height);

// Replaces `path` with `bytes` the way SaveImage does (temporary name path + ".tmp-" and six
// letters or digits, same folder; flushed; renamed). Returns Ok, CannotCreate or WriteFailed;
// on failure the temporary file is removed and `path` is unchanged, and `errorNumber` (when
// given) receives the system's error number of the step that failed.
SaveStatus WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes,
                              int* errorNumber = nullptr);

// The same for a file that holds secrets: the new file is readable and writable by its owner
// only (0600, also when it replaces a file with other bits), and a symbolic link at `path`
// is never followed: the link itself is replaced by the new file and what it led to stays
// untouched.
SaveStatus WritePrivateFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes,
                                     int* errorNumber = nullptr);

// String-table number of the message for a status: NotFound str::FileNotFound, InvalidFile
// str::InvalidFile, UnsupportedBitmap str::BitmapNotSupported, DecodeFailed str::Error; save:
// Ok str::FileSaved (formatted with the full path), InvalidFile str::InvalidFile,
// EncodeFailed str::Error. 0 when the status has no number (then FileErrorText has the
// text) or shows nothing (open Ok, Ignored).
int OpenStatusStringId(OpenStatus s);
int SaveStatusStringId(SaveStatus s);

// The message for a status without a string-table number, naming `path`
// ("Cannot read the file: PATH"); empty for every other status.
std::string FileErrorText(OpenStatus s, const std::string& path);
std::string FileErrorText(SaveStatus s, const std::string& path);

// ---- Layout pieces, used above and by the tests ----

// The 1078 bytes in front of the pixels of a width x height bitmap as written.
std::array<std::uint8_t, kBmpHeaderBytes> BitmapHeader(int width, int height);

// A whole bitmap file of the first width x height bytes of `pixels`, rows bottom-up. Empty
// when the size is invalid or `pixels` is too short.
std::vector<std::uint8_t> BitmapFile(std::span<const std::uint8_t> pixels, int width, int height);

// Colour-table entries for a bits-per-pixel value; nullopt for a value the reader refuses.
std::optional<std::size_t> BitmapColourTableEntries(std::uint16_t bitsPerPixel);

// The file-header checks of a bitmap read: `fileHeader` holds the first bytes of the file
// (fewer than 14 when the file is shorter), `fileLength` the real length of the file.
// Ok, InvalidFile, UnsupportedBitmap or CannotRead as for OpenImage.
OpenStatus CheckBitmapFileHeader(std::span<const std::uint8_t> fileHeader, std::uint64_t fileLength, int width,
                                 int height);

// Reads a whole bitmap file held in memory (its size is the real length) as OpenImage does.
// On anything but Ok `pixels` is untouched.
OpenStatus DecodeBitmap(std::span<const std::uint8_t> file, int width, int height, std::vector<std::uint8_t>& pixels);

// Takes a decoded WSQ image of decodedWidth x decodedHeight (`decoded` holds its bytes) into
// the current width x height byte for byte, white after the decoded bytes. DecodeFailed for
// a non-positive decoded size, TooLarge above kMaxImageBytes; on those `pixels` is untouched.
OpenStatus FitDecodedImage(std::span<const std::uint8_t> decoded, int decodedWidth, int decodedHeight, int width,
                           int height, std::vector<std::uint8_t>& pixels);

}  // namespace files
