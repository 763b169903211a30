// img2nqr's hot paths on a generated 4096 x 4096 picture: the program end to
// end (load a BMP, resample to 1000 x 1000, one box filter pass, save an nqr
// texture), ImageMagick's convert doing a comparable resize and 3 x 3
// convolution in the same run (with the ratio of the two times), and the
// library steps on their own: BMP and GIF decoding, resampling, box filter.
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/nqrfile.h"
#include "image/piboxflt.h"
#include "image/piresample.h"

namespace {

// Side in texels of the square source picture: 4096 x 4096 is 16777216 texels, the item count per
// iteration of the program, convert and BMP rows.
constexpr int kSide = 4096;
constexpr int kTarget = 1000;

// The directory is made on the first call and its path kept in a static, so all later calls in the
// process name the same place.
std::string scratch() {
  static const std::string dir = [] {
    // mkdtemp overwrites the six X characters in place, so it needs this writable string and not a
    // literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "kqt-bench-image-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return dir;
}

// A texture of smooth gradients with some detail, so resampling and LZW
// both have real work.
std::unique_ptr<NQRfile> makePicture(int side) {
  // The loop below steps four bytes a texel although the type is RGB; the fourth byte is filled
  // with 255.
  auto file = NQRcreateFile("bench");
  auto t = NQRcreateTexture();
  t->type = kNqrTypeRGB;
  t->width = t->height = side;
  NQRcreateData(t.get());
  uint8_t* p = t->texels.data();
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x, p += 4) {
      // With side 4096 the last column gives 4095 * 255 / 4096 = 254, so the ramp stays within a
      // byte.
      p[0] = static_cast<uint8_t>(x * 255 / side);
      p[1] = static_cast<uint8_t>(y * 255 / side);
      // A checkerboard of 64-texel squares: x = 64, y = 0 gives 1 % 2 and so 200, while x = 64, y
      // = 64 gives 2 % 2 and so 40. Its hard edges break up the gradients.
      p[2] = static_cast<uint8_t>(((x / 64) + (y / 64)) % 2 ? 200 : 40);
      p[3] = 255;
    }
  // Ownership moves to the file here, so t is empty afterwards and callers reach the texture
  // through file->texture.
  NQRaddTexture(file.get(), std::move(t));
  return file;
}

// Written once, on the first call. Callers ask for it before their timed loops, which keeps
// generating and saving the picture out of the measurements.
const std::string& pictureBmp() {
  static const std::string path = [] {
    const std::string name = scratch() + "/picture.bmp";
    auto file = makePicture(kSide);
    if (NQRsaveImage(name.c_str(), file.get(), kNqrFormatBmp) != 0) std::abort();
    return name;
  }();
  return path;
}

// The pipeline's status is grep's, so another program that happens to be called convert does not
// count as ImageMagick.
bool haveMagick() {
  return std::system("/usr/bin/convert -version 2>/dev/null | grep -q ImageMagick") == 0;
}

// Gives the exit code, or -1 when the shell did not exit normally, so any nonzero result means
// failure.
int run(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Stays 0 until BM_Img2nqrProgram has finished; BM_ImageMagickConvert reads it and then leaves the
// ratio out.
double img2nqrSeconds = 0;  // per run of the program, for the ratio

void BM_Img2nqrProgram(benchmark::State& state) {
  const std::string picture = pictureBmp();
  // KQT_BIN_DIR must be a string literal, as it is joined to its neighbour at compile time. The
  // program starts in the scratch directory, where the check after the loop looks for picture.nqr.
  const std::string command = "cd " + scratch() + " && " KQT_BIN_DIR "/img2nqr -b -s" + std::to_string(kTarget) +
                              "," + std::to_string(kTarget) + " -F " + picture;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (run(command) != 0) state.SkipWithError("img2nqr failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  img2nqrSeconds = total / static_cast<double>(state.iterations());
  // The result, checked once outside the timed runs.
  std::unique_ptr<NQRfile> made;
  const std::string output = scratch() + "/picture.nqr";
  if (NQRopenImage(output.c_str(), &made, 0) != 0 || made->texture->width != kTarget)
    state.SkipWithError("img2nqr gave no texture of the asked size");
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void BM_ImageMagickConvert(benchmark::State& state) {
  if (!haveMagick()) {
    state.SkipWithError("ImageMagick convert is not installed");
    return;
  }
  const std::string picture = pictureBmp();
  // The exclamation mark forces exactly 1000 x 1000 whatever the aspect ratio, and nine equal
  // weights make the convolution a 3 x 3 box.
  const std::string command = "/usr/bin/convert " + picture + " -filter Triangle -resize " + std::to_string(kTarget) +
                              "x" + std::to_string(kTarget) + "! -convolve 1,1,1,1,1,1,1,1,1 BMP3:" + scratch() +
                              "/magick.bmp";
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (run(command) != 0) state.SkipWithError("convert failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double seconds = total / static_cast<double>(state.iterations());
  // Above 1 means convert was slower: 3 s against 1.5 s reports 2.
  if (img2nqrSeconds > 0) state.counters["convert_over_img2nqr"] = seconds / img2nqrSeconds;
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void BM_BmpDecode(benchmark::State& state) {
  const std::string picture = pictureBmp();
  for (auto _ : state) {
    std::unique_ptr<NQRfile> file;
    if (NQRopenImage(picture.c_str(), &file, kNqrAcceptAll) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(file->texture->texels.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void BM_GifDecode(benchmark::State& state) {
  if (!haveMagick()) {
    state.SkipWithError("ImageMagick convert is not installed");
    return;
  }
  const std::string gif = scratch() + "/picture.gif";
  if (run("/usr/bin/convert " + pictureBmp() + " -resize 2048x2048 " + gif) != 0) state.SkipWithError("no GIF");
  std::unique_ptr<NQRfile> check;
  // The texture is looked at only if the load returned 0. A square source resized to fit 2048 x
  // 2048 must come out 2048 wide.
  if (NQRopenImage(gif.c_str(), &check, kNqrAcceptAll) != 0 || check->texture->width != 2048) {
    state.SkipWithError("GIF did not decode");
    return;
  }
  for (auto _ : state) {
    std::unique_ptr<NQRfile> file;
    if (NQRopenImage(gif.c_str(), &file, kNqrAcceptAll) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(file->texture->texels.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{2048} * 2048);
}

void BM_Interpolate(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  auto source = makePicture(side);
  for (auto _ : state) {
    // Resampling works on the texture it is handed, so each iteration gets a fresh copy, made
    // while the clock is stopped. The copy is freed at the end of the loop body, with the clock
    // running again.
    state.PauseTiming();
    NQRtexture copy;
    copy.width = copy.height = side;
    copy.texels = source->texture->texels;
    state.ResumeTiming();
    if (NQRinterpolate(&copy, kTarget, kTarget) != 0) state.SkipWithError("interpolate failed");
    benchmark::DoNotOptimize(copy.texels.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{side} * side);
}

void BM_BoxFilter(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  auto file = makePicture(side);
  // The weights add up to 1, which keeps the overall brightness. Unlike BM_Interpolate, the loop
  // hands over the same texture every time without restoring it.
  const float k[9] = {1.f / 9, 1.f / 9, 1.f / 9, 1.f / 9, 1.f / 9, 1.f / 9, 1.f / 9, 1.f / 9, 1.f / 9};
  for (auto _ : state) {
    if (NQRboxFilter(file->texture.get(), k) != 0) state.SkipWithError("filter failed");
    benchmark::DoNotOptimize(file->texture->texels.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{side} * side);
}

}  // namespace

// The work happens in a child process, whose CPU time is not this process's own, so wall time is
// reported. This row must stay ahead of the convert row, which needs its mean time.
BENCHMARK(BM_Img2nqrProgram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ImageMagickConvert)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BmpDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifDecode)->Unit(benchmark::kMillisecond);
// Every size shrinks to 1000, by factors of about 1.02, 1.5 and 4.1.
BENCHMARK(BM_Interpolate)->Arg(1024)->Arg(1500)->Arg(kSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxFilter)->Arg(256)->Arg(1000)->Unit(benchmark::kMillisecond);

// Written out in place of BENCHMARK_MAIN so that the scratch directory can be removed after the
// last benchmark. Bad arguments return before any benchmark has created it.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(scratch(), ignored);
  return 0;
}
