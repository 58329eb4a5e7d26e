/*
 * Turns speech samples into filterbank frames, runs them through the neural model and scales the
 * first 256 output values to unit length. Audio that cannot give a vector comes back as an empty
 * optional, while a model that fails or answers in the wrong shape throws. SpeakerModel wraps the
 * loading: it catches what the constructor throws, logs it and hands out null, so its callers test
 * a pointer instead of catching.
 */
#include "audio/Speakers/NeuralSpeakerEmbedder.h"

#include <cmath>

#include "LorvanCore/Services/Log.h"
#include "audio/Voice/KaldiFbank.h"
#include "platform/dsp/VectorOps.h"
#include "platform/neural/NeuralModel.h"

namespace LorvanAudio {

namespace {
// Needed beside the duration test, which trusts the caller's rate: 700 samples at a stated 1000 Hz
// pass as 0.7 s, yet analysed as 16 kHz they span only 44 ms.
constexpr std::size_t minimumEmbeddingFrames = 10;
}  // namespace

NeuralSpeakerEmbedder::EmbedderError NeuralSpeakerEmbedder::EmbedderError::modelMissing(const std::string& path) {
    return {Kind::modelMissing, "The speaker model is not installed at " + path +
                                    ". Meetings will still be transcribed, but voices will not be told apart."};
}

NeuralSpeakerEmbedder::EmbedderError NeuralSpeakerEmbedder::EmbedderError::runtime(const std::string& message) {
    return {Kind::runtime, "The speaker model failed: " + (message.empty() ? std::string("unknown") : message)};
}

NeuralSpeakerEmbedder::NeuralSpeakerEmbedder(const std::filesystem::path& modelURL) {
    std::error_code error;
    // With the error code, exists() returns false instead of throwing, so a path that cannot be
    // checked is also reported as missing.
    if (!std::filesystem::exists(modelURL, error)) throw EmbedderError::modelMissing(modelURL.string());
    platform::ModelConfiguration configuration;
    configuration.computeUnits = platform::ComputeUnits::cpuOnly;
    configuration.intraOpThreads = 1;
    try {
        model_ = platform::loadModel(modelURL, configuration);
    } catch (const std::exception& e) {
        throw EmbedderError::runtime(e.what());
    }
}

NeuralSpeakerEmbedder::NeuralSpeakerEmbedder(std::shared_ptr<const platform::NeuralModel> model)
    : model_(std::move(model)) {}

std::optional<VoiceFeatures::Embedding> NeuralSpeakerEmbedder::embed(std::span<const float> samples,
                                                                     double sampleRate) const {
    if (double(samples.size()) / sampleRate < minimumSeconds) return std::nullopt;
    const auto frames = KaldiFbank::features(samples);
    if (frames.size() < minimumEmbeddingFrames) return std::nullopt;

    // feats: float32 [1, T, 80], T filterbank frames in time order, frame-major.
    const auto t = int64_t(frames.size());
    std::vector<float> flat;
    flat.reserve(frames.size() * KaldiFbank::melBands);
    // Band b of frame f lands at f * 80 + b, so band 5 of frame 2 is value 165.
    for (const auto& frame : frames) flat.insert(flat.end(), frame.begin(), frame.end());
    const auto feats = platform::MultiArray::of<float>({1, t, KaldiFbank::melBands}, std::move(flat));

    std::vector<float> values;
    {
        // Held until the output is copied into values; the normalising below works on that local
        // copy and needs no lock.
        std::lock_guard guard(lock_);
        try {
            // embs: float32, its first 256 values the speaker vector.
            const auto output =
                model_->prediction(platform::DictionaryFeatureProvider({{"feats", feats}}, model_->name()));
            const auto& embs = output.require("embs");
            if (embs.dataType() != platform::ArrayDataType::float32)
                throw EmbedderError::runtime("the output \"embs\" is not 32-bit float");
            if (embs.count() < dimensions)
                throw EmbedderError::runtime("the output \"embs\" holds " + std::to_string(embs.count()) +
                                             " values where 256 are needed");
            if (!embs.data()) return std::nullopt;
            values.resize(dimensions);
            for (int i = 0; i < dimensions; ++i) values[i] = float(embs.value(i));
        } catch (const EmbedderError&) {
            // Rethrown as it is, or the handler below would wrap the message in a second "The
            // speaker model failed".
            throw;
        } catch (const std::exception& e) {
            throw EmbedderError::runtime(e.what());
        }
    }
    const float norm = std::sqrt(platform::sumOfSquares(values.data(), values.size()));
    // Written as a negation so that a not-a-number norm is refused too, along with one too small
    // to divide by.
    if (!(norm > 1e-6f)) return std::nullopt;
    platform::scale(values.data(), 1.0f / norm, values.data(), values.size());
    return VoiceFeatures::Embedding{std::move(values)};
}

SpeakerModel::SpeakerModel(std::filesystem::path modelsFolder) : url_(std::move(modelsFolder) / fileName) {}

bool SpeakerModel::isInstalled() const {
    std::error_code error;
    return std::filesystem::exists(url_, error);
}

std::shared_ptr<NeuralSpeakerEmbedder> SpeakerModel::embedder() {
    // Held through the load, so callers arriving meanwhile wait and share its result.
    std::lock_guard guard(lock_);
    if (!attempted_) {
        // Set before the attempt, so a failed load is not retried on each call; null is returned
        // until reload().
        attempted_ = true;
        try {
            loaded_ = std::make_shared<NeuralSpeakerEmbedder>(url_);
            LorvanCore::Log::audio().info("Speaker model loaded");
        } catch (const std::exception& e) {
            loaded_.reset();
            LorvanCore::Log::audio().error(std::string("Speaker model unavailable: ") + e.what());
        }
    }
    return loaded_;
}

// Opens nothing itself: the next embedder() call does. Callers still holding the old embedder keep
// it alive and usable.
void SpeakerModel::reload() {
    std::lock_guard guard(lock_);
    loaded_.reset();
    attempted_ = false;
}

}  // namespace LorvanAudio
