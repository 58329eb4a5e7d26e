#pragma once
#include <optional>

#include "LorvanCore/Live/WindowDiarizing.h"
#include "audio/Speakers/SpeakerDiarizer.h"

namespace LorvanAudio {

// Labels the speech spans of a window of meeting audio with the speaker diarizer, needing nothing but
// the audio and, when installed, the speaker model. Numbering restarts in every window.
class AcousticWindowDiarizer final : public LorvanCore::WindowDiarizing {
public:
    // The given diarizer, or the default: thresholds 0.35 / 0.5, 3 s, jump ratio 3, prefix "local" and
    // the shared speaker model as it is at this moment.
    explicit AcousticWindowDiarizer(std::optional<SpeakerDiarizer> diarizer = std::nullopt);

    static SpeakerDiarizer defaultDiarizer();

    std::vector<LorvanCore::SpeakerReconciler::Span> cluster(std::span<const float> samples, int64_t windowStartMs,
                                                 const std::vector<LorvanCore::SpeakerReconciler::Span>& spans,
                                                 double sampleRate) override;

    const SpeakerDiarizer& diarizer() const { return diarizer_; }

private:
    SpeakerDiarizer diarizer_;
};

}  // namespace LorvanAudio
