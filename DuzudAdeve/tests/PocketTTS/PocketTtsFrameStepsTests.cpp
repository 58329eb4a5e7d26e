// The cache operations, the prefill and the frame's three model calls on scripted models that advance
// their counters as the real ones do, so positions, batch sizes, input names and failures show.
#include <gtest/gtest.h>

#include <cmath>

#include "DuzudAdeve/TTS/PocketTTS/PocketTTSError.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsFrameSteps.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/PocketTTS/PocketTtsTestSupport.h"
#include "platform/neural/testing/ScriptedModel.h"

using namespace DuzudAdeve;
using namespace DuzudAdeve::PocketTtsSynthesizer;
using DuzudAdeve::pockettts_testing::processingFailure;
using platform::MultiArray;
using platform::ScriptedModel;
namespace fs = std::filesystem;

namespace {

// Builds the output names for caches that hold keys and values together; vCacheKeys stays unset,
// which marks that form. Position i in each list belongs to layer i: two layers give new_cache_1
// and new_cache_3, var_0 and var_1.
PocketTtsLayerKeys joinedKeys(int layers) {
    PocketTtsLayerKeys keys;
    for (int i = 0; i < layers; ++i) {
        keys.cacheKeys.push_back("new_cache_" + std::to_string(2 * i + 1));
        keys.positionKeys.push_back("var_" + std::to_string(i));
    }
    keys.transformerOut = "transformer";
    keys.eosLogit = "eos";
    return keys;
}

// A one-element float array, the form in which position counters and the logit travel.
MultiArray scalar(float value) { return MultiArray::of<float>({1}, {value}); }

// Returns every cache it is given under its output names and each counter advanced by the rows it was
// given ("valid_len", else one); a flow LM also answers its transformer output and logit.
ScriptedModel::Responder advancing(const PocketTtsLayerKeys& keys) {
    // The keys are captured by value, because the responder runs long after this function has
    // returned.
    return [keys](const platform::FeatureMap& inputs) {
        platform::FeatureMap out;
        // A batch is padded to a fixed size, so the counter must move by the valid rows: a last
        // batch of 44 rows in 256 advances it by 44.
        const auto rows = inputs.contains("valid_len") ? inputs.at("valid_len").value(0) : 1.0;
        for (std::size_t i = 0; i < keys.cacheKeys.size(); ++i) {
            const auto layer = std::to_string(i);
            if (keys.vCacheKeys) {
                out.emplace(keys.cacheKeys[i], inputs.at("k_cache" + layer));
                out.emplace((*keys.vCacheKeys)[i], inputs.at("v_cache" + layer));
            } else {
                out.emplace(keys.cacheKeys[i], inputs.at("cache" + layer));
            }
            out.emplace(keys.positionKeys[i], scalar(static_cast<float>(inputs.at("position" + layer).value(0) + rows)));
        }
        // The "sequence" input tells a flow LM from a conditioner. The two output names are fixed
        // here, so keys used with this responder must name them "transformer" and "eos".
        if (inputs.contains("sequence")) {
            out.emplace("transformer", MultiArray({1, 1, 1024}, platform::ArrayDataType::float32));
            out.emplace("eos", scalar(-5.0f));
        }
        return out;
    };
}

const AppLogger logger{"vir.ovoverodev.tts", "PocketTtsSynthesizer"};

}  // namespace

