// Objects, levels of detail and patches: creation, the list operations of
// each level, joins, freeing, the LOD comparison and its distance rules.
#include "pfile/pfobject.h"

#include <cstdlib>
#include <cstring>

#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pflist.h"
#include "util/pgeneral.h"

namespace {

// Maintains an ownership tree in which a file holds objects, an object holds levels of detail, a
// level holds patches and a patch holds geometries. The parent keeps first and last pointers and
// the child a pointer back, so adding a record first unlinks it from its old parent. Joining moves
// the children of one record to another and then destroys the emptied source. Freeing a record
// unlinks it, releases its contents, which descends to the lists below, and then frees the record
// itself.
template <class T>
T* nullReport(const char* name) {
  qpgNullPointer(name);
  return nullptr;
}

// Refused because a join ends by freeing the source, which would here be the destination as well.
int joinIntoItself(const char* name) {
  return qpgFail(kErrWrongState, "Record joined into itself in %s\n", name);
}

// Leaves name and special pointing at freed memory, so the record itself must be freed right
// afterwards, as the callers here do. The level is expected to be unlinked already or part of a
// list that is being dropped whole.
void freeLODContents(qpfLOD* lod) {
  qpfFreePatchList(lod->firstPatch);
  lod->firstPatch = nullptr;
  lod->lastPatch = nullptr;
  qpfFreeName(lod->name);
  qpfFreeString(lod->special);
}

// A patch is itself a surface, so its surface data is released through the same pointer; the patch
// record stays for the caller to free.
void freePatchContents(qpfPatch* patch) {
  qpfFreeGeometryList(patch->firstGeometry);
  patch->firstGeometry = nullptr;
  patch->lastGeometry = nullptr;
  qpfFreeSurface(patch);
}

// Frees the levels, and through them their patches and geometries, before the object's own surface
// data. Clearing both ends keeps the object from pointing at freed levels.
void freeObjectContents(qpfObject* object) {
  qpfFreeLODList(object->firstLOD);
  object->firstLOD = nullptr;
  object->lastLOD = nullptr;
  qpfFreeSurface(object);
}

}  // namespace

// ---- Objects ----

qpfObject* qpfCreateObject() {
  auto* object = static_cast<qpfObject*>(qpgCalloc(1, sizeof(qpfObject), "qpfCreateObject"));
  qpfInitSurface(object);
  return object;
}

// The object is unlinked first, so it is never in two files at once; adding it again to the same
// file moves it to the end. From here on the file pointer is what lets qpfUnlinkObject find the
// list to edit.
int qpfAddObject(qpfFile* file, qpfObject* object) {
  if (file == nullptr || object == nullptr) return qpgNullPointer("qpfAddObject");
  qpfUnlinkObject(object);
  kqt::pflist::append(file->firstObject, file->lastObject, object);
  object->file = file;
  return 0;
}

// An object without a file passes through with its links simply cleared. The object is not freed,
// so it belongs to the caller afterwards.
int qpfUnlinkObject(qpfObject* object) {
  if (object == nullptr) return qpgNullPointer("qpfUnlinkObject");
  if (object->file != nullptr) {
    kqt::pflist::remove(object->file->firstObject, object->file->lastObject, object);
  }
  object->next = nullptr;
  object->prev = nullptr;
  object->file = nullptr;
  return 0;
}

// Only the levels move to dst. The surface data of src is freed with it, and src must not be used
// after the call.
int qpfJoinObject(qpfObject* dst, qpfObject* src) {
  if (dst == nullptr || src == nullptr) return qpgNullPointer("qpfJoinObject");
  if (dst == src) return joinIntoItself("qpfJoinObject");
  // src is freed below, so it must leave its file's list now or the list would keep a dangling
  // entry.
  qpfUnlinkObject(src);
  // Parents are changed before the splice, while the walk from src->firstLOD still covers exactly
  // the levels that move.
  for (qpfLOD* lod = src->firstLOD; lod != nullptr; lod = lod->next) lod->object = dst;
  kqt::pflist::splice(dst->firstLOD, dst->lastLOD, src->firstLOD, src->lastLOD);
  // This frees whatever src->firstLOD still heads, so it relies on the splice having emptied the
  // list of src. Otherwise the moved levels would be destroyed under dst.
  freeObjectContents(src);
  std::free(src);
  return 0;
}

int qpfFreeObject(qpfObject* object) {
  if (object == nullptr) return qpgNullPointer("qpfFreeObject");
  qpfUnlinkObject(object);
  freeObjectContents(object);
  std::free(object);
  return 0;
}

