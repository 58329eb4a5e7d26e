// The SenseVoice recogniser: the two model steps, greedy CTC collapse and the model's tags.
#include "DuzudAdeve/ASR/SenseVoice/SenseVoiceManager.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/CtcTokenText.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/src/ASR/LogitsArgmax.h"
#include "DuzudAdeve/src/ASR/SenseVoice/SenseVoiceInternals.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Trimming.h"

namespace DuzudAdeve {

using platform::ArrayDataType;
using platform::MultiArray;

// Everything but the lock is const, so the models and the two ids stay the same for the manager's
// whole life. The mutex makes this type immovable, which is why the manager holds it through a
// pointer: moving a manager moves the pointer and leaves the mutex in place.
struct SenseVoiceManager::Impl {
    Impl(SenseVoiceModels m, std::int32_t l, std::int32_t t) : models(std::move(m)), language(l), textNorm(t) {}
    const SenseVoiceModels models;
    const std::int32_t language;
    const std::int32_t textNorm;
    std::mutex lock;  // one transcription at a time
};

namespace {

// The order here does not matter, since parse() follows the order of the tags in the decoded text.
// "nospeech" counts as a language, so a text carrying that tag and no earlier match reports it as
// its language.
constexpr std::array<std::string_view, 6> senseVoiceLanguageTags{"zh", "en", "yue", "ja", "ko", "nospeech"};

// Both model steps fetch their result here, so an absent output ends as an ASRError naming the
// step and the output instead of a read through an empty optional.
MultiArray senseVoiceOutput(const platform::DictionaryFeatureProvider& output, const std::string& name,
                            const std::string& step) {
    auto value = output.featureValue(name);
    if (!value) throw ASRError::processingFailed("SenseVoice " + step + " produced no `" + name + "`");
    return std::move(*value);
}

}  // namespace

MultiArray SenseVoiceInternals::runPreprocessor(const SenseVoiceModels& models, std::span<const float> audio) {
    MultiArray waveform({1, static_cast<std::int64_t>(audio.size())}, ArrayDataType::float32);
    // Samples are brought to 16-bit integer scale while staying float: 0.5 becomes 16384.
    std::transform(audio.begin(), audio.end(), waveform.dataPointer<float>(),
                   [](float s) { return s * SenseVoiceConfig::waveformScale; });
    // waveform: float32 [1, N] samples × 32768 -> features: float32 [1, T, 560].
    const auto output = models.preprocessor().prediction(
        platform::DictionaryFeatureProvider(platform::FeatureMap{{"waveform", waveform}}));
    auto features = senseVoiceOutput(output, "features", "preprocessor");
    // runEncoder() reads shape()[1] without a check of its own, so the rank has to be established
    // before the features leave this method.
    if (features.rank() < 3)
        throw ASRError::processingFailed("SenseVoice preprocessor output `features` of shape " +
                                         platform::describeShape(features.shape()) + " has rank below 3");
    return features;
}

// Fits features of any length to one of the encoder's input sizes: cut to the maximum, copied into
// a zero-filled bucket, and sent with the real frame count so that padding can be told from
// speech.
std::pair<MultiArray, int> SenseVoiceInternals::runEncoder(const SenseVoiceModels& models, const MultiArray& features,
                                                           std::int32_t language, std::int32_t textNorm) {
    auto frames = static_cast<int>(features.shape()[1]);
    // Over-long audio is not an error: the frames past the maximum are dropped with a warning, and
    // the transcript covers the beginning only.
    if (frames > SenseVoiceConfig::maxFrames) {
        managerLogger().warning("Audio exceeds max length; truncating " + std::to_string(frames) + " \u2192 " +
                                std::to_string(SenseVoiceConfig::maxFrames) + " frames");
        frames = SenseVoiceConfig::maxFrames;
    }
    // The bucket must hold at least `frames` frames, because the copy below writes that many rows
    // into it. This is why the cap comes first.
    const int bucket = SenseVoiceConfig::pickBucket(frames);
    constexpr int dim = SenseVoiceConfig::featureDim;
    MultiArray speech({1, bucket, dim}, ArrayDataType::float32);  // made zero-filled: the padding
    // For 100 frames this is 100 × 560 = 56000 values. The minimum with count() keeps the copy
    // from reading past the end of the features.
    const std::int64_t values = std::min<std::int64_t>(static_cast<std::int64_t>(frames) * dim, features.count());
    // A raw copy is right only for float32 values lying contiguously in memory. Other element
    // types or strided layouts go value by value through value(), with a conversion to float.
    if (features.dataType() == ArrayDataType::float32 && features.isDense()) {
        std::memcpy(speech.dataPointer<float>(), features.dataPointer<float>(), values * sizeof(float));
    } else {
        float* into = speech.dataPointer<float>();
        for (std::int64_t i = 0; i < values; ++i) into[i] = static_cast<float>(features.value(i));
    }
    platform::FeatureMap inputs{{"speech", speech},
                                {"speech_lengths", MultiArray::of<std::int32_t>({1}, {frames})},
                                {"language", MultiArray::of<std::int32_t>({1}, {language})},
                                {"textnorm", MultiArray::of<std::int32_t>({1}, {textNorm})}};
    // speech: float32 [1, B, 560] zero-padded; speech_lengths, language, textnorm: int32 [1]
    // -> ctc_logits: float32 or float16 [1, B + 4, V].
    const auto output = models.encoder().prediction(platform::DictionaryFeatureProvider(std::move(inputs)));
    // The encoder puts out more frames than it was given, so the count grows by the query tokens:
    // 100 feature frames yield 104 valid ones. The query frames must be counted, or the last
    // frames of speech would be cut off.
    return {senseVoiceOutput(output, "ctc_logits", "encoder"), frames + SenseVoiceConfig::numQueryTokens};
}

// With b for the blank, the frames 7 7 b 7 9 9 give 7 7 9: the second 7 is a repeat, while the
// third follows a blank and is kept.
std::vector<int> SenseVoiceInternals::collapse(const std::vector<int>& best) {
    std::vector<int> kept;
    // No token has the id -1, so the first frame is never taken for a repeat.
    int previous = -1;
    for (const int id : best) {
        if (id != SenseVoiceConfig::blankId && id != previous) kept.push_back(id);
        // Blanks are remembered too. If only kept tokens were, a doubled token separated by a
        // blank would be merged into one.
        previous = id;
    }
    return kept;
}

std::string SenseVoiceInternals::decodeRaw(const MultiArray& logits, int validFrames,
                                           const SenseVoiceModels::Vocabulary& vocabulary) {
    if (logits.rank() != 3)
        throw ASRError::processingFailed("SenseVoice encoder output `ctc_logits` of shape " +
                                         platform::describeShape(logits.shape()) + " is not [1, frames, vocabulary]");
    // Frames past validFrames come from the padding and must not reach the text. The minimum also
    // keeps the argmax inside the tensor if the encoder returned fewer frames than expected.
    const int frames = static_cast<int>(std::min<std::int64_t>(logits.shape()[1], validFrames));
    return decodeCtcTokenIds(collapse(LogitsArgmax::argmaxPerFrame(logits, frames)), vocabulary);
}

// For "<|zh|><|x|> hello" the tags are "zh" and "x", the language is "zh" and the text is "hello".
SenseVoiceTranscription SenseVoiceInternals::parse(const std::string& raw) {
    // The name may not contain a bar, so a match ends at its own tag instead of running on to a
    // later one. Being static, the pattern is compiled once.
    static const platform::Regex tag(R"(<\|([^|]*)\|>)");
    SenseVoiceTranscription result;
    for (const auto& match : tag.allMatches(raw)) result.tags.push_back(match.groups[1].value_or(""));
    result.text = platform::text::trimmingSpacesAndTabs(tag.replaceAll(raw, ""));
    const auto language = std::find_if(result.tags.begin(), result.tags.end(), [](const std::string& name) {
        return std::find(senseVoiceLanguageTags.begin(), senseVoiceLanguageTags.end(), name) !=
               senseVoiceLanguageTags.end();
    });
    // Without a known language tag the first tag of the text is used. With no tags at all the
    // language keeps its default value.
    if (language != result.tags.end()) result.language = *language;
    else if (!result.tags.empty()) result.language = result.tags.front();
    return result;
}

SenseVoiceManager::SenseVoiceManager(SenseVoiceModels models, std::int32_t language, std::int32_t textNorm)
    : impl_(std::make_unique<Impl>(std::move(models), language, textNorm)) {}
// The destructor and the moves are defaulted in this source because Impl is a complete type only
// here.
SenseVoiceManager::~SenseVoiceManager() = default;
// A moved-from manager has no Impl left, so it may only be destroyed or assigned to.
SenseVoiceManager::SenseVoiceManager(SenseVoiceManager&&) noexcept = default;
SenseVoiceManager& SenseVoiceManager::operator=(SenseVoiceManager&&) noexcept = default;

SenseVoiceManager SenseVoiceManager::load(SenseVoiceEncoderPrecision precision, const DownloadProgressHandler& progress,
                                          const std::optional<std::filesystem::path>& modelsRoot) {
    return SenseVoiceManager(SenseVoiceModels::downloadAndLoad(precision, progress, modelsRoot),
                             SenseVoiceConfig::defaultLanguage, SenseVoiceConfig::defaultTextNorm);
}

// Reading and resampling happen before the lock is taken, so a file can be converted while another
// transcription is running.
std::string SenseVoiceManager::transcribe(const std::filesystem::path& audioFile) {
    const auto samples = AudioConverter().resampleAudioFile(audioFile);
    return transcribeDetailed(samples).text;
}

std::string SenseVoiceManager::transcribe(std::span<const float> audio) { return transcribeDetailed(audio).text; }

SenseVoiceTranscription SenseVoiceManager::transcribeDetailed(std::span<const float> audio) {
    // Held through all steps down to the parsed result, and released as well when a step throws,
    // so a failed transcription does not block the next.
    std::lock_guard lock(impl_->lock);
    const auto& models = impl_->models;
    const auto features = SenseVoiceInternals::runPreprocessor(models, audio);
    const auto [logits, valid] = SenseVoiceInternals::runEncoder(models, features, impl_->language, impl_->textNorm);
    return SenseVoiceInternals::parse(SenseVoiceInternals::decodeRaw(logits, valid, models.vocabulary()));
}

}  // namespace DuzudAdeve
