// Streaming sessions on fake models: the text queue and the frame stream around one generation thread
// (blank texts, finish, cancel, a reader that drops the stream, a stream that outlives its session
// handle), the frame and chunk numbering, the end-of-speech tail and the cache bound, failures, and the
// session's construction: the voice conditioned once, its checks, the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsSessionInternals.h"
#include "DuzudAdeve/tests/PocketTTS/PocketTtsFakePack.h"

using namespace DuzudAdeve;
using namespace DuzudAdeve::PocketTtsSynthesizer;
using namespace DuzudAdeve::pockettts_testing;

namespace {

// Three sentences the chunker cuts into more than one chunk (the generated tokenizer's pieces are short).
const std::string longText =
    "The quiet morning train left the station right on time today. Everyone on board held a warm cup of "
    "coffee close. Outside the wide green fields were still wet with the early dew.";

std::shared_ptr<PocketTtsSession> sessionOf(Pack& pack, PocketTtsVoiceData voice = voiceAt(10),
                                            std::optional<std::uint64_t> seed = 1) {
    return makeSession(&pack.models, voice, 0.7f, seed, PocketTtsLanguage::english);
}

std::vector<AudioFrame> readAll(FrameStream& frames) {
    std::vector<AudioFrame> all;
    while (auto frame = frames.next()) all.push_back(std::move(*frame));
    return all;
}

// A flow LM that waits at its first step until the test opens the gate.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false, open = false;
    void pass() {
        std::unique_lock lock(mutex);
        reached = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void awaitReached() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return reached; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

}  // namespace

TEST(PocketTtsSession, TextsQueuedWhileSpeakingComeOutInOrder) {
    Pack pack([](std::int64_t step) { return step == 2 ? 0.0f : -10.0f; });
    Gate gate;
    pack.failAt = [&](std::int64_t) {
        gate.pass();
        return false;
    };
    auto session = sessionOf(pack);
    auto frames = session->frames();
    session->enqueue(" \n\t ");
    session->enqueue(longText);
    gate.awaitReached();
    // Queued while the first text is being spoken, from another thread; finish() right after.
    std::thread([&] {
        session->enqueue("\n");
        session->enqueue("  Short one.  ");
        session->finish();
        session->enqueue("Never spoken.");
    }).join();
    gate.release();
    const auto all = readAll(frames);

    ASSERT_FALSE(all.empty());
    std::int64_t chunksOfFirst = 0;
    for (std::size_t f = 0; f < all.size(); ++f) {
        const auto& frame = all[f];
        ASSERT_TRUE(frame.utteranceIndex);
        EXPECT_EQ(frame.samples.size(), 1920u);
        if (f == 0 || frame.chunkIndex != all[f - 1].chunkIndex || frame.utteranceIndex != all[f - 1].utteranceIndex) {
            // Frame indices restart in every chunk, chunk indices in every text.
            EXPECT_EQ(frame.frameIndex, 0) << f;
            const bool newText = f == 0 || frame.utteranceIndex != all[f - 1].utteranceIndex;
            EXPECT_EQ(frame.chunkIndex, newText ? 0 : all[f - 1].chunkIndex + 1) << f;
        } else {
            EXPECT_EQ(frame.frameIndex, all[f - 1].frameIndex + 1) << f;
        }
        if (*frame.utteranceIndex == 0) chunksOfFirst = frame.chunkCount;
    }
    EXPECT_GE(chunksOfFirst, 2);
    // Blank texts take no number; the text after finish() is dropped.
    EXPECT_EQ(*all.front().utteranceIndex, 0);
    EXPECT_EQ(*all.back().utteranceIndex, 1);
    EXPECT_EQ(all.back().chunkCount, 1);
}

TEST(PocketTtsSession, EndOfSpeechTailAndTheTwoBounds) {
    struct Case {
        const char* name;
        std::int64_t eosStep;  // -1: never
        std::int64_t voicePosition;
        std::string text;
        std::size_t frames;
        bool exhausted;
    };
    // "one two three four five": a long text (one frame after the end, plus two) estimated at 87 frames.
    const std::string five = "one two three four five";
    const std::vector<Case> cases{
        {"end at step 40: frames to 42, step 43 run and dropped", 40, 10, five, 43, false},
        {"no end: the estimate bounds the chunk", -1, 10, five, 87, false},
        {"no end: the cache bounds the chunk", -1, 420, five, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pack pack([&](std::int64_t step) { return step == c.eosStep ? 0.0f : -10.0f; });
        auto session = sessionOf(pack, voiceAt(c.voicePosition));
        auto frames = session->frames();
        session->enqueue(c.text);
        session->finish();
        std::vector<AudioFrame> all;
        std::string failure;
        try {
            all = readAll(frames);
        } catch (const PocketTTSError& error) {
            failure = error.text();
        }
        if (c.exhausted) {
            EXPECT_EQ(failure.rfind("PocketTTS generation exhausted the KV cache before completing the text: "
                                    "conditioning ended at position ",
                                    0),
                      0u)
                << failure;
            continue;
        }
        EXPECT_EQ(failure, "");
        EXPECT_EQ(all.size(), c.frames);
        if (c.eosStep >= 0) {
            EXPECT_EQ(pack.flow->calls, static_cast<int>(c.frames) + 1);
        }
    }
}

TEST(PocketTtsSession, CancelAndADroppedStreamEndTheGenerationWithoutError) {
    // The flow LM holds its step 5 until the test has stopped the session.
    struct Held {
        Pack pack;
        Gate gate;
        Held() {
            pack.failAt = [this](std::int64_t step) {
                if (step == 5) gate.pass();
                return false;
            };
        }
    };
    // Cancelled between two frames of a chunk the cache bounds: the step under way ends with its frame,
    // then nothing; no exhaustion error.
    Held held;
    auto session = sessionOf(held.pack, voiceAt(420));
    auto frames = session->frames();
    session->enqueue(longText);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(frames.next());
    held.gate.awaitReached();
    std::thread cancelling([&] { session->cancel(); });
    while (!PocketTtsSessionInternals::isCancelled(*session)) std::this_thread::yield();
    held.gate.release();
    cancelling.join();
    EXPECT_EQ(readAll(frames).size(), 1u);
    EXPECT_EQ(held.pack.flow->calls, 6);
    session->enqueue("Dropped after the end.");

    // A reader that drops the stream cancels: the queue is closed, later text is never spoken.
    Held dropped;
    auto other = sessionOf(dropped.pack);
    {
        auto stream = other->frames();
        other->enqueue(longText);
        ASSERT_TRUE(stream.next());
        dropped.gate.awaitReached();
    }
    EXPECT_TRUE(PocketTtsSessionInternals::isCancelled(*other));
    other->enqueue("After the reader left.");
    dropped.gate.release();
    other->cancel();
    EXPECT_EQ(dropped.pack.flow->calls, 6);
    const auto seen = dropped.pack.sequencesSeen();
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](float value) { return std::isnan(value); }), 1);
}

