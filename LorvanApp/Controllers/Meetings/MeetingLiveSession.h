#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LorvanCore/Dictation/Vocabulary.h"
#include "LorvanCore/Live/LivePreview.h"
#include "LorvanCore/Live/MicrophoneTimeline.h"
#include "LorvanCore/Live/SegmentTranscribing.h"
#include "LorvanCore/Meetings/MeetingConfiguration.h"
#include "LorvanCore/Meetings/MeetingMode.h"
#include "LorvanCore/Meetings/MeetingStateItem.h"
#include "LorvanCore/Meetings/TurnRecord.h"
#include "LorvanCore/Prompts/MeetingTextModel.h"
#include "LorvanCore/Settings/TranscriptionLanguage.h"
#include "LorvanCore/Transcript/AudioTrack.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "audio/Buffers/AudioRingBuffer.h"

namespace LorvanApp {

// What the meeting controller asks of one meeting's live session: the rings and the incoming stream
// the recorders feed, the transcript state it copies into its published model, and the long steps at
// the end. The live session of the application implements it; tests hand in a scripted one.
class MeetingLiveSession {
public:
    virtual ~MeetingLiveSession() = default;

    virtual std::shared_ptr<LorvanAudio::AudioRingBuffer> localRing() const = 0;
    virtual std::shared_ptr<LorvanAudio::AudioRingBuffer> remoteRing() const = 0;
    // Any thread; never blocks (the session drains the stream on its own).
    virtual void send(std::vector<float> samples, LorvanCore::AudioTrack track) = 0;
    // Called (on any thread) after each refresh of turns, previews, speakers and overview.
    virtual void setOnChange(std::function<void()> handler) = 0;

    virtual std::vector<LorvanCore::TurnRecord> turns() const = 0;
    // At most one per track.
    virtual std::vector<LorvanCore::LivePreview> previews() const = 0;
    virtual std::vector<std::string> speakers() const = 0;
    virtual std::vector<LorvanCore::MeetingStateItem> state() const = 0;
    virtual double secondsBehind() const = 0;
    virtual bool hasTextModel() const = 0;

    // The names given to speaker ids in the meeting's database; both throw the database's error.
    virtual std::map<std::string, std::string> labels() = 0;
    virtual void setLabel(const std::string& name, const std::string& speakerID) = 0;
    // Reloads turns, speakers and live state from the database.
    virtual void refresh() = 0;
    // Replaces the stored vocabulary and passes it to a vocabulary-aware transcriber.
    virtual void setVocabulary(const LorvanCore::Vocabulary& vocabulary) = 0;

    // Long, blocking steps; the controller runs them off its thread. Neither throws.
    virtual void finish() = 0;
    virtual void resumeAfterCrash(std::int64_t availableMs) = 0;
    virtual void startStateTimer() = 0;

    // The meeting's transcript as read from the database; throws the reader's error.
    struct TranscriptRequest {
        std::optional<std::string> id;
        std::string title;
        std::chrono::system_clock::time_point startedAt;
        std::string localUserName;
        LorvanCore::TranscriptionLanguage language = LorvanCore::TranscriptionLanguage::automatic;
        LorvanCore::MeetingMode mode = LorvanCore::MeetingMode::online;
        LorvanCore::Vocabulary vocabulary;
    };
    virtual LorvanCore::MeetingTranscript transcript(const TranscriptRequest& request) = 0;
};

// Everything a live session is made from. Without `localTranscriptionURL` (a resumed meeting) the
// session reads its microphone track from the folder's files.
struct LiveSessionRequest {
    std::filesystem::path directory;
    std::string meetingID;
    std::string title;
    std::chrono::system_clock::time_point startedAt;
    std::string localUserName;
    std::shared_ptr<LorvanCore::SegmentTranscribing> transcriber;
    LorvanCore::TranscriptionLanguage language = LorvanCore::TranscriptionLanguage::automatic;
    std::shared_ptr<LorvanCore::MeetingTextModel> textModel;
    LorvanCore::MeetingMode mode = LorvanCore::MeetingMode::online;
    LorvanCore::MeetingConfiguration config;
    std::optional<std::filesystem::path> localTranscriptionURL;
    std::shared_ptr<LorvanCore::MicrophoneTimeline> microphone;
    LorvanCore::Vocabulary vocabulary;
};

// Makes a session: opens the meeting's database and enters the meeting as recording; throws when it
// cannot.
using LiveSessionFactory = std::function<std::shared_ptr<MeetingLiveSession>(const LiveSessionRequest&)>;

}  // namespace LorvanApp
