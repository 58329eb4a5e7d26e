#include "platform/dsp/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dsp/BlasLibrary.h"

namespace platform {

float dot(const float* a, const float* b, std::size_t n) {
    float s = 0.0f;
#pragma omp simd reduction(+ : s)
    for (std::size_t i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

float sum(const float* a, std::size_t n) {
    float s = 0.0f;
#pragma omp simd reduction(+ : s)
    for (std::size_t i = 0; i < n; ++i) s += a[i];
    return s;
}

float sumOfSquares(const float* a, std::size_t n) {
    float s = 0.0f;
#pragma omp simd reduction(+ : s)
    for (std::size_t i = 0; i < n; ++i) s += a[i] * a[i];
    return s;
}

void dotAndSumOfSquares(const float* a, const float* b, std::size_t n, float& dot, float& bSquares) {
    float d = 0.0f, s = 0.0f;
#pragma omp simd reduction(+ : d, s)
    for (std::size_t i = 0; i < n; ++i) {
        d += a[i] * b[i];
        s += b[i] * b[i];
    }
    dot = d;
    bSquares = s;
}

void dotAndSumsOfSquares(const float* a, const float* b, std::size_t n, float& dot, float& aSquares, float& bSquares) {
    float d = 0.0f, sa = 0.0f, sb = 0.0f;
#pragma omp simd reduction(+ : d, sa, sb)
    for (std::size_t i = 0; i < n; ++i) {
        d += a[i] * b[i];
        sa += a[i] * a[i];
        sb += b[i] * b[i];
    }
    dot = d;
    aSquares = sa;
    bSquares = sb;
}

double sumOfSquaresDouble(const float* a, std::size_t n) {
    double s = 0.0;
#pragma omp simd reduction(+ : s)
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

float maxMagnitude(const float* a, std::size_t n) {
    float m = 0.0f;
#pragma omp simd reduction(max : m)
    for (std::size_t i = 0; i < n; ++i) m = std::max(m, std::fabs(a[i]));
    return m;
}

MaxWithIndex maxWithIndex(const float* a, std::size_t n) {
    // A vectorised maximum, then the first position that holds it: two short passes beat one
    // branchy scan that tracks the index.
    float m = -INFINITY;
#pragma omp simd reduction(max : m)
    for (std::size_t i = 0; i < n; ++i) m = a[i] > m ? a[i] : m;
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == m) return {m, i};
    }
    return {-INFINITY, 0};
}

void add(const float* a, const float* b, float* out, std::size_t n) {
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

void subtract(const float* a, const float* b, float* out, std::size_t n) {
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] - b[i];
}

void multiply(const float* a, const float* b, float* out, std::size_t n) {
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

void scale(const float* a, float s, float* out, std::size_t n) {
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * s;
}

void addScalar(const float* a, float s, float* out, std::size_t n) {
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] + s;
}

void multiplyScalarAdd(const float* a, float s, const float* b, float* out, std::size_t n) {
#pragma omp simd
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * s + b[i];
}

void squaredMagnitudes(const float* re, const float* im, float* out, std::size_t n) {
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
