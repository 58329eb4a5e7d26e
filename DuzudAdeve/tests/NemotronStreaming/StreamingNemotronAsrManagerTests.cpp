// The English Nemotron streaming recogniser over scripted models: configuration from the folder, the
// load-time probe, the chunk loop, the carried mel context, greedy decoding limits, token times,
// failures and the utterance lifecycle.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/NemotronStreaming/NemotronStreamingFamily.h"
#include "DuzudAdeve/src/ASR/NemotronStreaming/StreamingNemotronAsrManagerInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::ScratchFolder;
using platform::FeatureMap;
using platform::MultiArray;
using platform::ScriptedModel;
using Internals = StreamingNemotronAsrManagerInternals;

// One mel frame is 160 samples, so a chunk is 2560 samples, or 160 ms at 16 kHz. It has to agree
// with chunk_ms and chunk_mel_frames in the metadata.json written below, or the tests would count
// chunks wrongly.
constexpr int chunkSamples = 16 * 160;  // the scripted geometry: 16 new mel frames a chunk
// Negative, so it can't collide with a token id, nor with the 0 that an unscripted frame holds.
constexpr int always = -2;              // in a script: the joint never gives the blank on this frame

// Chunk c's encoder frame t says script[{c, t}] (a token id); each chunk has `frames[c]` frames (4
// when not given). The joint answers the frame's token unless it was just emitted.
struct ScriptedSet {
    // A frame without an entry stays 0 in the encoder output, which the joint answers with the
    // blank. Token id 0 therefore can't be scripted.
    std::map<std::pair<int, int>, int> script;
    std::map<int, int> frames;
    bool probeZero = false;
    bool dropEncoded = false;
    std::shared_ptr<ScriptedModel> encoder = std::make_shared<ScriptedModel>("encoder");
    std::shared_ptr<ScriptedModel> decoder = std::make_shared<ScriptedModel>("decoder");
    std::shared_ptr<ScriptedModel> joint = std::make_shared<ScriptedModel>("joint");
    std::shared_ptr<ScriptedModel> decoderJoint = std::make_shared<ScriptedModel>("decoder_joint");
    // The encoder responder counts this up on each run: the load's probe sees -1 and the first
    // real chunk sees 0. A set is meant for one load, because a second probe would be taken for a
    // scripted chunk.
    int chunks = -1;  // the probe runs first
    ScratchFolder folder{"nemotron-scripted"};

