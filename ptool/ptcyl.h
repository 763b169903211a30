// Cylinder blasting: finding the tubes, cones, disks and annuli of a meshed
// patch and rebuilding them with a chosen number of faces.
//
// One qptCylBlastState carries the box and cylinder settings and the state of
// a blast (the mesh, the patch receiving the rebuilt cylinders, the list of
// cylinders found, the two ring work arrays). Detection (ptcylfind.cpp) seeds
// rings from every vertex of the mesh in bucket and chain order, validates
// closed rings of vertices round an axis, turns the bands of triangles beside
// each ring into qptCylinder records and removes those triangles. Each record
// gets a qptCylinderNode in the state's list. Rebuilding (ptcyljoin.cpp,
// ptcylbuild.cpp) joins disks into the tube ends they close, joins tubes whose
// ends meet into pipes, applies the keep mask and rebuilds every node as rings
// of f vertices joined by quads, with fans for disks, cones and caps.
//
// Order of calls: qptCylBlastMesh(mesh, patch, cylinderPatch, state, verbose)
// after the mesh is loaded with normals; it rebuilds unless the statistics
// flag is set, in which case the nodes stay in the state's list for the
// blast tool's table (free them with qptCylFreeNodes).
//
// Record cap bits (8, 0x10) always name the record's own ends 0 and 1; the
// direction bit (2) says the record runs from its end 1 to its end 0 in its
// chain. Reversing a node never moves a cap to another end.
//
// Ownership: the state owns its nodes, and a node owns its chain of records.
// Limits: counts are signed 32-bit; work arrays grow as needed, so a radius
// range's face count may exceed twice the maximum faces.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct qptMesh;
struct qpfPatch;
struct qpfVertex;
struct qptTriangle;

// Record flags.
inline constexpr uint32_t kQptCylReverse = 0x1;    // reverse winding of the rebuilt faces
inline constexpr uint32_t kQptCylBackward = 0x2;   // runs from end 1 to end 0 in its chain
inline constexpr uint32_t kQptCylBody = 0x4;       // rebuild the side faces
inline constexpr uint32_t kQptCylCap0 = 0x8;       // cap on end 0
inline constexpr uint32_t kQptCylCap1 = 0x10;      // cap on end 1
inline constexpr uint32_t kQptCylDisk = 0x20;      // flat disk
inline constexpr uint32_t kQptCylCone = 0x40;      // cone (radius 0 at end 1)
inline constexpr uint32_t kQptCylAnnulus = 0x80;   // flat annulus
inline constexpr uint32_t kQptCylTube = 0x100;     // tube

// One segment.
struct qptCylinder {
  int32_t edgeCount;     // edges of the ring it was found from
  uint32_t flags;
  float length;          // 0 for flat records
  float axis[3];         // unit, from end 0 towards end 1
  float radius[2];
  float centre[2][3];
  float normal[2][3];    // end normals, pointing out of the segment
  qptCylinder* next;     // next record of the chain
};

// One cylinder or joined pipe: a chain of records.
struct qptCylinderNode {
  uint32_t flags[2];     // flags of the records at the chain's two ends
  int32_t faces;         // face count f from the radius ranges
  float largerRadius;
  float smallerRadius;
  float radius[2];
  float centre[2][3];
  float normal[2][3];
  qptCylinder* first;
  qptCylinder* last;
  qptCylinderNode* next;
};

// Settings and state of box and cylinder blasting.
// The ring search's scratch, kept from seed to seed of one blast
// (ptcylfind.cpp); made on first use.
struct qptCylGrowth;
struct qptCylGrowthDeleter {
  void operator()(qptCylGrowth* growth) const;
};

