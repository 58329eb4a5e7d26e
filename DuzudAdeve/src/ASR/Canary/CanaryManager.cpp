// The Canary recogniser: windows, the four model steps of one window, greedy decoding and text.
#include "DuzudAdeve/ASR/Canary/CanaryManager.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Canary/CanaryConfig.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/src/ASR/Canary/CanaryInternals.h"
#include "DuzudAdeve/src/ASR/TokenStreamMerge.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Trimming.h"

namespace DuzudAdeve {

using platform::ArrayDataType;
using platform::MultiArray;

// What a transcription reads is const; the lock covers the run itself. A std::mutex can't be
// moved, so it sits behind impl_, and moving a manager just hands over the pointer. A moved-from
// manager has no Impl and must not transcribe.
struct CanaryManager::Impl {
    Impl(CanaryModels m, std::vector<int> p) : models(std::move(m)), prompt(std::move(p)) {}
    const CanaryModels models;
    const std::vector<int> prompt;
    std::mutex lock;  // one transcription at a time
};

namespace {

// One element at a storage offset, whatever the element type.
float elementAt(const MultiArray& array, std::int64_t offset) {
    // The offset counts elements, not bytes, and has the strides already applied.
    switch (array.dataType()) {
        case ArrayDataType::float32: return array.dataPointer<float>()[offset];
        case ArrayDataType::float16: return platform::halfToFloat(array.dataPointer<std::uint16_t>()[offset]);
        case ArrayDataType::float64: return static_cast<float>(array.dataPointer<double>()[offset]);
        case ArrayDataType::int32: return static_cast<float>(array.dataPointer<std::int32_t>()[offset]);
        case ArrayDataType::int64: return static_cast<float>(array.dataPointer<std::int64_t>()[offset]);
    }
    return 0.0f;
}

// Refuses an output too small to read as the steps read it, naming it and its shape.
void requireRank3(const MultiArray& array, const char* name, std::int64_t dim1, std::int64_t dim2) {
    // The sizes are lower bounds, since the readers take just the leading part. Asked for [1,
    // 1024, 188], a shape of [1, 1024, 200] passes and [1, 1024, 187] throws.
    if (array.rank() != 3 || array.shape()[0] < 1 || array.shape()[1] < dim1 || array.shape()[2] < dim2) {
        throw ASRError::processingFailed(std::string("Canary ") + name + " output of shape " +
                                         platform::describeShape(array.shape()) + " is smaller than [1, " +
                                         std::to_string(dim1) + ", " + std::to_string(dim2) + "]");
    }
}

}  // namespace

// Windows start at multiples of windowHop and are at most maxSamples long. Only the last may be
// shorter, and when there are several it is still longer than the overlap, because the window
// before it ended short of n.
std::vector<std::pair<std::size_t, std::size_t>> CanaryInternals::windows(std::size_t n) {
    const std::size_t size = CanaryConfig::maxSamples;
    // Zero samples still give one window, [0, 0), so empty audio reaches the preprocessor as pure
    // padding with length 0.
    if (n <= size) return {{0, n}};
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::size_t start = 0;; start += windowHop) {
        out.emplace_back(start, std::min(start + size, n));
        // Stops at the first window that reaches the end; one more would hold nothing but audio
        // already covered.
        if (start + size >= n) break;
    }
    return out;
}

CanaryInternals::Features CanaryInternals::runPreprocessor(const CanaryModels& models, std::span<const float> audio) {
    constexpr std::size_t size = CanaryConfig::maxSamples;
    // windows() never hands out more than this, so the cut matters only to a caller that runs this
    // step directly.
    if (audio.size() > size) {
        managerLogger().warning("Audio " + std::to_string(audio.size()) + " samples > 15 s window; truncating to " +
                                std::to_string(size));
        audio = audio.first(size);
    }
    // The signal has a fixed size however short the audio is; the real sample count travels beside
    // it in audio_length.
    MultiArray signal({1, static_cast<std::int64_t>(size)}, ArrayDataType::float32);
    std::copy(audio.begin(), audio.end(), signal.dataPointer<float>());
    platform::FeatureMap inputs{
        {"audio_signal", signal},
        {"audio_length", MultiArray::of<std::int32_t>({1}, {static_cast<std::int32_t>(audio.size())})}};
    // audio_signal: float32 [1, 240000] zero-padded; audio_length: int32 [1]
    // -> processed: float32 [1, 128, T] (model-defined); processed_length: int32 [1].
    const auto output = models.preprocessor().prediction(platform::DictionaryFeatureProvider(std::move(inputs)));
    auto processed = output.featureValue("processed");
    auto length = output.featureValue("processed_length");
    if (!processed || !length) throw ASRError::processingFailed("Canary preprocessor produced no `processed`");
    return {std::move(*processed), std::move(*length)};
}

