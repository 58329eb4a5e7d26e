// The live meeting page in a real window on the test session's X server, under its window manager, over
// a long meeting fed to its view model as the meeting controller's state: xdotool's wheel scrolls the
// transcript away from its end, its pointer clicks "Jump to latest" and its keyboard presses Ctrl+..
// Grabs of each state are left in build/<preset>/session-grabs/live-transcript-*.png.
#include <gtest/gtest.h>

#include "LorvanApp/tests/QtSessionApp.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "LorvanApp/App/QmlModules.h"
#include "LorvanApp/ViewModels/Live/LiveMeetingViewModel.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace LorvanApp;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using LorvanApp::testing::processUntil;
using LorvanApp::testing::qtUsable;
using LorvanApp::testing::showActive;
using LorvanApp::testing::startSessionApp;
using LorvanApp::testing::xdotool;
using LorvanCore::AudioTrack;

const fs::path grabs = fs::path(MIRAVO_BINARY_DIR) / "session-grabs";

LorvanCore::TurnRecord turn(int i) {
    LorvanCore::TurnRecord t;
    t.id = "turn-" + std::to_string(i);
    // Runs of two turns, the microphone and the call taking turns.
    t.source = (i / 2) % 2 ? AudioTrack::systemAudio : AudioTrack::microphone;
    t.speakerID = t.source == AudioTrack::microphone ? "LOCAL_USER" : "PENDING";
    t.startMs = i * 6000;
    t.endMs = t.startMs + 5000;
    t.rawText = "Point " + std::to_string(i) + " of the meeting, said at some length so that it wraps in the card.";
    return t;
}

class LiveTranscriptSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startSessionApp("LorvanAppLiveTranscriptSessionTests"); }
    void SetUp() override {
        if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
        if (!qtUsable) GTEST_SKIP() << "Qt under ThreadSanitizer";
        if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
        fs::create_directories(grabs);
        meeting.state = MeetingPhase::recording;
        meeting.title = "Quarterly planning";
        meeting.elapsed = 245;
        meeting.displayNames = {{"LOCAL_USER", "Ana"}, {"PENDING", "Speaker"}};
        for (int i = 0; i < 40; ++i) meeting.liveTurns.push_back(turn(i));
        model.setStopHandler([this] { ++stops; });
        model.setMeeting(meeting);
    }

    void show() {
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setInitialProperties({{"model", QVariant::fromValue(&model)}});
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Miravo/Views/Live/LiveMeetingPage.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready);
        view.resize(900, 640);
        ASSERT_NO_FATAL_FAILURE(showActive(view));
        list = find("liveTranscript");
        jump = find("jumpToLatest");
        ASSERT_TRUE(list && jump);
    }
    static QQuickItem* named(QQuickItem* item, const QString& name) {
        if (item->objectName() == name) return item;
        for (auto* child : item->childItems())
            if (auto* found = named(child, name)) return found;
        return nullptr;
    }
    QQuickItem* find(const char* name) {
        QQuickItem* found = nullptr;
        processUntil([&] { return (found = named(view.rootObject(), name)) != nullptr; });
        return found;
    }
    // How far the end of the transcript lies below the visible bottom.
    double belowEnd() const {
        return list->property("originY").toDouble() + list->property("contentHeight").toDouble() -
               list->property("contentY").toDouble() - list->height();
    }
    bool atEnd() const { return belowEnd() < 1; }
    void grab(const std::string& name) {
        processUntil([] { return false; }, 300ms);
        view.grabWindow().save(QString::fromStdString((grabs / ("live-transcript-" + name + ".png")).string()));
    }
    void addTurn() {
        meeting.liveTurns.push_back(turn(static_cast<int>(meeting.liveTurns.size())));
        model.setMeeting(meeting);
    }
    std::string window() const { return std::to_string(view.winId()); }

    platform::VirtualClock clock;
    LiveMeetingViewModel model{{[](const QString&) {}, clock.timers(), [](std::function<void()> job) { job(); }}};
    LiveMeetingSnapshot meeting;
    int stops = 0;
    QQuickView view;
    QQuickItem* list = nullptr;
    QQuickItem* jump = nullptr;
};

TEST_F(LiveTranscriptSession, TheTranscriptFollowsUntilScrolledAwayAndJumpsBackToTheNewest) {
    ASSERT_NO_FATAL_FAILURE(show());
    // Shown anew, the page opens on the newest text and follows it.
    ASSERT_TRUE(processUntil([&] { return atEnd(); })) << belowEnd();
    EXPECT_FALSE(jump->isVisible());
    addTurn();
    EXPECT_TRUE(processUntil([&] { return atEnd(); })) << belowEnd();
    grab("following");

    // The wheel takes the view up: it stops following, new turns leave it where it is, and the
    // button to jump back shows.
    const auto centre = list->mapToScene({list->width() / 2, list->height() / 2}).toPoint();
    xdotool("mousemove --window " + window() + " " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
    for (int i = 0; i < 8; ++i) xdotool("click 4");
    ASSERT_TRUE(processUntil([&] { return jump->isVisible() && jump->opacity() > 0.99; })) << belowEnd();
    EXPECT_GT(belowEnd(), 60);
    // The wheel's flick comes to rest before the next turn arrives.
    ASSERT_TRUE(processUntil([&] { return !list->property("moving").toBool(); }));
    processUntil([] { return false; }, 300ms);
    const double contentY = list->property("contentY").toDouble();
    addTurn();
    processUntil([] { return false; }, 300ms);
    EXPECT_EQ(list->property("contentY").toDouble(), contentY);
    EXPECT_TRUE(jump->isVisible());
    grab("scrolled-up");

    // "Jump to latest" brings the newest text back and the page follows again.
    const auto button = jump->mapToScene({jump->width() / 2, jump->height() / 2}).toPoint();
    xdotool("mousemove --window " + window() + " " + std::to_string(button.x()) + " " + std::to_string(button.y()) +
            " click 1");
    ASSERT_TRUE(processUntil([&] { return atEnd() && !jump->isVisible(); })) << belowEnd();
    addTurn();
    EXPECT_TRUE(processUntil([&] { return atEnd(); })) << belowEnd();
    grab("jumped-back");

    // Ctrl+. stops the meeting while it records; then the page shows the processing.
    xdotool("key ctrl+period");
    ASSERT_TRUE(processUntil([&] { return stops == 1; }));
    meeting.state = MeetingPhase::processing;
    meeting.stateText = "Saving recording\u2026";
    meeting.progress = LiveMeetingSnapshot::Progress{"Getting every word down\u2026", 1, 3};
    model.setMeeting(meeting);
    grab("processing");
    xdotool("key ctrl+period");
    EXPECT_EQ(stops, 1);  // no stop outside the recording
}

}  // namespace
