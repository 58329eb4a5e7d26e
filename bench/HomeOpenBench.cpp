// From choosing Home to its first rendered frame (the page made over its model and drawn once), with
// 500 dictations over two days, statistics of 400 days in 30 applications and 2,000 stored meetings,
// against the same page built from the same controls (tiles, cards, search field, dictation rows) with
// the texts the model gave fixed in the scene. Also a plain scene of what shows, with plain items, and one
// search keystroke's re-render. Software renderer, offscreen.
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "BenchReport.h"
#include "FixedScene.h"
#include "SceneItems.h"
#include "LorvanApp/App/QmlModules.h"
#include "LorvanApp/Previews/OffscreenScene.h"
#include "LorvanApp/ViewModels/Dictation/AppIconLookup.h"
#include "LorvanApp/ViewModels/Dictation/CopyFeedback.h"
#include "LorvanApp/ViewModels/Dictation/DictationHistoryModel.h"
#include "LorvanApp/ViewModels/Home/HomeDictationList.h"
#include "LorvanApp/ViewModels/Home/HomePageModel.h"
#include "platform/foundation/VirtualClock.h"

namespace {

using namespace std::chrono_literals;
using LorvanApp::OffscreenScene;

// 15:00 UTC on April 5, 2024. The clock starts here and the dates of the records and meetings
// count back from it, so which rows fall under which day does not depend on when the benchmark
// runs.
const std::chrono::system_clock::time_point now{std::chrono::sys_days{std::chrono::year{2024} / 4 / 5} + 15h};

// The models behind the page and the data they show. Members are built in the order they stand,
// and that order matters: feedback takes timers from the clock, history takes feedback and icons,
// and home takes history, the clock and the calendar. The callbacks of home capture this, so a
// Library has to stay at the address where it was built.
struct Library {
    platform::VirtualClock clock{now};
    platform::Calendar calendar{"UTC"};
    // The first callback drops the text it is given, and the last runs its job at once on the
    // calling thread, so no job passed to it waits for an event loop or another thread.
    LorvanApp::CopyFeedback feedback{[](const QString&) {}, clock.timers(), [](std::function<void()> job) { job(); }};
    LorvanApp::AppIconLookup icons{{}};
    // Locale and time zone are spelled out so that the dates and times of the rows do not follow
    // the settings of the machine.
    LorvanApp::DictationHistoryModel history{
        feedback, icons,
        {platform::DateFormat(platform::DateFormat::Style::none, platform::DateFormat::Style::shortStyle, "en_US", "UTC"),
         platform::DateFormat(platform::DateFormat::Style::full, platform::DateFormat::Style::shortStyle, "en_US", "UTC")},
        [](const platform::UUID&) {}};
    LorvanCore::DictationStats stats;
    std::vector<LorvanCore::StoredTranscript> meetings;
    // These callbacks exist before the constructor body has filled stats and meetings. They return
    // references to the members, so a call made later sees the filled data, and asking for the
    // 2,000 meetings does not itself copy them.
    LorvanApp::HomePageModel home{history,
                                  {[this]() -> const LorvanCore::DictationStats& { return stats; },
                                   [this]() -> const std::vector<LorvanCore::StoredTranscript>& { return meetings; },
                                   [] { return std::string("Tove Maren"); }},
                                  clock.absolute(),
                                  calendar,
                                  LorvanApp::HomePageModel::Formats::forLocale("en_US", "UTC")};

