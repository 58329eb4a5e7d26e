/*
 * Builds arrays whose rows are padded to whole tiles in aligned memory, and makes views and
 * float16 copies of them. calculateOptimalStrides sets the layout, span turns it into a buffer
 * size, and createAlignedArray allocates that and ties the memory to a shared owner. Views carry
 * the same owner on. Failures detected here are thrown as ANEMemoryError, whose text comes from
 * describe.
 */
#include "DuzudAdeve/Shared/ANEMemoryUtils.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace DuzudAdeve::ANEMemoryUtils {

using platform::ArrayDataType;
using platform::MultiArray;

namespace {
const char* describe(ANEMemoryError::Kind kind) {
    switch (kind) {
        case ANEMemoryError::Kind::allocationFailed:
            return "Failed to allocate aligned array memory.";
        case ANEMemoryError::Kind::invalidShape:
            return "The array shape does not fit its source.";
        case ANEMemoryError::Kind::unsupportedDataType:
            return "The array's data type is not supported here.";
    }
    return "Array memory error.";
}

// stride(0) x d(0): the elements a layout's buffer holds (0 for an empty shape).
std::int64_t span(std::span<const std::int64_t> shape, std::span<const std::int64_t> strides) {
    return shape.empty() ? 0 : strides[0] * shape[0];
}
}  // namespace

ANEMemoryError::ANEMemoryError(Kind kind) : platform::LocalizedError(describe(kind)), kind_(kind) {}

// Only the last dimension is padded; the outer strides follow from it. If aneTileSize were 64,
// shape {2, 3, 100} would round its rows to 128 and give strides {384, 128, 1}. Shapes with fewer
// than two dimensions get no padding.
Shape calculateOptimalStrides(std::span<const std::int64_t> shape) {
    Shape strides(shape.size(), 1);
    if (shape.size() < 2) return strides;
    const std::size_t n = shape.size();
    strides[n - 2] = (shape[n - 1] + aneTileSize - 1) / aneTileSize * aneTileSize;
    // Runs from the inside out, since each stride needs the one after it.
    for (std::size_t k = n - 2; k-- > 0;) strides[k] = strides[k + 1] * shape[k + 1];
    return strides;
}

std::size_t getElementSize(ArrayDataType dataType) {
    return platform::elementSize(dataType);
}

MultiArray createAlignedArray(std::span<const std::int64_t> shape, ArrayDataType dataType, bool zeroClear) {
    for (std::int64_t d : shape) {
        if (d < 0) throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    }
    Shape strides = calculateOptimalStrides(shape);
    const auto bytes = static_cast<std::size_t>(span(shape, strides)) * getElementSize(dataType);
    // aligned_alloc wants a size that is a multiple of the alignment, so the byte count is rounded
    // up. An array with no bytes still gets one alignment unit, which keeps a null result meaning
    // failure.
    const std::size_t allocation = bytes == 0 ? aneAlignment : (bytes + aneAlignment - 1) / aneAlignment * aneAlignment;
    void* memory = std::aligned_alloc(aneAlignment, allocation);
    if (!memory) throw ANEMemoryError(ANEMemoryError::Kind::allocationFailed);
    // Takes ownership before anything else can throw, so the memory is freed if wrap fails.
    std::shared_ptr<void> owner(memory, std::free);
    // Clears the whole allocation, row padding included.
    if (zeroClear) std::memset(memory, 0, allocation);
    return MultiArray::wrap(memory, allocation, Shape(shape.begin(), shape.end()), dataType, std::move(strides),
                            std::move(owner));
}

// offset counts buffer slots, padding included, not logical elements. A source of shape {2, 100}
// with strides {128, 1} spans 256 slots: a {100} view at offset 128 ends at 228 and fits, while
// one at offset 200 would need 300 and throws invalidShape. Without strides the view gets the
// tile-padded layout, which may need more room than its elements alone.
MultiArray createZeroCopyView(const MultiArray& source, std::int64_t offset, std::span<const std::int64_t> shape,
                              std::optional<std::span<const std::int64_t>> strides) {
    const Shape layout = strides ? Shape(strides->begin(), strides->end()) : calculateOptimalStrides(shape);
    if (layout.size() != shape.size() || offset < 0) throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    const auto size = static_cast<std::int64_t>(getElementSize(source.dataType()));
    const std::int64_t needed = span(shape, layout);
    const std::int64_t available = span(source.shape(), source.strides());
    if (available * size < offset * size + needed * size) throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    const auto offsetBytes = static_cast<std::size_t>(offset * size);
    if (offsetBytes > source.byteLength()) throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    try {
        // The view shares the source's ownership, so it stays valid even past the source handle.
        return MultiArray::wrap(static_cast<std::byte*>(source.data()) + offsetBytes, source.byteLength() - offsetBytes,
                                Shape(shape.begin(), shape.end()), source.dataType(), layout, source.storageOwner());
    } catch (const std::invalid_argument&) {
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    }
}

MultiArray convertToFloat16(const MultiArray& source) {
    if (source.dataType() != ArrayDataType::float32) throw ANEMemoryError(ANEMemoryError::Kind::unsupportedDataType);
    // Zeroing is skipped because the rows below overwrite the elements; the row padding stays
    // unset.
    MultiArray destination = createAlignedArray(source.shape(), ArrayDataType::float16, false);
    // Row by row: the two layouts pad their rows differently unless the source is padded too.
    const std::size_t rank = source.rank();
    // A scalar counts as one row of one element.
    const std::int64_t rowLength = rank ? source.shape().back() : 1;
    const std::int64_t step = rank ? source.strides().back() : 1;
    const auto* from = source.dataPointer<float>();
    auto* to = destination.dataPointer<std::uint16_t>();
    MultiArray::forEachRow(source.shape(), source.strides(), destination.strides(),
                           [&](std::int64_t a, std::int64_t b) {
                               // Adjacent source elements are converted in bulk, others one at a
                               // time by step. The destination needs no step, as
                               // createAlignedArray gives its last dimension stride 1.
                               if (step == 1) {
                                   platform::floatToHalf(from + a, to + b, static_cast<std::size_t>(rowLength));
                                   return;
                               }
                               for (std::int64_t i = 0; i < rowLength; ++i) {
                                   to[b + i] = platform::floatToHalf(from[a + i * step]);
                               }
                           });
    return destination;
}

void strideAwareCopy(const MultiArray& from, const MultiArray& to) {
    MultiArray::copy(from, to);
}

}  // namespace DuzudAdeve::ANEMemoryUtils
