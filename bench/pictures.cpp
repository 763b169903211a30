// Picture readers on generated files of 10^5 and 10^6 texels: run-length SGI,
// run-length TGA and PackBits TIFF, with a wqk merge of the same sizes, so the
// growth from one size to the other shows. When installed, libtiff (TIFF),
// stb_image (TGA) and ImageMagick's convert (SGI, run as a program) read the
// same files in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/nqrfile.h"
#include "image/pisgi.h"
#include "image/pitga.h"
#include "image/pitiff.h"
#include "image/piwqkrw.h"

#ifdef KQT_HAVE_LIBTIFF
#include <tiffio.h>
#endif
#ifdef KQT_HAVE_STB
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb_image.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Sides of square pictures of about 10^5 and 10^6 texels.
constexpr int kSmall = 316;
constexpr int kLarge = 1000;

// Channel value of texel (x, y): flat runs with some detail.
uint8_t value(int x, int y, int c) { return static_cast<uint8_t>(((x / 16) * 37 + (y / 8) * 11 + c * 80) & 0xff); }

// Appends the low `bytes` bytes of v, highest first, and drops any above them: 316 in two bytes
// becomes 0x01, 0x3c.
void putBe(Bytes* b, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Run-length rows of SGI form: runs of equal bytes as (count, byte), others literal.
void sgiRow(const uint8_t* row, int n, Bytes* out) {
  // Each pass writes one packet, so 5 5 5 9 7 7 becomes 3 5, then 0x81 9, then 2 7, then the
  // closing 0. Counts stop at 127 because the top bit of the count byte marks a literal.
  for (int i = 0; i < n;) {
    int run = 1;
    while (i + run < n && run < 127 && row[i + run] == row[i]) ++run;
    if (run >= 2) {
      out->push_back(static_cast<uint8_t>(run));
      out->push_back(row[i]);
      i += run;
      continue;
    }
    // A literal stops just before two equal bytes, which leaves them to the next pass as a run.
    int lit = 1;
    while (i + lit < n && lit < 127 && !(i + lit + 1 < n && row[i + lit] == row[i + lit + 1])) ++lit;
    out->push_back(static_cast<uint8_t>(0x80 | lit));
    out->insert(out->end(), row + i, row + i + lit);
    i += lit;
  }
  // A zero count ends the row. Neither branch above can write one: a run is at least 2 and a
  // literal has its top bit set.
  out->push_back(0);
}

Bytes makeSgi(int side) {
  Bytes b;
  // 257 is written as the bytes 1 and 1: run-length storage, one byte per channel value.
  for (uint32_t v : {474u, 257u, 3u, uint32_t(side), uint32_t(side), 3u}) putBe(&b, v, 2);
  b.resize(512, 0);
  const size_t table = b.size();
  // Two tables of 32-bit entries, row offsets and then packed lengths, are reserved ahead of the
  // rows because their values are known only once each row is packed. For side 316 they take 2 * 4
  // * 3 * 316 = 7584 bytes, so the first row starts at 8096.
  b.resize(table + 2 * 4 * 3 * side, 0);
  std::vector<uint8_t> row(side);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) row[x] = value(x, y, c);
      const uint32_t at = static_cast<uint32_t>(b.size());
      Bytes enc;
      sgiRow(row.data(), side, &enc);
      b.insert(b.end(), enc.begin(), enc.end());
      const size_t lengths = table + 4 * 3 * static_cast<size_t>(side);
      const uint32_t length = static_cast<uint32_t>(enc.size());
      for (int i = 0; i < 4; ++i) {
        // The insert above may move the buffer, so the tables are reached by index into b. All
        // rows of channel 0 come before those of channel 1: with side 316, row 2 of channel 1 is
        // entry 318.
        b[table + (c * side + y) * 4 + i] = static_cast<uint8_t>(at >> (24 - 8 * i));
        b[lengths + (c * side + y) * 4 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
      }
    }
  return b;
}

Bytes makeTga(int side) {
  Bytes b(18, 0);
  b[2] = 10;
  // TGA stores the sides low byte first, unlike the other two formats here: 316 becomes 0x3c,
  // 0x01.
  b[12] = side & 0xff, b[13] = side >> 8, b[14] = side & 0xff, b[15] = side >> 8, b[16] = 24;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side;) {
      // Comparing channel 0 is enough: value() adds the same c * 80 for every texel, so texels
      // equal in one channel are equal in all three.
      int run = 1;
      while (x + run < side && run < 128 && value(x + run, y, 0) == value(x, y, 0)) ++run;
      // The count is stored less one, so 16 texels give 0x8f and a single texel, also sent as a
      // run, gives 0x80. The colour follows in blue, green, red order.
      b.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      b.insert(b.end(), {value(x, y, 2), value(x, y, 1), value(x, y, 0)});
      x += run;
    }
  return b;
}

