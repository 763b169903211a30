// quadify: copies the first 32768 bytes of a texel array into a new file.
#include <cstdio>

#include "image/quadify.h"

int main(int argc, char** argv) { return quadifyRun(argc, argv, stdout); }
