// Fuzz target of the division on whatever the binary reader accepts: grids
// of any counts (bad ones refused), sections, the cutting of faceless
// geometry, and the unloads by group and of everything must stay in bounds
// and leave the mesh empty; and hqmdiv's ways by LOD, patch, cell counts,
// cell sizes and sections (with and without -M) write their parts into a
// scratch directory without touching freed records.
#include <cstdint>
#include <cstdlib>

#include "fuzz/quietlog.h"
#include "pfile/pfbody.h"
#include "pfile/pfcheck.h"
#include "pfile/pffile.h"
#include "pfile/pfmodel.h"
#include "ptool/ptbbox.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptoctize.h"
#include "ptool/ptunload.h"
#include "tools/hqmdiv.h"
#include "tools/tlsettings.h"
#include "util/edition.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
constexpr uint32_t kModes[] = {0, 0x30000, 0x10000, 0x100ff};

// A scratch directory for the parts, removed when the process ends (the
// name lives on the heap so that it outlives the static destructors).
const std::string& scratchDir() {
  static const std::string* dir = [] {
    auto* pattern = new std::string((std::filesystem::temp_directory_path() / "kqt-fuzz-divide-XXXXXX").string());
    if (mkdtemp(pattern->data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*dir, ignored);
    });
    return pattern;
  }();
  return *dir;
}

// hqmdiv's dividing with the way the byte chooses.
void divideParts(qpfFile* file, uint8_t choice) {
  static const bool once = [] {
    kqt::qSetEdition(kqt::kEditionHqm);
    return true;
  }();
  (void)once;
  qtlResetSettings();
  qtlPdvReset();
  qtlSettings.backup = 0;
  qtlSettings.outputDir = scratchDir() + "/";
  const int32_t mode = choice % 5;
  qtlPdvState.mode = mode;
  qtlPdvState.letter = "LPNSU"[mode];
  qtlPdvState.multiple = mode <= 1 || (choice & 8) != 0 ? 1 : 0;
  qtlPdvState.grid[0] = static_cast<float>(choice % 3 + 1);
  qtlPdvState.grid[1] = 2.0f;
  qtlPdvState.grid[2] = mode == 4 ? 0.5f : 1.0f;
  qtlPdvSetUpNames("f.hqm");
  (void)qtlPdvDivideFile(file);
  qtlSettings.partDir.reset();
  qtlSettings.partBase.reset();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (size_t{1} << 18) || size < 4) return 0;
  fuzzQuietLog();
  // The last bytes choose the way and the grid.
  const uint8_t way = data[size - 1] % 8;
  int32_t counts[3] = {data[size - 2] % 9, data[size - 3] % 5 + 1, data[size - 4] % 70};
  qpfFile* file = qpfOpenFileHandle(qflOpenMemory(data, size - 4, "fuzz"), "fuzz.hqm");
  if (file == nullptr) return 0;
  const int read = qpfGetFileBody(file);
  (void)qpfCloseFile(file);
  float maximum[3], minimum[3], extent[3];
  if (read == 0 && qpfGetFileFormat(file) == 0 && way >= 4) {
    divideParts(file, data[size - 2]);
  } else if (read == 0 && qpfGetFileFormat(file) == 0 && qptGetBBoxFile(file, maximum, minimum, extent) == 0) {
    const uint32_t mode = kModes[size % 4];
    qptMesh* mesh = qptCreateMesh(static_cast<int32_t>(size % 13) + 1, 0);
    (void)qptMeshLoadFile(mesh, file);
    int divided = 0;
    if (way == 0) {
      divided = qptMeshNumberSections(mesh);
    } else {
      divided = qptOctizeMesh(mesh, counts, minimum, extent);
    }
    if (divided == 0 && way == 3) {
      (void)qptOctizeUnloadAll(mesh, mode);
    } else if (divided == 0) {
      QptOctizeGroups groups = qptOctizeGroups(mesh);
      while (!groups.empty()) {
        int32_t triangles = 0;
        (void)qptOctizeUnloadGroup(mesh, groups, groups.begin()->first, mode, &triangles);
        if (triangles < 0) std::abort();
      }
    }
    (void)qptMeshUnloadMesh(mesh, mode);
    if (MeshNoTriangles(mesh) != 0 || mesh->firstKept != nullptr) std::abort();
    qptFreeMesh(mesh);
    if (qpfCheckFile(file) != 0 && qpgLogState.lastError != kErrEmptyFile) std::abort();
  }
  qpfFreeFile(file);
  return 0;
}
