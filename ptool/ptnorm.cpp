// Vertex normals with break-away vertices.
#include "ptool/ptnorm.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "pfile/pfmodel.h"
#include "ptool/ptmesh.h"
#include "ptool/ptmload.h"
#include "ptool/ptprompt.h"
#include "ptool/ptunload.h"
#include "util/pgeneral.h"

namespace {

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float length(const float a[3]) { return std::sqrt(dot(a, a)); }

bool layoutHasNormals() { return (qpfGetVertexLayout()->flags & kqpfVertexNormal) != 0; }

// The groups of one vertex: passes over the entries until a pass adds
// nothing; an entry joins when the group is empty or its face normal lies
// within the cosine of any member's.
void formGroup(const std::vector<QptNormalEntry>& entries, std::vector<char>& taken, float cosine,
               std::vector<std::int32_t>& group) {
  group.clear();
  bool added = true;
  while (added) {
    added = false;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (taken[i] != 0) continue;
      bool joins = group.empty();
      for (size_t k = 0; k < group.size() && !joins; ++k)
        joins = dot(entries[i].triangle->normal, entries[static_cast<size_t>(group[k])].triangle->normal) > cosine;
      if (!joins) continue;
      taken[i] = 1;
      group.push_back(static_cast<std::int32_t>(i));
      added = true;
    }
  }
}

}  // namespace

std::int32_t qptNcreateTriList(qptMesh* mesh, qpfVertex* vertex, std::vector<QptNormalEntry>* entries) {
  entries->clear();
  for (const qptTriList* e = qptVertexTriList(mesh, vertex); e != nullptr; e = e->next) {
    qptTriangle* t = e->triangle;
    std::int32_t slot = 0;
    while (slot < 2 && t->vertex[slot] != vertex) ++slot;
    entries->push_back({t, slot});
  }
  for (const QptNormalEntry& entry : *entries) qptMeshDetachTriangle(mesh, entry.triangle);
  return static_cast<std::int32_t>(entries->size());
}

void qptNaddTriNormal(qptMesh* mesh, qpfVertex* target, const QptNormalEntry& entry, float sum[3], float* weight) {
  qptTriangle* t = entry.triangle;
  const int j = entry.slot;
  t->vertex[j] = target;
  qptMeshConnectTriangle(mesh, t);
  const float* p = t->vertex[j]->point;
  const float* q = t->vertex[(j + 1) % 3]->point;
  const float* r = t->vertex[(j + 2) % 3]->point;
  const float e1[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
  const float e2[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
  const float l1 = length(e1), l2 = length(e2);
  const float c = dot(e1, e2) / (l2 * l1);
  if (std::fabs(c) >= 1.0f) return;
  const float a = std::acos(c);
  if (std::isnan(a)) {
    // note: the corner is reported and left out: added, it would make the
    // whole group's normal not a number. The report keeps off a model
    // written to standard output.
    std::fprintf(qptPromptStream(), "SERIOUS ! (%g %g %g), (%g %g %g), %g %g\n", e1[0], e1[1], e1[2], e2[0], e2[1],
                 e2[2], l1, l2);
    return;
  }
  for (int k = 0; k < 3; ++k) sum[k] += a * t->normal[k];
  *weight += a;
}

qpfVertex* qptNewBreakAwayVertex(qptMesh* mesh, qpfVertex* vertex) {
  qpfVertex* added = qpfCreateVertex();
  added->marks = vertex->marks;
  std::memcpy(qpfVertexWords(added), qpfVertexWords(vertex),
              sizeof vertex->point + static_cast<size_t>(qpfGetVertexLayout()->attributeSize));
  qptMeshInsertVertexAfter(mesh, vertex, added);
  return added;
}

int qptNormalVertex(qpfVertex* vertex, qptMesh* mesh, float cosine) {
  const qptTriList* list = qptVertexTriList(mesh, vertex);
  if (list == nullptr) return 1;
  const qpfPatch* patch = list->triangle->patch;
  if (patch != nullptr && (patch->vertexFlags & (kqpfVertexNormal | kqpfVertexColour)) != 0) return 1;
  std::vector<QptNormalEntry> entries;
  std::int32_t remaining = qptNcreateTriList(mesh, vertex, &entries);
  std::vector<char> taken(entries.size(), 0);
  std::vector<std::int32_t> group;
  int made = 0;
  while (remaining > 0) {
    formGroup(entries, taken, cosine, group);
    const auto size = static_cast<std::int32_t>(group.size());
    qpfVertex* target = size == remaining ? vertex : qptNewBreakAwayVertex(mesh, vertex);
    float sum[3] = {0, 0, 0};
    float weight = 0;
    for (const std::int32_t i : group) qptNaddTriNormal(mesh, target, entries[static_cast<size_t>(i)], sum, &weight);
    float normal[3] = {0, 0, 1};
    const float len = length(sum);
    // note: weighted normals that cancel (a tolerance above 90 degrees) have
    // no direction either: they get the normal of a group without weight.
    if (weight != 0.0f && len > 0.0f && std::isfinite(len))
      for (int k = 0; k < 3; ++k) normal[k] = sum[k] / len;
    if (layoutHasNormals()) qpfSetVertexNormal(target, normal);
    ++made;
    remaining -= size;
  }
  return made;
}

int qptNormalMesh(qptMesh* mesh, float tolerance, std::int32_t progress) {
  const float cosine = static_cast<float>(std::cos(static_cast<double>(tolerance * 0.017453293f)));
  std::int64_t total = 0;
  for (std::int32_t b = 0; b < mesh->hashSize; ++b) {
    qpfVertex* v = qptMeshBucketHead(mesh, b);
    while (v != nullptr) {
      qpfVertex* next = v->next;
      if (progress != 0) qpgProgress(total, mesh->vertexCount);
      total += qptNormalVertex(v, mesh, cosine);
      v = next;
    }
  }
  return 0;
}

int qptNormalPatch(qpfPatch* patch, std::int32_t hashSize, float tolerance, std::uint32_t unloadMode,
                   std::int32_t* dropped, std::int32_t verbose) {
  if (patch == nullptr) return qpgNullPointer("qptNormalPatch");
  qptMesh* mesh = qptCreateMesh(hashSize, 1);
  qpfSetSurfaceVertex(patch, kqpfVertexNormal | kqpfVertexColour, 0);
  if (qptMeshLoadPatch(mesh, patch) != 0) {
    qptFreeMesh(mesh);
    return -1;
  }
  const std::int32_t before = mesh->vertexCount;
  if (verbose != 0)
    qpgPrint("%d triangles, %d small, %d vertices, -     ", static_cast<int>(mesh->triangleCount + mesh->droppedCount),
             static_cast<int>(mesh->droppedCount), static_cast<int>(before));
  *dropped = mesh->droppedCount;
  (void)qptNormalMesh(mesh, tolerance, verbose);
  const std::int32_t after = mesh->vertexCount;
  qpfSetSurfaceVertex(patch, kqpfVertexNormal, 1);
  const int unloaded = qptMeshUnloadPatch(patch, mesh, unloadMode);
  qptFreeMesh(mesh);
  if (unloaded != 0) return -1;
  if (verbose != 0) qpgPrint("\b\b\b\b%d Break-aways\n", static_cast<int>(after - before));
  return 0;
}
