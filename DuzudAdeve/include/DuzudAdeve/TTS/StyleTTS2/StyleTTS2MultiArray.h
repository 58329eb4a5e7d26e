#pragma once
#include <cstdint>
#include <vector>

#include "platform/neural/MultiArray.h"

namespace DuzudAdeve::StyleTTS2MultiArray {

// Dense arrays over the values; their count must fill the shape (an empty shape is a scalar of one).
platform::MultiArray makeFloat32(std::vector<float> values, const platform::MultiArray::Shape& shape);
platform::MultiArray makeInt32(std::vector<std::int32_t> values, const platform::MultiArray::Shape& shape);
// The storage read as one contiguous row-major block, as floats: float16 widened, float64 narrowed,
// integers converted.
std::vector<float> extractFloats(const platform::MultiArray& array);
std::vector<int> shape(const platform::MultiArray& array);

}  // namespace DuzudAdeve::StyleTTS2MultiArray
