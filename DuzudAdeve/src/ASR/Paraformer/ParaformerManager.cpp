// The Paraformer recogniser: integrate-and-fire, the four model steps and the text of the best ids.
#include "DuzudAdeve/ASR/Paraformer/ParaformerManager.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/src/ASR/LogitsArgmax.h"
#include "DuzudAdeve/src/ASR/Paraformer/ParaformerInternals.h"
#include "platform/foundation/Trimming.h"

namespace DuzudAdeve {

using platform::ArrayDataType;
using platform::MultiArray;

// Held through a pointer so that the manager can be moved although a mutex cannot. The models are
// const after construction; the mutex serialises the passes that use them.
struct ParaformerManager::Impl {
    explicit Impl(ParaformerModels m) : models(std::move(m)) {}
    const ParaformerModels models;
    std::mutex lock;  // one transcription at a time
};

namespace {

// Three bytes in UTF-8, which is why decode() compares and skips by the mark's size and not by one
// character.
constexpr std::string_view paraformerWordStart = "\u2581";
constexpr std::string_view paraformerContinuation = "@@";

// Turns a missing model output into an error that names the step and the output, so the run steps
// can use the result without a check of their own.
MultiArray paraformerOutput(const platform::DictionaryFeatureProvider& output, const std::string& name,
                          const std::string& step) {
    auto value = output.featureValue(name);
    if (!value) throw ASRError::processingFailed("Paraformer " + step + " produced no `" + name + "`");
    return std::move(*value);
}

// The encoder's frames in the element type the firing-weight model declares: the int8 encoder answers
// float16 while the firing-weight model may read float32, or the other way round.
MultiArray paraformerAsDeclaredInput(const platform::NeuralModel& model, const std::string& name, const MultiArray& array) {
    // An input the model does not declare, or one that already has the right type, goes through
    // unchanged.
    const auto* declared = model.description().input(name);
    if (!declared || declared->dataType == array.dataType()) return array;
    const bool toFloat = declared->dataType == ArrayDataType::float32 && array.dataType() == ArrayDataType::float16;
    const bool toHalf = declared->dataType == ArrayDataType::float16 && array.dataType() == ArrayDataType::float32;
    if (!(toFloat || toHalf) || !array.isDense()) return array;  // the runtime names the mismatch
    // The bulk conversion reads `n` consecutive elements from the data pointer, so only a dense
    // array may get this far.
    MultiArray converted(array.shape(), declared->dataType);
    const auto n = static_cast<std::size_t>(array.count());
    if (toFloat) {
        platform::halfToFloat(array.dataPointer<std::uint16_t>(), converted.dataPointer<float>(), n);
    } else {
        platform::floatToHalf(array.dataPointer<float>(), converted.dataPointer<std::uint16_t>(), n);
    }
    return converted;
}

}  // namespace

// Every row adds its weight to `integ` and its weighted values to `acc`. Weights 0.6 and 0.7 give
// sums 0.6 and 1.3: the second row fires, the token becomes 0.6 × row 0 + 0.4 × row 1, and 0.3 ×
// row 1 starts the next one. What is left after the tail step without reaching the threshold is
// dropped.
ParaformerInternals::Fired ParaformerInternals::integrateAndFire(std::span<const float> rows, int width,
                                                                std::span<const float> alphas) {
    Fired fired;
    fired.width = width;
    const std::size_t frames = width > 0 ? std::min(rows.size() / width, alphas.size()) : alphas.size();
    // One allocation for every embedding: the fires cannot outnumber the positive weights' whole units.
    double total = ParaformerConfig::cifTailThreshold;
    for (std::size_t i = 0; i < frames; ++i)
        if (alphas[i] > 0.0f) total += alphas[i];
    // The loop takes frames + 1 steps with at most one fire in each, which gives the cap; it also
    // keeps a very large weight from asking for a huge allocation. The last + 1 leaves room for
    // rounding.
    fired.embeddings.reserve(static_cast<std::size_t>(std::min(total, static_cast<double>(frames) + 1.0) + 1.0) *
                             static_cast<std::size_t>(width));
    std::vector<float> accumulated(static_cast<std::size_t>(width), 0.0f);
    const std::vector<float> silence(static_cast<std::size_t>(width), 0.0f);
    float* __restrict acc = accumulated.data();
    float integ = 0.0f;
    // The extra step at i == frames lets a nearly complete token out: 0.6 left over plus 0.45 is
    // 1.05 and fires, while 0.3 only reaches 0.75 and does not.
    for (std::size_t i = 0; i <= frames; ++i) {
        const bool tail = i == frames;
        const float w = tail ? ParaformerConfig::cifTailThreshold : alphas[i];
        // The tail step has no row behind it, so it reads zeros instead of running past the end of
        // `rows`.
        const float* __restrict row = tail || width == 0 ? silence.data() : rows.data() + i * width;
        integ += w;
        if (integ < ParaformerConfig::cifThreshold) {
            for (int k = 0; k < width; ++k) acc[k] += w * row[k];
            continue;
        }
        // The part of the weight above the threshold belongs to the next token. With 0.6 summed
        // and a weight of 0.7, `rest` is 0.3 and `used` is 0.4.
        const float rest = integ - ParaformerConfig::cifThreshold;
        const float used = w - rest;
        // The firing row ends this token's embedding (written straight into its row) and starts the next.
        const std::size_t at = fired.embeddings.size();
        fired.embeddings.resize(at + static_cast<std::size_t>(width));
        // Take this pointer only after the resize, which may move the storage.
        float* __restrict out = fired.embeddings.data() + at;
        for (int k = 0; k < width; ++k) {
            // `acc[k]` must be read for the finished token before the next line overwrites it with
            // the start of the new one.
            out[k] = acc[k] + used * row[k];
            acc[k] = (w - used) * row[k];
        }
        // A fire in the tail step records `frames`, one past the last row, so it must not be used
        // unchecked as a row index.
        fired.fireFrames.push_back(static_cast<int>(i));
        integ = rest;
    }
    return fired;
}

MultiArray ParaformerInternals::runPreprocessor(const ParaformerModels& models, std::span<const float> audio) {
    MultiArray waveform({1, static_cast<std::int64_t>(audio.size())}, ArrayDataType::float32);
    std::transform(audio.begin(), audio.end(), waveform.dataPointer<float>(),
                   [](float s) { return s * ParaformerConfig::waveformScale; });
    // waveform: float32 [1, N] samples × 32768 -> features: float32 [1, F, 560].
    const auto output = models.preprocessor().prediction(
        platform::DictionaryFeatureProvider(platform::FeatureMap{{"waveform", waveform}}));
    auto features = paraformerOutput(output, "features", "preprocessor");
    // encode() takes `shape()[1]` as the frame count, so the rank is checked before the array
    // leaves this step.
    if (features.rank() < 3)
        throw ASRError::processingFailed("Paraformer preprocessor output `features` of shape " +
                                         platform::describeShape(features.shape()) + " has rank below 3");
    return features;
}

// Pads the features to the bucket length and passes the real length beside them. `validFrames`
// must not exceed `bucket`: the copy is limited by what `features` holds, not by the size of
// `speech`.
MultiArray ParaformerInternals::runEncoder(const ParaformerModels& models, const MultiArray& features, int validFrames,
                                           int bucket) {
    constexpr int dim = ParaformerConfig::featureDim;
    MultiArray speech({1, bucket, dim}, ArrayDataType::float32);  // made zero-filled: the padding
    // Both arrays are 560 values wide, so the frames line up and one run of values is enough: 100
    // frames are the first 56,000 values.
    const std::int64_t values = std::min<std::int64_t>(static_cast<std::int64_t>(validFrames) * dim, features.count());
    if (features.dataType() == ArrayDataType::float32 && features.isDense()) {
        std::memcpy(speech.dataPointer<float>(), features.dataPointer<float>(), values * sizeof(float));
    } else {
        float* into = speech.dataPointer<float>();
        // Other element types and layouts with gaps are read one value at a time, since a raw copy
        // would take the wrong bytes.
        for (std::int64_t i = 0; i < values; ++i) into[i] = static_cast<float>(features.value(i));
    }
    platform::FeatureMap inputs{{"speech", speech}, {"speech_lengths", MultiArray::of<std::int32_t>({1}, {validFrames})}};
    // speech: float32 [1, B, 560] zero-padded; speech_lengths: int32 [1]
    // -> enc_out: float32 or float16 [1, B, 512].
    const auto output = models.encoder().prediction(platform::DictionaryFeatureProvider(std::move(inputs)));
    return paraformerOutput(output, "enc_out", "encoder");
}

// The model gives a weight for every frame of the bucket, padding included. Only the first
// `validFrames` are kept, so that padding cannot add to the sum that fires tokens.
std::vector<float> ParaformerInternals::runCifAlphas(const ParaformerModels& models, const MultiArray& encOut,
                                                     int validFrames) {
    // enc_out: float32 or float16 [1, B, 512] as the encoder made it -> alphas: float32 [1, B].
    const auto output = models.cifAlphas().prediction(
        platform::DictionaryFeatureProvider(platform::FeatureMap{{"enc_out", paraformerAsDeclaredInput(models.cifAlphas(), "enc_out", encOut)}}));
    const auto alphas = paraformerOutput(output, "alphas", "CifAlphas");
    // Checked before the loop, which reads `validFrames` weights by index.
    if (alphas.count() < validFrames)
        throw ASRError::processingFailed("Paraformer CifAlphas output `alphas` of shape " +
                                         platform::describeShape(alphas.shape()) + " holds fewer than " +
                                         std::to_string(validFrames) + " weights");
    std::vector<float> weights(static_cast<std::size_t>(validFrames));
    for (int i = 0; i < validFrames; ++i) weights[i] = static_cast<float>(alphas.value(i));
    return weights;
}

// Packs the frames tightly, which integrateAndFire() and runDecoder() rely on when they step
// through them by width. The output may hold more frames than asked for, because the encoder
// answers for the whole bucket.
std::vector<float> ParaformerInternals::rows(const MultiArray& encOut, int count, int width) {
    if (encOut.rank() != 3 || encOut.shape()[1] < count || encOut.shape()[2] < width)
        throw ASRError::processingFailed("Paraformer encoder output `enc_out` of shape " +
                                         platform::describeShape(encOut.shape()) + " does not hold " +
                                         std::to_string(count) + " frames of " + std::to_string(width) + " values");
    const auto type = encOut.dataType();
    // The element type decides how the raw pointer below is read, so anything other than the two
    // handled types has to stop here.
    if (type != ArrayDataType::float32 && type != ArrayDataType::float16)
        throw ASRError::processingFailed("Paraformer encoder output `enc_out` has element type " +
                                         std::string(platform::dataTypeName(type)) + ", not float32 or float16");
    std::vector<float> out(static_cast<std::size_t>(count) * width);
    // Strides are used because an output's rows may be stored with gaps. In a dense array 512
    // values wide, frame 3 starts at element 1536; with a frame stride of 576 it starts at 1728.
    const std::int64_t frameStride = encOut.strides()[1];
    const std::int64_t valueStride = encOut.strides()[2];
    for (int i = 0; i < count; ++i) {
        float* into = out.data() + static_cast<std::size_t>(i) * width;
        if (type == ArrayDataType::float32) {
            const float* from = encOut.dataPointer<float>() + i * frameStride;
            for (int k = 0; k < width; ++k) into[k] = from[k * valueStride];
        } else {
            const std::uint16_t* from = encOut.dataPointer<std::uint16_t>() + i * frameStride;
            for (int k = 0; k < width; ++k) into[k] = platform::halfToFloat(from[k * valueStride]);
        }
    }
    return out;
}

// Copies into inputs of fixed size, with `elen` and `tn` telling the model how much of each is
// real. The copies are not checked: `validFrames` must be at most decoderEncFrames, and
// `tokenCount` at most both decoderMaxTokens and the number of fires. encode() and the transcribe
// functions cap them accordingly.
MultiArray ParaformerInternals::runDecoder(const ParaformerModels& models, std::span<const float> encRows,
                                           int validFrames, const Fired& fired, int tokenCount) {
    constexpr int dim = ParaformerConfig::encoderDim;
    MultiArray enc({1, ParaformerConfig::decoderEncFrames, dim}, ArrayDataType::float32);
    std::copy_n(encRows.begin(), static_cast<std::size_t>(validFrames) * dim, enc.dataPointer<float>());
    MultiArray ac({1, ParaformerConfig::decoderMaxTokens, dim}, ArrayDataType::float32);
    std::copy_n(fired.embeddings.begin(), static_cast<std::size_t>(tokenCount) * dim, ac.dataPointer<float>());
    platform::FeatureMap inputs{{"enc", enc},
                                {"elen", MultiArray::of<std::int32_t>({1}, {validFrames})},
                                {"ac", ac},
                                {"tn", MultiArray::of<std::int32_t>({1}, {tokenCount})}};
    // enc: float32 [1, 512, 512]; elen: int32 [1]; ac: float32 [1, 128, 512]; tn: int32 [1]
    // -> logits: float32 or float16 [1, 128, V].
    const auto output = models.decoder().prediction(platform::DictionaryFeatureProvider(std::move(inputs)));
    return paraformerOutput(output, "logits", "decoder");
}

std::string ParaformerInternals::decode(const MultiArray& logits, int tokenCount,
                                        const ParaformerModels::Vocabulary& vocabulary) {
    std::string joined;
    for (const int id : LogitsArgmax::argmaxPerFrame(logits, tokenCount)) {
        if (id <= ParaformerConfig::eosId) continue;
        const auto found = vocabulary.find(id);
        // An id the vocabulary lacks is skipped, so it costs one piece and not the whole
        // transcript.
        if (found == vocabulary.end()) continue;
        std::string_view piece = found->second;
        // A word that goes on in the next piece: the pieces join without a separator.
        if (piece.ends_with(paraformerContinuation)) piece.remove_suffix(paraformerContinuation.size());
        joined += piece;
    }
    std::string text;
    for (std::size_t at = 0; at < joined.size();) {
        // Near the end of the string compare() sees fewer bytes than the mark has and reports a
        // difference, so it does not read past the end.
        if (joined.compare(at, paraformerWordStart.size(), paraformerWordStart) == 0) {
            text += ' ';
            at += paraformerWordStart.size();
        } else {
            // Copying byte by byte keeps other multi-byte characters whole, as the mark's UTF-8
            // bytes can match only at the start of a character.
            text += joined[at++];
        }
    }
    // A mark on the first word leaves a leading space, which is trimmed here.
    return platform::text::trimmingSpacesAndTabs(text);
}

// Runs the steps shared by the plain and the timestamped transcription. The weights and the rows
// are both cut to `pass.frames`, so entry i of one belongs to row i of the other.
ParaformerInternals::Pass ParaformerInternals::encode(const ParaformerModels& models, std::span<const float> audio) {
    const auto features = runPreprocessor(models, audio);
    Pass pass;
    pass.frames = static_cast<int>(features.shape()[1]);
    // The cap comes before the bucket is picked because every later step takes its length from
    // `pass.frames`. Of 600 frames the first 512 are used, and the speech in the others is left
    // out of the result.
    if (pass.frames > ParaformerConfig::decoderEncFrames) {
        managerLogger().warning("audio too long (" + std::to_string(pass.frames) + " frames); truncating to " +
                                std::to_string(ParaformerConfig::decoderEncFrames));
        pass.frames = ParaformerConfig::decoderEncFrames;
    }
    const int bucket = ParaformerConfig::pickEncoderBucket(pass.frames);
    const auto encOut = runEncoder(models, features, pass.frames, bucket);
    pass.alphas = runCifAlphas(models, encOut, pass.frames);
    pass.encRows = rows(encOut, pass.frames, ParaformerConfig::encoderDim);
    pass.fired = integrateAndFire(pass.encRows, ParaformerConfig::encoderDim, pass.alphas);
    return pass;
}

std::string ParaformerInternals::transcribe(const ParaformerModels& models, std::span<const float> audio) {
    const auto pass = encode(models, audio);
    // Without a fire there is nothing to decode, so the decoder is not run and the text is empty.
    if (pass.fired.count() == 0) return {};
    // The decoder has a fixed number of token positions: with 128 of them, 140 fires give 128
    // tokens and the last 12 are dropped.
    const int tokens = std::min<int>(static_cast<int>(pass.fired.count()), ParaformerConfig::decoderMaxTokens);
    const auto logits = runDecoder(models, pass.encRows, pass.frames, pass.fired, tokens);
    return decode(logits, tokens, models.vocabulary());
}

// Takes the same path as transcribe() up to the logits. The frame weights are then needed a second
// time to place the pieces in time, together with the caller's unscaled audio.
std::vector<TimestampedSegment> ParaformerInternals::transcribeWithTimestamps(const ParaformerModels& models,
                                                                              std::span<const float> audio) {
    const auto pass = encode(models, audio);
    if (pass.fired.count() == 0) return {};
    const int tokens = std::min<int>(static_cast<int>(pass.fired.count()), ParaformerConfig::decoderMaxTokens);
    const auto logits = runDecoder(models, pass.encRows, pass.frames, pass.fired, tokens);
    return decodeWithTimestamps(logits, tokens, pass.alphas, audio, models.vocabulary());
}

ParaformerManager::ParaformerManager(ParaformerModels models) : impl_(std::make_unique<Impl>(std::move(models))) {}
// Defined here, where Impl is a complete type, because destroying the pointer to it requires that.
ParaformerManager::~ParaformerManager() = default;
// A moved-from manager has no Impl, so it may only be destroyed or assigned to; a transcription
// would dereference a null pointer.
ParaformerManager::ParaformerManager(ParaformerManager&&) noexcept = default;
ParaformerManager& ParaformerManager::operator=(ParaformerManager&&) noexcept = default;

// The manager is built only once the models have loaded, so a load that throws leaves no
// half-ready manager behind.
ParaformerManager ParaformerManager::load(ParaformerPrecision precision, const DownloadProgressHandler& progress,
                                          const std::optional<std::filesystem::path>& modelsRoot) {
    return ParaformerManager(ParaformerModels::downloadAndLoad(precision, progress, modelsRoot));
}

std::string ParaformerManager::transcribe(const std::filesystem::path& audioFile) {
    // The file is read and resampled before the lock is taken, so this work does not hold up a
    // transcription running on another thread.
    const auto samples = AudioConverter().resampleAudioFile(audioFile);
    return transcribe(std::span<const float>(samples));
}

std::string ParaformerManager::transcribe(std::span<const float> audio) {
    // Held for the whole pass, from the preprocessor to the text. The audio is only viewed, so the
    // caller must keep it alive and unchanged until the call returns.
    std::lock_guard lock(impl_->lock);
    return ParaformerInternals::transcribe(impl_->models, audio);
}

std::vector<TimestampedSegment> ParaformerManager::transcribeWithTimestamps(const std::filesystem::path& audioFile) {
    const auto samples = AudioConverter().resampleAudioFile(audioFile);
    return transcribeWithTimestamps(std::span<const float>(samples));
}

std::vector<TimestampedSegment> ParaformerManager::transcribeWithTimestamps(std::span<const float> audio) {
    // The same mutex as in transcribe(), so plain and timestamped calls on one manager also wait
    // for each other.
    std::lock_guard lock(impl_->lock);
    return ParaformerInternals::transcribeWithTimestamps(impl_->models, audio);
}

}  // namespace DuzudAdeve
