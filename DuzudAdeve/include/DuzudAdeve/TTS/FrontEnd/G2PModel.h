#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/LocalizedError.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// Phoneme tokens for an English word no lexicon knows, from a character encoder and a greedy decoder.
// It reads "g2p_vocab.json", "G2PEncoder.mlmodelc" and "G2PDecoder.mlmodelc" from its folder and never
// downloads them. One call at a time; callers wait their turn.
class G2PModel {
public:
    class G2PModelError : public platform::LocalizedError {
    public:
        enum class Kind { vocabLoadFailed, modelLoadFailed, encoderPredictionFailed, decoderPredictionFailed };
        static G2PModelError vocabLoadFailed(const std::string& text);
        static G2PModelError modelLoadFailed(const std::string& text);
        static G2PModelError encoderPredictionFailed();
        static G2PModelError decoderPredictionFailed();
        Kind kind() const { return kind_; }

    private:
        G2PModelError(Kind kind, const std::string& description);
        Kind kind_;
    };

    using ModelLoader = std::function<std::shared_ptr<platform::NeuralModel>(const std::filesystem::path& bundle,
                                                                              const platform::ModelConfiguration&)>;

    explicit G2PModel(std::filesystem::path folder, ModelLoader loader = defaultLoader());
    ~G2PModel();
    G2PModel(const G2PModel&) = delete;
    G2PModel& operator=(const G2PModel&) = delete;

    // The process's instance, over "Models/kokoro" below the synthesizers' cache root (found again at each
    // load attempt).
    static G2PModel& shared();
    static ModelLoader defaultLoader();

    // Loads the vocabulary and both models unless they are loaded; throws G2PModelError, or the reading,
    // JSON or model-loading error as it comes.
    void loadIfNeeded();
    void ensureModelsAvailable() { loadIfNeeded(); }
    // The word's phoneme tokens; none when nothing could be produced. With CI set in the environment a
    // failed load gives none (and a warning) instead of the error.
    std::optional<std::vector<std::string>> phonemize(std::string_view word);

private:
    G2PModel(std::function<std::filesystem::path()> folder, ModelLoader loader);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
