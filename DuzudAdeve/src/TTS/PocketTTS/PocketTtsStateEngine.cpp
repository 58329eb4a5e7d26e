/*
 * Runs the prefill and generate models over one shared state of half-precision key and value
 * buffers, and keeps the fill position beside it. A caller puts the state at a known point with a
 * reset, prefills the conditioning rows and then asks for frames one by one; each step writes the
 * buffers in place and moves the position on. Snapshots copy buffers and position out, or are
 * built from a stored voice, so that the same start can be restored. The public operations on the
 * state hold one mutex throughout, and the helpers they call expect it to be held.
 */
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsStateEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DuzudAdeve/TTS/PocketTTS/PocketTTSError.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsConstants.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsFrameSteps.h"

namespace DuzudAdeve {
namespace {

using platform::ArrayDataType;
using platform::MultiArray;

const char* kindName(PocketTtsStateEngine::StateError::Kind kind) {
    using Kind = PocketTtsStateEngine::StateError::Kind;
    switch (kind) {
        case Kind::stateBufferMismatch:
            return "stateBufferMismatch";
        case Kind::unsupportedStateLayout:
            return "unsupportedStateLayout";
        case Kind::missingOutput:
            return "missingOutput";
    }
    return "";
}

// These must match the state names in the models, counted from 0: layer 0 uses "k_cache0" and
// "v_cache0".
std::string kName(std::int64_t layer) { return "k_cache" + std::to_string(layer); }
std::string vName(std::int64_t layer) { return "v_cache" + std::to_string(layer); }

// The buffer must be half precision and, when `expected` is given, hold that many elements.
void validateBuffer(const MultiArray& buffer, const std::string& name, std::int64_t expected) {
    // The type is tested first because the callers go on to treat the storage as 16-bit words,
    // which holds only for half precision.
    if (buffer.dataType() != ArrayDataType::float16) throw PocketTtsStateEngine::StateError::unsupportedStateLayout(name);
    if (buffer.count() != expected)
        throw PocketTtsStateEngine::StateError::stateBufferMismatch(name, expected, buffer.count());
}

// Calls copy(hostIndex, storageOffset) for every element of a rank-4 buffer in row-major order.
template <class Copy>
void forEachStrided(const MultiArray& buffer, Copy&& copy) {
    // The strides count elements and may leave gaps between rows. With shape [1, 2, 1, 3] and
    // strides [8, 4, 4, 1], element (0, 1, 0, 2) has host index 5 but storage offset 4 + 2 = 6.
    const auto& shape = buffer.shape();
    const auto& strides = buffer.strides();
    std::size_t k = 0;
    for (std::int64_t a = 0; a < shape[0]; ++a)
        for (std::int64_t b = 0; b < shape[1]; ++b)
            for (std::int64_t c = 0; c < shape[2]; ++c)
                for (std::int64_t d = 0; d < shape[3]; ++d)
                    copy(k++, a * strides[0] + b * strides[1] + c * strides[2] + d * strides[3]);
}

// Copies no more than the array holds and no more than was given, so a wrong length cannot run
// past either end.
MultiArray inputFloats(MultiArray::Shape shape, std::span<const float> values) {
    MultiArray array(std::move(shape), ArrayDataType::float32);
    std::copy_n(values.begin(), std::min<std::int64_t>(array.count(), static_cast<std::int64_t>(values.size())),
                array.dataPointer<float>());
    return array;
}

}  // namespace

// Only a size mismatch prints its counts, as in "stateBufferMismatch(k_cache0, expected 8, actual
// 4)"; the other kinds carry zeros and print just the name, as in "missingOutput(is_eos)".
PocketTtsStateEngine::StateError::StateError(Kind kind, std::string name, std::int64_t expected, std::int64_t actual)
    : kind_(kind), name_(std::move(name)), expected_(expected), actual_(actual) {
    description_ = std::string(kindName(kind)) + "(" + name_;
    if (kind == Kind::stateBufferMismatch)
        description_ += ", expected " + std::to_string(expected) + ", actual " + std::to_string(actual);
    description_ += ")";
}

PocketTtsStateEngine::StateError PocketTtsStateEngine::StateError::stateBufferMismatch(std::string name,
                                                                                     std::int64_t expected,
                                                                                     std::int64_t actual) {
    return StateError(Kind::stateBufferMismatch, std::move(name), expected, actual);
}
PocketTtsStateEngine::StateError PocketTtsStateEngine::StateError::unsupportedStateLayout(std::string name) {
    return StateError(Kind::unsupportedStateLayout, std::move(name), 0, 0);
}
PocketTtsStateEngine::StateError PocketTtsStateEngine::StateError::missingOutput(std::string name) {
    return StateError(Kind::missingOutput, std::move(name), 0, 0);
}

// The state is made from the member, as the parameter has been moved from by then; `models_` must
// therefore stay declared before `state_`. The state comes from the generate model but is passed
// to the prefill model too, which is how frames see the prefilled rows.
PocketTtsStateEngine::PocketTtsStateEngine(PocketTtsStateModels models, std::int64_t layers)
    : models_(std::move(models)), layers_(layers), state_(models_.generate->makeState()) {}

float PocketTtsStateEngine::position() const {
    std::lock_guard lock(mutex_);
    return position_;
}

// Moves the position only; the buffers keep their contents.
void PocketTtsStateEngine::setPosition(float position) {
    std::lock_guard lock(mutex_);
    position_ = position;
}

// Overwrites the buffers of all layers and then takes over the position. A snapshot with too few
// layers makes at() throw, and a failure part way leaves the earlier layers written with the old
// position still in place.
void PocketTtsStateEngine::reset(const Fp16Snapshot& snapshot) {
    std::lock_guard lock(mutex_);
    for (std::int64_t i = 0; i < layers_; ++i) {
        writeStateBuffer(snapshot.kBuffers.at(static_cast<std::size_t>(i)), kName(i));
        writeStateBuffer(snapshot.vBuffers.at(static_cast<std::size_t>(i)), vName(i));
    }
    position_ = snapshot.position;
}

void PocketTtsStateEngine::resetToZero() {
    std::lock_guard lock(mutex_);
    // A half-precision zero has all bits clear, so zero words are zero values. The writing checks
    // that bufferCount equals the size of the model's buffers.
    const std::vector<std::uint16_t> zeros(bufferCount, 0);
    for (std::int64_t i = 0; i < layers_; ++i) {
        writeStateBuffer(zeros, kName(i));
        writeStateBuffer(zeros, vName(i));
    }
    position_ = 0;
}

// Copies the buffers in layer order, the order in which reset() reads them back. The copies are
// the snapshot's own, so later steps do not change it.
PocketTtsStateEngine::Fp16Snapshot PocketTtsStateEngine::captureSnapshot() const {
    std::lock_guard lock(mutex_);
    Fp16Snapshot snapshot;
    for (std::int64_t i = 0; i < layers_; ++i) {
        snapshot.kBuffers.push_back(readStateBuffer(kName(i)));
        snapshot.vBuffers.push_back(readStateBuffer(vName(i)));
    }
    snapshot.position = position_;
    return snapshot;
}

// Reads the member directly, as its callers already hold the mutex. The test comes before the cast
// because converting a non-finite float to an integer is undefined.
std::int64_t PocketTtsStateEngine::checkedPosition() const {
    if (!std::isfinite(position_))
        throw PocketTTSError::processingFailed("PocketTTS state position " + std::to_string(position_) +
                                               " is not a finite number");
    return static_cast<std::int64_t>(position_);
}

// Feeds the rows in batches of a fixed size and advances the position after each. With a batch of
// 256, 300 rows take two calls, with valid_len 256 and then 44. A count below 1 runs no model and
// leaves the position alone.
void PocketTtsStateEngine::prefill(std::span<const float> flatConditioning, std::int64_t tokenCount) {
    std::lock_guard lock(mutex_);
    if (tokenCount < 1) return;
    // Checked once for the whole count, so a conditioning that does not fit is refused before the
    // first batch changes the state.
    PocketTtsSynthesizer::validateKVCacheCapacity(checkedPosition(), tokenCount);
    constexpr std::int64_t batch = PocketTtsConstants::condPrefillMaxTokens;
    constexpr std::int64_t width = PocketTtsConstants::embeddingDim;
    const auto available = static_cast<std::int64_t>(flatConditioning.size());
    for (std::int64_t offset = 0; offset < tokenCount;) {
        const std::int64_t n = std::min(tokenCount - offset, batch);
        MultiArray conditioning({1, batch, width}, ArrayDataType::float32);
        // The input keeps its full batch size even when fewer rows remain, and valid_len tells the
        // model how many count. The amount copied is also bounded by the values really given, and
        // can come out at zero or below when they are used up.
        const std::int64_t copied = std::min(available - offset * width, n * width);
        if (copied > 0)
            std::copy_n(flatConditioning.begin() + offset * width, copied, conditioning.dataPointer<float>());
        platform::FeatureMap inputs;
        inputs.emplace("conditioning", std::move(conditioning));
        inputs.emplace("valid_len", MultiArray::of<float>({1}, {static_cast<float>(n)}));
        inputs.emplace("position", MultiArray::of<float>({1}, {position_}));
        // prefill: conditioning float32 [1, 256, 1024], valid_len float32 [1], position float32 [1], state
        // k_cache<i>, v_cache<i> float16 [1, 512, 16, 64] updated in place -> new_position float32 [1] (optional)
        const auto output = models_.prefill->prediction(platform::DictionaryFeatureProvider(std::move(inputs)), state_);
        // The position reported by the model wins; without that output it moves by the rows just
        // fed, for example from 126 by 44 to 170.
        if (const auto* next = PocketTtsSynthesizer::findOutput(output, "new_position"); next && next->count() > 0)
            position_ = static_cast<float>(next->value(0));
        else
            position_ += static_cast<float>(n);
        offset += n;
    }
}

// Runs one step, which gives the next latent and the end-of-speech logit together. The caller
// supplies the noise and feeds the returned latent back as the next sequence.
std::pair<std::vector<float>, float> PocketTtsStateEngine::generateFrame(std::span<const float> sequence,
                                                                         std::span<const float> noise) {
    std::lock_guard lock(mutex_);
    // A frame takes one slot of the cache, so a full cache is refused before the model runs.
    PocketTtsSynthesizer::validateKVCacheCapacity(checkedPosition(), 1);
    constexpr std::int64_t dim = PocketTtsConstants::latentDim;
    platform::FeatureMap inputs;
    inputs.emplace("sequence", inputFloats({1, 1, dim}, sequence));
    inputs.emplace("latent_init", inputFloats({1, dim}, noise));
    inputs.emplace("position", MultiArray::of<float>({1}, {position_}));
    // generate: sequence float32 [1, 1, 32], latent_init float32 [1, 32], position float32 [1], state
    // k_cache<i>, v_cache<i> float16 [1, 512, 16, 64] updated in place -> latent_final float32 [1, 32],
    // is_eos float32 [1, 1, 1]
    const auto output = models_.generate->prediction(platform::DictionaryFeatureProvider(std::move(inputs)), state_);
    const auto* latent = PocketTtsSynthesizer::findOutput(output, "latent_final");
    if (!latent) throw StateError::missingOutput("latent_final");
    const auto* eos = PocketTtsSynthesizer::findOutput(output, "is_eos");
    if (!eos) throw StateError::missingOutput("is_eos");
    auto values = PocketTtsSynthesizer::readFloatArray(*latent, dim, "state generate latent");
    const float logit = PocketTtsSynthesizer::readFloatArray(*eos, 1, "state generate EOS logit").front();
    // Advanced only after both outputs were read, so a missing or unreadable output leaves the
    // position at the same slot although the model has already run.
    position_ += 1;
    return {std::move(values), logit};
}

// Walks from the last dimension outwards, where each stride must equal the product of the sizes
// behind it. Shape [1, 512, 16, 64] needs strides [524288, 1024, 64, 1]. A dimension of size 1 has
// to match as well; if it does not, the callers merely take the slower strided copy.
bool PocketTtsStateEngine::isContiguous(std::span<const std::int64_t> shape, std::span<const std::int64_t> strides) {
    if (shape.size() != strides.size()) return false;
    std::int64_t expected = 1;
    for (std::size_t i = shape.size(); i-- > 0;) {
        if (strides[i] != expected) return false;
        expected *= shape[i];
    }
    return true;
}

// Returns the raw 16-bit words in row-major order without padding, whatever the storage layout, so
// that a snapshot can be written back into a buffer with other strides.
std::vector<std::uint16_t> PocketTtsStateEngine::readStateBuffer(const std::string& name) const {
    const MultiArray buffer = state_.buffer(name);
    // The buffer's own count is passed as the expected one, so only the element type can fail
    // here.
    validateBuffer(buffer, name, buffer.count());
    std::vector<std::uint16_t> values(static_cast<std::size_t>(buffer.count()), 0);
    const auto* storage = static_cast<const std::uint16_t*>(buffer.data());
    if (isContiguous(buffer.shape(), buffer.strides())) {
        std::memcpy(values.data(), storage, values.size() * sizeof(std::uint16_t));
    } else if (buffer.rank() == 4) {
        forEachStrided(buffer, [&](std::size_t k, std::int64_t at) { values[k] = storage[at]; });
    } else {
        // The strided copy handles four dimensions only, so another rank with gaps has no way to
        // be read.
        throw StateError::unsupportedStateLayout(name);
    }
    return values;
}

// The inverse of readStateBuffer(): takes packed row-major words and spreads them over the
// storage. Type and size are checked before the first write, so a rejected buffer is left
// untouched.
void PocketTtsStateEngine::writeStateBuffer(std::span<const std::uint16_t> values, const std::string& name) {
    const MultiArray buffer = state_.buffer(name);
    validateBuffer(buffer, name, static_cast<std::int64_t>(values.size()));
    auto* storage = static_cast<std::uint16_t*>(buffer.data());
    if (isContiguous(buffer.shape(), buffer.strides())) {
        std::memcpy(storage, values.data(), values.size() * sizeof(std::uint16_t));
    } else if (buffer.rank() == 4) {
        forEachStrided(buffer, [&](std::size_t k, std::int64_t at) { storage[at] = values[k]; });
    } else {
        throw StateError::unsupportedStateLayout(name);
    }
}

// Converts a stored voice cache into the layout that reset() writes, without touching an engine.
// Layer count, length and the size of each layer are checked, since the copying below relies on
// them.
PocketTtsStateEngine::Fp16Snapshot PocketTtsStateEngine::fp16Snapshot(const PocketTtsVoiceCacheSnapshot& snapshot,
                                                                      std::int64_t layers) {
    const auto snapshotLayers = static_cast<std::int64_t>(snapshot.layers.size());
    if (snapshotLayers != layers)
        throw PocketTTSError::processingFailed("voice snapshot layer count " + std::to_string(snapshotLayers) +
                                               " != model layer count " + std::to_string(layers));
    const std::int64_t length = snapshot.cacheSeqLen;
    // Also keeps the conversion below within the zero-filled buffers, which have a fixed size.
    if (length > PocketTtsConstants::kvCacheMaxLen)
        throw PocketTTSError::processingFailed("voice snapshot seqLen " + std::to_string(length) +
                                               " exceeds capacity " + std::to_string(PocketTtsConstants::kvCacheMaxLen));
    // The number of floats in the keys, and again in the values, which follow them in the same
    // array. For a length of 126 and a width of 1024 that is 129024 each, so a layer must hold
    // 258048. A negative length counts as 0.
    const auto half = static_cast<std::size_t>(std::max<std::int64_t>(length, 0) * PocketTtsConstants::embeddingDim);
    Fp16Snapshot result;
    for (std::int64_t i = 0; i < layers; ++i) {
        const auto& cache = snapshot.layers[static_cast<std::size_t>(i)].cache;
        if (cache.size() != 2 * half)
            throw PocketTTSError::processingFailed("voice snapshot layer " + std::to_string(i) + " has " +
                                                   std::to_string(cache.size()) + " floats, expected " +
                                                   std::to_string(2 * half));
        // Full-size buffers of zeros, so the slots after the voice's last row stay zero.
        std::vector<std::uint16_t> keys(bufferCount, 0), values(bufferCount, 0);
        platform::floatToHalf(cache.data(), keys.data(), half);
        platform::floatToHalf(cache.data() + half, values.data(), half);
        result.kBuffers.push_back(std::move(keys));
        result.vBuffers.push_back(std::move(values));
    }
    // Taken from the first layer as the position for the whole state; with no layers there is
    // nothing to read and it starts at 0.
    result.position = layers > 0 ? static_cast<float>(snapshot.layers.front().offset) : 0.0f;
    return result;
}

}  // namespace DuzudAdeve
