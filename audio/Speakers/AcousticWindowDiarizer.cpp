#include "audio/Speakers/AcousticWindowDiarizer.h"

#include "audio/Speakers/NeuralSpeakerEmbedder.h"

#include <cmath>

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
    std::vector<LorvanCore::SpeakerReconciler::Span> result;
    result.reserve(spans.size());
    const auto runs = diarizer_.follow(segments, samples, sampleRate, double(windowStartMs) / 1000);
    for (std::size_t i = 0; i < spans.size(); ++i)
        for (std::size_t k = 0; k < runs[i].size(); ++k) {
            const auto& run = runs[i][k];
            const std::int64_t start = k == 0 ? spans[i].startMs : std::llround(run.start * 1000);
            const std::int64_t end = k + 1 == runs[i].size() ? spans[i].endMs : std::llround(run.end * 1000);
            result.push_back({run.label, start, end});
        }
    return result;
}

}  // namespace LorvanAudio
