/*
 * Turns a length in seconds into a short rounded text; 90 seconds gives "2 min".
 */
#include "LorvanCore/Analysis/TalkShareBar.h"

#include <cmath>

namespace LorvanCore {

std::string TalkShareBar::minutes(double seconds) {
    if (seconds < 60) return std::to_string(std::llround(seconds)) + " s";
    return std::to_string(std::llround(seconds / 60)) + " min";
}

}  // namespace LorvanCore
