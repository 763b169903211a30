// Reduction: fewer triangles in a patch without changing its shape beyond
// given tolerances.
//
// qptReducePatch loads the patch into a mesh with face normals and runs the
// methods its bits select: duplicate removal (1: reversed pairs stay one
// single-faced triangle; 2: they move into a new two-sided patch appended to
// the patch's level of detail), rectangle reduction (4: pairs of triangles
// become quadrilaterals, neighbouring quadrilaterals with straight sides are
// joined), 180-degree reduction (8: vertices on a straight line between flat
// regions go) and 360-degree reduction (16: vertices inside a flat region
// go). The vertex methods can first run with growing normal tolerances (the
// warm-up) and then repeat until nothing changes, the iteration count is
// reached or the user stops at the pause (verbose bit 2). The patch loses
// its normal bit; the mesh is unloaded into the patch (and the new one).
//
// Order of calls: qptReducePatch per patch; the other operations work on a
// mesh loaded with normals, and read the run settings qptReducePatch stores.
// Ownership: the new two-sided patch belongs to its level of detail (it is
// freed when it got no geometry). Limits: single-threaded (process-wide run
// settings); every new triangle is formed before anything is removed, so a
// failure leaves the surface as it was.
#pragma once

#include <cstdint>

struct qptMesh;
struct qpfPatch;

// Method bits.
inline constexpr uint32_t kQptReduceSingleDuplicates = 1;  // reversed duplicates stay single-faced
inline constexpr uint32_t kQptReduceDuplicates = 2;        // reversed duplicates go to a two-sided patch
inline constexpr uint32_t kQptReduceRectangles = 4;
inline constexpr uint32_t kQptReduce180 = 8;
inline constexpr uint32_t kQptReduce360 = 16;

// Verbose bits: any value prints progress; 2 pauses between cycles; 4 waits
// for a character after each rectangle cycle.
inline constexpr uint32_t kQptReducePause = 2;
inline constexpr uint32_t kQptReduceWaitRectangle = 4;

// The settings of the patch being reduced.
struct QptReduceRun {
  float attributeTolerance = 0;  // per colour component
  bool cookedColours = false;    // the patch surface carries cooked colours
};
extern QptReduceRun qptReduceRun;

// Reduces one patch; 0, or -1 when the warm-up increment is not above 0
// (nothing changes) or the patch is null. Tolerances are in degrees except
// the attribute tolerance; `iterations` -1 runs until nothing changes;
// `dropped` (may be null) receives the triangles dropped while loading.
[[nodiscard]] int qptReducePatch(qpfPatch* patch, int32_t hashSize, float attributeTolerance, float normalTolerance,
                                 float shapeTolerance, float edgeTolerance, int32_t* dropped, int32_t iterations,
                                 uint32_t unloadMode, uint32_t methods, uint32_t verbose, float warmUpIncrement);

// Duplicate removal over the triangle list; reversed pairs leave one
// triangle in `target`. Gives 0.
int qptReduceDuplicates(qptMesh* mesh, qpfPatch* target, uint32_t verbose);
// Rectangle reduction in cycles until a cycle changes nothing. Gives 0.
int qptRectReduceMesh(qptMesh* mesh, float normalTolerance, float edgeTolerance, uint32_t verbose);
// One pass of vertex removal: mode 1 removes vertices inside flat regions
// (360), mode 0 vertices on straight lines (180). Gives 0.
int PTRreduceMesh(qptMesh* mesh, int mode, float normalTolerance, float shapeTolerance, float edgeTolerance,
                  uint32_t verbose);
// With verbose bit 2, asks whether to stop; 1 for q or Q. The end of input
// answers "continue".
[[nodiscard]] int qptReduceAskQuit(uint32_t verbose);

// Tests: the plain walks in place of the side indexes (results must match).
extern bool qptReducePlainWalks;
