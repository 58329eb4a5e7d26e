#pragma once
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

}  // namespace LorvanCore::testing
