#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

#include "LorvanApp/Controllers/SettledLayout.h"
#include "LorvanApp/tests/QtSessionApp.h"
#include "LorvanApp/ViewModels/Shell/TrayViewModel.h"

namespace tray_popup {
namespace {

using LorvanApp::testing::processUntil;

// The tray's window follows its content's height. Content that grew while it was hidden (here two
// permissions lost, each a problem row) is measured before it opens, so it is mapped at its new height.
TEST(TrayPopup, OpensAtTheHeightOfWhatItShowsNow) {
    LorvanApp::TrayViewModel model({});
    model.setPermissions({true, true, false});
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import Miravo.Views\nTrayPopup {}\n", QUrl());
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> object(component.createWithInitialProperties({{"viewModel", QVariant::fromValue(&model)}}));
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_NE(window, nullptr);
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    window->show();
    ASSERT_TRUE(processUntil([&] { return frames > 0; }));
    const int granted = window->height();
    window->hide();

    model.setPermissions({false, false, false});
    QCoreApplication::processEvents();
    EXPECT_EQ(window->height(), granted) << "a hidden window is not laid out";
    LorvanApp::settleLayout(*window);
    const int missing = window->height();
    EXPECT_GT(missing, granted);

    // What the first frame lays out agrees with the size measured before it.
    frames = 0;
    window->show();
    ASSERT_TRUE(processUntil([&] { return frames > 0; }));
    EXPECT_EQ(window->height(), missing);
}

}  // namespace
}  // namespace tray_popup