// Meant for a list given up as a whole: no object is unlinked, so the owner must reset its first
// and last pointers. Null is an empty list and returns 0.
int qpfFreeObjectList(qpfObject* first) {
  while (first != nullptr) {
    qpfObject* next = first->next;
    freeObjectContents(first);
    std::free(first);
    first = next;
  }
  return 0;
}

qpfObject* qpfGetFrstObject(const qpfFile* file) {
  if (file == nullptr) return nullReport<qpfObject>("qpfGetFrstObject");
  return file->firstObject;
}

qpfObject* qpfGetNextObject(const qpfObject* object) {
  if (object == nullptr) return nullReport<qpfObject>("qpfGetNextObject");
  return object->next;
}

// An object that is in no file has no predecessor and gives null without an error report.
qpfObject* qpfGetPrevObject(const qpfObject* object) {
  if (object == nullptr) return nullReport<qpfObject>("qpfGetPrevObject");
  if (object->file == nullptr) return nullptr;
  return kqt::pflist::previous(object->file->firstObject, const_cast<qpfObject*>(object));
}

qpfFile* qpfGetObjectParent(const qpfObject* object) {
  if (object == nullptr) return nullReport<qpfFile>("qpfGetObjectParent");
  return object->file;
}

// The object is its own surface, so the result is the same record under its base type. It lives as
// long as the object and must not be freed separately.
qpfSurface* qpfGetObjectSurface(qpfObject* object) {
  if (object == nullptr) return nullReport<qpfSurface>("qpfGetObjectSurface");
  return object;
}

// ---- Levels of detail ----

qpfLOD* qpfCreateLOD() {
  auto* lod = static_cast<qpfLOD*>(qpgCalloc(1, sizeof(qpfLOD), "qpfCreateLOD"));
  // An in distance of -1 marks a level without explicit distances, the state that qpfCmpLOD calls
  // implicit. The zeroed memory alone would give 0, which counts as explicit.
  lod->inDistance = -1.0f;
  return lod;
}

int qpfAddLOD(qpfObject* object, qpfLOD* lod) {
  if (object == nullptr || lod == nullptr) return qpgNullPointer("qpfAddLOD");
  qpfUnlinkLOD(lod);
  kqt::pflist::append(object->firstLOD, object->lastLOD, lod);
  lod->object = object;
  return 0;
}

int qpfUnlinkLOD(qpfLOD* lod) {
  if (lod == nullptr) return qpgNullPointer("qpfUnlinkLOD");
  if (lod->object != nullptr) kqt::pflist::remove(lod->object->firstLOD, lod->object->lastLOD, lod);
  lod->next = nullptr;
  lod->prev = nullptr;
  lod->object = nullptr;
  return 0;
}

// The patches move to dst, but the name and special string of src are freed, not transferred. The
// steps and their order are those of qpfJoinObject.
int qpfJoinLOD(qpfLOD* dst, qpfLOD* src) {
  if (dst == nullptr || src == nullptr) return qpgNullPointer("qpfJoinLOD");
  if (dst == src) return joinIntoItself("qpfJoinLOD");
  qpfUnlinkLOD(src);
  for (qpfPatch* patch = src->firstPatch; patch != nullptr; patch = patch->next) patch->lod = dst;
  kqt::pflist::splice(dst->firstPatch, dst->lastPatch, src->firstPatch, src->lastPatch);
  freeLODContents(src);
  std::free(src);
  return 0;
}

int qpfFreeLOD(qpfLOD* lod) {
  if (lod == nullptr) return qpgNullPointer("qpfFreeLOD");
  qpfUnlinkLOD(lod);
  freeLODContents(lod);
  std::free(lod);
  return 0;
}

// Works like qpfFreeObjectList: the levels are not unlinked, so the object that held them must
// clear its own ends, as freeObjectContents does.
int qpfFreeLODList(qpfLOD* first) {
  while (first != nullptr) {
    qpfLOD* next = first->next;
    freeLODContents(first);
    std::free(first);
    first = next;
  }
  return 0;
}

qpfLOD* qpfGetFrstLOD(const qpfObject* object) {
  if (object == nullptr) return nullReport<qpfLOD>("qpfGetFrstLOD");
  return object->firstLOD;
}

qpfLOD* qpfGetNextLOD(const qpfLOD* lod) {
  if (lod == nullptr) return nullReport<qpfLOD>("qpfGetNextLOD");
  return lod->next;
}

