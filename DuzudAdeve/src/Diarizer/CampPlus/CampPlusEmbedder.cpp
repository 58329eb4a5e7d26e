/*
 * Turns audio into a unit-length embedding and compares two of them. embed() scales the samples,
 * runs the preprocessor model, feeds its features to the network and normalises the output;
 * cosine() relies on that last step. lock_ is held for the whole of embed(), so one instance
 * handles one clip at a time.
 */
#include "DuzudAdeve/Diarizer/CampPlus/CampPlusEmbedder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"

namespace DuzudAdeve {

CampPlusEmbedder::CampPlusEmbedder(CampPlusModels models) : models_(std::move(models)) {}

CampPlusEmbedder CampPlusEmbedder::load(const DownloadProgressHandler& progressHandler,
                                        const std::optional<std::filesystem::path>& modelsRoot) {
    return CampPlusEmbedder(CampPlusModels::downloadAndLoad(progressHandler, modelsRoot));
}

std::vector<float> CampPlusEmbedder::embed(const std::vector<float>& audio) {
    std::lock_guard guard(lock_);
    const auto n = static_cast<std::int64_t>(audio.size());
    // Samples on the 16-bit integer scale the network was trained on, in one pass.
    platform::MultiArray waveform({1, n}, platform::ArrayDataType::float32);
    // For example, 0.5 becomes 16384.
    std::transform(audio.begin(), audio.end(), waveform.dataPointer<float>(), [](float x) { return x * 32768.0f; });

    // waveform: float32 [1, n] 16 kHz samples x 32768 -> features: float32 [1, T, 80].
    const auto preprocessed = MLModelConfigurationUtils::compatPrediction(
        *models_.preprocessor_, platform::DictionaryFeatureProvider({{"waveform", std::move(waveform)}}));
    auto features = preprocessed.featureValue("features");
    if (!features) throw ASRError::processingFailed("CAM++ preprocessor produced no `features`");

    // feats: float32 [1, T, 80] (the features unchanged) -> embedding: float32 [1, 192].
    const auto network = MLModelConfigurationUtils::compatPrediction(
        *models_.model_, platform::DictionaryFeatureProvider({{"feats", std::move(*features)}}));
    const auto output = network.featureValue("embedding");
    if (!output) throw ASRError::processingFailed("CAM++ produced no `embedding`");

    std::vector<float> embedding(static_cast<std::size_t>(output->count()));
    if (embedding.empty()) return embedding;
    // A raw copy is right only for tightly packed float32; other types or layouts are read value
    // by value.
    if (output->dataType() == platform::ArrayDataType::float32 && output->isDense()) {
        std::memcpy(embedding.data(), output->data(), embedding.size() * sizeof(float));
    } else {
        for (std::size_t i = 0; i < embedding.size(); ++i) {
            embedding[i] = static_cast<float>(output->value(static_cast<std::int64_t>(i)));
        }
    }
    const float norm = std::sqrt(std::inner_product(embedding.begin(), embedding.end(), embedding.begin(), 0.0f));
    // The floor prevents division by zero, so an all-zero output stays all zeros. As an example,
    // (3, 4) has norm 5 and becomes (0.6, 0.8).
    const float divisor = norm > 1e-9f ? norm : 1e-9f;
    for (float& x : embedding) x /= divisor;
    return embedding;
}

std::vector<float> CampPlusEmbedder::embed(const std::filesystem::path& audioFile) {
    // Takes no lock itself: the other overload locks, and resampling runs before that.
    return embed(AudioConverter().resampleAudioFile(audioFile));
}

// A plain dot product, equal to the cosine only for unit-length inputs such as embed() returns:
// (0.6, 0.8) and (1, 0) give 0.6. With unequal lengths only the shared leading part counts, and an
// empty input gives 0.
float CampPlusEmbedder::cosine(const std::vector<float>& a, const std::vector<float>& b) {
    const auto shared = static_cast<std::ptrdiff_t>(std::min(a.size(), b.size()));
    return std::inner_product(a.begin(), a.begin() + shared, b.begin(), 0.0f);
}

}  // namespace DuzudAdeve
