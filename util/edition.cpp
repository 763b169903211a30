// The profile records of every build of the suite.
#include "util/edition.h"

namespace kqt {
namespace {

// The base record: each other builder below copies it and overrides only its own differences. A
// value changed here therefore also reaches every profile that does not assign that field itself.
constexpr Edition hqmLine() {
  // The empty braces apply the default initialisers of edition.h and zero the rest, so a new field
  // left unset here starts as false, 0 or null rather than indeterminate.
  Edition e{};
  e.profileName = "hqm";
  e.toolLine = ToolLine::Hqm;
  e.converter = ConverterBuild::None;
  e.image = ImageVariant::None;
  e.zamm = ZammBuild::None;
  e.toolsEnvVar = "MORVAINETOOLS";
  e.backupEnvVar = "MORVAINESAVE";
  e.backupDisableWord = true;
  e.backupDirAsGiven = false;
  e.createsMissingPaths = true;
  e.bufferedReadHandle = false;
  e.defaultOptimise = 0x30000;
  e.optionCodeBase = 0x3001;
  e.sizedAllocMessages = false;
  e.optionsFromEnvironment = false;
  e.writeVersionMajor = 2;
  e.writeVersionMinor = 7;
  e.hasPointLists = true;
  e.hasStripLists = true;
  e.binEndAtFileEnd = false;
  e.materialEnvironment = false;
  e.patchWord = "patch";
  e.converterDate = "Jul 25 1995";
  e.converterFrontEnd = false;
  e.converterDefaultTexture = true;
  e.converterVerbosity = false;
  e.converterRuntime = true;
  e.converterV2UpToDateNames = false;
  e.writeRefusesEmpty = true;
  e.grammarTextReaders = false;
  return e;
}

constexpr Edition kwlLine() {
  Edition e = hqmLine();
  e.profileName = "kwl";
  e.toolLine = ToolLine::Kwl;
  e.toolsEnvVar = "KWLTOOLS";
  e.backupEnvVar = "MORVAINESAV";
  e.backupDisableWord = false;
  e.backupDirAsGiven = true;
  e.createsMissingPaths = false;
  e.bufferedReadHandle = true;
  e.defaultOptimise = 0;
  // Only the minor number is replaced; the major 2 comes from hqmLine, so this line stamps 2.6
  // where the base stamps 2.7.
  e.writeVersionMinor = 6;
  e.hasPointLists = false;
  e.hasStripLists = false;
  e.binEndAtFileEnd = true;
  return e;
}

constexpr Edition converterNewest() {
  Edition e = hqmLine();
  e.profileName = "hqmchange";
  e.converter = ConverterBuild::Newest;
  e.optionCodeBase = 0x1011;
  e.sizedAllocMessages = true;
  e.optionsFromEnvironment = true;
  e.writeVersionMinor = 8;
  e.materialEnvironment = true;
  e.patchWord = "geogroup";
  e.converterDate = "Feb 23 1996";
  e.converterFrontEnd = true;
  e.converterRuntime = false;
  return e;
}

// Apart from its name and build tag this equals the hqm tool line, including the converter date
// and the 0x3001 option base.
constexpr Edition converterMiddle() {
  Edition e = hqmLine();
  e.profileName = "converter-middle";
  e.converter = ConverterBuild::Middle;
  return e;
}

// Shares several file-handling values with kwlLine but derives from hqmLine, so it keeps the
// DISABLE word, the point and strip lists and version 2.7.
constexpr Edition converterEarliest() {
  Edition e = hqmLine();
  e.profileName = "converter-earliest";
  e.converter = ConverterBuild::Earliest;
  e.toolsEnvVar = "HQMTOOLS";
  e.backupEnvVar = "MORVAINESAV";
  e.createsMissingPaths = false;
  e.bufferedReadHandle = true;
  e.binEndAtFileEnd = true;
  e.converterDate = "May 19 1995";
  e.converterDefaultTexture = false;
  e.converterVerbosity = true;
  e.converterV2UpToDateNames = true;
  e.writeRefusesEmpty = false;
  e.grammarTextReaders = true;
  return e;
}

// The record keeps the three pointers, not copies of the text, so callers must pass strings that
// live as long as the process, such as literals.
constexpr Edition imageVariant(const char* name, ImageVariant variant, const char* banner = "",
                               const char* buildDate = "") {
  Edition e = hqmLine();
  e.profileName = name;
  e.image = variant;
  e.tgaEightBitAsRgb = variant == ImageVariant::Viewer;
  e.tgaWritesColourOnly = variant == ImageVariant::Viewer;
  // The comparisons run while the record is built: Img2pxw gets 5 here and 6 for an unknown
  // format, while Main and Viewer keep -1 for both.
  e.imageNullStatus = variant == ImageVariant::Img2pxw ? 5 : -1;
  e.imageUnknownFormatStatus = variant == ImageVariant::Img2pxw ? 6 : -1;
  e.imageOlderTexts = variant == ImageVariant::Img2pxw;
  e.imageReadersApplyOpacity = variant == ImageVariant::Img2pxw;
  e.imageBanner = banner;
  e.imageBuildDate = buildDate;
  return e;
}

constexpr Edition zammBuild(const char* name, ZammBuild build) {
  Edition e = hqmLine();
  e.profileName = name;
  e.zamm = build;
  return e;
}

// Starts at a valid record, so qEdition() never meets null. It is a plain pointer without a lock:
// choose the edition before starting threads that read it.
const Edition* current = &kEditionHqm;

}  // namespace

// The builders are constexpr, so these records are constant-initialised and ready before any
// dynamic initialiser in the program runs.
const Edition kEditionHqm = hqmLine();
const Edition kEditionKwl = kwlLine();
const Edition kEditionConverterNewest = converterNewest();
const Edition kEditionConverterMiddle = converterMiddle();
const Edition kEditionConverterEarliest = converterEarliest();
const Edition kEditionImageMain = imageVariant("img2nqr", ImageVariant::Main,
                                                 "img2nqr v3.06 : picture to nqr texture converter", "Jul 25 1995");
const Edition kEditionImageViewer = imageVariant("nqrpaste", ImageVariant::Viewer, "nqrpaste v3.06 : image viewer",
                                                    "Jun  9 1995");
const Edition kEditionImagePxw = imageVariant("img2pxw", ImageVariant::Img2pxw);
const Edition kEditionZammRaw = zammBuild("zamm", ZammBuild::Raw);
const Edition kEditionZammTarga = zammBuild("zamm-targa", ZammBuild::Targa);

const Edition& qEdition() { return *current; }
// Stores the address, so the record must outlive its use; a temporary would leave the pointer
// dangling. References taken earlier from qEdition() keep showing the previous record.
void qSetEdition(const Edition& edition) { current = &edition; }

}  // namespace kqt