    // The responders capture this, so the set has to stay in place and outlive the runs of its
    // manager. The tests declare the set before the manager for that reason.
    explicit ScriptedSet(bool metadata = true) {
        // The mark ▁ starts a new word and a piece without it joins the previous one: 6 then 7
        // reads "cats".
        std::ofstream(folder / "tokenizer.json") << R"({"5": "▁the", "6": "▁cat", "7": "s", "8": "▁sat"})";
        if (metadata) {
            // The encoder input is 25 mel frames wide: 9 of context carried from the previous
            // chunk, then the chunk's own 16.
            std::ofstream(folder / "metadata.json")
                << R"({"chunk_ms": 160, "chunk_mel_frames": 16, "total_mel_frames": 25, "pre_encode_cache": 9,
                      "cache_channel_shape": [1, 1, 2, 2], "cache_time_shape": [1, 1, 2, 2]})";
        }
        encoder->setResponder([this](const FeatureMap& in) {
            const int chunk = chunks++;
            const int count = chunk < 0 ? 1 : (frames.contains(chunk) ? frames.at(chunk) : 4);
            MultiArray encoded({1, 8, count}, platform::ArrayDataType::float32);
            // The probe refuses an all-zero encoder output, so an ordinary set answers it with
            // ones. With probeZero the array keeps its zeros and the load has to fail.
            if (chunk < 0 && !probeZero) encoded.fill(1);
            for (int t = 0; chunk >= 0 && t < count; ++t) {
                const auto found = script.find({chunk, t});
                if (found == script.end()) continue;
                // The token id travels as a plain number in channel 0 of its frame; the other
                // seven channels stay zero. The joint reads it back from element 0 of the single
                // frame it is handed.
                const std::int64_t at[] = {0, 0, t};
                encoded.setValue(at, found->second);
            }
            FeatureMap out;
            if (!dropEncoded) out.emplace("encoded", encoded);
            for (const auto& [input, output] : {std::pair{"cache_channel", "cache_channel_out"},
                                                {"cache_time", "cache_time_out"}, {"cache_len", "cache_len_out"}}) {
                auto next = in.at(input).clone();
                // Adding 1 makes the hand-over visible: a cache that started at 1 and went through
                // two chunks reads 3, while one that was dropped or not passed on falls behind.
                for (std::int64_t i = 0; i < next.count(); ++i) next.setValue(i, next.value(i) + 1);
                out.emplace(output, next);
            }
            return out;
        });
        decoder->setResponder([](const FeatureMap& in) {
            MultiArray out({1, 640, 2}, platform::ArrayDataType::float32);
            // The previous token is put in channel 0 of the first of two time steps, and the
            // second step stays zero. If the manager handed the second step to the joint, the
            // joint would see 0 as the last token and repeat the frame's token up to the limit.
            out.setValue(std::int64_t{0}, in.at("token").value(std::int64_t{0}));
            auto h = in.at("h_in").clone();
            // Element 0 of the state counts the decoder steps whose state the manager kept, which
            // the greedy decoding test reads at its end.
            h.setValue(std::int64_t{0}, h.value(std::int64_t{0}) + 1);
            return FeatureMap{{"decoder_out", out}, {"h_out", h}, {"c_out", h.clone()}};
        });
        joint->setResponder([](const FeatureMap& in) {
            return FeatureMap{{"logits", logits(in.at("encoder").value(std::int64_t{0}), in.at("decoder").value(std::int64_t{0}))}};
        });
    }

    // Index 1024 is the blank and scores 0.5, so it wins unless a token gets 1. For a frame
    // holding 6 with last token 1024, 6 wins; asked again with last token 6, the blank wins and
    // the frame ends. The last token carries over between frames, so the same id scripted on two
    // neighbouring frames is emitted once.
    static MultiArray logits(double frameToken, double last) {
        MultiArray out({1, 1, 1, 1025}, platform::ArrayDataType::float32);
        out.setValue(std::int64_t{1024}, 0.5);
        if (frameToken == always) out.setValue(std::int64_t{7}, 1);
        else if (frameToken > 0 && frameToken != last) out.setValue(static_cast<std::int64_t>(frameToken), 1);
        return out;
    }

    // Models are told apart by bundle file name alone. A name that matches none of the three gets
    // the fused model, so a renamed bundle would show up as wrong calls and not as a failed load.
    StreamingNemotronModels::ModelLoader loader() {
        return [this](const std::filesystem::path& bundle, const platform::ModelConfiguration&) {
            const auto name = bundle.filename().string();
            if (name == "encoder_int8.mlmodelc") return std::shared_ptr<platform::NeuralModel>(encoder);
            if (name == "decoder.mlmodelc") return std::shared_ptr<platform::NeuralModel>(decoder);
            if (name == "joint.mlmodelc") return std::shared_ptr<platform::NeuralModel>(joint);
            return std::shared_ptr<platform::NeuralModel>(decoderJoint);
        };
    }

    // Loading happens here, so the encoder has already run once, for the probe, when a test gets
    // its manager. Tests that expect the load to throw build the manager themselves.
    std::unique_ptr<StreamingNemotronAsrManager> manager(std::optional<NemotronChunkSize> size = std::nullopt) {
        auto made = std::make_unique<StreamingNemotronAsrManager>(StreamingNemotronOptions{size, std::nullopt}, loader());
        made->loadModels(folder.path());
        return made;
    }
};

