// Centring and icon sizing: moves the centre of a file's bounding box to the
// origin, and sizes a file as an icon (centred, then scaled uniformly so that
// its largest box extent has a given size).
//
// Order of calls: on a loaded geometry file, either operation alone; both
// query the box first (ptbbox.h), then translate (ptxlate.h) and, for the
// icon, scale (ptscale.h).
// Ownership: the file is changed in place.
// Limits: a file without points (the empty box) or with a box that is not
// finite is not moved by centring; icon sizing refuses it, and a file whose
// largest extent is 0, before changing anything.
#pragma once

struct qpfFile;

// Translates the file by, per axis, 0 - minimum - size / 2. 0; the box
// query's -1 when it fails (nothing changed); -1 when the translation fails.
[[nodiscard]] int qptCentreFile(qpfFile* file);
// Centres the file, then scales it by size / largest extent. A size below 0
// becomes 1 (0 stays 0). -1 with 0x8004 "File has no extent to size as an
// icon\n" when the largest extent is 0, the box is empty or not finite (the
// file unchanged); -1 when a query, the centring or the scaling fails.
[[nodiscard]] int qptIconFile(qpfFile* file, float size);
