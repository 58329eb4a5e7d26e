/*
 * Scores audio for voice chunk by chunk with a recurrent model, passing hidden state, cell state
 * and the last samples of one chunk on to the next. Whole recordings are resampled if needed and
 * run from a fresh state under a single lock, while streaming callers submit one chunk at a time
 * and carry the state themselves. Both ways meet in `Impl::chunk`, which fits the samples to
 * length, runs the model and applies the threshold. The model's input arrays are pooled and reused
 * between chunks, so the lock must be held throughout.
 */
#include "DuzudAdeve/VAD/VadManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/src/VAD/VadManagerImpl.h"
#include "DuzudAdeve/src/VAD/VadManagerInternals.h"
#include "platform/foundation/Folders.h"

namespace DuzudAdeve {

namespace {

using Clock = std::chrono::steady_clock;
// The model's input is the previous chunk's tail followed by the current chunk.
constexpr std::int64_t audioInputLength = VadState::contextLength + VadManager::chunkSize;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string lowered(std::string text) {
    // Taking `unsigned char` matters: `std::tolower` has undefined behaviour for negative values,
    // which a plain `char` can hold for bytes outside ASCII.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The first `count` values of an output, whatever its element type and layout; refuses a shorter one.
std::vector<float> leadingValues(const platform::MultiArray& array, std::int64_t count, const std::string& missing) {
    if (array.count() < count) throw VadError::modelProcessingFailed(missing);
    std::vector<float> values(static_cast<std::size_t>(count));
    // A raw copy is valid only for float32 values lying next to each other; other arrays are read
    // and converted one element at a time.
    if (array.dataType() == platform::ArrayDataType::float32 && array.isDense()) {
        std::memcpy(values.data(), array.dataPointer<float>(), values.size() * sizeof(float));
    } else {
        for (std::int64_t i = 0; i < count; ++i) values[static_cast<std::size_t>(i)] = static_cast<float>(array.value(i));
    }
    return values;
}

}  // namespace

// Looks for an output by exact name first, trying all the wanted strings, and only then by
// case-insensitive substring. Exact names must go first because "hidden_state" is also a part of
// "new_hidden_state". Returns nothing if neither pass finds a value.
std::optional<platform::MultiArray> VadManagerInternals::featureValue(const platform::FeatureProvider& provider,
                                                                      const std::vector<std::string>& declaredOrder,
                                                                      const std::vector<std::string>& substrings) {
    if (substrings.empty()) return std::nullopt;
    for (const auto& name : substrings) {
        if (auto value = provider.featureValue(name)) return value;
    }
    std::vector<std::string> names;
    const auto present = provider.featureNames();
    // Puts the model's declared order first, then any undeclared names, so that when several names
    // contain the wanted string the earliest declared one is chosen.
    for (const auto& name : declaredOrder) {
        if (present.contains(name)) names.push_back(name);
    }
    for (const auto& name : present) {
        if (std::ranges::find(names, name) == names.end()) names.push_back(name);
    }
    for (const auto& wanted : substrings) {
        const std::string needle = lowered(wanted);
        for (const auto& name : names) {
            if (lowered(name).find(needle) == std::string::npos) continue;
            if (auto value = provider.featureValue(name)) return value;
            break;  // the first matching name decides for this string
        }
    }
    return std::nullopt;
}

void VadManager::Impl::setModel(std::shared_ptr<platform::NeuralModel> model) {
    vadModel = std::move(model);
    // Cleared even when the new model is null, so names from a previous model cannot steer the
    // output lookup.
    outputOrder.clear();
    if (vadModel) {
        for (const auto& output : vadModel->description().outputs) outputOrder.push_back(output.name);
    }
}

// `base` is the parent of the models folder, as "Models" is appended to it. Without one, the
// user's data folder is used.
void VadManager::Impl::loadUnifiedModel(const std::optional<std::filesystem::path>& base,
                                        const DownloadProgressHandler& progress) {
    const auto baseFolder = base.value_or(platform::folders::dataHome() / "DuzudAdeve");
    const std::string file(ModelNames::VAD::sileroVadFile);
    auto models = ModelHub::loadModels(Repo::vad, {file}, baseFolder / "Models", config.computeUnits, std::nullopt,
                                       DownloadConfig::standard(), progress);
    const auto found = models.find(file);
    // A null entry counts as a failed load just as a missing one does.
    if (found == models.end() || !found->second) {
        logger.error("Failed to load VAD model from downloaded models");
        throw VadError::modelLoadingFailed();
    }
    setModel(found->second);
    logger.info("VAD model loaded successfully");
}

// Runs one model step on samples already fitted to the chunk size. The caller must hold the lock,
// since the pooled arrays and the cached `input` are shared by all calls on this manager. A
// standard exception from any step is logged and leaves as `modelProcessingFailed`.
VadManager::Impl::Prediction VadManager::Impl::processUnifiedModel(std::span<const float> fitted,
                                                                   const VadState& state) {
    try {
        const std::int64_t audioShape[] = {1, audioInputLength};
        const std::int64_t stateShape[] = {1, VadState::stateSize};
        const auto audio = memoryOptimizer.getPooledBuffer("vad_audio_input", audioShape, platform::ArrayDataType::float32);
        const auto hidden = memoryOptimizer.getPooledBuffer("vad_hidden_state", stateShape, platform::ArrayDataType::float32);
        const auto cell = memoryOptimizer.getPooledBuffer("vad_cell_state", stateShape, platform::ArrayDataType::float32);
        float* audioData = audio.dataPointer<float>();
        // A pooled array still holds the previous chunk's values, so it is zeroed first. A
        // caller's context shorter than 64 samples then leaves zeros in the gap before the chunk,
        // not old audio.
        std::fill_n(audioData, audioInputLength, 0.0f);
        std::copy_n(state.context.begin(), std::min<std::size_t>(state.context.size(), VadState::contextLength), audioData);
        std::copy_n(fitted.begin(), std::min<std::size_t>(fitted.size(), chunkSize), audioData + VadState::contextLength);
        // State vectors are treated alike: extra values are cut off and missing ones stay zero, so
        // a state of the wrong length cannot write past the array.
        for (const auto& [array, values] : {std::pair{&hidden, &state.hiddenState}, std::pair{&cell, &state.cellState}}) {
            float* data = array->dataPointer<float>();
            std::fill_n(data, VadState::stateSize, 0.0f);
            std::copy_n(values->begin(), std::min<std::size_t>(values->size(), VadState::stateSize), data);
        }
        // The pool hands out the same arrays every chunk, so the provider over them is made once.
        if (!input || !input->features().at("audio_input").sharesBufferWith(audio))
            input = platform::DictionaryFeatureProvider(
                platform::FeatureMap{{"audio_input", audio}, {"hidden_state", hidden}, {"cell_state", cell}});
        // audio_input: float32 [1, 4160] (64 context samples, then the chunk); hidden_state, cell_state:
        // float32 [1, 128]. -> vad_output: float32 [1, 1]; new_hidden_state, new_cell_state: float32 [1, 128].
        const auto output = vadModel->prediction(*input);
        const auto find = [&](const char* name, const char* log, const char* payload) {
            auto value = VadManagerInternals::featureValue(output, outputOrder, {name});
            if (!value) {
                logger.error(log);
                throw VadError::modelProcessingFailed(payload);
            }
            return *value;
        };
        const auto probability = find("vad_output", "No vad output found", "No VAD output");
        const auto nextHidden = find("new_hidden_state", "No new hidden state output found", "No new hidden state output");
        const auto nextCell = find("new_cell_state", "No new cell state output found", "No new cell state output");
        // `leadingValues` copies the numbers out, so the returned state stays valid when the next
        // prediction reuses the arrays.
        return Prediction{leadingValues(probability, 1, "No VAD output")[0],
                          leadingValues(nextHidden, VadState::stateSize, "No new hidden state output"),
                          leadingValues(nextCell, VadState::stateSize, "No new cell state output")};
    } catch (const std::exception& error) {
        logger.error(std::string("Model processing failed: ") + error.what());
        throw VadError::modelProcessingFailed(error.what());
    }
}

// Scores one chunk and returns the state for the next. A call with 1000 samples is filled up with
// 3096 copies of its last sample, an empty one becomes all zeros, and samples beyond 4096 are
// ignored.
VadResult VadManager::Impl::chunk(std::span<const float> samples, const VadState& state) {
    if (!vadModel) throw VadError::notInitialized();
    const auto start = Clock::now();
    // A whole chunk is used in place; any other length is cut or extended with its last sample.
    std::vector<float> padded;
    std::span<const float> fitted = samples.first(std::min<std::size_t>(samples.size(), chunkSize));
    if (fitted.size() != chunkSize) {
        padded.assign(chunkSize, samples.empty() ? 0.0f : samples.back());
        std::ranges::copy(fitted, padded.begin());
        // The span now points into `padded`, which is declared outside this block so that it
        // outlives the prediction.
        fitted = padded;
    }
    // Taken from the fitted chunk, so after a short chunk the context can consist of repeated
    // filler samples.
    std::vector<float> context(fitted.end() - VadState::contextLength, fitted.end());
    auto prediction = processUnifiedModel(fitted, state);
    // The threshold is inclusive: a probability equal to it counts as voice.
    return VadResult{prediction.probability, prediction.probability >= config.defaultThreshold, secondsSince(start),
                     VadState{std::move(prediction.hidden), std::move(prediction.cell), std::move(context)}};
}

// Gives one result per chunk, a partial last one included: 10000 samples make (10000 + 4095) /
// 4096 = 3 chunks of 4096, 4096 and 1808. Empty input returns before the model is needed, so it
// succeeds even without one.
std::vector<VadResult> VadManager::Impl::audioSamples(std::span<const float> samples) {
    std::vector<VadResult> results;
    if (samples.empty()) return results;
    results.reserve((samples.size() + chunkSize - 1) / chunkSize);
    VadState state = VadState::initial();
    for (std::size_t at = 0; at < samples.size(); at += chunkSize) {
        results.push_back(chunk(samples.subspan(at, std::min<std::size_t>(chunkSize, samples.size() - at)), state));
        // Chunks must run in order, since each starts from the state the one before it produced.
        state = results.back().outputState;
    }
    return results;
}

// Returns once the model is ready, so the logged time includes any download. A load failure throws
// out of the constructor and leaves no manager behind.
VadManager::VadManager(VadConfig config, const DownloadProgressHandler& progressHandler)
    : impl_(std::make_unique<Impl>(config)) {
    const auto start = Clock::now();
    impl_->loadUnifiedModel(std::nullopt, progressHandler);
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.2f", secondsSince(start));
    impl_->logger.info(std::string("VAD system initialized in ") + elapsed + "s");
}

VadManager::VadManager(VadConfig config, const std::filesystem::path& modelDirectory,
                       const DownloadProgressHandler& progressHandler)
    : impl_(std::make_unique<Impl>(config)) {
    const auto start = Clock::now();
    impl_->loadUnifiedModel(modelDirectory, progressHandler);
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.2f", secondsSince(start));
    impl_->logger.info(std::string("VAD system initialized in ") + elapsed + "s");
}

// Loads nothing from disk. A null model is accepted here, but `isAvailable` then returns false and
// processing a chunk throws `notInitialized`.
VadManager::VadManager(VadConfig config, std::shared_ptr<platform::NeuralModel> vadModel)
    : impl_(std::make_unique<Impl>(config)) {
    impl_->setModel(std::move(vadModel));
    impl_->logger.info("VAD initialized with provided model");
}

// Defined here, where `Impl` is a complete type, as `std::unique_ptr` requires in order to delete
// it.
VadManager::~VadManager() = default;

bool VadManager::isAvailable() const { return impl_->vadModel != nullptr; }
const VadConfig& VadManager::config() const { return impl_->config; }
const VadConfig& VadManager::currentConfig() const { return impl_->config; }

// Keeps no stream state between calls. To continue a stream, pass the previous result's
// `outputState`; without it the chunk is scored as the start of new audio.
VadResult VadManager::processChunk(std::span<const float> chunk, const std::optional<VadState>& inputState) {
    std::lock_guard guard(impl_->lock);
    return impl_->chunk(chunk, inputState ? *inputState : VadState::initial());
}

std::vector<VadResult> VadManager::process(std::span<const float> samples) { return processAudioSamples(samples); }

std::vector<VadResult> VadManager::process(const std::filesystem::path& file) {
    const auto samples = impl_->audioConverter.resampleAudioFile(file);
    return processAudioSamples(samples);
}

std::vector<VadResult> VadManager::process(const platform::PcmBlock& buffer) {
    const auto samples = impl_->audioConverter.resampleBuffer(buffer);
    return processAudioSamples(samples);
}

// Locks once for the whole recording, because the `Impl` methods do not lock for themselves;
// another caller's chunks wait until it is done.
std::vector<VadResult> VadManager::processAudioSamples(std::span<const float> samples) {
    std::lock_guard guard(impl_->lock);
    return impl_->audioSamples(samples);
}

}  // namespace DuzudAdeve
