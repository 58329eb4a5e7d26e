// The streaming Sortformer diarizer on a scripted model: the interface before loading, frame
// accounting of chunks and of the session's end, the incremental front end against the
// whole-recording one, complete processing with its keep rule, and enrolment.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "DuzudAdeve/Diarizer/Sortformer/SortformerDiarizer.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerError.h"
#include "platform/foundation/LocalizedError.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/Diarizer/StreamingDiarizerContract.h"
#include "platform/neural/testing/ScriptedModel.h"

using namespace DuzudAdeve;
using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;

namespace {

constexpr int slots = SortformerConfig::numSpeakers;

// A model that puts every frame (cache, FIFO and chunk) in `activeSlot` and reports the chunk's valid
// embedding frames as mel frames / 8, rounded up.
struct ScriptedSortformer {
    explicit ScriptedSortformer(std::map<std::string, std::string> metadata = {}) {
        const auto& config = SortformerConfig::fastV2_1();
        platform::ModelDescription description;
        description.metadata = std::move(metadata);
        description.inputs = {{"chunk", ArrayDataType::float32, {1, config.chunkMelFrames(), 128}},
                              {"chunk_lengths", ArrayDataType::int32, {1}},
                              {"spkcache", ArrayDataType::float32, {1, config.spkcacheLen, 512}},
                              {"spkcache_lengths", ArrayDataType::int32, {1}},
                              {"fifo", ArrayDataType::float32, {1, config.fifoLen, 512}},
                              {"fifo_lengths", ArrayDataType::int32, {1}}};
        model = std::make_shared<platform::ScriptedModel>("Sortformer", description);
        model->setResponder([slot = activeSlot](const FeatureMap& in) {
            const int S = static_cast<int>(in.at("spkcache_lengths").value(0));
            const int F = static_cast<int>(in.at("fifo_lengths").value(0));
            const int E = (static_cast<int>(in.at("chunk_lengths").value(0)) + 7) / 8;
            std::vector<float> preds(static_cast<std::size_t>(S + F + E) * slots, 0.01f);
            for (int row = 0; row < S + F + E; ++row) preds[static_cast<std::size_t>(row * slots + *slot)] = 0.9f;
            return FeatureMap{{"speaker_preds", MultiArray::of<float>({1, S + F + E, slots}, std::move(preds))},
                              {"chunk_pre_encoder_lengths", MultiArray::of<std::int32_t>({1}, {E})},
                              {"chunk_pre_encoder_embs", MultiArray({1, 14, 512}, ArrayDataType::float32)}};
        });
    }

    SortformerModels models() const { return SortformerModels(SortformerConfig::fastV2_1(), model, 0); }

    // The mel frames of every chunk the model was given, as it was given them.
    std::vector<std::vector<float>> chunks() const {
        std::vector<std::vector<float>> out;
        for (const auto& inputs : model->recordedInputs()) {
            const int length = static_cast<int>(inputs.at("chunk_lengths").value(0));
            const auto* data = inputs.at("chunk").dataPointer<float>();
            out.emplace_back(data, data + length * 128);
        }
        return out;
    }

    std::shared_ptr<std::atomic<int>> activeSlot = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<platform::ScriptedModel> model;
};

std::vector<float> tone(std::size_t samples, double frequency = 440) {
    std::vector<float> audio(samples);
    for (std::size_t i = 0; i < samples; ++i)
        audio[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * frequency * static_cast<double>(i) / 16000.0) +
                                      0.05 * std::sin(0.37 * static_cast<double>(i * i % 9973)));
    return audio;
}

}  // namespace

