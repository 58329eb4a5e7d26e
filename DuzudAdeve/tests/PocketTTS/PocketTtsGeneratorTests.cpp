// The frame generator, streaming and one-shot synthesis on fake models that keep no record of their
// inputs (the caches are megabytes): end of speech and its tail, the frame budget, cache exhaustion,
// the stream's end when its reader drops it, seeds, and the de-essing filter against the script.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>

#include "DuzudAdeve/TTS/PocketTTS/PocketTTSError.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsFrameGenerator.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/PocketTTS/PocketTtsFakePack.h"
#include "DuzudAdeve/tests/PocketTTS/PocketTtsTestSupport.h"
#include "platform/foundation/JsonLibrary.h"

using namespace DuzudAdeve;
using namespace DuzudAdeve::PocketTtsSynthesizer;
using namespace DuzudAdeve::pockettts_testing;
using platform::MultiArray;
namespace fs = std::filesystem;

namespace {

// Builds a frame generator straight from a fake pack, so the tests drive the generator without a
// model store or a stream. The conditioning model serves as both prefill and step model, and one
// set of layer keys serves both the conditioner and the flow LM. The seed is fixed at 1, so a run
// repeats. Tests pass the result to run(), or call generate() themselves when they need the frames
// that came before a failure.
StreamingGenerator generatorOf(const Pack& pack, std::vector<TextChunk> chunks, PocketTtsVoiceData voice = {}) {
    StreamingGenerator generator;
    generator.constants = pack.models.constants;
    generator.voiceData = std::move(voice);
    generator.chunks = std::move(chunks);
    generator.condModel = generator.condPrefillModel = pack.cond;
    generator.stepModel = pack.flow;
    generator.flowModel = pack.decoder;
    generator.mimiModel = pack.mimi;
    generator.condLayerKeys = generator.flowlmLayerKeys = keys();
    generator.mimiKeys = *pack.models.mimiKeys;
    generator.bosEmb = MultiArray::of<float>({32}, std::vector<float>(32, 0.5f));
    generator.rng = SeededRNG(1);
    return generator;
}

// Collects the frames in the order they are delivered. If generate() throws, the exception passes
// through and the frames collected so far are lost.
std::vector<AudioFrame> run(StreamingGenerator& generator) {
    std::vector<AudioFrame> frames;
    generator.generate([&](AudioFrame frame) { frames.push_back(std::move(frame)); }, {});
    return frames;
}

const std::string fiveWords = "one two three four five";  // long text: one frame after the end, plus two

}  // namespace

TEST(PocketTtsSynthesizer, EndOfSpeechTailAndIndices) {
    Pack atOnce([](std::int64_t step) { return step == 0 ? -3.0f : -10.0f; });
    auto generator = generatorOf(atOnce, {{fiveWords, false}, {fiveWords, true}});
    const auto frames = run(generator);
    ASSERT_EQ(frames.size(), 6u);  // steps 0, 1, 2 of each chunk; step 3 runs and is dropped
    // Each chunk runs four steps, so 2 × 4 = 8. The dropped fourth step never reaches the Mimi
    // decoder, which therefore runs only 2 × 3 = 6 times.
    EXPECT_EQ(atOnce.flow->calls, 8);
    EXPECT_EQ(atOnce.mimi->calls, 6);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        // The frame index starts again at 0 in each chunk: the fifth frame, f = 4, is chunk 1,
        // frame 1.
        EXPECT_EQ(frames[f].chunkIndex, static_cast<std::int64_t>(f / 3));
        EXPECT_EQ(frames[f].frameIndex, static_cast<std::int64_t>(f % 3));
        EXPECT_EQ(frames[f].chunkCount, 2);
        EXPECT_FALSE(frames[f].utteranceIndex);
        EXPECT_EQ(frames[f].samples.size(), 1920u);
    }

    // −4.0 itself and NaN are not the end; the first logit above it is.
    Pack late([](std::int64_t step) { return step == 0 ? -4.0f : step == 1 ? NAN : step == 2 ? -3.9f : -10.0f; });
    auto lateGenerator = generatorOf(late, {{fiveWords, false}});
    // Steps 0 and 1 give a frame each. The end comes at step 2, which gives its own frame and two
    // more.
    EXPECT_EQ(run(lateGenerator).size(), 2u + 3u);

    // Without an end of speech the estimate bounds the chunk: (5 words + 2) × 12.5 frames.
    Pack never;
    auto neverGenerator = generatorOf(never, {{fiveWords, false}, {"six", false}});
    const auto unbounded = run(neverGenerator);
    // Only the first chunk is counted, because the second delivers frames of its own. Seven times
    // 12.5 is 87.5, and the fraction is dropped, giving 87.
    EXPECT_EQ(std::count_if(unbounded.begin(), unbounded.end(), [](const auto& f) { return f.chunkIndex == 0; }),
              estimateMaxFrames(normalizeText(fiveWords, false, PocketTtsLanguage::english).text));
    // The two extra words are added even to an empty text, so the budget never falls to zero here:
    // 2 × 12.5 = 25. One word gives 37.5, cut to 37.
    EXPECT_EQ(estimateMaxFrames(""), 25);
    EXPECT_EQ(estimateMaxFrames("one"), 37);
    EXPECT_EQ(estimateMaxFrames("a b c d e f g h i j"), 150);

    Pack none;
    auto empty = generatorOf(none, {});
    EXPECT_TRUE(run(empty).empty());
    // With no chunks the conditioning model is not run at all.
    EXPECT_EQ(none.cond->calls, 0);
}

