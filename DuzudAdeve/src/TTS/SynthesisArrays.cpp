/*
 * Copies numbers out of model arrays into flat floats, and from prefill caches into the
 * half-precision buffers of a decode state. Both entry points first run the same test of stride
 * and element type, on which the raw copies below them rely. Neither looks at a result after
 * calling `fail`, so a `fail` that returned would let them run on with input they cannot handle.
 * Arrays with padding between rows are walked row by row, which closes the gaps.
 */
#include "DuzudAdeve/src/TTS/SynthesisArrays.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace DuzudAdeve::SynthesisArrays {

using platform::ArrayDataType;
using platform::MultiArray;

// For example, float16 is 65536 + 16 = 65552 and int64 is 131072 + 64 = 131136.
long long dataTypeCode(ArrayDataType type) {
    // Floats are 0x10000 plus their width, integers 0x20000 plus theirs.
    switch (type) {
        case ArrayDataType::float16:
            return 65552;
        case ArrayDataType::float32:
            return 65568;
        case ArrayDataType::float64:
            return 65600;
        case ArrayDataType::int32:
            return 131104;
        case ArrayDataType::int64:
            return 131136;
    }
    return 0;
}

namespace {

std::string listText(const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + std::to_string(values[i]);
    return text + "]";
}

// The stride and type tests of a read, in that order.
void checkReadable(const MultiArray& array, const Fail& fail, std::string_view typeLabel) {
    // The emptiness test guards `back()`, so an array without dimensions fails here as well.
    // Stride 1 is required because each row is later copied as one consecutive run.
    if (array.strides().empty() || array.strides().back() != 1) {
        fail("innermost stride " + listText(array.strides()) + " unsupported");
    }
    // readRun takes whatever is not float16 for float32, so other types must be stopped here.
    if (array.dataType() != ArrayDataType::float16 && array.dataType() != ArrayDataType::float32) {
        fail(std::string(typeLabel) + " " + std::to_string(dataTypeCode(array.dataType())));
    }
}

// Copies or widens `count` values starting at element `offset` of the array's storage.
void readRun(const MultiArray& array, std::int64_t offset, float* to, std::int64_t count) {
    // `offset` counts elements, not bytes; the typed pointer does the scaling.
    if (array.dataType() == ArrayDataType::float16) {
        platform::halfToFloat(array.dataPointer<std::uint16_t>() + offset, to, static_cast<std::size_t>(count));
    } else {
        std::memcpy(to, array.dataPointer<float>() + offset, static_cast<std::size_t>(count) * sizeof(float));
    }
}

}  // namespace

void floatBuffer(const MultiArray& array, std::vector<float>& values, const Fail& fail, std::string_view typeLabel) {
    checkReadable(array, fail, typeLabel);
    // The check above comes first, so a refused array leaves the caller's vector as it was.
    values.resize(static_cast<std::size_t>(array.count()));
    if (values.empty()) return;
    const std::int64_t rowLength = std::max<std::int64_t>(array.shape().back(), 1);
    std::int64_t row = 0;
    // Rows are written back to back in the order they are visited, whatever their distance in
    // storage. With shape [2, 3] and strides [8, 1] the rows start at storage elements 0 and 8 and
    // land at 0 and 3 of `values`.
    MultiArray::forEachRow(array.shape(), array.strides(), array.strides(), [&](std::int64_t offset, std::int64_t) {
        readRun(array, offset, values.data() + row * rowLength, rowLength);
        ++row;
    });
}

