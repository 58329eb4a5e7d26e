#pragma once
#include <cstdint>
#include <vector>

namespace DuzudAdeve::LuxTtsSolver {

// promptFrames + ceil(promptFrames / promptTokenCount * textTokenCount / speed), in double precision
// left to right. Stops the program when the ceiling leaves the 64-bit range or is not finite: pass a
// positive token count and a positive speed.
std::int64_t featuresLength(std::int64_t promptFrames, std::int64_t promptTokenCount, std::int64_t textTokenCount,
                            double speed);

// numSteps + 1 times from 0 to 1: tShift * u / ((tShift - 1) * u + 1) with u = j / numSteps.
std::vector<double> timeSteps(int numSteps, double tShift);

// The token each frame is aligned to: featuresLength / tokensCount frames per token, the remainder
// on the pad slot (index tokensCount). Throws LuxTtsError::degenerateDuration when a token would get
// no frame.
std::vector<std::int64_t> tokensIndex(std::int64_t tokensCount, std::int64_t featuresLength);

// One step of the anchor-Euler solver: the point at tNext on the line between the noise and data
// estimates that v implies at tCur; at the last step the data estimate itself.
std::vector<double> anchorEulerUpdate(const std::vector<double>& x, const std::vector<double>& v, double tCur,
                                      double tNext, bool isLast);

}  // namespace DuzudAdeve::LuxTtsSolver
