// quadify: the bounded copy.
#include "image/quadify.h"

#include <string>
#include <vector>

#include "image/pisave.h"

int quadifyRun(int argc, char** argv, std::FILE* out) {
  if (argc < 3) {
    std::fprintf(out, "Usage : %s infile outfile\n", argc > 0 && argv[0] ? argv[0] : "quadify");
    return 1;
  }
  const char* inName = argv[1];
  const char* outName = argv[2];
  std::FILE* in = std::fopen(inName, "rb");
  if (!in) {
    std::fprintf(out, "Failed to open read file %s\n", inName);
    return 1;
  }
  std::vector<unsigned char> bytes(kQuadifyBytes);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::size_t n = std::fread(bytes.data() + got, 1, bytes.size() - got, in);
    if (n == 0) break;
    got += n;
  }
  const bool readError = std::ferror(in) != 0;
  std::fclose(in);
  if (readError) {
    // note: an input that opens but cannot be read is a failure of the copy,
    // as a failed write is; the output is not touched.
    std::fprintf(out, "Failed to read file %s\n", inName);
    return 2;
  }
  std::string reason;
  if (!imgSaveWhole(outName, bytes.data(), got, &reason)) {
    std::fprintf(out, "Failed to open write file %s\n", outName);
    std::fprintf(out, "%s\n", reason.c_str());
    return 2;
  }
  return 0;
}
