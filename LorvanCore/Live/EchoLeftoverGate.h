#pragma once
#include <optional>
#include <span>
#include <vector>

namespace LorvanCore {

// Tells a microphone segment that is only the faint copy the echo canceller left of the call: quieter
// than the user's own speech while the call is audible, or with a loudness contour that follows the
// call's. A plain value the live transcriber keeps; levels are RMS of full-scale float samples.
class EchoLeftoverGate {
public:
    static constexpr float farEndActiveRMS = 0.003f;
    static constexpr float ratio = 0.25f;
    static constexpr float fallbackRMS = 0.006f;
    static constexpr double followingCorrelation = 0.5;

    // The median of the learned levels (the upper middle for an even count), from two levels on.
    std::optional<float> userLevel() const;
    // Level test; while the call is silent it learns the microphone level when `learn` is set.
    bool isLeftover(float microphone, float farEnd, bool learn);
    const std::vector<float>& levels() const { return levels_; }

    // Contour test over the same span of both tracks (16 kHz mono).
    static bool followsFarEnd(std::span<const float> microphone, std::span<const float> farEnd);
    // The best correlation of the 20 ms log-level contours for delays of 0 to 300 ms; none when fewer
    // than 65 frames are shared or the call is silent.
    static std::optional<double> correlation(std::span<const float> microphone, std::span<const float> farEnd);

private:
    std::vector<float> levels_;
};

}  // namespace LorvanCore
