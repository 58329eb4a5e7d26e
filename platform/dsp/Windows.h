#pragma once
#include <cstddef>
#include <vector>

namespace platform {

// Periodic windows divide by the length (spectral analysis); symmetric ones by length − 1, so both
// ends are 0 (filter design). A symmetric window of length 1 is {1}.
enum class WindowSymmetry { periodic, symmetric };

// w[i] = 0.5 · (1 − cos(2πi / N)). With `normalized`, scaled by √(8/3) so the periodic window's
// mean square is 1, as the normalised Hann of the original signal code.
std::vector<float> hannWindow(std::size_t length, WindowSymmetry symmetry, bool normalized = false);

// w[i] = 0.54 − 0.46 · cos(2πi / N).
std::vector<float> hammingWindow(std::size_t length, WindowSymmetry symmetry);

}  // namespace platform
