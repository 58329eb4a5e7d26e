#pragma once
// What the in-process window tests on the test session share: Qt usable under the build's sanitizer, one
// application for the test program, and waiting in Qt's event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace LorvanApp::testing {

#ifdef __SANITIZE_THREAD__
inline constexpr bool qtUsable = false;
#else
inline constexpr bool qtUsable = true;
#endif

// Waits in Qt's event loop until the condition holds; false when the time-out passes first.
inline bool processUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // A long event (a window's first frame on a loaded machine) can use up the time while what
            // it leads to waits in the queue behind it: that gets one last look.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Sends keys or clicks through xdotool, then lets the window take them in.
inline void xdotool(const std::string& arguments) {
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
    processUntil([] { return false; }, std::chrono::milliseconds(150));
}

// Shows the window and waits until the window manager has given it the keyboard.
inline void showActive(QWindow& window) {
    window.show();
    window.requestActivate();
    // The first frame compiles the window's shaders on the software renderer: seconds under load.
    ASSERT_TRUE(processUntil([&] { return window.isExposed() && window.isActive(); }, std::chrono::seconds(60)))
        << "exposed " << window.isExposed() << ", active " << window.isActive();
}

// Shows a page from the application's QML module in an active 1000 × 760 window, its view model given
// as the page's initial properties.
inline void showPage(std::unique_ptr<QQuickView>& view, const QString& page, const QVariantMap& properties) {
    view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view->setInitialProperties(properties);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Miravo/") + page));
    ASSERT_EQ(view->status(), QQuickView::Ready);
    view->resize(1000, 760);
    showActive(*view);
}

// The program's one application, made on the test session only.
inline void startSessionApp(const char* program) {
    if (!std::getenv("MIRAVO_TEST_SESSION") || !qtUsable || qApp) return;
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(program), nullptr};
    new QGuiApplication(argc, argv);
}

}  // namespace LorvanApp::testing