    Library() {
        const char* apps[30];
        static std::vector<std::string> names;
        for (int a = 0; a < 30; ++a) names.push_back("App " + std::to_string(a));
        // The pointers are taken in a second loop, once names has stopped growing: a push_back
        // that reallocates moves the strings, and a pointer to the characters of a short one would
        // be left dangling.
        for (int a = 0; a < 30; ++a) apps[a] = names[a].c_str();
        // 400 days of 30 applications make 12,000 records of ten words each, one record per
        // application and day.
        for (int day = 0; day < 400; ++day)
            for (int a = 0; a < 30; ++a) {
                LorvanCore::DictationRecord r;
                r.id = platform::UUID::random();
                // The extra hour puts each record at 14:00 UTC of its day. Day 0 is then an hour
                // before the clock's start, still today and not in the future.
                r.date = now - std::chrono::hours(24 * day + 1);
                r.text = "one two three four five six seven eight nine ten";
                r.targetApp = apps[a];
                r.latencyMs = 800;
                stats.add(r, calendar);
            }
        std::vector<LorvanCore::DictationRecord> records;
        // Newest first, five minutes apart. The last, i = 499, lies 2,495 minutes back, at 21:25
        // on April 3, so the rows touch three calendar days in UTC: 181 on April 5 (down to
        // midnight exactly), 288 on April 4 and 31 on April 3.
        for (int i = 0; i < 500; ++i) {
            LorvanCore::DictationRecord r;
            r.id = platform::UUID::random();
            r.date = now - std::chrono::minutes(5 * i);  // 500 over the last day and a half
            // The number at the end makes each text different, which is what lets the query in
            // BM_SearchKeystroke pick out a few of them.
            r.text = "Send the revised budget to Ben by Thursday and loop in Ana about the numbers " +
                     std::to_string(i) + ".";
            r.targetApp = apps[i % 30];
            r.latencyMs = 700;
            records.push_back(std::move(r));
        }
        history.setRecords(records);
        for (int i = 0; i < 2000; ++i) {
            LorvanCore::MeetingTranscript t;
            t.id = "m" + std::to_string(i);
            t.title = "Weekly sync " + std::to_string(i);
            // One meeting every three hours, newest first. The newest starts at 13:00, the time
            // the rows of the plain scene carry, and the oldest 5,999 hours back, about 250 days.
            t.startedAt = now - std::chrono::hours(3 * i + 2);
            t.duration = 1800;
            // Two segments with different speakers, and 1,800 s above, correspond to the "2
            // speakers" and "30 min" written into the plain scene.
            t.segments = {{0, 10, "…", "Ana", LorvanCore::AttributionSource::voiceSeparation},
                          {10, 20, "…", "Ben", LorvanCore::AttributionSource::voiceSeparation}};
            // Both paths dereference t.id, so it has to be set before this line.
            meetings.emplace_back(t, "/m/" + *t.id + ".md", "/m/" + *t.id + ".json");
        }
        home.setShortcut("Right Alt");
    }
};

// Item counts of the three scenes, kept here because a benchmark function has no return value to
// pass them to main. Each draw overwrites the counts of the one before, so main sees those of the
// latest draw.
miravo::bench::SceneItems pageItems, plainItems, fixedItems;

Library& library() {
    // Built on first use, which comes after main has made the QGuiApplication; an object at
    // namespace scope would be built before it. The benchmarks share this one instance and its
    // state, so what one of them changes in the model is there for the next.
    static Library l;
    return l;
}

// Draws the real page once over the shared model and returns false when no frame came out. The
// scene is new on each call while the model stays, and startAfresh counts as part of the measured
// opening. Both BM_HomeOpen and the rounds in turn at the end of main go through here.
bool openHome() {
    auto& l = library();
    l.home.startAfresh();
    return miravo::bench::drawScene("import Miravo.Views\nHomePage {}\n", {{"model", QVariant::fromValue(&l.home)}},
                                    pageItems);
}

void BM_HomeOpen(benchmark::State& state) {
    for (auto _ : state) {
        if (!openHome()) {
            // The return is needed: SkipWithError marks the run as failed but does not leave a
            // range-based loop by itself.
            state.SkipWithError("the home page did not load");
            return;
        }
    }
}

// What a user sees on opening Home at 860 by 720: the greeting, three tiles, four meeting rows beside the
// week, the header and the first rows of today, as plain items with fixed texts.
const char* plainScene = R"qml(
import QtQuick
Rectangle {
    implicitWidth: 860; implicitHeight: 720; color: "#f5f3ef"
    Flickable {
        anchors.fill: parent; contentHeight: column.height
        Column {
            id: column; x: 36; y: 30; width: 788; spacing: 26
            Column { Text { text: "Good afternoon, Tove."; font.pixelSize: 28; font.bold: true }
                     Text { text: "Ready to capture your thoughts?"; font.pixelSize: 13 } }
            Row { spacing: 12
                Repeater { model: ["Dictate", "Record meeting", "Meetings"]
                    Rectangle { required property string modelData; width: 254; height: 112; radius: 16
                        border.color: "#e4e1db"
                        Rectangle { x: 16; y: 16; width: 32; height: 32; radius: 9; color: "#ece8f9" }
                        Column { x: 16; y: 70; Text { text: modelData; font.pixelSize: 14; font.bold: true }
                                 Text { text: "In this room"; font.pixelSize: 12 } } } } }
            Row { spacing: 14
                Rectangle { width: 524; height: 256; radius: 16; border.color: "#e4e1db"
                    Column { x: 18; y: 16; spacing: 12
                        Text { text: "Recent meetings"; font.pixelSize: 15; font.bold: true }
                        Repeater { model: 4
                            Row { spacing: 12
                                Rectangle { width: 34; height: 34; radius: 9; color: "#ece8f9" }
                                Column { Text { text: "Weekly sync"; font.pixelSize: 13 }
                                         Text { text: "Apr 5, 1:00 PM · 2 speakers · 30 min"; font.pixelSize: 12 } } } } } }
                Rectangle { width: 250; height: 256; radius: 16; border.color: "#e4e1db"
                    Column { x: 18; y: 18; spacing: 8
                        Text { text: "This week"; font.pixelSize: 15; font.bold: true }
                        Row { spacing: 5; Repeater { model: 7; Rectangle { width: 16; height: 30; radius: 3; color: "#c9bfe6" } } }
                        Text { text: "2,100"; font.pixelSize: 26; font.bold: true }
                        Text { text: "Words dictated"; font.pixelSize: 12 }
                        Text { text: "52m  ·  210"; font.pixelSize: 16 } } } }
            Item { width: 788; height: 30
                Text { text: "Recent dictations"; font.pixelSize: 15; font.bold: true }
                Rectangle { x: 588; width: 200; height: 30; radius: 8; color: "#e9e6e0"
                    Text { x: 30; y: 7; text: "Search dictations"; font.pixelSize: 13 } } }
            Text { text: "Today"; font.pixelSize: 12; font.bold: true }
            Rectangle { width: 788; height: 3 * 70; radius: 16; border.color: "#e4e1db"
                Column { Repeater { model: 3
                    Item { width: 788; height: 70
                        Text { x: 18; y: 14; text: "Send the revised budget to Ben by Thursday."; font.pixelSize: 13 }
                        Text { x: 18; y: 40; text: "App 3   3:00 PM   14 words"; font.pixelSize: 11 }
                        Text { x: 730; y: 40; text: "Copy"; font.pixelSize: 11 } } } } }
        }
    }
}
)qml";

