#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "LorvanApp/Design/Appearance.h"
#include "LorvanApp/tests/QtSessionApp.h"

namespace idle_frames {
namespace {

using LorvanApp::testing::processUntil;
using namespace std::chrono_literals;

// The frames the window draws in `span`.
int framesIn(QQuickWindow& window, std::chrono::milliseconds span) {
    int frames = 0;
    const auto counting = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    processUntil([] { return false; }, span);
    QObject::disconnect(counting);
    return frames;
}

// Every recorded meeting's page holds the notes-writing placeholders, hidden once the notes exist. Their
// shimmer must not keep the window drawing while they are hidden, and must move while they are shown.
TEST(IdleFrames, HiddenNotesPlaceholdersDrawNothingAndShownOnesShimmer) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The shimmer stands still with reduce motion, which the test machine's desktop may ask for.
    auto* appearance = LorvanApp::Appearance::of(engine);
    ASSERT_NE(appearance, nullptr);
    appearance->setReduceMotionOverride(false);

    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Miravo.Views
Window {
    width: 480; height: 360; visible: true
    property bool writing: false
    Column {
        visible: writing
        MeetingProgressCard { width: 440; step: "Writing the summary" }
        SkeletonNotes { width: 440; sections: 2 }
    }
}
)",
                      QUrl(QStringLiteral("idle.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> object(component.create());
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_NE(window, nullptr);
    int first = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++first; });
    ASSERT_TRUE(processUntil([&] { return first > 0; }, 60s));

    EXPECT_LE(framesIn(*window, 1s), 2) << "hidden placeholders keep the window drawing";
    window->setProperty("writing", true);
    EXPECT_GE(framesIn(*window, 1s), 8) << "shown placeholders do not shimmer";
    appearance->setReduceMotionOverride(QVariant());
}

}  // namespace
}  // namespace idle_frames
