#include <gtest/gtest.h>

#include "LorvanCore/Live/SlidingDiarization.h"
#include "LorvanCore/testing/LiveFakes.h"
#include "LorvanCore/testing/TurnBuilder.h"

namespace LorvanCore {
namespace {

using Span = SpeakerReconciler::Span;
using Window = SlidingDiarization::Window;

SlidingDiarization rules(std::shared_ptr<WindowDiarizing> diarizer = nullptr) {
    MeetingConfiguration live;
    live.maxSegmentSeconds = 10;
    return SlidingDiarization(live, std::move(diarizer));
}

// A call turn, waiting for its speaker unless given one, with a tidied text that a split must not carry over.
const testing::TurnBuilder callTurn = testing::TurnBuilder()
                                          .source(AudioTrack::systemAudio)
                                          .speaker(std::string(pendingSpeakerID))
                                          .raw("raw")
                                          .clean("tidied");

// Words of 400 ms every 500 ms from `startMs`, named w0, w1, …
std::vector<WordRecord> words(std::string segment, std::int64_t startMs, int count) {
    std::vector<WordRecord> out;
    for (int i = 0; i < count; ++i)
        out.push_back({segment, i, "w" + std::to_string(i), startMs + 500 * i, startMs + 500 * i + 400});
    return out;
}

TEST(SlidingDiarizationTest, WindowsCoverTheAvailableAudioWithTheLiveStride) {
    const auto live = rules();
    EXPECT_EQ(live.windowMs(), 90000);
    EXPECT_EQ(live.overlapMs(), 20000);
    EXPECT_EQ(live.strideMs(), 70000);
    struct Case {
        std::int64_t from, available;
        bool partial;
        std::vector<Window> expected;
    };
    const std::vector<Case> cases = {
        {0, 200000, false, {{0, 90000}, {70000, 160000}}},
        {0, 200000, true, {{0, 90000}, {70000, 160000}, {140000, 200000}}},
        {100000, 100000, true, {}},
        {-5, 0, true, {}},
        {-5, 100000, false, {{0, 90000}}},
        // A window ending exactly at the audio is whole; the next start is then compared with it.
        {0, 90000, false, {{0, 90000}}},
        {0, 90000, true, {{0, 90000}, {70000, 90000}}},
        {100000, 100299, true, {}},
        {100000, 100300, true, {{100000, 100300}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(live.windows(c.from, c.available, c.partial), c.expected)
            << c.from << " " << c.available << " " << c.partial;
}

TEST(SlidingDiarizationTest, DiarizeAsksTheEngineOnlyForSpeechAndCarriesSettledLabelsOver) {
    auto engine = std::make_shared<testing::ScriptedDiarizer>(
        [](std::span<const float>, int64_t, const std::vector<Span>& spans) {
            std::vector<Span> out;
            for (const auto& s : spans) out.push_back({"a", s.startMs, s.endMs});
            return out;
        });
    const auto live = rules(engine);
    SpeakerReconciler reconciler(1000);
    const std::vector<float> samples(16);

    EXPECT_TRUE(
        live.diarize({70000, 160000}, samples, {{"", 0, 60000}, {"", 160000, 170000}}, {}, reconciler, 16000).empty());
    EXPECT_EQ(engine->calls, 0);
    EXPECT_TRUE(reconciler.knownSpeakers().empty());

    // A settled speaker in the window's leading overlap keeps its label; one beyond it anchors nothing.
    reconciler.adopt({"SPEAKER_04"});
    const std::vector<Span> settled = {{"SPEAKER_04", 60000, 80000}, {"SPEAKER_09", 100000, 120000}};
    EXPECT_EQ(live.diarize({70000, 160000}, samples, {{"", 72000, 76000}}, settled, reconciler, 16000),
              (std::vector<Span>{{"SPEAKER_04", 72000, 76000}}));
    EXPECT_EQ(live.diarize({70000, 160000}, samples, {{"", 100000, 110000}}, {settled[1]}, reconciler, 16000),
              (std::vector<Span>{{"SPEAKER_05", 100000, 110000}}));
}

TEST(SlidingDiarizationTest, AttributeGivesDiarizedTurnsTheSpeakerCoveringEnoughOfThem) {
    const std::vector<Span> spans = {{"SPEAKER_01", 0, 2000}, {"SPEAKER_02", 2000, 3000}, {"SPEAKER_01", 12000, 13000}};
    const std::vector<TurnRecord> turns = {
        callTurn.id("mic").source(AudioTrack::microphone).times(0, 10000).speaker("LOCAL_USER"),
        callTurn.id("call").times(0, 10000).speaker("SPEAKER_07"),
        callTurn.id("empty").times(12000, 12000),
    };

    const auto at20 = SlidingDiarization::attribute(turns, spans, 0.2, MeetingMode::online);
    EXPECT_EQ(at20[0], turns[0]);
    auto expected = turns[1];
    expected.speakerID = "SPEAKER_01";
    expected.state = TurnState::final;
    expected.attribution = AttributionSource::voiceSeparation;
    EXPECT_EQ(at20[1], expected);
    // A turn of no length divides by one and finds no positive overlap.
    EXPECT_EQ(at20[2].speakerID, "PENDING");

    const auto at25 = SlidingDiarization::attribute(turns, spans, 0.25, MeetingMode::online);
    EXPECT_EQ(at25[1].speakerID, "PENDING");
    EXPECT_EQ(at25[1].state, TurnState::provisional);
    EXPECT_EQ(at25[1].attribution, AttributionSource::unknown);
    EXPECT_EQ(at25[1].cleanText, turns[1].cleanText);

    // In person the microphone is the diarized track.
    EXPECT_EQ(SlidingDiarization::attribute(turns, spans, 0.2, MeetingMode::inPerson)[0].speakerID, "SPEAKER_01");
}

TEST(SlidingDiarizationTest, SplitCutsATurnOnlyAtLongSpeakerChanges) {
    const TurnRecord base = callTurn.id("t").times(0, 10000).speaker("SPEAKER_01");
    const auto twelve = words("t", 0, 12);  // 0 … 5900 ms
    struct Case {
        std::string name;
        TurnRecord turn;
        std::vector<WordRecord> words;
        std::vector<Span> spans;
        std::vector<std::pair<std::string, std::string>> expected;  // id, speaker of each part
    };
    const std::vector<Case> cases = {
        {"five words stay whole", base, words("t", 0, 5), {{"SPEAKER_02", 0, 3000}}, {{"t", "SPEAKER_01"}}},
        {"six words are examined", base, words("t", 0, 6), {{"SPEAKER_02", 0, 3000}}, {{"t", "SPEAKER_02"}}},
        {"a pending turn stays as it is",
         callTurn.id("t").times(0, 10000),
         twelve,
         {{"SPEAKER_01", 0, 3000}, {"SPEAKER_02", 3000, 6000}},
         {{"t", "PENDING"}}},
        {"two words of another voice merge back",
         base,
         twelve,
         {{"SPEAKER_01", 0, 2500}, {"SPEAKER_02", 2500, 3500}, {"SPEAKER_01", 3500, 6000}},
         {{"t", "SPEAKER_01"}}},
        {"a short first run joins the second",
         base,
         twelve,
         {{"SPEAKER_02", 0, 1000}, {"SPEAKER_03", 1000, 6000}},
         {{"t", "SPEAKER_03"}}},
        {"two long runs give two turns",
         base,
         twelve,
         {{"SPEAKER_01", 0, 3000}, {"SPEAKER_02", 3000, 6000}},
         {{"t", "SPEAKER_01"}, {"t~1", "SPEAKER_02"}}},
        {"words touching no span keep the turn's speaker",
         base,
         twelve,
         {{"SPEAKER_02", 9000, 9500}},
         {{"t", "SPEAKER_01"}}},
    };
    for (const auto& c : cases) {
        const auto parts = SlidingDiarization::split(c.turn, c.words, c.spans, 1200, 3);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& p : parts) got.emplace_back(p.id, p.speakerID);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(SlidingDiarizationTest, PartsOfASplitTurnCarryTheirOwnWordsTimesAndNoTidiedText) {
    auto shuffled = words("t", 0, 12);
    std::swap(shuffled[0], shuffled[7]);
    const auto parts = SlidingDiarization::split(callTurn.id("t").times(0, 10000).speaker("SPEAKER_01"), shuffled,
                                                 {{"SPEAKER_01", 0, 3000}, {"SPEAKER_02", 3000, 6000}}, 1200, 3);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].rawText, "w0 w1 w2 w3 w4 w5");
    EXPECT_EQ(parts[0].startMs, 0);
    EXPECT_EQ(parts[0].endMs, 2900);
    EXPECT_EQ(parts[1].rawText, "w6 w7 w8 w9 w10 w11");
    EXPECT_EQ(parts[1].startMs, 3000);
    for (const auto& part : parts) {
        EXPECT_EQ(part.cleanText, std::nullopt);
        EXPECT_EQ(part.state, TurnState::final);
        EXPECT_EQ(part.attribution, AttributionSource::voiceSeparation);
        EXPECT_EQ(part.source, AudioTrack::systemAudio);
    }
}

}  // namespace
}  // namespace LorvanCore
