/*
 * Turns one text and a voice style into audio samples by running four neural models in turn, and
 * supplies the noise, tensors and stage-named errors they need. The predicted duration fixes the
 * size of everything after it: it sets the latent's frame count L, which the store may widen to a
 * bucket length P. Noise of that size is refined by repeated passes of the vector estimator,
 * cropped back to L, decoded by the vocoder and trimmed to the predicted length. Models and
 * configuration come from the store, which must be loaded beforehand. A stop request is noticed
 * between stages and before each refinement pass.
 */
#include "DuzudAdeve/src/TTS/Supertonic3/Supertonic3Synthesizer.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Error.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;
using Shape = std::vector<std::int64_t>;

namespace {

std::string shapeDescription(const Shape& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

// An empty shape counts as one element, and a zero dimension makes the count zero.
std::int64_t elementCount(const Shape& shape) {
    std::int64_t count = 1;
    for (auto d : shape) count *= d;
    return count;
}

template <class T>
MultiArray filledArray(const char* stage, const std::vector<T>& values, const Shape& shape) {
    // The values must fill the shape exactly: {1, 1, 128} needs 128 of them, and 100 would throw
    // with both numbers in the message. `stage` serves only to label that error.
    const auto expected = elementCount(shape);
    if (expected != static_cast<std::int64_t>(values.size())) {
        throw Supertonic3Error::invalidTensorShape(stage, std::to_string(expected) + " (shape " + shapeDescription(shape) + ")",
                                                   std::to_string(values.size()));
    }
    return MultiArray::of(shape, std::vector<T>(values));
}

// The truncated sample count of `seconds` at `sampleRate`, computed in single precision; none when it
// leaves the range of an int.
std::optional<int> sampleCount(float seconds, int sampleRate) {
    const float samples = seconds * static_cast<float>(sampleRate);
    // Converting a float outside the int range is undefined behaviour, so the test comes before
    // the cast. The bounds are plus and minus 2^31, which a float holds exactly, unlike the
    // largest int. Writing the test as a negation also rejects not-a-number, for which both
    // comparisons are false.
    if (!(samples > -2147483648.0f && samples < 2147483648.0f)) return std::nullopt;
    return static_cast<int>(samples);
}

void checkStop(const std::stop_token& stop) {
    if (stop.stop_requested()) throw platform::CancellationError();
}

// The returned reference points into the provider's map, so the provider has to outlive it; infer
// therefore keeps each model's output in a named local.
const MultiArray& requiredOutput(const platform::DictionaryFeatureProvider& provider, const std::string& stage,
                         std::string_view name) {
    const auto found = provider.features().find(name);
    if (found == provider.features().end()) {
        throw Supertonic3Error::inferenceFailed(stage, "missing '" + std::string(name) + "' output");
    }
    return found->second;
}

}  // namespace

// ---- latent sampler

Supertonic3LatentSampler::NoisyLatent Supertonic3LatentSampler::sampleNoisyLatent(
    const std::vector<float>& durations, int sampleRate, int baseChunkSize, int chunkCompress, int latentDim,
    const RandomSource& rng) {
    NoisyLatent latent;
    latent.bsz = static_cast<int>(durations.size());
    const float maxDuration = durations.empty() ? 0.0f : *std::max_element(durations.begin(), durations.end());
    // Widened before multiplying, so the product is formed in 64 bits.
    const std::int64_t chunkSize = static_cast<std::int64_t>(baseChunkSize) * chunkCompress;
    // Rounds up so that the frames cover the whole duration. At 1000 Hz with chunks of 300
    // samples, 2.0 s is 2000 samples, and (2000 + 299) / 300 gives 7 frames, which hold 2100. The
    // conversion has no range check of its own; infer checks the durations before calling.
    auto frames = [&](float duration) {
        const auto n = static_cast<std::int64_t>(duration * static_cast<float>(sampleRate));
        return n <= 0 ? 0 : static_cast<int>((n + chunkSize - 1) / chunkSize);
    };
    latent.length = frames(maxDuration);
    latent.channels = latentDim * chunkCompress;
    const auto length = static_cast<std::size_t>(latent.length);
    const auto perItem = static_cast<std::size_t>(latent.channels) * length;
    latent.noisyLatent.resize(static_cast<std::size_t>(latent.bsz) * perItem);
    for (auto& value : latent.noisyLatent) {
        // The Box-Muller transform makes one normally distributed value from two uniform ones.
        // Separate statements fix the order of the draws, so a repeatable source gives a
        // repeatable latent. The floor on u1 keeps the logarithm finite and limits values to about
        // 4.29 in magnitude.
        const float u1 = rng();
        const float u2 = rng();
        value = std::cos(u2 * 6.283185f) * std::sqrt(-2.0f * std::log(std::max(u1, 0.0001f)));
    }
    std::vector<int> lengths;
    for (float duration : durations) lengths.push_back(frames(duration));
    latent.latentMask = mask(lengths, latent.length);
    // Each item has room for the longest one, so frames past its own length are zeroed in every
    // channel, matching the mask. With lengths 3 and 5, the first item loses frames 3 and 4 of
    // each row. This has to follow the noise fill, which writes all frames.
    for (std::size_t item = 0; item < lengths.size(); ++item) {
        const auto own = static_cast<std::size_t>(std::min(lengths[item], latent.length));
        for (std::size_t c = 0; c < static_cast<std::size_t>(latent.channels); ++c) {
            auto row = latent.noisyLatent.begin() + static_cast<std::ptrdiff_t>(item * perItem + c * length);
            std::fill(row + static_cast<std::ptrdiff_t>(own), row + static_cast<std::ptrdiff_t>(length), 0.0f);
        }
    }
    return latent;
}

// Gives one row per item, ones first and zeros after: lengths {2, 4} with maxLen 4 yield
// 1,1,0,0,1,1,1,1. Clamping keeps a length above maxLen from writing into the next row.
std::vector<float> Supertonic3LatentSampler::mask(const std::vector<int>& lengths, int maxLen) {
    const auto width = static_cast<std::size_t>(std::max(maxLen, 0));
    std::vector<float> values(lengths.size() * width, 0.0f);
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        std::fill_n(values.begin() + static_cast<std::ptrdiff_t>(i * width), std::clamp(lengths[i], 0, maxLen), 1.0f);
    }
    return values;
}