TEST(PocketTtsSynthesizer, CacheExhaustion) {
    const std::string exhausted = "PocketTTS generation exhausted the KV cache before completing the text: conditioning "
                                  "ended at position ";
    // The cache, not the estimate, bounds this chunk: its frames come, then the failure.
    Pack pack;
    // Starting from a voice at 480 leaves at most 32 of the 512 positions, well below the estimate
    // of 87 frames, so the cache runs out first.
    auto generator = generatorOf(pack, {{fiveWords, false}}, voiceAt(480));
    std::vector<AudioFrame> frames;
    try {
        // Called directly rather than through run(), because the frames delivered before the
        // exception are needed below.
        generator.generate([&](AudioFrame frame) { frames.push_back(std::move(frame)); }, {});
        ADD_FAILURE() << "no failure";
    } catch (const PocketTTSError& error) {
        // Every frame takes one cache position, so the capacity less the delivered frames is where
        // conditioning ended: 20 frames would mean position 492. It must lie beyond 480 because
        // the text follows the voice.
        const auto position = 512 - static_cast<std::int64_t>(frames.size());
        EXPECT_EQ(error.text(), exhausted + std::to_string(position) + ", capacity 512");
        EXPECT_GT(position, 480);
    }
    // A prefill that fills the cache: no frame at all.
    Pack full;
    // The voice alone already stands at 512 of 512, so the failure has to come before the first
    // decode.
    auto fullGenerator = generatorOf(full, {{"", true}}, voiceAt(512));
    try {
        run(fullGenerator);
        ADD_FAILURE() << "no failure";
    } catch (const PocketTTSError& error) {
        EXPECT_EQ(error.text(), exhausted + "512, capacity 512");
    }
    EXPECT_EQ(full.mimi->calls, 0);
}

TEST(PocketTtsSynthesizer, TokenEmbeddingClamps) {
    Pack pack;
    // Must exist before embedTokens() runs, or the warnings would not be captured.
    DuzudAdeve::testing::LogCapture log;
    // The table has four rows, each filled with its own index. Token -1 is clamped to row 0 and
    // token 4 to row 3, while 2 is in range and gives no warning, hence two warnings for three
    // tokens.
    const auto rows = embedTokens({-1, 2, 4}, *pack.models.constants);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], 0.0f);
    EXPECT_EQ(rows[1][1023], 2.0f);
    EXPECT_EQ(rows[2][0], 3.0f);
    EXPECT_EQ(log.count("out of range [0, 4), clamping"), 2u);
    EXPECT_TRUE(log.contains("Token ID -1 out of range"));
}

