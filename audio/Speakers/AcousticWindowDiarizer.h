#pragma once
#include <memory>

#include "LorvanCore/Live/WindowDiarizing.h"
#include "audio/Speakers/SpeakerDiarizer.h"

namespace LorvanAudio {

class NeuralSpeakerEmbedder;
class SpeakerModel;

// Labels the speech spans of a window of meeting audio with the speaker diarizer, needing nothing but
// the audio and, when installed, the speaker model. Numbering restarts in every window.
class AcousticWindowDiarizer final : public LorvanCore::WindowDiarizing {
public:
    explicit AcousticWindowDiarizer(SpeakerDiarizer diarizer);
    // The default diarizer over the speaker model as it is at this moment.
    explicit AcousticWindowDiarizer(SpeakerModel& speakerModel);

    // Thresholds 0.35 / 0.5, 3 s, jump ratio 3, prefix "local", the given embedder (none: acoustic only).
    static SpeakerDiarizer defaultDiarizer(std::shared_ptr<NeuralSpeakerEmbedder> embedder);

    std::vector<LorvanCore::SpeakerReconciler::Span> cluster(
        std::span<const float> samples, int64_t windowStartMs,
        const std::vector<LorvanCore::SpeakerReconciler::Span>& spans, double sampleRate) override;

    const SpeakerDiarizer& diarizer() const { return diarizer_; }

private:
    SpeakerDiarizer diarizer_;
};

}  // namespace LorvanAudio
