#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "LorvanCore/Database/MeetingDatabase.h"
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
#include "audio/Buffers/AudioRingBuffer.h"

namespace LorvanApp {

// What a live pipeline is built from: the recording, the meeting's settings and the engines.
struct LiveMeetingSetup {
    std::filesystem::path directory;  // Recordings/<meeting id>/
    std::string meetingID;            // the folder's last path component
    std::string title;
    std::chrono::system_clock::time_point startedAt;
    std::string localUserName;
    std::shared_ptr<LorvanCore::SegmentTranscribing> transcriber;
    LorvanCore::TranscriptionLanguage language = LorvanCore::TranscriptionLanguage::automatic;
    std::shared_ptr<LorvanCore::MeetingTextModel> textModel;  // none: no tidying, no live overview
    LorvanCore::MeetingMode mode = LorvanCore::MeetingMode::online;
    LorvanCore::MeetingConfiguration config;
    // The microphone file transcription reads: <directory>/local-transcription.wav for a new recording,
    // none when resuming (then the one on disk is found).
    std::optional<std::filesystem::path> localTranscriptionURL;
    std::shared_ptr<LorvanCore::MicrophoneTimeline> microphone;  // none when resuming
    LorvanCore::Vocabulary vocabulary;
};

// The live pipeline of one meeting as its owner drives it: fed blocks of both tracks while recording,
// finished once after the stop (or resumed after a crash, then finished). Everything but `ingest` is
// called on the owner's main thread; `done` callbacks come back there.
class LiveMeetingPipeline {
public:
    virtual ~LiveMeetingPipeline() = default;

    // One block of 16 kHz mono samples, already appended to the track's ring and file. Any thread;
    // never blocks for long and never drops a block.
    virtual void ingest(std::span<const float> samples, LorvanCore::AudioTrack source) = 0;
    // Where a track's first sample lies, in seconds from the meeting's start, as its recorder reports
    // it once the track has begun: both tracks are cut and read on one timeline by it. Any thread.
    virtual void placeTrack(LorvanCore::AudioTrack source, double startOffsetSeconds) = 0;

    // Brings the pipeline to rest: queued audio transcribed, speakers attributed over the whole
    // meeting, the text-model work waited for within its limits, the meeting marked complete.
    virtual void finish(std::function<void()> done) = 0;
    // Transcribes what a crash left unfinished and attributes speakers up to `availableMs`.
    virtual void resumeAfterCrash(std::int64_t availableMs, std::function<void()> done) = 0;
    // Why the meeting could not be marked complete when it came to rest (a full disk), if it could not.
    virtual std::optional<std::string> completionError() const { return std::nullopt; }

    virtual void setVocabulary(const LorvanCore::Vocabulary& vocabulary) = 0;
    virtual void rename(const std::string& speaker, const std::string& name) = 0;

    // Called on the main thread at the end of every refresh of the published state below.
    virtual void setOnChange(std::function<void()> onChange) = 0;

    virtual const std::vector<LorvanCore::TurnRecord>& turns() const = 0;
    virtual const std::vector<std::string>& speakers() const = 0;
    // From the end of the newest stored turn to the meeting's clock; never negative.
    virtual double secondsBehind() const = 0;
    virtual const std::vector<LorvanCore::MeetingStateItem>& state() const = 0;
    virtual const std::map<LorvanCore::AudioTrack, LorvanCore::LivePreview>& previews() const = 0;
    virtual bool polishes() const = 0;

    virtual const std::shared_ptr<LorvanCore::MeetingDatabase>& database() const = 0;
    virtual const std::shared_ptr<LorvanAudio::AudioRingBuffer>& localRing() const = 0;
    virtual const std::shared_ptr<LorvanAudio::AudioRingBuffer>& remoteRing() const = 0;
    virtual LorvanCore::MeetingMode mode() const = 0;
    virtual const std::shared_ptr<LorvanCore::MicrophoneTimeline>& microphone() const = 0;
};

// Builds the live pipeline of one meeting; throws the meeting database's error when it cannot be
// opened or its meeting row cannot be written.
using LiveMeetingSessionFactory = std::function<std::shared_ptr<LiveMeetingPipeline>(const LiveMeetingSetup&)>;

}  // namespace LorvanApp
