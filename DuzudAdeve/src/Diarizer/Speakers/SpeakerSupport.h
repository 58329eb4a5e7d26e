#pragma once
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "DuzudAdeve/Diarizer/VDSPOperations.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/dsp/VectorOps.h"

namespace DuzudAdeve::speakers {

// The number of a numeric speaker id: the whole text a decimal signed 64-bit integer with an optional
// leading "+" or "-". Names, UUID texts and the empty text have none.
inline std::optional<std::int64_t> speakerNumber(std::string_view id) {
    if (!id.empty() && id.front() == '+') {
        id.remove_prefix(1);
        if (!id.empty() && id.front() == '-') return std::nullopt;
    }
    if (id.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
    if (error != std::errc() || end != id.data() + id.size()) return std::nullopt;
    return value;
}

inline float sumOfSquares(const std::vector<float>& values) {
    return platform::sumOfSquares(values.data(), values.size());
}

// Below this sum of squares (a length of 0.1) an embedding is too weak to join a history.
constexpr float minimumHistorySquares = 0.01f;

// The normalised element-wise mean of the vectors (`vectorOf(item)`) whose length is the first one's;
// none when there is no item or the first vector is empty.
template <class Items, class VectorOf>
std::optional<std::vector<float>> normalizedMean(const Items& items, VectorOf vectorOf) {
    if (items.empty()) return std::nullopt;
    const std::size_t dimension = vectorOf(*items.begin()).size();
    if (dimension == 0) return std::nullopt;
    std::vector<float> sum(dimension, 0.0f);
    std::size_t count = 0;
    for (const auto& item : items) {
        const std::vector<float>& vector = vectorOf(item);
        if (vector.size() != dimension) continue;
        platform::add(sum.data(), vector.data(), sum.data(), dimension);
        ++count;
    }
    platform::scale(sum.data(), 1.0f / static_cast<float>(count), sum.data(), dimension);
    return VDSPOperations::l2Normalize(sum);
}

const AppLogger& utilitiesLogger();

// The cosine distance from the sums of one pass; logs (as cosineDistance does) a vector without
// magnitude.
float distanceFromSums(float dot, float aSquares, float bSquares);

}  // namespace DuzudAdeve::speakers