std::pair<MultiArray, int> CanaryInternals::runEncoder(const CanaryModels& models, const Features& features) {
    // Read out and wrapped again as int32 [1], so the encoder's input type doesn't depend on the
    // type the preprocessor answered with.
    const auto frames = static_cast<std::int32_t>(features.processedLength.value(0));
    platform::FeatureMap inputs{{"features", features.processed},
                                {"features_length", MultiArray::of<std::int32_t>({1}, {frames})}};
    // features: float32 [1, 128, T] as preprocessed; features_length: int32 [1]
    // -> encoder: float32 or float16 [1, 1024, 188] channel-major; encoder_length: int32 [1] (optional).
    const auto output = models.encoder().prediction(platform::DictionaryFeatureProvider(std::move(inputs)));
    auto encoder = output.featureValue("encoder");
    if (!encoder) throw ASRError::processingFailed("Canary encoder produced no `encoder`");
    requireRank3(*encoder, "encoder", CanaryConfig::encoderHidden, CanaryConfig::encoderFrames);
    const auto length = output.featureValue("encoder_length");
    // Without encoder_length every frame counts as valid. The number isn't bounded here;
    // makeDecoderContext clamps it.
    const int valid = length ? static_cast<int>(length->value(0)) : CanaryConfig::encoderFrames;
    return {std::move(*encoder), valid};
}

std::pair<MultiArray, MultiArray> CanaryInternals::makeDecoderContext(const MultiArray& encoder, int encoderLength) {
    // Checked here too, because the reads below go through raw pointers and this step can be
    // called without runEncoder.
    requireRank3(encoder, "encoder", CanaryConfig::encoderHidden, CanaryConfig::encoderFrames);
    constexpr int frames = CanaryConfig::encoderFrames;
    constexpr int hidden = CanaryConfig::encoderHidden;
    MultiArray embeddings({1, frames, hidden}, ArrayDataType::float32);
    float* into = embeddings.dataPointer<float>();
    const auto& strides = encoder.strides();
    // Copies the first 188 frames of channel h into one contiguous row. Float32 is read directly
    // with any stride, contiguous half floats are converted in bulk, and the rest goes through
    // elementAt one by one.
    const auto readChannel = [&](int h, float* row) {
        const std::int64_t base = h * strides[1];
        if (encoder.dataType() == ArrayDataType::float32) {
            const float* from = encoder.dataPointer<float>();
            for (int t = 0; t < frames; ++t) row[t] = from[base + t * strides[2]];
        } else if (encoder.dataType() == ArrayDataType::float16 && strides[2] == 1) {
            platform::halfToFloat(encoder.dataPointer<std::uint16_t>() + base, row, frames);
        } else {
            for (int t = 0; t < frames; ++t) row[t] = elementAt(encoder, base + t * strides[2]);
        }
    };
    // Channel-major in, frame-major out, a cache line of channels at a time: each frame's written line is
    // filled while it is in cache instead of one float per line per pass.
    constexpr int block = 16;
    // Holds 16 channels of 188 frames between the two halves of the transposition. Channel 18 at
    // frame 5 falls in the block h0 = 16 with b = 2: it is read from rows[2 * 188 + 5] = rows[381]
    // and written to into[5 * 1024 + 18] = into[5138].
    std::vector<float> rows(static_cast<std::size_t>(block) * frames);
    for (int h0 = 0; h0 < hidden; h0 += block) {
        const int count = std::min(block, hidden - h0);
        for (int b = 0; b < count; ++b) readChannel(h0 + b, rows.data() + b * frames);
        for (int t = 0; t < frames; ++t)
            for (int b = 0; b < count; ++b) into[t * hidden + h0 + b] = rows[b * frames + t];
    }
    MultiArray mask({1, frames}, ArrayDataType::float32);
    // At least one frame stays unmasked and never more than exist: a length of 0 gives 1, and 250
    // gives 188.
    const int valid = std::min(std::max(encoderLength, 1), frames);
    std::fill(mask.dataPointer<float>(), mask.dataPointer<float>() + valid, 1.0f);
    return {std::move(embeddings), std::move(mask)};
}

