// The stateful pipeline on scripted two-function models that share one model state: the engine's
// prefill batches, generation step, buffer transfers and voice snapshots, and a session on that path
// (every chunk from the voice's snapshot written back, the voice conditioned once, the set-up's checks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsSessionInternals.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsStateEngine.h"
#include "DuzudAdeve/tests/PocketTTS/PocketTtsFakePack.h"
#include "platform/neural/testing/ScriptedModel.h"

using namespace DuzudAdeve;
using namespace DuzudAdeve::PocketTtsSynthesizer;
using namespace DuzudAdeve::pockettts_testing;
using platform::ArrayDataType;
using platform::MultiArray;
using StateError = PocketTtsStateEngine::StateError;

namespace {

platform::TensorDescription stateTensor(std::string name, ArrayDataType type, MultiArray::Shape shape) {
    return {std::move(name), type, std::move(shape)};
}

// A function of the stateful bundle: its own inputs and outputs, then every layer's two state pairs.
platform::ModelDescription stateFunction(bool prefill, std::int64_t layers, bool newPosition,
                                         ArrayDataType stateType = ArrayDataType::float16) {
    platform::ModelDescription description;
    const auto f32 = ArrayDataType::float32;
    if (prefill) {
        description.inputs = {stateTensor("conditioning", f32, {1, 256, 1024}), stateTensor("valid_len", f32, {1}),
                              stateTensor("position", f32, {1})};
        if (newPosition) description.outputs.push_back(stateTensor("new_position", f32, {1}));
    } else {
        description.inputs = {stateTensor("sequence", f32, {1, 1, 32}), stateTensor("latent_init", f32, {1, 32}),
                              stateTensor("position", f32, {1})};
        description.outputs = {stateTensor("latent_final", f32, {1, 32}), stateTensor("is_eos", f32, {1, 1, 1})};
    }
    for (std::int64_t i = 0; i < layers; ++i) {
        for (const char* kind : {"k_cache", "v_cache"}) {
            const std::string name = kind + std::to_string(i);
            description.inputs.push_back(stateTensor(name, stateType, {1, 512, 16, 64}));
            description.outputs.push_back(stateTensor(platform::stateOutputName(name), stateType, {1, 512, 16, 64}));
        }
    }
    return description;
}

struct ScriptedState {
    explicit ScriptedState(std::int64_t layers = 1, bool newPosition = false,
                           ArrayDataType stateType = ArrayDataType::float16)
        : prefill(std::make_shared<platform::ScriptedModel>("prefill",
                                                            stateFunction(true, layers, newPosition, stateType))),
          generate(std::make_shared<platform::ScriptedModel>("generate",
                                                             stateFunction(false, layers, newPosition, stateType))) {}
    PocketTtsStateModels models() const { return {prefill, generate}; }
    std::shared_ptr<platform::ScriptedModel> prefill, generate;
};

float at(const MultiArray& array, std::int64_t index) { return static_cast<float>(array.value(index)); }

// A shipped voice of `layers` layers and `length` positions whose keys hold 0.25 and values 0.5.
PocketTtsVoiceCacheSnapshot voiceSnapshot(std::int64_t layers, std::int64_t length, std::int64_t offset) {
    PocketTtsVoiceCacheSnapshot snapshot;
    snapshot.cacheSeqLen = length;
    for (std::int64_t i = 0; i < layers; ++i) {
        std::vector<float> cache(static_cast<std::size_t>(2 * length * 1024), 0.25f);
        std::fill(cache.begin() + length * 1024, cache.end(), 0.5f);
        snapshot.layers.push_back({std::move(cache), offset + i});
    }
    return snapshot;
}

}  // namespace