qpfLOD* qpfGetPrevLOD(const qpfLOD* lod) {
  if (lod == nullptr) return nullReport<qpfLOD>("qpfGetPrevLOD");
  if (lod->object == nullptr) return nullptr;
  return kqt::pflist::previous(lod->object->firstLOD, const_cast<qpfLOD*>(lod));
}

qpfObject* qpfGetLODParent(const qpfLOD* lod) {
  if (lod == nullptr) return nullReport<qpfObject>("qpfGetLODParent");
  return lod->object;
}

// Zero means equivalent. The value 1 just means different and gives no order, since swapping the
// arguments gives 1 again, so the result cannot drive a sort.
int qpfCmpLOD(const qpfLOD* a, const qpfLOD* b) {
  if (a == nullptr || b == nullptr) return qpgNullPointer("qpfCmpLOD");
  if (a == b) return 0;
  bool aImplicit = a->inDistance == -1.0f;
  bool bImplicit = b->inDistance == -1.0f;
  // Two implicit levels match whatever their out distances and reference points hold. If just one
  // is implicit, as with in distances -1 and 0, they differ.
  if (aImplicit && bImplicit) return 0;
  if (aImplicit != bImplicit) return 1;
  // note: the in distances of two explicit levels are not compared.
  if (a->outDistance != b->outDistance) return 1;
  // Flags are compared as set or not set, so 1 and 2 agree. When both are clear, the stored points
  // are ignored.
  if ((a->referenceFlag != 0) != (b->referenceFlag != 0)) return 1;
  if (a->referenceFlag == 0) return 0;
  // The points are compared byte by byte, not as numbers. Thus 0.0 and -0.0 differ: their one
  // unequal byte is 0x00 against 0x80, which gives -128. The sign reflects byte order in memory,
  // not which coordinate is larger.
  const auto* pa = reinterpret_cast<const unsigned char*>(a->reference);
  const auto* pb = reinterpret_cast<const unsigned char*>(b->reference);
  for (size_t i = 0; i < sizeof a->reference; ++i) {
    if (pa[i] != pb[i]) return static_cast<int>(pa[i]) - static_cast<int>(pb[i]);
  }
  return 0;
}

char* qpfGetLODName(const qpfLOD* lod) {
  if (lod == nullptr) return nullReport<char>("qpfGetLODName");
  return lod->name;
}

int qpfSetLODName(qpfLOD* lod, char* name) {
  if (lod == nullptr) return qpgNullPointer("qpfSetLODName");
  // The level owns its name, so the old one is freed unless the same pointer is set again, which
  // would leave the level holding freed memory.
  if (lod->name != name) qpfFreeName(lod->name);
  lod->name = name;
  return 0;
}

int qpfGetLODDistance(const qpfLOD* lod, float* in, float* out) {
  if (lod == nullptr || in == nullptr || out == nullptr) return qpgNullPointer("qpfGetLODDistance");
  *in = lod->inDistance;
  *out = lod->outDistance;
  return 0;
}

// Stores both values unchecked. An in distance of exactly -1 makes the level implicit again for
// qpfCmpLOD.
int qpfSetLODDistance(qpfLOD* lod, float in, float out) {
  if (lod == nullptr) return qpgNullPointer("qpfSetLODDistance");
  lod->inDistance = in;
  lod->outDistance = out;
  return 0;
}

int32_t qpfGetLODTransition(const qpfLOD* lod) {
  if (lod == nullptr) return qpgNullPointer("qpfGetLODTransition");
  return lod->transition;
}

int qpfSetLODTransition(qpfLOD* lod, int32_t transition) {
  if (lod == nullptr) return qpgNullPointer("qpfSetLODTransition");
  lod->transition = transition;
  return 0;
}

// The point is copied even when the returned flag is 0, and may then be an old one, because
// clearing the flag does not erase it.
int32_t qpfGetLODReference(const qpfLOD* lod, float point[3]) {
  if (lod == nullptr || point == nullptr) return qpgNullPointer("qpfGetLODReference");
  std::memcpy(point, lod->reference, sizeof lod->reference);
  return lod->referenceFlag;
}

// Also adjusts the distances, since a level with a reference point is given an explicit range. A
// new level holds in -1, out 0; setting the flag makes that 0 and -1, and clearing it gives -1 and
// -1. A range such as 10 to 50 passes through both calls unchanged.
int qpfSetLODReference(qpfLOD* lod, int32_t flag, const float point[3]) {
  // A missing point for a set flag is refused before anything changes.
  if (lod == nullptr || (flag != 0 && point == nullptr)) return qpgNullPointer("qpfSetLODReference");
  lod->referenceFlag = flag;
  if (flag != 0) {
    std::memcpy(lod->reference, point, sizeof lod->reference);
    if (lod->inDistance < 0.0f) {
      lod->inDistance = 0.0f;
      lod->outDistance = -1.0f;
    }
  } else if (lod->inDistance == 0.0f && lod->outDistance <= 0.0f) {
    lod->inDistance = -1.0f;
  }
  return 0;
}

