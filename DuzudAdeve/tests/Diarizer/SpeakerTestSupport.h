#pragma once
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DuzudAdeve/Diarizer/Speakers/SpeakerManager.h"

namespace DuzudAdeve::testing {

// A unit-length 256-value embedding pointing along one axis, tipped towards a second one so that
// its cosine with the first axis is exactly `cosine` (0.6 and 0.8 keep the distances exact).
inline std::vector<float> axisEmbedding(std::size_t axis, std::size_t other = 0, float cosine = 1.0f) {
    std::vector<float> v(256, 0.0f);
    v[axis] = cosine;
    if (cosine != 1.0f) v[other] = std::sqrt(1.0f - cosine * cosine);
    return v;
}

inline std::vector<float> randomEmbedding(std::mt19937& random, std::size_t size = 256) {
    std::normal_distribution<float> normal;
    std::vector<float> v(size);
    for (auto& x : v) x = normal(random);
    return v;
}

inline Speaker knownSpeaker(const std::string& id, std::size_t axis, bool permanent = false) {
    return Speaker(id, "Known " + id, axisEmbedding(axis), 5.0f, std::nullopt, std::nullopt, permanent);
}

// The chunked diarizer's database at its default configuration.
inline SpeakerManager defaultSpeakerDatabase() { return SpeakerManager(0.84f, 0.56f, 1.0f, 2.0f); }

// Every line a database writes, at every level, in order.
struct SpeakerLogLines {
    std::shared_ptr<std::vector<std::pair<AppLogger::Level, std::string>>> lines =
        std::make_shared<std::vector<std::pair<AppLogger::Level, std::string>>>();

    SpeakerManager database() const {
        auto sink = lines;
        return SpeakerManager(0.84f, 0.56f, 1.0f, 2.0f,
                              AppLogger("SpeakerManager").withSink([sink](AppLogger::Level level, std::string_view line) {
                                  sink->emplace_back(level, std::string(line));
                              }));
    }
    bool has(AppLogger::Level level, const std::string& line) const {
        for (const auto& [l, text] : *lines)
            if (l == level && text == line) return true;
        return false;
    }
};

}  // namespace DuzudAdeve::testing