// Silence is enough for most tests, because the scripted encoder picks its tokens by chunk and
// frame number and ignores the mel values.
platform::PcmBlock block(std::size_t samples, float value = 0.0f) {
    return platform::PcmBlock::mono(std::vector<float>(samples, value), 16000);
}

std::size_t buffered(StreamingNemotronAsrManager& manager) { return Internals::impl(manager).audioBuffer.size(); }

TEST(StreamingNemotronAsrManager, TheFolderDecidesTheGeometryAndTheName) {
    ScriptedSet bare(false);
    // The 560 ms asked for gives way to 2240 ms, the geometry used when the folder has no
    // metadata.json: 224 mel frames of 10 ms.
    auto manager = bare.manager(NemotronChunkSize::ms560);
    EXPECT_EQ(manager->config().chunkMs, 2240);
    EXPECT_EQ(manager->config().chunkMelFrames, 224);
    EXPECT_EQ(manager->displayName(), "Nemotron 0.6B (2240ms)");

    ScriptedSet described;
    // The other way round: metadata.json says 160 ms and wins over the requested 2240 ms.
    auto small = described.manager(NemotronChunkSize::ms2240);
    EXPECT_EQ(small->config().chunkMs, 160);
    EXPECT_EQ(small->displayName(), "Nemotron 0.6B (160ms)");
    EXPECT_EQ(makeNemotronStreamingFamily({})->displayName(), "Nemotron 0.6B (2240ms)");
    // 640 is no supported chunk size and is refused when the family is made, before a folder is
    // involved.
    EXPECT_THROW(makeNemotronStreamingFamily({{static_cast<NemotronChunkSize>(640), std::nullopt}}), ASRError);
}

TEST(StreamingNemotronAsrManager, EveryLoadAndResetStartsFromFreshState) {
    ScriptedSet set;
    set.script = {{{0, 0}, 6}};
    auto manager = set.manager();
    const auto fresh = [&] {
        const auto& impl = Internals::impl(*manager);
        // The cache length reads 1 after a load and after a reset alike, so the probe's
        // incremented cache outputs are not carried into the stream.
        EXPECT_EQ(impl.cacheLen->value(std::int64_t{0}), 1);
        // The blank's id doubles as the start token for the decoder.
        EXPECT_EQ(impl.lastToken, 1024);
        EXPECT_FALSE(impl.melCache);
        EXPECT_EQ(impl.hState->shape(), (MultiArray::Shape{2, 1, 640}));
        EXPECT_EQ(impl.hState->value(std::int64_t{0}), 0);
    };
    fresh();
    // Decoding a chunk first moves the last token to 6, so the second check can't pass on state
    // that was never touched.
    manager->process(block(chunkSamples));
    EXPECT_EQ(Internals::impl(*manager).lastToken, 6);
    manager->reset();
    fresh();
}

TEST(StreamingNemotronAsrManager, AnEncoderThatAnswersZerosIsRefusedAtLoad) {
    ScriptedSet set;
    set.probeZero = true;
    StreamingNemotronAsrManager manager({}, set.loader());
    try {
        manager.loadModels(set.folder.path());
        FAIL() << "the probe passed";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::encoderInstantiationFailed);
        EXPECT_EQ(error.message(),
                  "Nemotron int8 encoder returned all-zero output on a load-time probe \u2014 ONNX Runtime ran the "
                  "encoder but it produced nothing; re-download or update the encoder model.");
    }
    // The probe's input: the fixed pattern over the whole encoder input, the current caches.
    const auto probe = set.encoder->recordedInputs().front();
    EXPECT_EQ(probe.at("mel").shape(), (MultiArray::Shape{1, 128, 25}));
    EXPECT_FLOAT_EQ(probe.at("mel").value(std::int64_t{18}), 0.11f);
    // The probe declares all 25 frames valid, context included.
    EXPECT_EQ(probe.at("mel_length").value(std::int64_t{0}), 25);

    // A missing output is reported apart from an output of zeros, with its own message.
    ScriptedSet silent;
    silent.dropEncoded = true;
    StreamingNemotronAsrManager other({}, silent.loader());
    try {
        other.loadModels(silent.folder.path());
        FAIL() << "no encoded output passed";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.message(), "Encoder probe produced no `encoded` output");
    }
}

