#pragma once
#include <cstddef>

// Vector arithmetic for signal code. The loops live in VectorOps.cpp, compiled with OpenMP SIMD
// pragmas so GCC vectorises reductions too; callers pass raw spans so the hot paths allocate nothing.
// Output buffers may alias an input exactly (in place), never partially.
namespace platform {

float dot(const float* a, const float* b, std::size_t n);
float sum(const float* a, std::size_t n);
float sumOfSquares(const float* a, std::size_t n);
double sumOfSquaresDouble(const float* a, std::size_t n);  // accumulated in 64-bit
// a · b and b · b in one pass over both (a cosine against a query whose own sum is known).
void dotAndSumOfSquares(const float* a, const float* b, std::size_t n, float& dot, float& bSquares);
// a · b, a · a and b · b in one pass (a cosine).
void dotAndSumsOfSquares(const float* a, const float* b, std::size_t n, float& dot, float& aSquares, float& bSquares);
float mean(const float* a, std::size_t n);                 // 0 for n = 0
float meanSquare(const float* a, std::size_t n);           // 0 for n = 0
float rootMeanSquare(const float* a, std::size_t n);       // 0 for n = 0
float maxMagnitude(const float* a, std::size_t n);         // 0 for n = 0

// The largest value and the index of its first occurrence (a greedy decoder's choice over scores).
// NaN never wins; with n = 0, or only NaN, the index is 0 and the value negative infinity.
struct MaxWithIndex {
    float value;
    std::size_t index;
};
MaxWithIndex maxWithIndex(const float* a, std::size_t n);

void add(const float* a, const float* b, float* out, std::size_t n);                         // a + b
void subtract(const float* a, const float* b, float* out, std::size_t n);                    // a − b
void multiply(const float* a, const float* b, float* out, std::size_t n);                    // a · b
void scale(const float* a, float s, float* out, std::size_t n);                              // a · s
void addScalar(const float* a, float s, float* out, std::size_t n);                          // a + s
void multiplyScalarAdd(const float* a, float s, const float* b, float* out, std::size_t n);  // a·s + b
void squaredMagnitudes(const float* re, const float* im, float* out, std::size_t n);         // re² + im²
void clear(float* a, std::size_t n);
void fill(float* a, float value, std::size_t n);

// Whether the kernels above check each range whole and then loop without checks of each element: the
// AddressSanitizer build, where those checks took most of their time. Elsewhere they are plain loops.
bool kernelsCheckRangesWhole();

// Row-major single-precision matrix product C (m × n) = A (m × k) · B (k × n), through OpenBLAS.
void matrixMultiply(const float* a, const float* b, float* c, std::size_t m, std::size_t n, std::size_t k);

}  // namespace platform
