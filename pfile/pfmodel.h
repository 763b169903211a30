// The whole in-memory model of geometry and material files in one include:
// file record, hierarchy, surfaces, vertices, geometry nodes and their lists,
// materials, textures, ramps, bounds and content counts.
#pragma once

#include "pfile/pfbound.h"
#include "pfile/pfcount.h"
#include "pfile/pffile.h"
#include "pfile/pfgeom.h"
#include "pfile/pfmater.h"
#include "pfile/pfnodes.h"
#include "pfile/pfobject.h"
#include "pfile/pfplist.h"
#include "pfile/pframp.h"
#include "pfile/pfstring.h"
#include "pfile/pfsurface.h"
#include "pfile/pftextur.h"
#include "pfile/pfvertex.h"