TEST(StreamingNemotronAsrManager, BeforeLoadingNothingRuns) {
    StreamingNemotronAsrManager manager;
    EXPECT_EQ(manager.getPartialTranscript(), "");
    // Audio is accepted before a load without an error; only running it throws. The 100 samples
    // are far less than a chunk, so the check for loaded models can't depend on a whole chunk
    // being ready.
    manager.appendAudio(block(100));
    EXPECT_THROW(manager.finish(), ASRError);
    EXPECT_THROW(manager.processBufferedAudio(), ASRError);
}

TEST(StreamingNemotronAsrManager, WholeChunksAreDecodedAndTheRestWaits) {
    ScriptedSet set;
    auto manager = set.manager();
    EXPECT_EQ(manager->process(block(chunkSamples - 1)), "");
    EXPECT_EQ(set.encoder->predictionCount(), 1u);  // the load's probe
    // 2559 samples were waiting and 3841 join them, which makes 6400, or two and a half chunks.
    // Two are decoded, the probe brings the encoder count to 3, and 1280 samples stay buffered.
    manager->appendAudio(block(chunkSamples * 3 / 2 + 1));
    manager->processBufferedAudio();
    EXPECT_EQ(set.encoder->predictionCount(), 3u);
    EXPECT_EQ(buffered(*manager), static_cast<std::size_t>(chunkSamples / 2));
}

TEST(StreamingNemotronAsrManager, EachChunkCarriesThePreviousChunksLastMelFrames) {
    ScriptedSet set;
    auto manager = set.manager();
    std::vector<float> audio(chunkSamples * 2);
    // The changing step keeps the signal from settling into a steady tone, whose mel frames would
    // look alike and hide a context taken one frame off.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.3f * std::sin(0.05f * static_cast<float>(i * (i % 7 + 1)));
    manager->process(platform::PcmBlock::mono(audio, 16000));
    const auto inputs = set.encoder->recordedInputs();
    ASSERT_EQ(inputs.size(), 3u);
    const auto& first = inputs[1].at("mel");
    const auto& second = inputs[2].at("mel");
    const auto& impl = Internals::impl(*manager);
    // The manager's own extractor over the same samples gives the reference, so the values can be
    // compared exactly.
    const auto firstMel = impl.melExtractor->melSpectrogram(std::span(audio).first(chunkSamples));
    ASSERT_EQ(firstMel.shape()[2], 17);  // one frame more than the chunk's 16
    for (std::int64_t band : {0, 64, 127}) {
        for (std::int64_t i = 0; i < 9; ++i) {
            const std::int64_t at[] = {0, band, i};
            // The first chunk has no predecessor, so its nine context frames are zeros.
            EXPECT_EQ(first.value(at), 0) << "first chunk, frame " << i;
            // Frames 8 .. 16 of the first chunk's own mel; the last never was in its encoder input.
            const std::int64_t source[] = {0, band, 8 + i};
            EXPECT_EQ(second.value(at), firstMel.value(source));
        }
        for (std::int64_t i = 0; i < 16; ++i) {
            // The chunk's own frames 0 to 15 follow the context, at positions 9 to 24.
            const std::int64_t at[] = {0, band, 9 + i};
            const std::int64_t source[] = {0, band, i};
            EXPECT_EQ(first.value(at), firstMel.value(source));
        }
    }
    EXPECT_EQ(inputs[2].at("cache_len").value(std::int64_t{0}), 2);  // the previous chunk's output
}

