#pragma once
// The stateful pipeline: one bundle with a prefill and a generate function that share a model state
// holding every layer's key and value cache ("k_cache<i>", "v_cache<i>": half precision, 512 positions
// of 1024 channels). The cache never leaves the state between predictions; the host keeps only the
// position, and whole buffers cross only when a chunk starts from the voice's snapshot.
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "DuzudAdeve/TTS/PocketTTS/PocketTtsVoiceData.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

struct PocketTtsStateModels {
    std::shared_ptr<const platform::NeuralModel> prefill;   // up to 256 conditioning rows per prediction
    std::shared_ptr<const platform::NeuralModel> generate;  // one frame per prediction; makes the state
};

class PocketTtsStateEngine {
public:
    // The whole cache as half-precision bit patterns, per layer in order, with its position.
    struct Fp16Snapshot {
        std::vector<std::vector<std::uint16_t>> kBuffers;
        std::vector<std::vector<std::uint16_t>> vBuffers;
        float position = 0;
    };

    class StateError : public std::exception {
    public:
        enum class Kind { stateBufferMismatch, unsupportedStateLayout, missingOutput };
        static StateError stateBufferMismatch(std::string name, std::int64_t expected, std::int64_t actual);
        static StateError unsupportedStateLayout(std::string name);
        static StateError missingOutput(std::string name);

        Kind kind() const { return kind_; }
        const std::string& name() const { return name_; }
        std::int64_t expected() const { return expected_; }
        std::int64_t actual() const { return actual_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        StateError(Kind kind, std::string name, std::int64_t expected, std::int64_t actual);
        Kind kind_;
        std::string name_;
        std::int64_t expected_ = 0;
        std::int64_t actual_ = 0;
        std::string description_;
    };

    static constexpr std::int64_t bufferCount = 512 * 1024;

    // The state is made by the generate function; throws what making it throws.
    PocketTtsStateEngine(PocketTtsStateModels models, std::int64_t layers);

    float position() const;
    void setPosition(float position);

    // Every buffer from the snapshot (keys then values, layer by layer), then its position; a failure
    // part-way keeps the old position.
    void reset(const Fp16Snapshot& snapshot);
    void resetToZero();
    Fp16Snapshot captureSnapshot() const;
    // `tokenCount` rows of 1024 floats end to end, up to 256 per prediction; the whole run must fit the
    // cache before anything is predicted.
    void prefill(std::span<const float> flatConditioning, std::int64_t tokenCount);
    // The next latent (32 floats) and its end-of-speech logit from the previous sequence and host noise.
    std::pair<std::vector<float>, float> generateFrame(std::span<const float> sequence, std::span<const float> noise);

    static bool isContiguous(std::span<const std::int64_t> shape, std::span<const std::int64_t> strides);
    // A shipped voice's cache in half precision: each layer's keys and values in the first
    // cacheSeqLen × 1024 elements of its buffers, zeros after; the position is the first layer's offset.
    static Fp16Snapshot fp16Snapshot(const PocketTtsVoiceCacheSnapshot& snapshot, std::int64_t layers);

    // The model state itself, for tests that look at its buffers.
    const platform::ModelState& modelState() const { return state_; }

private:
    std::vector<std::uint16_t> readStateBuffer(const std::string& name) const;
    void writeStateBuffer(std::span<const std::uint16_t> values, const std::string& name);
    std::int64_t checkedPosition() const;

    PocketTtsStateModels models_;
    std::int64_t layers_;
    mutable std::mutex mutex_;  // one operation at a time
    platform::ModelState state_;
    float position_ = 0;
};

}  // namespace DuzudAdeve
