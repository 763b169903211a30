// img2pxw's options, help, per-file conversion and its replace protocol.
#include "image/img2pxw.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "image/nqrfile.h"
#include "image/piboxflt.h"
#include "image/piresample.h"
#include "image/pxwname.h"
#include "image/pxwopt.h"
#include "util/flname.h"
#include "util/pgeneral.h"

namespace {

constexpr char kBanner[] = "img2pxw v3.03 : picture to pxw texture converter";
constexpr char kMoreHelp[] = "Option -h gives further help\n";
// This list only feeds the -s error message; the test in apply and the choice in uniformSize name
// the sizes themselves, so a new size has to be added in all three.
constexpr int kSizes[] = {64, 128, 256};

// Codes start at 1 because img2pxwMain takes 0 from pxwGetParam as the end of the command line and
// a negative value as an error.
enum Code {
  kInfo = 1,
  kHelp,
  kUnused,  // the code no option of the table takes
  kBackups,
  kFilter,
  kIntensity,
  kOutputName,
  kOutputPath,
  kBmp,
  kSgi,
  kTga,
  kNqr,
  kPasses,
  kVerbose,
  kSize,
  kOpacity,
  kDebug1,
  kDebug2,
};

// The kind in the second column decides what apply may assume about the value. Its cases for
// kOptJoinedOrNext options use the value without a null test, while -f, a kOptJoinedOpt, is tested
// because it may stand alone. Changing a kind therefore means checking the matching case too.
constexpr PxwOption kOptions[] = {
    {"I", kOptFlag, kInfo},          {"h", kOptFlag, kHelp},           {"?", kOptFlag, kHelp},
    {"b", kOptFlag, kBackups},       {"f", kOptJoinedOpt, kFilter},    {"i", kOptJoinedOrNext, kIntensity},
    {"o", kOptJoinedOrNext, kOutputName}, {"p", kOptJoinedOrNext, kOutputPath}, {"Ob", kOptFlag, kBmp},
    {"Os", kOptFlag, kSgi},          {"Ot", kOptFlag, kTga},           {"Ov", kOptFlag, kNqr},
    {"n", kOptJoinedOrNext, kPasses}, {"v", kOptFlag, kVerbose},       {"s", kOptJoinedOrNext, kSize},
    {"t", kOptJoinedOrNext, kOpacity}, {"D1", kOptFlag, kDebug1},      {"D2", kOptFlag, kDebug2},
    {"", 0, 0},
};

// Set once by img2pxwMain before anything is parsed; the error messages of the helpers below start
// with it.
std::string program;

void help() {
  const char* lines[] = {
      "  -?, -h   : for this help screen.\n",
      "  -b       : Disable back-up creation.\n",
      "  -f       : Box filter image. Can define box filter by either -\n",
      "             -f<centre,edge,corner>         Symmetrically filled\n",
      "             -f<11,12,13,21,22,23,31,32,33> Complette definition\n",
      "  -i<val>  : Set the Intensity of the Box filter to val (with -f option).\n",
      "  -n<n>    : Set the number of the Box filter passes (with -f option).\n",
      "  -Ob      : Output to bmp (windows) image format\n",
      "  -Os      : Output to rgba (SGI) image format\n",
      "  -Ot      : Output to targa image format\n",
      "  -o<name> : Output file name (number of input files must be 1)\n",
      "  -p<path> : Set Output path\n",
      "  -s<size> : Fix output size, valid sizes are 64,128 or 256\n",
      "  -t<val>  : Set background colour's opacity (0.0<val<1.0), default preserves\n"
      "             current image opacity (1.0 for formats which don't have an opaque\n"
      "             setting).\n",
  };
  std::fprintf(stderr, "\n%s Help screen\n\n", program.c_str());
  std::fprintf(stderr, "image to PXW format converter, converts BMPs,GIFs,PXWs,TGAs,TIFs\n\n");
  std::fprintf(stderr, "Command line: %s <options> files\n\n", program.c_str());
  std::fprintf(stderr, "where options can be :-\n");
  for (const char* line : lines) std::fputs(line, stderr);
}

// The -f text: none gives all 1.0, three values centre, edges and corners,
// nine every coefficient; gives the count read, or 0 for none.
int parseFilter(const char* text, float coefficients[9]) {
  // A bare -f asks for the plain box: nine equal weights.
  if (text == nullptr) {
    for (int i = 0; i < 9; ++i) coefficients[i] = 1.0f;
    return 0;
  }
  float v[9] = {};
  const int count =
      std::sscanf(text, "%f,%f,%f,%f,%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]);
  if (count == 3) {
    // The three values are spread by symmetry over the rows of a 3x3 grid. For example, 4,2,1
    // becomes 1 2 1, 2 4 2, 1 2 1, with the centre in the middle and a sum of 16.
    const float k[9] = {v[2], v[1], v[2], v[1], v[0], v[1], v[2], v[1], v[2]};
    for (int i = 0; i < 9; ++i) coefficients[i] = k[i];
  } else if (count == 9) {
    for (int i = 0; i < 9; ++i) coefficients[i] = v[i];
  }
  // With a count other than 3 or 9 the coefficients are left as they were, and apply turns that
  // count into an error.
  return count;
}

// Applies one option; gives -1 to go on, else the exit status.
int apply(int code, const char* value, Img2pxwSettings* s) {
  switch (code) {
    // This ends the run with status 0, while help ends it with 1. Either way no file is converted,
    // even one named earlier on the command line, since conversion starts after the last option.
    case kInfo: std::fprintf(stderr, "\nv3.01 : 2:01 : %s\n\n", "Sep 09 1994"); return 0;
    case kHelp: help(); return 1;
    case kBackups: s->backups = false; break;
    case kFilter: {
      s->filterGiven = true;
      // Giving -f is enough to filter once. Options act in the order given, so -f -n4 makes four
      // passes and -n4 -f makes one.
      s->passes = 1;
      const int count = parseFilter(value, s->coefficients);
      if (value != nullptr && count != 3 && count != 9) {
        std::fprintf(stderr, "\n%s : Error, wrong number of floats found in -f option (%d)\n%s", program.c_str(),
                     count, kMoreHelp);
        return 1;
      }
      break;
    }
    case kIntensity:
      // The value is only stored here. The coefficients are scaled by img2pxwMain after all
      // options are read, because -f may still follow -i.
      if (std::sscanf(value, "%f", &s->intensity) != 1) {
        std::fprintf(stderr, "\n%s : Error, intensity not found after -i option\n%s", program.c_str(), kMoreHelp);
        return 1;
      }
      s->intensityGiven = true;
      break;
    case kOutputName: s->outputName = value; break;
    case kOutputPath: s->outputPath = value; break;
    case kBmp: s->format = kNqrFormatBmp; break;
    case kSgi: s->format = kNqrFormatSgi; break;
    case kTga: s->format = kNqrFormatTga; break;
    case kNqr: s->format = kNqrFormatNqr; break;
    case kPasses:
      // Text without a leading number gives 0, and convert filters only for a count above 0.
      s->passes = static_cast<int>(std::strtol(value, nullptr, 10));
      s->passesGiven = true;
      break;
    case kVerbose: s->verbose = true; break;
    case kSize: {
      // Only an exact match passes, so text that strtol reads as 0 ends in the same error as a
      // wrong size.
      const long size = std::strtol(value, nullptr, 10);
      if (size != 64 && size != 128 && size != 256) {
        std::fprintf(stderr, "\n%s : Invalid size given. Valid sizes are ", program.c_str());
        for (int v : kSizes) std::fprintf(stderr, "%d ", v);
        std::fprintf(stderr, ".\n%s", kMoreHelp);
        return 1;
      }
      s->size = static_cast<int>(size);
      break;
    }
    case kOpacity: {
      // note: 1.0 x 256 is 256, which would be stored as alpha 0: it is held at 255.
      const double scaled = std::strtod(value, nullptr) * 256.0;
      // The limits are tested before the cast, which drops the fraction: 0.5 gives 128, 0.3 gives
      // 76 (from 76.8) and 0.999 gives 255. The self-comparison catches NaN, which fails the other
      // tests and has no defined conversion to int. The result is never negative, so it can't be
      // mistaken for the -1 that means no -t.
      s->opacity = scaled >= 255.0 ? 255 : scaled <= 0.0 || scaled != scaled ? 0 : static_cast<int>(scaled);
      break;
    }
    // The debug options add bits to the shared log state, so both may be given together; the
    // second one also switches on the PALETTE and PICTURE dump files.
    case kDebug1: qpgLogState.monitorMask |= kMonitorImage; break;
    case kDebug2: qpgLogState.monitorMask |= kMonitorDumps; break;
    // A code without a case, such as kUnused, stops the run as a usage error.
    default: std::fputs(kMoreHelp, stderr); return 1;
  }
  return -1;
}

// Picks the size when -s is absent, from the shorter side so that neither side is enlarged unless
// it is under 64: 300x200 gives 128, 100x500 gives 64. The value 256 is never chosen here and
// needs -s.
int uniformSize(int w, int h) {
  const int smaller = w < h ? w : h;
  if (smaller >= 128) return 128;
  if (smaller >= 64) return 64;
  std::fprintf(stderr, "\nImage smaller than any valid size, up-sampling");
  return 64;
}

// Whether the old output can be replaced: none, or a writable regular file.
bool checkOutput(const std::string& output, std::string* backup) {
  struct stat st;
  if (::stat(output.c_str(), &st) != 0) {
    // With no old output the backup name stays empty, which tells commit that there is nothing to
    // link.
    if (errno == ENOENT) return true;
    std::fprintf(stderr, "\n%s : failed to get stats on file %s\n", program.c_str(), output.c_str());
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "\n%s : Error - file %s is a directory\n", program.c_str(), output.c_str());
    return false;
  }
  // Renaming over a file needs write permission on its folder, not on the file, so without this
  // test a read-only output would be replaced.
  if (::access(output.c_str(), W_OK) != 0) {
    std::fprintf(stderr, "\n%s : Error - No write permission for file %s\n", program.c_str(), output.c_str());
    return false;
  }
  // note: every block of the name is kept (tex.a.pxw backs up to tex.a.pbk),
  // so two outputs that differ before their last dot never share a backup.
  const auto name = qflNameCreate(output, "bk", 0, ">.X0Y>", true);
  if (!name) {
    std::fprintf(stderr, "\n%s : failed to create new backup name for %s\n", program.c_str(), output.c_str());
    return false;
  }
  *backup = *name;
  // An existing backup is about to be removed by commit, so it is held to the same rules as the
  // output; a missing one is the normal first run.
  if (::stat(backup->c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "\n%s : Error - Backup file %s is a directory\n", program.c_str(), backup->c_str());
      return false;
    }
    if (::access(backup->c_str(), W_OK) != 0) {
      std::fprintf(stderr, "\n%s : Error - No write permission for backup file %s\n", program.c_str(),
                   backup->c_str());
      return false;
    }
  }
  return true;
}

