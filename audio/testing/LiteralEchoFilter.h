#pragma once
#include <cstddef>
#include <span>
#include <vector>

namespace LorvanAudio::testing {

// The filter update as it was first written down, transcribed literally: one filter that adapts
// whenever the far end is active and, once converged, only while its error stays under half the
// microphone. The yardstick the canceller's adapting filter is held to wherever the far end talks alone.
class LiteralEchoFilter {
public:
    explicit LiteralEchoFilter(int taps, float mu = 0.5f)
        : weights(std::size_t(taps), 0.0f),
          history(2 * std::size_t(taps), 0.0f),
          taps_(taps),
          mu_(mu),
          regularisation_(float(taps) * 0.0001f) {}

    float step(float m, float x);
    // The output of a whole stretch, sample by sample.
    std::vector<float> process(std::span<const float> microphone, std::span<const float> reference);

    std::vector<float> weights, history;

private:
    int taps_, cursor_ = 0;
    float mu_;
    float regularisation_;
    float microphonePower_ = 0, referencePower_ = 0, errorPower_ = 0;
    bool converged_ = false;
    int lost_ = 0;
};

}  // namespace LorvanAudio::testing
