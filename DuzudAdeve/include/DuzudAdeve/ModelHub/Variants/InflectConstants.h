#pragma once
#include <array>

namespace DuzudAdeve::InflectConstants {

// Frame-count buckets of the Inflect synthesizer: one synthesizer bundle each.
inline constexpr std::array<int, 8> frameBuckets = {256, 384, 512, 640, 768, 896, 1024, 2048};

}  // namespace DuzudAdeve::InflectConstants
