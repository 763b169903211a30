// zamm: the argument walk of both builds, input reading and the write.
#include "image/zamm.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "image/pisave.h"
#include "image/zammpack.h"
#include "image/zammread.h"
#include "util/edition.h"

namespace {

// A file read whole, with the size the system gave for it.
struct InputBytes {
  bool opened = false;
  bool complete = false;          // every byte of the stated size was read
  std::uint64_t byteCount = 0;    // the file's size (for the size message)
  std::vector<std::uint8_t> bytes;
};

// Reads a file whose size must be one of the accepted ones; nothing larger
// than `largest` bytes is held, so a huge input costs no memory.
InputBytes readInput(const char* name, std::uint64_t largest, std::size_t (*texelCount)(std::uint64_t)) {
  InputBytes in;
  std::FILE* f = std::fopen(name, "rb");
  if (!f) return in;
  in.opened = true;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(largest) + 1);
  std::size_t got = 0;
  while (got < buffer.size()) {
    const std::size_t n = std::fread(buffer.data() + got, 1, buffer.size() - got, f);
    if (n == 0) break;
    got += n;
  }
  const bool readError = std::ferror(f) != 0;
  std::uint64_t total = got;
  if (got == buffer.size()) {
    // Larger than any accepted input: count the rest only for the message.
    char sink[8192];
    std::size_t n;
    while ((n = std::fread(sink, 1, sizeof sink, f)) > 0) total += n;
  }
  std::fclose(f);
  in.byteCount = total;
  in.complete = !readError;
  if (texelCount(total) != 0 && in.complete) {
    buffer.resize(got);
    in.bytes = std::move(buffer);
  }
  return in;
}

std::string baseName(const char* path) {
  std::string name = path ? path : "zamm";
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Writes the packed texels, most significant byte first.
bool writeOutput(const char* name, const std::vector<std::uint32_t>& texels, std::FILE* out) {
  std::vector<std::uint8_t> bytes(texels.size() * 4);
  for (std::size_t i = 0; i < texels.size(); ++i) {
    const std::uint32_t t = texels[i];
    bytes[4 * i] = static_cast<std::uint8_t>(t >> 24);
    bytes[4 * i + 1] = static_cast<std::uint8_t>(t >> 16);
    bytes[4 * i + 2] = static_cast<std::uint8_t>(t >> 8);
    bytes[4 * i + 3] = static_cast<std::uint8_t>(t);
  }
  std::string reason;
  if (imgSaveWhole(name, bytes.data(), bytes.size(), &reason)) return true;
  std::fprintf(out, "failed to open write file %s\n", name);
  std::fprintf(out, "%s\n", reason.c_str());
  return false;
}

// The packed result and the inputs seen so far.
struct Packer {
  std::vector<std::uint32_t> source;
  std::vector<std::uint32_t> destination;
  bool haveTexels = false;
};

struct Mode {
  ZammPacking packing;
  int shift;
};

constexpr Mode kModeDriven[8] = {
    {ZammPacking::FourBitMono, 20},    {ZammPacking::FourBitMono, 16}, {ZammPacking::FourBitMono, 12},
    {ZammPacking::FourBitMono, 8},     {ZammPacking::EightBitMono, 8}, {ZammPacking::Copy, 0},
    {ZammPacking::EightBitColour, 0},  {ZammPacking::TwelveBitColour, 0}};

// A mode switch of the mode-driven build: "/m:" and then (after blanks) one digit.
std::optional<int> modeDigit(const char* arg) {
  const char* p = arg + 3;
  while (*p == ' ' || *p == '\t') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return std::nullopt;
  return *p - '0';
}

int runModeDriven(int argc, char** argv, std::FILE* out) {
  const std::string prog = baseName(argv[0]);
  const char* output = nullptr;
  Packer packer;
  bool inputFailed = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!startsWith(arg, "/m:")) {
      if (output) {
        std::fprintf(out, "%s:  Error - Output filename specified twice : %s : %s .\n", prog.c_str(), output, arg);
        return kZammModeDrivenError;
      }
      output = arg;
      continue;
    }
    const std::optional<int> mode = modeDigit(arg);
    if (!mode) {
      std::fprintf(out, "%s:  Error - Mode switch '%s' invalid.", prog.c_str(), arg);
      return kZammModeDrivenError;
    }
    if (*mode > 7) {
      std::fprintf(out, "%s:  Error - Mode '%s' out of range (0-7).", prog.c_str(), arg);
      return kZammModeDrivenError;
    }
    // note: only another switch is refused as the input, so an absolute path
    // (which begins with "/") can be an input.
    if (i + 1 >= argc || startsWith(argv[i + 1], "/m:")) {
      std::fprintf(out, "%s:  Error - Input filename not specified after mode switch.\n", prog.c_str());
      return kZammModeDrivenError;
    }
    const char* input = argv[++i];
    InputBytes in = readInput(input, 262144, zammRawTexelCount);
    if (!in.opened) {
      std::fprintf(out, "%s:  Error trying to open file %s\n", prog.c_str(), input);
      inputFailed = true;
      continue;
    }
    const std::size_t count = zammRawTexelCount(in.byteCount);
    if (count == 0) {
      std::fprintf(out, "Bad texture file size 0x%lx\n", static_cast<unsigned long>(in.byteCount));
      inputFailed = true;
      continue;
    }
    if (packer.haveTexels && count != packer.destination.size()) {
      std::fputs("File size mismatch\n", out);
      return kZammModeDrivenError;
    }
    if (!in.complete || zammDecodeRaw(in.bytes, &packer.source) != ZammInput::Ok) {
      std::fprintf(out, "%s:  Error trying to read file %s\n", prog.c_str(), input);
      inputFailed = true;
      continue;
    }
    if (!packer.haveTexels) packer.destination.assign(count, 0);
    packer.haveTexels = true;
    const Mode m = kModeDriven[*mode];
    zammPack(m.packing, m.shift, ZammRounding::ModeDriven, packer.source, packer.destination, out);
  }
  if (!output) {
    std::fprintf(out, "%s:  Error - No output filename specified.\n", prog.c_str());
    return kZammModeDrivenError;
  }
  if (!packer.haveTexels) {
    // note: the output is left as it was; nothing would be written to it.
    std::fprintf(out, "No operations performed to generate file %s\n", output);
    return inputFailed ? kZammModeDrivenError : 0;
  }
  std::fprintf(out, "Saving %d texels\n", static_cast<int>(packer.destination.size()));
  if (!writeOutput(output, packer.destination, out)) return kZammModeDrivenError;
  return inputFailed ? kZammModeDrivenError : 0;
}