TEST(PocketTtsSession, AFailedChunkEndsTheStreamAfterTheFramesBeforeIt) {
    Pack pack([](std::int64_t step) { return step == 0 ? 0.0f : -10.0f; });
    int chunkStarts = 0;
    pack.failAt = [&](std::int64_t step) { return step == 0 && ++chunkStarts == 3; };
    auto session = sessionOf(pack);
    auto frames = session->frames();
    session->enqueue(longText);
    session->enqueue("Not after a failure.");
    session->finish();
    std::vector<AudioFrame> all;
    try {
        while (auto frame = frames.next()) all.push_back(*frame);
        ADD_FAILURE() << "no failure";
    } catch (const PocketTTSError& error) {
        EXPECT_EQ(error.text(), "the flow LM broke");
    }
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().chunkIndex, 1);
    EXPECT_GE(all.back().chunkCount, 3);
    for (const auto& frame : all) EXPECT_EQ(*frame.utteranceIndex, 0);
}

TEST(PocketTtsSession, DecoderStateAndNoiseRunOnAcrossTexts) {
    Pack pack([](std::int64_t step) { return step == 1 ? 0.0f : -10.0f; });
    // A decoder that counts its calls in its state and writes the count into the last sample.
    PocketTtsMimiKeys mimiKeys;
    mimiKeys.audioOutput = "audio";
    mimiKeys.stateMapping = {{"count", "count_next"}};
    mimiKeys.stateShapes = {{"count", {1}}};
    pack.models.mimiKeys = mimiKeys;
    pack.models.mimiDecoder = std::make_shared<FakeModel>("mimi_decoder", [](const platform::FeatureMap& in) {
        const float count = static_cast<float>(in.at("count").value(0));
        platform::MultiArray audio({1, 1, 1920}, platform::ArrayDataType::float32);
        audio.fill(in.at("latent").value(0));
        audio.setValue(1919, count);
        return platform::FeatureMap{{"audio", audio}, {"count_next", counterOf(count + 1)}};
    });
    auto session = sessionOf(pack, voiceAt(10), 5);
    auto frames = session->frames();
    session->enqueue("Hello there.");
    session->enqueue("General words are spoken here.");
    session->finish();
    const auto all = readAll(frames);
    ASSERT_GT(all.size(), 4u);
    SeededRNG expected(5);
    for (std::size_t f = 0; f < all.size(); ++f) {
        EXPECT_EQ(all[f].samples[1919], static_cast<float>(f));
        EXPECT_EQ(all[f].samples[0], flowNoise(expected, 0.7f)[0]) << f;
    }
    EXPECT_EQ(PocketTtsSessionInternals::rng(*session).state(), expected.state());
    EXPECT_EQ(PocketTtsSessionInternals::mimiState(*session).tensors.at("count").value(0),
              static_cast<double>(all.size()));
}

