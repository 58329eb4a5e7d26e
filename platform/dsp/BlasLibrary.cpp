#include "platform/dsp/BlasLibrary.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace platform::blas {

namespace {

// The soname the headers describe; Debian's alternatives point it at the installed threading flavour.
constexpr const char* kOpenBlas = "libopenblas.so.0";

std::runtime_error missing(const std::string& what) {
    return std::runtime_error("OpenBLAS could not be loaded (" + what + ")");
}

Library load() {
    void* handle = ::dlopen(kOpenBlas, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        throw missing(reason ? reason : kOpenBlas);
    }
    Library library;
#define MIRAVO_BLAS_RESOLVE(name)                                                    \
    library.name = reinterpret_cast<decltype(library.name)>(::dlsym(handle, #name)); \
    if (!library.name) throw missing(#name);
    MIRAVO_BLAS_FUNCTIONS(MIRAVO_BLAS_RESOLVE)
#undef MIRAVO_BLAS_RESOLVE
    return library;
}

}  // namespace

const Library& library() {
    // A failed load throws out of the initialiser, so the next caller tries again.
    static const Library loaded = load();
    return loaded;
}

}  // namespace platform::blas
