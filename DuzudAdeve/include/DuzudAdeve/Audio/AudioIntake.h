#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform {
class Resampler;
struct PcmBlock;
}  // namespace platform

namespace DuzudAdeve {

// The way into a streaming model: blocks at whatever rate the device gives become one mono stream at
// the model's rate. One resampler serves the whole stream and keeps its filter between blocks, so a
// capture cut into 20-ms blocks gives the samples the same capture gives whole; converting each block
// on its own would put the filter's edges into every block. The resampler holds back its filter's
// delay until `finish()`. Not thread-safe: the owning session serialises its calls.
class AudioIntake {
public:
    // Rates outside this range are no audio rate (16 given for 16 kHz, or 1 Hz, would ask a block of
    // 20 ms to become millions of samples).
    static constexpr double lowestRate = 1000;
    static constexpr double highestRate = 768000;

    explicit AudioIntake(double targetRate);
    ~AudioIntake();
    AudioIntake(AudioIntake&&) noexcept;
    AudioIntake& operator=(AudioIntake&&) noexcept;

    double targetRate() const { return targetRate_; }

    // Throws AudioConverterError (invalidSampleRate) for a rate that is not finite or outside the range.
    static void checkRate(double rate);

    // The samples a whole stream of `samples` samples at `from` gives at `to`, filter drained.
    static std::int64_t outputLength(std::int64_t samples, double from, double to);

    // Appends what `samples` (at `sourceRate`; none: already at the target rate) give so far to `out`.
    // Empty input does nothing. A change of rate ends the previous rate's filter first, so no sample is
    // lost or reordered.
    void push(std::span<const float> samples, std::optional<double> sourceRate, std::vector<float>& out);
    // A block in any layout: its channels averaged, then as above at the block's own rate.
    void push(const platform::PcmBlock& block, std::vector<float>& out);
    // A block that must be answered at once (a caller that diarizes each block as it comes), at
    // `sourceRate`: converted with the stream's recent input before it, so its start has no filter edge,
    // and placed on the stream's own sample positions, so no rounding is lost from block to block; its
    // end is converted as if the stream ended there. A new rate, or `restart`, begins a new stream.
    void pushAtOnce(std::span<const float> samples, double sourceRate, bool restart, std::vector<float>& out);
    // The end of the stream: appends what the filter still holds. The next push starts a new filter.
    void finish(std::vector<float>& out);
    // Forgets the stream, and what the filter holds with it.
    void reset();

private:
    void close(std::vector<float>& out);

    double targetRate_;
    std::unique_ptr<platform::Resampler> resampler_;
    std::vector<float> mono_;
    // pushAtOnce's stream: its rate, the input samples taken so far and the latest of them.
    double onceRate_ = 0;
    std::int64_t onceInput_ = 0;
    std::vector<float> onceHistory_;
};

}  // namespace DuzudAdeve
