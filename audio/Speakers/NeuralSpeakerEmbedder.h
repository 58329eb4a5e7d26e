#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "audio/Voice/VoiceFeatures.h"
#include "platform/foundation/LocalizedError.h"

namespace platform {
class NeuralModel;
}

namespace LorvanAudio {

// Turns a stretch of 16 kHz speech into a unit-length 256-value voice vector with the neural speaker
// model, on Kaldi filterbank frames. One inference runs at a time; features are computed outside
// the lock, so several callers may share one embedder.
class NeuralSpeakerEmbedder {
public:
    static constexpr const char* modelFileName = "wespeaker_en_voxceleb_resnet34_LM.onnx";
    static constexpr double minimumSeconds = 0.7;
    static constexpr int dimensions = 256;

    class EmbedderError : public platform::LocalizedError {
    public:
        enum class Kind { modelMissing, runtime };
        static EmbedderError modelMissing(const std::string& path);
        static EmbedderError runtime(const std::string& message);
        Kind kind() const { return kind_; }

    private:
        EmbedderError(Kind kind, const std::string& description) : LocalizedError(description), kind_(kind) {}
        Kind kind_;
    };

    // Opens the model file; throws EmbedderError.
    explicit NeuralSpeakerEmbedder(const std::filesystem::path& modelURL);
    // Over a model already loaded (tests hand in a scripted one).
    explicit NeuralSpeakerEmbedder(std::shared_ptr<const platform::NeuralModel> model);

    // Nothing when the audio is too short (sampleRate serves only that test; the samples are always
    // analysed as 16 kHz) or gives no usable vector. Throws EmbedderError(runtime) when the model fails
    // or its output holds fewer than 256 values.
    std::optional<VoiceFeatures::Embedding> embed(std::span<const float> samples, double sampleRate) const;

private:
    std::shared_ptr<const platform::NeuralModel> model_;
    mutable std::mutex lock_;
};

// Where the speaker model lives in a models folder, whether it is installed, and one embedder over it,
// opened on demand and at most once until reload().
class SpeakerModel {
public:
    static constexpr const char* fileName = NeuralSpeakerEmbedder::modelFileName;
    static constexpr long long downloadBytes = 26530550;

    explicit SpeakerModel(std::filesystem::path modelsFolder);

    // The models folder followed by fileName.
    const std::filesystem::path& url() const { return url_; }
    bool isInstalled() const;
    // The embedder, or nothing when the model is absent or cannot be opened (logged once).
    std::shared_ptr<NeuralSpeakerEmbedder> embedder();
    void reload();

private:
    std::filesystem::path url_;
    std::mutex lock_;
    std::shared_ptr<NeuralSpeakerEmbedder> loaded_;
    bool attempted_ = false;
};

}  // namespace LorvanAudio
