/*
 * Builds the stages' input arrays and reads their outputs back as floats. New arrays all come from
 * makeArray, and the typed builders then fill the fresh buffer with a block copy, a bulk
 * half/single conversion or an element-by-element copy. isContiguous decides whether the
 * raw-memory paths may be used on an existing array. Nothing is kept between calls.
 */
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneArrays.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace DuzudAdeve::KokoroAneArrays {

using platform::ArrayDataType;
using platform::MultiArray;

MultiArray makeArray(const Shape& shape, ArrayDataType type) {
    // An empty shape leaves the count at 1, a single element. A zero dimension makes it 0, and the
    // buffer then holds just the spare bytes.
    std::int64_t count = 1;
    for (auto d : shape) {
        if (d < 0) return MultiArray(shape, type);  // let the array refuse the shape with its own error
        count *= d;
    }
    const std::size_t dataBytes = static_cast<std::size_t>(count) * platform::elementSize(type);
    std::size_t total = dataBytes + spareBytes;
    // aligned_alloc expects a size that is a multiple of the alignment. A {1, 3} float32 array
    // needs 12 + 16384 = 16396 bytes and gets 16448.
    total = (total + alignment - 1) / alignment * alignment;
    void* buffer = std::aligned_alloc(alignment, total);
    if (!buffer) throw std::bad_alloc();
    std::memset(buffer, 0, total);
    // Memory from aligned_alloc has to go back through free, not delete, hence the custom deleter.
    std::shared_ptr<const void> owner(buffer, [](const void* p) { std::free(const_cast<void*>(p)); });
    return MultiArray::wrap(buffer, total, shape, type, MultiArray::denseStrides(shape), std::move(owner));
}

MultiArray int32Array(const Shape& shape, std::span<const std::int32_t> values) {
    auto array = makeArray(shape, ArrayDataType::int32);
    // An empty span may carry a null pointer, which memcpy does not accept even for zero bytes.
    if (!values.empty()) std::memcpy(array.data(), values.data(), values.size_bytes());
    return array;
}

MultiArray float32Array(const Shape& shape, std::span<const float> values) {
    auto array = makeArray(shape, ArrayDataType::float32);
    if (!values.empty()) std::memcpy(array.data(), values.data(), values.size_bytes());
    return array;
}

MultiArray float16Array(const Shape& shape, std::span<const float> values) {
    auto array = makeArray(shape, ArrayDataType::float16);
    platform::floatToHalf(values.data(), array.dataPointer<std::uint16_t>(), values.size());
    return array;
}

namespace {

// Works by linear index, so strides and type pairs without a bulk path are handled. Values pass
// through single precision: an integer 16777217 arrives as 16777216.
void genericCopy(const MultiArray& source, const MultiArray& destination, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        destination.setValue(i, static_cast<double>(static_cast<float>(source.value(i))));
    }
}

MultiArray converted(const Shape& shape, const MultiArray& source, ArrayDataType type) {
    auto destination = makeArray(shape, type);
    // The count comes from the requested shape, not from the source, so the source must hold at
    // least that many values.
    const std::int64_t n = destination.count();
    if (!isContiguous(source) || !isContiguous(destination)) {
        genericCopy(source, destination, n);
    } else if (source.dataType() == type) {
        std::memcpy(destination.data(), source.data(), static_cast<std::size_t>(n) * platform::elementSize(type));
    } else if (source.dataType() == ArrayDataType::float32 && type == ArrayDataType::float16) {
        platform::floatToHalf(source.dataPointer<float>(), destination.dataPointer<std::uint16_t>(),
                              static_cast<std::size_t>(n));
    } else if (source.dataType() == ArrayDataType::float16 && type == ArrayDataType::float32) {
        platform::halfToFloat(source.dataPointer<std::uint16_t>(), destination.dataPointer<float>(),
                              static_cast<std::size_t>(n));
    } else {
        genericCopy(source, destination, n);
    }
    return destination;
}

}  // namespace

MultiArray float16Array(const Shape& shape, const MultiArray& source) {
    return converted(shape, source, ArrayDataType::float16);
}

MultiArray float32Array(const Shape& shape, const MultiArray& source) {
    return converted(shape, source, ArrayDataType::float32);
}

std::vector<float> readFloats(const MultiArray& array) {
    const std::int64_t n = array.count();
    std::vector<float> values(static_cast<std::size_t>(n));
    if (n == 0) return values;
    if (isContiguous(array) && array.dataType() == ArrayDataType::float32) {
        std::memcpy(values.data(), array.data(), values.size() * sizeof(float));
    } else if (isContiguous(array) && array.dataType() == ArrayDataType::float16) {
        platform::halfToFloat(array.dataPointer<std::uint16_t>(), values.data(), values.size());
    } else {
        for (std::int64_t i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = static_cast<float>(array.value(i));
    }
    return values;
}

// Walks from the last dimension outwards, tracking the stride a gapless layout would have. Shape
// {2, 1, 3} with strides {3, 99, 1} passes, because the middle stride is skipped; strides {4, 4,
// 1} fail, since the first should be 3.
bool isContiguous(const MultiArray& array) {
    const auto& shape = array.shape();
    const auto& strides = array.strides();
    if (shape.size() != strides.size()) return false;
    std::int64_t expected = 1;
    for (std::size_t k = shape.size(); k-- > 0;) {
        if (shape[k] >= 2) {
            if (strides[k] != expected) return false;
            expected *= shape[k];
        }
    }
    return true;
}

}  // namespace DuzudAdeve::KokoroAneArrays
