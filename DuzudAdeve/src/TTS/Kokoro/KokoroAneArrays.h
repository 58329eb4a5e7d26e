#pragma once
// The arrays the Kokoro stages take and return: dense, 64-byte aligned buffers with spare bytes
// behind the data, built from plain values or from another stage's output. Private to the family.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/neural/MultiArray.h"

namespace DuzudAdeve::KokoroAneArrays {

using Shape = platform::MultiArray::Shape;

inline constexpr std::size_t alignment = 64;
inline constexpr std::size_t spareBytes = 16384;

// A zero-filled, row-major array that owns a 64-byte aligned buffer of its data plus 16,384 bytes.
platform::MultiArray makeArray(const Shape& shape, platform::ArrayDataType type);

// The values must fill the shape exactly (the callers build the shape from their count).
platform::MultiArray int32Array(const Shape& shape, std::span<const std::int32_t> values);
platform::MultiArray float32Array(const Shape& shape, std::span<const float> values);
platform::MultiArray float16Array(const Shape& shape, std::span<const float> values);
// A fresh array of the shape and type holding the source's values: one block copy when the types
// match, one bulk half/single conversion when they differ, element by element for strided arrays.
platform::MultiArray float16Array(const Shape& shape, const platform::MultiArray& source);
platform::MultiArray float32Array(const Shape& shape, const platform::MultiArray& source);

// Every value in linear order as single precision.
std::vector<float> readFloats(const platform::MultiArray& array);

// Row-major with no gaps; dimensions of size 0 or 1 are never checked.
bool isContiguous(const platform::MultiArray& array);

}  // namespace DuzudAdeve::KokoroAneArrays
