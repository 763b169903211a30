// img2nqr: the picture-to-texture converter's front end. It turns every
// picture and texture the library detects into nqr textures or, on request,
// BMP, SGI, TGA or pxw files: resizing, box filtering, setting the
// background's opacity and changing the texture type on the way. Each output
// replaces any old file of its name through a temporary name, the old one
// kept in the backup directory (a link or a complete copy).
//
// Order of calls: img2nqrParseOptions fills the settings and the file list
// (ending the run itself, through the fatal report, on a usage error);
// imgConvertFile for each input in turn; the exit status is 0 when every
// picture was done (a wqk bundle skipped too), 2 when any failed.
//
// Ownership: the settings record is the caller's; names composed here are
// std::string values. Merge mode (-m): img2nqrMerge loads or creates one wqk
// bundle, merges each slice's picture into it in slice order and saves it.
#pragma once

#include <cstdint>
#include <string>

#include "image/nqrfile.h"
#include "util/getparam.h"

// Size modes.
inline constexpr int kImgSizeKeep = 0;
inline constexpr int kImgSizeUniform = 1;
inline constexpr int kImgSizeFixed = 2;

// Output texture type when none was asked for: keep the picture's.
inline constexpr int kImgKeepType = 10;

// Exit statuses.
inline constexpr int kImgExitOk = 0;
inline constexpr int kImgExitUsage = 1;  // help, a usage error, a fatal report, a failed merge
inline constexpr int kImgExitFailed = 2;  // a picture could not be read, or its output written or committed
inline constexpr int kImgExitSave = 255; // merge mode: the bundle could not be backed up or saved
inline constexpr int kImgContinue = -1;  // img2nqrParseOptions: go on with the files

struct Img2nqrSettings {
  bool backgroundGiven = false;           // -c
  uint8_t background[4] = {0, 0, 0, 0};   // red, green, blue (alpha unused)
  int backgroundOpacity = -1;             // -t, 0..255; negative when not given
  int globalOpacity = -1;                 // -gt, 0..255; negative when not given
  int32_t width = -1;                     // -s
  int32_t height = -1;
  int sizeMode = kImgSizeKeep;            // -u uniform, -s fixed
  bool backups = true;                    // -b turns them off
  bool filterGiven = false;               // -F
  int filterPasses = 0;                   // -n; 1 when -F is given without -n
  bool passesGiven = false;
  float coefficients[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};  // 11, 12, 13, 21, 22, 23, 31, 32, 33
  bool intensityGiven = false;            // -i
  float intensity = 1.0f;
  int format = 6;                         // output format number (NqrFormat)
  std::string outputName;                 // -o (empty: none)
  std::string outputPath;                 // -p (empty: none)
  int outputType = kImgKeepType;          // -fl 0, -fla 1, -frgb 2, -frgba 3
  int mergeCount = 0;                     // -m given this many times
  bool sizeGiven = false;                 // -s was given (merge mode needs it without an input bundle)
  std::string mergeFiles[9];              // -m<n> <f>: the picture of slice n (empty: none)
};

// The merge mode's working state: the slice being merged (its type + 1; 0
// none), whether the input bundle is being read, the bundle and its name.
struct ImgMergeState {
  int currentType = 0;
  bool readingBundle = false;
  std::unique_ptr<NQRfile> bundle;
  std::string bundleName;
};
ImgMergeState& imgMergeState();

// Merge mode after img2nqrParseOptions: the bundle from the one input file,
// or a new one named by -o of the -s size; each slice's picture merged in
// slice order; the bundle saved through a temporary name with the old one
// backed up. Gives the exit status: 0, 1 when a picture or the bundle could
// not be read or merged (nothing is written), 255 when saving failed.
[[nodiscard]] int img2nqrMerge(const Img2nqrSettings& settings, const qgpArgList& files);

// Parses the command line into settings and files and applies the checks
// that follow it. Gives kImgContinue to go on with the files, or the exit
// status when the run ends here (-I, -h, an iterator error). Usage errors
// are fatal (status 1).
[[nodiscard]] int img2nqrParseOptions(int argc, const char* const* argv, Img2nqrSettings* settings,
                                      qgpArgList* files);

// Converts one picture: load (any format), opacity, type, resize, box filter,
// save through a temporary name with a backup of the old output. Gives 0, or
// -1 after a report (the caller goes on with the next file).
[[nodiscard]] int imgConvertFile(const Img2nqrSettings& settings, const char* inputName);

// The output name for an input: the extension by format (and, for SGI, by
// texture type: int, inta, rgb, rgba), the base of the output name when one
// is given else of the input, the directory of the output path when given,
// else of the output name. For TGA output an LA *type becomes RGBA.
std::string imgOutputName(const char* inputName, const char* outputName, const char* outputPath, int format,
                          int* type);

// The uniform size for a picture of width x height: 128 when the smaller side
// is 128 or more, 64 when at least 64, else 64 after printing "Image smaller
// than any valid size, up-sampling".
int imgUniformSize(int32_t width, int32_t height);

// The help page on standard output; program is the path the program was run by.
void img2nqrHelp(const char* program);
