// The engine's arithmetic between its models, its tensors and its noise.
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2DiffusionSchedule.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2GlueOps.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2MultiArray.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2NoiseSource.h"
#include "DuzudAdeve/TTS/StyleTTS2Error.h"
#include "DuzudAdeve/src/TTS/SplitMix64.h"
#include "platform/dsp/BlasLibrary.h"

namespace DuzudAdeve {

namespace {

std::string styleShapeText(const platform::MultiArray::Shape& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

}  // namespace

namespace StyleTTS2MultiArray {

// The values are moved into the array, so a caller that passes a temporary or moves its vector
// avoids a copy here.
platform::MultiArray makeFloat32(std::vector<float> values, const platform::MultiArray::Shape& shape) {
    return platform::MultiArray::of(shape, std::move(values));
}

platform::MultiArray makeInt32(std::vector<std::int32_t> values, const platform::MultiArray::Shape& shape) {
    return platform::MultiArray::of(shape, std::move(values));
}

// Flattens an array of any element type into floats in storage order. Float32 is copied as it is,
// half floats are widened, and doubles and int32 are narrowed, so an integer beyond 2^24 may lose
// its last digits. Other types go through the slower element accessor.
std::vector<float> extractFloats(const platform::MultiArray& array) {
    const auto count = static_cast<std::size_t>(array.count());
    std::vector<float> out(count);
    // An empty array returns before its data pointer is handed to memcpy.
    if (count == 0) return out;
    switch (array.dataType()) {
        case platform::ArrayDataType::float32:
            std::memcpy(out.data(), array.data(), count * sizeof(float));
            break;
        case platform::ArrayDataType::float16:
            platform::halfToFloat(static_cast<const std::uint16_t*>(array.data()), out.data(), count);
            break;
        case platform::ArrayDataType::float64: {
            const auto* from = static_cast<const double*>(array.data());
            for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(from[i]);
            break;
        }
        case platform::ArrayDataType::int32: {
            const auto* from = static_cast<const std::int32_t*>(array.data());
            for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(from[i]);
            break;
        }
        default:
            for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(array.value(static_cast<std::int64_t>(i)));
    }
    return out;
}

std::vector<int> shape(const platform::MultiArray& array) {
    return {array.shape().begin(), array.shape().end()};
}

}  // namespace StyleTTS2MultiArray

namespace StyleTTS2GlueOps {

// Turns each token's row of logits into a frame count: the sum of the sigmoids over its bins,
// rounded, and at least 1. Three bins with logit 0 give 3 × 0.5 = 1.5, hence 2 frames; strongly
// negative logits sum to almost 0 and are raised to 1, so no token vanishes from the alignment.
std::vector<int> roundDurations(const platform::MultiArray& logits) {
    if (logits.rank() != 3) throw StyleTTS2Error::invalidTensorShape("duration_logits", "[1, T, C]", styleShapeText(logits.shape()));
    const auto tokens = logits.shape()[1];
    const auto bins = logits.shape()[2];
    std::vector<int> durations(static_cast<std::size_t>(tokens));
    for (std::int64_t i = 0; i < tokens; ++i) {
        float sum = 0;
        for (std::int64_t j = 0; j < bins; ++j) {
            const std::int64_t at[] = {0, i, j};
            const auto x = static_cast<float>(logits.value(at));
            // Each sigmoid lies between 0 and 1, so a token's duration cannot exceed the number of
            // bins, apart from the minimum of 1.
            sum += 1.0f / (1.0f + std::exp(-x));
        }
        // A sum that is not a number would give a frame count nothing can allocate.
        if (!std::isfinite(sum)) throw StyleTTS2Error::invalidTensorShape("duration_logits", "finite logits", "non-finite");
        durations[static_cast<std::size_t>(i)] = std::max(1, static_cast<int>(std::round(sum)));
    }
    return durations;
}

// Builds a row-major matrix of tokens by frames, with a 1 where the frame belongs to the token.
// Durations {2, 1} give a total of 3 and the rows [1, 1, 0] and [0, 0, 1]. The runs follow one
// another without gap or overlap, so every column holds a single 1.
std::pair<std::vector<float>, int> buildAlignmentMatrix(const std::vector<int>& durations) {
    int total = 0;
    for (int d : durations) total += d;
    std::vector<float> matrix(durations.size() * static_cast<std::size_t>(total), 0.0f);
    int start = 0;
    for (std::size_t i = 0; i < durations.size(); ++i) {
        for (int f = start; f < start + durations[i]; ++f) matrix[i * static_cast<std::size_t>(total) + f] = 1.0f;
        start += durations[i];
    }
    return {std::move(matrix), total};
}

// Multiplies channels × realN features by the realN × totalFrames alignment, which repeats each
// token's column for as many frames as it lasts. One channel [5, 7] with durations {2, 1} becomes
// [5, 5, 7].
std::vector<float> matmulAligned(const std::vector<float>& features, int channels, int realN,
                                 const std::vector<float>& alignment, int totalFrames) {
    std::vector<float> out(static_cast<std::size_t>(channels) * totalFrames, 0.0f);
    // BLAS demands leading dimensions of at least 1, so an empty product is answered here with
    // zeros.
    if (channels == 0 || totalFrames == 0 || realN == 0) return out;
    platform::blas::library().cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, channels, totalFrames, realN, 1.0f,
                                          features.data(), realN, alignment.data(), totalFrames, 0.0f, out.data(),
                                          totalFrames);
    return out;
}

// Swaps rows and columns of a row-major matrix: the 2 × 3 values 1 2 3 4 5 6 come out as 1 4 2 5 3
// 6.
std::vector<float> transposeLast2D(const std::vector<float>& x, int rows, int cols) {
    std::vector<float> out(static_cast<std::size_t>(rows) * cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) out[static_cast<std::size_t>(c) * rows + r] = x[static_cast<std::size_t>(r) * cols + c];
    }
    return out;
}

// Delays every channel by one frame: the first frame is repeated, the last is dropped and the
// length stays the same. A channel [1, 2, 3] becomes [1, 1, 2].
std::vector<float> hifiganShift(const std::vector<float>& x, int channels, int frames) {
    std::vector<float> out(x.size());
    for (int c = 0; c < channels; ++c) {
        const auto row = static_cast<std::size_t>(c) * frames;
        // With no frames there is no first value to read, and frames - 1 would turn into a huge
        // byte count.
        if (frames == 0) continue;
        out[row] = x[row];
        std::memcpy(out.data() + row + 1, x.data() + row, static_cast<std::size_t>(frames - 1) * sizeof(float));
    }
    return out;
}

// Mixes the two halves of the style vector separately: alpha weighs the first 128 values, beta the
// last 128. A weight of 0 keeps the reference and 1 takes the prediction; with alpha 0.25, a
// prediction of 2 and a reference of 1 give 1.25. Both inputs must hold at least 256 values.
std::pair<std::vector<float>, std::vector<float>> blendStyle(const std::vector<float>& sPred256,
                                                             const std::vector<float>& refS256, float alpha,
                                                             float beta) {
    std::vector<float> ref128(128);
    std::vector<float> s128(128);
    for (std::size_t i = 0; i < 128; ++i) {
        ref128[i] = alpha * sPred256[i] + (1 - alpha) * refS256[i];
        s128[i] = beta * sPred256[128 + i] + (1 - beta) * refS256[128 + i];
    }
    return {std::move(ref128), std::move(s128)};
}

}  // namespace StyleTTS2GlueOps

