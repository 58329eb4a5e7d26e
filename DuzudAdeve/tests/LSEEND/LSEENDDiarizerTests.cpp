// The LS-EEND diarizer on scripted models: the streaming interface's suite, warm-up accounting, the
// session's end, whole recordings with their keep rule and progress, and enrolment with its choice of
// slot and its full undo when refused.
#include <gtest/gtest.h>

#include "DuzudAdeve/Diarizer/LSEEND/LSEENDDiarizer.h"
#include "DuzudAdeve/Diarizer/LSEEND/LSEENDError.h"
#include "DuzudAdeve/src/Diarizer/LSEEND/LSEENDInternals.h"
#include "platform/foundation/LocalizedError.h"
#include "DuzudAdeve/tests/Diarizer/StreamingDiarizerContract.h"
#include "DuzudAdeve/tests/LSEEND/LSEENDTestSupport.h"

using namespace DuzudAdeve;
using namespace DuzudAdeve::lseend_testing;

namespace {

constexpr std::size_t firstChunk = 16096;  // one second and what the first window's look-ahead needs
constexpr std::size_t chunk = 16000;

int slotFrames(const DiarizerTimeline& timeline) {
    return static_cast<int>(timeline.finalizedPredictions().size() / 4);
}

struct Segments {
    std::vector<std::tuple<int, std::int64_t, std::int64_t>> all;
    bool operator==(const Segments&) const = default;
};

Segments segmentsOf(const DiarizerTimeline& timeline) {
    Segments out;
    for (const auto& [slot, speaker] : timeline.speakers())
        for (const auto& segment : speaker->finalizedSegments())
            out.all.emplace_back(slot, segment.startFrame, segment.endFrame);
    return out;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Diarizers, StreamingDiarizerContract,
                         ::testing::Values(StreamingDiarizerMaker{
                             "LSEEND", [] { return std::make_unique<LSEENDDiarizer>(); },
                             [](Diarizer& diarizer) {
                                 static const ScriptedLSEEND scripted;
                                 dynamic_cast<LSEENDDiarizer&>(diarizer).initialize(scripted.lseend);
                             }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LSEENDDiarizer, NeedsAModelExceptForNothing) {
    LSEENDDiarizer diarizer;
    EXPECT_NO_THROW(diarizer.addAudio({}));
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { diarizer.process(); }, [&] { diarizer.addAudio(lseendTone(10)); },
             [&] { diarizer.finalizeSession(); },
             [&] { diarizer.processComplete(lseendTone(10), std::nullopt, std::nullopt, true); },
             [&] { diarizer.enrollSpeaker(lseendTone(10), std::nullopt, "Ann", false); }}) {
        try {
            call();
            ADD_FAILURE() << "ran without a model";
        } catch (const LSEENDError& error) {
            EXPECT_EQ(error.kind(), LSEENDError::Kind::notInitialized);
        }
    }
    // The model's figures replace the timeline's speaker count and frame duration.
    const ScriptedLSEEND scripted;
    diarizer.initialize(scripted.lseend);
    EXPECT_EQ(diarizer.numSpeakers(), 4);
    EXPECT_DOUBLE_EQ(*diarizer.modelFrameHz(), 1.0 / static_cast<double>(0.1f));
    EXPECT_EQ(diarizer.timeline()->config().numSpeakers, 4);
    EXPECT_FLOAT_EQ(diarizer.timeline()->config().frameDurationSeconds, 0.1f);
}

// The first chunk of a stream gives chunkSize − convDelay frames, every later one chunkSize; the end
// of the stream flushes what the look-ahead held, once.
TEST(LSEENDDiarizer, WarmUpAccountingAndTheSessionsEnd) {
    const ScriptedLSEEND scripted;
    LSEENDDiarizer diarizer(scripted.lseend, std::nullopt);
    const auto audio = lseendTone(firstChunk + 2 * chunk + 5000);
    EXPECT_FALSE(diarizer.process(std::span<const float>(audio).first(firstChunk - 1), std::nullopt));
    ASSERT_TRUE(diarizer.process(std::span<const float>(audio).subspan(firstChunk - 1, 1), std::nullopt));
    EXPECT_EQ(slotFrames(*diarizer.timeline()), 6);
    EXPECT_EQ(diarizer.numFramesProcessed(), 6);
    diarizer.process(std::span<const float>(audio).subspan(firstChunk, chunk), std::nullopt);
    EXPECT_EQ(slotFrames(*diarizer.timeline()), 16);
    diarizer.addAudio(std::span<const float>(audio).subspan(firstChunk + chunk));
    diarizer.process();
    EXPECT_EQ(slotFrames(*diarizer.timeline()), 26);

    const auto predictions = scripted.model->predictionCount();
    ASSERT_TRUE(diarizer.finalizeSession());
    EXPECT_EQ(slotFrames(*diarizer.timeline()), 36);  // 5,000 samples and the look-ahead: one more chunk
    EXPECT_EQ(scripted.model->predictionCount(), predictions + 1);
    EXPECT_FALSE(diarizer.finalizeSession());
    EXPECT_EQ(scripted.model->predictionCount(), predictions + 1);
    EXPECT_EQ(slotFrames(*diarizer.timeline()), 36);
}

TEST(LSEENDDiarizer, WholeRecordingsKeepEnrolledSpeakersOnlyBeforeAStream) {
    const ScriptedLSEEND scripted;
    LSEENDDiarizer diarizer(scripted.lseend, std::nullopt);
    const auto audio = lseendTone(3 * chunk);
    std::vector<std::tuple<int, int, int>> reports;
    const auto timeline = diarizer.processComplete(audio, std::nullopt, std::nullopt, true,
                                                   [&](int done, int total, int chunks) {
                                                       reports.emplace_back(done, total, chunks);
                                                   });
    ASSERT_EQ(reports.size(), 4u);  // 3 s and the look-ahead's silence
    EXPECT_EQ(reports.back(), std::make_tuple(4 * 16000, 4 * 16000, 4));
    EXPECT_EQ(slotFrames(*timeline), 36);

    // Enrolled, then whole: the name stays; streamed (segments), then whole: it goes.
    diarizer.reset();
    *scripted.activeSlot = 2;
    ASSERT_TRUE(diarizer.enrollSpeaker(lseendTone(2 * chunk), std::nullopt, "Ann", false));
    EXPECT_FALSE(diarizer.timeline()->hasSegments());
    diarizer.processComplete(audio, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(diarizer.timeline()->speakers().count(2));
    EXPECT_EQ(diarizer.timeline()->speakers().at(2)->name(), "Ann");
    diarizer.processComplete(audio, std::nullopt, std::nullopt, true);
    EXPECT_EQ(diarizer.timeline()->speakers().at(2)->name(), std::nullopt);
    // Told to keep, it keeps them even after a stream.
    diarizer.timeline()->upsertSpeaker("Ann", 2);
    diarizer.processComplete(audio, std::nullopt, true, false);
    EXPECT_EQ(diarizer.timeline()->speakers().at(2)->name(), "Ann");
}

// The voice goes to the slot it scores highest in, a second name to a slot without one, and a refusal
// leaves everything as it was.
TEST(LSEENDDiarizer, EnrolmentChoosesAFreeSlotAndUndoesARefusal) {
    const ScriptedLSEEND scripted(smallConfig(), nullptr);
    LSEENDDiarizer diarizer(scripted.lseend, std::nullopt);
    *scripted.activeSlot = 1;
    const auto ann = diarizer.enrollSpeaker(lseendTone(2 * chunk), std::nullopt, "Ann", false);
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->index(), 1);
    EXPECT_EQ(ann->name(), "Ann");
    EXPECT_EQ(LSEENDInternals::framesFedToModel(diarizer), 0);
    EXPECT_EQ(diarizer.numFramesProcessed(), 0);

    // Some stream, then a refused enrolment: the same voice under another name, no overwriting.
    diarizer.process(lseendTone(firstChunk + chunk), std::nullopt);
    const auto frames = diarizer.numFramesProcessed();
    const auto segments = segmentsOf(*diarizer.timeline());
    const auto predictions = diarizer.timeline()->finalizedPredictions();
    const auto fed = LSEENDInternals::framesFedToModel(diarizer);
    auto* session = LSEENDInternals::session(diarizer);
    const auto state = session->input().state().copy();
    const auto cmn = session->cmnCount();
    EXPECT_FALSE(diarizer.enrollSpeaker(lseendTone(2 * chunk), std::nullopt, "Bob", false));
    EXPECT_EQ(diarizer.numFramesProcessed(), frames);
    EXPECT_EQ(segmentsOf(*diarizer.timeline()), segments);
    EXPECT_EQ(diarizer.timeline()->finalizedPredictions(), predictions);
    EXPECT_EQ(LSEENDInternals::framesFedToModel(diarizer), fed);
    EXPECT_EQ(session->cmnCount(), cmn);
    EXPECT_EQ(session->input().state().encRetScale().value(0), state.encRetScale().value(0));
    EXPECT_EQ(diarizer.timeline()->speakers().at(1)->name(), "Ann");

    // Allowed to overwrite, the name changes.
    const auto renamed = diarizer.enrollSpeaker(lseendTone(2 * chunk), std::nullopt, "Bob", true);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->index(), 1);
    EXPECT_EQ(renamed->name(), "Bob");

