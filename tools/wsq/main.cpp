// quorvel-wsq: encodes a headerless 8-bit grey image to WSQ and decodes WSQ files back to
// raw pixels, with the tool's own codec.
//
// Exit status: 0 done, 1 a file could not be read, coded or written (one line on standard
// error: "quorvel-wsq: FILE: reason"), 2 bad usage.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "quorvel_version.h"
#include "wsq/wsq_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// main returns these directly; UsageError returns kExitUsage and FileError returns kExitFailed, so
// callers can simply return their result.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Used by Encode only when neither --ratio nor --bitrate was given.
constexpr float kDefaultRatio = 5.0f;
// ParseSide rejects anything outside 1..kMaxSide; the product of the two sides is checked
// separately against wsq::kMaxPixels in Encode.
constexpr int kMaxSide = 65535;  // largest WIDTH or HEIGHT accepted on the command line
// decode takes images larger than the tool's own limit, up to this many pixels, and files
// up to this many bytes.
constexpr std::size_t kDecodeMaxPixels = wsq::kMaxDecodePixels;
// The file byte limit equals the pixel limit; ReadFile reads one byte past it so Decode can refuse
// a longer file without decoding it.
constexpr std::size_t kDecodeMaxFileBytes = kDecodeMaxPixels;

const char kUsage[] = R"(quorvel-wsq: WSQ fingerprint image coding

Usage:
  quorvel-wsq encode IN.raw WIDTH HEIGHT OUT.wsq [--ratio R | --bitrate B]
  quorvel-wsq decode IN.wsq OUT.raw
  quorvel-wsq --help
  quorvel-wsq --version

encode  reads exactly WIDTH x HEIGHT bytes of 8-bit grey pixels (top row first, no
        header or padding) and writes a WSQ file. At most %zu pixels.
        --ratio R     target compression ratio, raw size / file size, R >= 1
                      (default %.1f)
        --bitrate B   target size in bits per pixel, 0 < B <= 8 (0.75 is about
                      10:1, 2.25 about 3.3:1)
decode  writes the image's pixels (top row first) and prints "WIDTH HEIGHT" on
        standard output. Images up to %zu pixels.

Output files are written under a temporary name and renamed, so a failed run leaves
an existing OUT as it was.

Exit status: 0 done, 1 a file could not be read, coded or written (the reason is on
standard error), 2 bad usage.
)";

// The three placeholders in kUsage are filled in order: encoder pixel limit (%zu), default ratio
// (%.1f, the float promoted to double), then decoder pixel limit (%zu); reordering the text means
// reordering these arguments.
void PrintUsage(std::FILE* to) { std::fprintf(to, kUsage, wsq::kMaxPixels, kDefaultRatio, kDecodeMaxPixels); }

// Prints the reason plus a pointer to --help on standard error.
int UsageError(const std::string& reason) {
  std::fprintf(stderr, "quorvel-wsq: %s\nTry 'quorvel-wsq --help'.\n", reason.c_str());
  return kExitUsage;
}

int FileError(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "quorvel-wsq: %s: %s\n", path.c_str(), reason.c_str());
  return kExitFailed;
}

std::string ErrnoText(int err) { return std::strerror(err); }

// positional holds the command word followed by its operands; ratio and bitrate are each set at
// most once by ParseArgs, and main decides per command whether they may appear.
struct Args {
  std::vector<std::string> positional;
  std::optional<float> ratio;
  std::optional<float> bitrate;
  bool help = false;
  bool version = false;
};

// from_chars must consume the whole text, so "2.5x" fails (ptr stops at 'x'), as do "", a leading
// '+' or space, and any result that is not finite.
std::optional<float> ParseFloat(std::string_view text) {
  float v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Same whole-text rule as ParseFloat, plus the range 1..kMaxSide: "0" and "65536" fail, and values
// beyond int give result_out_of_range.
std::optional<int> ParseSide(std::string_view text) {
  int v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || ptr != end || v < 1 || v > kMaxSide) return std::nullopt;
  return v;
}

