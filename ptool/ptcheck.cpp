// The check and repair of a file: every geometry of every patch, then the
// levels of detail, then the bound tree, and with repair the content check.
// The geometry tests live here; the level-of-detail part is in ptcheck_lod,
// the bound part in ptcheck_bound.
#include "ptool/ptcheck.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "pfile/pfbound.h"
#include "pfile/pfcheck.h"
#include "pfile/pfcount.h"
#include "pfile/pfgeom.h"
#include "pfile/pfnodes.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfvertex.h"
#include "ptool/ptchkint.h"
#include "ptool/pttexfit.h"
#include "util/edition.h"
#include "util/pgeneral.h"

using kqt::check::anyNonFinite;
using kqt::check::kGeometryDropped;
using kqt::check::kGeometryEmpty;
using kqt::check::kGeometryValid;
using kqt::check::bump;
using kqt::check::nonFinite;

namespace {

// Beyond this many entries a window or face is searched for repeats through
// a sorted copy rather than pair by pair.
constexpr int32_t kPairwiseLimit = 16;

// Amount one bad pmesh entry adds: the triangles of a face of pcount p. A
// pcount below 3 still counts each finding once, so that it is reported.
int64_t faceTriangles(int32_t pcount) { return pcount > 3 ? pcount - 2 : 1; }

bool indexOutside(int32_t index, int32_t vertexCount) { return index < 0 || index >= vertexCount; }

// A face is bad when an index repeats within it or lies outside the pool.
bool faceBad(const int32_t* face, int32_t pcount, int32_t vertexCount) {
  for (int32_t i = 0; i < pcount; ++i) {
    if (indexOutside(face[i], vertexCount)) return true;
  }
  if (pcount <= kPairwiseLimit) {
    for (int32_t i = 0; i < pcount; ++i) {
      for (int32_t j = i + 1; j < pcount; ++j) {
        if (face[i] == face[j]) return true;
      }
    }
    return false;
  }
  std::vector<int32_t> sorted(face, face + pcount);
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

// Findings of one strip list: entries outside the pool, and entries equal
// to the first entry of a window (the next w entries after each position).
struct StripFindings {
  int64_t count = 0;   // occurrences
  int64_t amount = 0;  // what they add to bad pmesh triangles
};

int32_t windowAt(int32_t pcount, int32_t entries, int32_t j) {
  int32_t r = entries - j;
  if (r < 2) return 0;
  int32_t w = std::min(pcount - 1, r - 1);
  if (w == 3 && (r % 2) == 1) w = 2;
  return std::max(w, 0);
}

StripFindings stripFindings(qpfSList* sl, int32_t vertexCount) {
  StripFindings f;
  const int32_t c = static_cast<int32_t>(
      std::clamp<int64_t>(qpfGetSListVCount(sl), 0, std::max<int64_t>(sl->capacity, 0)));
  const int32_t p = qpfGetSListPCount(sl);
  const int64_t amount = faceTriangles(p);
  const int32_t* idx = c > 0 ? qpfGetSListVertex(sl, 0) : nullptr;
  if (idx == nullptr) return f;
  for (int32_t j = 0; j < c; ++j) {
    if (indexOutside(idx[j], vertexCount)) ++f.count;
  }
  if (p - 1 <= kPairwiseLimit) {
    for (int32_t j = 0; j < c; ++j) {
      int32_t w = windowAt(p, c, j);
      for (int32_t k = 1; k <= w; ++k) {
        if (idx[j + k] == idx[j]) ++f.count;
      }
    }
  } else {
    // Positions sorted by value, then position: equal values are adjacent
    // and the repeats inside a window are counted by binary search.
    std::vector<std::pair<int32_t, int32_t>> order(static_cast<size_t>(c));
    for (int32_t j = 0; j < c; ++j) order[static_cast<size_t>(j)] = {idx[j], j};
    std::sort(order.begin(), order.end());
    for (int32_t j = 0; j < c; ++j) {
      int32_t w = windowAt(p, c, j);
      if (w == 0) continue;
      auto lo = std::upper_bound(order.begin(), order.end(), std::make_pair(idx[j], j));
      auto hi = std::upper_bound(order.begin(), order.end(), std::make_pair(idx[j], j + w));
      f.count += hi - lo;
    }
  }
  f.amount = f.count * amount;
  return f;
}

// Step of the pmesh: strip lists and connection lists against the pool.
int checkPmeshLists(qpfGeometry* g, qptCheckStats* s) {
  const int32_t n = qpfGetVertexCount(g);
  if (qpfGetFrstVERTEX(g) == nullptr) return kGeometryEmpty;
  if (qpfGetFrstSList(g) == nullptr && qpfGetFrstCList(g) == nullptr) return kGeometryEmpty;
  bool good = false;
  qpfSList* nextStrip = nullptr;
  for (qpfSList* sl = qpfGetFrstSList(g); sl != nullptr; sl = nextStrip) {
    nextStrip = qpfGetNextSList(sl);
    StripFindings f = stripFindings(sl, n);
    bump(s->badPmeshTriangles, f.amount);
    if (f.count == 0) {
      good = true;
    } else if (s->repair != 0) {
      bump(s->droppedTriangles, std::max<int32_t>(sl->vertexCount - 2, 0));
      qpfFreeSList(sl);
    }
  }
  qpfCList* nextList = nullptr;
  for (qpfCList* cl = qpfGetFrstCList(g); cl != nullptr; cl = nextList) {
    nextList = qpfGetNextCList(cl);
    const int32_t p = qpfGetCListPCount(cl);
    for (int32_t i = 0; i < qpfGetCListFCount(cl);) {
      const int32_t* face = qpfGetCListFace(cl, i);
      if (face == nullptr || !faceBad(face, p, n)) {
        ++i;
        continue;
      }
      bump(s->badPmeshTriangles);
      if (s->repair == 0) {
        ++i;
        continue;
      }
      bump(s->droppedTriangles);
      (void)qpfDeleteCListFace(cl, i);  // the face that takes its place is checked next
    }
    if (qpfGetCListFCount(cl) > 0) {
      good = true;
    } else if (s->repair != 0) {
      qpfFreeCList(cl);
    }
  }
  return good ? kGeometryValid : kGeometryDropped;
}

// Removal of bad points (repair only). A line is given up whole; a point
// list loses its bad vertices; anything else becomes a pmesh of triangles
// whose bad points are zeroed and whose faces using them are deleted.
int removeBadPoints(qpfGeometry* g, qptCheckStats* s) {
  const int32_t kind = qpfGetGeometryType(g);
  if (kind == kqpfLine) return kGeometryEmpty;
  if (kind == kqpfPointList) {
    qpfVertex* next = nullptr;
    for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = next) {
      next = qpfGetNextVERTEX(v);
      if (anyNonFinite(v->point, 3)) qpfFreeVertex(v);
    }
    return qpfGetFrstVERTEX(g) == nullptr ? kGeometryDropped : kGeometryValid;
  }
  if (qpfMakePmesh(g) != 0) return kGeometryValid;
  // Mark the bad pool indexes first, then delete in one pass every face that
  // uses one: the same faces as deleting per vertex in pool order.
  std::vector<char> bad;
  bad.reserve(static_cast<size_t>(std::max<int32_t>(qpfGetVertexCount(g), 0)));
  for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) {
    bool isBad = false;
    for (float& c : v->point) {
      if (nonFinite(c)) {
        c = 0;
        isBad = true;
      }
    }
    bad.push_back(isBad ? 1 : 0);
  }
  const int32_t marked = static_cast<int32_t>(bad.size());
  qpfCList* nextList = nullptr;
  for (qpfCList* cl = qpfGetFrstCList(g); cl != nullptr; cl = nextList) {
    nextList = qpfGetNextCList(cl);
    const int32_t p = qpfGetCListPCount(cl);
    for (int32_t i = 0; i < qpfGetCListFCount(cl);) {
      const int32_t* face = qpfGetCListFace(cl, i);
      bool uses = false;
      for (int32_t k = 0; face != nullptr && k < p && !uses; ++k) {
        uses = face[k] >= 0 && face[k] < marked && bad[static_cast<size_t>(face[k])] != 0;
      }
      if (!uses) {
        ++i;
        continue;
      }
      bump(s->droppedTriangles, std::max<int32_t>(p - 2, 0));
      (void)qpfDeleteCListFace(cl, i);
    }
    if (qpfGetCListFCount(cl) <= 0) qpfFreeCList(cl);
  }
  return qpfGetFrstCList(g) == nullptr ? kGeometryDropped : kGeometryValid;
}

