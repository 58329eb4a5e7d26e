// From opening a stored three-hour call (2,400 segments, 27,000 words, two three-hour WAV tracks in
// its recording folder) to the first rendered frame of its screen on the transcript tab: the meeting's
// model, its player and the screen's view model made over the library's record, the page made and
// drawn once. Against the same page built from the same controls with the texts the screen gave fixed
// in the scene (its rows still read the paragraphs' list model as they draw), and a plain scene listing
// the same paragraph texts in a list view. Software renderer, offscreen, at the previews' 1100 by 820.
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

#include "BenchReport.h"
#include "FixedScene.h"
#include "SceneItems.h"
#include "ThreeHourMeeting.h"
#include "LorvanApp/App/QmlModules.h"
#include "LorvanApp/Previews/OffscreenScene.h"
#include "LorvanApp/ViewModels/Meetings/MeetingAssistant.h"
#include "LorvanApp/ViewModels/Meetings/RecordedMeetingViewModel.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/TranscriptParagraphs.h"
#include "platform/audio/testing/FakeAudioBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

using namespace LorvanApp;
using miravo::bench::ThreeHourMeeting;

const QVariantMap windowSize{{"implicitWidth", 1100}, {"implicitHeight", 820}};

struct Library {
    platform::testing::ScratchFolder scratch{"meeting-open"};
    platform::UserDefaults defaults{"app.miravo.bench.meeting", scratch.path() / "defaults"};
    LorvanCore::AppSettings settings{defaults, false};
    LorvanCore::TranscriptStore store{scratch.path() / "Transcripts"};
    platform::VirtualClock clock;
    platform::FakeAudioBackend audio;
    std::unique_ptr<MeetingAssistant> assistant;
    QStringList paragraphTexts;

    Library() {
        const auto t = ThreeHourMeeting::write(store.directory(), scratch.path() / "Recordings", false);
        store.reload();
        for (const auto& p : LorvanCore::TranscriptParagraphs::paragraphs(t.segments))
            paragraphTexts.push_back(QString::fromStdString(p.text));
        // The meeting's conversation lives as long as the application; the screen is handed it.
        MeetingAssistant::Environment e;
        e.canAsk = [] { return true; };
        e.endpoints = [] { return LorvanCore::NotesModel::Endpoints{}; };
        e.userName = [] { return std::string("Ana"); };
        e.startJob = [](std::function<void()>) {};
        assistant = std::make_unique<MeetingAssistant>(e, [] { return LorvanCore::MeetingQuestions::Scope{}; });
    }

    // The screen as the library's opened-meeting slot makes it, over the stored record.
    std::unique_ptr<RecordedMeetingViewModel> open() {
        const auto& stored = store.transcripts().at(0);
        RecordedMeeting::Services m;
        m.store = &store;
        m.settings = &settings;
        m.post = [](std::function<void()> job) { job(); };
        m.spawn = [](std::function<void()>) {};
        MeetingPlayer::Services p;
        p.audio = &audio;
        p.timers = &clock.timers();
        p.post = [](std::function<void()> job) { job(); };
        p.recordings = scratch.path() / "Recordings";
        p.playback = scratch.path() / "Playback";
        RecordedMeetingViewModel::Services v;
        v.defaults = &defaults;
        v.timers = &clock.timers();
        v.postToMain = [](std::function<void()> job) { job(); };
        auto screen = std::make_unique<RecordedMeetingViewModel>(std::make_unique<RecordedMeeting>(stored, m),
                                                                 std::make_unique<MeetingPlayer>(stored.transcript, p),
                                                                 v, QStringLiteral("transcript"), false);
        screen->setAssistant(*assistant, {});
        return screen;
    }
};

Library& library() {
    static Library l;
    return l;
}

miravo::bench::SceneItems pageItems, plainItems, fixedItems;

bool openMeeting() {
    auto screen = library().open();
    QVariantMap properties = windowSize;
    properties.insert("screen", QVariant::fromValue(screen.get()));
    return miravo::bench::drawScene("import Miravo.Views\nRecordedMeetingPage {}\n", properties, pageItems);
}

void BM_MeetingOpen(benchmark::State& state) {
    for (auto _ : state) {
        if (!openMeeting()) {
            state.SkipWithError("the recorded meeting page did not load");
            return;
        }
    }
    state.counters["paragraphs"] = double(library().paragraphTexts.size());
}

// The least a list of those paragraphs takes: wrapped plain texts in a list view, made as they scroll in.
const char* plainScene = R"qml(
import QtQuick
Rectangle {
    required property var texts
    color: "#f5f3ef"
    ListView {
        anchors.fill: parent; anchors.margins: 36; spacing: 14
        model: texts
        delegate: Text {
            required property string modelData
            width: ListView.view.width; wrapMode: Text.Wrap; font.pixelSize: 14; lineHeight: 1.3
            text: modelData
        }
    }
}
)qml";

void BM_PlainScene(benchmark::State& state) {
    auto& l = library();
    QVariantMap properties = windowSize;
    properties.insert("texts", l.paragraphTexts);
    for (auto _ : state)
        if (!miravo::bench::drawScene(plainScene, properties, plainItems)) state.SkipWithError("the plain scene did not load");
}

// The page's own source with the values the screen gave written in; the screen, made once, stays behind
// the list's rows, the handlers and the question area.
bool openFixed() {
    static const auto screen = library().open();
    static const miravo::bench::FixedPage fixed = [] {
        QString page = miravo::bench::viewSource(QStringLiteral("Recorded/RecordedMeetingPage.qml"));
        page = miravo::bench::withFixedReads(page, QStringLiteral("page.screen"), *screen);
        return miravo::bench::FixedPage(
            miravo::bench::outsideItsModule(miravo::bench::withFixedReads(page, QStringLiteral("screen"), *screen)));
    }();
    QVariantMap properties = windowSize;
    properties.insert("screen", QVariant::fromValue(screen.get()));
    return miravo::bench::drawScene(fixed.scene(), properties, fixedItems);
}

void BM_SamePageFixedTexts(benchmark::State& state) {
    for (auto _ : state) {
        if (!openFixed()) {
            state.SkipWithError("the fixed page did not load");
            return;
        }
    }
}

BENCHMARK(BM_MeetingOpen)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_SamePageFixedTexts)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_PlainScene)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    library();  // the stored meeting is written before anything is timed
    const auto seconds = miravo::bench::runAll(argc, argv);
    const double open = seconds.at("BM_MeetingOpen");
    const double fixed = seconds.at("BM_SamePageFixedTexts");
    const double plain = seconds.at("BM_PlainScene");
    std::printf("three-hour meeting open on its transcript: %.1f ms; the same page with fixed texts: %.1f ms; plain "
                "list of its %lld paragraph texts: %.1f ms (ratio %.2f, no goal)\n",
                open * 1e3, fixed * 1e3, static_cast<long long>(library().paragraphTexts.size()), plain * 1e3,
                open / plain);
    miravo::bench::printSceneItems(pageItems, open, fixedItems, fixed, "fixed");
    miravo::bench::printSceneItems(pageItems, open, plainItems, plain);
    const double turns = miravo::bench::ratioInTurns(openMeeting, openFixed);
    std::printf("meeting-open: %.2f ratio to the same page built from the same controls with fixed texts, the two "
                "in turn (apart, as in the table: %.2f; goal <= 1.5)\n",
                turns, open / fixed);
    return 0;
}