TEST(SortformerDiarizer, NothingBeforeLoading) {
    SortformerDiarizer diarizer(SortformerConfig::fastV2_1(), DiarizerTimelineConfig::defaults(2, 0.08f));
    EXPECT_FALSE(diarizer.isAvailable());
    EXPECT_FALSE(diarizer.targetSampleRate());
    EXPECT_FALSE(diarizer.modelFrameHz());
    EXPECT_FALSE(diarizer.numSpeakers());
    EXPECT_EQ(diarizer.timeline()->speakerCapacity(), 4);  // the model's slots, whatever was asked
    const auto audio = tone(20000);
    diarizer.addAudio(audio);  // kept for later
    EXPECT_THROW(diarizer.process(), SortformerError);
    EXPECT_THROW(diarizer.finalizeSession(), SortformerError);
    EXPECT_THROW(diarizer.processComplete(audio, std::nullopt, std::nullopt, true), SortformerError);
    EXPECT_THROW(diarizer.enrollSpeaker(audio, std::nullopt, "Ann", false), SortformerError);
    EXPECT_FALSE(diarizer.enrollSpeaker({}, std::nullopt, "Ann", false));  // no samples: refused first

    ScriptedSortformer scripted;
    diarizer.initialize(scripted.models());
    EXPECT_EQ(diarizer.targetSampleRate(), 16000);
    EXPECT_EQ(diarizer.modelFrameHz(), 1.0 / static_cast<double>(0.08f));
    EXPECT_DOUBLE_EQ(*diarizer.modelFrameHz(), 12.50000027939678);
    EXPECT_EQ(diarizer.numSpeakers(), 4);
    diarizer.cleanup();
    EXPECT_FALSE(diarizer.isAvailable());
}

// fastV2_1: 104 mel frames make the first chunk (6 final, 7 tentative frames); each further core adds
// 6 final frames; the session's end makes the last 7 final.
TEST(SortformerDiarizer, FrameAccounting) {
    ScriptedSortformer scripted;
    SortformerDiarizer diarizer(SortformerConfig::fastV2_1());
    diarizer.initialize(scripted.models());
    const auto audio = tone(16680 + 3 * 48 * 160);
    // (16679 - 200) / 160 + 1 = 103 frames: no chunk, nothing changes.
    EXPECT_FALSE(diarizer.process(std::span<const float>(audio).first(16679), std::nullopt));
    EXPECT_EQ(diarizer.numFramesProcessed(), 0);
    EXPECT_EQ(scripted.model->predictionCount(), 0u);
    const auto first = diarizer.process(std::span<const float>(audio).subspan(16679, 1), std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->chunkResult.startFrame, 0);
    EXPECT_EQ(first->chunkResult.finalizedFrameCount, 6);
    EXPECT_EQ(first->chunkResult.tentativeFrameCount, 7);
    EXPECT_EQ(diarizer.timeline()->numFinalizedFrames(), 6);
    EXPECT_EQ(diarizer.timeline()->numTentativeFrames(), 7);

    diarizer.addAudio(std::span<const float>(audio).subspan(16680));
    const auto three = diarizer.process();
    ASSERT_TRUE(three);
    EXPECT_EQ(three->chunkResult.startFrame, 6);
    EXPECT_EQ(three->chunkResult.finalizedFrameCount, 18);
    EXPECT_EQ(diarizer.numFramesProcessed(), 24);
    EXPECT_FALSE(diarizer.process());

    // The end: the padding frames make no new chunk here, so the 7 tentative frames become final.
    const auto end = diarizer.finalizeSession();
    ASSERT_TRUE(end);
    EXPECT_EQ(diarizer.numFramesProcessed(), 31);
    EXPECT_EQ(diarizer.timeline()->numFinalizedFrames(), 31);
    EXPECT_EQ(diarizer.timeline()->numTentativeFrames(), 0);
    EXPECT_FALSE(diarizer.finalizeSession());
    // Audio after the end is dropped until reset.
    EXPECT_FALSE(diarizer.process(audio, std::nullopt));
    EXPECT_EQ(diarizer.numFramesProcessed(), 31);
    diarizer.reset();
    EXPECT_EQ(diarizer.timeline()->numFrames(), 0);
    EXPECT_FALSE(diarizer.finalizeSession());  // nothing streamed: nothing to add
    diarizer.reset();
    EXPECT_TRUE(diarizer.process(std::span<const float>(audio).first(16680), std::nullopt));

    // A stop request ends the call before the next chunk is cut; the audio stays for the next call.
    diarizer.reset();
    diarizer.addAudio(audio);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(diarizer.process(stop.get_token()), platform::CancellationError);
    EXPECT_EQ(diarizer.process()->chunkResult.finalizedFrameCount, 24);

    // A whole recording stopped part way leaves no half-fed stream behind for a later call to finish.
    diarizer.reset();
    std::stop_source later;
    int chunks = 0;
    EXPECT_THROW(diarizer.processComplete(
                     audio, std::nullopt, std::nullopt, true,
                     [&](int, int, int) {
                         if (++chunks == 2) later.request_stop();
                     },
                     later.get_token()),
                 platform::CancellationError);
    EXPECT_EQ(chunks, 2);
    EXPECT_FALSE(diarizer.process());
    EXPECT_FALSE(diarizer.finalizeSession());
}