// Takes special over and frees the old one, except when both are the same pointer. Null removes
// it.
int qpfSetLODSpecial(qpfLOD* lod, qpfString* special) {
  if (lod == nullptr) return qpgNullPointer("qpfSetLODSpecial");
  if (lod->special != special) qpfFreeString(lod->special);
  lod->special = special;
  return 0;
}

qpfString* qpfGetLODSpecial(const qpfLOD* lod) {
  if (lod == nullptr) return nullReport<qpfString>("qpfGetLODSpecial");
  return lod->special;
}

// ---- Patches ----

qpfPatch* qpfCreatePatch() {
  auto* patch = static_cast<qpfPatch*>(qpgCalloc(1, sizeof(qpfPatch), "qpfCreatePatch"));
  qpfInitSurface(patch);
  return patch;
}

int qpfAddPatch(qpfLOD* lod, qpfPatch* patch) {
  if (lod == nullptr || patch == nullptr) return qpgNullPointer("qpfAddPatch");
  qpfUnlinkPatch(patch);
  kqt::pflist::append(lod->firstPatch, lod->lastPatch, patch);
  patch->lod = lod;
  return 0;
}

int qpfUnlinkPatch(qpfPatch* patch) {
  if (patch == nullptr) return qpgNullPointer("qpfUnlinkPatch");
  if (patch->lod != nullptr) kqt::pflist::remove(patch->lod->firstPatch, patch->lod->lastPatch, patch);
  patch->next = nullptr;
  patch->prev = nullptr;
  patch->lod = nullptr;
  return 0;
}

// The geometries move to dst and keep their own data, but the surface data of src is dropped and
// dst keeps its own. As in the other joins, the geometries get their new parent before the splice,
// and src must be empty before its contents are freed.
int qpfJoinPatch(qpfPatch* dst, qpfPatch* src) {
  if (dst == nullptr || src == nullptr) return qpgNullPointer("qpfJoinPatch");
  if (dst == src) return joinIntoItself("qpfJoinPatch");
  qpfUnlinkPatch(src);
  for (qpfGeometry* g = src->firstGeometry; g != nullptr; g = g->next) g->patch = dst;
  kqt::pflist::splice(dst->firstGeometry, dst->lastGeometry, src->firstGeometry, src->lastGeometry);
  freePatchContents(src);
  std::free(src);
  return 0;
}

int qpfFreePatch(qpfPatch* patch) {
  if (patch == nullptr) return qpgNullPointer("qpfFreePatch");
  qpfUnlinkPatch(patch);
  freePatchContents(patch);
  std::free(patch);
  return 0;
}

// The successor is saved before each patch is freed. The level's first and last pointers are not
// touched, which is why freeLODContents clears them after this call.
int qpfFreePatchList(qpfPatch* first) {
  while (first != nullptr) {
    qpfPatch* next = first->next;
    freePatchContents(first);
    std::free(first);
    first = next;
  }
  return 0;
}

qpfPatch* qpfGetFrstPatch(const qpfLOD* lod) {
  if (lod == nullptr) return nullReport<qpfPatch>("qpfGetFrstPatch");
  return lod->firstPatch;
}

qpfPatch* qpfGetNextPatch(const qpfPatch* patch) {
  if (patch == nullptr) return nullReport<qpfPatch>("qpfGetNextPatch");
  return patch->next;
}

qpfPatch* qpfGetPrevPatch(const qpfPatch* patch) {
  if (patch == nullptr) return nullReport<qpfPatch>("qpfGetPrevPatch");
  if (patch->lod == nullptr) return nullptr;
  return kqt::pflist::previous(patch->lod->firstPatch, const_cast<qpfPatch*>(patch));
}

qpfLOD* qpfGetPatchParent(const qpfPatch* patch) {
  if (patch == nullptr) return nullReport<qpfLOD>("qpfGetPatchParent");
  return patch->lod;
}

// Gives the patch under its base type, so changes made through the result are changes to the patch
// itself.
qpfSurface* qpfGetPatchSurface(qpfPatch* patch) {
  if (patch == nullptr) return nullReport<qpfSurface>("qpfGetPatchSurface");
  return patch;
}