// Splits the command line into positional arguments and options; false with `error` on
// an unknown, repeated or malformed option.
bool ParseArgs(int argc, char** argv, Args& args, std::string& error) {
  // After "--" every argument is positional, so a file whose name starts with '-' can still be
  // named.
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" and the empty string count as positional; any other argument starting with '-' is
    // treated as an option.
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      args.positional.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      args.help = true;
      continue;
    }
    if (arg == "--version") {
      args.version = true;
      continue;
    }
    // "--ratio=3" splits at the first '=' into name "--ratio" and value "3"; "--ratio=" gives an
    // empty value that ParseFloat later rejects.
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const auto eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const bool isRatio = name == "--ratio";
    if (!isRatio && name != "--bitrate") {
      error = "unknown option \"" + std::string(arg) + "\"";
      return false;
    }
    // Without '=', the next argument is taken as the value even if it starts with '-', so
    // "--bitrate -1" fails the range check rather than being read as an option.
    if (!value) {
      if (i + 1 >= argc) {
        error = std::string(name) + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    // slot aliases whichever optional this option fills, so the repeat check and the final store
    // share one path for both options.
    std::optional<float>& slot = isRatio ? args.ratio : args.bitrate;
    if (slot) {
      error = std::string(name) + " given twice";
      return false;
    }
    const std::optional<float> v = ParseFloat(*value);
    // !(v && ...) covers both an unparsable value and one out of range.
    if (isRatio && !(v && *v >= 1.0f)) {
      error = "--ratio takes a number >= 1, got \"" + std::string(*value) + "\"";
      return false;
    }
    if (!isRatio && !(v && *v > 0.0f && *v <= 8.0f)) {
      error = "--bitrate takes a number above 0 and at most 8, got \"" + std::string(*value) + "\"";
      return false;
    }
    slot = v;
  }
  return true;
}

// Reads up to `limit` bytes of `path` into `out`. `more` is set when the file goes on past
// the limit; `size` is then the file's length when it is a regular file.
bool ReadFile(const std::string& path, std::size_t limit, Bytes& out, bool& more, std::optional<std::uint64_t>& size,
              std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = ErrnoText(errno);
    return false;
  }
  struct stat st {};
  // fstat only serves the size report: for a pipe or other non-regular file `size` stays empty.
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  out.clear();
  constexpr std::size_t kChunk = 64 * 1024;
  for (;;) {
    const std::size_t at = out.size();
    // Total reads are capped at limit + 1. With limit 100, after 100 bytes want is 1; if that byte
    // arrives, size 101 exceeds the limit and `more` is set, and at 101 want becomes 0 and the
    // loop stops.
    const std::size_t want = std::min(kChunk, limit + 1 - at);  // one byte past the limit tells "more"
    if (want == 0) break;
    out.resize(at + want);
    const ssize_t n = ::read(fd, out.data() + at, want);
    // errno is captured straight after read so the resize below cannot disturb it.
    const int err = errno;
    // Shrinks the buffer to the bytes actually read; a failed read counts as zero.
    out.resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && err == EINTR) continue;
    if (n < 0) {
      error = ErrnoText(err);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
  }
  ::close(fd);
  // The extra probe byte is dropped, so callers never get more than `limit` bytes.
  more = out.size() > limit;
  if (more) out.resize(limit);
  if (regular) size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// Writes `bytes` to a new file next to `path` and renames it over `path`, so `path` is
// either the complete new file or left as it was.
bool WriteFileReplacing(const std::string& path, const Bytes& bytes, std::string& error) {
  // The temporary file sits in the same directory as `path`, so the rename below stays within one
  // filesystem.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = ErrnoText(errno);
    return false;
  }
  // mkostemp makes the file 0600; give it what a plain create would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // umask can only be read by setting it, hence the set-and-restore; with umask 022 the file ends
  // up 0644.
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
  std::size_t done = 0;
  // write may accept fewer bytes than asked, so the loop continues from `done` until all are
  // written or a real error occurs.
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  int err = ok ? 0 : errno;
  // A close failure is reported only when the writes succeeded, so the first error is the one
  // kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  // On any failure the temporary file is removed and `path` is not touched.
  if (!ok) {
    ::unlink(temp.c_str());
    error = ErrnoText(err);
  }
  return ok;
}