// Seed 0 is replaced by a fixed constant, so 0 and that constant start the same sequence.
StyleTTS2NoiseSource::StyleTTS2NoiseSource(std::uint64_t seed) : state_(seed == 0 ? 0xDEADBEEFCAFEBABEULL : seed) {}

// Box–Muller in double precision, keeping only the cosine branch, so each value uses up two draws.
// The generator lives only for the call; its state is written back so that the next call continues
// the sequence.
float StyleTTS2NoiseSource::nextGaussian() {
    SplitMix64 generator(state_);
    double u1 = generator.nextUnit();
    double u2 = generator.nextUnit();
    state_ = generator.state();
    // nextUnit can return 0, whose logarithm is infinite; the smallest normal double keeps the
    // result finite.
    if (u1 == 0) u1 = std::numeric_limits<double>::min();
    if (u2 == 0) u2 = std::numeric_limits<double>::min();
    return static_cast<float>(std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2));
}

// Values come in sequence order, so asking for 3 and then 2 gives the same five numbers as asking
// for 5. A negative count gives an empty vector.
std::vector<float> StyleTTS2NoiseSource::nextGaussianArray(int count) {
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) values.push_back(nextGaussian());
    return values;
}

namespace StyleTTS2DiffusionSchedule {

// Spaces the noise levels evenly in the rho-th root, from sigmaMax down to sigmaMin, then appends
// a 0, which makes numSteps + 1 entries. With 3 steps, sigmaMin 1, sigmaMax 9 and rho 2 the roots
// are 3, 2 and 1, so the result is 9, 4, 1, 0.
std::vector<double> karrasSigmas(int numSteps, double sigmaMin, double sigmaMax, double rho) {
    const double a = std::pow(sigmaMax, 1.0 / rho);
    const double b = std::pow(sigmaMin, 1.0 / rho);
    std::vector<double> sigmas;
    sigmas.reserve(static_cast<std::size_t>(numSteps) + 1);
    for (int i = 0; i < numSteps; ++i) {
        const double t = static_cast<double>(i) / (numSteps - 1);
        sigmas.push_back(std::pow(a + t * (b - a), rho));
    }
    sigmas.push_back(0.0);
    return sigmas;
}

}  // namespace StyleTTS2DiffusionSchedule

}  // namespace DuzudAdeve
