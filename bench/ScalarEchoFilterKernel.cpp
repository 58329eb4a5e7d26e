// The echo filter's loops (per sample and per block) built a second time as plain scalar code (this file
// is compiled without vectorisation; the transforms are the signal library's in both builds): the
// reference the vectorised build is measured against.
#define ECHO_FILTER_NAMESPACE scalarBuild
#define ECHO_FILTER_SCALAR
#include "audio/Echo/EchoFilterKernel.cpp"
