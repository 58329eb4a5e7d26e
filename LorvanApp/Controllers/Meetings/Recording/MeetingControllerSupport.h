#pragma once
// Small pieces the meeting controller's files share.
#include <exception>
#include <string>

#include "LorvanCore/Meetings/MeetingConfiguration.h"
#include "platform/foundation/ErrorDescription.h"

namespace LorvanApp {

// The user-facing description of a caught error.
inline std::string describe(const std::exception_ptr& error) {
    return platform::describe(error, "Unknown error");
}

// A description as the end of a sentence: a full stop unless it already ends like one. The platform's
// error texts mostly come with their own.
inline std::string asSentence(std::string text) {
    if (!(text.ends_with('.') || text.ends_with('!') || text.ends_with('?') || text.ends_with("…")))
        text += '.';
    return text;
}

// The live pipeline's tuning for a recording: shorter segments than the default, so the live
// transcript keeps up.
inline LorvanCore::MeetingConfiguration liveConfiguration() {
    auto config = LorvanCore::MeetingConfiguration::defaultConfiguration();
    config.maxSegmentSeconds = 10;
    return config;
}

}  // namespace LorvanApp
