// One refresh of a live meeting's published state late in a long call: 6,000 turns (half of them the
// microphone's, through the cross-talk filter), 300 overview items and speaker labels, against one raw
// SELECT of all turn rows into a vector. It runs on the main thread after every change, so it must fit
// in a frame (16 ms).
#include <cstdio>
#include <deque>
#include <filesystem>

#include "BenchReport.h"
#include "LorvanApp/Controllers/Meetings/Live/LiveMeetingSession.h"
#include "LorvanCore/Database/SQLiteDatabase.h"
#include "platform/foundation/ThreadPool.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace LorvanCore;

// Builds the long call once, writing its rows straight into the session's database instead of
// playing audio. The session holds pointers into the clock, so the clock has to outlive it and the
// object must stay where it was built.
struct Fixture {
    std::filesystem::path folder = std::filesystem::path(MIRAVO_BINARY_DIR) / "bench-scratch" / "live-refresh";
    platform::VirtualClock clock;
    std::shared_ptr<LorvanApp::LiveMeetingSession> session;

    Fixture() {
        std::filesystem::remove_all(folder);
        LorvanApp::LiveMeetingSetup setup;
        setup.directory = folder;
        setup.meetingID = "m";
        setup.title = "Long call";
        setup.startedAt = clock.absolute().now();
        setup.localUserName = "Me";
        setup.mode = MeetingMode::online;
        LorvanApp::LiveSessionServices services;
        services.post = [](std::function<void()>) {};  // nothing here waits for the main thread
        services.spawn = platform::detachedTask;
        services.timers = &clock.timers();
        services.clock = &clock.absolute();
        services.logFile = [](std::string_view) {};
        // No diarizer is supplied; the speakers come from the ids written into the turns below.
        services.windowDiarizer = [] { return std::shared_ptr<WindowDiarizing>(); };
        services.prepareDiarizer = [] {};
        session = LorvanApp::LiveMeetingSession::create(setup, services);

        const std::vector<std::string> words{"budget", "quarter", "release", "customer", "schedule", "numbers",
                                             "design", "review",  "launch",  "feedback", "roadmap",  "risk"};
        std::vector<TurnRecord> turns;
        // Each pass adds one turn per track, 6,000 in all. Starts are 1.2 s apart, so the call
        // spans about an hour, and since a turn lasts 2.5 s, neighbours on a track overlap.
        for (int i = 0; i < 3000; ++i) {
            std::string text;
            // Twelve words and a step of five have no common factor, so a text holds every word
            // once. Turn 0 begins budget, numbers, roadmap; turn 1 starts seven words on, at
            // review.
            for (int w = 0; w < 12; ++w) text += words[(i * 7 + w * 5) % words.size()] + " ";
            const std::int64_t start = i * 1200;
            turns.push_back({"c" + std::to_string(i), AudioTrack::systemAudio, SpeakerReconciler::name(1 + i % 6),
                             start, start + 2500, text, TurnState::final, AttributionSource::voiceSeparation,
                             std::nullopt});
            // The microphone's turn trails the call's by 300 ms. Three in ten repeat its text, as
            // an echo would, and the rest say something else, so the cross-talk filter meets 900
            // matching and 2,100 differing turns.
            turns.push_back({"m" + std::to_string(i), AudioTrack::microphone, "LOCAL_USER", start + 300, start + 2800,
                             i % 10 < 3 ? text : "yes that works for me", TurnState::final,
                             AttributionSource::localMicrophone, std::nullopt});
        }
        session->database()->upsert(turns);
        std::vector<MeetingStateItem> items;
        // Every item cites a stored call turn: i * 10 runs from c0 to c2990, below the 3,000 that
        // exist.
        for (int i = 0; i < 300; ++i)
            items.push_back({"i" + std::to_string(i),
                             MeetingStateItem::allKinds[i % 5],
                             "Item text number " + std::to_string(i),
                             std::nullopt,
                             {"c" + std::to_string(i * 10)}});
        session->database()->replaceState(items);
        // Labels the same six names the call turns were given by 1 + i % 6, so each of those
        // speakers has one.
        for (int i = 1; i <= 6; ++i)
            session->database()->setLabel("Person " + std::to_string(i), SpeakerReconciler::name(i));
    }
    ~Fixture() {
        // The session goes first because its database lives in the folder removed next.
        session.reset();
        std::filesystem::remove_all(folder);
    }
};

// Built on the first call, which main() makes before the benchmarks run, so filling the database
// is never timed. Both benchmarks then read the same meeting.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The reference: every turn row, as stored, into a vector.
std::vector<TurnRecord> rawTurns() {
    auto& db = fixture().session->database()->db();
    // No filter, order or labels: the cost is reading the rows and building the records, the least
    // that a refresh loading all turns could be compared with.
    return db.query(
        "SELECT id, source, speaker_id, start_ms, end_ms, raw_text, state, attribution, clean_text "
        "FROM transcript_turns",
        {}, [](const SQLRow& r) {
            TurnRecord t;
            t.id = r.text(0);
            t.source = r.text(1) == "systemAudio" ? AudioTrack::systemAudio : AudioTrack::microphone;
            t.speakerID = r.text(2);
            t.startMs = r.integer(3);
            t.endMs = r.integer(4);
            t.rawText = r.text(5);
            t.state = r.text(6) == "final" ? TurnState::final : TurnState::provisional;
            t.attribution = AttributionSource::unknown;
            t.cleanText = r.optionalText(8);
            return t;
        });
}

void BM_RawSelect(benchmark::State& state) {
    // The vector is a temporary, so freeing its 6,000 records is part of each pass.
    for (auto _ : state) benchmark::DoNotOptimize(rawTurns());
}
void BM_Refresh(benchmark::State& state) {
    auto& session = *fixture().session;
    for (auto _ : state) {
        // Called directly, since the fixture's post callback drops whatever it is given.
        session.refresh();
        benchmark::DoNotOptimize(session.turns().data());
    }
}

BENCHMARK(BM_RawSelect)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    // Publishes the state once, so the counts printed below describe the stored meeting.
    fixture().session->refresh();
    // Checks the stored rows before anything is timed; with fewer turns the ratio would describe a
    // smaller meeting than the printed text says.
    if (rawTurns().size() != 6000) throw std::logic_error("the meeting was not stored");
    std::printf("shown %zu of 6000 turns, %zu overview items, %zu speakers\n", fixture().session->turns().size(),
                fixture().session->state().size(), fixture().session->speakers().size());
    const auto seconds = miravo::bench::runAll(argc, argv);
    // The two goals are separate. A refresh of 20 ms against a SELECT of 10 ms has a ratio of
    // 2.00, within the first goal, yet misses the 16 ms of a frame. Times arrive in seconds, hence
    // the factor of 1,000.
    std::printf(
        "live-refresh: %.2f ratio to one raw SELECT of the turn rows (refresh %.2f ms), 6,000 turns, 300 overview "
        "items, labels (goal <= 3, and under 16 ms)\n",
        seconds.at("BM_Refresh") / seconds.at("BM_RawSelect"), seconds.at("BM_Refresh") * 1000);
    return 0;
}
