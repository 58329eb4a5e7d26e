/*
 * Turns one chunk of symbol ids into audio with two model runs. The encoder predicts a mean, a log
 * deviation and a log duration for each token; the durations stretch the tokens over frames,
 * seeded noise is added, and the bucket model that fits the frame total renders the samples. The
 * result is trimmed to the spoken frames, faded at both ends and limited to [-1, 1]. Nothing in
 * the synthesizer changes during a call, and the noise generator is local to it, so equal inputs
 * and seed give the same noise.
 */
#include "DuzudAdeve/src/TTS/Inflect/InflectSynthesizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "DuzudAdeve/TTS/Inflect/InflectConstants.h"
#include "DuzudAdeve/TTS/Inflect/InflectError.h"

namespace DuzudAdeve {

namespace {

namespace InflectConst = InflectConstants;
using platform::FeatureMap;
using platform::MultiArray;

FeatureMap inflectPredict(const platform::NeuralModel& model, const FeatureMap& inputs) {
    try {
        // inputs: the stage's int32 and float32 [1, ...] tensors named at each call site -> outputs: float32,
        // float16 or float64 arrays read by name there.
        return model.prediction(platform::DictionaryFeatureProvider(inputs)).features();
    } catch (const std::exception& error) {
        throw InflectError::predictionFailed(error.what());
    }
}

}  // namespace

// Keeps the top 24 bits and adds 1, giving values in (0, 1] in steps of 1/2^24. Zero must not
// occur because next() takes the logarithm; 2^24 itself is still exact in a float.
float InflectNormalSampler::uniform() {
    const auto top24 = generator_.next() >> 40;
    return static_cast<float>(top24 + 1) / 16777216.0f;
}

// Box-Muller transform: two uniform draws give two normal values, the cosine one returned now and
// the sine one kept for the next call. The smallest u1, 2^-24, gives r of about 5.77, which bounds
// the noise.
float InflectNormalSampler::next() {
    if (spare_) {
        const float value = *spare_;
        spare_.reset();
        return value;
    }
    const float u1 = uniform();
    const float u2 = uniform();
    const float r = std::sqrt(-2.0f * std::log(u1));
    const float theta = 6.2831855f * u2;
    spare_ = r * std::sin(theta);
    return r * std::cos(theta);
}

// Reads a named output as a flat float array in logical order, whatever its element type or
// strides, and throws when fewer than `minimum` values are there.
std::vector<float> InflectSynthesizer::floats(const FeatureMap& outputs, const std::string& name, std::size_t minimum) {
    const auto found = outputs.find(name);
    if (found == outputs.end()) throw InflectError::predictionFailed("missing output '" + name + "'");
    const auto& array = found->second;
    const auto count = static_cast<std::size_t>(array.count());
    std::vector<float> values(count);
    switch (array.dataType()) {
        case platform::ArrayDataType::float32:
            if (array.isDense()) {
                // A dense array lies in logical order and can be copied whole; a strided one has
                // gaps and is read by index.
                std::memcpy(values.data(), array.data(), count * sizeof(float));
            } else {
                for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<float>(array.value(static_cast<std::int64_t>(i)));
            }
            break;
        case platform::ArrayDataType::float16: {
            std::vector<std::uint16_t> halves(count);
            for (std::size_t i = 0; i < count; ++i) {
                // offsetOf turns the logical index into a storage position, so padding between
                // rows is skipped before the conversion.
                halves[i] = static_cast<const std::uint16_t*>(array.data())[array.offsetOf(static_cast<std::int64_t>(i))];
            }
            platform::halfToFloat(halves.data(), values.data(), count);
            for (auto& value : values) {
                if (std::isnan(value)) value = std::numeric_limits<float>::quiet_NaN();
            }
            break;
        }
        case platform::ArrayDataType::float64:
            for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<float>(array.value(static_cast<std::int64_t>(i)));
            break;
        default:
            throw InflectError::predictionFailed("unsupported dtype for '" + name + "'");
    }
    // Fewer values than the step reads would read past the array.
    if (count < minimum) {
        throw InflectError::predictionFailed("output '" + name + "' holds " + std::to_string(count) + " values");
    }
    return values;
}

InflectSynthesizer::Output InflectSynthesizer::synthesize(const std::vector<std::int32_t>& tokens, float noiseScale,
                                                          float speed, std::uint64_t noiseSeed) const {
    const auto n = tokens.size();
    if (n == 0 || n > static_cast<std::size_t>(InflectConst::encoderTokens)) {
        throw InflectError::inputProcessingFailed("token count " + std::to_string(n) + " out of range (1...512)");
    }
    // The encoder's input length is fixed: the rest is filled with 0, and the mask marks the first
    // n places as real.
    std::vector<std::int32_t> ids(InflectConst::encoderTokens, 0);
    std::copy(tokens.begin(), tokens.end(), ids.begin());
    std::vector<float> mask(InflectConst::encoderTokens, 0.0f);
    std::fill_n(mask.begin(), n, 1.0f);
    const auto encoder = store_->encoder();
    // encoder: tokens int32 [1, 512], x_mask float32 [1, 1, 512] -> m_p, logs_p [1, C, 512], logw [1, 1, 512]
    const auto encoded = inflectPredict(*encoder, {{"tokens", MultiArray::of<std::int32_t>({1, InflectConst::encoderTokens}, ids)},
                                                   {"x_mask", MultiArray::of<float>({1, 1, InflectConst::encoderTokens}, mask)}});
    const int channels = variant_.interChannels();
    // Values lie channel by channel in rows of 512, and the last one read is token n - 1 of the
    // last channel. For 128 channels and 11 tokens that needs 127 * 512 + 11 = 65035 values.
    const std::size_t statistics = static_cast<std::size_t>(channels - 1) * InflectConst::encoderTokens + n;
    const auto mP = floats(encoded, "m_p", statistics);
    const auto logsP = floats(encoded, "logs_p", statistics);
    const auto logw = floats(encoded, "logw", n);

    const float r = 1.0f / speed;
    std::vector<long long> durations(n);
    long long total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A higher speed shortens each token, and rounding up keeps short ones audible. With logw
        // 1, speed 1 gives ceil(2.72) = 3 frames and speed 2 gives ceil(1.36) = 2.
        const float frames = std::ceil(r * std::exp(logw[i]));
        // Out of the 64-bit range (a speed of 0, say), the conversion would be undefined.
        if (!std::isfinite(frames) || frames >= 9.2e18f || frames <= -9.2e18f) {
            throw InflectError::inputProcessingFailed("predicted duration of token " + std::to_string(i) +
                                                      " is not finite");
        }
        // A negative speed gives values of zero or below, which become 0 here and end in the
        // zero-duration error.
        durations[i] = std::max(0LL, static_cast<long long>(frames));
        total += durations[i];
        // Stopping at the first excess keeps the sum within 64 bits. Later durations stay 0, so
        // the reported count runs up to this token.
        if (total > InflectConst::maxFrames) break;
    }
    if (total < 1) throw InflectError::inputProcessingFailed("predicted zero total duration");
    if (total > InflectConst::maxFrames) {
        total = 0;
        for (auto d : durations) total += d;
        throw InflectError::durationOverflow(total, InflectConst::maxFrames);
    }
    const auto [model, bucket] = store_->synthesizer(total);

