#pragma once
#include <deque>
#include <mutex>

#include "DuzudAdeve/ASR/Streaming/SlidingWindowAsrManager.h"

namespace streamingtest {

using namespace DuzudAdeve;

// What one window handed to the recogniser looked like. The test audio holds each sample's stream
// position as its value, so a window's first value is where it starts.
struct SeenWindow {
    std::int64_t first = -1;
    std::size_t size = 0;
    int frameOffset = 0;
    bool isLast = false;
    std::vector<int> previousTokens;
    std::optional<int> decoderMark;  // lastToken of the state it was given
};

struct WindowScript {
    std::mutex lock;
    std::vector<SeenWindow> windows;
    std::deque<std::function<AsrManager::ChunkTranscription(const SeenWindow&)>> answers;
    std::function<void(const SeenWindow&)> whileDecoding;  // runs inside the decode, without the manager's lock
    int loads = 0;
};

inline const TokenVocabulary& vocabulary() {
    static const TokenVocabulary v{{0, "\u2581hello"}, {1, "\u2581world"}, {2, "\u2581again"}, {3, "\u2581w"},
                                   {4, "\u2581bigcat"}, {5, "s"}, {6, "\u2581one"}, {7, "\u2581two"}};
    return v;
}

class ScriptedWindowRecognizer final : public SlidingWindowRecognizer {
public:
    explicit ScriptedWindowRecognizer(std::shared_ptr<WindowScript> script) : script_(std::move(script)) {}
    void loadModels(AsrModels) override {
        std::lock_guard guard(script_->lock);
        ++script_->loads;
    }
    int decoderLayerCount() const override { return 2; }
    TokenVocabulary vocabulary() const override { return streamingtest::vocabulary(); }
    AsrManager::ChunkTranscription transcribeChunk(std::span<const float> samples, TdtDecoderState& state,
                                                   const std::vector<int>& previousTokens,
                                                   const std::optional<std::vector<int>>&, int offset, bool isLast,
                                                   std::optional<Language>, std::stop_token) override {
        SeenWindow seen{samples.empty() ? -1 : static_cast<std::int64_t>(samples[0]), samples.size(), offset, isLast,
                        previousTokens, state.lastToken};
        std::function<AsrManager::ChunkTranscription(const SeenWindow&)> answer;
        std::function<void(const SeenWindow&)> during;
        {
            std::lock_guard guard(script_->lock);
            script_->windows.push_back(seen);
            if (!script_->answers.empty()) {
                answer = std::move(script_->answers.front());
                script_->answers.pop_front();
            }
            during = script_->whileDecoding;
        }
        if (during) during(seen);
        state.lastToken = static_cast<int>(script_->windows.size());  // marks the state this window left
        return answer ? answer(seen) : AsrManager::ChunkTranscription{};
    }
    void cleanup() override {}

private:
    std::shared_ptr<WindowScript> script_;
};

inline SlidingWindowRecognizerFactory scripted(std::shared_ptr<WindowScript> script) {
    return [script](const ASRConfig&) { return std::make_unique<ScriptedWindowRecognizer>(script); };
}

// Tokens with frames (window-relative) and confidences.
inline std::function<AsrManager::ChunkTranscription(const SeenWindow&)> tokens(std::vector<int> ids,
                                                                               std::vector<int> frames,
                                                                               std::vector<float> confidences,
                                                                               int dropped = 0) {
    return [=](const SeenWindow&) { return AsrManager::ChunkTranscription{ids, frames, confidences, 0, dropped}; };
}

// Audio whose every sample holds its stream position, from `from` on, as a 16 kHz mono block.
inline platform::PcmBlock positions(std::int64_t from, std::int64_t count) {
    std::vector<float> values(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) values[static_cast<std::size_t>(i)] = static_cast<float>(from + i);
    return platform::PcmBlock::mono(values, 16000);
}

}  // namespace streamingtest
