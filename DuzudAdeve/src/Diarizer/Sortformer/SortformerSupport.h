#pragma once
// Small helpers the Sortformer family's models and diarizers share; private to the family.
#include <charconv>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/neural/MultiArray.h"

namespace DuzudAdeve::SortformerSupport {

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Fixed decimals ("%.2f" and the like), whatever the process's locale.
inline std::string fixedDecimals(double value, int precision) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision).ptr;
    return std::string(text, end);
}

// A model output's values as floats in row-major order, half precision widened.
inline std::vector<float> floatValues(const platform::MultiArray& array) {
    std::vector<float> values(static_cast<std::size_t>(array.count()));
    if (array.dataType() == platform::ArrayDataType::float32 && array.isDense()) {
        if (!values.empty()) std::memcpy(values.data(), array.data(), values.size() * sizeof(float));
    } else {
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<float>(array.value(static_cast<std::int64_t>(i)));
    }
    return values;
}

}  // namespace DuzudAdeve::SortformerSupport
