#pragma once
#include <functional>

#include "LorvanApp/Controllers/Meetings/Recorded/SpeakerVoiceComparison.h"

namespace LorvanApp {

// Voice comparison over this machine's models: the offline diarizer's voiceprint when its models are
// present, else the speaker-embedding model in the models folder, and tracks read at 16 kHz.
struct VoiceComparisonDesktop {
    VoiceComparisonDesktop() = delete;

    static bool modelAvailable();
    static SpeakerVoiceComparison::Sources sources();
    // A thread of its own at a low priority that nobody waits for: the job must own what it touches.
    static void spawnLow(std::function<void()> job);
};

}  // namespace LorvanApp