// Flushes a written file (or a folder) to the disk.
bool syncPath(const std::string& path) {
  // Read-only access is used because a folder can't be opened for writing, and fsync accepts such
  // a descriptor.
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  // The close comes first in the expression so that the descriptor is released even when fsync
  // failed.
  return ::close(fd) == 0 && ok;
}

// Puts the written temporary file in place of output: the old output is
// linked to its backup name first (the output's name is never taken away),
// then the temporary file renamed over it. On a failure the temporary file
// is removed and the old output stays.
bool commit(const std::string& temporary, const std::string& output, const std::string& backup) {
  std::string directory;
  qflNameSplit(output, &directory, nullptr, nullptr);
  // The data must reach the disk before the rename; otherwise a crash could leave the output's
  // name on a file whose contents were never stored.
  bool ok = syncPath(temporary);
  // The backup name is empty when -b was given or there was no old output.
  if (ok && !backup.empty()) {
    // link refuses a name that already exists, so the previous backup has to go first; its absence
    // is no error.
    if (::unlink(backup.c_str()) != 0 && errno != ENOENT) {
      std::fprintf(stderr, "\n%s : Could not remove back-up file %s\n", program.c_str(), backup.c_str());
      ok = false;
    } else if (::link(output.c_str(), backup.c_str()) != 0) {
      std::fprintf(stderr, "\n%s : Could not rename %s to %s\n", program.c_str(), output.c_str(), backup.c_str());
      ok = false;
    }
  }
  // The rename replaces the output in one step. For tex.a.pxw, both that name and tex.a.pbk refer
  // to the old file after the link; the rename then moves only tex.a.pxw to the new one.
  if (ok && ::rename(temporary.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "\n%s : Could not rename %s to %s\n", program.c_str(), temporary.c_str(), output.c_str());
    ok = false;
  }
  if (!ok) {
    (void)::unlink(temporary.c_str());
    return false;
  }
  (void)syncPath(directory.empty() ? "." : directory);
  // The folder's sync is not allowed to change the result, since the new output is already in
  // place under its name.
  return true;
}