void seedState(platform::ModelState& state, const MultiArray& kvK, const MultiArray& kvV, int layerCount,
               std::int64_t layerElements, const Fail& fail, std::string_view typeLabel) {
    checkReadable(kvK, fail, typeLabel);
    checkReadable(kvV, fail, typeLabel);
    // A cache may hold more than this; the surplus is not copied.
    const std::int64_t needed = static_cast<std::int64_t>(layerCount) * layerElements;
    for (const auto& [cache, label] : {std::pair{&kvK, "key"}, std::pair{&kvV, "value"}}) {
        if (cache->count() < needed) {
            fail(std::string(label) + " cache holds " +
                                                    std::to_string(cache->count()) + " values, " +
                                                    std::to_string(layerCount) + " layers of " +
                                                    std::to_string(layerElements) + " need " + std::to_string(needed));
        }
    }
    // The buffers are gathered and tested for all layers before the first value is written, so a
    // failure leaves the state unchanged. Their order is key 0, value 0, key 1, value 1 and so on,
    // which the index computed in `place` depends on.
    std::vector<MultiArray> buffers;
    for (int layer = 0; layer < layerCount; ++layer) {
        for (const char* prefix : {"kv_k_", "kv_v_"}) {
            const std::string name = prefix + std::to_string(layer);
            if (!state.buffers().contains(name)) {
                fail("decode state holds no buffer '" + name + "'");
            }
            MultiArray buffer = state.buffer(name);
            // Density matters because a layer is written as one consecutive run from the buffer's
            // start. A larger buffer is accepted and its remainder is left untouched.
            if (buffer.dataType() != ArrayDataType::float16 || !buffer.isDense() || buffer.count() < layerElements) {
                fail(
                    "decode state buffer '" + name + "' holds " + std::to_string(buffer.count()) + " " +
                    std::string(platform::dataTypeName(buffer.dataType())) + " values, a layer needs " +
                    std::to_string(layerElements) + " float16");
            }
            buffers.push_back(std::move(buffer));
        }
    }
    // Runs of the cache (the whole of a dense one, else row by row through its layout) are narrowed
    // straight into the layers' buffers; no copy of a cache or a layer is made.
    auto seed = [&](const MultiArray& cache, std::size_t first) {
        // `position` is the logical index in the cache, `storageOffset` the place of the same
        // value in storage; they differ once rows are padded.
        auto place = [&](std::int64_t position, std::int64_t storageOffset, std::int64_t count) {
            while (count > 0 && position < needed) {
                const std::int64_t layer = position / layerElements;
                const std::int64_t within = position % layerElements;
                // A run stops at the end of the layer and at the end of what is needed. With
                // layers of 6 values, a run of 4 at position 4 puts 2 values at the end of layer 0
                // and 2 at the start of layer 1.
                const std::int64_t n = std::min({count, layerElements - within, needed - position});
                auto* to = buffers[first + 2 * static_cast<std::size_t>(layer)].dataPointer<std::uint16_t>() + within;
                if (cache.dataType() == ArrayDataType::float16) {
                    std::memcpy(to, cache.dataPointer<std::uint16_t>() + storageOffset,
                                static_cast<std::size_t>(n) * sizeof(std::uint16_t));  // narrowing a widened half is exact
                } else {
                    platform::floatToHalf(cache.dataPointer<float>() + storageOffset, to, static_cast<std::size_t>(n));
                }
                position += n;
                storageOffset += n;
                count -= n;
            }
        };
        if (needed == 0) return;
        if (cache.isDense()) {
            // In a dense cache storage order equals logical order, so a single run covers all
            // layers.
            place(0, 0, needed);
            return;
        }
        const std::int64_t rowLength = std::max<std::int64_t>(cache.shape().back(), 1);
        std::int64_t position = 0;
        MultiArray::forEachRow(cache.shape(), cache.strides(), cache.strides(), [&](std::int64_t offset, std::int64_t) {
            // Rows past `needed` are still visited, but `place` returns without copying.
            place(position, offset, rowLength);
            position += rowLength;
        });
    };
    // The second argument picks the slots: 0 for the key buffers at even indices, 1 for the value
    // buffers at odd ones.
    seed(kvK, 0);
    seed(kvV, 1);
}

}  // namespace DuzudAdeve::SynthesisArrays
