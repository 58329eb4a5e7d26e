#include "platform/dsp/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/dsp/BlasLibrary.h"
#include "platform/foundation/Sanitizers.h"

#if MIRAVO_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

#define MIRAVO_PRAGMA(text) _Pragma(#text)

// Under AddressSanitizer and UndefinedBehaviorSanitizer every element of these loops took checks of its
// own (its shadow memory, null, alignment, the pointer's overflow), some thirty instructions an element,
// which also kept the loops from vectorising: a third of a long speaker test's time. There each range is
// checked whole before its loop (checked() below) and the loop runs unchecked. The element-wise loops
// vectorise, which gives the same figures; the reductions add in order, as the checked loops did, so the
// sanitizer build's sums stay the same to the bit. Other builds compile what they did.
#if MIRAVO_ADDRESS_SANITIZER
#define MIRAVO_UNCHECKED_LOOP __attribute__((no_sanitize("address", "undefined")))
#define MIRAVO_SIMD_REDUCTION(...)
#else
#define MIRAVO_UNCHECKED_LOOP
#define MIRAVO_SIMD_REDUCTION(...) MIRAVO_PRAGMA(omp simd reduction(__VA_ARGS__))
#endif

namespace platform {

namespace {

#if MIRAVO_ADDRESS_SANITIZER
// A bad range touched as its kernel would touch it, with every check of the build, so that the report
// names it: its first byte outside the buffer, read or written; or, where the shadow memory holds none, its
// start, which is null or misaligned. Out of line: reached only for a range the kernel must not run over.
[[gnu::noinline]] void touch(const float* p, void* bad, bool written) {
    if (!bad) {
        [[maybe_unused]] volatile float first = *p;
    } else if (written) {
        *static_cast<volatile char*>(bad) = 0;
    } else {
        [[maybe_unused]] volatile char byte = *static_cast<volatile char*>(bad);
    }
}

// The n floats from p checked before a loop runs over them unchecked: one look at the whole range's shadow
// memory and its start, inline, whatever its length.
[[gnu::always_inline]] MIRAVO_UNCHECKED_LOOP inline void checked(const float* p, std::size_t n,
                                                               bool written = false) {
    if (n == 0) return;
    void* bad = __asan_region_is_poisoned(const_cast<float*>(p), n * sizeof(float));
    if (bad || p == nullptr || reinterpret_cast<std::uintptr_t>(p) % alignof(float) != 0) touch(p, bad, written);
}
#else
inline void checked(const float*, std::size_t, bool = false) {}
#endif

}  // namespace

bool kernelsCheckRangesWhole() { return MIRAVO_ADDRESS_SANITIZER; }

MIRAVO_UNCHECKED_LOOP
float dot(const float* a, const float* b, std::size_t n) {
    checked(a, n);
    checked(b, n);
    float s = 0.0f;
    MIRAVO_SIMD_REDUCTION(+ : s)
    for (std::size_t i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

MIRAVO_UNCHECKED_LOOP
float sum(const float* a, std::size_t n) {
    checked(a, n);
    float s = 0.0f;
    MIRAVO_SIMD_REDUCTION(+ : s)
    for (std::size_t i = 0; i < n; ++i) s += a[i];
    return s;
}

MIRAVO_UNCHECKED_LOOP
float sumOfSquares(const float* a, std::size_t n) {
    checked(a, n);
    float s = 0.0f;
    MIRAVO_SIMD_REDUCTION(+ : s)
    for (std::size_t i = 0; i < n; ++i) s += a[i] * a[i];
    return s;
}

MIRAVO_UNCHECKED_LOOP
void dotAndSumOfSquares(const float* a, const float* b, std::size_t n, float& dot, float& bSquares) {
    checked(a, n);
    checked(b, n);
    float d = 0.0f, s = 0.0f;
    MIRAVO_SIMD_REDUCTION(+ : d, s)
    for (std::size_t i = 0; i < n; ++i) {
        d += a[i] * b[i];
        s += b[i] * b[i];
    }
    dot = d;
    bSquares = s;
}

MIRAVO_UNCHECKED_LOOP
void dotAndSumsOfSquares(const float* a, const float* b, std::size_t n, float& dot, float& aSquares, float& bSquares) {
    checked(a, n);
    checked(b, n);
    float d = 0.0f, sa = 0.0f, sb = 0.0f;
    MIRAVO_SIMD_REDUCTION(+ : d, sa, sb)
    for (std::size_t i = 0; i < n; ++i) {
        d += a[i] * b[i];
        sa += a[i] * a[i];
        sb += b[i] * b[i];
    }
    dot = d;
    aSquares = sa;
    bSquares = sb;
}

MIRAVO_UNCHECKED_LOOP
double sumOfSquaresDouble(const float* a, std::size_t n) {
    checked(a, n);
    double s = 0.0;
    MIRAVO_SIMD_REDUCTION(+ : s)
    for (std::size_t i = 0; i < n; ++i) s += static_cast<double>(a[i]) * static_cast<double>(a[i]);
    return s;
}

float mean(const float* a, std::size_t n) {
    return n == 0 ? 0.0f : sum(a, n) / static_cast<float>(n);
}

float meanSquare(const float* a, std::size_t n) {
    return n == 0 ? 0.0f : sumOfSquares(a, n) / static_cast<float>(n);
}

float rootMeanSquare(const float* a, std::size_t n) { return std::sqrt(meanSquare(a, n)); }

MIRAVO_UNCHECKED_LOOP
float maxMagnitude(const float* a, std::size_t n) {
    checked(a, n);
    float m = 0.0f;
    MIRAVO_SIMD_REDUCTION(max : m)
    for (std::size_t i = 0; i < n; ++i) m = std::max(m, std::fabs(a[i]));
    return m;
}

MIRAVO_UNCHECKED_LOOP
MaxWithIndex maxWithIndex(const float* a, std::size_t n) {
    checked(a, n);
    // A vectorised maximum, then the first position that holds it: two short passes beat one
    // branchy scan that tracks the index.
    float m = -INFINITY;
    MIRAVO_SIMD_REDUCTION(max : m)
    for (std::size_t i = 0; i < n; ++i) m = a[i] > m ? a[i] : m;
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == m) return {m, i};
    }
    return {-INFINITY, 0};
}

MIRAVO_UNCHECKED_LOOP
void add(const float* a, const float* b, float* out, std::size_t n) {
    checked(a, n);
    checked(b, n);
    checked(out, n, true);
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

MIRAVO_UNCHECKED_LOOP
void subtract(const float* a, const float* b, float* out, std::size_t n) {
    checked(a, n);
    checked(b, n);
    checked(out, n, true);
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] - b[i];
}

MIRAVO_UNCHECKED_LOOP
void multiply(const float* a, const float* b, float* out, std::size_t n) {
    checked(a, n);
    checked(b, n);
    checked(out, n, true);
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

MIRAVO_UNCHECKED_LOOP
void scale(const float* a, float s, float* out, std::size_t n) {
    checked(a, n);
    checked(out, n, true);
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * s;
}

MIRAVO_UNCHECKED_LOOP
void addScalar(const float* a, float s, float* out, std::size_t n) {
    checked(a, n);
    checked(out, n, true);
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] + s;
}

MIRAVO_UNCHECKED_LOOP
void multiplyScalarAdd(const float* a, float s, const float* b, float* out, std::size_t n) {
    checked(a, n);
    checked(b, n);
    checked(out, n, true);
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * s + b[i];
}

MIRAVO_UNCHECKED_LOOP
void squaredMagnitudes(const float* re, const float* im, float* out, std::size_t n) {
    checked(re, n);
    checked(im, n);
    checked(out, n, true);
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = re[i] * re[i] + im[i] * im[i];
}

void clear(float* a, std::size_t n) {
    if (n > 0) std::memset(a, 0, n * sizeof(float));
}

void fill(float* a, float value, std::size_t n) {
    std::fill(a, a + n, value);
}

void matrixMultiply(const float* a, const float* b, float* c, std::size_t m, std::size_t n, std::size_t k) {
    if (m == 0 || n == 0) return;
    if (k == 0) {
        clear(c, m * n);
        return;
    }
    blas::library().cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(m), static_cast<int>(n),
                                static_cast<int>(k), 1.0f, a, static_cast<int>(k), b, static_cast<int>(n), 0.0f, c,
                                static_cast<int>(n));
}

}  // namespace platform