Supertonic3LatentSampler::RandomSource Supertonic3LatentSampler::systemRandomSource() {
    return [] {
        // A system call per value would cost more than the models for long chunks: each thread reads the
        // kernel's bytes a block at a time.
        thread_local std::array<std::uint32_t, 1024> block;
        // Starting at the end marks the block as used up, so a thread's first call fills it. Block
        // and position belong to the thread, so no lock is needed, and all sources made here share
        // them within one thread.
        thread_local std::size_t next = block.size();
        if (next == block.size()) {
            auto* bytes = reinterpret_cast<unsigned char*>(block.data());
            std::size_t filled = 0;
            while (filled < sizeof block) {
                // The call may deliver fewer bytes than asked for or be interrupted by a signal,
                // hence the loop. `next` is reset only once the block is full, so after an error
                // the following call starts a new fill.
                const auto got = ::getrandom(bytes + filled, sizeof block - filled, 0);
                if (got < 0) {
                    if (errno == EINTR) continue;
                    throw std::system_error(errno, std::generic_category(), "getrandom");
                }
                filled += static_cast<std::size_t>(got);
            }
            next = 0;
        }
        // Keeping the top 24 bits and scaling by 2^-24 gives values from 0 up to but excluding 1,
        // each exact in a float. Converting all 32 bits could round up to 1.
        return static_cast<float>(block[next++] >> 8) * (1.0f / 16777216.0f);
    };
}

// ---- arrays

MultiArray Supertonic3MultiArray::makeFloat32(const std::vector<float>& values, const Shape& shape) {
    return filledArray("makeFloat32", values, shape);
}

MultiArray Supertonic3MultiArray::makeInt32(const std::vector<std::int32_t>& values, const Shape& shape) {
    return filledArray("makeInt32", values, shape);
}

