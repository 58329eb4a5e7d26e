#pragma once
// Model outputs read as floats and key-value caches handed to a decode state, for the engines whose
// token models run as a prefill and a stateful decode. Failures go through the caller's `fail`, which
// throws the engine's own error.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve::SynthesisArrays {

// Must throw.
using Fail = std::function<void(const std::string& message)>;

// The raw code of an element type as the models' tooling prints it (65552 float16, 65568 float32,
// 131104 int32, 65600 double).
long long dataTypeCode(platform::ArrayDataType type);

// The logical contents of a float16 or float32 array, row-major in its shape, for any outer strides
// with innermost stride 1, into `values` (resized to the count). Another innermost stride (tested
// first) or element type fails, the type as "<typeLabel> <code>".
void floatBuffer(const platform::MultiArray& array, std::vector<float>& values, const Fail& fail,
                 std::string_view typeLabel);

// Writes the prefill caches into the decode state: for each layer i < layerCount the values
// [i × layerElements, (i + 1) × layerElements) of kvK and of kvV are narrowed to half precision
// straight into the start of the float16 buffers "kv_k_<i>" and "kv_v_<i>". Both caches are checked
// before anything is written. Caches holding fewer than layerCount × layerElements values, and
// buffers missing, of another type or smaller than a layer, fail naming them (caches as floatBuffer reads).
void seedState(platform::ModelState& state, const platform::MultiArray& kvK, const platform::MultiArray& kvV,
               int layerCount, std::int64_t layerElements, const Fail& fail, std::string_view typeLabel);

}  // namespace DuzudAdeve::SynthesisArrays
