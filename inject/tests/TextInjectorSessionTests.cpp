#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QTimer>

#include "inject/tests/LogFileText.h"
#include "inject/TextInjector.h"
#include "inject/tests/fixtures/ClipboardSample.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/process/ChildProcess.h"
#include "platform/windows/ActiveWindow.h"

using namespace LorvanInject;
using namespace std::chrono_literals;
using Target = TextInjector::Target;

namespace {

// Waits in Qt's event loop until the condition holds; false when the time-out passes first.
bool processUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    QTimer wake;  // wakes the wait now and then, to look at the condition and the deadline
    wake.start(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A window of the session with a line edit in front.
struct EditorWindow {
    QWidget window;
    QLineEdit* edit = new QLineEdit(&window);

    explicit EditorWindow(const QString& title) {
        window.setWindowTitle(title);
        window.resize(320, 60);
        edit->resize(300, 30);
    }
    // Shows it and waits until the window manager has it in front with the line edit focused.
    bool bringToFront() {
        window.show();
        window.raise();
        window.activateWindow();
        return processUntil([&] {
            auto front = platform::ActiveWindow::read();
            return front && front->window == window.winId() && edit->hasFocus();
        });
    }
};

class TextInjectorSessionTest : public ::testing::Test {
protected:
    // Qt is not built for ThreadSanitizer: its own threads (the session bus) only give false reports there.
#ifdef __SANITIZE_THREAD__
    static constexpr bool qtUsable = false;
#else
    static constexpr bool qtUsable = true;
#endif

    static void SetUpTestSuite() {
        if (!std::getenv("MIRAVO_TEST_SESSION") || !qtUsable || qApp) return;
        static int argc = 1;
        static char name[] = "InjectSessionTests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    void SetUp() override {
        if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
        if (!qtUsable) GTEST_SKIP() << "Qt under ThreadSanitizer";
        setenv("XDG_STATE_HOME", scratch_.path().c_str(), 1);
        pasteboard = std::make_shared<platform::QtPasteboard>();
        TextInjector::Desktop desktop{pasteboard, std::make_shared<platform::XTestPasteKeystroke>()};
        auto mainQueue = [this](std::function<void()> job) {
            QMetaObject::invokeMethod(
                qApp,
                [this, job = std::move(job)] {
                    job();
                    ++jobsRun;
                },
                Qt::QueuedConnection);
        };
        injector = std::make_unique<TextInjector>(0.25, desktop, mainQueue, clock.timers());
        editor = std::make_unique<EditorWindow>("Editor");
        ASSERT_TRUE(editor->bringToFront());
    }
    void TearDown() override {
        unsetenv("XDG_STATE_HOME");
    }

    // Lets the restore delay pass and waits until the restore has run.
    void passRestoreDelay() {
        const int before = jobsRun;
        clock.advance(250ms);
        ASSERT_TRUE(processUntil([&] { return jobsRun > before; }));
    }
    static std::string logText() {
        return LorvanInject::testing::logFileText();
    }

    platform::testing::ScratchFolder scratch_{"injector-session"};
    platform::VirtualClock clock;
    int jobsRun = 0;
    std::shared_ptr<platform::QtPasteboard> pasteboard;
    std::unique_ptr<TextInjector> injector;
    std::unique_ptr<EditorWindow> editor;
};

TEST_F(TextInjectorSessionTest, PastesIntoTheLineEditAndGivesTheOtherApplicationsClipboardBack) {
    const long before = pasteboard->changeCount();
    auto owner = platform::ChildProcess::launch(INJECT_CLIPBOARD_OWNER, {}, [](int) {});
    ASSERT_TRUE(processUntil([&] {
        return pasteboard->changeCount() > before && pasteboard->string() == LorvanInject::testing::sampleText;
    })) << "the other application did not take the clipboard";

    const auto target = Target::frontmost();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->name, "InjectSessionTests");
    const std::string text = "Grüße aus dem Diktat";
    injector->inject(text, target);
    ASSERT_TRUE(processUntil([&] { return editor->edit->text().toStdString() == text; }))
        << "line edit holds \"" << editor->edit->text().toStdString() << "\"";
    EXPECT_EQ(pasteboard->string(), text);

    passRestoreDelay();
    const auto items = pasteboard->items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(pasteboard->string(), LorvanInject::testing::sampleText);
    ASSERT_EQ(items[0].count("image/png"), 1u);
    const auto& png = items[0].at("image/png");
    const QImage restored = QImage::fromData(QByteArray(png.data(), static_cast<qsizetype>(png.size())), "PNG");
    EXPECT_EQ(restored, QImage::fromData(LorvanInject::testing::samplePng(), "PNG"));
}

TEST_F(TextInjectorSessionTest, AClipboardChangedDuringTheDelayIsLeftAlone) {
    QGuiApplication::clipboard()->setText("before");
    injector->inject("dictated", Target::frontmost());
    ASSERT_TRUE(processUntil([&] { return editor->edit->text() == "dictated"; }));
    QGuiApplication::clipboard()->setText("copied meanwhile");
    passRestoreDelay();
    EXPECT_EQ(pasteboard->string(), "copied meanwhile");
}

TEST_F(TextInjectorSessionTest, AnotherWindowInFrontGetsNothingAndTheTextStaysOnTheClipboard) {
    const auto target = Target::frontmost();
    EditorWindow other("Other");
    ASSERT_TRUE(other.bringToFront());
    try {
        injector->inject("not for this window", target);
        FAIL() << "inject() did not throw";
    } catch (const TextInjector::InjectError& error) {
        EXPECT_EQ(error.kind(), TextInjector::InjectError::Kind::targetChanged);
    }
    EXPECT_EQ(pasteboard->string(), "not for this window");
    EXPECT_NE(logText().find("rather than pasted into InjectSessionTests: another window"), std::string::npos)
        << logText();
}

TEST_F(TextInjectorSessionTest, EmptyTextDoesNothing) {
    QGuiApplication::clipboard()->setText("kept");
    const long before = pasteboard->changeCount();
    injector->inject("", Target::frontmost());
    EXPECT_EQ(pasteboard->changeCount(), before);
    EXPECT_EQ(pasteboard->string(), "kept");
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