std::vector<float> Supertonic3MultiArray::extractFloats(const MultiArray& array) {
    const auto count = static_cast<std::size_t>(array.count());
    std::vector<float> values(count);
    if (count == 0) return values;
    // An array that is not dense may have gaps between its elements, so it is read one by one
    // through value(); the block copies below rely on contiguous memory.
    if (!array.isDense()) {
        for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<float>(array.value(static_cast<std::int64_t>(i)));
        return values;
    }
    switch (array.dataType()) {
        case ArrayDataType::float16: platform::halfToFloat(array.dataPointer<std::uint16_t>(), values.data(), count); break;
        case ArrayDataType::float32: std::memcpy(values.data(), array.data(), count * sizeof(float)); break;
        case ArrayDataType::float64: std::copy_n(array.dataPointer<double>(), count, values.begin()); break;
        case ArrayDataType::int32: std::copy_n(array.dataPointer<std::int32_t>(), count, values.begin()); break;
        default:
            for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<float>(array.value(static_cast<std::int64_t>(i)));
    }
    return values;
}

// ---- synthesizer

Supertonic3Synthesizer::Supertonic3Synthesizer(AppLogger logger, std::shared_ptr<Supertonic3ModelStore> store,
                                               Supertonic3UnicodeProcessor processor,
                                               Supertonic3LatentSampler::RandomSource random)
    : logger_(std::move(logger)),
      store_(std::move(store)),
      processor_(std::move(processor)),
      random_(random ? std::move(random) : Supertonic3LatentSampler::systemRandomSource()) {}

// Failures from the runtime are rethrown with the stage's name, so a caller can see which model
// failed. Cancellation passes through unchanged.
platform::DictionaryFeatureProvider Supertonic3Synthesizer::predict(const std::string& stage,
                                                                    const platform::NeuralModel& model,
                                                                    const FeatureMap& inputs) {
    const platform::DictionaryFeatureProvider provider(inputs);
    try {
        // inputs: the stage's int32 and float32 [1, ...] tensors named at each call site -> outputs: float32
        // (or float16) [1, ...] read by name there.
        return model.prediction(provider);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        throw Supertonic3Error::inferenceFailed(stage, error.what());
    }
}

// Returns the array itself when shape and type already fit, and otherwise a float32 copy with the
// same element order. This lets a float16 result from one estimator pass serve as float32 input to
// the next.
MultiArray Supertonic3Synthesizer::reshape(const MultiArray& array, const Shape& shape) {
    if (array.count() != elementCount(shape)) {
        throw Supertonic3Error::invalidTensorShape("vector_estimator", shapeDescription(shape),
                                                   "count=" + std::to_string(array.count()));
    }
    if (array.shape() == shape && array.dataType() == ArrayDataType::float32) return array;
    return Supertonic3MultiArray::makeFloat32(Supertonic3MultiArray::extractFloats(array), shape);
}

namespace {

// Replaces a tensor error with one that also gives the intended shape and the number of values
// supplied; other exceptions pass through.
template <class F>
MultiArray builtTensor(F&& make, std::size_t count, const Shape& shape) {
    try {
        return make();
    } catch (const Supertonic3Error& error) {
        throw Supertonic3Error::invalidTensorShape("tensor", shapeDescription(shape),
                                                   "len=" + std::to_string(count) + " (" + error.what() + ")");
    }
}

// The leading dimension is set to 1 whatever dims[0] says. If it was larger, the value count no
// longer matches the shape and building the tensor throws.
Shape styleShape(const std::vector<int>& dims) {
    Shape shape{1};
    for (std::size_t i = 1; i < dims.size(); ++i) shape.push_back(dims[i]);
    return shape;
}

}  // namespace

MultiArray Supertonic3Synthesizer::makeInt32(const std::vector<std::int32_t>& values, const Shape& shape) {
    return builtTensor([&] { return Supertonic3MultiArray::makeInt32(values, shape); }, values.size(), shape);
}

