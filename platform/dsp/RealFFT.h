#pragma once
#include <cstddef>
#include <memory>
#include <vector>

namespace platform {

// Real FFT with the packed split-complex conventions the signal code was written against:
//  - forward: n real samples -> n/2 complex values; value 0 holds DC in its real part and the
//    Nyquist coefficient (bin n/2) in its imaginary part; values 1 … n/2-1 are bins 1 … n/2-1.
//    Every coefficient is TWICE the plain DFT X[k] = Σ x[t]·e^(−2πikt/n).
//  - inverse: packed values -> n real samples, the unnormalised sum Σ_k Y[k]·e^(+2πikt/n) over the
//    full Hermitian spectrum (n times the inverse DFT). forward then inverse therefore scales by 2n.
// The length must be even and at least 2. An instance keeps scratch space: one transform at a time.
class RealFFT {
public:
    explicit RealFFT(std::size_t n);  // throws std::invalid_argument for odd or tiny n
    ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    std::size_t size() const { return n_; }

    // in: n samples. re, im: n/2 values each (packed form above).
    void forward(const float* in, float* re, float* im);
    // re, im: n/2 packed values. out: n samples.
    void inverse(const float* re, const float* im, float* out);

    // The plain DFT power |X[k]|² for k = 0 … n/2 (n/2 + 1 values) of n real samples: the packed
    // forward result with its factor 2 removed and the Nyquist value moved to its own bin.
    void powerSpectrum(const float* in, float* power);

private:
    struct Impl;
    std::size_t n_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
