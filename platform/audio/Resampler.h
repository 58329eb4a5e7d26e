#pragma once
#include <cstddef>
#include <span>
#include <vector>

namespace platform {

struct PcmBlock;

// Band-limited sample-rate conversion of mono 32-bit float audio over libsoxr. Streaming: feed
// blocks with process() and call finish() once to drain the filter's delay; or convert a whole
// signal with resample().
class Resampler {
public:
    enum class Quality { high, veryHigh };

    // Throws std::invalid_argument for non-positive or non-finite rates, std::runtime_error when
    // libsoxr refuses the conversion.
    Resampler(double inputRate, double outputRate, Quality quality = Quality::veryHigh);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    double inputRate() const { return inputRate_; }
    double outputRate() const { return outputRate_; }

    // Appends the output the block produces so far to `out`.
    void process(std::span<const float> input, std::vector<float>& out);
    // Appends the remaining output; the resampler takes no more input afterwards.
    void finish(std::vector<float>& out);

    static std::vector<float> resample(std::span<const float> input, double inputRate, double outputRate,
                                       Quality quality = Quality::veryHigh);

private:
    void run(const float* input, std::size_t count, std::vector<float>& out);

    double inputRate_;
    double outputRate_;
    void* soxr_ = nullptr;
};

// Mixes `block` to mono and appends it to `out`, through `resampler` when there is one; `scratch` keeps
// the mono mix between calls, so a block-by-block conversion allocates once.
void appendMonoConverted(const PcmBlock& block, Resampler* resampler, std::vector<float>& scratch,
                         std::vector<float>& out);

}  // namespace platform