TEST(PocketTtsSynthesizer, StreamsSeedsAndOneShotResults) {
    Pack pack([](std::int64_t step) { return step == 1 ? 0.0f : -10.0f; });
    // Reads a stream to its end and keeps the first sample of each frame, which is enough to
    // compare the noise of two runs.
    const auto frames = [&](std::optional<std::uint64_t> seed) {
        auto stream = synthesizeStreaming(&pack.models, "Hello there. General words here.", {}, 0.7f, seed, 512,
                                          PocketTtsLanguage::english);
        std::vector<float> firsts;
        while (auto frame = stream.next()) firsts.push_back(frame->samples[0]);
        return firsts;
    };
    const auto seeded = frames(7);
    EXPECT_EQ(seeded.size(), 4u);  // five words: the step before the end, then one frame after it, plus two
    EXPECT_EQ(frames(7), seeded);
    EXPECT_NE(frames(std::nullopt), frames(std::nullopt));

    const auto result = synthesize(&pack.models, "Hello there. General words here.", {}, 0.7f, 7, false, 512,
                                   PocketTtsLanguage::english);
    EXPECT_EQ(result.frameCount, 4);
    ASSERT_EQ(result.samples.size(), 4u * 1920);
    // Sample 1920 opens the second frame, so this ties the one-shot result to the stream made with
    // the same seed.
    EXPECT_EQ(result.samples[1920], seeded[1]);
    EXPECT_FALSE(result.eosStep);
    // A 44-byte WAV header, then two bytes a sample: 44 + 2 × 7680 = 15404.
    EXPECT_EQ(result.audio.size(), 44u + 2 * result.samples.size());

    // A reader that has gone stops the generation; a cancelled caller gets a header-only file.
    Pack endless;
    {
        // The inner scope destroys the stream after one frame, which is how the reader goes away.
        auto stream = synthesizeStreaming(&endless.models, fiveWords, {}, 0.7f, 1, 512, PocketTtsLanguage::english);
        ASSERT_TRUE(stream.next());
    }
    // Read before the next synthesis, which uses the same pack and would add to this counter. An
    // undisturbed run would need about 87 steps, so fewer than 80 shows that it was cut short.
    const int stepsWhenDropped = endless.flow->calls;
    EXPECT_LT(stepsWhenDropped, 80);
    std::stop_source cancelled;
    // The stop is requested before the call, so no frame is made; the call still returns normally
    // instead of throwing.
    cancelled.request_stop();
    const auto nothing = synthesize(&endless.models, fiveWords, {}, 0.7f, 1, false, 512, PocketTtsLanguage::english,
                                    cancelled.get_token());
    EXPECT_EQ(nothing.audio.size(), 44u);

    auto missing = pack.models;
    missing.condStep.reset();
    try {
        // The missing model is reported by this call itself, before anything is read from a
        // stream.
        synthesizeStreaming(&missing, "Hi.", {}, 0.7f, 1, 512, PocketTtsLanguage::english);
        ADD_FAILURE();
    } catch (const PocketTTSError& error) {
        EXPECT_EQ(error.kind(), PocketTTSError::Kind::modelNotFound);
        EXPECT_EQ(error.text(), "PocketTTS cond_step model not loaded");
    }
    try {
        synthesize(nullptr, "Hi.", {}, 0.7f, 1, false, 512, PocketTtsLanguage::english);
        ADD_FAILURE();
    } catch (const PocketTTSError& error) {
        EXPECT_EQ(error.text(), "PocketTtsSynthesizer requires a model store context.");
    }
}

TEST(PocketTtsSynthesizer, DeEssingEqualsTheReference) {
    const auto golden = nlohmann::json::parse(readFileBytes(pockettts_testing::modelsDir() / "golden.json"));
    auto samples = golden["deEssInput"].get<std::vector<float>>();
    // Filters in place, so the expected values are compared with the same vector that held the
    // input.
    deEss(samples);
    const auto expected = golden["deEss"].get<std::vector<float>>();
    ASSERT_EQ(samples.size(), expected.size());
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_FLOAT_EQ(samples[i], expected[i]) << i;

    std::vector<float> one{0.5f};
    deEss(one);
    EXPECT_EQ(one, std::vector<float>{0.5f});
    std::vector<float> two{0.5f, 0.25f};
    deEss(two);
    EXPECT_EQ(two[0], 0.5f);
    // The first sample passes through unchanged but is not fed back into the filter. The second
    // output is -0.25 × 0.97948569, about -0.245; feeding back the 0.5 would have made it about
    // +0.245.
    EXPECT_FLOAT_EQ(two[1], (0.25f - 0.5f) * 0.97948569f);
}