// A free temporary name beside output ("A>.Z" with 0 to 999).
bool temporaryName(const std::string& output, std::string* name) {
  // The temporary file has to be in the output's folder because rename can't move a file between
  // file systems.
  for (int n = 0; n < 1000; ++n) {
    const auto candidate = qflNameCreate(output, "", n, "A>.Z", true);
    if (!candidate) return false;
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as taken. Any result but
    // ENOENT moves on to the next number.
    if (::lstat(candidate->c_str(), &st) != 0 && errno == ENOENT) {
      *name = *candidate;
      return true;
    }
  }
  return false;
}

// Converts one file; true when its output was written.
bool convert(const Img2pxwSettings& s, const std::string& input) {
  std::fprintf(stderr, "Converting Image [%s]", input.c_str());
  std::unique_ptr<NQRfile> file;
  // This build's readers apply the opacity (NQRreadOpacity).
  if (NQRopenImageWithOpacity(input.c_str(), &file, kNqrAcceptAll, s.opacity) != 0) return false;
  // A successful open guarantees a texture, so no null test is needed. The record keeps ownership,
  // and the pointer is good while file lives.
  NQRtexture* t = file->texture.get();
  // The source size is copied now, before the texture is resized in place below.
  const int w = t->width, h = t->height;
  const int size = s.size > 0 ? s.size : uniformSize(w, h);
  std::string output;
  if (!img2pxwOutputName(s, input, &output)) {
    std::fprintf(stderr, "\n%s : failed to create save name", program.c_str());
    return false;
  }
  std::fprintf(stderr, " (%dx%d) -> [%s] (%dx%d)\n", w, h, output.c_str(), size, size);
  std::fflush(stderr);
  std::string backup;
  // The old output is checked before the slow work, so a folder or a read-only file is refused
  // without resizing anything.
  if (s.backups && !checkOutput(output, &backup)) return false;
  if (s.verbose) std::fprintf(stderr, "Interpolating image ...");
  if (NQRinterpolate(t, size, size) != 0) {
    std::fprintf(stderr, "\n%s : Error! Failed to interpolate image\n", program.c_str());
    return false;
  }
  if (s.passes > 0) {
    // The backspaces step back over the three dots of the previous message, so the progress stays
    // on one line; the pass counter below overwrites its own two columns likewise.
    if (s.verbose) std::fprintf(stderr, "\b\b\b- Box Filtering ...");
    for (int pass = 1; pass <= s.passes; ++pass) {
      if (s.verbose) std::fprintf(stderr, "\b\b%2d", pass);
      // Each pass works on the result of the one before, so more passes blur or sharpen further,
      // and weights that don't sum to 1 scale the picture again each time.
      if (NQRboxFilter(t, s.coefficients) != 0) {
        std::fprintf(stderr, "\n%s : Error! Failed to box filter image\n", program.c_str());
        return false;
      }
    }
  }
  if (s.verbose) std::fprintf(stderr, "\b\b\b- Saving image as [%s] ...", output.c_str());
  std::string temporary;
  // The steps run left to right and stop at the first failure. NQRsaveImage removes its own
  // partial file and commit removes the temporary one, so no cleanup is needed here.
  if (!temporaryName(output, &temporary) || NQRsaveImage(temporary.c_str(), file.get(), s.format) != 0 ||
      !commit(temporary, output, backup)) {
    std::fprintf(stderr, "\n%s : Error! Failed to save image %s\n", program.c_str(), output.c_str());
    return false;
  }
  if (s.verbose) std::fprintf(stderr, "\b\b\b - done.\n");
  return true;
}

}  // namespace

