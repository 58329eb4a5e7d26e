#pragma once
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Dictation/Vocabulary.h"
#include "LorvanCore/Live/MicrophoneTimeline.h"
#include "LorvanCore/Meetings/MeetingMode.h"
#include "LorvanCore/Meetings/TurnRecord.h"
#include "LorvanCore/Settings/TranscriptionLanguage.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"

namespace LorvanCore {

// Turns what one meeting left in its database into the finished, speaker-attributed transcript: it tidies
// what voice separation left behind, names every speaker for display, applies the user's dictionary and
// renders the live notes. Every call reads the database afresh; database errors reach the caller and
// nothing partial is returned. The naming rule is shared with the live views, so live and finished
// transcripts name speakers alike.
class MeetingTimelineReader {
public:
    using Labels = std::map<std::string, std::string>;

    // A stray voice: at most this many turns, less than this many seconds, and less than this share of
    // the separated track's identified speaking time.
    static constexpr int strayMaximumTurns = 3;
    static constexpr double strayMaximumSeconds = 12;
    static constexpr double strayMaximumShare = 0.05;
    // A speakerless call-audio turn of at most this many words is dropped.
    static constexpr int unplacedFragmentMaximumWords = 2;

    explicit MeetingTimelineReader(std::shared_ptr<MeetingDatabase> database);

    const std::shared_ptr<MeetingDatabase>& database() const { return database_; }

    MeetingTranscript transcript(const std::optional<std::string>& id, const std::string& title,
                                 MeetingTranscript::Date startedAt, const std::string& localUserName,
                                 TranscriptionLanguage language, MeetingMode mode, const MicrophoneTimeline* microphone,
                                 const Vocabulary& vocabulary) const;

    // The name shown for a speaker id: its non-empty label, the user's own name (even empty) for the local
    // user, the placeholder of the mode for a pending turn, "Speaker 3" for a numbered id, else the id.
    static std::string displayName(const std::string& speakerID, const Labels& labels, const std::string& localUserName,
                                   TranscriptionLanguage language, MeetingMode mode);

    // The live notes as Markdown sections (one bold heading per kind with items, a bullet per item, a
    // blank line after each section); nothing without notes.
    std::optional<std::string> renderedState(TranscriptionLanguage language) const;
    // Every speaker id of the turns once, in order of first appearance, without the pending one.
    std::vector<std::string> renameableSpeakers() const;
    // The same over turns already read (the live session refreshes them anyway).
    static std::vector<std::string> renameableSpeakers(const std::vector<TurnRecord>& turns);

    // The attribution passes, applied in this order by `transcript`. Each keeps the turns' order.
    // Short scraps of a voice on the separated track go to the nearest real voice (labelled voices stay).
    static std::vector<TurnRecord> mergingStrayVoices(std::vector<TurnRecord> turns, MeetingMode mode,
                                                      const Labels& labels);
    // Online: with exactly one identified call-side voice, speakerless call audio is that voice.
    static std::vector<TurnRecord> settlingLoneVoice(std::vector<TurnRecord> turns, MeetingMode mode);
    // Online: speakerless call-audio turns of a word or two are dropped.
    static std::vector<TurnRecord> droppingUnplacedFragments(std::vector<TurnRecord> turns, MeetingMode mode);

private:
    std::shared_ptr<MeetingDatabase> database_;
};

}  // namespace LorvanCore
