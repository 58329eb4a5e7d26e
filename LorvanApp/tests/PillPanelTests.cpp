#include <QGuiApplication>
#include <QQuickItem>
#include <QQmlEngine>
#include <QScreen>

#include <gtest/gtest.h>

#include "LorvanApp/Controllers/HUDWindowController.h"
#include "LorvanApp/ViewModels/Dictation/DictationPillModel.h"
#include "LorvanApp/ViewModels/Dictation/PillPlacement.h"

namespace {

using LorvanApp::pillWindowOrigin;
using LorvanApp::ScreenArea;

TEST(PillPlacement, BottomCentreOfTheScreenUnderThePointer) {
    // Two screens side by side; the second has a panel at its bottom.
    const std::vector<ScreenArea> screens{
        {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)},
        {QRect(1920, 0, 1280, 800), QRect(1920, 0, 1280, 760)},
    };
    const QSize size(300, 112);  // a 48-high pill in its 32-point margins
    struct Case {
        const char* what;
        QPoint pointer;
        std::optional<std::size_t> primary;
        std::optional<QPoint> origin;
    };
    const Case cases[] = {
        // x = 960 - 150; the window's bottom at 1080 - 14 + 32, so the pill's bottom is 14 above the edge.
        {"pointer on the first screen", {100, 100}, 0, QPoint(810, 1080 - 14 + 32 - 112)},
        {"pointer on the second screen", {2000, 500}, 0, QPoint(1920 + 640 - 150, 760 - 14 + 32 - 112)},
        {"pointer off every screen: the primary", {-50, -50}, 1, QPoint(1920 + 640 - 150, 760 - 14 + 32 - 112)},
        {"no screen at all", {-50, -50}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pillWindowOrigin(screens, c.primary, c.pointer, size), c.origin) << c.what;
    EXPECT_EQ(pillWindowOrigin(screens, 0, {100, 100}, QSize(0, 112)), std::nullopt);
    EXPECT_EQ(pillWindowOrigin({}, std::nullopt, {0, 0}, size), std::nullopt);
}

TEST(PillPanel, IsBuiltOnceShownAtTheBottomCentreAndHidden) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    LorvanApp::DictationPillModel model;
    model.setStatus(LorvanApp::DictationPillModel::Status::Recording);
    LorvanApp::HUDWindowController panel(engine, model);
    panel.reposition();  // no panel yet: nothing happens
    EXPECT_EQ(panel.window(), nullptr);

    panel.show();
    QQuickWindow* window = panel.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_NEAR(window->x() + window->width() / 2.0, area.center().x() + 0.5, 1.0);
    EXPECT_EQ(window->y() + window->height(), area.bottom() + 1 - 14 + 32);

    panel.hide();
    EXPECT_FALSE(window->isVisible());
    panel.show();
    EXPECT_EQ(panel.window(), window);  // reused, never rebuilt
    EXPECT_TRUE(window->isVisible());
    panel.hide();
}

TEST(PillPanel, WithoutACompositorLosesItsShadowMarginAndTakesThePillsShape) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    LorvanApp::DictationPillModel model;
    model.setStatus(LorvanApp::DictationPillModel::Status::Recording);
    bool composited = false;
    LorvanApp::HUDWindowController panel(engine, model, [&] { return composited; });
    panel.show();
    QQuickWindow* window = panel.window();
    ASSERT_NE(window, nullptr);
    auto* pill = window->findChild<QQuickItem*>(QStringLiteral("pill"));
    auto* shadow = window->findChild<QQuickItem*>(QStringLiteral("pillShadow"));
    ASSERT_NE(pill, nullptr);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(window->size(), pill->size().toSize());
    EXPECT_FALSE(shadow->isVisible());
    // The pill itself sits 14 above the available area, as with a compositor.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->y() + window->height(), area.bottom() + 1 - 14);
    // The shape is the capsule: its middle and the middle of its ends, not the corners.
    const QRegion mask = window->mask();
    const int w = window->width(), h = window->height();
    EXPECT_TRUE(mask.contains(QPoint(w / 2, h / 2)));
    EXPECT_TRUE(mask.contains(QPoint(2, h / 2)));
    EXPECT_TRUE(mask.contains(QPoint(w - 3, h / 2)));
    EXPECT_FALSE(mask.contains(QPoint(1, 1)));
    EXPECT_FALSE(mask.contains(QPoint(w - 2, h - 2)));
    // A longer text widens the pill: the shape follows.
    const int narrow = window->width();
    model.setStatus(LorvanApp::DictationPillModel::Status::Notice,
                    QStringLiteral("The microphone could not be opened; check that it is plugged in"));
    QCoreApplication::processEvents();
    ASSERT_GT(window->width(), narrow);
    EXPECT_TRUE(window->mask().contains(QPoint(window->width() - 3, window->height() / 2)));
    panel.hide();

    // A compositor started since: the next show brings margin and shadow back and drops the shape.
    composited = true;
    panel.show();
    EXPECT_EQ(window->width(), pill->width() + 2 * LorvanApp::pillWindowMargin);
    EXPECT_TRUE(shadow->isVisible());
    EXPECT_TRUE(window->mask().isEmpty());
    panel.hide();
}

}  // namespace