    // Frames past the total stay 0 in both the input and the mask.
    std::vector<float> z(static_cast<std::size_t>(channels) * bucket, 0.0f);
    std::vector<float> yMask(static_cast<std::size_t>(bucket), 0.0f);
    std::fill_n(yMask.begin(), total, 1.0f);
    InflectNormalSampler sampler(noiseSeed);
    // u runs on across tokens while f restarts: durations 2, 0, 3 put token 0 on frames 0 and 1,
    // token 1 nowhere and token 2 on frames 2 to 4.
    long long u = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (long long f = 0; f < durations[i]; ++f, ++u) {
            for (int c = 0; c < channels; ++c) {
                // Noise is drawn frame by frame and, within a frame, channel by channel; swapping
                // the loops would change the audio for a given seed.
                const float epsilon = sampler.next();
                // The source rows are 512 wide and the target rows one bucket wide, so the two
                // indexes differ.
                const auto at = static_cast<std::size_t>(c) * InflectConst::encoderTokens + i;
                z[static_cast<std::size_t>(c) * bucket + static_cast<std::size_t>(u)] =
                    mP[at] + noiseScale * (epsilon * std::exp(logsP[at]));
            }
        }
    }
    // synthesizer_f<B>: z_p float32 [1, C, B] (C = 192 micro, 128 nano), y_mask float32 [1, 1, B] -> audio (read flat)
    const auto synthesized = inflectPredict(*model, {{"z_p", MultiArray::of<float>({1, channels, bucket}, std::move(z))},
                                                     {"y_mask", MultiArray::of<float>({1, 1, bucket}, std::move(yMask))}});
    auto audio = floats(synthesized, "audio", 0);
    const auto keep = static_cast<std::size_t>(total) * InflectConst::hopLength;
    // Cuts the part rendered for the bucket's padding; shorter output is kept as it is.
    if (audio.size() > keep) audio.resize(keep);
    const auto k = audio.size();
    if (k >= 2) {
        // At most half the samples, so the two ramps never overlap. The gain starts at 0, so the
        // outermost sample at each end becomes silent.
        const auto length = std::min<std::size_t>(InflectConst::edgeFadeSamples, k / 2);
        for (std::size_t j = 0; j < length; ++j) {
            const float gain = static_cast<float>(j) / static_cast<float>(length);
            audio[j] *= gain;
            audio[k - 1 - j] *= gain;
        }
    }
    // Comparisons with NaN are false, so clamp would let it through; it is mapped to -1
    // explicitly.
    for (auto& sample : audio) sample = std::isnan(sample) ? -1.0f : std::clamp(sample, -1.0f, 1.0f);
    return {std::move(audio), total, bucket};
}

}  // namespace DuzudAdeve
