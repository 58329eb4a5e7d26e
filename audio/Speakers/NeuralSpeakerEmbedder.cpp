#include "audio/Speakers/NeuralSpeakerEmbedder.h"

#include <cmath>

#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "audio/Voice/KaldiFbank.h"
#include "platform/dsp/VectorOps.h"
#include "platform/neural/NeuralModel.h"

namespace LorvanAudio {

namespace {
constexpr std::size_t minimumFrames = 10;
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
    if (frames.size() < minimumFrames) return std::nullopt;

    // feats: float32 [1, T, 80], T filterbank frames in time order, frame-major.
    const auto t = int64_t(frames.size());
    std::vector<float> flat;
    flat.reserve(frames.size() * KaldiFbank::melBands);
    for (const auto& frame : frames) flat.insert(flat.end(), frame.begin(), frame.end());
    const auto feats = platform::MultiArray::of<float>({1, t, KaldiFbank::melBands}, std::move(flat));

    std::vector<float> values;
    {
        std::lock_guard guard(lock_);
        try {
            // embs: float32, its first 256 values the speaker vector.
            const auto output = model_->prediction(platform::DictionaryFeatureProvider({{"feats", feats}}, model_->name()));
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
            throw;
        } catch (const std::exception& e) {
            throw EmbedderError::runtime(e.what());
        }
    }
    const float norm = std::sqrt(platform::sumOfSquares(values.data(), values.size()));
    if (!(norm > 1e-6f)) return std::nullopt;
    platform::scale(values.data(), 1.0f / norm, values.data(), values.size());
    return VoiceFeatures::Embedding{std::move(values)};
}

namespace {

struct SharedEmbedder {
    std::mutex lock;
    std::shared_ptr<NeuralSpeakerEmbedder> loaded;
    bool attempted = false;
};

SharedEmbedder& shared() {
    static SharedEmbedder state;
    return state;
}

}  // namespace

std::filesystem::path SpeakerModel::url() { return LorvanCore::AppSettings::modelsDirectory() / fileName; }

bool SpeakerModel::isInstalled() {
    std::error_code error;
    return std::filesystem::exists(url(), error);
}

std::shared_ptr<NeuralSpeakerEmbedder> SpeakerModel::embedder() {
    const auto path = url();
    auto& state = shared();
    std::lock_guard guard(state.lock);
    if (!state.attempted) {
        state.attempted = true;
        try {
            state.loaded = std::make_shared<NeuralSpeakerEmbedder>(path);
            LorvanCore::Log::audio().info("Speaker model loaded");
        } catch (const std::exception& e) {
            state.loaded.reset();
            LorvanCore::Log::audio().error(std::string("Speaker model unavailable: ") + e.what());
        }
    }
    return state.loaded;
}

void SpeakerModel::reload() {
    std::lock_guard guard(shared().lock);
    shared().loaded.reset();
    shared().attempted = false;
}

}  // namespace LorvanAudio