// The page as it opens, its model's texts written into the scene: what remains of the page's cost once
// the model is out of it.
QString fixedPage() {
    auto& l = library();
    // The same call openHome makes before it draws, so the texts are read from a model brought to
    // the same starting point.
    l.home.startAfresh();
    // Going through JSON escapes quotes and backslashes in the texts, so each value can stand as
    // an expression in the QML source below.
    const auto json = miravo::bench::jsLiteral;
    auto* rows = l.home.rows();
    const auto roles = rows->roleNames();
    // roleNames maps numbers to names, so this searches it backwards. A name the model does not
    // have would give 0, which is Qt::DisplayRole, and no error.
    const auto role = [&](const char* name) { return roles.key(name); };
    QVariantList shown;
    // A ListView builds delegates for the rows in or near its view, so the whole history is not
    // needed. At the 70 px a row has in the plain scene, 20 rows make 1,400 px, nearly twice the
    // height of the page. The min keeps a shorter list from being read past its end.
    for (int i = 0; i < std::min(rows->rowCount(), 20); ++i) {
        const auto index = rows->index(i);
        // The keys are the names the delegate below reads, such as slot.modelData.entry. An array
        // model offers its elements only as modelData, so the roles have to travel as fields of
        // one object.
        shown.push_back(QVariantMap{{"entry", rows->data(index, role("entry"))},
                                    {"day", rows->data(index, role("day"))},
                                    {"first", rows->data(index, role("first"))},
                                    {"last", rows->data(index, role("last"))}});
    }
    // 860 is the implicitWidth of both scenes written out in this file. The width comes from the
    // model's own function so that the columns get the size the model would give them; a change of
    // one 860 has to reach the other.
    const double width = LorvanApp::HomePageModel::contentWidth(860);
    // The seven arguments at the end fill %1 to %7 by position: labels, content width, rows,
    // greeting, tiles, meetings, week. They are passed in one arg call, which replaces all places
    // in a single pass. With chained calls, a text that itself contained something like "%2" would
    // be filled in by the next call.
    return QStringLiteral(R"qml(
import QtQuick
import QtQuick.Controls.Basic as Basic
import Miravo.Design
import Miravo.Views
Rectangle {
    id: page
    required property var history
    readonly property var labels: %1
    readonly property real contentWidth: %2
    readonly property real contentX: (list.width - contentWidth) / 2
    implicitWidth: 860; implicitHeight: 720
    color: Theme.canvas
    ListView {
        id: list
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Basic.ScrollBar.vertical: Basic.ScrollBar { policy: Basic.ScrollBar.AsNeeded }
        model: %3
        header: Item {
            width: list.width
            implicitHeight: column.implicitHeight + 56
            Column {
                id: column; x: page.contentX; y: 30; width: page.contentWidth; spacing: 26
                Column { width: parent.width; topPadding: 4; spacing: 4
                    Text { width: parent.width; text: %4; textFormat: Text.PlainText; elide: Text.ElideRight
                           font.pixelSize: 28; font.weight: Font.Bold; font.letterSpacing: -0.3; color: Theme.ink }
                    StateText { text: page.labels.subtitle; font.pixelSize: 13; color: Theme.muted } }
                Grid { id: tiles; width: parent.width; columns: 3; columnSpacing: 12; rowSpacing: 8
                    Repeater { model: %5
                        HomeTile { required property var modelData; tile: modelData; labels: page.labels
                                   width: (tiles.width - 24) / 3 } } }
                Grid { id: cards; width: parent.width; columns: 2; columnSpacing: 14; rowSpacing: 14
                    MeetingsCard { id: meetingsCard; width: cards.width - 264; meetings: %6; labels: page.labels
                                   height: Math.max(implicitHeight, week.implicitHeight) }
                    WeekCard { id: week; width: 250; week: %7; labels: page.labels
                               height: Math.max(implicitHeight, meetingsCard.implicitHeight) } }
                Item { id: header; width: parent.width
                    implicitHeight: 4 + Math.max(title.implicitHeight, search.implicitHeight)
                    Text { id: title; y: 4 + (header.implicitHeight - 4 - height) / 2; text: page.labels.recentDictations
                           font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.ink }
                    SearchField { id: search; x: header.width - width; y: 4 + (header.implicitHeight - 4 - height) / 2
                                  width: 200; placeholder: page.labels.search; text: "" } }
            }
        }
        delegate: Item {
            id: slot
            required property var modelData
            width: list.width
            height: (day.visible ? day.height : 0) + row.height + (modelData.last ? 18 : 0)
            Item { id: day; visible: slot.modelData.first; width: list.width; height: dayLabel.implicitHeight + 8
                Text { id: dayLabel; x: page.contentX; leftPadding: 4; text: slot.modelData.day; font.pixelSize: 12
                       font.weight: Font.DemiBold; color: Theme.muted } }
            CardSlice { x: page.contentX; y: row.y; width: page.contentWidth; height: row.height; radius: 16
                        first: slot.modelData.first; last: slot.modelData.last }
            DictationRow { id: row; x: page.contentX; y: day.visible ? day.height : 0; width: page.contentWidth
                           entry: slot.modelData.entry; history: page.history
                Rectangle { visible: !slot.modelData.first; x: 18; width: parent.width - 36; height: 1; color: Theme.stroke } }
        }
    }
}
)qml")
        .arg(json(l.home.labels()), QString::number(width), json(shown), json(l.home.greeting()), json(l.home.tiles()),
             json(l.home.meetings()), json(l.home.week()));
}