TEST(PocketTtsSession, TheFirstSequenceFollowsTheCacheLayout) {
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "split" : "joined");
        Pack pack;
        pack.models.condLayerKeys = pack.models.flowlmLayerKeys = keys(split);
        auto session = sessionOf(pack, {});
        auto frames = session->frames();
        session->enqueue("Hi.");
        session->finish();
        readAll(frames);
        const auto seen = pack.sequencesSeen();
        ASSERT_GE(seen.size(), 2u);
        if (split) {
            EXPECT_EQ(seen[0], 0.5f);  // the begin-of-sequence embedding
        } else {
            EXPECT_TRUE(std::isnan(seen[0]));
        }
        EXPECT_FALSE(std::isnan(seen[1]));
    }
}

// The voice is conditioned once, when the session is made: a preset voice from its snapshot, a cloned one
// through bos_before_voice and its rows (one call per row, or one batch), with the checks before any
// model call and the position's checks after the prefill.
TEST(PocketTtsSession, ConstructionConditionsTheVoiceOnce) {
    const auto failureOf = [](Pack& pack, const PocketTtsVoiceData& voice) {
        return processingFailure([&] { sessionOf(pack, voice); });
    };
    // A preset voice: no bos_before_voice needed, no conditioner call, the snapshot's position.
    Pack preset;
    auto presetSession = sessionOf(preset, voiceAt(37));
    EXPECT_EQ(PocketTtsSessionInternals::voiceCachePosition(*presetSession), 37);
    EXPECT_EQ(PocketTtsSessionInternals::maxTokensPerChunk(*presetSession), 511 - 37);
    // No rows and no snapshot: position 0, a budget of 511.
    auto empty = sessionOf(preset, {});
    EXPECT_EQ(PocketTtsSessionInternals::voiceCachePosition(*empty), 0);
    EXPECT_EQ(PocketTtsSessionInternals::maxTokensPerChunk(*empty), 511);
    EXPECT_EQ(preset.cond->calls, 0);

    PocketTtsVoiceData cloned;
    cloned.promptLength = 125;
    cloned.audioPrompt.assign(125 * 1024, 0.25f);
    Pack noBos;
    EXPECT_EQ(failureOf(noBos, cloned).rfind("PocketTTS v1 cloned-voice prefill requires bos_before_voice constant.", 0),
              0u);
    Pack steps;
    const auto& plain = *steps.models.constants;
    auto withBos = std::make_shared<PocketTtsConstantsBundle>(PocketTtsConstantsBundle{
        plain.bosEmbedding, plain.textEmbedTable, loadTokenizer(), std::vector<float>(1023, 2.0f)});
    steps.models.constants = withBos;
    EXPECT_EQ(failureOf(steps, cloned), "bos_before_voice has 1023 floats, expected 1024");
    withBos->bosBeforeVoice->push_back(2.0f);
    auto shortPrompt = cloned;
    shortPrompt.audioPrompt.pop_back();
    EXPECT_EQ(failureOf(steps, shortPrompt), "PocketTTS voice prompt holds 127999 floats, expected 128000");
    EXPECT_EQ(steps.cond->calls, 0);

    // 125 rows: 126 cond_step calls one by one; one batch of 126 through the batch conditioner.
    EXPECT_EQ(PocketTtsSessionInternals::voiceCachePosition(*sessionOf(steps, cloned)), 126);
    EXPECT_EQ(steps.cond->calls, 126);
    std::vector<double> batches;
    steps.models.condPrefill = std::make_shared<FakeModel>("cond_prefill", [&](const platform::FeatureMap& in) {
        batches.push_back(in.at("valid_len").value(0));
        EXPECT_EQ(in.at("conditioning").value(126 * 1024 - 1), 0.25);
        EXPECT_EQ(in.at("conditioning").value(126 * 1024), 0.0);
        return advanced(in, in.at("valid_len").value(0));
    });
    steps.models.condPrefillLayerKeys = keys();
    EXPECT_EQ(PocketTtsSessionInternals::voiceCachePosition(*sessionOf(steps, cloned)), 126);
    EXPECT_EQ(batches, std::vector<double>{126});
    EXPECT_EQ(steps.cond->calls, 126);

    // A position that leaves no room, that is no number, or a cache without layers.
    EXPECT_EQ(failureOf(preset, voiceAt(511)),
              "PocketTTS voice conditioning uses 511 of 512 cache positions, leaving too little room for generation");
    steps.models.condPrefill = std::make_shared<FakeModel>("cond_prefill", [](const platform::FeatureMap& in) {
        auto out = advanced(in, 1);
        out.insert_or_assign("var_1", counterOf(NAN));
        return out;
    });
    EXPECT_EQ(failureOf(steps, cloned).rfind("PocketTTS KV cache position ", 0), 0u);
    Pack layerless;
    layerless.models.condLayerKeys->cacheKeys.clear();
    EXPECT_EQ(failureOf(layerless, {}), "PocketTTS KV cache state has no position counters");

    // One seed, one generator state; none, a fresh one each time.
    EXPECT_EQ(PocketTtsSessionInternals::rng(*sessionOf(preset, voiceAt(10), 9)).state(),
              PocketTtsSessionInternals::rng(*sessionOf(preset, voiceAt(10), 9)).state());
    EXPECT_NE(PocketTtsSessionInternals::rng(*sessionOf(preset, voiceAt(10), std::nullopt)).state(),
              PocketTtsSessionInternals::rng(*sessionOf(preset, voiceAt(10), std::nullopt)).state());

    // What is not loaded is named before anything is conditioned.
    auto missing = preset.models;
    missing.flowDecoder.reset();
    try {
        makeSession(&missing, {}, 0.7f, 1, PocketTtsLanguage::english);
        ADD_FAILURE();
    } catch (const PocketTTSError& error) {
        EXPECT_EQ(error.kind(), PocketTTSError::Kind::modelNotFound);
        EXPECT_EQ(error.text(), "PocketTTS flow_decoder model not loaded");
    }
    EXPECT_EQ(processingFailure([] { makeSession(nullptr, {}, 0.7f, 1, PocketTtsLanguage::english); }),
              "PocketTtsSynthesizer requires a model store context.");
}
