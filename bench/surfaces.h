// Generated surfaces for the benchmarks of the mesh operations: a torus with
// faces turned at random, a curved sheet for normals, and a grid of many
// patches whose borders are cracked; each as the patches of one file.
#pragma once

#include <cmath>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pfvertex.h"

namespace kqtbench {

struct Surface {
  std::vector<float> points;       // x, y, z per vertex
  std::vector<int32_t> triangles;  // three indexes per triangle
  std::vector<int32_t> patchOf;    // per triangle: its patch
};

// A torus of about `triangles` triangles; `turned` of every 1000 faces are turned over.
inline Surface torus(int64_t triangles, int turned) {
  const auto around = static_cast<int>(std::sqrt(static_cast<double>(triangles) / 8.0));
  const int along = 4 * around;
  std::mt19937 rng(11);
  Surface s;
  for (int i = 0; i < along; ++i)
    for (int j = 0; j < around; ++j) {
      const double u = 6.283185307 * i / along, v = 6.283185307 * j / around;
      const double big = 4.0 + std::cos(v);
      s.points.insert(s.points.end(), {static_cast<float>(big * std::cos(u)), static_cast<float>(big * std::sin(u)),
                                       static_cast<float>(std::sin(v))});
    }
  for (int i = 0; i < along; ++i)
    for (int j = 0; j < around; ++j) {
      const int a = i * around + j, b = ((i + 1) % along) * around + j;
      const int c = ((i + 1) % along) * around + (j + 1) % around, d = i * around + (j + 1) % around;
      for (const auto& t : {std::array<int, 3>{a, b, c}, std::array<int, 3>{a, c, d}}) {
        const bool turn = static_cast<int>(rng() % 1000) < turned;
        s.triangles.insert(s.triangles.end(), {t[0], turn ? t[2] : t[1], turn ? t[1] : t[2]});
        s.patchOf.push_back(0);
      }
    }
  return s;
}

// A square grid of `patches` x `patches` patches, each a grid of quads; the
// border vertices of each patch are its own copies, moved off by up to
// `crack` (corners stay), so neighbouring patches meet along cracks.
inline Surface crackedGrid(int64_t triangles, int patches, float crack) {
  const auto side = static_cast<int>(std::sqrt(static_cast<double>(triangles) / 2.0 / patches / patches));
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> gap(0.0f, crack);
  Surface s;
  for (int pi = 0; pi < patches; ++pi)
    for (int pj = 0; pj < patches; ++pj) {
      const auto base = static_cast<int32_t>(s.points.size() / 3);
      for (int j = 0; j <= side; ++j)
        for (int i = 0; i <= side; ++i) {
          float x = static_cast<float>(pi * side + i), y = static_cast<float>(pj * side + j);
          const bool border = i == 0 || j == 0 || i == side || j == side;
          const bool corner = (i == 0 || i == side) && (j == 0 || j == side);
          if (border && !corner) {
            if (i == 0 || i == side) x += gap(rng);
            if (j == 0 || j == side) y += gap(rng);
          }
          s.points.insert(s.points.end(), {x, y, 0.0f});
        }
      const int row = side + 1;
      for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
          const int a = base + j * row + i, b = a + 1, c = a + row + 1, d = a + row;
          s.triangles.insert(s.triangles.end(), {a, b, c, a, c, d});
          s.patchOf.push_back(pi * patches + pj);
          s.patchOf.push_back(pi * patches + pj);
        }
    }
  return s;
}

// A file of one object and LOD; every patch a triangle pmesh of its own pool.
inline qpfFile* fileOf(const Surface& s, uint8_t vertexFlags = 0) {
  qpfFile* file = qpfNewFile("bench");
  qpfObject* object = qpfCreateObject();
  qpfAddObject(file, object);
  qpfLOD* lod = qpfCreateLOD();
  qpfAddLOD(object, lod);
  int32_t patchCount = 0;
  for (int32_t p : s.patchOf) patchCount = p + 1 > patchCount ? p + 1 : patchCount;
  std::vector<std::vector<int32_t>> faces(static_cast<size_t>(patchCount));
  for (size_t f = 0; f < s.patchOf.size(); ++f) faces[static_cast<size_t>(s.patchOf[f])].push_back(static_cast<int32_t>(f));
  std::vector<int32_t> local(s.points.size() / 3, -1);
  for (const std::vector<int32_t>& list : faces) {
    qpfPatch* patch = qpfCreatePatch();
    patch->vertexFlags = vertexFlags;
    qpfAddPatch(lod, patch);
    qpfGeometry* pmesh = qpfCreatePmesh();
    std::vector<int32_t> used;
    qpfCList* cl = qpfCreateCList(3, static_cast<int32_t>(list.size()));
    for (size_t n = 0; n < list.size(); ++n) {
      int32_t face[3];
      for (int k = 0; k < 3; ++k) {
        const int32_t g = s.triangles[static_cast<size_t>(3 * list[n] + k)];
        if (local[static_cast<size_t>(g)] < 0) {
          local[static_cast<size_t>(g)] = static_cast<int32_t>(used.size());
          used.push_back(g);
          qpfVertex* v = qpfCreateVertex();
          qpfSetVertexPoint(v, &s.points[static_cast<size_t>(3 * g)]);
          qpfAddVERTEX(pmesh, v);
        }
        face[k] = local[static_cast<size_t>(g)];
      }
      qpfSetCListFace(cl, static_cast<int32_t>(n), face);
    }
    for (int32_t g : used) local[static_cast<size_t>(g)] = -1;
    qpfAddCList(pmesh, cl);
    qpfAddGeometry(patch, pmesh);
  }
  return file;
}

// The surface as a binary little-endian PLY (one vertex per corner, so a
// reader has duplicates to join), for peer libraries that read files.
inline std::vector<char> plyOf(const Surface& s, bool perCorner) {
  const size_t faces = s.triangles.size() / 3;
  const size_t vertices = perCorner ? faces * 3 : s.points.size() / 3;
  std::string head = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(vertices) +
                     "\nproperty float x\nproperty float y\nproperty float z\nelement face " + std::to_string(faces) +
                     "\nproperty list uchar int vertex_indices\nend_header\n";
  std::vector<char> out(head.begin(), head.end());
  auto put = [&](const void* p, size_t n) { out.insert(out.end(), static_cast<const char*>(p), static_cast<const char*>(p) + n); };
  if (perCorner) {
    for (int32_t g : s.triangles) put(&s.points[static_cast<size_t>(3 * g)], 12);
  } else {
    put(s.points.data(), s.points.size() * 4);
  }
  for (size_t f = 0; f < faces; ++f) {
    const unsigned char three = 3;
    put(&three, 1);
    if (perCorner) {
      const int32_t idx[3] = {static_cast<int32_t>(3 * f), static_cast<int32_t>(3 * f + 1), static_cast<int32_t>(3 * f + 2)};
      put(idx, 12);
    } else {
      put(&s.triangles[3 * f], 12);
    }
  }
  return out;
}

}  // namespace kqtbench
