// WSQ codec speed on the fixture images: encoding each source image (<name>_<W>x<H>.raw)
// at ratio 5 and at 0.75 and 2.25 bits per pixel, decoding each fixture .wsq file, and
// encoding then decoding a 260 x 300 print. Counters: file bytes, compression ratio, PSNR
// against the source image; for a decode also the largest difference from the reference
// decoding of that file.
//
// After the benchmarks, unless --benchmark_list_tests is given, a table of the same sizes
// and qualities set against the fixture files (the reference encoding at that bit rate and
// its reference decoding), and the time of one encode + decode of a 260 x 300 print.
// Exit status 1 when the codec fails on a fixture (0 when this build has no codec).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "wsq/wsq_codec.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kFixtures = fs::path(QUORVEL_FIXTURES_DIR) / "wsq";

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A source image, <name>_<W>x<H>.raw.
struct Source {
  std::string name;  // file name
  std::string stem;  // without ".raw"
  int width = 0, height = 0;
  Bytes pixels;
};

// A fixture file, <stem>.<coding>.wsq, with the source it was made from and the reference
// decoding of it (<stem>.<coding>.<x>.raw).
struct Fixture {
  std::string name;
  const Source* source = nullptr;
  Bytes file;
  Bytes reference;
};

struct Fixtures {
  std::vector<Source> sources;
  std::vector<Fixture> files;
};

// A source image name, "<name>_<W>x<H>.raw" with no other dot: its stem, W and H.
bool ParseSourceName(const std::string& file, std::string& stem, int& width, int& height) {
  if (file.size() < 5 || file.compare(file.size() - 4, 4, ".raw") != 0) return false;
  stem = file.substr(0, file.size() - 4);
  const std::size_t us = stem.rfind('_'), x = stem.rfind('x');
  if (stem.find('.') != std::string::npos || us == std::string::npos || x == std::string::npos || x < us) return false;
  const char* end = stem.data() + stem.size();
  const auto w = std::from_chars(stem.data() + us + 1, stem.data() + x, width);
  const auto h = std::from_chars(stem.data() + x + 1, end, height);
  return w.ec == std::errc() && w.ptr == stem.data() + x && h.ec == std::errc() && h.ptr == end && width > 0 &&
         height > 0;
}

const Fixtures& LoadFixtures() {
  static const Fixtures fixtures = [] {
    Fixtures f;
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(kFixtures, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      Source s{n, "", 0, 0, {}};
      if (!ParseSourceName(n, s.stem, s.width, s.height)) continue;
      s.pixels = ReadBytes(kFixtures / n);
      if (s.pixels.size() == static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height))
        f.sources.push_back(std::move(s));
      else
        std::fprintf(stderr, "bench_wsq: %s is not %d x %d bytes; left out\n", n.c_str(), s.width, s.height);
    }
    f.files.reserve(names.size());
    for (const std::string& n : names) {
      if (n.size() < 5 || n.compare(n.size() - 4, 4, ".wsq") != 0) continue;
      Fixture x{n, nullptr, ReadBytes(kFixtures / n), {}};
      for (const Source& s : f.sources)
        if (n.rfind(s.stem + ".", 0) == 0) x.source = &s;
      const std::string decodedPrefix = n.substr(0, n.size() - 3);  // "<stem>.<coding>."
      for (const std::string& r : names)
        if (r.rfind(decodedPrefix, 0) == 0 && r.size() > 4 && r.compare(r.size() - 4, 4, ".raw") == 0)
          x.reference = ReadBytes(kFixtures / r);
      f.files.push_back(std::move(x));
    }
    return f;
  }();
  return fixtures;
}

