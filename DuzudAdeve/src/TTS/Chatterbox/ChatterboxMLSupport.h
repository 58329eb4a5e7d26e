#pragma once
#include <cstdint>
#include <vector>

#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve::ChatterboxMLSupport {

// The logical contents of a float16 or float32 array, row-major in its shape, for any outer strides
// with innermost stride 1 (one block copy or one bulk widening per row). Throws
// ChatterboxError::processingFailed for another innermost stride (tested first) or element type; the
// texts give the type as the raw codes the models' tooling prints (65552 float16, 65568 float32,
// 131104 int32, 65600 double).
std::vector<float> floatBuffer(const platform::MultiArray& array);
// The same into `values`, resized to the array's count (a buffer reused across steps).
void floatBuffer(const platform::MultiArray& array, std::vector<float>& values);

// The raw code of an element type in those texts.
long long dataTypeCode(platform::ArrayDataType type);

// Writes the prefill caches into the decode state: for each layer i < layerCount the values
// [i × layerElements, (i + 1) × layerElements) of kvK and of kvV are narrowed to half precision
// straight into the start of the float16 buffers "kv_k_<i>" and "kv_v_<i>". Both caches are checked
// before anything is written. Caches holding fewer than layerCount × layerElements values, and
// buffers missing, of another type or smaller than a layer, throw processingFailed naming them.
void seedState(platform::ModelState& state, const platform::MultiArray& kvK, const platform::MultiArray& kvV,
               int layerCount, std::int64_t layerElements);

}  // namespace DuzudAdeve::ChatterboxMLSupport
