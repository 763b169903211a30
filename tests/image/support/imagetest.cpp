// Helpers of the image library tests.
#include "image/support/imagetest.h"

#include <gtest/gtest.h>

#include "util/edition.h"

#include <algorithm>

namespace imgtest {

void put8(Bytes* b, unsigned v) { b->push_back(static_cast<uint8_t>(v)); }
// Low byte first, so 0x1234 is stored as 34 12; bits above the 16th are dropped.
void put16(Bytes* b, unsigned v) {
  put8(b, v & 0xff);
  put8(b, (v >> 8) & 0xff);
}
void put32(Bytes* b, uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

std::unique_ptr<NQRfile> makeTexture(int width, int height, int type, const TexelFn& texel) {
  auto file = NQRcreateFile("made");
  auto texture = NQRcreateTexture();
  // Type and sizes are set before NQRcreateData, and the loop below relies on texels then holding
  // width * height * 4 bytes. RGB textures get four bytes a texel here as well.
  texture->type = static_cast<uint8_t>(type);
  texture->width = width;
  texture->height = height;
  NQRcreateData(texture.get());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto t = texel(x, y);
      std::copy(t.begin(), t.end(), texture->texels.begin() + (static_cast<size_t>(y) * width + x) * 4);
    }
  // The move hands the texture over to the file record, so the local pointer is empty from here
  // on.
  NQRaddTexture(file.get(), std::move(texture));
  return file;
}

std::array<uint8_t, 4> texelAt(const NQRtexture& t, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * t.width + x) * 4;
  return {t.texels[at], t.texels[at + 1], t.texels[at + 2], t.texels[at + 3]};
}

std::unique_ptr<NQRfile> loadBytes(const Bytes& bytes, const std::string& name) {
  std::unique_ptr<NQRfile> file = NQRopenMemory(bytes.data(), bytes.size(), name.c_str(), kNqrAcceptAll);
  if (!file) return nullptr;
  // A body that reads well but leaves no texture counts as a failure too, so callers can use
  // file->texture without a check of their own.
  if (NQRgetFileBody(file.get()) != 0 || !file->texture) return nullptr;
  NQRcloseFile(file.get());
  return file;
}

Bytes saveBytes(NQRfile* source, int format, bool* ok) {
  Bytes sink;
  // Closing is part of the result: a save counts as good only if opening, writing and closing all
  // succeed, and a failed step skips the later ones. The bytes are returned either way, so a
  // caller that expects a failure must look at ok.
  std::unique_ptr<NQRfile> destination = NQRopenMemorySave(&sink, format);
  const bool good = destination && NQRputFileBody(destination.get(), source) == 0 &&
                    NQRcloseFile(destination.get()) == 0;
  if (ok != nullptr) *ok = good;
  return sink;
}

const std::string& magick() {
  // The search runs once, at the first call, and its answer is kept for the rest of the program.
  static const std::string found = [] {
    // note: /usr/local/bin/convert may be a stand-in; only the real program counts.
    const std::string candidate = "/usr/bin/convert";
    std::string output;
    if (!exists(candidate) || runCommand(candidate + " -version", &output) != 0) return std::string();
    return output.find("ImageMagick") != std::string::npos ? candidate : std::string();
  }();
  return found;
}

bool runMagick(const std::string& arguments) {
  std::string output;
  // The && keeps a command without a program name from being run when convert is not installed.
  return !magick().empty() && runCommand(magick() + " " + arguments, &output) == 0;
}

void writePpm(const std::string& name, int width, int height,
              const std::function<std::array<uint8_t, 3>(int x, int row)>& rgb) {
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes bytes(header.begin(), header.end());
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x) {
      const auto c = rgb(x, row);
      bytes.insert(bytes.end(), c.begin(), c.end());
    }
  writeFile(name, bytes);
}

void expectBuildTexts(const std::vector<BuildTexts>& cases) {
  for (const kqt::Edition* edition : {&kqt::kEditionImageMain, &kqt::kEditionImagePxw}) {
    // The editions are told apart by address, so the loop has to go over the global records
    // themselves and not over copies.
    const bool older = edition == &kqt::kEditionImagePxw;
    for (const BuildTexts& c : cases) {
      SCOPED_TRACE(std::string(edition->profileName) + ": " + c.what);
      // Started afresh for each case, before the edition and the mask are set, so one case's text
      // and mask cannot reach the next.
      kqttest::LogCapture log(kqttest::LogStart::fresh, "prog");
      kqt::qSetEdition(*edition);
      qpgLogState.monitorMask = c.monitor;
      bool read = false;
      if (c.format == kNqrFormatUnknown) {
        read = loadBytes(c.bytes, c.name) != nullptr;
      } else {
        auto file = NQRopenMemoryAs(c.bytes.data(), c.bytes.size(), c.name.c_str(), c.format);
        read = file && NQRgetFileBody(file.get()) == 0 && file->texture;
      }
      EXPECT_EQ(read, !c.fails);
      const std::string& text = older ? c.older : c.newer;
      EXPECT_NE(log.text().find(text), std::string::npos) << log.text();
      if (older) {
        EXPECT_EQ(log.text().find("Error: "), std::string::npos) << log.text();
      }
    }
  }
  // The edition is global, so it is set back for the tests that follow. The checks above are
  // EXPECTs, which do not return early, so a failed case still gets here.
  kqt::qSetEdition(kqt::kEditionHqm);
}

}  // namespace imgtest