// The decoder's length L comes from the last dimension of its input_ids. maxDecoderSteps stands in
// when that input isn't described, has no shape or has a last dimension that isn't positive.
int CanaryInternals::sequenceLength(const platform::NeuralModel& decoder) {
    const auto* ids = decoder.description().input("input_ids");
    if (!ids || ids->shape.empty() || ids->shape.back() <= 0) return CanaryConfig::maxDecoderSteps;
    return static_cast<int>(ids->shape.back());
}

// Gives the logical index of the greatest value, the first one on a tie: 1, 3, 3 gives 1. Both
// paths must agree on this, or the chosen token would depend on the array's layout. An empty array
// gives 0.
int CanaryInternals::argmax(const MultiArray& array) {
    float best = -std::numeric_limits<float>::max();
    int index = 0;
    const auto consider = [&](std::int64_t i, float v) {
        if (v > best) {
            best = v;
            index = static_cast<int>(i);
        }
    };
    // A dense float row (the projection's usual answer) is read straight from its buffer: the greatest value
    // through eight running maxima (NaN never wins), then its first position.
    if (array.isDense() && array.dataType() == ArrayDataType::float32) {
        const float* values = array.dataPointer<float>();
        const auto count = array.count();
        constexpr int lanes = 8;
        float lane[lanes];
        std::fill_n(lane, lanes, best);
        std::int64_t i = 0;
        // Each lane sees every eighth value, so the lanes don't depend on one another. Of 20
        // values the lanes take 0 to 15, the next loop takes 16 to 19, and the last one folds the
        // lanes together.
        for (; i + lanes <= count; i += lanes)
            for (int k = 0; k < lanes; ++k) lane[k] = values[i + k] > lane[k] ? values[i + k] : lane[k];
        for (; i < count; ++i) best = values[i] > best ? values[i] : best;
        for (const float v : lane) best = v > best ? v : best;
        // Nothing rose above the starting value, as with no values, all NaN or all minus infinity.
        // The search below might then find no equal value and return `count`, which is past the
        // last index.
        if (!(best > -std::numeric_limits<float>::max())) return 0;
        return static_cast<int>(std::find(values, values + count, best) - values);
    } else {
        // offsetOf turns the logical index into a storage offset, so strided or padded arrays
        // still report the logical position.
        for (std::int64_t i = 0; i < array.count(); ++i) consider(i, elementAt(array, array.offsetOf(i)));
    }
    return index;
}

// Each step runs the decoder over all L positions again, with no state carried over but the ids
// and their mask, and appends the best token. It ends at eosId or when the L slots are full. With
// L = 8 and a prompt of 5, at most 3 tokens come out; the prompt isn't part of the result.
std::vector<int> CanaryInternals::greedyDecode(const CanaryModels& models, std::span<const int> prompt,
                                               const MultiArray& embeddings, const MultiArray& encoderMask) {
    const int length = sequenceLength(models.decoder());
    MultiArray ids({1, length}, ArrayDataType::int32);
    MultiArray mask({1, length}, ArrayDataType::float32);
    MultiArray hidden({1, CanaryConfig::encoderHidden}, ArrayDataType::float32);
    int filled = static_cast<int>(std::min<std::size_t>(prompt.size(), length));
    for (int i = 0; i < filled; ++i) {
        ids.dataPointer<std::int32_t>()[i] = prompt[i];
        mask.dataPointer<float>()[i] = 1.0f;
    }
    std::vector<int> generated;
    // A prompt that takes up every slot leaves no room to generate, so the answer is empty and the
    // decoder isn't run.
    if (static_cast<int>(prompt.size()) >= length) return generated;
    while (filled < length) {
        platform::FeatureMap inputs{{"input_ids", ids},
                                    {"decoder_mask", mask},
                                    {"encoder_embeddings", embeddings},
                                    {"encoder_mask", encoderMask}};
        // input_ids: int32 [1, L]; decoder_mask: float32 [1, L]; encoder_embeddings: float32 [1, 188, 1024];
        // encoder_mask: float32 [1, 188] -> decoder: float32 or float16 [1, L, 1024].
        const auto output = models.decoder().prediction(platform::DictionaryFeatureProvider(std::move(inputs)));
        const auto states = output.featureValue("decoder");
        if (!states) throw ASRError::processingFailed("Canary decoder produced no `decoder`");
        requireRank3(*states, "decoder", length, CanaryConfig::encoderHidden);
        const auto& strides = states->strides();
        float* into = hidden.dataPointer<float>();
        // The next token is predicted from the last filled position alone. With 5 slots filled
        // that is row 4, so channel j lies at 4 * strides[1] + j * strides[2].
        for (int j = 0; j < CanaryConfig::encoderHidden; ++j)
            into[j] = elementAt(*states, (filled - 1) * strides[1] + j * strides[2]);
        platform::FeatureMap projectionInputs{{"hidden", hidden}};
        // hidden: float32 [1, 1024] -> logits: float32 or float16 [1, 16384].
        const auto projected =
            models.projection().prediction(platform::DictionaryFeatureProvider(std::move(projectionInputs)));
        const auto logits = projected.featureValue("logits");
        if (!logits) throw ASRError::processingFailed("Canary projection produced no `logits`");
        const int token = argmax(*logits);
        // Tested before the token is stored, so the end mark reaches neither the result nor the
        // decoder's input.
        if (token == CanaryConfig::eosId) break;
        generated.push_back(token);
        // The id and its mask go into the same slot before `filled` moves on, because the next
        // step reads the state at exactly this position.
        ids.dataPointer<std::int32_t>()[filled] = token;
        mask.dataPointer<float>()[filled] = 1.0f;
        ++filled;
    }
    return generated;
}