TEST(PocketTtsSynthesizer, CacheCapacityCountersAndSnapshots) {
    // 500 + 12 fills the capacity of 512 exactly and is allowed; 13 would need 513.
    EXPECT_NO_THROW(validateKVCacheCapacity(500, 12));
    const std::string full = "PocketTTS KV cache capacity exceeded: position 500, requested 13 additional position(s), "
                             "capacity 512";
    EXPECT_EQ(processingFailure([] { validateKVCacheCapacity(500, 13); }), full);
    // A negative position or row count is refused as well. The wording is left open; the helper
    // answers "(no error)" when nothing was thrown.
    EXPECT_NE(processingFailure([] { validateKVCacheCapacity(-1, 1); }), "(no error)");
    EXPECT_NE(processingFailure([] { validateKVCacheCapacity(3, -1); }), "(no error)");

    // Joined caches put keys and values on the first axis of one array per layer, already at the
    // full capacity of 512 positions. With split caches, vCaches holds the values apart.
    auto state = emptyKVCacheState(2, false);
    EXPECT_EQ(state.caches[0].shape(), (MultiArray::Shape{2, 1, 512, 16, 64}));
    EXPECT_FALSE(state.vCaches);
    // The fraction is dropped before layers are compared, so 7.0 and 7.9 agree on 7, while 8.0 in
    // the next step does not.
    state.positions = {scalar(7.0f), scalar(7.9f)};
    EXPECT_EQ(kvCachePosition(state), 7);
    state.positions[1] = scalar(8.0f);
    EXPECT_EQ(processingFailure([&] { kvCachePosition(state); }), "PocketTTS KV cache layer positions are inconsistent");
    // NaN has no integer value, so it must be caught before the counter is converted.
    state.positions[0] = scalar(NAN);
    EXPECT_EQ(processingFailure([&] { kvCachePosition(state); }).find("is not a finite number") != std::string::npos, true);
    state.positions.clear();
    EXPECT_EQ(processingFailure([&] { kvCachePosition(state); }), "PocketTTS KV cache state has no position counters");

    PocketTtsVoiceCacheSnapshot snapshot;
    // A snapshot at the capacity limit: 512 positions of 2048 floats, 1048576 in each layer.
    snapshot.cacheSeqLen = 512;
    for (int layer = 0; layer < 2; ++layer) {
        std::vector<float> cache(512 * 2048);
        // The values stay small enough to be exact as floats, and adding the layer number makes
        // the two layers differ.
        for (std::size_t i = 0; i < cache.size(); ++i) cache[i] = static_cast<float>(i % 1000) + layer;
        snapshot.layers.push_back({std::move(cache), 512});
    }
    const auto joined = kvCacheStateFromSnapshot(snapshot, 2, false);
    // 524288 is 512 * 1024, where the values half begins. Index 524293 holds 293, plus 1 for layer
    // 1, so 294.
    EXPECT_EQ(joined.caches[1].dataPointer<float>()[524288 + 5], static_cast<float>((524288 + 5) % 1000) + 1);
    EXPECT_EQ(kvCachePosition(joined), 512);
    // The same source is cut in half for split caches: the keys go to `caches`, the values to
    // `vCaches`. Element 5 of the values is therefore element 524293 of the snapshot.
    const auto split = kvCacheStateFromSnapshot(snapshot, 2, true);
    ASSERT_TRUE(split.vCaches);
    EXPECT_EQ((*split.vCaches)[0].dataPointer<float>()[5], static_cast<float>((524288 + 5) % 1000));
    // A copy is independent of its source.
    auto copy = cloneKVCacheState(joined);
    // Element 0 was 0 in the source. If both states shared memory, the -1 would show up in
    // `joined`.
    copy.caches[0].dataPointer<float>()[0] = -1.0f;
    EXPECT_EQ(joined.caches[0].dataPointer<float>()[0], 0.0f);

    EXPECT_EQ(processingFailure([&] { kvCacheStateFromSnapshot(snapshot, 6, false); }),
              "voice snapshot layer count 2 != model layer count 6");
    // The vectors still hold 512 positions, so their size is wrong too; the length against the
    // capacity is reported first.
    snapshot.cacheSeqLen = 513;
    EXPECT_EQ(processingFailure([&] { kvCacheStateFromSnapshot(snapshot, 2, false); }),
              "voice snapshot seqLen 513 exceeds model capacity 512");
    // 511 fits the capacity, so the size check is reached: 511 * 2048 = 1046528 floats expected,
    // 1048576 present.
    snapshot.cacheSeqLen = 511;
    EXPECT_EQ(processingFailure([&] { kvCacheStateFromSnapshot(snapshot, 2, false); }),
              "voice snapshot layer 0 has 1048576 floats, expected 1046528");
}

