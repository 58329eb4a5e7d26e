#pragma once
// OpenBLAS is opened on first use instead of being linked: loading it starts a pool of worker threads
// that spin for a while, which every start of the application would otherwise pay for even when
// nothing multiplies a matrix (only diarization and the voices do).
#include <cblas.h>

namespace platform::blas {

// Every BLAS function the code base calls.
#define MIRAVO_BLAS_FUNCTIONS(X) \
    X(cblas_sgemm)               \
    X(cblas_dgemm)               \
    X(cblas_dgemv)

struct Library {
#define MIRAVO_BLAS_POINTER(name) decltype(&::name) name = nullptr;
    MIRAVO_BLAS_FUNCTIONS(MIRAVO_BLAS_POINTER)
#undef MIRAVO_BLAS_POINTER
};

// The loaded functions; the library is opened once per process and stays open. Throws
// std::runtime_error when it or one of its functions is missing, every time it is asked for.
const Library& library();

}  // namespace platform::blas
