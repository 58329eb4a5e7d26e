// The Inflect engine's values, symbol table and normal sampler (against the fixture script's Python values),
// its synthesizer and manager on scripted models over a folder whose bundles are present (nothing fetched).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames+Synthesizers.h"
#include "DuzudAdeve/TTS/Inflect/InflectError.h"
#include "DuzudAdeve/TTS/Inflect/InflectManager.h"
#include "DuzudAdeve/src/TTS/Inflect/InflectManagerInternals.h"
#include "DuzudAdeve/src/TTS/Inflect/InflectSymbols.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/neural/testing/ScriptedModel.h"

using namespace DuzudAdeve;
using platform::FeatureMap;
using platform::MultiArray;
using platform::ScriptedModel;
namespace fs = std::filesystem;

namespace {

// Returns the error by value so that a test can check its kind, text or frames. Another exception
// type is not caught and fails the test by leaving it.
template <class F>
InflectError caught(F&& f) {
    try {
        f();
    } catch (const InflectError& error) {
        return error;
    }
    ADD_FAILURE() << "no InflectError";
    // Callers that expect notInitialized would accept this value, so when nothing is thrown it is
    // the failure recorded above that fails the test.
    return InflectError::notInitialized();
}

// A variant folder with every bundle present, scripted: the encoder gives each token exp(logw) frames (the
// same for all) and its id in channel 0; the synthesizer returns `extra` samples beyond 256 a frame, each
// sample the frame's latent channel 0.
struct ScriptedInflect {
    DuzudAdeve::testing::ScratchFolder scratch{"inflect-scripted"};
    DuzudAdeve::testing::ScopedEnv cache{"XDG_CACHE_HOME", (scratch.path() / "cache").c_str()};
    InflectVariant variant;
    std::map<std::string, std::shared_ptr<ScriptedModel>> bundles;
    // Bundle names in the order in which the manager asked for them, a repeated load included;
    // tests use it to see what was loaded and when.
    std::vector<std::string> loads;
    // The log of the frames per token, so 2 frames each at speed 1. The encoder script reads it at
    // every call, so a test can change it between two calls.
    float logw = std::log(2.0f);
    float logs = 0;
    long long audioSamples = -1;  // when set, the synthesizer's output length
    // The last member, so it is destroyed first, while the bundles and the list its loader writes
    // to still exist.
    std::unique_ptr<InflectManager> manager;

    explicit ScriptedInflect(InflectVariant v = InflectVariant::nano(), float noiseScale = 0.0f, float speed = 1.0f)
        : variant(v) {
        // Set for the whole process and not for this object, so the destructor turns it off again;
        // left on, it would also cut off later tests that download.
        ModelHub::setOfflineMode(true);
        const auto folder = scratch.path() / "inflect-v2-coreml" / variant.rawValue();
        for (const auto& name : ModelNames::Inflect::requiredModels()) {
            // An empty folder is enough to count as a bundle here, because the loader below looks
            // only at its name and never opens it.
            fs::create_directories(folder / name);
            bundles[name] = std::make_shared<ScriptedModel>(name);
        }
        const int c = variant.interChannels();
        bundles["encoder.mlmodelc"]->setResponder([this, c](const FeatureMap& in) {
            const auto ids = MultiArray(in.at("tokens"));
            std::vector<float> mean(static_cast<std::size_t>(c) * 512, 0.0f);
            // The values lie channel after channel, so the first 512 are channel 0. The other
            // channels stay at 0.
            for (int i = 0; i < 512; ++i) mean[i] = static_cast<float>(ids.value(i));
            return FeatureMap{{"m_p", MultiArray::of<float>({1, c, 512}, mean)},
                              {"logs_p", MultiArray::of<float>({1, c, 512}, std::vector<float>(c * 512, logs))},
                              {"logw", MultiArray::of<float>({1, 1, 512}, std::vector<float>(512, logw))}};
        });
        for (int bucket : InflectConstants::frameBuckets) {
            bundles[ModelNames::Inflect::synthesizerFile(bucket)]->setResponder([this, bucket](const FeatureMap& in) {
                const auto z = MultiArray(in.at("z_p"));
                const auto count = audioSamples >= 0 ? audioSamples : 256LL * bucket;
                std::vector<float> audio(static_cast<std::size_t>(count));
                // Beyond the last frame the last latent value repeats, which keeps the index in
                // range when a test asks for more samples than the bucket has: in bucket 256,
                // sample 65,536 still reads frame 255.
                for (long long s = 0; s < count; ++s) audio[s] = static_cast<float>(z.value(std::min<long long>(s / 256, bucket - 1)));
                return FeatureMap{{"audio", MultiArray::of<float>({1, count}, audio)}};
            });
        }
        manager = std::make_unique<InflectManager>(
            variant, scratch.path(), platform::ComputeUnits::cpuOnly, noiseScale, speed,
            [this](const fs::path& bundle, const platform::ModelConfiguration&) {
                loads.push_back(bundle.filename().string());
                // Hands out the same scripted model at each load, so a test can change its
                // responder or read its inputs before and after. A name without a script throws
                // here.
                return bundles.at(bundle.filename().string());
            });
    }
    ~ScriptedInflect() { ModelHub::setOfflineMode(false); }
    ScriptedModel& model(const std::string& name) { return *bundles.at(name); }
    std::shared_ptr<InflectModelStore> store() { return InflectManagerInternals::store(*manager); }
    // Works on the manager's own store, so the manager has to be initialized before the result is
    // used.
    InflectSynthesizer synthesizer() { return {store(), variant}; }
};

}  // namespace