// main has already checked there are exactly five positionals: "encode", IN, WIDTH, HEIGHT, OUT.
int Encode(const Args& args) {
  const std::string& in = args.positional[1];
  const std::string& out = args.positional[4];
  const std::optional<int> width = ParseSide(args.positional[2]);
  const std::optional<int> height = ParseSide(args.positional[3]);
  if (!width) return UsageError("WIDTH must be a whole number from 1 to 65535, got \"" + args.positional[2] + "\"");
  if (!height) return UsageError("HEIGHT must be a whole number from 1 to 65535, got \"" + args.positional[3] + "\"");

  const auto pixelCount = static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height);
  const std::string size = std::to_string(*width) + " x " + std::to_string(*height);
  // Checked before reading so an oversized request never allocates its buffer; 500 x 600 gives
  // 300000 pixels.
  if (pixelCount > wsq::kMaxPixels)
    return FileError(in, size + " is " + std::to_string(pixelCount) + " pixels, the encoder takes at most " +
                             std::to_string(wsq::kMaxPixels));

  Bytes pixels;
  bool more = false;
  std::optional<std::uint64_t> fileSize;
  std::string error;
  if (!ReadFile(in, pixelCount, pixels, more, fileSize, error)) return FileError(in, error);
  if (more || pixels.size() != pixelCount) {
    // A short file reports the bytes read; a long regular file reports its full length from fstat;
    // a long pipe can only report "more than" the expected count.
    const std::string actual = !more      ? std::to_string(pixels.size()) + " bytes"
                               : fileSize ? std::to_string(*fileSize) + " bytes"
                                          : "more than " + std::to_string(pixelCount) + " bytes";
    return FileError(in, actual + ", expected " + std::to_string(pixelCount) + " for " + size);
  }

  Bytes file;
  // --bitrate selects the bit-rate encoder; main has already rejected giving it together with
  // --ratio.
  const wsq::Status s = args.bitrate ? wsq::EncodeBitRate(pixels, *width, *height, *args.bitrate, file)
                                     : wsq::Encode(pixels, *width, *height, args.ratio.value_or(kDefaultRatio), file);
  if (s != wsq::Status::Ok) return FileError(in, wsq::StatusText(s));
  // OUT is written only after encoding succeeds, so a coding failure leaves any existing OUT
  // unchanged.
  if (!WriteFileReplacing(out, file, error)) return FileError(out, error);
  return kExitOk;
}

int Decode(const Args& args) {
  const std::string& in = args.positional[1];
  const std::string& out = args.positional[2];

  Bytes file;
  bool more = false;
  std::optional<std::uint64_t> fileSize;
  std::string error;
  if (!ReadFile(in, kDecodeMaxFileBytes, file, more, fileSize, error)) return FileError(in, error);
  if (more) return FileError(in, "larger than " + std::to_string(kDecodeMaxFileBytes) + " bytes");

  Bytes pixels;
  int width = 0, height = 0;
  // kDecodeMaxPixels bounds the image the decoder will produce.
  const wsq::Status s = wsq::DecodeUnlimited(file, pixels, width, height, kDecodeMaxPixels);
  if (s != wsq::Status::Ok) return FileError(in, wsq::StatusText(s));
  // Cross-checks the decoder's output against its reported size before anything is written.
  if (width < 1 || height < 1 || pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return FileError(in, "the decoder gave " + std::to_string(pixels.size()) + " pixels for " + std::to_string(width) +
                             " x " + std::to_string(height));
  if (!WriteFileReplacing(out, pixels, error)) return FileError(out, error);
  // The dimensions are printed only after OUT is in place, and the flush surfaces write errors on
  // standard output (such as a closed pipe) in the exit status.
  std::printf("%d %d\n", width, height);
  if (std::fflush(stdout) != 0) return FileError("standard output", ErrnoText(errno));
  return kExitOk;
}

}  // namespace

// Order matters: option errors come first, then --help and --version win over any command, even
// when the positionals are wrong.
int main(int argc, char** argv) {
  Args args;
  std::string error;
  if (!ParseArgs(argc, argv, args, error)) return UsageError(error);
  if (args.help) {
    PrintUsage(stdout);
    return kExitOk;
  }
  if (args.version) {
    std::puts("quorvel-wsq " QUORVEL_VERSION_TEXT);
    return kExitOk;
  }
  if (args.positional.empty()) return UsageError("missing command (encode or decode)");
  const std::string& command = args.positional[0];
  if (command == "encode") {
    // The option conflict is checked before the argument count, so it is the error reported when
    // both are wrong.
    if (args.ratio && args.bitrate) return UsageError("--ratio and --bitrate exclude each other");
    if (args.positional.size() != 5)
      return UsageError("encode takes IN.raw WIDTH HEIGHT OUT.wsq, got " + std::to_string(args.positional.size() - 1) +
                        " arguments");
    return Encode(args);
  }
  if (command == "decode") {
    // Decode has no use for either option, so their presence is a usage error rather than being
    // ignored.
    if (args.ratio || args.bitrate) return UsageError("--ratio and --bitrate apply to encode only");
    if (args.positional.size() != 3)
      return UsageError("decode takes IN.wsq OUT.raw, got " + std::to_string(args.positional.size() - 1) +
                        " arguments");
    return Decode(args);
  }
  return UsageError("unknown command \"" + command + "\" (encode or decode)");
}
