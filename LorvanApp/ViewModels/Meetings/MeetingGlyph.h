#pragma once
#include <string>

#include "LorvanCore/Transcript/TranscriptStore.h"
#include "platform/foundation/DateFormat.h"

namespace LorvanApp {

// A stored meeting's one-line summary, beside its glyph in the lists: when it took place, how many
// people spoke and how long it lasted, parts joined by " · ".
struct MeetingGlyph {
    struct Formats {
        platform::DateFormat dayAndTime;  // day, abbreviated month, hour and minute
        platform::DateFormat time;        // hour and minute
        static Formats system();
        static Formats forLocale(const std::string& locale, const std::string& timeZoneID);
    };

    // With `time` false the line starts with the time of day alone.
    static std::string details(const LorvanCore::StoredTranscript& meeting, bool time, const Formats& formats);
};

}  // namespace LorvanApp