TEST(InflectConstants, BucketsChannelsAndTexts) {
    EXPECT_EQ(InflectConstants::frameBuckets.size(), 8u);
    // The two have to agree: a limit above the last bucket would let through lengths that no
    // bucket can hold.
    EXPECT_EQ(InflectConstants::frameBuckets.back(), InflectConstants::maxFrames);
    EXPECT_EQ(InflectVariant::micro().interChannels(), 192);
    EXPECT_EQ(InflectVariant::nano().interChannels(), 128);
    // An unknown name gives no variant instead of a default, and the case has to match.
    EXPECT_FALSE(InflectVariant::fromRawValue("Micro"));
    EXPECT_FALSE(InflectVariant::fromRawValue(""));
    EXPECT_EQ(InflectVariant::fromRawValue("nano"), InflectVariant::nano());
    EXPECT_EQ(InflectVariant::micro().subdirectory(), "micro");
    EXPECT_STREQ(InflectError::durationOverflow(2100, 2048).what(),
                 "Predicted duration 2100 frames exceeds the largest bucket (2048); shorten the input chunk.");
    EXPECT_STREQ(InflectError::corruptedModel("encoder.mlmodelc", "X").what(),
                 "Inflect model encoder.mlmodelc failed to load: X");
    EXPECT_STREQ(InflectError::notInitialized().what(), "Inflect backend is not initialized; call initialize() first.");
}

TEST(InflectSymbols, ScalarsToIdsWithBlanks) {
    EXPECT_TRUE(InflectSymbols::sequence("").empty());
    // A blank goes before, between and after the ids, so n ids become 2n + 1 and an empty list
    // still gives one blank.
    EXPECT_EQ(InflectSymbols::intersperse({}), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(InflectSymbols::sequence("ab"), (std::vector<std::int32_t>{43, 44}));
    EXPECT_EQ(InflectSymbols::intersperse({43, 44}), (std::vector<std::int32_t>{0, 43, 0, 44, 0}));
    EXPECT_EQ(InflectSymbols::sequence("h\u0259\u02C8lo\u028A"), (std::vector<std::int32_t>{50, 83, 156, 54, 57, 135}));
    // The underscore has id 0, the same number the blanks use.
    EXPECT_EQ(InflectSymbols::sequence("' _"), (std::vector<std::int32_t>{176, 16, 0}));
    // The digit and the tab are not in the table and are dropped without an error, so the result
    // can be shorter than the text.
    EXPECT_EQ(InflectSymbols::sequence("a1b\t"), (std::vector<std::int32_t>{43, 44}));
    // Lookup goes by scalar and not by visible character: U+0261 with the combining U+0329 shows
    // as one sign but gives two ids, 92 and 175.
    EXPECT_EQ(InflectSymbols::sequence("g\u0261\u0329\u1D7B"), (std::vector<std::int32_t>{49, 92, 175, 177}));
    const auto& symbols = InflectSymbols::symbols();
    EXPECT_EQ(symbols.size(), 178u);
    // One symbol stands in the table twice. The repeat has to stay, since the highest id, 177,
    // needs all 178 places.
    EXPECT_EQ(std::set<std::string>(symbols.begin(), symbols.end()).size(), 177u);
}

TEST(InflectSynthesizer, NormalSamplerKeepsTheSineForTheNextValue) {
    std::ifstream in(fs::path(INFLECT_TEST_MODELS) / "goldens.json");
    const auto goldens = nlohmann::json::parse(in);
    for (std::uint64_t seed : {0ULL, 1ULL, 0x9E3779B97F4A7C15ULL, ~0ULL}) {
        // One sampler serves the whole list, because it carries state from one draw to the next; a
        // new one for each value would repeat the first.
        InflectNormalSampler sampler(seed);
        // The values are keyed by the seed in decimal, so ~0ULL looks up 18446744073709551615.
        const auto expected = goldens[std::to_string(seed)].get<std::vector<float>>();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // The tolerance grows with the value: 2e-6 close to zero and 8e-6 at 3, room for small
            // differences between math libraries.
            EXPECT_NEAR(sampler.next(), expected[i], 2e-6f * (1 + std::abs(expected[i]))) << seed << " at " << i;
        }
    }
}

