#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/LocalizedError.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

class RnntDecoderError : public platform::LocalizedError {
public:
    enum class Kind { missingOutput, invalidEncoderOutput };
    // "RNNT decoder missing expected output: <name>"
    static RnntDecoderError missingOutput(const std::string& name);
    // The encoder output is not a float32 array of rank 3.
    static RnntDecoderError invalidEncoderOutput(const std::string& detail);
    Kind kind() const { return kind_; }

private:
    RnntDecoderError(Kind kind, const std::string& description) : LocalizedError(description), kind_(kind) {}
    Kind kind_;
};

// The greedy transducer decoder of the end-of-utterance recogniser: walks an encoder output frame by
// frame through a prediction network and a joint that names the chosen token (or one fused model
// doing both), at most two tokens a frame, and stops at the end-of-utterance token. The prediction
// network's state and the last token carry over from call to call until resetState(). Not
// thread-safe: its owner calls it one call at a time.
class RnntDecoder {
public:
    static constexpr std::int32_t blankId = 1026;
    static constexpr std::int32_t eouId = 1024;
    static constexpr int maxSymbolsPerStep = 2;
    static constexpr int hiddenSize = 640;
    static constexpr int layers = 1;

    struct DecodeResult {
        std::vector<int> tokenIds;     // neither blank nor end of utterance, in order
        std::vector<int> tokenFrames;  // frame of each token inside the given encoder output
        bool eouDetected = false;
    };

    RnntDecoder(std::shared_ptr<const platform::NeuralModel> decoderModel,
                std::shared_ptr<const platform::NeuralModel> jointModel,
                std::shared_ptr<const platform::NeuralModel> fusedModel = nullptr);

    // Zero states and the blank as the last token: a new hypothesis.
    void resetState();

    // Greedy decoding of frames skipFrames .. min(T, validOutLen) − 1 of a float32 [1, H, T] encoder
    // output. `timeOffset` is the caller's bookkeeping and does not enter the result. A model error or
    // a missing output is thrown; the state of tokens emitted before it stays.
    DecodeResult decodeWithEOU(const platform::MultiArray& encoderOutput, int timeOffset, int skipFrames,
                               std::optional<int> validOutLen);

    const platform::MultiArray& hState() const { return hState_; }
    const platform::MultiArray& cState() const { return cState_; }
    std::int32_t lastToken() const { return lastToken_; }
    bool usesFusedModel() const { return fusedModel_ != nullptr; }

private:
    struct Step {
        std::int32_t token;
        platform::MultiArray h;
        platform::MultiArray c;
    };
    Step runReferenceStep(const platform::MultiArray& encoderStep);
    Step runFusedStep(const platform::MultiArray& encoderStep);
    static platform::MultiArray makeZeroState(int layers, int hiddenSize);

    std::shared_ptr<const platform::NeuralModel> decoderModel_;
    std::shared_ptr<const platform::NeuralModel> jointModel_;
    std::shared_ptr<const platform::NeuralModel> fusedModel_;
    platform::MultiArray hState_;
    platform::MultiArray cState_;
    std::int32_t lastToken_ = blankId;
    // Written before each step and read by the model during it, never kept by it.
    platform::MultiArray targets_;
    platform::MultiArray targetLength_;
};

}  // namespace DuzudAdeve
