/*
 * Supplies voice comparison with audio samples, a way to compute voiceprints and a low-priority
 * thread. The downloaded diarizer is preferred and the installed speaker model is used otherwise.
 */
#include "LorvanApp/App/Desktop/VoiceComparisonDesktop.h"

#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "LorvanVirel/CommunityDiarizer.h"
#include "audio/Files/AudioFileReader.h"
#include "audio/Speakers/NeuralSpeakerEmbedder.h"
#include "audio/Speakers/SpeakerModelDownload.h"

namespace LorvanApp {

bool VoiceComparisonDesktop::modelAvailable() {
    return LorvanVirel::CommunityDiarizer::isDownloaded() ||
           LorvanAudio::SpeakerModelDownload::shared().model().isInstalled();
}

SpeakerVoiceComparison::Sources VoiceComparisonDesktop::sources() {
    SpeakerVoiceComparison::Sources s;
    s.read = [](const std::filesystem::path& url, double start, double seconds) {
        return LorvanAudio::AudioFileReader::samples(url, SpeakerVoiceComparison::sampleRate, start, seconds);
    };
    // At most one of the two functions is set, and neither when no model is present. The choice is
    // made on this call, so a model that arrives later needs new sources.
    if (LorvanVirel::CommunityDiarizer::isDownloaded()) {
        s.diarizerVoiceprint = [](std::span<const float> samples) {
            return LorvanVirel::CommunityDiarizer::voiceprint(samples);
        };
    } else if (auto embedder = LorvanAudio::SpeakerModelDownload::shared().model().embedder()) {
        s.embed = [embedder](std::span<const float> clip) -> std::optional<SpeakerVoiceComparison::Voiceprint> {
            auto e = embedder->embed(clip, SpeakerVoiceComparison::sampleRate);
            if (!e) return std::nullopt;
            return std::move(e->values);
        };
    }
    return s;
}

void VoiceComparisonDesktop::spawnLow(std::function<void()> job) {
    std::thread([job = std::move(job)] {
        // On Linux this affects the calling thread alone, and a higher number means a lower
        // priority.
        setpriority(PRIO_PROCESS, id_t(gettid()), 10);  // best effort: a refusal leaves the normal priority
        // The thread is detached, so the job must own what it uses, and an exception leaving it
        // would end the process.
        job();
    }).detach();
}

}  // namespace LorvanApp
