// The timeline reader and the speaker overview on a 3-hour call (12,000 turns, 8 voices, user-given
// names, live notes, a small dictionary) read from its meeting database, against one ICU grapheme pass
// over all the turn texts.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "BenchReport.h"
#include "LorvanCore/Analysis/SpeakerOverview.h"
#include "LorvanCore/Reading/MeetingTimelineReader.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace LorvanCore;

// At one turn every 900 ms, 12,000 turns span 10,800,000 ms, which is three hours.
constexpr int turnCount = 12'000;

// What both benchmarks share: the database and vocabulary feed the reader, while allTexts holds
// the same turn texts in one string for the grapheme pass.
struct Meeting {
    fs::path folder;
    std::shared_ptr<MeetingDatabase> database;
    std::string allTexts;
    Vocabulary vocabulary;
};

Meeting& meeting() {
    // Declared before the meeting so that it is destroyed after it: statics go in reverse order,
    // and the database lives in this folder.
    static const platform::testing::ScratchFolder scratch("timeline-read");
    static Meeting m = [] {
        Meeting out;
        out.folder = scratch.path();
        out.database = std::make_shared<MeetingDatabase>(out.folder, "bench");
        out.database->createMeeting("Quarterly planning", std::chrono::system_clock::now(), "Ana");
        // A fixed seed repeats the same meeting on every run with the same standard library; the
        // distributions may draw differently in another one.
        std::mt19937 random(7);
        // A few words have letters outside ASCII, so bytes and graphemes differ in number.
        const std::vector<std::string> words{
            "budget", "quarter",  "release",  "customer", "meeting",  "schedule", "numbers", "design", "review", "we",
            "the",    "and",      "planning", "launch",   "feedback", "team",     "Woche",   "Zahlen", "über",   "next",
            "week",   "question", "answer",   "product",  "roadmap",  "risk",     "miravo",  "größer", "okay",   "so"};
        // Three of ten openers address someone by name. Greta and Tom are also labels set below,
        // Jonas is not; the empty strings leave the other sentences without an opener.
        const std::vector<std::string> openers{"Greta, ", "Tom, ", "Okay. Jonas, ", "", "", "", "", "", "", ""};
        auto sentence = [&] {
            std::string text = openers[std::uniform_int_distribution<std::size_t>(0, openers.size() - 1)(random)];
            // A sentence has 4 to 24 words, with a space after each but the last, which gets the
            // question mark.
            const int n = std::uniform_int_distribution(4, 24)(random);
            for (int w = 0; w < n; ++w)
                text += words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(random)] +
                        (w + 1 < n ? " " : "?");
            return text;
        };
        std::vector<TurnRecord> turns;
        for (int i = 0; i < turnCount; ++i) {
            // Turns do not overlap: turn 2 runs from 1,800 to 2,650 ms and turn 3 starts at 2,700.
            const std::int64_t start = static_cast<std::int64_t>(i) * 900;
            // Nine values are drawn: 0 is the microphone's user, 1 to 7 become SPEAKER_01 to
            // SPEAKER_07, and 8 is PENDING. The user and the seven speakers make the eight voices.
            const int voice = std::uniform_int_distribution(0, 8)(random);
            const bool microphone = voice == 0;
            std::string speaker = microphone   ? "LOCAL_USER"
                                  : voice == 8 ? "PENDING"
                                               : "SPEAKER_0" + std::to_string(voice);
            turns.push_back(TurnRecord{
                "t" + std::to_string(i), microphone ? AudioTrack::microphone : AudioTrack::systemAudio,
                std::move(speaker), start, start + 850, sentence(), TurnState::final,
                microphone ? AttributionSource::localMicrophone : AttributionSource::voiceSeparation, std::nullopt});
            // Taken from the stored record, so the reference pass counts exactly the text the
            // database receives, plus one newline a turn.
            out.allTexts += turns.back().rawText;
            out.allTexts += '\n';
        }
        out.database->upsert(turns);
        // Two of the seven separated speakers get a name; the other five keep their identifiers,
        // so the reader meets both cases.
        out.database->setLabel("Greta", "SPEAKER_01");
        out.database->setLabel("Tom", "SPEAKER_02");
        std::vector<MeetingStateItem> notes;
        // Twelve notes cycle through the first five kinds, so kinds 0 and 1 come up three times
        // and the others twice. Odd notes belong to Greta, even ones to nobody.
        for (int i = 0; i < 12; ++i)
            notes.push_back({"n" + std::to_string(i),
                             MeetingStateItem::allKinds[i % 5],
                             "Note " + std::to_string(i),
                             i % 2 ? std::optional<std::string>("Greta") : std::nullopt,
                             {}});
        out.database->replaceState(notes);
        // Of these entries, the generated sentences contain just the first heard form: the word
        // list has "roadmap" as one word and nothing of the last two.
        for (const auto& [heard, written] : std::vector<std::pair<std::string, std::string>>{
                 {"miravo", "Miravo"}, {"road map", "roadmap"}, {"q three", "Q3"}, {"dev ops", "DevOps"}})
            out.vocabulary.terms.push_back({platform::UUID(), heard, written});
        return out;
    }();
    return m;
}

// Each call makes a new reader over the same open database, so nothing kept in a reader object
// carries over to the next pass.
MeetingTranscript read() {
    const MeetingTimelineReader reader(meeting().database);
    return reader.transcript("bench", "Quarterly planning", std::chrono::system_clock::now(), "Ana",
                             TranscriptionLanguage::english, MeetingMode::online, nullptr, meeting().vocabulary);
}

void BM_GraphemePass(benchmark::State& state) {
    // The text was joined when the meeting was built, so the loop times the count alone.
    for (auto _ : state) benchmark::DoNotOptimize(platform::text::graphemeCount(meeting().allTexts));
}

void BM_TimelineRead(benchmark::State& state) {
    for (auto _ : state) {
        const auto transcript = read();
        // The overview works on the segments just read, so its time is part of the measured
        // figure.
        benchmark::DoNotOptimize(SpeakerOverview::voices(transcript.segments));
    }
}

BENCHMARK(BM_GraphemePass)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_TimelineRead)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    // This first read also builds the meeting, which keeps the 12,000 inserts out of the
    // benchmarks, and its result gives the sizes printed below.
    const auto transcript = read();
    const auto voices = SpeakerOverview::voices(transcript.segments);
    std::printf("%zu segments, %zu voices, %zu bytes of text\n", transcript.segments.size(), voices.size(),
                meeting().allTexts.size());
    const auto seconds = miravo::bench::runAll(argc, argv);
    // The quotient has no unit: 40 ms for the reader against 2 ms for the pass prints 20.0x. The
    // goal is only printed; the exit code stays 0 either way.
    std::printf(
        "timeline-read: %.1fx one ICU grapheme pass over the turn texts, reader and speaker overview on a 3-hour "
        "meeting of 12,000 turns and 8 voices (goal <= 30x)\n",
        seconds.at("BM_TimelineRead") / seconds.at("BM_GraphemePass"));
    return 0;
}
