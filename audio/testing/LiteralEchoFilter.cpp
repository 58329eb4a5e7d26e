/*
 * Predicts the echo of the reference in each microphone sample with one normalised LMS filter and
 * returns what is left over. Window, prediction, running powers and weight update follow in that
 * order, and the state carries over, so a stretch may be split across calls.
 */
#include "audio/testing/LiteralEchoFilter.h"

namespace LorvanAudio::testing {

float LiteralEchoFilter::step(float m, float x) {
    history[std::size_t(cursor_)] = x;
    // Storing each sample twice, taps_ apart, gives an unbroken window from cursor_ on, oldest
    // first: with 4 taps and x at 0 and 4, it covers 1 to 4.
    history[std::size_t(cursor_ + taps_)] = x;
    cursor_ = (cursor_ + 1) % taps_;
    const float* window = &history[std::size_t(cursor_)];
    float y = 0, e = 0;
    for (int k = 0; k < taps_; ++k) {
        y += window[k] * weights[std::size_t(k)];
        e += window[k] * window[k];
    }
    const float err = m - y;
    microphonePower_ += (m * m - microphonePower_) * 0.003125f;
    referencePower_ += (x * x - referencePower_) * 0.003125f;
    errorPower_ += (err * err - errorPower_) * 0.003125f;
    const bool active = 0.00001f < referencePower_;
    if (active && (!converged_ || errorPower_ < microphonePower_ * 0.5f)) {
        const float step = err * mu_ / (e + regularisation_);
        for (int k = 0; k < taps_; ++k) weights[std::size_t(k)] += step * window[k];
    }
    if (active) {
        if (!converged_) {
            converged_ = errorPower_ < 0.25f * microphonePower_;
            lost_ = 0;
        } else if (errorPower_ > 0.9f * microphonePower_) {
            // Inactive samples neither add to this count nor clear it.
            if (++lost_ > 32000) converged_ = false, lost_ = 0;
        } else {
            lost_ = 0;
        }
    }
    return err;
}

std::vector<float> LiteralEchoFilter::process(std::span<const float> microphone, std::span<const float> reference) {
    std::vector<float> output(microphone.size());
    // The reference must be at least as long as the microphone stretch.
    for (std::size_t i = 0; i < microphone.size(); ++i) output[i] = step(microphone[i], reference[i]);
    return output;
}

}  // namespace LorvanAudio::testing