    // Two voices in the sample, the named one louder: the new name takes the free slot.
    const ScriptedLSEEND two(smallConfig(), [](int, int s, bool voiced) {
        return !voiced ? 0.1f : s == 1 ? 0.95f : s == 3 ? 0.7f : 0.1f;
    });
    diarizer.initialize(two.lseend);
    diarizer.timeline()->upsertSpeaker("Ann", 1);
    const auto cy = diarizer.enrollSpeaker(lseendTone(2 * chunk), std::nullopt, "Cy", false);
    ASSERT_TRUE(cy);
    EXPECT_EQ(cy->index(), 3);
    EXPECT_EQ(diarizer.timeline()->speakers().at(1)->name(), "Ann");

    // No voice at all: nothing to name, nothing changed.
    const ScriptedLSEEND silent(smallConfig(), [](int, int, bool) { return 0.0f; });
    diarizer.initialize(silent.lseend);
    EXPECT_FALSE(diarizer.enrollSpeaker(lseendTone(2 * chunk), std::nullopt, "Dee", false));
    EXPECT_TRUE(diarizer.timeline()->speakers().empty());
}

TEST(LSEENDDiarizer, CleanupKeepsTheTimeline) {
    const ScriptedLSEEND scripted;
    LSEENDDiarizer diarizer(scripted.lseend, std::nullopt);
    diarizer.process(lseendTone(firstChunk), std::nullopt);
    diarizer.cleanup();
    EXPECT_FALSE(diarizer.isAvailable());
    EXPECT_FALSE(diarizer.targetSampleRate());
    EXPECT_EQ(slotFrames(*diarizer.timeline()), 6);
    EXPECT_THROW(diarizer.process(), LSEENDError);
}

// A stop request is seen before the next chunk: the chunks already run stay in the session's past, the
// rest waits for the next call.
TEST(LSEENDDiarizer, AStopRequestEndsTheChunkLoop) {
    const ScriptedLSEEND scripted;
    LSEENDDiarizer diarizer(scripted.lseend, std::nullopt);
    diarizer.addAudio(lseendTone(firstChunk + chunk));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(diarizer.process(stop.get_token()), platform::CancellationError);
    EXPECT_EQ(scripted.model->predictionCount(), 0u);
    ASSERT_TRUE(diarizer.process());
    EXPECT_EQ(slotFrames(*diarizer.timeline()), 16);
}
