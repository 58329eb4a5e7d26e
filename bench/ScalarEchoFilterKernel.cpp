// The echo filter's per-sample loop built a second time as plain scalar code (this file is compiled
// without vectorisation): the reference the vectorised build is measured against.
#define ECHO_FILTER_NAMESPACE scalarBuild
#define ECHO_FILTER_SCALAR
#include "audio/Echo/EchoFilterKernel.cpp"
