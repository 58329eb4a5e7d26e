#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "LorvanApp/Controllers/Meetings/Recording/MeetingController.h"
#include "LorvanCore/Live/TranscriptionResult.h"

namespace LorvanApp {

// Turns a meeting's two saved tracks into a transcript in one pass: each track recognised whole, what
// is not speech, what was dictated and what the loudspeakers played back into the microphone dropped,
// the voices of the separated track (the call, or the room in person) told apart, and every line
// given its speaker. Runs off the main thread; the finishing steps and filing are the controller's. The
// application gives the recogniser and the diarizer.
struct SavedTrackTranscriber {
    static constexpr double sampleRate = 16000;

    // One whole track recognised, its segments shifted by the offset onto the meeting's clock.
    using Recognise = std::function<LorvanCore::TranscriptionResult(
        const std::vector<float>& samples, LorvanCore::AudioTrack track, double offset,
        const std::optional<std::string>& prompt, LorvanCore::TranscriptionLanguage language)>;
    // Loads the recogniser for a model file once per run; throws when it cannot.
    using Load = std::function<Recognise(const std::filesystem::path& modelFile)>;
    // One speaker label per segment of the separated track, in segment order.
    using Separate = std::function<std::vector<std::string>(const std::vector<LorvanCore::TranscriptSegment>& segments,
                                                            std::span<const float> samples, double offset,
                                                            const std::string& labelPrefix)>;

    Load load;
    Separate separate;

    // Throws the recogniser's error, or the no-speech error with the captured levels.
    MeetingController::SavedTrackResult operator()(const MeetingController::SavedTracks& tracks,
                                                   const MeetingController::SavedTrackRequest& request,
                                                   const std::function<void(std::string)>& status) const;

    // The no-speech message with the peak and average level of the track that was captured.
    static std::string noSpeechMessage(float peak, float rms);
    // Who took part: the local user first on a call, then the labels in plain string order.
    static std::vector<std::string> participants(const std::vector<std::string>& labels, LorvanCore::MeetingMode mode,
                                                 const std::string& localUserName);
};

}  // namespace LorvanApp
