/*
 * Drives a real TextInjector from a Qt application inside an X session and checks what another
 * program's window, or this process's own line edit, receives, and what is on the clipboard
 * afterwards. The fixture joins real parts (Qt's clipboard, XTest keys, the window in front) with
 * a virtual clock, so the restore runs when a test advances the clock and not as time passes. The
 * injector's main-queue jobs run in Qt's event loop, and this process also serves the clipboard
 * from there, so waits go through processUntil and must not block the thread. Without
 * MIRAVO_TEST_SESSION the tests are skipped.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>

#include "inject/tests/LogFileText.h"
#include "inject/TextInjector.h"
#include "inject/testing/PasteTarget.h"
#include "inject/tests/fixtures/ClipboardSample.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/foundation/ThreadPool.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/process/ChildProcess.h"
#include "platform/windows/ActiveWindow.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace LorvanInject;
using namespace std::chrono_literals;
using Target = TextInjector::Target;

namespace {

// Waits in Qt's event loop until the condition holds; false when the time-out passes first.
bool processUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    // The condition is looked at before the deadline, so one that already holds returns true
    // without a single event being processed.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    QTimer wake;  // wakes the wait now and then, to look at the condition and the deadline
    wake.start(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Blocks until some event arrives. Injector jobs, timers and clipboard requests from other
        // programs are handled inside this call.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A window of the session with a line edit in front.
struct EditorWindow {
    QWidget window;
    // Owned by the window as its Qt child, so it is not deleted here; window must stay declared
    // before it.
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
        // Both views have to agree: the session names this window as the one in front, and Qt has
        // given the line edit the focus. Keys sent after only one of them holds could miss the
        // edit.
        return processUntil([&] {
            auto front = platform::ActiveWindow::read();
            return front && front->window == window.winId() && edit->hasFocus();
        });
    }
};

// The other program's window, waited for in Qt's event loop.
struct PasteTarget : LorvanInject::testing::PasteTarget {
    PasteTarget(const std::filesystem::path& folder, const std::string& windowClass, bool withPid)
        : LorvanInject::testing::PasteTarget(folder, windowClass, withPid,
                                             [](const std::function<bool()>& done) { return processUntil(done); }) {}
};

// Gives each test a fresh injector, clock and scratch folder, with an editor window of this
// process in front. A test that opens no other window therefore dictates into that editor.
class TextInjectorSessionTest : public ::testing::Test {
protected:
    // Qt is not built for ThreadSanitizer: its own threads (the session bus) only give false reports there.
#ifdef __SANITIZE_THREAD__
    static constexpr bool qtUsable = false;
#else
    static constexpr bool qtUsable = true;
#endif

    static void SetUpTestSuite() {
        // A process can hold one QApplication at a time, so an existing one is kept, for instance
        // when the suite is repeated. It is not deleted between suites.
        if (!std::getenv("MIRAVO_TEST_SESSION") || !qtUsable || qApp) return;
        // Static because QApplication keeps references to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "InjectSessionTests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    void SetUp() override {
        // A skip here leaves the members unset and the test body does not run, but TearDown still
        // does; it must not rely on them.
        if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
        if (!qtUsable) GTEST_SKIP() << "Qt under ThreadSanitizer";
        // Set before the injector exists, so that what it logs lands in the scratch folder, where
        // logText() reads it.
        setenv("XDG_STATE_HOME", scratch_.path().c_str(), 1);
        pasteboard = std::make_shared<platform::QtPasteboard>();
        // The last but one argument looks up the front window anew at each call, which lets the
        // injector notice that another window has come forward since the target was taken.
        TextInjector::Desktop desktop{pasteboard, std::make_shared<platform::XTestPasteKeystroke>(), [] { return Target::frontmost(); },
                                      &platform::detachedTask};
        // May be called from any thread: the queued connection runs the job later on qApp's
        // thread, even when it was posted from that same thread. The count goes up after the job,
        // so a test that sees it rise knows the job's effects are there.
        auto mainQueue = [this](std::function<void()> job) {
            QMetaObject::invokeMethod(
                qApp,
                [this, job = std::move(job)] {
                    job();
                    ++jobsRun;
                },
                Qt::QueuedConnection);
        };
        // The 0.25 s delay is the 250 ms that passRestoreDelay() advances; change both together.
        // The timers come from the virtual clock.
        injector = std::make_unique<TextInjector>(0.25, desktop, mainQueue, clock.timers());
        editor = std::make_unique<EditorWindow>("Editor");
        ASSERT_TRUE(editor->bringToFront());
    }
    void TearDown() override {
        unsetenv("XDG_STATE_HOME");
    }

    // Lets the restore delay pass and waits until the restore has run.
    void passRestoreDelay() {
        // Read before the clock moves, so the job set off by the advance counts as new: from 3 the
        // wait ends at 4. Any finished job counts, so no other may be outstanding when this is
        // called.
        const int before = jobsRun;
        clock.advance(250ms);
        ASSERT_TRUE(processUntil([&] { return jobsRun > before; }));
    }
    static std::string logText() {
        return LorvanInject::testing::logFileText();
    }
    // Injects and waits for the outcome (the clipboard is read off this thread first).
    std::exception_ptr inject(const std::string& text, const std::optional<Target>& target) {
        // A null result means the text was injected. After a time-out the result is null too, but
        // the failed expectation has been recorded by then.
        bool done = false;
        std::exception_ptr outcome;
        injector->inject(text, target, [&](std::exception_ptr error) {
            outcome = error;
            done = true;
        });
        EXPECT_TRUE(processUntil([&] { return done; }));
        return outcome;
    }
    // Another program takes the clipboard with a text and an image.
    std::shared_ptr<platform::ChildProcess> clipboardOwner() {
        // The change count shows that the clipboard really changed hands, as the same text might
        // have been there already. Under X11 the contents stay with the program that owns them, so
        // tests keep the returned process for as long as they need it.
        const long before = pasteboard->changeCount();
        auto owner = platform::ChildProcess::launch(INJECT_CLIPBOARD_OWNER, {}, [](int) {});
        EXPECT_TRUE(processUntil([&] {
            return pasteboard->changeCount() > before && pasteboard->string() == LorvanInject::testing::sampleText;
        })) << "the other application did not take the clipboard";
        return owner;
    }
    // Another program takes the clipboard with a screenshot.
    std::shared_ptr<platform::ChildProcess> screenshotOwner() {
        // Waits for an image instead of the sample text. The mime data pointer can be null, so it
        // is tested before use.
        const long before = pasteboard->changeCount();
        auto owner = platform::ChildProcess::launch(INJECT_CLIPBOARD_OWNER, {"--screenshot"}, [](int) {});
        EXPECT_TRUE(processUntil([&] {
            const auto* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
            return pasteboard->changeCount() > before && data && data->hasImage();
        })) << "the other application did not take the clipboard";
        return owner;
    }

    // Members are destroyed in reverse order: the injector goes before the clock whose timers it
    // uses, and the scratch folder goes last.
    platform::testing::ScratchFolder scratch_{"injector-session"};
    platform::VirtualClock clock;
    int jobsRun = 0;
    std::shared_ptr<platform::QtPasteboard> pasteboard;
    std::unique_ptr<TextInjector> injector;
    std::unique_ptr<EditorWindow> editor;
};

TEST_F(TextInjectorSessionTest, PastesIntoAnotherProgramAndGivesTheClipboardOwnerItsContentsBack) {
    auto owner = clipboardOwner();
    PasteTarget notes(scratch_.path(), "Notes", true);
    ASSERT_TRUE(notes.bringToFront());
    const auto target = Target::frontmost();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->name, "Notes");
    const std::string text = "Grüße aus dem Diktat";
    EXPECT_FALSE(inject(text, target));
    // The outcome can come before the other program has handled the keys and fetched the text, so
    // its arrival is waited for separately.
    ASSERT_TRUE(processUntil([&] { return notes.received() == text; })) << "received \"" << notes.received() << "\"";
    // The virtual clock has not moved yet, so the dictated text must still be there.
    EXPECT_EQ(pasteboard->string(), text);

    passRestoreDelay();
    const auto items = pasteboard->items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(pasteboard->string(), LorvanInject::testing::sampleText);
    ASSERT_EQ(items[0].count("image/png"), 1u);
    const auto& png = items[0].at("image/png");
    // Decoded pictures are compared, not PNG bytes, since the same pixels can be encoded in
    // different ways.
    const QImage restored = QImage::fromData(QByteArray(png.data(), static_cast<qsizetype>(png.size())), "PNG");
    EXPECT_EQ(restored, QImage::fromData(LorvanInject::testing::samplePng(), "PNG"));
}

// The program holding a screenshot encodes it anew for every image type it is asked for.
TEST_F(TextInjectorSessionTest, AScreenshotOnTheClipboardIsGivenBack) {
    auto owner = screenshotOwner();
    PasteTarget notes(scratch_.path(), "Notes", true);
    ASSERT_TRUE(notes.bringToFront());
    EXPECT_FALSE(inject("dictated over a screenshot", Target::frontmost()));
    ASSERT_TRUE(processUntil([&] { return notes.received() == "dictated over a screenshot"; })) << notes.received();
    passRestoreDelay();
    const auto items = pasteboard->items();
    ASSERT_EQ(items.size(), 1u) << logText();
    ASSERT_EQ(items[0].count("image/png"), 1u);
    const auto& png = items[0].at("image/png");
    const QImage restored = QImage::fromData(QByteArray(png.data(), static_cast<qsizetype>(png.size())), "PNG");
    // QImage's comparison also fails on differing pixel formats, and the PNG reader picks its own,
    // so the picture is brought to RGB32 first.
    EXPECT_EQ(restored.convertToFormat(QImage::Format_RGB32), LorvanInject::testing::screenshot());
}

// Both windows have the same class and give no process id, so neither can tell them apart; the
// target has to be recognised by the window itself.
TEST_F(TextInjectorSessionTest, AnotherWindowOfTheSameClassWithoutAProcessIdGetsNothing) {
    // One after the other, each mapped before the next starts: a window that maps takes the focus.
    PasteTarget first(scratch_.path(), "Notes", false);
    ASSERT_TRUE(first.bringToFront());
    PasteTarget second(scratch_.path(), "Notes", false);
    ASSERT_TRUE(second.bringToFront());
    ASSERT_TRUE(first.bringToFront());
    const auto target = Target::frontmost();
    ASSERT_TRUE(second.bringToFront());
    const auto error = inject("meant for the first window", target);
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const TextInjector::InjectError& refused) {
        EXPECT_EQ(refused.kind(), TextInjector::InjectError::Kind::targetChanged);
    }
    // What a paste would have brought is there by now: the window's own round trip is done.
    ASSERT_TRUE(first.bringToFront());
    // A target taken afresh works again. The exact match below also shows that the refused text
    // did not reach the first window, and the empty second one that it was not pasted there.
    EXPECT_FALSE(inject("second try", Target::frontmost()));
    ASSERT_TRUE(processUntil([&] { return first.received() == "second try"; })) << first.received();
    EXPECT_EQ(second.received(), "");
    EXPECT_NE(logText().find("rather than pasted into Notes: another window"), std::string::npos) << logText();
}

TEST_F(TextInjectorSessionTest, AnXTermGetsThePrimarySelectionWithShiftInsert) {
    // Only the window class sets this target apart from the Notes windows above, so the class must
    // be what selects the other paste.
    PasteTarget terminal(scratch_.path(), "XTerm", true);
    ASSERT_TRUE(terminal.bringToFront());
    EXPECT_FALSE(inject("ls -l", Target::frontmost()));
    // Waits for any text at all, so that a wrong one fails in the comparison below with its
    // contents shown, not as a time-out.
    ASSERT_TRUE(processUntil([&] { return !terminal.received().empty(); }));
    EXPECT_EQ(terminal.received(), "ls -l");
}

TEST_F(TextInjectorSessionTest, AStoppedClipboardOwnerNeitherHoldsThePasteNorLosesTheDictatedText) {
    auto owner = clipboardOwner();
    PasteTarget notes(scratch_.path(), "Notes", true);
    ASSERT_TRUE(notes.bringToFront());
    // A stopped process still owns the clipboard but answers no request for its contents.
    ASSERT_TRUE(owner->sendSignal(SIGSTOP));
    bool done = false;
    injector->inject("spoken while the owner hangs", Target::frontmost(), [&](std::exception_ptr error) {
        EXPECT_FALSE(error);
        done = true;
    });
    // The event loop keeps running meanwhile: a timer of this thread fires while the owner is read.
    bool tick = false;
    QTimer::singleShot(10, [&] { tick = true; });
    ASSERT_TRUE(processUntil([&] { return tick; }));
    ASSERT_TRUE(processUntil([&] { return done; }));
    ASSERT_TRUE(processUntil([&] { return notes.received() == "spoken while the owner hangs"; })) << notes.received();
    EXPECT_EQ(clock.pendingTimers(), 0u) << "nothing to put back";
    // Not passRestoreDelay(): with no restore pending no job would follow, and its wait would time
    // out.
    clock.advance(250ms);
    EXPECT_EQ(pasteboard->string(), "spoken while the owner hangs");
    // Lets the owner run again; while stopped it would not act on an ordinary request to end.
    owner->sendSignal(SIGCONT);
}

TEST_F(TextInjectorSessionTest, AClipboardChangedDuringTheDelayIsLeftAlone) {
    QGuiApplication::clipboard()->setText("before");
    EXPECT_FALSE(inject("dictated", Target::frontmost()));
    // The paste must have arrived before the clipboard changes, because the editor reads the
    // clipboard when the keys reach it and would otherwise insert the newer text.
    ASSERT_TRUE(processUntil([&] { return editor->edit->text() == "dictated"; }));
    QGuiApplication::clipboard()->setText("copied meanwhile");
    // The restore job still runs and is counted; it has to find the newer contents and leave them.
    passRestoreDelay();
    EXPECT_EQ(pasteboard->string(), "copied meanwhile");
}

TEST_F(TextInjectorSessionTest, AnotherWindowInFrontGetsNothingAndTheTextStaysOnTheClipboard) {
    // This is the fixture's editor, still in front from SetUp.
    const auto target = Target::frontmost();
    EditorWindow other("Other");
    ASSERT_TRUE(other.bringToFront());
    try {
        // A null outcome falls through to FAIL, and an exception of another type escapes the catch
        // and fails the test as well.
        if (auto error = inject("not for this window", target)) std::rethrow_exception(error);
        FAIL() << "inject() did not fail";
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
    EXPECT_FALSE(inject("", Target::frontmost()));
    // The count would reveal a clipboard that was set and put back, which comparing the text alone
    // would miss.
    EXPECT_EQ(pasteboard->changeCount(), before);
    EXPECT_EQ(pasteboard->string(), "kept");
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