// Nothing passes from one window to the next: each starts again from the prompt, and repeats in
// the shared audio are left to the merge in transcribe().
std::vector<int> CanaryInternals::transcribeWindow(const CanaryModels& models, std::span<const int> prompt,
                                                   std::span<const float> audio) {
    const auto features = runPreprocessor(models, audio);
    const auto [encoder, length] = runEncoder(models, features);
    const auto [embeddings, mask] = makeDecoderContext(encoder, length);
    return greedyDecode(models, prompt, embeddings, mask);
}

std::string CanaryInternals::detokenize(const Tokenizer& tokenizer, std::span<const int> ids) {
    // Pieces joined, word marks made spaces and the ends trimmed; then the control tags go.
    static const platform::Regex controlTag(R"(<\|[^|]*\|>)");
    // The tags are removed from the joined text, and [^|]* keeps one match from running on into a
    // later tag. Trimming comes last because removing a tag can bare a space: "<|en|> Hello"
    // becomes " Hello" and then "Hello".
    const auto text = tokenizer.decode(std::vector<int>(ids.begin(), ids.end()));
    return platform::text::trimmingSpacesAndTabs(controlTag.replaceAll(text, ""));
}

CanaryManager::CanaryManager(CanaryModels models, std::vector<int> prompt) {
    // greedyDecode reads the state at filled - 1, which with no prompt would lie before the first
    // row.
    if (prompt.empty()) throw ASRError::processingFailed("Canary prompt is empty: the decoder needs at least one id");
    impl_ = std::make_unique<Impl>(std::move(models), std::move(prompt));
}

// Defaulted here and not in the header, because destroying impl_ needs the complete Impl.
CanaryManager::~CanaryManager() = default;
CanaryManager::CanaryManager(CanaryManager&&) noexcept = default;
CanaryManager& CanaryManager::operator=(CanaryManager&&) noexcept = default;

// Uses the fixed promptEnTranscribePnc; a caller with another prompt uses the constructor, as
// makeCanaryFamily does.
CanaryManager CanaryManager::load(CanaryPrecision precision, const DownloadProgressHandler& progress,
                                  const std::optional<std::filesystem::path>& modelsRoot) {
    auto models = CanaryModels::load(CanaryModels::download(precision, false, progress, modelsRoot), precision);
    const auto& prompt = CanaryConfig::promptEnTranscribePnc;
    return CanaryManager(std::move(models), std::vector<int>(prompt.begin(), prompt.end()));
}

std::string CanaryManager::transcribe(const std::filesystem::path& audioFile) {
    // The file is read and resampled before the other overload takes the lock, so only the model
    // work waits its turn.
    const auto samples = AudioConverter().resampleAudioFile(audioFile);
    return transcribe(std::span<const float>(samples));
}

std::string CanaryManager::transcribe(std::span<const float> audio) {
    // Held across all windows and the final text, so two calls never interleave their windows.
    std::lock_guard lock(impl_->lock);
    std::vector<int> joined;
    for (const auto& [start, end] : CanaryInternals::windows(audio.size())) {
        const auto ids = CanaryInternals::transcribeWindow(impl_->models, impl_->prompt, audio.subspan(start, end - start));
        // Neighbouring windows share chunkOverlapSamples of audio, so the same words can be
        // decoded twice, and simply appending the ids would repeat them. The text so far goes on
        // the left and the new window on the right.
        joined = mergeTokenStreams(joined, ids, CanaryInternals::mergeWindowTokens, CanaryInternals::mergeMinMatch);
    }
    return CanaryInternals::detokenize(impl_->models.tokenizer(), joined);
}

}  // namespace DuzudAdeve
