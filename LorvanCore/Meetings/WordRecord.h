#pragma once
#include <cstdint>
#include <string>

namespace LorvanCore {

// One recognised word of an audio segment; times in milliseconds on the meeting's timeline.
struct WordRecord {
    std::string segmentID;
    std::int64_t position = 0;
    std::string text;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;

    bool operator==(const WordRecord&) const = default;
};

}  // namespace LorvanCore