void checkNormal(qpfVertex* v, qptCheckStats* s) {
  float n[3];
  qpfGetVertexNormal(v, n);
  float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (nonFinite(length) || length < 0.001) {
    bump(s->badNormals);
    if (s->repair != 0) {
      const float up[3] = {0, 0, 1};
      qpfSetVertexNormal(v, up);
      bump(s->normalDistortions);
    }
    return;
  }
  // note: the nearest integer is taken in double, so an accuracy of many
  // decimal places compares without overflow. An accuracy beyond the float
  // range (39 places or more) would make every length "round" to it; the test
  // then asks for what it tends to as the places grow: exactly unit length.
  if (!std::isfinite(s->accuracy)) {
    if (std::fabs(length) == 1.0f) return;
  } else {
    float scaled = std::fabs(length) * s->accuracy;
    if (std::floor(static_cast<double>(scaled) + 0.5) == static_cast<double>(s->accuracy)) return;
  }
  bump(s->badNormals);
  if (s->repair != 0) {
    for (float& c : n) c /= length;
    qpfSetVertexNormal(v, n);
  }
}

void checkColour(qpfVertex* v, qptCheckStats* s) {
  float c[4];
  qpfGetVertexColour(v, c);
  bool bad = false;
  for (int k = 0; k < 3; ++k) {  // alpha is not tested
    if (nonFinite(c[k]) || c[k] < 0) {
      c[k] = 0;
      bad = true;
    } else if (c[k] > 1) {
      c[k] = 1;
      bad = true;
    }
  }
  if (!bad) return;
  bump(s->badColours);
  if (s->repair != 0) qpfSetVertexColour(v, c);
}