// The incremental front end frames the stream exactly as the whole recording is framed: the chunks the
// model sees when 10 s arrive in pieces of 100 samples are those of one complete call.
TEST(SortformerDiarizer, StreamingChunksEqualTheWholeRecordingsChunks) {
    const auto audio = tone(160000, 300);
    ScriptedSortformer streamed;
    SortformerDiarizer streaming(SortformerConfig::fastV2_1());
    streaming.initialize(streamed.models());
    for (std::size_t at = 0; at < audio.size(); at += 100) {
        streaming.addAudio(std::span<const float>(audio).subspan(at, 100));
        if (at % 3200 == 0) streaming.process();
    }
    streaming.finalizeSession();

    ScriptedSortformer whole;
    SortformerDiarizer complete(SortformerConfig::fastV2_1());
    complete.initialize(whole.models());
    std::vector<std::array<int, 3>> progress;
    const auto timeline =
        complete.processComplete(audio, std::nullopt, std::nullopt, true, [&](int done, int total, int chunks) {
            progress.push_back({done, total, chunks});
        });
    ASSERT_EQ(whole.chunks().size(), 19u);
    EXPECT_EQ(streamed.chunks(), whole.chunks());
    EXPECT_EQ(complete.numFramesProcessed(), 121);
    EXPECT_EQ(timeline->numFinalizedFrames(), 121);
    EXPECT_EQ(streaming.numFramesProcessed(), 121);
    ASSERT_EQ(progress.size(), 19u);
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(progress[static_cast<std::size_t>(i)][0], std::min(160000, (i + 1) * 7680));
        EXPECT_EQ(progress[static_cast<std::size_t>(i)][1], 160000);
        EXPECT_EQ(progress[static_cast<std::size_t>(i)][2], i + 1);
    }
    // Not finalized on completion: the last right context stays tentative.
    const auto open = complete.processComplete(audio, std::nullopt, false, false);
    EXPECT_EQ(open->numFinalizedFrames(), 114);
    EXPECT_EQ(open->numTentativeFrames(), 7);
    // Under one chunk with its right context: nothing at all.
    const auto tooShort = complete.processComplete(tone(16000), std::nullopt, false, true);
    EXPECT_EQ(tooShort->numFrames(), 0);
    EXPECT_EQ(complete.numFramesProcessed(), 0);
}

// Enrolment names the slot the voice takes; the audio leaves no frames or segments behind; a named slot
// is taken again only with overwrite; complete processing keeps enrolled voices only when nothing was
// streamed since.
TEST(SortformerDiarizer, Enrolment) {
    ScriptedSortformer scripted;
    SortformerDiarizer diarizer(SortformerConfig::fastV2_1());
    diarizer.initialize(scripted.models());
    EXPECT_FALSE(diarizer.enrollSpeaker(tone(16000), std::nullopt, "Ann", false));  // 1 s: under 1.04 s
    EXPECT_TRUE(diarizer.timeline()->speakers().empty());

    *scripted.activeSlot = 2;
    const auto ann = diarizer.enrollSpeaker(tone(48000), std::nullopt, "Ann", false);
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->index(), 2);
    EXPECT_EQ(ann->name(), "Ann");
    const auto speakers = diarizer.timeline()->speakers();
    ASSERT_EQ(speakers.size(), 1u);
    EXPECT_EQ(speakers.begin()->second, ann);
    EXPECT_FALSE(diarizer.timeline()->hasSegments());
    EXPECT_EQ(diarizer.timeline()->numFrames(), 0);
    EXPECT_EQ(diarizer.numFramesProcessed(), 0);
    EXPECT_GT(diarizer.state().fifoLength + diarizer.state().spkcacheLength, 0);

    // The same voice under another name: refused without overwrite, renamed with it.
    EXPECT_FALSE(diarizer.enrollSpeaker(tone(48000), std::nullopt, "Bea", false));
    EXPECT_EQ(ann->name(), "Ann");
    EXPECT_EQ(diarizer.timeline()->speakers().size(), 1u);
    const auto renamed = diarizer.enrollSpeaker(tone(48000), std::nullopt, "Bea", true);
    EXPECT_EQ(renamed, ann);
    EXPECT_EQ(ann->name(), "Bea");

    // Right after an enrolment a complete call keeps the enrolled speakers; after streaming it does not.
    const auto audio = tone(160000);
    EXPECT_EQ(diarizer.processComplete(audio, std::nullopt, std::nullopt, true)->speakers().at(2)->name(), "Bea");
    EXPECT_FALSE(diarizer.processComplete(audio, std::nullopt, std::nullopt, true)->speakers().at(2)->name());
}