TEST(PocketTtsSynthesizer, BatchPrefillCallsAndRows) {
    const auto keys = joinedKeys(1);
    ScriptedModel prefill("cond_prefill");
    prefill.setResponder(advancing(keys));
    std::vector<float> flat(300 * 1024);
    // Row r is filled with r + 1. No real row is zero, so padding can be told from data.
    for (std::size_t i = 0; i < flat.size(); ++i) flat[i] = 1.0f + static_cast<float>(i / 1024);
    auto state = emptyKVCacheState(1, false);
    runCondPrefill(flat, 300, state, prefill, keys);
    // 300 rows are sent as 256 + 44.
    const auto calls = prefill.recordedInputs();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].at("valid_len").value(0), 256.0);
    EXPECT_EQ(calls[1].at("valid_len").value(0), 44.0);
    // The last batch keeps the full shape of 256 rows. It starts with source row 256, filled with
    // 257, and its last valid row, 43, is source row 299, filled with 300.
    const auto& second = calls[1].at("conditioning");
    EXPECT_EQ(second.shape(), (MultiArray::Shape{1, 256, 1024}));
    EXPECT_EQ(second.value(0), 257.0);
    EXPECT_EQ(second.value(43 * 1024 + 1023), 300.0);
    // The remaining 212 rows must be zero. A step of 997, which shares no factor with 1024,
    // samples different columns instead of reading all 217088 values.
    for (std::int64_t i = 44 * 1024; i < 256 * 1024; i += 997) EXPECT_EQ(second.value(i), 0.0) << i;
    EXPECT_EQ(kvCachePosition(state), 300);

    // Zero rows make no model call, not even one of padding alone.
    runCondPrefill(flat, 0, state, prefill, keys);
    EXPECT_EQ(prefill.predictionCount(), 2u);
    // A list shorter than its rows leaves the rest zero.
    auto fresh = emptyKVCacheState(1, false);
    // Three rows are claimed and one is supplied. Value 1024 opens the second row and is zero, yet
    // the position moves by all three.
    runCondPrefill(std::span(flat).first(1024), 3, fresh, prefill, keys);
    EXPECT_EQ(prefill.recordedInputs().back().at("conditioning").value(1024), 0.0);
    EXPECT_EQ(kvCachePosition(fresh), 3);
    // A batch past the capacity never reaches the model.
    auto nearlyFull = emptyKVCacheState(1, false);
    nearlyFull.positions[0] = scalar(500.0f);
    // 500 + 13 passes the capacity. The count stays at 3, so the check comes before the
    // prediction.
    EXPECT_NE(processingFailure([&] { runCondPrefill(flat, 13, nearlyFull, prefill, keys); }), "(no error)");
    EXPECT_EQ(prefill.predictionCount(), 3u);
}

TEST(PocketTtsSynthesizer, PrefillOfVoicesAndText) {
    const auto keys = joinedKeys(2);
    // Two models count their calls apart, which shows whether single steps or batches did the
    // work.
    ScriptedModel step("cond_step"), prefill("cond_prefill");
    step.setResponder(advancing(keys));
    prefill.setResponder(advancing(keys));
    // Voice rows hold 0.5, text rows 2.0 and the begin-of-voice vector 9.0, so the first value of
    // a recorded input tells where it came from.
    PocketTtsVoiceData cloned;
    cloned.promptLength = 3;
    cloned.audioPrompt.assign(3 * 1024, 0.5f);
    const std::vector<std::vector<float>> text(4, std::vector<float>(1024, 2.0f));
    const std::vector<float> bos(1024, 9.0f);

    // One begin-of-voice row, three voice rows and four text rows take eight single steps. Inputs
    // 0, 1 and 4 are where each part begins.
    const auto stepped = prefillKVCache(cloned, text, bos, step, keys, prefill, keys, false, logger);
    EXPECT_EQ(kvCachePosition(stepped), 3 + 1 + 4);
    EXPECT_EQ(step.predictionCount(), 8u);
    EXPECT_EQ(step.recordedInputs()[0].at("conditioning").value(0), 9.0);  // the begin-of-voice vector first
    EXPECT_EQ(step.recordedInputs()[1].at("conditioning").value(0), 0.5);
    EXPECT_EQ(step.recordedInputs()[4].at("conditioning").value(0), 2.0);
    // The same eight rows take two batch calls here, with the begin-of-voice vector in the voice's
    // batch, and reach the same position.
    const auto batched = prefillKVCache(cloned, text, bos, step, keys, prefill, keys, true, logger);
    EXPECT_EQ(kvCachePosition(batched), 3 + 1 + 4);
    EXPECT_EQ(prefill.predictionCount(), 2u);  // the voice, then the text
    EXPECT_EQ(step.predictionCount(), 8u);
    // Without the batch conditioner's keys the steps serve.
    prefillKVCache(cloned, {}, bos, step, keys, prefill, std::nullopt, true, logger);
    // Batching was asked for but its keys are absent, so the begin-of-voice row and three voice
    // rows bring the step count from 8 to 12.
    EXPECT_EQ(step.predictionCount(), 12u);

    // A cloned voice can't be prefilled without the begin-of-voice vector. rfind with position 0
    // returns 0 exactly when the message starts with this text.
    EXPECT_EQ(processingFailure([&] { prefillKVCache(cloned, text, std::nullopt, step, keys, prefill, keys, false, logger); })
                  .rfind("PocketTTS v1 cloned-voice prefill requires bos_before_voice constant.", 0),
              0u);
    EXPECT_EQ(processingFailure([&] {
                  prefillKVCache(cloned, text, std::vector<float>(1023), step, keys, prefill, keys, false, logger);
              }),
              "bos_before_voice has 1023 floats, expected 1024");
    // Inputs shorter than they claim are refused before any model call.
    auto shortPrompt = cloned;
    shortPrompt.audioPrompt.resize(3 * 1024 - 1);
    EXPECT_EQ(processingFailure([&] { prefillKVCache(shortPrompt, text, bos, step, keys, prefill, keys, false, logger); }),
              "PocketTTS voice prompt holds 3071 floats, expected 3072");
    auto shortText = text;
    // The error counts embeddings from 0, so the third one is reported as 2.
    shortText[2].resize(1000);
    EXPECT_EQ(processingFailure([&] { prefillKVCache(cloned, shortText, bos, step, keys, prefill, keys, false, logger); }),
              "PocketTTS text embedding 2 has 1000 floats, expected 1024");
    // Still 12 after the four refusals above: the inputs are checked before the first step runs.
    EXPECT_EQ(step.predictionCount(), 12u);

    // No voice and no text: no call, position 0. A snapshot voice needs no begin-of-voice vector.
    EXPECT_EQ(kvCachePosition(prefillKVCache({}, {}, std::nullopt, step, keys, prefill, keys, false, logger)), 0);
    PocketTtsVoiceData shipped;
    // Two layers of 10 positions, with the offsets and the sequence length all saying 10. The
    // prefill continues from there, and four text rows bring it to 14.
    shipped.cacheSnapshot = PocketTtsVoiceCacheSnapshot{{{std::vector<float>(10 * 2048), 10},
                                                          {std::vector<float>(10 * 2048), 10}},
                                                         10};
    EXPECT_EQ(kvCachePosition(prefillKVCache(shipped, text, std::nullopt, step, keys, prefill, keys, false, logger)),
              14);
}

