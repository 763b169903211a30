#include "pfile/pfb2writ.h"
int KWLfileWrite(qpfFile*, qpfFile*) { return -1; }
