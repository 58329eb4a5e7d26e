/*
 * Pins what the shared Chatterbox support code has to give: its constants, the exact error texts,
 * the flattening of a MultiArray into floats and the seeding of a decode state from key and value
 * caches. The later tests tell one refusal from another by its message. Most arrays come from a
 * helper whose floats equal their storage offsets, so an expected list shows directly which places
 * were read. The seeding test is one sequence on a shared state: later checks rely on what earlier
 * seeds left in the buffers, so its steps can't be reordered freely.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxConstants.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxMLSupport.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using DuzudAdeve::ChatterboxError;
using platform::ArrayDataType;
using platform::MultiArray;
namespace Support = DuzudAdeve::ChatterboxMLSupport;

TEST(ChatterboxConstants, LanguagesAndShapes) {
    const auto supported = DuzudAdeve::ChatterboxConstants::supportedLanguages();
    // The same 18 codes are spelled out in the unsupported-language text below, so a change of the
    // list touches both.
    EXPECT_EQ(supported.size(), 18u);
    EXPECT_TRUE(supported.contains("sw"));
    for (const std::string& code : DuzudAdeve::ChatterboxConstants::unsupportedLanguages())
        EXPECT_FALSE(supported.contains(code)) << code;
    EXPECT_EQ(DuzudAdeve::ChatterboxConstants::melFrameBucket,
              2 * DuzudAdeve::ChatterboxConstants::flowTokenBucket);
    // 25 tokens a second at two mel frames a token, the rate behind the seconds in the error
    // texts: 450 / 25 = 18.0 s.
    EXPECT_EQ(DuzudAdeve::ChatterboxConstants::sampleRate / DuzudAdeve::ChatterboxConstants::samplesPerMelFrame / 2, 25);
}

TEST(ChatterboxError, Texts) {
    struct Case {
        ChatterboxError error;
        const char* text;
    };
    // A negative budget is printed as it is, not raised to 0: -24 / 25 = -0.96, shown as -1.0 s.
    const Case cases[] = {
        {ChatterboxError::textTooLong(240, 220),
         "Text tokenizes to 240 BPE tokens but the usable budget is 220 (the prefill window minus the voice's "
         "conditioning); split the text"},
        {ChatterboxError::generationTooLong(520, 450),
         "Generated 520 speech tokens but the usable budget is 450 \u2248 18.0 s of audio (the flow bucket minus the "
         "voice's prompt tokens); split the text or load ChatterboxNanoOutputCapacity.extended (Nano only)"},
        {ChatterboxError::generationTooLong(520, -24),
         "Generated 520 speech tokens but the usable budget is -24 \u2248 -1.0 s of audio (the flow bucket minus the "
         "voice's prompt tokens); split the text or load ChatterboxNanoOutputCapacity.extended (Nano only)"},
        {ChatterboxError::unsupportedLanguage("zh"),
         "Chatterbox language 'zh' is not supported by the C++ frontend yet (needs language-specific text "
         "preprocessing). Supported: ar, da, de, el, en, es, fi, fr, hi, it, ms, nl, no, pl, pt, sv, sw, tr"},
        {ChatterboxError::processingFailed("models unavailable"), "Chatterbox synthesis failed: models unavailable"},
        {ChatterboxError::malformedAsset("x"), "Chatterbox asset is malformed: x"},
        {ChatterboxError::downloadFailed("x"), "Chatterbox download failed: x"},
        {ChatterboxError::modelNotFound("x"), "Chatterbox model not found: x"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(c.error.what()), c.text);
    EXPECT_NE(std::string(ChatterboxError::generationTooLong(1, 433).what()).find("\u2248 17.3 s"), std::string::npos);
    EXPECT_EQ(ChatterboxError::textTooLong(240, 220).tokens(), 240);
    EXPECT_EQ(ChatterboxError::unsupportedLanguage("zh").kind(), ChatterboxError::Kind::unsupportedLanguage);
}

// Shape and strides count elements, not bytes, and `storage` has to cover the largest offset they
// reach: {2, 3} with strides {4, 1} ends at 4 + 2 = 6. The shared vector is passed beside its raw
// pointer because the local handle ends with this function.
MultiArray floats(MultiArray::Shape shape, MultiArray::Shape strides, std::size_t storage) {
    auto values = std::make_shared<std::vector<float>>(storage);
    for (std::size_t i = 0; i < storage; ++i) (*values)[i] = static_cast<float>(i);
    return MultiArray::wrap(values->data(), storage * sizeof(float), std::move(shape), ArrayDataType::float32,
                            std::move(strides), values);
}

// A read that succeeds gives "no failure", so one EXPECT_EQ covers both outcomes. Other exception
// types aren't caught here and fail the test.
std::string failure(const MultiArray& array) {
    try {
        (void)Support::floatBuffer(array);
    } catch (const ChatterboxError& e) {
        EXPECT_EQ(e.kind(), ChatterboxError::Kind::processingFailed);
        return e.what();
    }
    return "no failure";
}

TEST(ChatterboxMLSupport, FloatBufferReadsAnyOuterLayout) {
    EXPECT_EQ(Support::floatBuffer(floats({2, 3}, {3, 1}, 6)), (std::vector<float>{0, 1, 2, 3, 4, 5}));
    // Row 1 starts at offset 4, so the padding at offsets 3 and 7 is left out.
    EXPECT_EQ(Support::floatBuffer(floats({2, 3}, {4, 1}, 8)), (std::vector<float>{0, 1, 2, 4, 5, 6}));
    // Element 5000 is index {2, 0, 904}: 2 * 2048 + 904.
    const auto heads = Support::floatBuffer(floats({3, 2, 1024}, {2048, 1024, 1}, 6144));
    ASSERT_EQ(heads.size(), 6144u);
    EXPECT_EQ(heads[5000], 5000.0f);
    // A permuted outer layout: rows in logical order wherever they lie.
    EXPECT_EQ(Support::floatBuffer(floats({2, 2, 2}, {2, 4, 1}, 8)), (std::vector<float>{0, 1, 4, 5, 2, 3, 6, 7}));

    // The offsets all lie inside the 6 floats (2 * 1 + 1 * 3 = 5); it is the innermost stride of 3
    // that is refused.
    EXPECT_EQ(failure(floats({3, 2}, {1, 3}, 6)), "Chatterbox synthesis failed: innermost stride [1, 3] unsupported");
    EXPECT_EQ(failure(floats({}, {}, 1)), "Chatterbox synthesis failed: innermost stride [] unsupported");
    // The type is judged even when there is nothing to read: this empty int32 array is refused,
    // while the empty float32 one below gives an empty vector.
    EXPECT_EQ(failure(MultiArray({2, 0}, ArrayDataType::int32)),
              "Chatterbox synthesis failed: unexpected MLMultiArray dataType 131104");
    EXPECT_EQ(failure(MultiArray({1}, ArrayDataType::float64)),
              "Chatterbox synthesis failed: unexpected MLMultiArray dataType 65600");
    EXPECT_TRUE(Support::floatBuffer(MultiArray({4, 0}, ArrayDataType::float32)).empty());

    // Every half value widens exactly, NaN aside.
    MultiArray halves({65536}, ArrayDataType::float16);
    // The index is the bit pattern itself. The counter has 32 bits because a 16-bit one would wrap
    // to 0 and never reach 65536.
    for (std::uint32_t bits = 0; bits < 65536; ++bits) halves.dataPointer<std::uint16_t>()[bits] = std::uint16_t(bits);
    const auto widened = Support::floatBuffer(halves);
    for (std::uint32_t bits = 0; bits < 65536; ++bits) {
        const float value = widened[bits];
        if (std::isnan(value)) continue;
        // Narrowing back must return the same pattern, so no two patterns may widen to one value
        // and the two zeros stay distinct.
        ASSERT_EQ(platform::floatToHalf(value), bits) << bits;
    }
}

// Makes a state with a key and a value buffer per layer, each of `elements` values. Every buffer
// is declared as an input and as an output of the same type and shape with "_out" added to the
// name.
platform::ModelState decodeState(int layers, std::int64_t elements, ArrayDataType type = ArrayDataType::float16) {
    platform::ModelDescription description;
    for (int layer = 0; layer < layers; ++layer) {
        for (const char* prefix : {"kv_k_", "kv_v_"}) {
            const std::string name = prefix + std::to_string(layer);
            description.inputs.push_back({name, type, {elements}});
            description.outputs.push_back({name + "_out", type, {elements}});
        }
    }
    return platform::ScriptedModel("Decode", description).makeState();
}

TEST(ChatterboxMLSupport, SeedStateNarrowsEachLayerIntoItsBuffer) {
    platform::ModelState state = decodeState(2, 4);
    // Layers are cut from the flattened values, not from the rows: with 4 values a layer, layer 1
    // starts at flat index 4 (value 5), not at the second row (value 6).
    const MultiArray keys = MultiArray::of<float>({2, 5}, {1, 2, 3, 4, 5, 6, 7, 8, 9.5, 10});  // one value spare
    MultiArray values({8}, ArrayDataType::float16);
    for (int i = 0; i < 8; ++i) values.setValue(i, -i);
    Support::seedState(state, keys, values, 2, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(state.buffer("kv_k_0").value(i), i + 1);
        EXPECT_EQ(state.buffer("kv_k_1").value(i), i + 5);
        EXPECT_EQ(state.buffer("kv_v_0").value(i), -i);
        EXPECT_EQ(state.buffer("kv_v_1").value(i), -(i + 4));
    }
    // A padded cache is read through its layout.
    Support::seedState(state, floats({2, 4}, {5, 1}, 10), values, 2, 4);
    // Layer 1 starts at storage offset 5; a read ignoring the stride would give 4.
    EXPECT_EQ(state.buffer("kv_k_1").value(0), 5.0);
    // Rows sharing their storage (a zero outer stride) fill every layer from the same values.
    Support::seedState(state, keys, floats({4, 2}, {0, 1}, 2), 2, 4);
    // Four rows over the same two floats read as 0, 1, 0, 1 and so on, so layer 1 holds i % 2.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(state.buffer("kv_v_1").value(i), i % 2);
    // Puts known values back for the checks below: kv_k_0 now starts with 0, where `keys` would
    // put 1.
    Support::seedState(state, floats({2, 4}, {5, 1}, 10), values, 2, 4);

    // Zero layers: both caches are still checked, nothing is written.
    Support::seedState(state, MultiArray({0}, ArrayDataType::float32), MultiArray({0}, ArrayDataType::float32), 0, 4);
    EXPECT_EQ(state.buffer("kv_k_1").value(0), 5.0);

    auto refused = [&](const MultiArray& k, const MultiArray& v, int layers, std::int64_t elements,
                       platform::ModelState& target) -> std::string {
        try {
            Support::seedState(target, k, v, layers, elements);
        } catch (const ChatterboxError& e) {
            return e.what();
        }
        return "no failure";
    };
    EXPECT_EQ(refused(keys, MultiArray({7}, ArrayDataType::float32), 2, 4, state),
              "Chatterbox synthesis failed: value cache holds 7 values, 2 layers of 4 need 8");
    // The count of 8 is right, so the type alone is refused.
    EXPECT_EQ(refused(keys, MultiArray({8}, ArrayDataType::int32), 2, 4, state),
              "Chatterbox synthesis failed: unexpected MLMultiArray dataType 131104");
    // `keys` was valid in both refused calls, so writing it before checking the value cache would
    // have left 1 here.
    EXPECT_EQ(state.buffer("kv_k_0").value(0), 0.0);  // the padded seed above: untouched by the failures
    // 3 layers of 2 need 6 values, which both caches hold; the refusal comes from the state, which
    // has layers 0 and 1 only.
    EXPECT_EQ(refused(keys, values, 3, 2, state), "Chatterbox synthesis failed: decode state holds no buffer 'kv_k_2'");
    platform::ModelState small = decodeState(1, 3);
    EXPECT_EQ(refused(keys, values, 1, 4, small),
              "Chatterbox synthesis failed: decode state buffer 'kv_k_0' holds 3 float16 values, a layer needs 4 float16");
    // Here the count fits and the type doesn't: a buffer has to be float16 to be seeded.
    platform::ModelState single = decodeState(1, 4, ArrayDataType::float32);
    EXPECT_NE(refused(keys, values, 1, 4, single).find("holds 4 float32 values"), std::string::npos);
}

}  // namespace
