// Fuzz target of the triangle mesh on whatever the binary reader accepts:
// loading (pmesh indexes outside the pool, short strip lists, odd face
// sizes, repeated and degenerate vertices, faceless geometry) and unloading
// in every mode must stay in bounds, empty the mesh and give back every kept
// geometry; the rebuilt file must pass the content check or be empty. Between
// loading and unloading the mesh may be oriented, given vertex normals or
// welded by either search.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/quietlog.h"
#include "pfile/pfbody.h"
#include "pfile/pfcheck.h"
#include "pfile/pffile.h"
#include "pfile/pfmodel.h"
#include "ptool/ptflip.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptnorm.h"
#include "ptool/ptprompt.h"
#include "ptool/ptunload.h"
#include "ptool/ptweld.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {
constexpr uint32_t kModes[] = {0, 0x30000, 0x10000, 0x10004, 0x10008, 0x100ff};
constexpr int32_t kHashSizes[] = {1, 7, 511};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // note: larger inputs only slow the search; every guard is reached small.
  if (size > (size_t{1} << 18)) return 0;
  fuzzQuietLog();
  // The reports of invalid corners go nowhere.
  static std::FILE* sink = std::fopen("/dev/null", "w");
  qptSetPromptHook({[] { return sink != nullptr ? sink : stderr; }, nullptr});
  qpfFile* file = qpfOpenFileHandle(qflOpenMemory(data, size, "fuzz"), "fuzz.hqm");
  if (file == nullptr) return 0;
  const int read = qpfGetFileBody(file);
  (void)qpfCloseFile(file);
  if (read == 0 && qpfGetFileFormat(file) == 0) {
    const uint32_t mode = kModes[size % 6];
    qptMesh* mesh = qptCreateMesh(kHashSizes[size % 3], static_cast<int32_t>(size % 2));
    (void)qptMeshLoadFile(mesh, file);
    int32_t count = 0;
    switch ((size / 6) % 5) {
      case 1:
        (void)qptFlipMeshSections(mesh, &count, 0);
        break;
      case 2:
        (void)qptNormalMesh(mesh, static_cast<float>(size % 181), 0);
        break;
      case 3:
        (void)qptJoinMeshLocal(mesh, 0.1f * static_cast<float>(size % 7), 5, &count, 0);
        break;
      case 4:
        (void)qptJoinMeshGlobal(mesh, 0.1f * static_cast<float>(size % 7), 5, &count, 0);
        break;
      default:
        break;
    }
    (void)qptMeshUnloadMesh(mesh, mode);
    if (MeshNoTriangles(mesh) != 0 || mesh->firstKept != nullptr) std::abort();
    qptFreeMesh(mesh);
    if (qpfCheckFile(file) != 0 && qpgLogState.lastError != kErrEmptyFile) std::abort();
  }
  qpfFreeFile(file);
  return 0;
}