// One thread adds audio while another processes and a third reads: every call holds the diarizer's
// lock, so the frames come out whole and in order.
TEST(SortformerDiarizer, AudioAndProcessingFromSeveralThreads) {
    ScriptedSortformer scripted;
    SortformerDiarizer diarizer(SortformerConfig::fastV2_1());
    diarizer.initialize(scripted.models());
    const auto audio = tone(160000);
    std::atomic<bool> done = false;
    std::thread feeder([&] {
        for (std::size_t at = 0; at < audio.size(); at += 320)
            diarizer.addAudio(std::span<const float>(audio).subspan(at, 320));
        done = true;
    });
    std::thread reader([&] {
        while (!done) {
            (void)diarizer.numFramesProcessed();
            (void)diarizer.timeline()->hasSegments();
            (void)diarizer.state();
        }
    });
    std::int64_t expectedStart = 0;
    while (!done || expectedStart < 114) {
        if (const auto update = diarizer.process()) {
            EXPECT_EQ(update->chunkResult.startFrame, expectedStart);
            expectedStart += update->chunkResult.finalizedFrameCount;
        }
        if (done && !diarizer.process()) break;
    }
    feeder.join();
    reader.join();
    EXPECT_EQ(diarizer.numFramesProcessed(), 114);
    diarizer.finalizeSession();
    EXPECT_EQ(diarizer.numFramesProcessed(), 121);
}

// What the diarizer tells the log: a model built for another geometry (installed all the same), audio
// after the end of a stream (once, however often), an enrolment too short for one chunk.
TEST(SortformerDiarizer, LogsWhatGoesWrong) {
    ScriptedSortformer scripted({{"chunk_len", "25"},
                                 {"chunk_left_context", "1"},
                                 {"chunk_right_context", "7"},
                                 {"fifo_len", "40"},
                                 {"spkcache_len", "188"}});
    SortformerDiarizer diarizer(SortformerConfig::fastV2_1());
    DuzudAdeve::testing::LogCapture log;
    diarizer.initialize(scripted.models());
    EXPECT_TRUE(diarizer.isAvailable());
    EXPECT_TRUE(log.contains("[ERROR]")) << log.text();
    EXPECT_TRUE(log.contains("Sortformer config mismatch — diarizer config does not match the loaded model."));
    EXPECT_TRUE(
        log.contains("diarizer(chunkLen=6, leftCtx=1, rightCtx=7, fifoLen=40, spkcacheLen=188) vs "
                     "model(chunkLen=25, leftCtx=1, rightCtx=7, fifoLen=40, spkcacheLen=188). Construct "
                     "SortformerDiarizer with the SortformerConfig matching the model variant."));
    EXPECT_FALSE(log.contains("#726"));

    const auto audio = tone(20000);
    diarizer.addAudio(audio);
    diarizer.finalizeSession();
    for (int i = 0; i < 3; ++i) diarizer.addAudio(audio);
    EXPECT_FALSE(diarizer.process(audio, std::nullopt));
    EXPECT_EQ(log.count("Audio added after finalizeSession is ignored; call reset() to start a new session"), 1u);

    diarizer.reset();
    EXPECT_FALSE(diarizer.enrollSpeaker(tone(16000), std::nullopt, std::nullopt, false));
    EXPECT_TRUE(
        log.contains("Failed to enroll speaker (no name): not enough audio was provided. Please provide at "
                     "least 1.04 seconds of speech."));
}

INSTANTIATE_TEST_SUITE_P(Diarizers, StreamingDiarizerContract,
                         ::testing::Values(StreamingDiarizerMaker{
                             "Sortformer",
                             [] { return std::make_unique<SortformerDiarizer>(SortformerConfig::fastV2_1()); },
                             [](Diarizer& diarizer) {
                                 static const ScriptedSortformer scripted;
                                 dynamic_cast<SortformerDiarizer&>(diarizer).initialize(scripted.models());
                             }}),
                         [](const auto& info) { return std::string(info.param.name); });
