/*
 * Adapts the shared helpers of SynthesisArrays to this family by handing them `fail` and the text
 * for an unexpected type, so that what they report surfaces as ChatterboxError::processingFailed.
 */
#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxMLSupport.h"

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/src/TTS/SynthesisArrays.h"

namespace DuzudAdeve::ChatterboxMLSupport {

namespace {

// Given to the helpers as their error callback; it throws, so a helper that calls it does not go
// on.
void fail(const std::string& message) { throw ChatterboxError::processingFailed(message); }

}  // namespace

long long dataTypeCode(platform::ArrayDataType type) { return SynthesisArrays::dataTypeCode(type); }

std::vector<float> floatBuffer(const platform::MultiArray& array) {
    std::vector<float> values;
    floatBuffer(array, values);
    return values;
}

void floatBuffer(const platform::MultiArray& array, std::vector<float>& values) {
    SynthesisArrays::floatBuffer(array, values, fail, "unexpected MLMultiArray dataType");
}

void seedState(platform::ModelState& state, const platform::MultiArray& kvK, const platform::MultiArray& kvV,
               int layerCount, std::int64_t layerElements) {
    SynthesisArrays::seedState(state, kvK, kvV, layerCount, layerElements, fail, "unexpected MLMultiArray dataType");
}

}  // namespace DuzudAdeve::ChatterboxMLSupport
