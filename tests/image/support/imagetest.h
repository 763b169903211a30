// Shared helpers of the image library tests: a scratch directory, the log
// stream captured in memory, textures built in code, loading and saving
// through memory, and the real ImageMagick convert (when installed) to make
// pictures with an outside encoder.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/nqrfile.h"

namespace imgtest {

using Bytes = std::vector<uint8_t>;

// A fresh directory, removed with its contents on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string at(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Sends the log stream to memory for one scope and restores the reporting
// record (levels, mask, stream) afterwards.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string text();

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* stream_ = nullptr;
};

Bytes readFile(const std::string& name);
void writeFile(const std::string& name, const Bytes& bytes);
bool exists(const std::string& name);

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

// Runs a command line through the shell, standard output and error into
// *output; gives the exit status.
int runCommand(const std::string& command, std::string* output);

}  // namespace imgtest