bool openFixed() {
    // The static reads the model and writes the page to its folder once, on the first call. Later
    // calls only load that file into a new scene, and later changes of the model no longer reach
    // its texts.
    static const miravo::bench::FixedPage fixed(fixedPage());
    // history is passed as a live object because DictationRow takes the object itself, which a
    // literal in the source cannot hold.
    return miravo::bench::drawScene(fixed.scene(), {{"history", QVariant::fromValue(&library().history)}}, fixedItems);
}

// The same loop as BM_HomeOpen around the other page, so the difference of the two times comes
// from the pages and not from the way they are measured.
void BM_SamePageFixedTexts(benchmark::State& state) {
    for (auto _ : state) {
        if (!openFixed()) {
            state.SkipWithError("the fixed page did not load");
            return;
        }
    }
}

// No model and no controls of the application, only Qt Quick's basic items. It shows what a page
// of roughly this content costs at the least, and has no goal of its own.
void BM_PlainScene(benchmark::State& state) {
    for (auto _ : state)
        if (!miravo::bench::drawScene(plainScene, {}, plainItems)) state.SkipWithError("the plain scene did not load");
}

// One keystroke in the search field: the list narrowed to what holds "budget 4" and drawn, then widened again.
void BM_SearchKeystroke(benchmark::State& state) {
    // The scene is built once, ahead of the loop, so the time covers only the change of the query
    // and the redraw.
    auto& l = library();
    l.home.startAfresh();
    OffscreenScene scene("import Miravo.Views\nHomePage {}\n", {{"model", QVariant::fromValue(&l.home)}},
                         {.dark = false, .reduceMotion = true});
    // This first grab keeps the cost of the first frame out of the loop, and also shows whether
    // the page loaded at all.
    if (scene.grab().isNull()) {
        state.SkipWithError("the home page did not load");
        return;
    }
    bool narrow = false;
    for (auto _ : state) {
        // Odd iterations narrow the list and even ones widen it again, so the query really changes
        // each time. The reported time is an average over both directions.
        narrow = !narrow;
        // Of the 500 texts, 11 contain this string: the one numbered 42 and those numbered 420 to
        // 429. The empty query brings back the full list.
        l.home.setQuery(narrow ? "budget to Ben by Thursday and loop in Ana about the numbers 42" : "");
        // grabWindow renders before it returns. Without it the loop would time setQuery alone and
        // leave the drawing out.
        const QImage frame = scene.window().grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

// Each of three repetitions runs for at least 0.5 s, and the added "min" statistic takes the
// fastest, since other load on the machine tends to add time rather than take it away.
BENCHMARK(BM_HomeOpen)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_SamePageFixedTexts)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_PlainScene)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_SearchKeystroke)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The constructor reads QT_QPA_PLATFORM, so the variable has to be set before this line, and
    // the application has to exist before a benchmark builds its first scene.
    QGuiApplication app(argc, argv);
    const auto seconds = miravo::bench::runAll(argc, argv);
    // The keys are the names of the benchmark functions, so renaming one of them means changing
    // the string here and in the printf below.
    const double home = seconds.at("BM_HomeOpen");
    const double plain = seconds.at("BM_PlainScene");
    const double fixed = seconds.at("BM_SamePageFixedTexts");
    std::printf("home open: %.1f ms; the same page with fixed texts: %.1f ms; plain scene of what shows: %.1f ms "
                "(ratio %.2f, no goal); one search keystroke: %.1f ms\n",
                home * 1e3, fixed * 1e3, plain * 1e3, home / plain, seconds.at("BM_SearchKeystroke") * 1e3);
    // The ratio speaks for the model only while both pages build about the same items, so the
    // counts of both go out beside their times.
    miravo::bench::printSceneItems(pageItems, home, fixedItems, fixed, "fixed");
    // By default ten rounds draw the two pages alternately, and the fastest CPU time of one is
    // divided by that of the other: 60 ms against 50 ms gives 1.20. After the benchmarks above
    // have run, the library and the fixed page's file already exist, so neither is charged to a
    // round.
    const double turns = miravo::bench::ratioInTurns(openHome, openFixed);
    std::printf("home-open: %.2f ratio to the same page built from the same controls with fixed texts, the two in "
                "turn (apart, as in the table: %.2f; goal <= 1.5)\n",
                turns, home / fixed);
    return 0;
}