TEST(InflectSynthesizer, DurationsBucketsLatentAndPostProcessing) {
    ScriptedInflect s;
    // Has to come before the first synthesize, which takes the encoder from the store and would
    // find none.
    s.manager->initialize();
    auto synthesizer = s.synthesizer();
    // One id, two frames; the audio is trimmed to 256 a frame, faded at both ends and clamped.
    auto one = synthesizer.synthesize({7}, 0.0f, 1.0f, 1);
    EXPECT_EQ(one.frames, 2);
    EXPECT_EQ(one.bucket, 256);
    // The script returns 256 * 256 = 65,536 samples for this bucket; only the 2 * 256 = 512 of the
    // predicted frames are kept.
    ASSERT_EQ(one.samples.size(), 512u);
    EXPECT_EQ(one.samples.front(), 0.0f);
    EXPECT_EQ(one.samples.back(), 0.0f);
    EXPECT_EQ(one.samples[200], 1.0f);  // 7 clamped to 1
    EXPECT_STREQ(caught([&] { synthesizer.synthesize(std::vector<std::int32_t>(513, 1), 0.0f, 1.0f, 1); }).what(),
                 "Inflect input processing failed: token count 513 out of range (1...512)");

    // 150 ids of 2 frames: T 300 on nano takes bucket 384 with a zero latent and mask past frame 300.
    std::vector<std::int32_t> ids(150, 1);
    auto long_ = synthesizer.synthesize(ids, 0.0f, 1.0f, 1);
    EXPECT_EQ(long_.bucket, 384);
    EXPECT_EQ(long_.samples.size(), 76800u);
    // The last recorded input belongs to the call just made; the next lines look at what the model
    // was given and not at the audio.
    const auto in = s.model("synthesizer_f384.mlmodelc").recordedInputs().back();
    EXPECT_EQ(in.at("z_p").shape(), (MultiArray::Shape{1, 128, 384}));
    const auto mask = MultiArray(in.at("y_mask"));
    // Frames 0 to 299 are real, so 299 is the last with a mask of 1. Index 300 of the latent is
    // still channel 0, since a row is 384 wide.
    EXPECT_EQ(mask.value(299), 1.0);
    EXPECT_EQ(mask.value(300), 0.0);
    EXPECT_EQ(MultiArray(in.at("z_p")).value(300), 0.0);

    // The frames fit exp(logw) / speed rounded up: 2.6 / 2 = 1.3 gives 2, and 2.6 / 0.5 = 5.2
    // gives 6. At logw -30 the length is tiny but above zero, so the token still gets one frame.
    const struct {
        float logw, speed;
        long long frames;
    } durations[] = {{-30.0f, 1.0f, 1}, {std::log(2.6f), 2.0f, 2}, {std::log(2.6f), 0.5f, 6}};
    for (const auto& d : durations) {
        s.logw = d.logw;
        EXPECT_EQ(synthesizer.synthesize({5}, 0.0f, d.speed, 1).frames, d.frames) << d.logw << " " << d.speed;
    }
    // Here exp(-200) is too small for a float and becomes 0, so rounding up no longer yields a
    // frame and the total is zero.
    s.logw = -200.0f;
    EXPECT_EQ(caught([&] { synthesizer.synthesize({5}, 0.0f, 1.0f, 1); }).text(), "predicted zero total duration");
    // The speed divides the length, so a speed of 0 makes it infinite. That has to be caught
    // before the value is turned into a whole number of frames.
    s.logw = 1.0f;
    EXPECT_EQ(caught([&] { synthesizer.synthesize({5}, 0.0f, 0.0f, 1); }).text(),
              "predicted duration of token 0 is not finite");
    s.logw = std::log(700.0f);
    // Three tokens of 700 frames make 2,100, more than the largest bucket of 2,048. The error
    // carries the predicted count, not the limit.
    EXPECT_EQ(caught([&] { synthesizer.synthesize({5, 5, 5}, 0.0f, 1.0f, 1); }).frames(), 2100);
}

