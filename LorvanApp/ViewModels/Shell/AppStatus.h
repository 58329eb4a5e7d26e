#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "LorvanCore/Meetings/MeetingMode.h"
#include "LorvanCore/Reading/MeetingProgress.h"
#include "LorvanCore/Recordings/MeetingRecovery.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "meet/Calls/MeetingWindow.h"

namespace LorvanApp {

// What the tray, the main window and their panes read of the dictation controller, the meeting
// controller and the permissions: plain values the controllers publish, so every rule over them is
// tested without a controller.

enum class DictationPhase { idle, recording, transcribing, polishing, notice, error };

struct DictationSnapshot {
    DictationPhase state = DictationPhase::idle;
    std::string message;  // the text of a notice or an error
    bool modelReady = false;
    bool modelLoading = false;
    bool hotkeyActive = false;
    std::string triggerName;  // the push-to-talk key as the keyboard labels it, or as the desktop bound it
    // Where the desktop chooses the key and has bound none: where to bind one; empty otherwise.
    std::string missingKey;
    std::optional<std::string> lastError;
    std::string lastDetectedLanguage;  // "en", "de", or empty before the first dictation
    bool operator==(const DictationSnapshot&) const = default;
};

enum class MeetingPhase { idle, searching, recording, processing, finished, error };

struct MeetingSnapshot {
    MeetingPhase state = MeetingPhase::idle;
    // The recording's title, the processing status line or the error message, by state.
    std::string stateText;
    std::filesystem::path finishedURL;  // the stored Markdown transcript of a finished meeting
    double elapsed = 0;
    float inputLevel = 0;
    LorvanCore::MeetingMode mode = LorvanCore::MeetingMode::online;
    std::optional<LorvanCore::MeetingTranscript> lastTranscript;
    int speakerCount = 0;
    std::vector<LorvanCore::MeetingRecovery::Interrupted> interrupted;
    std::optional<std::string> captureScopeNotice;
    std::optional<std::string> captureWarning;
    std::optional<std::string> pendingSummaryID;
    // The step of the processing after a recording, none between steps.
    std::optional<LorvanCore::MeetingProgress::Step> progressStep;
    std::optional<std::string> summaryError;
    // The detected calls whose application holds the microphone.
    std::vector<LorvanMeet::MeetingWindow> availableMeetings;
};

// Why the microphone cannot be recorded when it cannot: only `refused` is a permission to give.
enum class MicrophoneMissing { refused, noDevice, noServer };

struct PermissionsSnapshot {
    bool microphone = false;
    bool accessibility = false;
    bool accessibilityStuck = false;
    MicrophoneMissing microphoneMissing = MicrophoneMissing::refused;
    // While push-to-talk cannot hear the keyboard: why, and what would let it; empty otherwise.
    std::string keyboardProblem;
    bool operator==(const PermissionsSnapshot&) const = default;
};

// The speaker model's download as the meeting card shows it.
struct SpeakerModelSnapshot {
    bool installed = false;
    bool diarizerDownloaded = false;  // the package's own diarizer models make the row unnecessary
    std::optional<double> fraction;
    std::optional<std::string> error;
    bool operator==(const SpeakerModelSnapshot&) const = default;
};

// recording, processing or searching: the test that drives the live page and the sidebar.
inline bool meetingUnderWay(MeetingPhase state) {
    return state == MeetingPhase::recording || state == MeetingPhase::processing || state == MeetingPhase::searching;
}

}  // namespace LorvanApp
