#pragma once
// Scripted models of the chunked diarizer that read a code from the audio: a stretch of samples holding
// k / 10 is voice k speaking (1: local speaker 0, 2: local speaker 1, 3: both), zero is silence. The
// segmentation model reads the sample at the start of each 270-sample frame; the embedding model
// answers with a unit vector along axis k of the first frame its mask keeps.
#include <cmath>
#include <memory>
#include <vector>

#include "DuzudAdeve/Diarizer/ChunkedDiarizer/DiarizerModels.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace DuzudAdeve::chunked_testing {

using platform::FeatureMap;
using platform::MultiArray;
using platform::ScriptedModel;

inline constexpr std::int64_t hop = 270;

inline int voiceAt(const float* samples, std::int64_t at) { return static_cast<int>(std::lround(samples[at] * 10)); }

inline std::shared_ptr<ScriptedModel> segmentationModel(std::int64_t frames = 589) {
    platform::ModelDescription description;
    description.inputs = {{"audio", platform::ArrayDataType::float32, {1, 1, 160000}}};
    description.outputs = {{"segments", platform::ArrayDataType::float32, {1, frames, 7}}};
    auto model = std::make_shared<ScriptedModel>("pyannote_segmentation", description);
    model->setResponder([frames](const FeatureMap& in) {
        const float* audio = in.at("audio").dataPointer<float>();
        std::vector<float> scores(static_cast<std::size_t>(frames) * 7, 0.0f);
        for (std::int64_t f = 0; f < frames; ++f) {
            const int voice = voiceAt(audio, std::min<std::int64_t>(f * hop, 159999));
            const int cls = voice == 1 ? 1 : voice == 2 ? 2 : voice == 3 ? 4 : 0;
            scores[static_cast<std::size_t>(f * 7 + cls)] = 1.0f;
        }
        return FeatureMap{{"segments", MultiArray::of<float>({1, frames, 7}, scores)}};
    });
    return model;
}

inline std::shared_ptr<ScriptedModel> embeddingModel(std::int64_t frames = 589) {
    platform::ModelDescription description;
    description.inputs = {{"waveform", platform::ArrayDataType::float32, {3, 160000}},
                          {"mask", platform::ArrayDataType::float32, {3, frames}}};
    description.outputs = {{"embedding", platform::ArrayDataType::float32, {3, 256}}};
    auto model = std::make_shared<ScriptedModel>("wespeaker_v2", description);
    model->setResponder([frames](const FeatureMap& in) {
        const float* audio = in.at("waveform").dataPointer<float>();
        const float* mask = in.at("mask").dataPointer<float>();
        std::vector<float> rows(3 * 256, 0.0f);
        for (std::int64_t f = 0; f < frames; ++f) {
            if (mask[f] <= 0) continue;
            const int voice = voiceAt(audio, std::min<std::int64_t>(f * hop, 159999));
            rows[static_cast<std::size_t>(std::clamp(voice, 0, 255))] = 1.0f;
            break;
        }
        return FeatureMap{{"embedding", MultiArray::of<float>({3, 256}, rows)}};
    });
    return model;
}

inline DiarizerModels scriptedModels(std::shared_ptr<ScriptedModel> segmentation = segmentationModel(),
                                     std::shared_ptr<ScriptedModel> embedding = embeddingModel()) {
    return DiarizerModels(std::move(segmentation), std::move(embedding), 0.25);
}

// `seconds` of 16 kHz audio holding voice `voice` in [start, end) of each span, silence elsewhere.
struct Span {
    double start, end;
    int voice;
};
inline std::vector<float> codedAudio(double seconds, const std::vector<Span>& spans) {
    std::vector<float> samples(static_cast<std::size_t>(std::llround(seconds * 16000)), 0.0f);
    for (const auto& span : spans) {
        const auto from = static_cast<std::size_t>(std::llround(span.start * 16000));
        const auto to = std::min(samples.size(), static_cast<std::size_t>(std::llround(span.end * 16000)));
        for (std::size_t i = from; i < to; ++i) samples[i] = static_cast<float>(span.voice) / 10.0f;
    }
    return samples;
}

// Frames [from, to) of a chunk as seconds from the chunk's start, on the 270-sample grid.
inline double frameTime(std::int64_t frame) { return static_cast<double>(frame * hop) / 16000.0; }

}  // namespace DuzudAdeve::chunked_testing
