#pragma once
// What the LS-EEND family's scripted tests share: a configuration, and a scripted model of it whose
// probabilities a test decides and whose every other state comes back as its input plus one.
#include <atomic>
#include <functional>
#include <memory>

#include "DuzudAdeve/Diarizer/LSEEND/LSEENDModel.h"
#include "DuzudAdeve/src/Diarizer/LSEEND/LSEENDState.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace DuzudAdeve::lseend_testing {

// Chunks of 10 output frames of 10 mel frames (1 s at 16 kHz), 8 mel bands, 4 slots.
inline LSEENDMetadata smallConfig(std::int64_t convDelay = 4, std::int64_t chunkSize = 10) {
    LSEENDMetadata m;
    m.chunkSize = chunkSize;
    m.frameDurationSeconds = 0.1f;
    m.maxSpeakers = 4;
    m.sampleRate = 16000;
    m.maxNspks = 4;
    m.hopLength = 160;
    m.winLength = 400;
    m.nMels = 8;
    m.contextSize = 9;
    m.subsampling = 10;
    m.convDelay = convDelay;
    m.nUnits = 4;
    m.nHeads = 2;
    m.encNLayers = 1;
    m.decNLayers = 1;
    m.convKernelSize = 3;
    return m;
}

// probs[frame][slot] for a chunk, given whether the frame is voiced: its mean normalised log-mel
// above -1, which sound is and the silence after it is not. The default: 0.9 in `activeSlot` when
// voiced, 0.1 elsewhere.
using ProbsRule = std::function<float(int frame, int slot, bool voiced)>;

struct ScriptedLSEEND {
    explicit ScriptedLSEEND(const LSEENDMetadata& metadata = smallConfig(), ProbsRule rule = {}) {
        using platform::ArrayDataType;
        platform::ModelDescription description;
        description.metadata = {{"config", metadata.encode()}};
        const LSEENDState shapes(metadata);
        description.inputs = {{"features", ArrayDataType::float32, {1, metadata.melFrames(), metadata.nMels}},
                              {"valid_mask", ArrayDataType::float32, {metadata.chunkSize}}};
        for (std::size_t i = 0; i < LSEENDState::count; ++i)
            description.inputs.push_back(
                {std::string(LSEENDState::names[i]), ArrayDataType::float32, shapes.arrays()[i].shape()});
        model = std::make_shared<platform::ScriptedModel>("LS-EEND", description);
        const auto frames = metadata.chunkSize, slots = metadata.maxSpeakers;
        const auto first = metadata.contextSize, sub = metadata.subsampling, bands = metadata.nMels;
        model->setResponder([=, active = activeSlot](const platform::FeatureMap& in) {
            platform::FeatureMap out;
            const auto& features = in.at("features");
            std::vector<float> probs(static_cast<std::size_t>(frames * slots));
            for (int t = 0; t < frames; ++t) {
                double level = 0;
                for (std::int64_t i = (first + t * sub) * bands; i < (first + (t + 1) * sub) * bands; ++i)
                    level += features.value(i);
                const bool voiced = level / static_cast<double>(sub * bands) > -1.0;
                for (int s = 0; s < slots; ++s)
                    probs[static_cast<std::size_t>(t * slots + s)] =
                        rule ? rule(t, s, voiced) : (voiced && s == *active ? 0.9f : 0.1f);
            }
            out.emplace("probs", platform::MultiArray::of({1, frames, slots}, std::move(probs)));
            for (const auto name : LSEENDState::names) {
                auto next = in.at(std::string(name)).clone();
                for (std::int64_t i = 0; i < next.count(); ++i) next.setValue(i, next.value(i) + 1);
                out.emplace(std::string(name) + "_new", next);
            }
            return out;
        });
        lseend = std::make_shared<LSEENDModel>(model);
    }

    std::shared_ptr<std::atomic<int>> activeSlot = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<platform::ScriptedModel> model;
    std::shared_ptr<LSEENDModel> lseend;
};

// A tone with a little noise.
inline std::vector<float> lseendTone(std::size_t samples, double frequency = 440) {
    std::vector<float> audio(samples);
    for (std::size_t i = 0; i < samples; ++i)
        audio[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * frequency * static_cast<double>(i) / 16000.0) +
                                      0.05 * std::sin(0.37 * static_cast<double>(i * i % 9973)));
    return audio;
}

}  // namespace DuzudAdeve::lseend_testing