MultiArray Supertonic3Synthesizer::makeFloat32(const std::vector<float>& values, const Shape& shape) {
    return builtTensor([&] { return Supertonic3MultiArray::makeFloat32(values, shape); }, values.size(), shape);
}

Supertonic3Synthesizer::Output Supertonic3Synthesizer::infer(const std::string& text, const std::string& language,
                                                             const Supertonic3VoiceStyle& style, int totalSteps,
                                                             float speed, std::stop_token stop) const {
    // The processor works on batches; one text goes in, so front() below is the only row.
    const auto encoded = processor_.encode({text}, {language});
    // Zero is allowed: the refinement loop is then skipped and the noise goes to the vocoder as
    // sampled.
    if (totalSteps < 0) throw Supertonic3Error::inferenceFailed("vector_estimator", "totalSteps must not be negative");
    std::vector<std::int32_t> ids32;
    for (auto id : encoded.ids.front()) {
        // An id outside the 32-bit range is held at the nearest limit rather than wrapping round
        // to some other, valid-looking id.
        ids32.push_back(static_cast<std::int32_t>(std::clamp<std::int64_t>(
            id, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())));
    }
    const std::int64_t textLength = Supertonic3Constants::textTFixed;
    const auto textIds = makeInt32(ids32, {1, textLength});
    const auto textMask = makeFloat32(encoded.mask.front(), {1, 1, textLength});
    const auto styleTtl = makeFloat32(style.ttlValues, styleShape(style.ttlDims));
    const auto styleDp = makeFloat32(style.dpValues, styleShape(style.dpDims));
    checkStop(stop);

    // text_ids: int32 [1, 128]; text_mask: float32 [1, 1, 128]; style_dp: float32 [1, 8, 16]
    // -> duration: float32 [1] seconds.
    const auto durationOutput =
        predict("duration_predictor", *store_->durationPredictor(),
                {{"text_ids", textIds}, {"text_mask", textMask}, {"style_dp", styleDp}});
    auto durations = Supertonic3MultiArray::extractFloats(requiredOutput(durationOutput, "duration_predictor", "duration"));
    // Speed divides the duration: 3.0 s at speed 1.5 becomes 2.0 s. The floor prevents division by
    // zero or by a negative number, so a speed of 0 stretches the duration twentyfold.
    const float pace = std::max(speed, 0.05f);
    for (auto& d : durations) {
        d = d / pace;
        if (!(d >= 0.05f)) d = 0.05f;  // a not-a-number duration too
    }
    checkStop(stop);

    // text_ids: int32 [1, 128]; text_mask: float32 [1, 1, 128]; style_ttl: float32 [1, 50, 256]
    // -> text_emb: float32 [1, 256, 128] (passed on as returned).
    const auto encoderOutput = predict("text_encoder", *store_->textEncoder(),
                                       {{"text_ids", textIds}, {"text_mask", textMask}, {"style_ttl", styleTtl}});
    const auto textEmb = requiredOutput(encoderOutput, "text_encoder", "text_emb");
    checkStop(stop);

    // One copy serves the range check, the sampling and the final trim, so all three use the same
    // sample rate.
    const auto config = store_->config();
    for (float d : durations) {
        // Has to precede the sampling, which converts the same product without checking it. At
        // 44100 Hz, for instance, the limit is near 48,695 s; an infinite duration is refused here
        // too.
        if (!sampleCount(d, config.ae.sampleRate)) {
            throw Supertonic3Error::inferenceFailed("vocoder", "a predicted duration of " + std::to_string(d) +
                                                                   " s leaves the sample range at " +
                                                                   std::to_string(config.ae.sampleRate) + " Hz");
        }
    }
    auto latent = Supertonic3LatentSampler::sampleNoisyLatent(durations, config.ae.sampleRate, config.ae.baseChunkSize,
                                                              config.ttl.chunkCompressFactor, config.ttl.latentDim,
                                                              random_);
    const int L = latent.length;
    // P is at least L, and a latent longer than the largest bucket throws here. Holding the shared
    // pointer keeps the estimator alive for the whole loop, even if the store unloads meanwhile.
    const auto [estimator, P] = store_->vectorEstimator(L);
    const std::int64_t bsz = latent.bsz;
    const std::int64_t C = latent.channels;
    // Widening changes the row stride, so each channel row is copied separately: with L 3 and P 5,
    // row 1 moves from offset 3 to offset 5. Adding zeros at the end of the buffer instead would
    // misplace every row after the first. The mask gets the same treatment, so the added frames
    // are marked as unused.
    if (P > L) {
        std::vector<float> padded(static_cast<std::size_t>(bsz * C * P), 0.0f);
        for (std::int64_t row = 0; row < bsz * C; ++row) {
            std::copy_n(latent.noisyLatent.begin() + row * L, L, padded.begin() + row * P);
        }
        latent.noisyLatent = std::move(padded);
        std::vector<float> mask(static_cast<std::size_t>(bsz * P), 0.0f);
        for (std::int64_t item = 0; item < bsz; ++item) {
            std::copy_n(latent.latentMask.begin() + item * L, L, mask.begin() + item * P);
        }
        latent.latentMask = std::move(mask);
    }
    auto current = makeFloat32(latent.noisyLatent, {bsz, C, P});
    const auto latentMask = makeFloat32(latent.latentMask, {bsz, 1, P});
    const auto totalStep = Supertonic3MultiArray::makeFloat32({static_cast<float>(totalSteps)}, {1});
    // Steps are numbered from 0 to totalSteps - 1, and each pass takes the previous pass's output
    // as its noisy latent.
    for (int step = 0; step < totalSteps; ++step) {
        checkStop(stop);
        const auto currentStep = Supertonic3MultiArray::makeFloat32({static_cast<float>(step)}, {1});
        // noisy_latent: float32 [1, C, P]; text_emb: as the text encoder returned it; style_ttl: float32
        // [1, 50, 256]; latent_mask: float32 [1, 1, P]; text_mask: float32 [1, 1, 128]; current_step,
        // total_step: float32 [1] -> denoised_latent: float32 (or float16) [1, C, P].
        const auto denoised = predict("vector_estimator", *estimator,
                                      {{"noisy_latent", current},
                                       {"text_emb", textEmb},
                                       {"style_ttl", styleTtl},
                                       {"latent_mask", latentMask},
                                       {"text_mask", textMask},
                                       {"current_step", currentStep},
                                       {"total_step", totalStep}});
        current = reshape(requiredOutput(denoised, "vector_estimator", "denoised_latent"), {bsz, C, P});
    }
    // Undoes the padding row by row, so the vocoder gets just the L real frames and does not
    // decode the filler as sound.
    if (P > L) {
        const auto values = Supertonic3MultiArray::extractFloats(current);
        std::vector<float> cropped(static_cast<std::size_t>(bsz * C * L));
        for (std::int64_t row = 0; row < bsz * C; ++row) {
            std::copy_n(values.begin() + row * P, L, cropped.begin() + row * L);
        }
        current = makeFloat32(cropped, {bsz, C, L});
    }
    checkStop(stop);

    // latent: float32 [1, C, L] -> wav: float32 [1, S] samples at the configuration's rate.
    const auto vocoderOutput = predict("vocoder", *store_->vocoder(), {{"latent", current}});
    auto samples = Supertonic3MultiArray::extractFloats(requiredOutput(vocoderOutput, "vocoder", "wav"));
    const float duration = durations.empty() ? 0.0f : durations.front();
    // Frames were rounded up to whole chunks, so the vocoder's output can run past the predicted
    // duration. In the example of 2.0 s at 1000 Hz, 7 frames of 300 samples would give 2100, of
    // which 2000 are kept. The range check above means value_or's fallback is not reached.
    const auto keep = std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()),
                                             sampleCount(duration, config.ae.sampleRate).value_or(0));
    // When the count comes to zero the samples are left as they are. The duration returned is the
    // predicted one after the speed change, not one measured from the samples.
    if (keep >= 1) samples.resize(static_cast<std::size_t>(keep));
    return {std::move(samples), duration};
}

}  // namespace DuzudAdeve