TEST(PocketTtsSynthesizer, FrameCallsInputNamesAndOutputs) {
    auto joined = joinedKeys(1);
    // These keys describe split caches. The two output names are set by hand to those the
    // responder answers with.
    auto split = PocketTtsLayerKeys::aneKeys(1, PocketTtsLayerKeys::ModelKind::flowLM);
    split.transformerOut = "transformer";
    split.eosLogit = "eos";
    ScriptedModel joinedFlow("flowlm_step"), splitFlow("flowlm_step_ane");
    joinedFlow.setResponder(advancing(joined));
    splitFlow.setResponder(advancing(split));
    // A sequence of NaN is what the first step of a chunk passes.
    const auto sequence = MultiArray::of<float>({1, 1, 32}, std::vector<float>(32, NAN));
    const auto bos = MultiArray::of<float>({32}, std::vector<float>(32, 1.0f));

    auto joinedState = emptyKVCacheState(1, false);
    const auto step = runFlowLMStep(sequence, bos, joinedState, joinedFlow, joined);
    EXPECT_EQ(step.eosLogit, -5.0f);
    EXPECT_EQ(step.transformerOut.size(), 1024u);
    // The step writes the returned caches and counters back into the state it was given.
    EXPECT_EQ(kvCachePosition(joinedState), 1);
    const auto joinedInputs = joinedFlow.recordedInputs().back();
    EXPECT_TRUE(joinedInputs.contains("bos_emb"));
    EXPECT_TRUE(joinedInputs.contains("cache0"));
    EXPECT_TRUE(joinedInputs.contains("position0"));
    auto splitState = emptyKVCacheState(1, true);
    runFlowLMStep(sequence, bos, splitState, splitFlow, split);
    const auto splitInputs = splitFlow.recordedInputs().back();
    // The vector is handed to the function in both runs, but the split model does not receive it
    // as an input.
    EXPECT_FALSE(splitInputs.contains("bos_emb"));
    EXPECT_TRUE(splitInputs.contains("k_cache0"));
    EXPECT_TRUE(splitInputs.contains("v_cache0"));
    EXPECT_TRUE(splitInputs.contains("position0"));

    // A full cache is reported before missing keys; missing keys before any call.
    auto noEos = joined;
    // The layer keys lack the logit and the cache is full at 512, so two faults are present at
    // once and the message shows which is tested first.
    noEos.eosLogit.reset();
    auto full = emptyKVCacheState(1, false);
    full.positions[0] = scalar(512.0f);
    EXPECT_EQ(processingFailure([&] { runFlowLMStep(sequence, bos, full, joinedFlow, noEos); }).find("capacity exceeded") !=
                  std::string::npos,
              true);
    // This state stands at position 1 and has room, so the missing key is what stops it. The count
    // of 1 proves that neither failure reached the model.
    EXPECT_EQ(processingFailure([&] { runFlowLMStep(sequence, bos, joinedState, joinedFlow, noEos); }),
              "flowlm_step layer keys missing transformer/eos outputs");
    EXPECT_EQ(joinedFlow.predictionCount(), 1u);

    // The decoder's single output serves whatever its name; the noise is added as given.
    ScriptedModel decoder("flow_decoder");
    // Returning the initial latent unchanged makes the noise that went in visible in the result,
    // under an output name that no key announces.
    decoder.setResponder([](const platform::FeatureMap& inputs) {
        return platform::FeatureMap{{"var_77", inputs.at("latent_init")}};
    });
    // Two generators with the same seed: one is used up by the decoder step, the other produces
    // the noise to compare with.
    SeededRNG rng(7), reference(7);
    const auto latent = flowDecode(step.transformerOut, 0.7f, decoder, rng);
    const auto expected = flowNoise(reference, 0.7f);
    EXPECT_EQ(latent, std::vector<float>(expected.begin(), expected.end()));
    // Equal next draws show that the step took exactly as many numbers from the generator as
    // flowNoise does.
    EXPECT_EQ(rng.next(), reference.next());
}

