#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "LorvanCore/testing/RecordBuilder.h"

namespace LorvanCore::testing {

// One line of a finished transcript, its arguments in the order a test reads it: when, who, what, and
// how the speaker was decided.
inline AttributedSegment spokenSegment(double start, double end, std::string speaker, std::string text = "words",
                                       AttributionSource source = AttributionSource::voiceSeparation) {
    return {start, end, std::move(text), std::move(speaker), source};
}

// Writes the finished transcripts tests feed in, as TurnBuilder writes turns: a test names only the
// fields its case cares about, and each setter returns a changed copy, so a file can keep its usual
// meeting once and derive the others from it:
//     const TranscriptBuilder sync = TranscriptBuilder().title("Weekly sync").duration(3600);
//     MeetingTranscript t = sync.id("abc").said(spokenSegment(0, 2.5, "Host", "Hello."));
// A builder converts to the transcript wherever one is expected.
class TranscriptBuilder : public RecordBuilder<TranscriptBuilder, MeetingTranscript> {
public:
    using Date = MeetingTranscript::Date;

    TranscriptBuilder id(std::optional<std::string> id) const { return with(&MeetingTranscript::id, std::move(id)); }
    TranscriptBuilder title(std::string title) const { return with(&MeetingTranscript::title, std::move(title)); }
    TranscriptBuilder startedAt(Date date) const { return with(&MeetingTranscript::startedAt, date); }
    TranscriptBuilder duration(double seconds) const { return with(&MeetingTranscript::duration, seconds); }
    TranscriptBuilder participants(std::vector<std::string> names) const {
        return with(&MeetingTranscript::participants, std::move(names));
    }
    TranscriptBuilder segments(std::vector<AttributedSegment> segments) const {
        return with(&MeetingTranscript::segments, std::move(segments));
    }
    // Adds one segment after those already there.
    TranscriptBuilder said(AttributedSegment segment) const {
        TranscriptBuilder copy = *this;
        copy.record_.segments.push_back(std::move(segment));
        return copy;
    }
    TranscriptBuilder summary(std::optional<std::string> notes) const {
        return with(&MeetingTranscript::summary, std::move(notes));
    }
    TranscriptBuilder app(std::optional<std::string> app) const {
        return with(&MeetingTranscript::app, std::move(app));
    }
};

// Meeting `n` of a library as a user's months of calls leave it: half an hour, sixty segments of about
// 8 KB of said text in all, notes on every other one, each started five hours before the one before it.
// With `ownWord`, its thirty-first segment says "pelican" where every other says "warehouse".
inline MeetingTranscript weeklySync(int n, MeetingTranscript::Date now, bool ownWord = false) {
    MeetingTranscript t;
    t.id = "m" + std::to_string(n);
    t.title = "Weekly sync " + std::to_string(n);
    t.startedAt = now - std::chrono::hours(5 * n + 1);
    t.duration = 1800;
    if (n % 2 == 0) t.summary = "## Decisions\n- Item " + std::to_string(n) + " moves to next week.";
    for (int s = 0; s < 60; ++s)
        t.segments.push_back(spokenSegment(s * 30.0, s * 30.0 + 28, s % 2 ? "Ana" : "Ben",
                                           "We went through the open items of the " +
                                               std::string(ownWord && s == 30 ? "pelican" : "warehouse") +
                                               " budget and agreed on segment " + std::to_string(s) +
                                               " of the plan, with the numbers for the quarter."));
    return t;
}

}  // namespace LorvanCore::testing
