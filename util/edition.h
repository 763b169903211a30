// Editions: the builds of this suite differ only by data. Every program's
// entry picks one profile record before anything else (qSetEdition); the
// libraries consult qEdition() wherever two builds behave apart. The default
// is the hqm tool line. Records are static and live for the process.
//
// Add a field here when a library meets a new difference between builds, set
// it in every profile in edition.cpp, and read it where the behaviour splits.
#pragma once

namespace kqt {

enum class ToolLine { Hqm, Kwl };
enum class ConverterBuild { None, Newest, Middle, Earliest };
enum class ImageVariant { None, Main, Viewer, Img2pxw };
enum class ZammBuild { None, Raw, Targa };

struct Edition {
  const char* profileName;       // for diagnostics only
  ToolLine toolLine;             // hqm or kwl names and behaviour
  ConverterBuild converter;      // which converter build, None outside hqmchange
  ImageVariant image;            // image library variant, None outside the image programs
  ZammBuild zamm;                // zamm's two builds

  // Tool runtime and file names.
  const char* toolsEnvVar;       // "MORVAINETOOLS", "KWLTOOLS", "HQMTOOLS"
  const char* backupEnvVar;      // "MORVAINESAVE" or "MORVAINESAV"
  bool backupDisableWord;        // the backup variable may say "DISABLE"
  bool backupDirAsGiven;         // the backup variable is always the directory itself (kwl line)
  bool createsMissingPaths;      // qflOpen creates missing directories (with the path prompt)
  bool bufferedReadHandle;       // flread 1.1: size recorded at open, 8192-byte read buffer
  int defaultOptimise;           // 0x30000 pmesh with strip lists, 0 tristrips

  // Option parsing and reporting.
  int optionCodeBase;            // 0x3001 (qgp) or 0x1011 (newer qpg form)
  bool sizedAllocMessages;       // "Malloc failure allocating %d bytes in %s - Enough memory?\n"
  bool optionsFromEnvironment;   // MORVAINETOOLS and MORVAINE_<PROGRAM> words parsed as options

  // Geometry files.
  int writeVersionMajor;         // version stamped by the binary writer
  int writeVersionMinor;
  bool hasPointLists;            // the kwl line has no point lists
  bool hasStripLists;            // nor pmesh strip lists
  bool binEndAtFileEnd;          // binary reader: the END block must be followed by the end of the file
  bool materialEnvironment;      // material block 0x22 ENVIRONMENT read and written
  const char* patchWord;         // the binary reader's word for a patch: "patch" or "geogroup"

  // Image library variants.
  bool tgaEightBitAsRgb = false;     // an 8-bit TGA is always read as RGB (nqrpaste)
  bool tgaWritesColourOnly = false;  // the TGA writer writes 24 bits (32 with alpha) for every type (nqrpaste)
  int imageNullStatus = -1;           // given back for a null record (img2pxw: 5)
  int imageUnknownFormatStatus = -1;  // given back for an unknown format number (img2pxw: 6)
  bool imageOlderTexts = false;       // the older message forms, without prefixes (img2pxw)
  bool imageReadersApplyOpacity = false;  // the readers apply the record's background opacity (img2pxw)
  // The converter's builds (hqmchange and its older builds).
  const char* converterDate;     // build date of -I: "Feb 23 1996", "Jul 25 1995", "May 19 1995"
  bool converterFrontEnd;        // -_X front-end mode
  bool converterDefaultTexture;  // -lt default texture of version-1 materials
  bool converterVerbosity;       // -v1 -v2 -v3 (the texture-map list printed above 1)
  bool converterRuntime;         // tools variable read by the runtime; -I and help banner of the runtime
  bool converterV2UpToDateNames; // up-to-date message names "rqm"/"hqm" (else "rwl"/"kwl")
  bool writeRefusesEmpty;        // the any-encoding writer refuses an empty file
  bool grammarTextReaders;       // text files read by the grammar readers
  // Image programs: the banner line of -I and -h and the build date of -I.
  const char* imageBanner = "";
  const char* imageBuildDate = "";
};

// The profile records, one per build.
extern const Edition kEditionHqm;              // hqmtool and the hqm* programs
extern const Edition kEditionKwl;              // kwltool and the kwl* programs
extern const Edition kEditionConverterNewest;  // hqmchange
extern const Edition kEditionConverterMiddle;  // the converter's middle build
extern const Edition kEditionConverterEarliest;// the converter's earliest build
extern const Edition kEditionImageMain;        // img2nqr
extern const Edition kEditionImageViewer;      // nqrpaste
extern const Edition kEditionImagePxw;         // img2pxw
extern const Edition kEditionZammRaw;          // zamm, raw 32-bit texel input
extern const Edition kEditionZammTarga;        // zamm, targa input

// The edition in force; kEditionHqm until a program sets another.
const Edition& qEdition();
// Chooses the edition for the rest of the process (tests may switch freely).
void qSetEdition(const Edition& edition);

}  // namespace kqt