TEST(PocketTtsSynthesizer, MimiDecodingAndItsStartState) {
    PocketTtsMimiKeys keys;
    keys.audioOutput = "audio";
    // Maps a state's input name to the output that replaces it after a call; the two may be equal.
    keys.stateMapping = {{"conv0_prev", "var_1"}, {"attn0_offset", "attn0_offset"}};
    // "unpaired" has a shape and no mapping. It is still created, and its zero dimension gives it
    // no elements.
    keys.stateShapes = {{"conv0_prev", {1, 4}}, {"attn0_offset", {1}}, {"unpaired", {0, 3}}};
    DuzudAdeve::testing::ScratchFolder root("pocket-mimi");
    const auto folder = root.path() / "constants_bin" / "mimi_init_state";
    fs::create_directories(folder);
    const std::vector<float> start{1, 2, 3, 4};
    DuzudAdeve::testing::writeFile(folder / "conv0_prev.bin", std::string(reinterpret_cast<const char*>(start.data()), 16));
    // Eight bytes, where one float needs four.
    DuzudAdeve::testing::writeFile(folder / "attn0_offset.bin", "toolong!");
    auto state = loadMimiInitialState(root.path(), keys);
    EXPECT_EQ(state.tensors.at("conv0_prev").value(3), 4.0);
    EXPECT_EQ(state.tensors.at("attn0_offset").value(0), 0.0);  // wrong size: zero, silently
    EXPECT_EQ(state.tensors.at("unpaired").count(), 0);
    // A missing folder is no error either: the states start at zero.
    EXPECT_EQ(loadMimiInitialState(root.path() / "nowhere", keys).tensors.at("conv0_prev").value(3), 0.0);

    ScriptedModel mimi("mimi_decoder");
    mimi.setResponder([](const platform::FeatureMap& inputs) {
        platform::FeatureMap out;
        // 16-bit audio beside 32-bit states makes the reader respect the output's type. 0.25 is
        // exact in both, so it can be compared for equality.
        MultiArray audio({1, 1, 1920}, platform::ArrayDataType::float16);
        audio.setValue(1919, inputs.at("latent").value(31));
        out.emplace("audio", audio);
        MultiArray next({1, 4}, platform::ArrayDataType::float32);
        // Adding 1 per call makes the carried state countable: the first value goes from 1 to 2 to
        // 3 over two calls, which fails if the second call starts from the initial state again.
        for (int i = 0; i < 4; ++i) next.setValue(i, inputs.at("conv0_prev").value(i) + 1);
        out.emplace("var_1", next);
        out.emplace("attn0_offset", scalar(static_cast<float>(inputs.at("attn0_offset").value(0) + 1)));
        return out;
    });
    std::vector<float> latent(32, 0.0f);
    latent[31] = 0.25f;
    const auto samples = runMimiDecoder(latent, state, mimi, keys);
    ASSERT_EQ(samples.size(), 1920u);
    EXPECT_EQ(samples[1919], 0.25f);  // a 16-bit output read element by element
    runMimiDecoder(latent, state, mimi, keys);
    EXPECT_EQ(state.tensors.at("conv0_prev").value(0), 3.0);
    EXPECT_EQ(state.tensors.at("attn0_offset").value(0), 2.0);

    // A mapped state that is missing is reported by its input name before the model runs, so the
    // count stays at 2.
    state.tensors.erase("attn0_offset");
    EXPECT_EQ(processingFailure([&] { runMimiDecoder(latent, state, mimi, keys); }), "Mimi state missing tensor 'attn0_offset'");
    EXPECT_EQ(mimi.predictionCount(), 2u);
}
