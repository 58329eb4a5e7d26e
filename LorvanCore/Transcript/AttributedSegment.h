#pragma once
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "LorvanCore/Transcript/AttributionSource.h"

namespace LorvanCore {

// One line of a finished transcript: seconds from the start of the meeting, the speaker's display
// name and how that speaker was decided.
struct AttributedSegment {
    double start = 0;
    double end = 0;
    std::string text;
    std::string speaker;
    AttributionSource source = AttributionSource::unknown;

    bool operator==(const AttributedSegment&) const = default;
};

// Whole seconds are written without a fraction; a time that is not finite throws.
void to_json(nlohmann::json& j, const AttributedSegment& s);

// Every key is required: one broken line makes the whole transcript unreadable.
void from_json(const nlohmann::json& j, AttributedSegment& s);

}  // namespace LorvanCore
