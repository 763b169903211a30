// Shared helpers of the image library tests: textures built in code,
// loading and saving through memory, and the real ImageMagick convert (when
// installed) to make pictures with an outside encoder.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/nqrfile.h"
#include "support/logcapture.h"
#include "support/process.h"
#include "support/scratch.h"

namespace imgtest {

using Bytes = std::vector<uint8_t>;

// Scratch directories, whole files as bytes and shell commands come from
// the common support.
using kqttest::exists;
using kqttest::readBytes;
using kqttest::runCommand;
using kqttest::ScratchDir;
using kqttest::writeFile;

// The log stream captured for one scope, from the load-time reporting record
// (no program name); the whole record is put back afterwards.
class LogCapture : public kqttest::LogCapture {
 public:
  LogCapture() : kqttest::LogCapture(kqttest::LogStart::fresh, "") {}
};

// Little-endian field writers for building files in code.
void put8(Bytes* b, unsigned v);
void put16(Bytes* b, unsigned v);
void put32(Bytes* b, uint32_t v);

// A file record holding a width x height texture of the type whose texel
// (x, y) (y = 0 the bottom row) is texel(x, y).
using TexelFn = std::function<std::array<uint8_t, 4>(int x, int y)>;
std::unique_ptr<NQRfile> makeTexture(int width, int height, int type, const TexelFn& texel);

// Texel (x, y) of a texture, as 4 bytes.
std::array<uint8_t, 4> texelAt(const NQRtexture& t, int x, int y);

// Reads bytes as a file named name (detection, then the body); none after a
// failure (reported on the log stream).
std::unique_ptr<NQRfile> loadBytes(const Bytes& bytes, const std::string& name = "memory");

// Writes the record's texture in a format into memory; ok tells the result.
Bytes saveBytes(NQRfile* source, int format, bool* ok = nullptr);

// The real ImageMagick convert, or empty when it is not installed.
const std::string& magick();
// Runs convert with the arguments (a shell command tail); true on status 0.
bool runMagick(const std::string& arguments);
// Writes a binary PPM of width x height whose row 0 is the picture's top row;
// rgb(x, row) gives the colour.
void writePpm(const std::string& name, int width, int height,
              const std::function<std::array<uint8_t, 3>(int x, int row)>& rgb);

// A report worded one way in img2nqr's build and another in img2pxw's: the
// bytes read as a file of that name (through detection, or as format when it
// is given), with that monitor mask, by a program named "prog".
struct BuildTexts {
  std::string what;
  Bytes bytes;
  std::string name;
  std::string newer;  // printed by img2nqr's build
  std::string older;  // printed by img2pxw's build
  int format = kNqrFormatUnknown;
  uint32_t monitor = 0;
  bool fails = true;
};
// Reads every case in both builds and expects the read to fail (or not) and
// the build's text; the older build prints no "Error: " prefix.
void expectBuildTexts(const std::vector<BuildTexts>& cases);

}  // namespace imgtest
