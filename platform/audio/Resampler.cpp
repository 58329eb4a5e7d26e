/*
 * Converts mono float audio from one sample rate to another through a libsoxr handle that lives as
 * long as the object. process() and finish() both go through run(), which feeds the input in
 * blocks and appends what comes out to the caller's vector. The handle carries filter state from
 * call to call, so blocks must arrive in order, and finish() comes last to bring out the delayed
 * tail.
 */
#include "platform/audio/Resampler.h"

#include "platform/audio/PcmBlock.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace platform {

Resampler::Resampler(double inputRate, double outputRate, Quality quality)
    : inputRate_(inputRate), outputRate_(outputRate) {
    // run() divides by the input rate and sizes its buffers from the ratio, so zero, infinite and
    // NaN rates have to stop here.
    if (!(std::isfinite(inputRate) && inputRate > 0 && std::isfinite(outputRate) && outputRate > 0))
        throw std::invalid_argument("sample rates must be positive");
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(quality == Quality::veryHigh ? SOXR_VHQ : SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // one thread: callers parallelise themselves
    soxr_ = soxr_create(inputRate, outputRate, 1, &error, &io, &q, &runtime);
    if (error || !soxr_) throw std::runtime_error(std::string("resampler unavailable: ") + (error ? error : "unknown"));
}

Resampler::~Resampler() {
    soxr_delete(static_cast<soxr_t>(soxr_));
}

void Resampler::run(const float* input, std::size_t count, std::vector<float>& out) {
    auto* soxr = static_cast<soxr_t>(soxr_);
    const double ratio = outputRate_ / inputRate_;
    // soxr grows its buffers a step at a time to hold what it is given, copying them at every step: a
    // whole recording at once costs many copies of a recording-sized buffer, blocks cost none.
    constexpr std::size_t block = std::size_t{1} << 16;
    std::size_t consumed = 0;
    for (;;) {
        // A flush passes count 0, so remaining is 0, room is 1024, and the loop drains the tail in
        // steps of up to 1024 samples.
        const std::size_t remaining = std::min(count - consumed, block);
        // The extra 1024 leaves space for output held back from earlier blocks. At 48000 to 16000
        // a full block of 65536 gives ceil(21845.33) + 1024 = 22870.
        const std::size_t room = static_cast<std::size_t>(std::ceil(static_cast<double>(remaining) * ratio)) + 1024;
        const std::size_t base = out.size();
        out.resize(base + room);
        std::size_t used = 0, produced = 0;
        // A null input is how libsoxr is told that the signal has ended.
        const soxr_error_t error = soxr_process(soxr, input ? input + consumed : nullptr, input ? remaining : 0, &used,
                                                out.data() + base, room, &produced);
        // Trimmed before the error check, so on a throw the vector holds no unwritten padding.
        out.resize(base + produced);
        if (error) throw std::runtime_error(std::string("resampling failed: ") + error);
        consumed += used;
        // Input fully taken and the output buffer was not filled: nothing more is waiting.
        if ((input == nullptr || consumed >= count) && produced < room) return;
    }
}

void Resampler::process(std::span<const float> input, std::vector<float>& out) {
    // An empty span may have a null data pointer, which run() would take for the end of the
    // signal.
    if (input.empty()) return;
    run(input.data(), input.size(), out);
}

void Resampler::finish(std::vector<float>& out) {
    run(nullptr, 0, out);
}

std::vector<float> Resampler::resample(std::span<const float> input, double inputRate, double outputRate,
                                       Quality quality) {
    std::vector<float> out;
    if (input.empty()) return out;
    out.reserve(static_cast<std::size_t>(std::ceil(static_cast<double>(input.size()) * outputRate / inputRate)) + 16);
    Resampler resampler(inputRate, outputRate, quality);
    resampler.process(input, out);
    resampler.finish(out);
    return out;
}

void appendMonoConverted(const PcmBlock& block, Resampler* resampler, std::vector<float>& scratch,
                         std::vector<float>& out) {
    if (!resampler) {
        block.appendMonoMix(out);
        return;
    }
    scratch.clear();
    block.appendMonoMix(scratch);
    // The filter's tail stays in the resampler; the caller gets it with finish() after the last
    // block.
    resampler->process(scratch, out);
}

}  // namespace platform
