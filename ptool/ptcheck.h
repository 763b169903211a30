// Check and repair: examines every geometry, level of detail and bound of a
// loaded file for values the product cannot use (non-finite co-ordinates,
// normals not of unit length, colours outside 0 to 1, texture co-ordinates
// outside the wraps, pmesh indexes out of range or repeated, bad spheres,
// levels of detail in a bad form or order, invalid bound volumes) and counts
// them in a qptCheckStats record; with the repair flag it also fixes what it
// counts (zeroes, clamps, renormalises, re-textures, deletes what cannot be
// fixed, reorders the levels of detail) and ends with the content check.
//
// Order of calls: qptNormalCheck does everything (it clears the record
// first); the level-of-detail check alone (qptCheckLODs) serves coalescing.
// Ownership: the record is caller storage. Without repair the file is not
// changed; with repair geometry, patches, levels of detail and bounds may be
// freed and the file may be left empty.
// Limits: text geometries are not checked (reported as not implemented).
// Counters are 32-bit and saturate rather than wrap.
#pragma once

#include <cstdint>

struct qpfFile;
struct qpfObject;

// The check's parameters followed by its counters, in this order.
struct qptCheckStats {
  int32_t decimalPlaces;     // precision of the normal-length test (4 when 0 or less is given)
  int32_t textureWraps;      // largest allowed texture co-ordinate (1 when 0 or less is given)
  int32_t repair;            // non-zero: fix what is found
  int32_t noRetexture;       // non-zero: out-of-range texture co-ordinates are only counted
  int32_t verbose;           // non-zero: progress texts are printed
  float accuracy;            // 10 to the power of the decimal places
  int32_t emptyLODs;         // LODs without patches
  int32_t emptyPatches;      // patches left without geometry
  int32_t emptyGeometries;   // geometries without content
  int32_t lodBadFormat;      // implicit LODs not first, explicit LODs after an implicit one
  int32_t lodBadOrder;       // 1 when an LOD's in-distance is below the previous one's
  int32_t lodSameDistance;   // explicit LODs with equal in and out distances
  int32_t distanceSwaps;     // explicit LODs whose in-distance exceeds the out-distance
  int32_t possibleOverlaps;  // in-distance below the previous LOD's out-distance
  int32_t badPmeshTriangles; // bad strip entries and faces of pmeshes
  int32_t badSpheres;        // spheres with a bad radius or centre
  int32_t badLines;          // never set by the check
  int32_t badPoints;         // points (and other three-float values) not finite
  int32_t badNormals;        // normals not of unit length at the accuracy
  int32_t badColours;        // colours with R, G or B not finite or outside 0..1
  int32_t badTextures;       // texture co-ordinates not finite or outside 0..wraps
  int32_t boundBoxErrors;    // bound boxes found invalid
  int32_t boundSphereErrors; // bound spheres found invalid
  int32_t boundPmeshErrors;  // bound pmeshes empty or with nothing valid
  int32_t errorClasses;      // written by the check tool's report
  int32_t droppedLODs;       // never set by the check
  int32_t droppedPatches;    // patches freed by the repair
  int32_t droppedGeometries; // geometries left with nothing valid
  int32_t droppedTriangles;  // triangles removed from pmesh lists
  int32_t droppedLines;      // never set by the check
  int32_t droppedSpheres;    // spheres freed by the repair
  int32_t droppedBounds;     // bound spheres, boxes and pmeshes invalidated or removed
  int32_t normalDistortions; // normals replaced by (0, 0, 1)
  int32_t textureDistortions;// texture components set to 0, plus the re-texturing's distortions
  int32_t autoFixResult;     // written by the check tool's repair report
};

// Clears the whole record and stores the parameters (decimal places 0 or
// less become 4, wraps 0 or less become 1) and the accuracy.
void qptNormalCheckInit(qptCheckStats* stats, int32_t decimalPlaces, int32_t wraps, int32_t repair,
                        int32_t noRetexture, int32_t verbose);

// Runs the whole check into `stats` (cleared first). With repair: the result
// of the content check (0, or -1 with 0x800b when the file is left empty);
// without: 0. A null file gives -1 ("qptNormalCheck") and leaves the record.
[[nodiscard]] int qptNormalCheck(qpfFile* file, qptCheckStats* stats, int32_t decimalPlaces,
                                 int32_t wraps, int32_t repair, int32_t noRetexture, int32_t verbose);

// The level-of-detail check of every object, adding to the record's LOD
// counters (and bad points for non-finite reference points), followed by
// the level-of-detail repair when the record's repair flag is set. 0, or -1
// for a null argument ("qptCheckLODs").
int qptCheckLODs(qpfFile* file, qptCheckStats* stats);

// The level-of-detail check of one object alone, adding to `stats`; with the
// record's repair flag it clears non-finite reference points but does not
// repair (the repair needs the counts of the whole file).
void qptCheckObjectLODs(qpfObject* object, qptCheckStats* stats);

// The level-of-detail repair of every object, with the bad-format count and
// bad-order flag found over the whole file.
void qptRepairLODs(qpfFile* file, int32_t lodBadFormat, int32_t lodBadOrder);
