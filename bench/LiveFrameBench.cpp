// Frame time of the live transcript tab of a two-hour meeting (1,500 turns on two tracks, 20
// dictionary terms, a preview open on each track) while one turn or preview changes per frame, the
// tab following the newest text, against a plain scene with as many cards holding fixed texts.
// Software renderer, offscreen.
#include <QGuiApplication>
#include <QImage>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchReport.h"
#include "LorvanApp/App/QmlModules.h"
#include "LorvanApp/Previews/OffscreenScene.h"
#include "LorvanApp/ViewModels/Live/LiveMeetingViewModel.h"
#include "platform/foundation/VirtualClock.h"

// Pulls the statically linked plugin into the binary so that the import Miravo.Previews in
// BM_PlainCards resolves; the macro has to stand outside any namespace.
Q_IMPORT_QML_PLUGIN(Miravo_PreviewsPlugin)

namespace {

using LorvanApp::LiveMeetingSnapshot;
using LorvanApp::LiveMeetingViewModel;
using LorvanApp::OffscreenScene;
using LorvanCore::AudioTrack;

// With twoHours() starting a turn every 4,800 ms, 1,500 turns come to 7,200 s, the same as the
// elapsed time it sets.
constexpr int turns = 1500;

const char* const sentences[] = {
    "We should look at the numbers from last quarter before we decide anything about the budget.",
    "I agree, and the design review is still open on the onboarding flow.",
    "Can someone send the notes to the product team after this call?",
    "The release is planned for the fourteenth unless the import bug blocks it.",
    "Let me check with Maya and come back to you tomorrow morning.",
};

// Two hours of a call: runs of two to four turns alternating between the microphone and the call.
LiveMeetingSnapshot twoHours() {
    LiveMeetingSnapshot m;
    m.state = LorvanApp::MeetingPhase::recording;
    m.title = "Quarterly planning";
    m.elapsed = 7200;
    m.displayNames = {{"LOCAL_USER", "Ana"}, {"PENDING", "Speaker"}};
    std::int64_t at = 0;
    for (int i = 0; i < turns; ++i) {
        LorvanCore::TurnRecord t;
        t.id = "turn-" + std::to_string(i);
        // Integer division by three gives runs of three: turns 0 to 2 are the microphone's, 3 to 5
        // the call's, 6 to 8 the microphone's again.
        t.source = (i / 3) % 2 ? AudioTrack::systemAudio : AudioTrack::microphone;
        t.speakerID = t.source == AudioTrack::microphone ? "LOCAL_USER" : "PENDING";
        t.startMs = at;
        t.endMs = at + 4000;
        // A turn lasts 4,000 ms and the next starts 4,800 ms after it began, which leaves 800 ms
        // of silence. After the loop this is the end of the meeting, where the previews start.
        at += 4800;
        t.rawText = sentences[i % 5];
        m.liveTurns.push_back(std::move(t));
    }
    // One preview per track, microphone at index 0 and call at index 1. change() picks them by
    // tick % 2, so it needs both to be there.
    m.livePreviews = {{AudioTrack::microphone, at, "and then we"}, {AudioTrack::systemAudio, at + 300, "right so"}};
    return m;
}

LorvanCore::Vocabulary twentyTerms() {
    LorvanCore::Vocabulary v;
    const char* terms[][2] = {{"maya", "Maya"},       {"onboarding", "Onboarding"}, {"q three", "Q3"},
                              {"dun mere", "Dunmere"}, {"ana sol", "Ana Sol"},       {"okr", "OKR"},
                              {"road map", "roadmap"}, {"jira", "Jira"},             {"figma", "Figma"},
                              {"sync up", "sync-up"},  {"kay pee eye", "KPI"},       {"ben", "Ben"},
                              {"lorvan", "Lorvan"},    {"miravo", "Miravo"},         {"sprint", "Sprint"},
                              {"beta", "Beta"},        {"release", "Release"},       {"import", "Import"},
                              {"budget", "Budget"},    {"quarter", "Quarter"}};
    for (const auto& [heard, written] : terms) v.terms.push_back({platform::UUID::random(), heard, written});
    return v;
}

// Carries the number of cards from BM_LiveFrame to BM_PlainCards and to the printed line in
// main(). It is zero until BM_LiveFrame has loaded its scene.
int& paragraphCount() {
    static int count = 0;
    return count;
}

// A preview grows a word, or its segment closes into a turn on that track.
void change(LiveMeetingSnapshot& meeting, int tick) {
    auto& preview = meeting.livePreviews[tick % 2];
    // The pattern repeats every four ticks: 0 grows the microphone's preview, 1 the call's, 2
    // closes the microphone's and 3 the call's. From tick 0, "and then we" becomes "and then we
    // word", and tick 2 stores that as a turn.
    if (tick % 4 < 2) {
        preview.text += " word";
        return;
    }
    // A copy, not a reference: the push_back below can move the vector's storage. Fields not set
    // here keep the previous turn's values.
    auto t = meeting.liveTurns.back();
    // The tick only rises within a run, so ids such as "more-2", "more-3" and "more-6" stay
    // unique, and the prefix keeps them apart from the "turn-" ids.
    t.id = "more-" + std::to_string(tick);
    t.source = preview.source;
    t.startMs = preview.startMs;
    t.rawText = preview.text;
    meeting.liveTurns.push_back(std::move(t));
    preview.startMs += 5000;
    // Starting over with a short text keeps the previews from growing with the length of the run;
    // after the first close they alternate between "so" and "so word".
    preview.text = "so";
}

// The view model's share of a frame: taking the new state and keeping the cards' rows up to date.
void BM_LiveModel(benchmark::State& state) {
    platform::VirtualClock clock;
    // The last callback runs its job at once on the calling thread, so work the model hands to it
    // is finished, and timed, before the call that caused it returns.
    LiveMeetingViewModel model({[](const QString&) {}, clock.timers(), [](std::function<void()> job) { job(); }});
    model.setSettings(false, twentyTerms());
    // Kept across the passes, so the meeting grows by two turns in every four; each new run of the
    // function starts again from 1,500.
    auto meeting = twoHours();
    model.setMeeting(meeting);
    int tick = 0;
    for (auto _ : state) {
        change(meeting, tick++);
        // The whole snapshot is handed over, not just the change, so finding what differs is part
        // of the measured cost.
        model.setMeeting(meeting);
    }
}

void BM_LiveFrame(benchmark::State& state) {
    platform::VirtualClock clock;
    LiveMeetingViewModel model({[](const QString&) {}, clock.timers(), [](std::function<void()> job) { job(); }});
    model.setSettings(false, twentyTerms());
    auto meeting = twoHours();
    model.setMeeting(meeting);
    OffscreenScene scene("import Miravo.Views\nLiveTranscriptTab {}\n",
                         {{"model", QVariant::fromValue(&model)}, {"implicitWidth", 880}, {"implicitHeight", 700}},
                         {.dark = false, .reduceMotion = false});
    // The first picture is taken before timing starts. It keeps the initial load out of the frame
    // figures and stops a scene that failed to load from being timed as a fast one.
    if (scene.grab().isNull() || !scene.problems().isEmpty()) {
        state.SkipWithError("the live transcript did not load");
        return;
    }
    // Read before the first change, so turns added by the loop don't count. A later repetition
    // builds the same meeting and stores the number again.
    paragraphCount() = model.paragraphs()->rowCount();
    int tick = 0;
    for (auto _ : state) {
        change(meeting, tick++);
        model.setMeeting(meeting);
        // Delivers events queued by the new state before the picture is taken, so their cost falls
        // in the same frame as the change.
        QCoreApplication::processEvents();
        const QImage frame = scene.window().grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void BM_PlainCards(benchmark::State& state) {
    // Same size and same theme and motion settings as the live scene, so the two differ in content
    // and not in the number of pixels.
    OffscreenScene scene("import Miravo.Previews\nPlainCardsScene {}\n",
                         {{"cards", paragraphCount()}, {"implicitWidth", 880}, {"implicitHeight", 700}},
                         {.dark = false, .reduceMotion = false});
    if (scene.grab().isNull()) {
        state.SkipWithError("the plain scene did not load");
        return;
    }
    int tick = 0;
    for (auto _ : state) {
        // A new value on each pass, because setting a property to the value it already has would
        // normally notify nobody.
        scene.root()->setProperty("tick", ++tick);
        QCoreApplication::processEvents();
        const QImage frame = scene.window().grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

// The live tab first: the plain scene takes its number of cards.
BENCHMARK(BM_LiveFrame)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_PlainCards)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_LiveModel)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The platform is chosen when the application object is constructed, so the variable has to be
    // set before this line. The object must also exist before runAll() creates any scene.
    QGuiApplication app(argc, argv);
    const auto seconds = miravo::bench::runAll(argc, argv);
    const double live = seconds.at("BM_LiveFrame");
    const double plain = seconds.at("BM_PlainCards");
    const double modelShare = seconds.at("BM_LiveModel");
    std::printf("live transcript frame with one change: %.0f us; plain scene of %d fixed cards: %.0f us\n", live * 1e6,
                paragraphCount(), plain * 1e6);
    std::printf("of which the view model taking the change: %.0f us\n", modelShare * 1e6);
    // A live frame of 6 ms against a plain one of 4 ms prints 1.50, just within the goal. The goal
    // is only printed; the exit status doesn't depend on it.
    std::printf("live-frame: %.2f ratio to a plain scene (goal <= 1.5)\n", live / plain);
    return 0;
}