TEST(InflectSynthesizer, SeedsNoiseAndOutputs) {
    ScriptedInflect s(InflectVariant::micro());
    s.manager->initialize();
    auto synthesizer = s.synthesizer();
    s.logs = -10.0f;  // faint noise: samples stay below the clamp
    // Replaces the struct's encoder script. With mean and log scale at 0 the latent is the noise
    // alone, and a logw of 0 gives each token exp(0) = 1 frame.
    s.model("encoder.mlmodelc").setResponder([](const FeatureMap&) {
        return FeatureMap{{"m_p", MultiArray::of<float>({1, 192, 512}, std::vector<float>(192 * 512, 0.0f))},
                          {"logs_p", MultiArray::of<float>({1, 192, 512}, std::vector<float>(192 * 512, 0.0f))},
                          {"logw", MultiArray::of<float>({1, 1, 512}, std::vector<float>(512, 0.0f))}};
    });
    const auto a = synthesizer.synthesize({3, 4}, 0.5f, 1.0f, 11).samples;
    EXPECT_EQ(synthesizer.synthesize({3, 4}, 0.5f, 1.0f, 11).samples, a);
    EXPECT_NE(synthesizer.synthesize({3, 4}, 0.5f, 1.0f, 12).samples, a);
    // At noise scale 0 the seed has no effect, so two different seeds must give the same audio.
    EXPECT_EQ(synthesizer.synthesize({3, 4}, 0.0f, 1.0f, 11).samples,
              synthesizer.synthesize({3, 4}, 0.0f, 1.0f, 12).samples);
    // The latent's first value is the sampler's first draw times the scale.
    InflectNormalSampler sampler(11);
    // Entry 0 is the first call of this test, with seed 11 and scale 0.5; the later calls only add
    // entries after it.
    const auto z = MultiArray(s.model("synthesizer_f256.mlmodelc").recordedInputs()[0].at("z_p"));
    EXPECT_FLOAT_EQ(static_cast<float>(z.value(0)), 0.5f * sampler.next());

    s.audioSamples = 100;
    // One frame would allow 256 samples but the model gives 100, and the result is no longer than
    // that. Each fade is held to half the length, so the two do not overlap.
    const auto faded = synthesizer.synthesize({3}, 0.0f, 1.0f, 1).samples;
    ASSERT_EQ(faded.size(), 100u);  // L = 50
    s.audioSamples = 1;
    // Half of one sample is 0 in whole numbers, so there is nothing to fade, and the sample still
    // has to come back.
    EXPECT_EQ(synthesizer.synthesize({3}, 0.0f, 1.0f, 1).samples.size(), 1u);

    // Element types: float16 widened (every NaN quiet), integers refused, short outputs refused.
    const std::vector<std::uint16_t> halves{0x3C00, 0x7C00, 0x0001, 0x7E01};
    const auto widened = InflectSynthesizer::floats({{"audio", MultiArray::of<std::uint16_t>({4}, halves)}}, "audio", 4);
    EXPECT_EQ(widened[0], 1.0f);
    EXPECT_TRUE(std::isinf(widened[1]));
    // The smallest half-precision value has to arrive exactly; a conversion that flushes such
    // values to zero would lose it.
    EXPECT_EQ(widened[2], std::ldexp(1.0f, -24));
    EXPECT_TRUE(std::isnan(widened[3]));
    // The last argument is the least number of values wanted. It is 0 here, so the type alone
    // causes the error and not the length.
    EXPECT_EQ(caught([] { InflectSynthesizer::floats({{"audio", MultiArray::of<std::int32_t>({1}, {1})}}, "audio", 0); })
                  .text(),
              "unsupported dtype for 'audio'");
    EXPECT_EQ(caught([] { InflectSynthesizer::floats({}, "logw", 0); }).text(), "missing output 'logw'");
    // Three values where five are wanted: the message gives the number found.
    EXPECT_EQ(caught([] { InflectSynthesizer::floats({{"logw", MultiArray::of<float>({3}, {1, 2, 3})}}, "logw", 5); })
                  .text(),
              "output 'logw' holds 3 values");
}

