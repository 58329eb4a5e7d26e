#pragma once
#include <cstdint>
#include <optional>

#include "DuzudAdeve/Diarizer/Speakers/SpeakerManager.h"

namespace DuzudAdeve {

// The database's counters, for the diarizer area's tests.
struct SpeakerManagerInternals {
    // The number the next created speaker gets, none when no number is left.
    static std::optional<std::int64_t> nextSpeakerId(const SpeakerManager& manager) {
        if (manager.numbersExhausted_) return std::nullopt;
        return manager.nextSpeakerId_;
    }
    static std::int64_t highestSpeakerId(const SpeakerManager& manager) { return manager.highestSpeakerId_; }
};

}  // namespace DuzudAdeve