// A mode switch of the targa build: "/m" and exactly one character, so that
// a path such as "/mnt/x" stays a name.
bool isTargaSwitch(const char* arg) { return startsWith(arg, "/m") && std::strlen(arg) == 3; }

int runTarga(int argc, char** argv, std::FILE* out) {
  std::fputs("Zamm v2.0 tga input\n", out);
  const char* output = nullptr;
  Packer packer;
  bool processed = false;
  bool inputFailed = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!isTargaSwitch(arg)) {
      if (output) {
        std::fprintf(out, "destination file name specified twice : %s : %s\n", output, arg);
        return kZammTargaError;
      }
      output = arg;
      continue;
    }
    if (i == argc - 1) {
      std::fputs("malformed arguments\n", out);
      return kZammTargaError;
    }
    const char mode = arg[2];
    const char* input = argv[++i];
    std::fprintf(out, "load tga file %s\n", input);
    std::string opened = input;
    InputBytes in = readInput(input, 196626, zammTargaTexelCount);
    if (!in.opened) {
      opened += ".tga";
      in = readInput(opened.c_str(), 196626, zammTargaTexelCount);
    }
    if (!in.opened) {
      std::fprintf(out, "failed to open file %s\n", opened.c_str());
      inputFailed = true;
      continue;
    }
    const std::size_t count = zammTargaTexelCount(in.byteCount);
    if (count == 0) {
      std::fprintf(out, "Bad texture file size 0x%lx\n", static_cast<unsigned long>(in.byteCount));
      inputFailed = true;
      continue;
    }
    if (packer.haveTexels && count != packer.destination.size()) {
      std::fputs("File size mismatch\n", out);
      return kZammTargaError;
    }
    if (!in.complete) {
      std::fprintf(out, "failed to read file %s\n", opened.c_str());
      inputFailed = true;
      continue;
    }
    if (zammDecodeTarga(in.bytes, &packer.source) != ZammInput::Ok) {
      std::fprintf(out, "not an uncompressed 24-bit tga file %s\n", opened.c_str());
      inputFailed = true;
      continue;
    }
    if (!packer.haveTexels) packer.destination.assign(count, 0);
    packer.haveTexels = true;
    processed = true;
    if (mode >= '0' && mode <= '5') {
      zammPack(ZammPacking::FourBitMono, 20 - 4 * (mode - '0'), ZammRounding::Targa, packer.source,
               packer.destination, out);
    } else if (mode == '6') {
      std::fputs("No need to munge bilinear files\n", out);
      return 0;
    } else if (mode == '7') {
      zammPack(ZammPacking::TwelveBitColour, 0, ZammRounding::Targa, packer.source, packer.destination, out);
    }
    // Any other mode packs nothing; the input still counts as processed.
  }
  if (!processed) {
    std::fputs("No files processed, will not save file\n", out);
    return inputFailed ? kZammTargaError : 0;
  }
  if (!output) {
    std::fputs("No destination name specified\n", out);
    return kZammTargaError;
  }
  std::fprintf(out, "Writing %d texels to zammed file %s\n", static_cast<int>(packer.destination.size()), output);
  if (!writeOutput(output, packer.destination, out)) return kZammTargaError;
  return inputFailed ? kZammTargaError : 0;
}

}  // namespace

int zammRun(int argc, char** argv, std::FILE* out) {
  const int status =
      kqt::qEdition().zamm == kqt::ZammBuild::Targa ? runTarga(argc, argv, out) : runModeDriven(argc, argv, out);
  std::fflush(out);
  return status;
}