bool img2pxwOutputName(const Img2pxwSettings& s, const std::string& input, std::string* name) {
  const char* extension = s.format == kNqrFormatBmp   ? "bmp"
                          : s.format == kNqrFormatSgi ? "rgba"
                          : s.format == kNqrFormatTga ? "tga"
                          : s.format == kNqrFormatNqr ? "nqr"
                                                      : "pxw";
  // With -o alone the given name is the template for the whole output name.
  if (!s.outputName.empty() && s.outputPath.empty()) {
    const auto made = qflNameCreate(s.outputName, extension, 0, ">.Y>", true);
    if (!made) return false;
    *name = *made;
    return true;
  }
  // Otherwise the base comes from -o if given, else from the input, and is joined with the -p
  // folder and the extension.
  const auto base = qflNameCreate(s.outputName.empty() ? input : s.outputName, "", 0, ">", false);
  if (!base) return false;
  *name = qflComposeName(s.outputPath.empty() ? nullptr : s.outputPath.c_str(), base->c_str(), extension);
  return true;
}

int img2pxwMain(int argc, const char* const* argv) {
  program = argc > 0 && argv[0] != nullptr ? argv[0] : "img2pxw";
  qflNameSetProgram(program.c_str());
  qpgSetProgramName(program.c_str());
  std::fprintf(stderr, "%s\n", kBanner);
  Img2pxwSettings s;
  qgpArgList files;
  // The iterator keeps its place between calls, as no position is passed to it, so it must be
  // reset before the first one. File names are gathered into files along the way.
  pxwResetParams();
  for (;;) {
    const char* value = nullptr;
    const char* second = nullptr;
    const int code = pxwGetParam(argc, argv, kOptions, &files, &value, &second);
    if (code == 0) break;
    if (code < 0) {
      std::fputs(kMoreHelp, stderr);
      return 1;
    }
    const int status = apply(code, value, &s);
    if (status >= 0) return status;
  }
  // These rules are tested after the loop, so the order of -f, -i and -n doesn't matter to them.
  if ((s.intensityGiven || s.passesGiven) && !s.filterGiven) {
    std::fprintf(stderr, "\n%s : Error, options found which require -f box filter option\n%s", program.c_str(),
                 kMoreHelp);
    return 1;
  }
  if (files.count() == 0) {
    std::fprintf(stderr, "\nUsage : %s <options> files\n%s", program.c_str(), kMoreHelp);
    return 1;
  }
  // Several inputs would all be written to the same name, each replacing the last.
  if (files.count() > 1 && !s.outputName.empty()) {
    std::fprintf(stderr, "\n%s : Error! Cannot specify output file name for multiple input files\n%s",
                 program.c_str(), kMoreHelp);
    return 1;
  }
  // Scales the weights so that they add up to the intensity: 4,2,1 sums to 16, so with -i1 the
  // centre becomes 0.25. A filter that sums to 0, such as 4,-1,0, can't be scaled that way and is
  // kept as given.
  if (s.intensityGiven) {
    float sum = 0;
    for (float c : s.coefficients) sum += c;
    if (sum != 0)
      for (float& c : s.coefficients) c *= s.intensity / sum;
  }
  // A failed file doesn't stop the others; the status just remembers that at least one failed.
  int status = 0;
  for (const std::string& name : files.names)
    if (!convert(s, name)) status = 2;
  return status;
}
