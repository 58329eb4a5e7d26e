#include "platform/dsp/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "platform/dsp/BlasLibrary.h"

#define MIRAVO_PRAGMA(text) _Pragma(#text)

// Under the sanitizers every element of these loops took checks of its own (its shadow memory, null,
// alignment, the pointer's overflow), about thirty instructions an element, which also kept the loops from
// vectorising: a third of a long speaker test's time. There each range is checked whole before its loop
// (checked below), and the loop runs unchecked. The element-wise loops vectorise, which gives the same
// figures; the reductions add in order, as the checked loops did, so the sanitizer build's sums stay the
// same to the bit. Other builds are unchanged.
#if defined(__SANITIZE_ADDRESS__)
#define MIRAVO_UNCHECKED_LOOP __attribute__((no_sanitize("address", "undefined")))
#define MIRAVO_SIMD_REDUCTION(...)
#else
#define MIRAVO_UNCHECKED_LOOP
#define MIRAVO_SIMD_REDUCTION(...) MIRAVO_PRAGMA(omp simd reduction(__VA_ARGS__))
#endif

namespace platform {

namespace {

// The n floats from p, as the loop over them will touch them: the ends with every check of the build
// (null, alignment, their shadow), the whole range against AddressSanitizer's shadow, a bad byte reported
// as the access it is.
#if defined(__SANITIZE_ADDRESS__)
[[gnu::noinline]] void checked(const float* p, std::size_t n) {
    if (n == 0) return;
    [[maybe_unused]] volatile float ends = p[0] + p[n - 1];
    if (void* bad = __asan_region_is_poisoned(const_cast<float*>(p), n * sizeof(float))) {
        [[maybe_unused]] volatile char byte = *static_cast<const char*>(bad);
    }
}
#else
inline void checked(const float*, std::size_t) {}
#endif

}  // namespace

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
    checked(out, n);
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

MIRAVO_UNCHECKED_LOOP
void subtract(const float* a, const float* b, float* out, std::size_t n) {
    checked(a, n);
    checked(b, n);
    checked(out, n);
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] - b[i];
}

MIRAVO_UNCHECKED_LOOP
void multiply(const float* a, const float* b, float* out, std::size_t n) {
    checked(a, n);
    checked(b, n);
    checked(out, n);
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

MIRAVO_UNCHECKED_LOOP
void scale(const float* a, float s, float* out, std::size_t n) {
    checked(a, n);
    checked(out, n);
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * s;
}

MIRAVO_UNCHECKED_LOOP
void addScalar(const float* a, float s, float* out, std::size_t n) {
    checked(a, n);
    checked(out, n);
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] + s;
}

MIRAVO_UNCHECKED_LOOP
void multiplyScalarAdd(const float* a, float s, const float* b, float* out, std::size_t n) {
    checked(a, n);
    checked(b, n);
    checked(out, n);
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * s + b[i];
}

MIRAVO_UNCHECKED_LOOP
void squaredMagnitudes(const float* re, const float* im, float* out, std::size_t n) {
    checked(re, n);
    checked(im, n);
    checked(out, n);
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