TEST(InflectModelStore, BucketsLoadOnFirstNeed) {
    ScriptedInflect s;
    // A store that was never initialized: the encoder is not loaded on demand, unlike the
    // synthesizer buckets.
    EXPECT_EQ(caught([&] { InflectModelStore(s.variant, s.scratch.path(), platform::ComputeUnits::all).encoder(); })
                  .kind(),
              InflectError::Kind::notInitialized);
    s.manager->initialize();
    s.manager->initialize();
    // The second initialize loads nothing again, and no synthesizer bundle has been touched yet.
    EXPECT_EQ(s.loads, (std::vector<std::string>{"encoder.mlmodelc"}));
    auto store = s.store();
    // The smallest bucket that holds the frames is chosen, and an exact fit stays in its bucket:
    // 256 takes 256, while 257 takes 384. Zero frames take the smallest one.
    const struct {
        long long frames;
        int bucket;
    } cases[] = {{0, 256}, {256, 256}, {257, 384}, {1025, 2048}, {2048, 2048}};
    for (const auto& c : cases) EXPECT_EQ(store->synthesizer(c.frames).second, c.bucket) << c.frames;
    EXPECT_EQ(caught([&] { store->synthesizer(2049); }).frames(), 2049);
    const auto loaded = s.loads.size();
    // 300 frames need bucket 384, which the case of 257 frames has already loaded, so the list of
    // loads must not grow.
    store->synthesizer(300);
    EXPECT_EQ(s.loads.size(), loaded);
    // A bucket whose bundle went away is reported when first needed; the others keep working.
    fs::remove_all(s.scratch.path() / "inflect-v2-coreml" / "nano" / "synthesizer_f640.mlmodelc");
    // 600 frames need bucket 640, which no call above has loaded, so the store has to turn to the
    // missing folder now. The error names the bundle.
    EXPECT_EQ(caught([&] { store->synthesizer(600); }).text(), "synthesizer_f640.mlmodelc");
    EXPECT_EQ(store->synthesizer(500).second, 512);
    // After this the store is back in its first state, and the encoder reports the same error as
    // in a store never initialized.
    store->unload();
    EXPECT_EQ(caught([&] { store->encoder(); }).kind(), InflectError::Kind::notInitialized);
}

