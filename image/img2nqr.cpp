// img2nqr front end: option table, help text, checks after the options, the
// output names and the per-file conversion with its save protocol.
#include "image/img2nqr.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "image/nqrfile.h"
#include "image/piboxflt.h"
#include "image/piopacity.h"
#include "image/piresample.h"
#include "image/piwqkrw.h"
#include "util/checked.h"
#include "util/edition.h"
#include "util/flcommit.h"
#include "util/flname.h"
#include "util/pgeneral.h"
#include "util/platform.h"

namespace {

// Printed when the option reader reports an error or applyOption meets a code it has no case for;
// the fatal messages carry this sentence in their own text.
constexpr char kMoreHelp[] = "Option -h gives further help\n";

// The codes start at 1 because img2nqrParseOptions takes 0 from qgpGetopt as the end of the
// options and a negative code as an error. A new code needs a row in kOptions and a case in
// applyOption.
enum OptionCode : int32_t {
  kOptInfo = 1,
  kOptHelp = 2,
  kOptBackups,
  kOptColour,
  kOptFilter,
  kOptIntensity,
  kOptOutputName,
  kOptOutputPath,
  kOptTga,
  kOptBmp,
  kOptSgi,
  kOptPxw,
  kOptPasses,
  kOptSize,
  kOptOpacity,
  kOptTypeLA,
  kOptTypeL,
  kOptTypeRGBA,
  kOptTypeRGB,
  kOptUniform,
  kOptGlobalOpacity,
  kOptMerge,
  kOptErrorLevel,
  kOptWarningLevel,
  kOptMonitor,
  kOptLogFile,
};

// note: tried in order, so "fla" stands before "fl" and "frgba" before "frgb".
constexpr qgpOption kOptions[] = {
    {"I", kOptFlag, kOptInfo},
    {"h", kOptFlag, kOptHelp},
    {"?", kOptFlag, kOptHelp},
    {"b", kOptFlag, kOptBackups},
    {"c", kOptJoinedOrNext, kOptColour},
    {"F", kOptJoinedOpt, kOptFilter},
    {"i", kOptJoinedOrNext, kOptIntensity},
    {"o", kOptJoinedOrNext, kOptOutputName},
    {"p", kOptJoinedOrNext, kOptOutputPath},
    {"Ot", kOptFlag, kOptTga},
    {"Ob", kOptFlag, kOptBmp},
    {"Oi", kOptFlag, kOptSgi},
    {"Os", kOptFlag, kOptPxw},
    {"n", kOptJoinedOrNext, kOptPasses},
    {"s", kOptJoinedOrNext, kOptSize},
    {"t", kOptJoinedOrNext, kOptOpacity},
    {"fla", kOptFlag, kOptTypeLA},
    {"fl", kOptFlag, kOptTypeL},
    {"frgba", kOptFlag, kOptTypeRGBA},
    {"frgb", kOptFlag, kOptTypeRGB},
    {"u", kOptFlag, kOptUniform},
    {"gt", kOptJoinedOrNext, kOptGlobalOpacity},
    {"m", kOptJoinedAndNext, kOptMerge},
    {"ve", kOptJoinedOpt, kOptErrorLevel},
    {"vw", kOptJoinedOpt, kOptWarningLevel},
    {"vm", kOptJoinedOrNext, kOptMonitor},
    {"vl", kOptJoinedOrNext, kOptLogFile},
    {"", 0, 0},
};

// First part of the help page. img2nqrHelp writes these lines with fputs, so a percent sign in
// them would be printed as it stands.
constexpr const char* kHelpLines[] = {
    "where options can be :-\n",
    "  @<file>    : Read options from the response file <file>.\n",
    "  -?, -h     : for this help screen.\n",
    "  -b         : Disable back-up creation.\n",
    "  -c<r,g,b>  : Set the back-ground colour, default is (0,0,0)\n               (See option -t).\n",
    "  -F<data>   : Box filter image. Can define box filter by either -\n",
    "               -f<centre,edge,corner>         Symmetrically filled\n",
    "               -f<11,12,13,21,22,23,31,32,33> Complette definition\n",
    ("  -f<l|la|rgb|rgba>\n             : Set the output image type where:-\n               l   luminance (grey "
    "scale)\n               rgb red,green,blue\n               a   alpha\n"),
    "  -gt<val>   : Global set opacity to the given value (0.0<val<1.0) (see -t)\n",
    "  -i<val>    : Set the Intensity of the Box filter to val (with -f option).\n",
    "  -m<n> <f>  : Merges the given image file <f> into the output wqk image, where\n",
    "               <n> is the bitslice image type (0-8)\n",
    "  -n<n>      : Set the number of the Box filter passes (with -f option).\n",
    "  -Ob        : Output to bmp (windows) image format\n",
    "  -Oi        : Output to sgi rgba (Irix) image format\n",
    "  -Os        : Output in PXW texture format\n",
    "  -Ot        : Output to targa image format\n",
    "  -o<name>   : Output file name (number of input files must be 1)\n",
    "  -p<path>   : Set Output path\n",
    "  -s<w,d>    : Fix output size to <width>,<depth>\n",
    ("  -t<val>    : Set background colour's opacity (0.0<val<1.0), default preserves\n               current image "
    "opacity (1.0 for formats which don't have an opaque\n               setting).\n"),
    ("  -u         : Create uniform nqr files which are nqr/mzp compatible. Valid\n               sizes are 64x64,128x128 "
    "or 256x256\n"),
};

// Second part of the help page, kept apart because the -ve line between the two parts goes through
// printf to fill in its default level.
constexpr const char* kHelpTail[] = {
    ("  -vl<file>  : Redirect all printed output to <file>, if <file> is \"stdout\"\n               output is to "
    "standard out, likewise for \"stderr\" (default)\n"),
    "  -vm2       : Catalogue contents of a wqk file\n",
    "  -vw[n]     : Increments or sets the warning reporting level, see -ve\n\n",
};

// A level option: the joined decimal value, or one more than the level.
int32_t levelValue(const char* text, int32_t level) {
  // A bare option counts up from the current level, so giving -ve twice from level 1 ends at 3.
  if (text == nullptr || *text == '\0') return level + 1;
  // A joined number replaces the level instead of adding to it, and it may be negative: -ve-1 sets
  // -1. Text that does not start with a number gives 0.
  return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

// Fills the nine coefficients, row by row, from three or nine numbers; without a text all nine
// become 1. The values are stored unscaled here, because -i may still follow on the command line;
// checkSettings does the scaling once the options are read.
void setFilter(Img2nqrSettings* s, const char* text) {
  s->filterGiven = true;
  if (text == nullptr) {
    for (float& c : s->coefficients) c = 1.0f;
    return;
  }
  float v[9] = {};
  // The number of values converted decides which form was meant. sscanf stops at the first text
  // that does not match, so "1,2" gives 2 and ends in the fatal report below.
  const int count = std::sscanf(text, "%f,%f,%f,%f,%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                &v[6], &v[7], &v[8]);
  if (count == 3) {
    const float centre = v[0], edge = v[1], corner = v[2];
    // Spreads the three values over the 3x3 grid: "4,2,1" becomes 1,2,1 / 2,4,2 / 1,2,1.
    const float k[9] = {corner, edge, corner, edge, centre, edge, corner, edge, corner};
    for (int i = 0; i < 9; ++i) s->coefficients[i] = k[i];
  } else if (count == 9) {
    for (int i = 0; i < 9; ++i) s->coefficients[i] = v[i];
  } else {
    qpgFatal("Wrong number of floats found in -f option (%d)\nOption -h gives further help\n", count);
  }
}

// Applies one option; gives kImgContinue, or the exit status when the run ends.
int applyOption(int code, const char* value, const char* second, const char* program, Img2nqrSettings* s) {
  // Each case only records its setting, so a later option overrides an earlier one of the same
  // kind. Checks that involve several options wait for checkSettings, which lets options come in
  // any order.
  switch (code) {
    case kOptInfo:
      std::printf("%s\n", kqt::qEdition().imageBanner);
      std::printf("\nv3.06 : 2:07 : %s\n\n", kqt::qEdition().imageBuildDate);
      std::fflush(stdout);
      return kImgExitOk;
    // Help ends the run with status 1, while -I above ends it with 0.
    case kOptHelp:
      std::printf("%s\n", kqt::qEdition().imageBanner);
      img2nqrHelp(program);
      return kImgExitUsage;
    case kOptBackups: s->backups = false; break;
    // All three numbers must be present. The casts keep the low eight bits of each, so the values
    // are meant to lie in 0 to 255.
    case kOptColour: {
      int r = 0, g = 0, b = 0;
      if (std::sscanf(value, "%d,%d,%d", &r, &g, &b) != 3)
        qpgFatal("r,g & b values expected with -c option\nOption -h gives further help\n");
      // Without this flag imgConvertFile leaves the background colour of the loaded texture alone.
      s->backgroundGiven = true;
      s->background[0] = static_cast<uint8_t>(r);
      s->background[1] = static_cast<uint8_t>(g);
      s->background[2] = static_cast<uint8_t>(b);
      break;
    }
    case kOptFilter: setFilter(s, value); break;
    case kOptIntensity:
      if (std::sscanf(value, "%f", &s->intensity) != 1)
        qpgFatal("Intensity not found after -i option\nOption -h gives further help\n");
      s->intensityGiven = true;
      break;
    case kOptOutputName: s->outputName = value; break;
    case kOptOutputPath: s->outputPath = value; break;
    case kOptTga: s->format = kNqrFormatTga; break;
    case kOptBmp: s->format = kNqrFormatBmp; break;
    case kOptSgi: s->format = kNqrFormatSgi; break;
    case kOptPxw: s->format = kNqrFormatPxw; break;
    // passesGiven records that a count was asked for, so checkSettings does not put its default of
    // 1 in place of an explicit 0.
    case kOptPasses:
      s->filterPasses = static_cast<int>(std::strtol(value, nullptr, 10));
      s->passesGiven = true;
      break;
    // Sets both the mode and sizeGiven. A later -u changes only the mode, so width, height and
    // sizeGiven survive it, and merging without an input bundle still finds its size.
    case kOptSize: {
      int w = 0, h = 0;
      if (std::sscanf(value, "%d,%d", &w, &h) != 2)
        qpgFatal("2 sizes expected with -s option\nOption -h gives further help\n");
      if (w <= 0 || h <= 0)
        qpgFatal("Sizes must be greater than zero with  -s option\nOption -h gives further help\n");
      s->width = w;
      s->height = h;
      s->sizeMode = kImgSizeFixed;
      s->sizeGiven = true;
      break;
    }
    case kOptOpacity: s->backgroundOpacity = NQRopacityOption(value); break;
    case kOptTypeLA: s->outputType = kNqrTypeLA; break;
    case kOptTypeL: s->outputType = kNqrTypeL; break;
    case kOptTypeRGBA: s->outputType = kNqrTypeRGBA; break;
    case kOptTypeRGB: s->outputType = kNqrTypeRGB; break;
    case kOptUniform: s->sizeMode = kImgSizeUniform; break;
    case kOptGlobalOpacity: s->globalOpacity = NQRopacityOption(value); break;
    // The range check has to come before the type is used as an index into the nine mergeFiles
    // entries. Repeating a type replaces its picture but still raises mergeCount, which is
    // therefore tested only for being nonzero. An empty file name leaves the slice unused.
    case kOptMerge: {
      const long type = std::strtol(value, nullptr, 10);
      if (type < 0 || type > 8)
        qpgFatal("Invalid type (%d) for -m, must be 0-8\nOption -h gives further help\n", static_cast<int>(type));
      if (type == 6) qpgFatal("No need to munge bilinear files (-m6)\n");
      s->mergeFiles[type] = second != nullptr ? second : "";
      ++s->mergeCount;
      break;
    }
    case kOptErrorLevel: qpgLogState.errorLevel = levelValue(value, qpgLogState.errorLevel); break;
    case kOptWarningLevel: qpgLogState.warningLevel = levelValue(value, qpgLogState.warningLevel); break;
    // The mask is read as hexadecimal: -vm10 sets 16, not 10.
    case kOptMonitor:
      qpgLogState.monitorMask = static_cast<uint32_t>(std::strtoul(value, nullptr, 16));
      break;
    case kOptLogFile: qpgSetLogFile(value); break;
    default: qpgPrint("%s", kMoreHelp); return kImgExitUsage;
  }
  return kImgContinue;
}

// The checks that follow the options.
void checkSettings(Img2nqrSettings* s, const qgpArgList& files) {
  // A filter without -n runs once. The reverse, -n or -i without a filter, is refused since
  // neither has an effect alone.
  if (s->filterGiven) {
    if (!s->passesGiven) s->filterPasses = 1;
  } else if (s->intensityGiven || s->passesGiven) {
    qpgFatal("Options found which require -f box filter option\nOption -h gives further help\n");
  }
  // Scales the coefficients so that they add up to the intensity. With "4,2,1" the nine values sum
  // to 16, so -i1 multiplies each by 1/16: centre 0.25, edges 0.125, corners 0.0625. Without -i
  // they stay as given.
  if (s->intensityGiven) {
    float sum = 0;
    for (float c : s->coefficients) sum += c;
    // note: coefficients that sum to 0 cannot be scaled to a sum; they stay.
    if (sum != 0)
      for (float& c : s->coefficients) c *= s->intensity / sum;
  }
  // Merge mode has its own rules and overrides any output format chosen by an option. It takes
  // either one input bundle, which brings its own size, or none, in which case the name and size
  // must come from the options.
  if (s->mergeCount != 0) {
    s->format = kNqrFormatWqk;
    if (files.count() > 1)
      qpgFatal("Cannot specify more that one input wqk file when merging\nOption -h gives further help\n");
    // This refuses -u as well as -s, since both move the mode away from kImgSizeKeep.
    if (files.count() == 1 && s->sizeMode != kImgSizeKeep)
      qpgFatal("Cannot specify output size when input wqk file is given\nOption -h gives further help\n");
    if (files.count() == 0 && s->outputName.empty())
      qpgFatal("Input wqk file or ouput file name must be given when merging\nOption -h gives further help\n");
    // Tests sizeGiven and not the mode, because -u alone supplies no width and height for a new
    // bundle.
    if (files.count() == 0 && !s->sizeGiven)
      qpgFatal("Must specify output size when no input wqk file is given\nOption -h gives further help\n");
    // Leaves before the ordinary checks, as having no input file is valid when merging.
    return;
  }
  // Outside merge mode at least one input is needed, and a single output name cannot serve several
  // inputs because each would replace the one before.
  if (files.count() == 0) qpgFatal("No input files given\nOption -h gives further help\n");
  if (files.count() > 1 && !s->outputName.empty())
    qpgFatal("Cannot specify output file name for multiple input files\nOption -h gives further help\n");
}

// Replaces the output by the temporary file, the old output backed up
// (qflCommitFile); a failure is reported and leaves the old output whole.
int commitOutput(const Img2nqrSettings& settings, const std::string& temporary, const std::string& output) {
  // On failure the trace line is skipped and -1 goes back; imgConvertFile passes it on, and
  // img2nqrMerge turns it into kImgExitSave.
  if (qflCommitFile(temporary.c_str(), output.c_str(), settings.backups ? 1 : 0) != 0) return -1;
  qpgTrace(kMonitorOptimise, "done.\n");
  return 0;
}

}  // namespace

// Writes the page in three steps, kHelpLines, the -ve line and kHelpTail, and flushes at the end
// because callers finish the run right after it.
void img2nqrHelp(const char* program) {
  std::printf("\nImage to NQR format converter, converts BMPs,GIFs,RGBs,PXWs,TGAs,TIFs\n\n");
  std::printf("Command line : %s <options> files\n\n", program);
  for (const char* line : kHelpLines) std::fputs(line, stdout);
  std::printf("  -ve[n]     : Increments or sets (if [n] is given) the error reporting level,\n"
              "               -ve-1 disables all error reporting, default %d\n",
              1);
  for (const char* line : kHelpTail) std::fputs(line, stdout);
  std::fflush(stdout);
}

// Pulls options one at a time until qgpGetopt gives 0, applying each at once while the file names
// gather in files. The settings should arrive with their defaults, since only what an option names
// is written.
int img2nqrParseOptions(int argc, const char* const* argv, Img2nqrSettings* settings, qgpArgList* files) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "img2nqr";
  for (;;) {
    const char* value = nullptr;
    const char* second = nullptr;
    const int code = qgpGetopt(argc, argv, kOptions, files, &value, &second);
    if (code == 0) break;
    if (code < 0) {
      qpgPrint("%s", kMoreHelp);
      return kImgExitUsage;
    }
    // An option that ends the run returns here, before checkSettings, so -h and -I work without
    // any input file.
    const int status = applyOption(code, value, second, program, settings);
    if (status != kImgContinue) return status;
  }
  checkSettings(settings, *files);
  return kImgContinue;
}

// The smaller side decides: 200x90 gives 64 and 640x480 gives 128. imgConvertFile uses the result
// for both sides, so the output is square whatever the picture's proportions.
int imgUniformSize(int32_t width, int32_t height) {
  const int32_t smaller = width < height ? width : height;
  if (smaller >= 128) return 128;
  if (smaller >= 64) return 64;
  // Has no line end because imgConvertFile calls this while its progress line is still open.
  qpgPrint("Image smaller than any valid size, up-sampling");
  return 64;
}

std::string imgOutputName(const char* inputName, const char* outputName, const char* outputPath, int format,
                          int* type) {
  // Stays null for a format without a case below, and for SGI when the type is missing or outside
  // 0 to 3; qflComposeName then receives a null extension.
  const char* extension = nullptr;
  switch (format) {
    case kNqrFormatBmp: extension = "bmp"; break;
    case kNqrFormatSgi: {
      static constexpr const char* kSgi[] = {"int", "inta", "rgb", "rgba"};
      extension = type != nullptr && *type >= 0 && *type <= 3 ? kSgi[*type] : nullptr;
      break;
    }
    case kNqrFormatPxw: extension = "pxw"; break;
    case kNqrFormatTga:
      extension = "tga";
      // Changes the caller's variable, not just the name, so the texture must be given its type
      // after this call.
      if (type != nullptr && *type == kNqrTypeLA) *type = kNqrTypeRGBA;
      break;
    case kNqrFormatNqr: extension = "nqr"; break;
    case kNqrFormatWqk: extension = "wqk"; break;
    default: break;
  }
  // An empty name counts as none, which is how the settings record an option that was not given.
  const bool named = outputName != nullptr && *outputName != '\0';
  std::string base;
  std::string nameDirectory;
  if (named)
    qflNameSplit(outputName, &nameDirectory, &base, nullptr);
  else if (inputName != nullptr)
    qflNameSplit(inputName, nullptr, &base, nullptr);
  // The directory of the input is never used: "art/wall.bmp" without -p and -o gives the base
  // "wall" and a null directory. The pointer may refer to nameDirectory, which lives until the
  // name is composed.
  const char* directory = nullptr;
  if (outputPath != nullptr && *outputPath != '\0')
    directory = outputPath;
  else if (!nameDirectory.empty())
    directory = nameDirectory.c_str();
  return qflComposeName(directory, base.c_str(), extension);
}

// Plays one of three parts, chosen by the shared merge state: an ordinary conversion, loading the
// input bundle (readingBundle), or preparing one slice's picture (currentType not 0). img2nqrMerge
// sets that state around its calls; in the ordinary case both must be clear.
int imgConvertFile(const Img2nqrSettings& settings, const char* inputName) {
  ImgMergeState& merge = imgMergeState();
  const bool merging = merge.currentType != 0;
  qpgPrint(merging ? "Merging Image [%s]" : "Converting Image [%s]", inputName);
  qpgLogState.pendingLine = 1;
  std::unique_ptr<NQRfile> file;
  // note: a failure's report ends the pending line; a silent one (error level
  // below 0) leaves it for the next file's line to end.
  if (NQRopenImage(inputName, &file, kNqrAcceptAll) != 0) return -1;
  // The texture belongs to file, so it is valid only while file is held. Size and type are copied
  // now because the steps below change them and the report needs the loaded values.
  NQRtexture* texture = NQRgetTexture(file.get());
  const int32_t w = texture->width;
  const int32_t h = texture->height;
  const int inputType = texture->type;
  if (merge.readingBundle) {
    // The input bundle of merge mode keeps its type and size.
    merge.bundleName = imgOutputName(inputName, settings.outputName.c_str(), settings.outputPath.c_str(),
                                     kNqrFormatWqk, nullptr);
    qpgLogState.pendingLine = 0;
    qpgPrint(" (%dx%dx32) -> [%s] (%dx%dx32)\n", w, h, merge.bundleName.c_str(), w, h);
    std::fflush(stdout);
    merge.bundle = std::move(file);
    return 0;
  }
  // Skipping counts as success, so a bundle among the inputs does not fail the run; given as a
  // slice's picture, it leaves that slice unmerged and merging goes on.
  if (inputType == kNqrTypeBundle) {
    qpgLogState.pendingLine = 0;
    qpgPrint(" (%dx%dx32) -- wqk file (ignoring)\n", w, h);
    return 0;
  }
  int32_t newWidth = w;
  int32_t newHeight = h;
  // Relies on img2nqrMerge having loaded or created the bundle before the first slice.
  if (merging) {
    // note: a slice takes the bundle's size whatever size options were given.
    newWidth = merge.bundle->texture->width;
    newHeight = merge.bundle->texture->height;
  } else if (settings.sizeMode == kImgSizeUniform) {
    newWidth = newHeight = imgUniformSize(w, h);
  } else if (settings.sizeMode == kImgSizeFixed) {
    newWidth = settings.width;
    newHeight = settings.height;
  }
  if (settings.backgroundGiven) NQRsetTextureBgColour(texture, settings.background);
  (void)NQRsetOpacity(texture, settings.globalOpacity, settings.backgroundOpacity);
  // Read after the opacity call, so with no type option the type the texture has at this point is
  // kept.
  int outputType = settings.outputType != kImgKeepType ? settings.outputType : texture->type;

  const std::string output =
      merging ? merge.bundleName
              : imgOutputName(inputName, settings.outputName.c_str(), settings.outputPath.c_str(), settings.format,
                              &outputType);
  // Checked before anything is written, and while the progress line is still pending.
  if (output.empty()) return qpgFail(kErrToolFailed, "Failed to create save name");
  // Must follow imgOutputName, which may have turned LA into RGBA for TGA output.
  texture->type = static_cast<uint8_t>(outputType);
  qpgLogState.pendingLine = 0;
  // Turns the stored type + 1 back into the slice number; outside merging it is -1 and goes
  // unused.
  const int sliceType = merge.currentType - 1;
  // For an ordinary output this is the type + 1, so RGBA (3) is printed as 4. For a slice it is 4
  // for types 0 to 5, 12 for type 7 and 16 otherwise.
  const int outputBits = !merging ? outputType + 1 : sliceType <= 5 ? 4 : sliceType == 7 ? 12 : 16;
  qpgPrint(" (%dx%dx%d) -> [%s] (%dx%dx%d)\n", w, h, inputType + 1, output.c_str(), newWidth, newHeight, outputBits);
  std::fflush(stdout);

  qpgTrace(kMonitorOptimise, "Interpolating image ...\n");
  // Resizing comes before filtering, so the box filter works on pixels of the output size.
  if (NQRinterpolate(texture, newWidth, newHeight) != 0) return qpgFail(kErrToolFailed, "Failed to interpolate image\n");
  // Each pass filters the result of the one before. Without -F the count is 0 and the loop does
  // not run.
  for (int pass = 1; pass <= settings.filterPasses; ++pass) {
    qpgTrace(kMonitorOptimise, "Box Filtering ... %d\n", pass);
    if (NQRboxFilter(texture, settings.coefficients) != 0)
      return qpgFail(kErrToolFailed, "Failed to box filter image\n");
  }
  // A slice ends here: it goes into the bundle in memory, and img2nqrMerge writes the file once
  // after the last slice.
  if (merging) return NQRmergeWQK(merge.bundle.get(), sliceType, file.get());

  qpgTrace(kMonitorOptimise, "Saving image as [%s] ...\n", output.c_str());
  const std::optional<std::string> temporary = qflTempName(output.c_str());
  if (!temporary) return -1;
  // Writes under the temporary name only; a failure up to this point has not touched the old
  // output.
  if (NQRsaveImage(temporary->c_str(), file.get(), settings.format) != 0)
    return qpgFail(kErrToolFailed, "Failed to save temporary image %s\n", temporary->c_str());
  return commitOutput(settings, *temporary, output);
}

// One state for the whole program, made on the first call. It outlives each run of img2nqrMerge,
// which therefore resets it at the start and frees the bundle before returning.
ImgMergeState& imgMergeState() {
  static ImgMergeState state;
  return state;
}

// Expects settings that passed checkSettings: at most one file, and a name and size when there is
// none.
int img2nqrMerge(const Img2nqrSettings& settings, const qgpArgList& files) {
  ImgMergeState& merge = imgMergeState();
  merge = ImgMergeState();
  if (files.count() == 1) {
    // The flag is up only during this call; left set, the slice pictures would be taken for the
    // bundle.
    merge.readingBundle = true;
    const int read = imgConvertFile(settings, files.names[0].c_str());
    merge.readingBundle = false;
    if (read != 0 || !merge.bundle) return kImgExitUsage;
  } else {
    merge.bundleName = imgOutputName(nullptr, settings.outputName.c_str(), settings.outputPath.c_str(),
                                     kNqrFormatWqk, nullptr);
    merge.bundle = NQRcreateWQK(merge.bundleName.c_str(), settings.width, settings.height, 4);
    if (!merge.bundle) return kImgExitUsage;
  }
  // note: a slice whose bits a later slice of this run takes is lost from the
  // list; say so before merging.
  for (int a = 0; a < 9; ++a)
    for (int b = a + 1; b < 9; ++b)
      if (!settings.mergeFiles[a].empty() && !settings.mergeFiles[b].empty() && NQRwqkOverlap(a, b))
        qpgWarn(kErrToolFailed, "Image [%s] of slice %d is replaced by [%s] of slice %d\n",
                settings.mergeFiles[a].c_str(), a, settings.mergeFiles[b].c_str(), b);
  // Slices go in by number, not in command-line order, so where two share bits the higher number
  // wins.
  for (int type = 0; type < 9; ++type) {
    if (settings.mergeFiles[type].empty()) continue;
    // Stored as type + 1 so that slice 0 differs from "none", and cleared straight after the call
    // so that no return leaves it set.
    merge.currentType = type + 1;
    const int merged = imgConvertFile(settings, settings.mergeFiles[type].c_str());
    merge.currentType = 0;
    // One failed slice drops the whole bundle unsaved, so a file already under the output name
    // stays as it was.
    if (merged != 0) {
      merge.bundle.reset();
      return kImgExitUsage;
    }
  }
  const std::string output = merge.bundleName;
  qpgTrace(kMonitorOptimise, "Saving image as [%s] ...\n", output.c_str());
  // note: the bundle goes through a temporary name, so a failed write keeps
  // the old bundle under its name.
  const std::optional<std::string> temporary = qflTempName(output.c_str());
  int status = kImgExitOk;
  // The empty temporary name is tested first, as dereferencing it would be undefined.
  if (!temporary || NQRsaveImage(temporary->c_str(), merge.bundle.get(), kNqrFormatWqk) != 0) {
    qpgFail(kErrToolFailed, "Failed to save image %s\n", output.c_str());
    status = kImgExitSave;
  } else if (commitOutput(settings, *temporary, output) != 0) {
    status = kImgExitSave;
  }
  // Reached after success and failed saves alike; the static state would otherwise hold the bundle
  // until the program ends.
  merge.bundle.reset();
  return status;
}