// PSNR in dB of `a` against `b` (infinite when equal); NaN when the sizes differ.
double Psnr(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  if (sum == 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

// The largest |a[i] - b[i]|; -1 when the sizes differ.
int MaxDiff(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return -1;
  int m = 0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
  return m;
}

// An encoder setting: a ratio, or a bit rate in bits per pixel.
struct Coding {
  const char* label;  // for benchmark names
  const char* text;   // for the table
  bool bitRate;
  float value;
  const char* fixtureCoding;  // the fixture file made at this setting, "" for none
};

constexpr Coding kCodings[] = {
    {"ratio:5", "ratio 5", false, 5.0f, ""},
    {"bpp:0.75", "0.75 bpp", true, 0.75f, "br075"},
    {"bpp:2.25", "2.25 bpp", true, 2.25f, "br225"},
};

wsq::Status Encode(const Source& s, const Coding& c, Bytes& file) {
  return c.bitRate ? wsq::EncodeBitRate(s.pixels, s.width, s.height, c.value, file)
                   : wsq::Encode(s.pixels, s.width, s.height, c.value, file);
}

wsq::Status DecodeAny(const Bytes& file, Bytes& pixels, int& width, int& height) {
  return wsq::DecodeUnlimited(file, pixels, width, height);
}

// The decoding of `file`, or nothing.
std::optional<Bytes> Decoded(const Bytes& file) {
  Bytes pixels;
  int w = 0, h = 0;
  if (DecodeAny(file, pixels, w, h) != wsq::Status::Ok) return std::nullopt;
  return pixels;
}

void BM_Encode(benchmark::State& state, const Source* s, const Coding* c) {
  Bytes file;
  if (const wsq::Status st = Encode(*s, *c, file); st != wsq::Status::Ok) {
    state.SkipWithError(wsq::StatusText(st));
    return;
  }
  const std::optional<Bytes> decoded = Decoded(file);
  for (auto _ : state) {
    Bytes out;
    benchmark::DoNotOptimize(Encode(*s, *c, out));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s->pixels.size()));
  state.counters["bytes"] = static_cast<double>(file.size());
  state.counters["ratio"] = static_cast<double>(s->pixels.size()) / static_cast<double>(file.size());
  state.counters["PSNR_dB"] = decoded ? Psnr(*decoded, s->pixels) : std::numeric_limits<double>::quiet_NaN();
}

void BM_Decode(benchmark::State& state, const Fixture* f) {
  Bytes pixels;
  int w = 0, h = 0;
  if (const wsq::Status st = DecodeAny(f->file, pixels, w, h); st != wsq::Status::Ok) {
    state.SkipWithError(wsq::StatusText(st));
    return;
  }
  for (auto _ : state) {
    Bytes out;
    int ow = 0, oh = 0;
    benchmark::DoNotOptimize(DecodeAny(f->file, out, ow, oh));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(pixels.size()));
  state.counters["bytes"] = static_cast<double>(f->file.size());
  state.counters["ratio"] = static_cast<double>(pixels.size()) / static_cast<double>(f->file.size());
  state.counters["PSNR_dB"] = f->source ? Psnr(pixels, f->source->pixels) : std::numeric_limits<double>::quiet_NaN();
  state.counters["maxdiff_ref"] = MaxDiff(pixels, f->reference);
}

void BM_EncodeDecode(benchmark::State& state, const Source* s) {
  Bytes file;
  if (const wsq::Status st = wsq::Encode(s->pixels, s->width, s->height, 5.0f, file); st != wsq::Status::Ok) {
    state.SkipWithError(wsq::StatusText(st));
    return;
  }
  for (auto _ : state) {
    Bytes out, pixels;
    int w = 0, h = 0;
    benchmark::DoNotOptimize(wsq::Encode(s->pixels, s->width, s->height, 5.0f, out));
    benchmark::DoNotOptimize(wsq::Decode(out, pixels, w, h));
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s->pixels.size()));
}

// The first 260 x 300 source, preferring a real print to a synthetic one.
const Source* Print260x300(const Fixtures& f) {
  const Source* any = nullptr;
  for (const Source& s : f.sources) {
    if (s.width != 260 || s.height != 300) continue;
    if (s.stem.rfind("finger", 0) == 0) return &s;
    if (any == nullptr) any = &s;
  }
  return any;
}

void RegisterAll(const Fixtures& f) {
  for (const Source& s : f.sources) {
    if (s.pixels.size() > wsq::kMaxPixels) continue;  // above the encoder's limit
    for (const Coding& c : kCodings)
      benchmark::RegisterBenchmark(("encode/" + s.stem + "/" + c.label).c_str(), BM_Encode, &s, &c)
          ->Unit(benchmark::kMillisecond);
  }
  for (const Fixture& x : f.files)
    benchmark::RegisterBenchmark(("decode/" + x.name).c_str(), BM_Decode, &x)->Unit(benchmark::kMillisecond);
  if (const Source* p = Print260x300(f))
    benchmark::RegisterBenchmark(("encode+decode/" + p->stem + "/ratio:5").c_str(), BM_EncodeDecode, p)
        ->Unit(benchmark::kMillisecond);
}