TEST(StreamingNemotronAsrManager, GreedyDecodingLimitsAndTokenTimes) {
    ScriptedSet set;
    // Chunk 0 gets 28 frames and not the usual 4, so that token times in chunk 1 show whether the
    // clock advances by the encoder's real frame count.
    set.frames = {{0, 28}, {1, 4}};
    set.script = {{{0, 1}, always}, {{0, 2}, 6}, {{1, 3}, 8}};
    auto manager = set.manager();
    std::vector<std::string> partials;
    manager->setPartialTranscriptCallback([&](const std::string& text) { partials.push_back(text); });
    manager->process(block(chunkSamples));
    const auto timings = manager->getTokenTimings();
    // Ten tokens on frame 1, then the next frame's token.
    ASSERT_EQ(timings.size(), 11u);
    // The scripted frame never yields the blank, so only the limit of ten tokens per frame ends
    // it. All ten carry that frame's time, 1 × 0.08 s.
    for (int k = 0; k < 10; ++k) EXPECT_DOUBLE_EQ(timings[k].startTime, 0.08);
    EXPECT_EQ(timings[10].tokenId, 6);
    EXPECT_EQ(timings[10].token, "▁cat");
    // The callback fires once for the chunk, not once for each of its eleven tokens.
    EXPECT_EQ(partials.size(), 1u);

    manager->process(block(chunkSamples));
    const auto all = manager->getTokenTimings();
    ASSERT_EQ(all.size(), 12u);
    // Frame 3 of chunk 1 is stream frame 28 + 3 = 31, and 31 × 0.08 = 2.48 s. A token lasts one
    // frame, so it ends at 2.56 s.
    EXPECT_NEAR(all.back().startTime, 2.48, 1e-9);
    EXPECT_NEAR(all.back().endTime, 2.56, 1e-9);
    // A softmax over these 1025 logits would give the winner about 0.003, so the confidence of 1
    // is not such a probability.
    EXPECT_FLOAT_EQ(all.back().confidence, 1.0f);
    EXPECT_EQ(partials.back(), "ssssssssss cat sat");

    // A blank leaves the decoder state alone: eleven plus one emitted steps advanced it.
    EXPECT_EQ(Internals::impl(*manager).hState->value(std::int64_t{0}), 12);
}

TEST(StreamingNemotronAsrManager, AChunkWithoutEncoderFramesStillCounts) {
    ScriptedSet set;
    set.frames = {{0, 0}};
    auto manager = set.manager();
    int calls = 0;
    manager->setPartialTranscriptCallback([&](const std::string&) { ++calls; });
    manager->process(block(chunkSamples));
    const auto& impl = Internals::impl(*manager);
    EXPECT_EQ(impl.processedChunks, 1);
    // The frame base grows by the number of encoder frames, here none, while the chunk counter
    // still goes up. No new text means no partial callback.
    EXPECT_EQ(impl.absoluteFrameBase, 0);
    EXPECT_EQ(calls, 0);
}

TEST(StreamingNemotronAsrManager, AFailedChunkKeepsItsSamplesAndTheDecoderState) {
    ScriptedSet set;
    set.script = {{{0, 0}, 6}, {{0, 2}, 7}};
    auto manager = set.manager();
    // The decoder answers the first step, then loses its state output.
    set.decoder->enqueueOutputs({{"decoder_out", MultiArray({1, 640, 1}, platform::ArrayDataType::float32)},
                                 {"h_out", MultiArray({2, 1, 640}, platform::ArrayDataType::float32)},
                                 {"c_out", MultiArray({2, 1, 640}, platform::ArrayDataType::float32)}});
    // The first queued answer lets frame 0 emit 6. The step that follows gets this one, without
    // h_out and c_out, and the chunk fails before frame 2 is reached.
    set.decoder->enqueueOutputs({{"decoder_out", MultiArray({1, 640, 1}, platform::ArrayDataType::float32)}});
    manager->appendAudio(block(chunkSamples));
    try {
        manager->processBufferedAudio();
        FAIL() << "the decoder's failure was lost";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.message(), "Decoder failed");
    }
    const auto& impl = Internals::impl(*manager);
    EXPECT_EQ(impl.accumulatedTokenIds, std::vector<int>{6});  // emitted before the failure: kept
    // Still the start token although 6 was emitted: the last token is only stored once the whole
    // chunk has been decoded.
    EXPECT_EQ(impl.lastToken, 1024);
    EXPECT_EQ(impl.absoluteFrameBase, 0);
    EXPECT_EQ(impl.processedChunks, 0);
    EXPECT_EQ(impl.cacheLen->value(std::int64_t{0}), 2);  // the caches advanced
    EXPECT_TRUE(impl.melCache);
    // Samples leave the buffer only after their chunk succeeds, so the full 2560 are still there.
    EXPECT_EQ(buffered(*manager), static_cast<std::size_t>(chunkSamples));
}