struct qptCylBlastState {
  qptMesh* mesh = nullptr;             // the mesh being blasted
  qpfPatch* cylinderPatch = nullptr;   // receives the rebuilt cylinders
  int32_t boxBlast = 0;                // box blasting flag
  float maxSmallSide = 1.0f;           // box: maximum small side size
  float ratioTolerance = 2.0f;         // box: long to small side ratio
  float edgeTolerance = 1.0f;          // box: degrees
  float normalTolerance = 1.0f;        // box: degrees
  int32_t cylinderBlast = 0;           // cylinder blasting runs when above 0
  int32_t statistics = 0;              // non-zero: collect cylinders, rebuild nothing
  int32_t minFaces = 6;                // faces per cylinder
  int32_t maxFaces = 200;
  int32_t rangeCount = 1;              // radius ranges: range i gives face count i
  std::vector<float> minRadius{0.0f};
  std::vector<float> maxRadius{3.4028235e38f};
  std::vector<int32_t> rangeFaces{6};
  int32_t keepMask = 3;                // 1 bodies, 2 ends, 4 pipe ends, 8 create pipe ends
  float edgeRatioTolerance = 1.3f;     // stored only
  float faceNormalTolerance = 10.0f;   // degrees
  float pipeCentreTolerance = 0.2f;    // ratio to the radius
  float pipeRadiusTolerance = 0.01f;   // ratio to the radius
  float pipeTurnRatio = 0.1f;          // segment turn to radius ratio
  float cosFaceNormal = 0.0f;          // derived from the face normal tolerance
  qptCylinderNode* firstNode = nullptr;
  qptCylinderNode* lastNode = nullptr;
  std::vector<qpfVertex*> work[2];     // start and end rings being rebuilt
  std::unique_ptr<qptCylGrowth, qptCylGrowthDeleter> growth;
};

// Cylinders made since the last qptCylBlastMesh began.
extern int32_t qptCylinderCount;

// --- Records (ptcylrec.cpp) -------------------------------------------------

// A record and its node, appended to the state's list; the cylinder count
// rises. Vectors are 3 floats.
qptCylinder* CreateCylinder(qptCylBlastState* state, int32_t edgeCount, int32_t faces, uint32_t flags,
                            float length, const float axis[3], float r0, float r1, const float c0[3],
                            const float c1[3], const float m0[3], const float m1[3]);
// Frees a node's chain and the node (it must be unlinked already).
void qptCylFreeNode(qptCylinderNode* node);
// Frees every node of the state's list and empties it.
void qptCylFreeNodes(qptCylBlastState* state);
// A new zero-filled settings record with `maxFaces` maximum faces, no radius
// range, its two work arrays and its own mesh of hash size 511 keeping
// normals (free with qptExternCylBlastFree).
[[nodiscard]] qptCylBlastState* qptExternCylBlastSetup(int32_t maxFaces);
void qptExternCylBlastFree(qptCylBlastState* state);
// The face count for a ring of `edgeCount` edges and `radius`: 1 and the
// range's count (at least 3), or 0 when the edge count lies outside the
// minimum and maximum faces or no range holds the radius.
int qptCylRangeFaces(int32_t edgeCount, float radius, const qptCylBlastState* state, int32_t* faces);
// acos clamped: 0 at 1 or more, 3.1415927 at -1 or less (and for NaN).
[[nodiscard]] float qptSafeAcos(float x);

// --- Detection (ptcylfind.cpp) ------------------------------------------------

// Tries every start of a ring at the vertex; non-zero when a cylinder was
// found (its band triangles are then gone from the mesh).
int qptCylSeedVertex(qptCylBlastState* state, qpfVertex* vertex);

// --- Blasting and rebuild (ptcyljoin.cpp, ptcylbuild.cpp) ---------------------

// Detects and (outside statistics mode) rebuilds the cylinders of the mesh
// into `cylinderPatch`; 0.
int qptCylBlastMesh(qptMesh* mesh, qpfPatch* patch, qpfPatch* cylinderPatch, qptCylBlastState* state,
                    int32_t verbose);
// Joins, keep mask, rebuild of every node; frees the nodes and empties the list.
void qptCylRebuild(qptCylBlastState* state);
// Number of joins made.
int qptCylJoinDisks(qptCylBlastState* state);
int qptCylJoinTubes(qptCylBlastState* state);
// Reverses the node's chain (toggling each record's direction bit) and swaps its ends.
void qptCylReverseNode(qptCylinderNode* node);
// Applies the keep mask to every record; 0.
int qptCylApplyKeep(qptCylBlastState* state);

// Tests: join by the plain walks over the node list instead of the index of
// node ends (the results must not differ).
extern bool qptCylPlainJoins;
