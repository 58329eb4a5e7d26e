/*
 * Checks the transforms, windows and vector kernels against slow references worked out beside them
 * in double precision, or against values that follow by hand from the formulas. Inputs come from
 * seeded generators, so a failure repeats with the same numbers. Further tests pin behaviour that
 * no result shows: which builds check ranges whole, that an overrun stops the sanitizer build, and
 * when OpenBLAS enters the process. Those that must crash or need a fresh process run their body
 * in a child through death tests, so the remaining tests go on unharmed.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/dsp/DCT.h"
#include "platform/dsp/RealFFT.h"
#include "platform/dsp/VectorOps.h"
#include "platform/dsp/Windows.h"
#include "platform/foundation/Sanitizers.h"

using namespace platform;

namespace {

// The same length and seed give the same signal on each run; values lie in [-1, 1), which later
// tests rely on when they plant a larger maximum.
std::vector<float> randomSignal(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (auto& v : x) v = d(rng);
    return x;
}

// The plain DFT in double precision: the independent reference for every scaling convention.
std::vector<std::complex<double>> naiveDFT(const std::vector<float>& x) {
    const std::size_t n = x.size();
    // A real signal's bins above n / 2 mirror those below as conjugates, so n / 2 + 1 bins say
    // everything: 5 for n = 8.
    std::vector<std::complex<double>> out(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> s = 0;
        // The product k * t is formed in integers and so is exact before it enters the angle.
        for (std::size_t t = 0; t < n; ++t)
            s += static_cast<double>(x[t]) * std::polar(1.0, -2.0 * std::numbers::pi * double(k * t) / double(n));
        out[k] = s;
    }
    return out;
}

}  // namespace

TEST(RealFFT, ForwardIsTwiceTheDFTWithNyquistPackedBesideDC) {
    // 400 = 16 · 25 is not a power of two, so the scaling is also checked for a length with other
    // factors.
    for (std::size_t n : {8u, 512u, 400u}) {
        SCOPED_TRACE(n);
        const auto x = randomSignal(n, static_cast<unsigned>(n));
        const auto X = naiveDFT(x);
        RealFFT fft(n);
        std::vector<float> re(n / 2), im(n / 2);
        fft.forward(x.data(), re.data(), im.data());
        // Rounding error grows with the length and so does the tolerance: 0.0008 for 8 samples,
        // 0.0512 for 512.
        const double tol = 1e-4 * static_cast<double>(n);
        EXPECT_NEAR(re[0], 2 * X[0].real(), tol);
        // The DC and Nyquist bins of a real signal have no imaginary part. That leaves im[0] free
        // for Nyquist, and n / 2 slots hold n / 2 + 1 bins.
        EXPECT_NEAR(im[0], 2 * X[n / 2].real(), tol);
        // Starts at 1 because slot 0 holds two separate real bins, not one complex bin.
        for (std::size_t k = 1; k < n / 2; ++k) {
            EXPECT_NEAR(re[k], 2 * X[k].real(), tol) << k;
            EXPECT_NEAR(im[k], 2 * X[k].imag(), tol) << k;
        }
    }
}

TEST(RealFFT, InverseOfForwardScalesByTwiceTheLength) {
    const std::size_t n = 512;
    const auto x = randomSignal(n, 7);
    RealFFT fft(n);
    std::vector<float> re(n / 2), im(n / 2), back(n);
    fft.forward(x.data(), re.data(), im.data());
    fft.inverse(re.data(), im.data(), back.data());
    // The forward pass contributes a factor of 2 and the unnormalised inverse a factor of n, so
    // 512 samples come back 1024 times too large; a caller has to divide by 2n.
    for (std::size_t t = 0; t < n; ++t) EXPECT_NEAR(back[t] / (2.0f * n), x[t], 1e-5f) << t;
}

TEST(RealFFT, PowerSpectrumIsTheUnscaledDFTPowerIncludingNyquist) {
    const std::size_t n = 512;
    const auto x = randomSignal(n, 11);
    const auto X = naiveDFT(x);
    RealFFT fft(n);
    // One value more than forward() writes to each array (257 against 256), as Nyquist has its own
    // slot here.
    std::vector<float> power(n / 2 + 1);
    fft.powerSpectrum(x.data(), power.data());
    // The tolerance is relative for powers above 1 and absolute below, so that nearly empty bins
    // are not held to an impossible precision.
    for (std::size_t k = 0; k <= n / 2; ++k)
        EXPECT_NEAR(power[k], std::norm(X[k]), 1e-3 * std::max(1.0, std::norm(X[k]))) << k;
}

TEST(RealFFT, RejectsOddAndTinyLengths) {
    EXPECT_THROW(RealFFT(0), std::invalid_argument);
    // Odd lengths are refused as well as 0, since the packed layout needs a bin at exactly n / 2.
    EXPECT_THROW(RealFFT(1), std::invalid_argument);
    EXPECT_THROW(RealFFT(511), std::invalid_argument);
}

TEST(DCT, MatchesTheUnnormalisedTypeTwoSum) {
    const std::size_t n = 32;
    const auto x = randomSignal(n, 3);
    DCT dct(n);
    const auto c = dct.transform(x);
    for (std::size_t k = 0; k < n; ++k) {
        double s = 0;
        // The half-sample shift t + 0.5 is what makes this the type two transform; no factor is
        // applied to the sum, not even for k = 0.
        for (std::size_t t = 0; t < n; ++t) s += x[t] * std::cos(std::numbers::pi * double(k) * (t + 0.5) / double(n));
        EXPECT_NEAR(c[k], s, 1e-4) << k;
    }
    // The vector overload compares the input's size with the transform's: 31 values do not fit 32.
    EXPECT_THROW(dct.transform(std::vector<float>(31)), std::invalid_argument);
    // The first coefficients alone (what the voice features keep) leave the rest untouched.
    std::vector<float> first(n, -1.0f);
    // The -1 fill marks slots that were not written. Equality is exact, so asking for 14
    // coefficients must give the very same floats as asking for all 32.
    dct.transform(x.data(), first.data(), 14);
    for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(first[k], k < 14 ? c[k] : -1.0f) << k;
}

TEST(Windows, HannShapesAndNormalisation) {
    const auto sym = hannWindow(400, WindowSymmetry::symmetric);
    EXPECT_FLOAT_EQ(sym.front(), 0.0f);
    EXPECT_NEAR(sym.back(), 0.0f, 1e-7f);
    const auto per = hannWindow(400, WindowSymmetry::periodic);
    EXPECT_FLOAT_EQ(per.front(), 0.0f);
    // The periodic window stops one step short of the closing zero, so its last value is small but
    // positive.
    EXPECT_GT(per.back(), 0.0f);
    // Index 200 of 400 is phase π, where 0.5 · (1 − (−1)) = 1.
    EXPECT_NEAR(per[200], 1.0f, 1e-7f);
    const auto norm = hannWindow(400, WindowSymmetry::periodic, true);
    // The mean of (0.5 · (1 − cos))² over a full period is 0.25 · 1.5 = 3/8; the gain √(8/3)
    // enters squared and brings it to 1.
    EXPECT_NEAR(meanSquare(norm.data(), norm.size()), 1.0f, 1e-5f);
    EXPECT_EQ(hannWindow(1, WindowSymmetry::symmetric), std::vector<float>{1.0f});
    EXPECT_TRUE(hannWindow(0, WindowSymmetry::periodic).empty());
    const auto ham = hammingWindow(5, WindowSymmetry::symmetric);
    // The ends are 0.54 − 0.46 = 0.08, not 0; the middle of 5 points is phase π and gives 0.54 +
    // 0.46 = 1.
    EXPECT_NEAR(ham[0], 0.08f, 1e-6f);
    EXPECT_NEAR(ham[2], 1.0f, 1e-6f);
}

TEST(VectorOps, ArithmeticAndReductionsOverOddLengths) {
    // 37 elements: exercises the vector body and the scalar remainder.
    const std::size_t n = 37;
    const auto a = randomSignal(n, 1), b = randomSignal(n, 2);
    // References accumulate in double, so their own rounding stays far below the tolerances used
    // for the float kernels.
    double dotRef = 0, sumRef = 0, sqRef = 0, maxRef = 0;
    for (std::size_t i = 0; i < n; ++i) {
        dotRef += double(a[i]) * double(b[i]);
        sumRef += a[i];
        sqRef += double(a[i]) * double(a[i]);
        maxRef = std::max(maxRef, double(std::fabs(a[i])));
    }
    EXPECT_NEAR(dot(a.data(), b.data(), n), dotRef, 1e-5);
    EXPECT_NEAR(sum(a.data(), n), sumRef, 1e-5);
    EXPECT_NEAR(sumOfSquares(a.data(), n), sqRef, 1e-5);
    // The tighter bound is the point: 37 squares add up to roughly 12, where neighbouring floats
    // are about 1e-6 apart, so a 32-bit accumulator could not be relied on to meet 1e-9.
    EXPECT_NEAR(sumOfSquaresDouble(a.data(), n), sqRef, 1e-9);
    float fusedDot = 0, aSquares = 0, bSquares = 0;
    dotAndSumsOfSquares(a.data(), b.data(), n, fusedDot, aSquares, bSquares);
    EXPECT_NEAR(fusedDot, dotRef, 1e-5);
    EXPECT_NEAR(aSquares, sqRef, 1e-5);
    EXPECT_FLOAT_EQ(bSquares, sumOfSquares(b.data(), n));
    // The operands are swapped, so the squares returned are those of a and can be held against
    // sqRef.
    dotAndSumOfSquares(b.data(), a.data(), n, fusedDot, bSquares);
    EXPECT_NEAR(fusedDot, dotRef, 1e-5);
    EXPECT_NEAR(bSquares, sqRef, 1e-5);
    EXPECT_NEAR(mean(a.data(), n), sumRef / n, 1e-6);
    EXPECT_NEAR(meanSquare(a.data(), n), sqRef / n, 1e-6);
    EXPECT_FLOAT_EQ(maxMagnitude(a.data(), n), static_cast<float>(maxRef));
    EXPECT_EQ(mean(a.data(), 0), 0.0f);
    EXPECT_EQ(meanSquare(a.data(), 0), 0.0f);
    EXPECT_NEAR(rootMeanSquare(a.data(), n), std::sqrt(sqRef / n), 1e-6);
    EXPECT_EQ(rootMeanSquare(a.data(), 0), 0.0f);

    std::vector<float> out(n);
    add(a.data(), b.data(), out.data(), n);
    // Element 36 is the last one and falls behind the final whole vector for widths of 4, 8 and
    // 16, so it shows that the remainder is processed too.
    EXPECT_FLOAT_EQ(out[36], a[36] + b[36]);
    subtract(a.data(), b.data(), out.data(), n);
    EXPECT_FLOAT_EQ(out[36], a[36] - b[36]);
    multiply(a.data(), b.data(), out.data(), n);
    EXPECT_FLOAT_EQ(out[36], a[36] * b[36]);
    multiplyScalarAdd(a.data(), 3.0f, b.data(), out.data(), n);
    EXPECT_FLOAT_EQ(out[36], a[36] * 3.0f + b[36]);
    squaredMagnitudes(a.data(), b.data(), out.data(), n);
    EXPECT_FLOAT_EQ(out[36], a[36] * a[36] + b[36] * b[36]);
    // From here on input and output are the same buffer, the one form of overlap the kernels
    // allow.
    out = a;
    scale(out.data(), 2.0f, out.data(), n);  // in place
    addScalar(out.data(), 1.0f, out.data(), n);
    EXPECT_FLOAT_EQ(out[5], a[5] * 2.0f + 1.0f);
    fill(out.data(), 4.0f, n);
    EXPECT_EQ(out[36], 4.0f);
    clear(out.data(), n);
    EXPECT_EQ(out[36], 0.0f);
}

// The sanitizer build must run the kernels' unchecked loops, or its speaker tests take a third longer; and
// no other build may. Asked of the running program, whose AddressSanitizer runtime is there or not, rather
// than of the preprocessor, so that a detection that goes wrong shows here.
TEST(VectorOps, TheKernelsCheckRangesWholeExactlyUnderAddressSanitizer) {
    // The lookup covers the libraries loaded with the program, so null means that no such runtime
    // is present.
    const bool addressSanitizerRuns = dlsym(RTLD_DEFAULT, "__asan_region_is_poisoned") != nullptr;
    EXPECT_EQ(kernelsCheckRangesWhole(), addressSanitizerRuns);
}

#if MIRAVO_ADDRESS_SANITIZER
// The sanitizer build checks each range whole before a loop runs unchecked over it: a length one past the
// buffer is still an overflow reported at its kernel, as the read or the write it is, and a misaligned
// start is still reported.
TEST(VectorOps, ARangePastItsBufferIsReportedUnderTheSanitizers) {
    // The kernels are told 40 elements while one buffer has 39, so just the last float lies
    // outside.
    const auto a = randomSignal(40, 3);
    std::vector<float> shorter(39), out(40);
    EXPECT_DEATH(dot(a.data(), shorter.data(), a.size()), "heap-buffer-overflow.*\n.*READ of size");
    EXPECT_DEATH(sumOfSquares(shorter.data(), a.size()), "heap-buffer-overflow.*\n.*READ of size");
    EXPECT_DEATH(multiply(a.data(), a.data(), shorter.data(), a.size()), "heap-buffer-overflow.*\n.*WRITE of size");
    EXPECT_DEATH(squaredMagnitudes(a.data(), shorter.data(), out.data(), a.size()), "heap-buffer-overflow");
    // One spare element keeps the shifted range inside the buffer: 40 floats from byte 1 end at
    // byte 161 of 164. Alignment is then the only thing wrong.
    const std::vector<float> later = randomSignal(41, 4);
    const auto* misaligned = reinterpret_cast<const float*>(reinterpret_cast<const char*>(later.data()) + 1);
    EXPECT_DEATH(dot(misaligned, a.data(), a.size()), "misaligned address");
    // A range that ends exactly at its buffer's end must pass, or the whole-range check would be
    // off by one.
    multiply(a.data(), a.data(), out.data(), out.size());
    EXPECT_FLOAT_EQ(out[39], a[39] * a[39]);
}
#endif

TEST(VectorOps, MatrixMultiplyIsRowMajor) {
    // [1 2 3; 4 5 6] · [1 0; 0 1; 1 1] = [4 5; 10 11]
    const std::vector<float> a{1, 2, 3, 4, 5, 6}, b{1, 0, 0, 1, 1, 1};
    // Starting from -1 shows that the product overwrites C and does not add to it.
    std::vector<float> c(4, -1.0f);
    matrixMultiply(a.data(), b.data(), c.data(), 2, 2, 3);
    EXPECT_EQ(c, (std::vector<float>{4, 5, 10, 11}));
    // With an inner size of 0 each entry is an empty sum, so C must still be written with zeros
    // and not left as it was.
    matrixMultiply(a.data(), b.data(), c.data(), 2, 2, 0);
    EXPECT_EQ(c, (std::vector<float>(4, 0.0f)));
}

// Loading OpenBLAS starts its spinning worker threads: a program that multiplies no matrix must not load it.
TEST(VectorOps, OpenBlasIsLoadedOnlyByTheFirstProduct) {
    const auto loaded = [] {
        // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking does
        // not load it. The handle counts as a reference and is closed again.
        void* handle = dlopen("libopenblas.so.0", RTLD_LAZY | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    };
    // Another test of this program may have multiplied already: the check runs in a fresh copy of the
    // program that runs this test alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The order matters: once something has loaded the library, later steps can no longer tell who
    // did, so the product comes last. Failures are returned as text because the lambda runs in the
    // child, whose assertions would not reach the parent.
    const auto check = [&] {
        if (loaded()) return "OpenBLAS was loaded before any product (is it linked?)";
        std::vector<float> a(4, 1.0f), c(4);
        fill(a.data(), 2.0f, a.size());
        if (loaded()) return "vector arithmetic loaded OpenBLAS";
        matrixMultiply(a.data(), a.data(), c.data(), 2, 2, 2);
        if (!loaded()) return "a matrix product did not load OpenBLAS";
        // Each entry is 2 · 2 + 2 · 2 = 8, so the library was used and not merely loaded.
        if (c != std::vector<float>(4, 8.0f)) return "the product is wrong";
        return "";
    };
    // The child must exit with 0 and print nothing; a failure's text goes to stderr, where the
    // parent shows it. _Exit skips exit handlers and static destructors, which could otherwise
    // change the outcome.
    EXPECT_EXIT(
        {
            const std::string failure = check();
            std::fputs(failure.c_str(), stderr);
            std::_Exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
}

TEST(VectorOps, MaxWithIndexTakesTheFirstMaximumAndNeverNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> values;
        float value;
        std::size_t index;
    };
    const Case cases[] = {
        {{1, 3, 2, 3}, 3, 1},                 // ties: the first wins
        {{nan, -5, nan, -4}, -4, 3},          // NaN never wins
        {{-INFINITY, -INFINITY}, -INFINITY, 0},
        {{nan, nan}, -INFINITY, 0},
        {{}, -INFINITY, 0},
    };
    for (const auto& c : cases) {
        const auto found = maxWithIndex(c.values.data(), c.values.size());
        EXPECT_EQ(found.index, c.index);
        EXPECT_EQ(found.value, c.value);
    }
    // A long row, as a transducer's scores are, with the maximum in the vectorised body and a tie later.
    std::vector<float> row = randomSignal(1025, 3);
    // 2 lies above the random range, so these two are the maxima; 1025 elements also leave one
    // behind the last whole vector.
    row[517] = 2.0f;
    row[1000] = 2.0f;
    const auto found = maxWithIndex(row.data(), row.size());
    EXPECT_EQ(found.index, 517u);
    EXPECT_EQ(found.value, 2.0f);
}