TEST(StreamingNemotronAsrManager, FinishClosesTheUtteranceButKeepsTheStreamsClock) {
    ScriptedSet set;
    set.script = {{{0, 0}, 5}, {{1, 1}, 6}, {{2, 0}, 7}, {{3, 2}, 8}};
    auto manager = set.manager();
    // Two chunks appended and never processed, plus a partial one: all are decoded.
    manager->appendAudio(block(chunkSamples * 2 + 100));
    const auto first = manager->finishWithTokenTimings();
    EXPECT_EQ(first.text, "the cats");
    EXPECT_EQ(first.timings.size(), 3u);
    EXPECT_TRUE(manager->getTokenTimings().empty());
    EXPECT_EQ(buffered(*manager), 0u);

    // The next utterance's times go on from the last encoder frame.
    manager->appendAudio(block(100));
    EXPECT_EQ(manager->finish(), "sat");
    const auto& impl = Internals::impl(*manager);
    ASSERT_EQ(impl.lastFinishTokenTimings.size(), 1u);
    // Three chunks of 4 frames put the base at 12, and the token sits on frame 2 of chunk 3, so it
    // starts at 14 × 0.08 = 1.12 s.
    EXPECT_NEAR(impl.lastFinishTokenTimings[0].startTime, (12 + 2) * 0.08, 1e-9);

    // Unlike finish, a reset puts the stream's clock back to zero and drops the timings kept from
    // the last finish.
    manager->reset();
    EXPECT_EQ(impl.absoluteFrameBase, 0);
    EXPECT_TRUE(impl.lastFinishTokenTimings.empty());
    // After cleanup the manager behaves as before a load: audio is still accepted, running it
    // throws.
    manager->cleanup();
    manager->appendAudio(block(chunkSamples));
    EXPECT_THROW(manager->processBufferedAudio(), ASRError);
}

TEST(StreamingNemotronAsrManager, TheFusedModelReplacesDecoderAndJoint) {
    ScriptedSet set;
    // The presence of this bundle in the folder selects the fused model, so it has to exist before
    // the manager loads.
    std::filesystem::create_directories(set.folder / "decoder_joint.mlmodelc");
    set.script = {{{0, 1}, 8}};
    // One call does the work of both models: the token input takes the place of the decoder output
    // as the last token. Frame 1 gives 8 while the last token is 1024, then the blank once it is
    // 8.
    set.decoderJoint->setResponder([](const FeatureMap& in) {
        auto h = in.at("h_in").clone();
        return FeatureMap{{"logits", ScriptedSet::logits(in.at("encoder").value(std::int64_t{0}),
                                                         in.at("token").value(std::int64_t{0}))},
                          {"h_out", h},
                          {"c_out", h}};
    });
    auto manager = set.manager();
    manager->process(block(chunkSamples));
    EXPECT_EQ(manager->getPartialTranscript(), "sat");
    EXPECT_EQ(set.decoder->predictionCount() + set.joint->predictionCount(), 0u);
    EXPECT_GT(set.decoderJoint->predictionCount(), 0u);
}

}  // namespace