TEST(InflectManager, ChunksPausesSeedsAndLifecycle) {
    ScriptedInflect s(InflectVariant::nano(), 0.0f);
    // Both ways in refuse before initialize(), the one for phonemes as well as the one for text.
    EXPECT_EQ(caught([&] { s.manager->synthesizeIPA("ab", 1); }).kind(), InflectError::Kind::notInitialized);
    EXPECT_EQ(caught([&] { s.manager->synthesize("hello", 1); }).kind(), InflectError::Kind::notInitialized);
    {
        // Offline, the front end cannot be had: a warning, and the phoneme form works.
        DuzudAdeve::testing::LogCapture log;
        s.manager->initialize();
        EXPECT_TRUE(log.contains("English frontend load failed ("));
    }
    EXPECT_TRUE(s.manager->isAvailable());
    EXPECT_EQ(caught([&] { s.manager->synthesizeIPA("", 1); }).text(), "no speakable phonemes in input");
    EXPECT_EQ(caught([&] { s.manager->synthesizeIPA("   ", 1); }).text(), "no speakable phonemes in input");
    // Empty and blank input is refused before any synthesis. Digits do form a chunk, but none of
    // them has an id, so the failure comes later and with another text.
    EXPECT_EQ(caught([&] { s.manager->synthesizeIPA("1234", 1); }).text(), "synthesis produced no audio");

    // The last character decides, once trailing spaces and tabs are gone. A newline is not
    // dropped, and a combining mark makes the question mark another character, so both get the
    // default of 1920, which is 80 ms at 24,000 samples a second.
    const struct {
        const char* chunk;
        int samples;
    } pauses[] = {{"a?", 6720}, {"a! ", 5760}, {"a.", 5280}, {"a;", 3840}, {"a:", 3120},
                  {"a,\t", 2160}, {"a\u028A", 1920}, {"", 1920}, {"a?\u0301", 1920}, {"a?\n", 1920}};
    for (const auto& p : pauses) EXPECT_EQ(InflectManagerInternals::pauseSamples(p.chunk), p.samples) << p.chunk;

    // Two chunks (the first ends in "?"): chunk 0 with the seed, chunk 1 with seed + 1, joined by 6,720 zeros.
    std::string first(230, 'a');
    first += "?";
    const std::string text = first + " " + std::string(30, 'b');
    InflectManagerInternals::Report report;
    const auto samples = InflectManagerInternals::synthesize(*s.manager, text, true, ~0ULL, report);
    ASSERT_EQ(report.chunks.size(), 2u);
    // The pause comes from the end of chunk 0 but is recorded with chunk 1, the one it is played
    // before.
    EXPECT_EQ(report.chunks[1].pauseBefore, 6720);
    const auto chunk0 = static_cast<std::size_t>(report.chunks[0].frames) * 256;
    EXPECT_EQ(samples.size(), chunk0 + 6720 + static_cast<std::size_t>(report.chunks[1].frames) * 256);
    for (std::size_t i = chunk0; i < chunk0 + 6720; ++i) ASSERT_EQ(samples[i], 0.0f) << i;

    // A first chunk with no known symbol still leaves its pause.
    const std::string skipped = std::string(235, '1') + " " + std::string(20, 'b');
    // The digits end without punctuation, so their pause is the default 1,920 samples. The result
    // therefore begins with silence and not with the second chunk's speech.
    const auto quiet = InflectManagerInternals::synthesize(*s.manager, skipped, true, 5, report);
    // An assert, so the loop below never reads past a result that came out too short.
    ASSERT_GT(quiet.size(), 1920u);
    for (std::size_t i = 0; i < 1920; ++i) ASSERT_EQ(quiet[i], 0.0f) << i;

    s.manager->cleanup();
    EXPECT_FALSE(s.manager->isAvailable());
    EXPECT_EQ(caught([&] { s.manager->synthesizeIPA("ab", 1); }).kind(), InflectError::Kind::notInitialized);
}

TEST(InflectManager, ChunkSeedsWrapAndACleanupStopsTheNextChunk) {
    // Noise scale 1.0 is needed here: at 0.0 the latents would not depend on the seed, and
    // comparing them would show nothing.
    ScriptedInflect s(InflectVariant::nano(), 1.0f);
    s.manager->initialize();
    // Two equal chunks: chunk 1 of seed 2^64 - 1 runs with seed 0, the sampler's stand-in for 0x9E3779B97F4A7C15.
    const std::string chunk(235, 'a');
    // 235 letters with their blanks make 2 * 235 + 1 = 471 ids, and at 2 frames each 942 frames,
    // which fit bucket 1024. The reference outlives a cleanup, since `bundles` keeps the model.
    auto& bucket = s.model("synthesizer_f1024.mlmodelc");  // 471 ids of 2 frames
    s.manager->synthesizeIPA(chunk + " " + chunk, ~0ULL);
    s.manager->synthesizeIPA(chunk, 0x9E3779B97F4A7C15ULL);
    const auto inputs = bucket.recordedInputs();
    // Entries 0 and 1 are the two chunks of the first call, and entry 2 is the single chunk spoken
    // with the seed given directly.
    ASSERT_EQ(inputs.size(), 3u);
    const auto wrapped = MultiArray(inputs[1].at("z_p"));
    const auto direct = MultiArray(inputs[2].at("z_p"));
    for (std::int64_t i = 0; i < 64; ++i) ASSERT_EQ(wrapped.value(i), direct.value(i)) << i;
    // Without this check a sampler that ignored its seed would pass the comparison above as well.
    EXPECT_NE(MultiArray(inputs[0].at("z_p")).value(0), wrapped.value(0));

    // A cleanup while the first chunk is being synthesized: the second chunk finds no synthesizer.
    bucket.setResponder([&](const FeatureMap&) {
        // Runs inside the model call of the first chunk. A plain lock that the manager kept over
        // that call and cleanup() also took would hang the test here.
        s.manager->cleanup();
        // Short audio is accepted, so the first chunk ends normally with these 256 samples and the
        // error can only come from the second.
        return FeatureMap{{"audio", MultiArray::of<float>({1, 256}, std::vector<float>(256, 0.1f))}};
    });
    EXPECT_EQ(caught([&] { s.manager->synthesizeIPA(chunk + " " + chunk, 1); }).kind(),
              InflectError::Kind::notInitialized);
}