std::string Db(double v) {
  char buf[32];
  if (std::isnan(v)) return "-";
  if (std::isinf(v)) return "inf";
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string Ratio(std::size_t raw, std::size_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f:1", static_cast<double>(raw) / static_cast<double>(bytes));
  return buf;
}

// Prints the size and quality table; returns false when a codec call failed on a fixture
// for a reason other than a missing codec.
bool PrintTable(const Fixtures& f) {
  bool ok = true;
  auto failed = [&ok](wsq::Status s) {
    if (s != wsq::Status::NotAvailable) ok = false;
    return std::string("** ") + wsq::StatusText(s);
  };
  std::printf(
      "\nWSQ sizes and quality. PSNR against the source image. ref: the fixture file at that bit rate,\n"
      "and the reference decoding of it; maxdiff: largest |difference| from that decoding.\n\n");
  std::printf("%-28s %-9s %7s %9s %8s | %9s %9s %8s | %7s\n", "file", "coding", "bytes", "ratio", "PSNR dB", "ref",
              "ref ratio", "ref PSNR", "maxdiff");
  const auto fixtureAt = [&f](const Source& s, const char* coding) -> const Fixture* {
    if (*coding == '\0') return nullptr;
    for (const Fixture& x : f.files)
      if (x.name == s.stem + "." + coding + ".wsq") return &x;
    return nullptr;
  };
  for (const Source& s : f.sources) {
    if (s.pixels.size() > wsq::kMaxPixels) {
      std::printf("%-28s %-9s %s\n", s.name.c_str(), "-", "(above the encoder's image limit; decode only)");
      continue;
    }
    for (const Coding& c : kCodings) {
      Bytes file;
      const wsq::Status st = Encode(s, c, file);
      std::string ref = "", refRatio = "", refPsnr = "";
      if (const Fixture* x = fixtureAt(s, c.fixtureCoding)) {
        ref = std::to_string(x->file.size());
        refRatio = Ratio(s.pixels.size(), x->file.size());
        refPsnr = Db(Psnr(x->reference, s.pixels));
      }
      if (st != wsq::Status::Ok) {
        std::printf("%-28s %-9s %s\n", s.name.c_str(), c.text, failed(st).c_str());
        continue;
      }
      const std::optional<Bytes> decoded = Decoded(file);
      if (!decoded) ok = false;
      std::printf("%-28s %-9s %7zu %9s %8s | %9s %9s %8s |\n", s.name.c_str(), c.text, file.size(),
                  Ratio(s.pixels.size(), file.size()).c_str(),
                  decoded ? Db(Psnr(*decoded, s.pixels)).c_str() : "** decode", ref.c_str(), refRatio.c_str(),
                  refPsnr.c_str());
    }
  }
  for (const Fixture& x : f.files) {
    Bytes pixels;
    int w = 0, h = 0;
    const wsq::Status st = DecodeAny(x.file, pixels, w, h);
    if (st != wsq::Status::Ok) {
      std::printf("%-28s %-9s %s\n", x.name.c_str(), "decode", failed(st).c_str());
      continue;
    }
    const std::string refPsnr = x.source ? Db(Psnr(x.reference, x.source->pixels)) : "-";
    std::printf("%-28s %-9s %7zu %9s %8s | %9s %9s %8s | %7d\n", x.name.c_str(), "decode", x.file.size(),
                Ratio(pixels.size(), x.file.size()).c_str(),
                x.source ? Db(Psnr(pixels, x.source->pixels)).c_str() : "-", "", "", refPsnr.c_str(),
                MaxDiff(pixels, x.reference));
  }

  // One encode + decode of a 260 x 300 print, as the tool does after a capture.
  if (const Source* p = Print260x300(f)) {
    using Clock = std::chrono::steady_clock;
    constexpr int kRuns = 21;
    std::vector<double> encodeMs, decodeMs, totalMs;
    wsq::Status st = wsq::Status::Ok;
    for (int i = 0; i < kRuns && st == wsq::Status::Ok; ++i) {
      Bytes file, pixels;
      int w = 0, h = 0;
      const auto t0 = Clock::now();
      st = wsq::Encode(p->pixels, p->width, p->height, 5.0f, file);
      const auto t1 = Clock::now();
      if (st == wsq::Status::Ok) st = wsq::Decode(file, pixels, w, h);
      const auto t2 = Clock::now();
      encodeMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      decodeMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
      totalMs.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
    }
    if (st != wsq::Status::Ok) {
      std::printf("\nencode + decode of %s at ratio 5: %s\n", p->name.c_str(), failed(st).c_str());
    } else {
      const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
      };
      std::printf(
          "\nencode + decode of %s at ratio 5: median %.2f ms (encode %.2f ms, decode %.2f ms), "
          "fastest %.2f ms, over %d runs\n",
          p->name.c_str(), median(totalMs), median(encodeMs), median(decodeMs),
          *std::min_element(totalMs.begin(), totalMs.end()), kRuns);
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool listOnly = false;
  for (int i = 1; i < argc; ++i)
    listOnly = listOnly || std::strcmp(argv[i], "--benchmark_list_tests") == 0 ||
               std::strcmp(argv[i], "--benchmark_list_tests=true") == 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Fixtures& fixtures = LoadFixtures();
  if (fixtures.sources.empty() || fixtures.files.empty()) {
    std::fprintf(stderr, "bench_wsq: no fixture images in %s\n", kFixtures.c_str());
    return 1;
  }
  RegisterAll(fixtures);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (listOnly) return 0;
  return PrintTable(fixtures) ? 0 : 1;
}