Bytes makeTiff(int side) {
  Bytes b = {'M', 'M', 0, 42};
  putBe(&b, 8, 4);
  const int entries = 7;
  // The pixel data follows the 8-byte header, the entry count, the entries and the 4-byte
  // next-directory offset: 8 + 2 + 84 + 4 = 98. `entries` must match the number of entry() calls
  // below, or this offset is off.
  const uint32_t data = 8 + 2 + 12 * entries + 4;
  putBe(&b, entries, 2);
  auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t v) {
    putBe(&b, tag, 2);
    putBe(&b, type, 2);
    putBe(&b, count, 4);
    // In a big-endian file a 16-bit value fills the first half of the four-byte field, so the
    // padding comes after it.
    if (type == 3) {
      putBe(&b, v, 2);
      putBe(&b, 0, 2);
    } else {
      putBe(&b, v, 4);
    }
  };
  entry(256, 4, 1, side);
  entry(257, 4, 1, side);
  entry(258, 3, 1, 8);
  entry(259, 3, 1, 32773);
  entry(262, 3, 1, 2);
  entry(273, 4, 1, data);
  entry(277, 3, 1, 3);
  putBe(&b, 0, 4);
  std::vector<uint8_t> row(3 * side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x)
      for (int c = 0; c < 3; ++c) row[3 * x + c] = value(x, y, c);
    for (int i = 0; i < 3 * side;) {
      int run = 1;
      while (i + run < 3 * side && run < 128 && row[i + run] == row[i]) ++run;
      if (run >= 2) {
        // PackBits repeat byte: a run of 2 gives 255 and one of 128 gives 129. In the other
        // branch, 0 announces one literal byte.
        b.push_back(static_cast<uint8_t>(257 - run));
        b.push_back(row[i]);
      } else {
        b.push_back(0);
        b.push_back(row[i]);
      }
      i += run;
    }
  }
  return b;
}

std::string scratchFile(const std::string& name, const Bytes& bytes) {
  const std::string path = (std::filesystem::temp_directory_path() / ("kqt-bench-" + name)).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // The close is checked too, since buffered bytes may reach the file only then.
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
    std::abort();
  return path;
}

// The picture is generated once, before the timed loop; opening it from memory and reading its
// body are timed in each iteration.
template <Bytes (*Make)(int)>
void readOurs(benchmark::State& state, const char* name, int format) {
  const int side = static_cast<int>(state.range(0));
  const Bytes bytes = Make(side);
  for (auto _ : state) {
    auto file = NQRopenMemoryAs(bytes.data(), bytes.size(), name, format);
    if (NQRgetFileBody(file.get()) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(file->texture->texels.data());
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}

void BM_ReadSgiRle(benchmark::State& s) { readOurs<makeSgi>(s, "b.sgi", kNqrFormatSgi); }
void BM_ReadTgaRle(benchmark::State& s) { readOurs<makeTga>(s, "b.tga", kNqrFormatTga); }
void BM_ReadTiffPackBits(benchmark::State& s) { readOurs<makeTiff>(s, "b.tif", kNqrFormatTiff); }
BENCHMARK(BM_ReadSgiRle)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTgaRle)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTiffPackBits)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

void BM_WqkMerge(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  auto bundle = NQRcreateWQK("b.wqk", side, side, 4);
  const Bytes tga = makeTga(side);
  auto image = NQRopenMemoryAs(tga.data(), tga.size(), "p.tga", kNqrFormatTga);
  if (NQRgetFileBody(image.get()) != 0) std::abort();
  int type = 0;
  for (auto _ : state) {
    if (NQRmergeWQK(bundle.get(), type, image.get()) != 0) state.SkipWithError("merge failed");
    // Steps through types 0 to 5, 7 and 8, then starts over; 6 is skipped. The bundle is kept
    // between iterations, so from the ninth on a merge meets a type already merged.
    type = type == 8 ? 0 : type == 5 ? 7 : type + 1;
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_WqkMerge)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

#ifdef KQT_HAVE_LIBTIFF
void BM_LibtiffPackBits(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const std::string path = scratchFile("packbits.tif", makeTiff(side));
  // Null handlers keep libtiff from printing messages during the run.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  std::vector<uint32_t> raster(static_cast<size_t>(side) * side);
  for (auto _ : state) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr || !TIFFReadRGBAImage(tif, side, side, raster.data(), 0)) state.SkipWithError("libtiff");
    if (tif != nullptr) TIFFClose(tif);
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_LibtiffPackBits)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
#endif

#ifdef KQT_HAVE_STB
void BM_StbTgaRle(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const Bytes bytes = makeTga(side);
  for (auto _ : state) {
    int w = 0, h = 0, n = 0;
    // The final 4 asks for four channels per texel, whatever the file holds.
    stbi_uc* p = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
    if (p == nullptr) state.SkipWithError("stb_image");
    stbi_image_free(p);
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_StbTgaRle)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
#endif

// ImageMagick reading the SGI file (a whole program run, to a null picture).
void BM_MagickSgiRle(benchmark::State& state) {
  // Looked up when the benchmark runs, since convert is a program and not a library chosen at
  // build time.
  if (!std::filesystem::exists("/usr/bin/convert")) {
    state.SkipWithError("ImageMagick not installed");
    return;
  }
  const int side = static_cast<int>(state.range(0));
  const std::string path = scratchFile("rle.sgi", makeSgi(side));
  const std::string command = "/usr/bin/convert " + path + " null: 2>/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_MagickSgiRle)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
