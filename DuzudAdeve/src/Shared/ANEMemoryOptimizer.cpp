/*
 * Hands out arrays and keeps a pool of them by key, with optimizedCopy to load float data and zero
 * the rest. Pool calls run under bufferLock_ and allocate through createAlignedArray. Failures
 * caught here go through fail, which notifies onFailure_ and then throws ANEMemoryError.
 */
#include "DuzudAdeve/Shared/ANEMemoryOptimizer.h"

#include <algorithm>
#include <cstring>

#include "DuzudAdeve/Shared/ANEMemoryUtils.h"

namespace DuzudAdeve {

using platform::ArrayDataType;
using platform::MultiArray;

// Must not return: its callers have no return value after their catch blocks. Failures other than
// memoryAllocationFailed surface as invalidShape.
void ANEMemoryOptimizer::fail(Failure failure) const {
    if (onFailure_) onFailure_(failure);
    using ANEMemoryUtils::ANEMemoryError;
    throw ANEMemoryError(failure == Failure::memoryAllocationFailed ? ANEMemoryError::Kind::allocationFailed
                                                                    : ANEMemoryError::Kind::invalidShape);
}

MultiArray ANEMemoryOptimizer::createAlignedArray(std::span<const std::int64_t> shape, ArrayDataType dataType) {
    try {
        return MultiArray(MultiArray::Shape(shape.begin(), shape.end()), dataType);
    } catch (const std::exception&) {
        fail(Failure::memoryAllocationFailed);
    }
}

// Leaves the destination untouched unless it is float32 and offset lies in 0..count. Excess source
// is dropped: with count 10 and offset 4, a source of 8 gives n = 6. A source of 3 writes elements
// 4 to 6, and pad then zeroes 7 to 9.
void ANEMemoryOptimizer::optimizedCopy(std::span<const float> source, const MultiArray& destination,
                                       std::int64_t offset, bool pad) {
    if (destination.dataType() != ArrayDataType::float32) return;
    const std::int64_t count = destination.count();
    if (offset < 0 || offset > count) return;
    const std::int64_t n = std::min<std::int64_t>(count - offset, static_cast<std::int64_t>(source.size()));
    float* data = destination.dataPointer<float>();
    if (destination.isDense()) {
        std::memcpy(data + offset, source.data(), static_cast<std::size_t>(n) * sizeof(float));
        if (pad) std::fill(data + offset + n, data + count, 0.0f);
        return;
    }
    // Element positions, not buffer slots: a padded row holds fewer elements than its stride.
    for (std::int64_t i = 0; i < n; ++i) data[destination.offsetOf(offset + i)] = source[static_cast<std::size_t>(i)];
    if (!pad) return;
    for (std::int64_t i = offset + n; i < count; ++i) data[destination.offsetOf(i)] = 0.0f;
}

MultiArray ANEMemoryOptimizer::createZeroCopyView(const MultiArray& source, std::span<const std::int64_t> shape,
                                                  std::int64_t offset) {
    try {
        return source.view(offset, MultiArray::Shape(shape.begin(), shape.end()));
    } catch (const std::exception&) {
        fail(Failure::invalidArrayBounds);
    }
}

// A hit needs the same type and shape and is returned without clearing. Otherwise the new array
// replaces the key's entry, but only once allocated, so a failure keeps the old one. onFailure_
// then runs with bufferLock_ held.
MultiArray ANEMemoryOptimizer::getPooledBuffer(const std::string& key, std::span<const std::int64_t> shape,
                                               ArrayDataType dataType) {
    std::lock_guard lock(bufferLock_);
    auto pooled = bufferPool_.find(key);
    if (pooled != bufferPool_.end() && pooled->second.dataType() == dataType &&
        std::ranges::equal(pooled->second.shape(), shape)) {
        return pooled->second;
    }
    MultiArray array = createAlignedArray(shape, dataType);
    bufferPool_.insert_or_assign(key, array);
    return array;
}

// Allocates even when a matching entry exists, unlike getPooledBuffer.
MultiArray ANEMemoryOptimizer::initializePooledBuffer(const std::string& key, std::span<const std::int64_t> shape,
                                                      ArrayDataType dataType) {
    std::lock_guard lock(bufferLock_);
    MultiArray array = createAlignedArray(shape, dataType);
    bufferPool_.insert_or_assign(key, array);
    return array;
}

void ANEMemoryOptimizer::clearBufferPool() {
    std::lock_guard lock(bufferLock_);
    bufferPool_.clear();
}

}  // namespace DuzudAdeve
