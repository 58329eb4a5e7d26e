/*
 * Puts a packed layout over two kiss_fftr plans, one for each direction. The constructor makes
 * both plans and sizes one buffer of bins. Every transform overwrites that buffer, so calls on one
 * instance must not overlap, even to different methods.
 */
#include "platform/dsp/RealFFT.h"

#include <kiss_fftr.h>

#include <stdexcept>
#include <string>

namespace platform {

struct RealFFT::Impl {
    kiss_fftr_cfg forwardCfg = nullptr;
    kiss_fftr_cfg inverseCfg = nullptr;
    std::vector<kiss_fft_cpx> bins;  // n/2 + 1 unpacked bins

    // Runs too when the RealFFT constructor throws, as impl_ is built by then; freeing a null plan
    // does nothing.
    ~Impl() {
        kiss_fftr_free(forwardCfg);
        kiss_fftr_free(inverseCfg);
    }
};

RealFFT::RealFFT(std::size_t n) : n_(n), impl_(std::make_unique<Impl>()) {
    if (n < 2 || n % 2 != 0)
        throw std::invalid_argument("real FFT length must be even and at least 2, got " + std::to_string(n));
    impl_->forwardCfg = kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr);
    impl_->inverseCfg = kiss_fftr_alloc(static_cast<int>(n), 1, nullptr, nullptr);
    if (!impl_->forwardCfg || !impl_->inverseCfg)
        throw std::invalid_argument("real FFT of length " + std::to_string(n) + " is not available");
    impl_->bins.resize(n / 2 + 1);
}

RealFFT::~RealFFT() = default;

void RealFFT::forward(const float* in, float* re, float* im) {
    kiss_fftr(impl_->forwardCfg, in, impl_->bins.data());
    const std::size_t half = n_ / 2;
    const kiss_fft_cpx* b = impl_->bins.data();
    re[0] = 2.0f * b[0].r;
    // Real input leaves the DC and Nyquist bins without an imaginary part, so im[0] is free: with
    // n = 4, {1, 0, 0, 0} gives re {2, 2} and im {2, 0}.
    im[0] = 2.0f * b[half].r;
    for (std::size_t k = 1; k < half; ++k) {
        re[k] = 2.0f * b[k].r;
        im[k] = 2.0f * b[k].i;
    }
}

void RealFFT::inverse(const float* re, const float* im, float* out) {
    const std::size_t half = n_ / 2;
    kiss_fft_cpx* b = impl_->bins.data();
    // Unpacks into the scratch bins, leaving the caller's arrays untouched; forward's factor 2
    // stays in.
    b[0] = {re[0], 0.0f};
    b[half] = {im[0], 0.0f};
    for (std::size_t k = 1; k < half; ++k) b[k] = {re[k], im[k]};
    // kiss_fftri computes the unnormalised inverse sum, which is the packed inverse's convention.
    kiss_fftri(impl_->inverseCfg, b, out);
}

void RealFFT::powerSpectrum(const float* in, float* power) {
    kiss_fftr(impl_->forwardCfg, in, impl_->bins.data());
    const kiss_fft_cpx* b = impl_->bins.data();
    const std::size_t count = n_ / 2 + 1;
    for (std::size_t k = 0; k < count; ++k) power[k] = b[k].r * b[k].r + b[k].i * b[k].i;
}

}  // namespace platform
