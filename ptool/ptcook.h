// Cooking: replaces the lighting of a model by a fixed colour. Every patch is
// marked as carrying a cooked colour and no normals, and every vertex gets
// the colour. The edit tool calls it.
//
// Order of calls: on a loaded model whose vertex layout carries a colour.
// Ownership: the colour is caller storage, copied into every vertex.
// Limits: sphere lists and texts have no vertex colours and are left as they
// are; object surfaces are not changed. In the kwl tool line each patch is
// cooked with the diffuse colour of its named front material instead, and
// only when the file holds that material.
#pragma once

struct qpfFile;
struct qpfGeometry;

// Sets every vertex colour of a polygon, strip, pmesh, line or point list to
// `colour` (four floats R, G, B, A); sphere lists and texts give 0 unchanged.
// A null argument gives -1 ("qptCookGeometry"); an unknown kind gives -1 with
// 0x8004, "Unknown geometry type (%d) given to qptCookGeometry\n".
[[nodiscard]] int qptCookGeometry(qpfGeometry* geometry, const float colour[4]);

// For every patch in list order: clears the normal bit and sets the cooked
// colour bit of its surface, then cooks its geometries; the first failing
// geometry ends the operation with its result. A null file gives -1
// ("qptCookFile"). In the kwl tool line `colour` is not used (it may be null).
[[nodiscard]] int qptCookFile(qpfFile* file, const float colour[4]);