// Gives true when a co-ordinate lies outside 0..wraps (re-texturing needed).
bool checkTexture(qpfVertex* v, qptCheckStats* s) {
  float t[2];
  qpfGetVertexTexture(v, t);
  bool bad = false;
  bool zeroed = false;
  for (float& c : t) {
    if (!nonFinite(c)) continue;
    bad = true;
    if (s->repair != 0) {
      c = 0;
      zeroed = true;
      bump(s->textureDistortions);
    }
  }
  const float wraps = static_cast<float>(s->textureWraps);
  bool outside = false;
  for (float c : t) {
    if (c < 0 || c > wraps) outside = true;
  }
  if (bad || outside) bump(s->badTextures);
  if (zeroed) qpfSetVertexTexture(v, t);
  return outside;
}

int checkVertices(qpfGeometry* g, uint8_t flags, qptCheckStats* s, bool* rebuilt) {
  if (qpfGetFrstVERTEX(g) == nullptr) return kGeometryEmpty;
  bool anyBad = false;
  for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) {
    if (anyNonFinite(v->point, 3)) {
      bump(s->badPoints);
      anyBad = true;
    }
  }
  if (anyBad && s->repair != 0) {
    int result = removeBadPoints(g, s);
    if (result != kGeometryValid) return result;
  }
  if (flags == 0) return kGeometryValid;
  if (qpfGetFrstVERTEX(g) == nullptr) return kGeometryDropped;
  bool retexture = false;
  for (qpfVertex* v = qpfGetFrstVERTEX(g); v != nullptr; v = qpfGetNextVERTEX(v)) {
    if (flags & kqpfVertexNormal) checkNormal(v, s);
    if (flags & kqpfVertexColour) checkColour(v, s);
    if ((flags & kqpfVertexTexture) && checkTexture(v, s)) retexture = true;
  }
  if (retexture && s->repair != 0 && s->noRetexture == 0) {
    if (rebuilt != nullptr) *rebuilt = true;
    int32_t distortions = 0;
    (void)qptTextureWrapGeometry(g, s->textureWraps, &distortions);
    bump(s->textureDistortions, distortions);
  }
  return kGeometryValid;
}

int checkSpheres(qpfGeometry* g, qptCheckStats* s) {
  if (qpfGetFrstSphere(g) == nullptr) return kGeometryEmpty;
  qpfSphereNode* next = nullptr;
  for (qpfSphereNode* node = qpfGetFrstSphere(g); node != nullptr; node = next) {
    next = qpfGetNextSphere(node);
    float centre[3];
    float radius = qpfGetSphereNodeData(node, centre);
    bool centreBad = anyNonFinite(centre, 3);
    if (centreBad) bump(s->badPoints);
    if (!(radius > 0) || nonFinite(radius) || centreBad) {
      bump(s->badSpheres);
      if (s->repair != 0) {
        bump(s->droppedSpheres);
        qpfFreeSphereNode(node);
      }
    }
  }
  if (s->repair != 0 && qpfGetFrstSphere(g) == nullptr) return kGeometryDropped;
  return kGeometryValid;
}

// What the geometry walk of a repair learns for the content check that
// ends it: the counts of what stays, and whether the removal walk would keep
// every geometry and patch as they are (then it need not walk them again).
struct KeptContent {
  int64_t counts[kqpfCountSlots] = {};
  bool allKept = true;
};

