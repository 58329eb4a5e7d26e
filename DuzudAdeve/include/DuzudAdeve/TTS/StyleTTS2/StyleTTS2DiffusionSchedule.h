#pragma once
#include <vector>

namespace DuzudAdeve::StyleTTS2DiffusionSchedule {

// numSteps Karras noise levels from sigmaMax down to sigmaMin, then 0; numSteps at least 2.
std::vector<double> karrasSigmas(int numSteps, double sigmaMin, double sigmaMax, double rho);

}  // namespace DuzudAdeve::StyleTTS2DiffusionSchedule
