#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/foundation/LocalizedError.h"
#include "platform/neural/MultiArray.h"

// Utilities for arrays laid out for a tiled accelerator: 64-byte-aligned buffers whose rows are
// padded to a multiple of 16 elements, zero-copy views and copies between layouts. Arrays that are
// handed to a model are allocated dense instead (ANEMemoryOptimizer, MLArrayCache); these serve
// where the padded layout itself is wanted.
namespace DuzudAdeve::ANEMemoryUtils {

inline constexpr int aneAlignment = 64;  // bytes
inline constexpr int aneTileSize = 16;   // elements

class ANEMemoryError : public platform::LocalizedError {
public:
    enum class Kind { allocationFailed, invalidShape, unsupportedDataType };
    explicit ANEMemoryError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

using Shape = std::vector<std::int64_t>;

// A new array of the padded layout on a 64-byte-aligned buffer that it owns; zero-filled on request.
platform::MultiArray createAlignedArray(std::span<const std::int64_t> shape, platform::ArrayDataType dataType,
                                        bool zeroClear);
// Innermost stride 1; the next one the innermost dimension rounded up to 16; outer ones packed.
Shape calculateOptimalStrides(std::span<const std::int64_t> shape);
std::size_t getElementSize(platform::ArrayDataType dataType);
// A view on `source`'s buffer from an element offset, with the given strides (default: the padded
// layout of `shape`). Throws invalidShape when it would reach past the source.
platform::MultiArray createZeroCopyView(const platform::MultiArray& source, std::int64_t offset,
                                        std::span<const std::int64_t> shape,
                                        std::optional<std::span<const std::int64_t>> strides = std::nullopt);
// A new float16 array of the padded layout with the values of a float32 array (any layout).
platform::MultiArray convertToFloat16(const platform::MultiArray& source);
// Copies between two arrays of one shape and type whatever their layouts.
void strideAwareCopy(const platform::MultiArray& from, const platform::MultiArray& to);

}  // namespace DuzudAdeve::ANEMemoryUtils
