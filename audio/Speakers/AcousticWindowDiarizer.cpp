#include "audio/Speakers/AcousticWindowDiarizer.h"

#include "audio/Speakers/NeuralSpeakerEmbedder.h"

namespace LorvanAudio {

SpeakerDiarizer AcousticWindowDiarizer::defaultDiarizer(std::shared_ptr<NeuralSpeakerEmbedder> embedder) {
    return SpeakerDiarizer(0.35f, 3.0, 3.0f, 0.5f, std::move(embedder), "local");
}

AcousticWindowDiarizer::AcousticWindowDiarizer(SpeakerDiarizer diarizer) : diarizer_(std::move(diarizer)) {}

AcousticWindowDiarizer::AcousticWindowDiarizer(SpeakerModel& speakerModel)
    : diarizer_(defaultDiarizer(speakerModel.embedder())) {}

std::vector<LorvanCore::SpeakerReconciler::Span> AcousticWindowDiarizer::cluster(
    std::span<const float> samples, int64_t windowStartMs,
    const std::vector<LorvanCore::SpeakerReconciler::Span>& spans, double sampleRate) {
    if (spans.empty() || samples.empty()) return {};
    std::vector<LorvanCore::TranscriptSegment> segments;
    segments.reserve(spans.size());
    for (const auto& span : spans)
        segments.push_back(
            {double(span.startMs) / 1000, double(span.endMs) / 1000, "", LorvanCore::AudioTrack::systemAudio, 0});
    const auto labels = diarizer_.label(segments, samples, sampleRate, double(windowStartMs) / 1000);
    std::vector<LorvanCore::SpeakerReconciler::Span> result;
    result.reserve(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) result.push_back({labels[i], spans[i].startMs, spans[i].endMs});
    return result;
}

}  // namespace LorvanAudio
