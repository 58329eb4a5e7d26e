#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Endpoints/CloudEndpoint.h"
#include "LorvanCore/Reading/MeetingProgress.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "platform/foundation/Signal.h"

namespace LorvanApp {

// One stored meeting as its screen sees it, with the edits the screen offers: notes written by the
// text model, a suggested title, renaming and speaker correction. Every edit goes through the
// transcript store, and a write that follows text-model work is made only when what the work started
// from is still what the store holds. Text-model work runs off the main thread and comes back by a
// queued call that is dropped when the model is gone. Failures end as a sentence in `error`.
class RecordedMeeting {
public:
    using Post = std::function<void(std::function<void()>)>;
    using Spawn = std::function<void(std::function<void()>)>;
    using Date = std::chrono::system_clock::time_point;
    // A whole prompt in, the reply out; throws the client's error.
    using TextCompletion =
        std::function<std::string(const LorvanCore::CloudEndpoint&, const std::string& token, const std::string& prompt,
                                  double requestSeconds, std::stop_token)>;
    // The meeting notes of a plain transcript; throws the writer's error.
    using NotesWriting = std::function<std::string(const std::string& body, LorvanCore::TranscriptionLanguage,
                                                   Date heldOn, double seconds, std::stop_token)>;
    // Speaker names from the text model; never throws.
    using SpeakerNaming = std::function<LorvanCore::MeetingTranscript(const LorvanCore::MeetingTranscript&)>;

    struct Services {
        LorvanCore::TranscriptStore* store = nullptr;
        LorvanCore::AppSettings* settings = nullptr;
        Post post;    // onto the main thread
        Spawn spawn;  // away from it
        std::function<std::optional<std::string>(const std::string& account)> credential;
        TextCompletion complete;
        NotesWriting writeNotes;
        SpeakerNaming nameSpeakers;
        // Tells the library and the backup that the stored transcripts changed.
        std::function<void()> transcriptsChanged;
    };

    static constexpr double notesSeconds = 180;
    static constexpr double titleSeconds = 120;

    RecordedMeeting(LorvanCore::StoredTranscript stored, Services services);
    ~RecordedMeeting();
    RecordedMeeting(const RecordedMeeting&) = delete;
    RecordedMeeting& operator=(const RecordedMeeting&) = delete;

    const LorvanCore::MeetingTranscript& transcript() const { return stored_.transcript; }
    const LorvanCore::StoredTranscript& stored() const { return stored_; }
    bool summarising() const { return summarising_; }
    const std::optional<LorvanCore::MeetingProgress>& progress() const { return progress_; }
    const std::optional<std::string>& error() const { return error_; }
    bool suggesting() const { return suggesting_; }
    LorvanCore::AppSettings& settings() const { return *s_.settings; }
    std::optional<std::string> summary() const;
    bool canSummarise() const;
    long transcribedWords() const;

    // A newer record of the same meeting; another meeting's record is ignored.
    void refresh(const LorvanCore::StoredTranscript& stored);
    // `done` runs on the main thread when the run ends (at once when it does not start).
    void summarise(std::function<void()> done = {});
    // The suggested title, or none (with `error` saying why); not stored.
    void suggestTitle(std::function<void(std::optional<std::string>)> done);
    void rename(const std::string& title);
    void correctSpeaker(const std::string& from, const std::string& to,
                        const std::optional<std::vector<int>>& segmentIndices = std::nullopt);
    // The text model's names for a copy of `transcript`, found off the main thread and handed to
    // `done` on it (the copy unchanged when nothing was found); nothing is stored.
    void nameSpeakers(LorvanCore::MeetingTranscript transcript,
                      std::function<void(LorvanCore::MeetingTranscript)> done);

    platform::Signal<> changed;

private:
    void took(const LorvanCore::StoredTranscript& stored);
    // Queues work onto the main thread for this model, dropped once the model is gone.
    using Back = std::function<void(std::function<void(RecordedMeeting&)>)>;
    Back back() const;
    void writeNotes(std::function<void()> done);
    void finishSummary(std::function<void()> done);

    Services s_;
    LorvanCore::StoredTranscript stored_;
    bool summarising_ = false;
    std::optional<LorvanCore::MeetingProgress> progress_;
    std::optional<std::string> error_;
    bool suggesting_ = false;
    std::shared_ptr<RecordedMeeting*> self_;
};

}  // namespace LorvanApp