void checkPatches(qpfFile* file, qptCheckStats* s, KeptContent* kept) {
  for (qpfObject* o = qpfGetFrstObject(file); o != nullptr; o = qpfGetNextObject(o)) {
    for (qpfLOD* l = qpfGetFrstLOD(o); l != nullptr; l = qpfGetNextLOD(l)) {
      qpfPatch* nextPatch = nullptr;
      for (qpfPatch* p = qpfGetFrstPatch(l); p != nullptr; p = nextPatch) {
        nextPatch = qpfGetNextPatch(p);
        const uint8_t flags = qpfGetSurfaceVertex(p);
        qpfGeometry* next = nullptr;
        for (qpfGeometry* g = qpfGetFrstGeometry(p); g != nullptr; g = next) {
          next = qpfGetNextGeometry(g);
          bool rebuilt = false;
          int result = kqt::check::checkGeometry(g, flags, s, &rebuilt);
          if (result == kGeometryEmpty) bump(s->emptyGeometries);
          if (result == kGeometryDropped) bump(s->droppedGeometries);
          if (rebuilt) {
            // note: the re-texturing may have put new geometries in the
            // patch in place of this one; the content check walks them all.
            if (kept != nullptr) kept->allKept = false;
          } else if (result != kGeometryValid && s->repair != 0) {
            qpfFreeGeometry(g);
          } else if (kept != nullptr && kept->allKept) {
            // note: counted while the geometry is in the cache; nothing
            // after this walk and before the content check changes content.
            if (qpfGeometryIsKept(g)) {
              qpfCountOneGeometry(kept->counts, g);
            } else {
              kept->allKept = false;
            }
          }
        }
        if (qpfGetFrstGeometry(p) == nullptr) {
          bump(s->emptyPatches);
          if (s->repair != 0) {
            bump(s->droppedPatches);
            qpfFreePatch(p);
          }
        } else if (kept != nullptr) {
          ++kept->counts[kqpfCountPatches];
        }
      }
    }
  }
}

}  // namespace

int kqt::check::checkGeometry(qpfGeometry* g, uint8_t flags, qptCheckStats* s, bool* rebuilt) {
  switch (qpfGetGeometryType(g)) {
    case kqpfText:
      (void)qpgFail(kErrNotImplemented, "Letter Text checking not yet implemented\n");
      return kGeometryValid;
    case kqpfSphereList:
      return checkSpheres(g, s);
    case kqpfPmesh: {
      int result = checkPmeshLists(g, s);
      if (result != kGeometryValid) return result;
      return checkVertices(g, flags, s, rebuilt);
    }
    case kqpfPolygon:
    case kqpfTristrip:
    case kqpfPolystrip:
    case kqpfLine:
    case kqpfPointList:
      return checkVertices(g, flags, s, rebuilt);
    default:
      return kGeometryValid;
  }
}

void qptNormalCheckInit(qptCheckStats* stats, int32_t decimalPlaces, int32_t wraps, int32_t repair,
                        int32_t noRetexture, int32_t verbose) {
  if (stats == nullptr) {
    (void)qpgNullPointer("qptNormalCheckInit");
    return;
  }
  *stats = qptCheckStats{};
  stats->decimalPlaces = decimalPlaces <= 0 ? 4 : decimalPlaces;
  stats->textureWraps = wraps <= 0 ? 1 : wraps;
  stats->repair = repair;
  stats->noRetexture = noRetexture;
  stats->verbose = verbose;
  // note: a power beyond the float range gives infinity, never a long loop.
  stats->accuracy = static_cast<float>(std::pow(10.0, stats->decimalPlaces));
}

int qptNormalCheck(qpfFile* file, qptCheckStats* stats, int32_t decimalPlaces, int32_t wraps,
                   int32_t repair, int32_t noRetexture, int32_t verbose) {
  if (file == nullptr || stats == nullptr) return qpgNullPointer("qptNormalCheck");
  const bool kwl = kqt::qEdition().toolLine == kqt::ToolLine::Kwl;
  qptNormalCheckInit(stats, decimalPlaces, wraps, repair, noRetexture, verbose);
  if (verbose != 0) {
    qpgPrint("Decimal place accuracy %d, Texture wraps %d\n", static_cast<int>(decimalPlaces),
             static_cast<int>(wraps));
    qpgPrint("Checking - geometry");
  }
  // note: the levels of detail and bounds after the geometry neither add
  // nor remove geometry or patches, so what the geometry walk of a repair
  // counted is what the content check would count.
  std::unique_ptr<KeptContent> kept = repair != 0 ? std::make_unique<KeptContent>() : nullptr;
  checkPatches(file, stats, kept.get());
  if (verbose != 0) qpgPrint(kwl ? "- levels of detail" : " - levels of detail");
  (void)qptCheckLODs(file, stats);
  if (qpfGetFileBound(file) != nullptr) kqt::check::checkBounds(file, stats);
  if (verbose != 0) qpgPrint(kwl ? "- Check complete.\n" : " - Check complete");
  if (repair == 0) return 0;
  return kept->allKept ? qpfCheckKeptFile(file, kept->counts) : qpfCheckFile(file);
}