// Prefill in batches of 256 rows: what each prediction is given and where the position ends, with and
// without the model's "new_position", and a run that would pass the cache failing before any prediction.
TEST(PocketTtsStateEngine, PrefillBatchesAndPosition) {
    struct Case {
        const char* name;
        float start;
        std::int64_t rows;
        bool newPosition;
        std::vector<float> validLens;
        std::vector<float> positions;
        float end;
        bool fails = false;
    };
    const std::vector<Case> cases{
        {"nothing", 5, 0, false, {}, {}, 5},
        {"two batches", 0, 300, false, {256, 44}, {0, 256}, 300},
        {"counted", 37, 10, false, {10}, {37}, 47},
        {"the model's position", 37, 10, true, {10}, {37}, 100},
        {"fills the cache", 500, 12, false, {12}, {500}, 512},
        {"past the cache", 500, 13, false, {}, {}, 500, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedState scripted(1, c.newPosition);
        scripted.prefill->setResponder([&](const platform::FeatureMap&) {
            if (!c.newPosition) return platform::FeatureMap{};
            return platform::FeatureMap{{"new_position", MultiArray::of<float>({1}, {100.0f})}};
        });
        PocketTtsStateEngine engine(scripted.models(), 1);
        engine.setPosition(c.start);
        std::vector<float> flat(static_cast<std::size_t>(c.rows * 1024));
        for (std::size_t i = 0; i < flat.size(); ++i) flat[i] = static_cast<float>(i / 1024);
        if (c.fails) {
            try {
                engine.prefill(flat, c.rows);
                ADD_FAILURE();
            } catch (const PocketTTSError& error) {
                EXPECT_NE(error.text().find("position 500, requested 13"), std::string::npos) << error.text();
            }
        } else {
            engine.prefill(flat, c.rows);
        }
        const auto recorded = scripted.prefill->recordedInputs();
        ASSERT_EQ(recorded.size(), c.validLens.size());
        for (std::size_t k = 0; k < recorded.size(); ++k) {
            EXPECT_EQ(at(recorded[k].at("valid_len"), 0), c.validLens[k]);
            EXPECT_EQ(at(recorded[k].at("position"), 0), c.positions[k]);
        }
        if (c.validLens.size() == 2) {  // the second batch: rows 256 to 299, then zeros
            const auto& conditioning = recorded[1].at("conditioning");
            EXPECT_EQ(at(conditioning, 0), 256.0f);
            EXPECT_EQ(at(conditioning, 43 * 1024 + 7), 299.0f);
            EXPECT_EQ(at(conditioning, 44 * 1024), 0.0f);
            EXPECT_EQ(at(conditioning, 255 * 1024 + 1023), 0.0f);
        }
        EXPECT_EQ(engine.position(), c.end);
    }
}

// One generation step: the inputs it is given, the outputs it needs (the latent checked first), and the
// position that moves only when the step succeeded.
TEST(PocketTtsStateEngine, GenerationStep) {
    ScriptedState scripted;
    PocketTtsStateEngine engine(scripted.models(), 1);
    engine.setPosition(20);
    const auto latent = MultiArray::of<float>({1, 32}, std::vector<float>(32, 1.5f));
    const auto eos = MultiArray::of<float>({1, 1, 1}, {-2.0f});
    scripted.generate->enqueueOutputs({});
    scripted.generate->enqueueOutputs({{"latent_final", latent}});
    scripted.generate->enqueueOutputs({{"latent_final", latent}, {"is_eos", eos}});
    for (const char* missing : {"latent_final", "is_eos"}) {
        try {
            engine.generateFrame(std::vector<float>(40, 0.5f), std::vector<float>(32, 0.25f));
            ADD_FAILURE() << missing;
        } catch (const StateError& error) {
            EXPECT_EQ(error.kind(), StateError::Kind::missingOutput);
            EXPECT_EQ(error.name(), missing);
        }
        EXPECT_EQ(engine.position(), 20.0f);
    }
    const auto [values, logit] = engine.generateFrame(std::vector<float>(40, 0.5f), std::vector<float>(32, 0.25f));
    EXPECT_EQ(values, std::vector<float>(32, 1.5f));
    EXPECT_EQ(logit, -2.0f);
    EXPECT_EQ(engine.position(), 21.0f);
    const auto inputs = scripted.generate->recordedInputs().back();
    EXPECT_EQ(inputs.at("sequence").shape(), (MultiArray::Shape{1, 1, 32}));
    EXPECT_EQ(at(inputs.at("sequence"), 31), 0.5f);
    EXPECT_EQ(at(inputs.at("latent_init"), 31), 0.25f);
    EXPECT_EQ(at(inputs.at("position"), 0), 20.0f);

    engine.setPosition(512);
    EXPECT_THROW(engine.generateFrame({}, {}), PocketTTSError);
    engine.setPosition(std::nanf(""));
    EXPECT_THROW(engine.generateFrame({}, {}), PocketTTSError);
    EXPECT_EQ(scripted.generate->predictionCount(), 3u);
}

// Whole buffers in and out of the state: a snapshot written back reads back the same, a reset writes
// zeros, a buffer of another size or element type is refused on both ways.
TEST(PocketTtsStateEngine, BufferTransfers) {
    ScriptedState scripted(2);
    PocketTtsStateEngine engine(scripted.models(), 2);
    auto snapshot = PocketTtsStateEngine::fp16Snapshot(voiceSnapshot(2, 3, 9), 2);
    snapshot.vBuffers[1][5000] = platform::floatToHalf(-7.0f);
    engine.reset(snapshot);
    EXPECT_EQ(engine.position(), 9.0f);
    EXPECT_EQ(at(engine.modelState().buffer("v_cache1"), 5000), -7.0f);
    const auto captured = engine.captureSnapshot();
    EXPECT_EQ(captured.kBuffers, snapshot.kBuffers);
    EXPECT_EQ(captured.vBuffers, snapshot.vBuffers);
    EXPECT_EQ(captured.position, 9.0f);
    engine.resetToZero();
    EXPECT_EQ(engine.position(), 0.0f);
    const auto zeros = engine.captureSnapshot();
    EXPECT_TRUE(std::all_of(zeros.vBuffers[1].begin(), zeros.vBuffers[1].end(), [](auto v) { return v == 0; }));

    // A short buffer fails on its own name and keeps the old position.
    engine.setPosition(4);
    snapshot.vBuffers[0].resize(5);
    try {
        engine.reset(snapshot);
        ADD_FAILURE();
    } catch (const StateError& error) {
        EXPECT_EQ(error.kind(), StateError::Kind::stateBufferMismatch);
        EXPECT_EQ(error.name(), "v_cache0");
        EXPECT_EQ(error.expected(), 5);
        EXPECT_EQ(error.actual(), 524288);
    }
    EXPECT_EQ(engine.position(), 4.0f);

    ScriptedState single(1, false, ArrayDataType::float32);
    PocketTtsStateEngine singlePrecision(single.models(), 1);
    for (const auto& attempt : std::vector<std::function<void()>>{[&] { singlePrecision.captureSnapshot(); },
                                                                  [&] { singlePrecision.resetToZero(); }}) {
        try {
            attempt();
            ADD_FAILURE();
        } catch (const StateError& error) {
            EXPECT_EQ(error.kind(), StateError::Kind::unsupportedStateLayout);
            EXPECT_EQ(error.name(), "k_cache0");
        }
    }

    EXPECT_TRUE(PocketTtsStateEngine::isContiguous(std::vector<std::int64_t>{}, std::vector<std::int64_t>{}));
    EXPECT_TRUE(PocketTtsStateEngine::isContiguous(std::vector<std::int64_t>{1, 512, 16, 64},
                                                   std::vector<std::int64_t>{524288, 1024, 64, 1}));
    EXPECT_FALSE(PocketTtsStateEngine::isContiguous(std::vector<std::int64_t>{1, 512, 16, 64},
                                                    std::vector<std::int64_t>{1048576, 2048, 64, 1}));
    EXPECT_FALSE(PocketTtsStateEngine::isContiguous(std::vector<std::int64_t>{512, 1024}, std::vector<std::int64_t>{1}));
}

// A shipped voice in half precision: its rows first and zeros after, the first layer's offset as the
// position, and the refusals by layer count, length and layer size.
TEST(PocketTtsStateEngine, VoiceSnapshots) {
    const auto converted = PocketTtsStateEngine::fp16Snapshot(voiceSnapshot(6, 512, 12), 6);
    EXPECT_EQ(converted.position, 12.0f);  // layer 1 says 13
    EXPECT_EQ(converted.kBuffers[5].back(), platform::floatToHalf(0.25f));
    const auto short3 = PocketTtsStateEngine::fp16Snapshot(voiceSnapshot(6, 3, 0), 6);
    ASSERT_EQ(short3.kBuffers.size(), 6u);
    EXPECT_EQ(short3.kBuffers[0].size(), 524288u);
    EXPECT_EQ(short3.kBuffers[2][3 * 1024 - 1], platform::floatToHalf(0.25f));
    EXPECT_EQ(short3.vBuffers[2][3 * 1024 - 1], platform::floatToHalf(0.5f));
    EXPECT_TRUE(std::all_of(short3.vBuffers[2].begin() + 3 * 1024, short3.vBuffers[2].end(), [](auto v) { return v == 0; }));

    auto damaged = voiceSnapshot(6, 3, 0);
    damaged.layers[4].cache.pop_back();
    const std::vector<std::pair<std::function<void()>, std::string>> refused{
        {[] { PocketTtsStateEngine::fp16Snapshot(voiceSnapshot(6, 513, 0), 6); },
         "voice snapshot seqLen 513 exceeds capacity 512"},
        {[] { PocketTtsStateEngine::fp16Snapshot(voiceSnapshot(6, 3, 0), 24); },
         "voice snapshot layer count 6 != model layer count 24"},
        {[&] { PocketTtsStateEngine::fp16Snapshot(damaged, 6); }, "voice snapshot layer 4 has 6143 floats, expected 6144"},
    };
    for (const auto& [convert, text] : refused) {
        try {
            convert();
            ADD_FAILURE() << text;
        } catch (const PocketTTSError& error) {
            EXPECT_NE(error.text().find(text), std::string::npos) << error.text();
        }
    }
}

namespace {

// A stateful pack: the fake pack's constants and Mimi decoder with scripted 6-layer state functions. The
// prefill marks the rows it conditions and notes where it starts and how many keys of layer 0 were set
// before it; the generate step marks its own position and answers that position as its latent.
struct StatePack {
    StatePack() {
        pack.models.condStep = pack.models.flowlmStep = pack.models.flowDecoder = nullptr;
        pack.models.stateModels = scripted.models();
        scripted.prefill->setResponder([this](const platform::FeatureMap& in) {
            const auto keys = in.at("k_cache0");
            const auto* half = keys.dataPointer<std::uint16_t>();
            const auto start = static_cast<std::int64_t>(in.at("position").value(0));
            const auto rows = static_cast<std::int64_t>(in.at("valid_len").value(0));
            {
                std::lock_guard lock(mutex);
                prefills.push_back({start, rows, std::count_if(half, half + keys.count(), [](auto v) { return v != 0; })});
            }
            for (std::int64_t r = start; r < start + rows; ++r) keys.setValue(r * 1024, 1.0);
            return platform::FeatureMap{};
        });
        scripted.generate->setResponder([this](const platform::FeatureMap& in) {
            const auto position = in.at("position").value(0);
            in.at("k_cache0").setValue(static_cast<std::int64_t>(position) * 1024 + 1, 7.0);
            {
                std::lock_guard lock(mutex);
                sequences.push_back(static_cast<float>(in.at("sequence").value(0)));
            }
            return platform::FeatureMap{
                {"latent_final", MultiArray::of<float>({1, 32}, std::vector<float>(32, static_cast<float>(position)))},
                {"is_eos", MultiArray::of<float>({1, 1, 1}, {-10.0f})}};
        });
    }
    struct Prefill {
        std::int64_t start, rows, keysSet;
        bool operator==(const Prefill&) const = default;
    };
    Pack pack;
    ScriptedState scripted{6};
    std::mutex mutex;
    std::vector<Prefill> prefills;
    std::vector<float> sequences;
};

}  // namespace

// Every chunk starts from the voice's snapshot written back into the state (what the chunk before wrote
// is gone), whether the voice is shipped, empty or cloned; the voice is conditioned once, the first step
// of a chunk is given the begin-of-sequence values and every later step the latent before it.
TEST(PocketTtsSession, StatefulChunksStartFromTheVoiceSnapshot) {
    PocketTtsVoiceData shipped;
    shipped.cacheSnapshot = voiceSnapshot(6, 3, 3);
    PocketTtsVoiceData cloned;
    cloned.promptLength = 2;
    cloned.audioPrompt.assign(2 * 1024, 0.75f);
    using Prefill = StatePack::Prefill;
    struct Case {
        const char* name;
        PocketTtsVoiceData voice;
        std::vector<Prefill> voicePrefills;
        std::int64_t start;
        std::int64_t keysSet;
    };
    const std::vector<Case> cases{
        {"shipped", shipped, {}, 3, 3 * 1024},
        {"empty", PocketTtsVoiceData{}, {}, 0, 0},
        {"cloned", cloned, {{0, 3, 0}}, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatePack state;
        // The fake pack's bundle was made mutable; a cloned voice needs its begin-of-voice row.
        auto& constants = const_cast<PocketTtsConstantsBundle&>(*state.pack.models.constants);
        constants.bosBeforeVoice = std::vector<float>(1024, 2.0f);
        auto session = makeSession(&state.pack.models, c.voice, 0.0f, 1, PocketTtsLanguage::english);
        auto frames = session->frames();
        session->enqueue("Hi.");
        session->enqueue("Good day.");
        session->finish();
        std::vector<AudioFrame> all;
        while (auto frame = frames.next()) all.push_back(std::move(*frame));

        std::vector<Prefill> expected = c.voicePrefills;
        const auto first = constants.tokenizer.encode(normalizeText("Hi.", false, PocketTtsLanguage::english).text);
        expected.push_back({c.start, static_cast<std::int64_t>(first.size()), c.keysSet});
        const auto second =
            constants.tokenizer.encode(normalizeText("Good day.", false, PocketTtsLanguage::english).text);
        expected.push_back({c.start, static_cast<std::int64_t>(second.size()), c.keysSet});
        EXPECT_EQ(state.prefills, expected);

        // Frames: the estimate bounds each chunk (no end of speech); each one's sample is its position.
        const auto firstEnd = c.start + static_cast<std::int64_t>(first.size());
        ASSERT_EQ(all.size(), static_cast<std::size_t>(estimateMaxFrames("Hi.") + estimateMaxFrames("Good day.")));
        EXPECT_EQ(all[0].samples[0], static_cast<float>(firstEnd));
        EXPECT_EQ(all[1].samples[0], static_cast<float>(firstEnd + 1));
        const auto secondStart = static_cast<std::size_t>(estimateMaxFrames("Hi."));
        EXPECT_EQ(all[secondStart].utteranceIndex, 1);
        EXPECT_EQ(all[secondStart].frameIndex, 0);
        EXPECT_EQ(all[secondStart].samples[0], static_cast<float>(c.start + static_cast<std::int64_t>(second.size())));
        EXPECT_EQ(state.sequences[0], 0.5f);  // the pack's begin-of-sequence values
        EXPECT_EQ(state.sequences[1], static_cast<float>(firstEnd));
        EXPECT_EQ(state.sequences[secondStart], 0.5f);
        ASSERT_TRUE(PocketTtsSessionInternals::stateEngine(*session));
    }
}

// The stateful set-up's checks in their order, a cloned voice without a begin-of-voice row of 1024 floats,
// and a voice that leaves no room; a failed set-up starts nothing.
TEST(PocketTtsSession, StatefulSetUpChecks) {
    StatePack state;
    const auto failure = [&](GenerationModels models, PocketTtsVoiceData voice = {}) -> std::string {
        try {
            makeStateSession(&models, voice, 0.7f, 1, PocketTtsLanguage::english, 512);
        } catch (const PocketTTSError& error) {
            return error.text();
        }
        return "";
    };
    EXPECT_NE(failure(GenerationModels{}).find("PocketTTS constants not loaded"), std::string::npos);
    auto models = state.pack.models;
    models.stateModels.reset();
    models.mimiDecoder = nullptr;
    EXPECT_NE(failure(models).find("PocketTTS state models not loaded"), std::string::npos);
    models.stateModels = state.scripted.models();
    EXPECT_NE(failure(models).find("PocketTTS mimi_decoder model not loaded"), std::string::npos);
    EXPECT_NE(failure(state.pack.models, voiceAt(511)).find("leaving too little room"), std::string::npos);
    try {
        makeStateSession(nullptr, {}, 0.7f, 1, PocketTtsLanguage::english, 512);
        ADD_FAILURE();
    } catch (const PocketTTSError& error) {
        EXPECT_NE(error.text().find("requires a model store context"), std::string::npos);
    }
    EXPECT_EQ(state.scripted.prefill->predictionCount() + state.scripted.generate->predictionCount(), 0u);

    // A cloned voice needs a begin-of-voice row of 1024 floats; without one the session opens, and its stream
    // ends with the refusal before any prediction.
    PocketTtsVoiceData cloned;
    cloned.promptLength = 1;
    cloned.audioPrompt.assign(1024, 0.75f);
    const std::vector<std::pair<std::optional<std::vector<float>>, std::string>> refusals{
        {std::nullopt,
         "PocketTTS cloned-voice prefill requires bos_before_voice constant. Re-download the language pack "
         "(DuzudAdeve #592 fix)."},
        {std::vector<float>(1023, 2.0f), "bos_before_voice has 1023 floats, expected 1024"},
    };
    for (const auto& [bos, text] : refusals) {
        SCOPED_TRACE(text);
        auto models = state.pack.models;
        const auto& plain = *models.constants;
        models.constants = std::make_shared<PocketTtsConstantsBundle>(
            PocketTtsConstantsBundle{plain.bosEmbedding, plain.textEmbedTable, loadTokenizer(), bos});
        auto session = makeSession(&models, cloned, 0.7f, 1, PocketTtsLanguage::english);
        auto frames = session->frames();
        session->enqueue("Hi.");
        EXPECT_EQ(processingFailure([&] { frames.next(); }), text);
    }
    EXPECT_EQ(state.scripted.prefill->predictionCount(), 0u);
}
