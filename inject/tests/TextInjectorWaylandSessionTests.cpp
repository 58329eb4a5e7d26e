#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "inject/TextInjector.h"
#include "inject/testing/SwaySession.h"
#include "inject/tests/fixtures/ClipboardSample.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/clipboard/testing/WaylandClipboardTools.h"
#include "platform/desktop/SwayWindowFocus.h"
#include "platform/clipboard/WaylandSelection.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/ThreadPool.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/input/KeyListener.h"
#include "platform/input/PasteKeystroke.h"
#include "platform/input/RemoteDesktopPortal.h"
#include "platform/input/SessionKeystroke.h"
#include "platform/input/VirtualKeyboard.h"
#include "platform/input/testing/RecordingPortal.h"
#include "platform/process/ChildProcess.h"
#include "platform/windows/ActiveWindow.h"

using namespace LorvanInject;
using namespace std::chrono_literals;
using Target = TextInjector::Target;

namespace {

bool processUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A dictation of 1,000 characters: capitals, punctuation, umlauts and ß, typographic quotes, an emoji,
// doubled and tripled letters (which a key typed twice or swallowed would show) and a line break.
std::string dictation() {
    const std::u32string sentences[] = {
        U"Grüße aus Köln! Die Schifffahrt auf dem Rhein ist ruhig, das Wetter mild. ",
        U"ÄRGER über Öl & Übermaß? Nein: 42 % weniger, sagt Frau Müller (Straße 7). ",
        U"„Kaffee oder Tee?“ — „Beides, bitte.“ Mississippi, Llama, Zoo; all well. 😀 ",
        U"Quick brown foxes jump over 13 lazy dogs; #1 @ $5, 'quoted' & \"double\".\n",
    };
    std::u32string text;
    for (int i = 0; text.size() < 1000; ++i) text += sentences[i % 4];
    text.resize(1000);
    // No space at the end: a text field keeps it, but a reader of the result would not see it.
    text.back() = U'.';
    return QString::fromStdU32String(text).toStdString();
}

// The paste keys of the compositor's virtual keyboard, as a road that pastes: a desktop whose road sends keys
// but types no text (the portal's remote desktop, uinput), where the text must go through the Wayland
// clipboard, and a window that pastes for real.
class PasteKeysOnly final : public platform::PasteKeystroke {
public:
    bool isAvailable() const override { return keyboard.isAvailable(); }
    bool send(Chord chord) override { return keyboard.send(chord); }
    std::string roadName() const override { return "the virtual keyboard's paste keys"; }
    platform::VirtualKeyboardKeystroke keyboard;
};

// The dictation in sway, headless, under the keyboard layout it is started with: a native Wayland text field gets
// it through the virtual keyboard, an XWayland one through XTest and the clipboard.
class WaylandSessionFixture {
protected:
#ifdef __SANITIZE_THREAD__
    static constexpr bool qtUsable = false;
#else
    static constexpr bool qtUsable = true;
#endif

    void start(const char* layout) {
        if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
        if (!qtUsable) GTEST_SKIP() << "Qt under ThreadSanitizer";
        sway = std::make_unique<LorvanInject::testing::SwaySession>(layout);
        ASSERT_TRUE(sway->ready()) << sway->failure();
        tools = std::make_unique<platform::testing::WaylandClipboardTools>(sway->waylandDisplay());
        // sway says which window has the focus, over its control socket.
        focus = std::make_shared<platform::SwayWindowFocus>(sway->controlSocket(), sway->uid());
        // This process is one more client of the compositor's session: its clipboard is XWayland's, which
        // sway shares with the Wayland windows.
        setenv("WAYLAND_DISPLAY", sway->waylandDisplay().c_str(), 1);
        setenv("DISPLAY", sway->xDisplay().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_STATE_HOME", scratch.path().c_str(), 1);
        ASSERT_FALSE(qApp) << "each case runs in a process of its own";
        static int argc = 1;
        static char name[] = "InjectWaylandSessionTests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        pasteboard = std::make_shared<platform::QtPasteboard>();
        useRoads(platform::makeSessionKeystroke([] { return platform::ActiveWindow::read().has_value(); }));
        pasteboard->clearContents();
        pasteboard->setString(LorvanInject::testing::sampleText);
    }

    // The injector over these roads; with `wayland`, the Wayland windows are pasted into from the Wayland
    // clipboard, as the application does.
    void useRoads(std::shared_ptr<platform::PasteKeystroke> roads, bool wayland = false) {
        keystroke = std::move(roads);
        if (wayland) waylandClipboard = std::make_shared<platform::WaylandSelection>();
        TextInjector::Desktop desktop{pasteboard, keystroke, [this] { return frontmost(); }, &platform::detachedTask,
                                      waylandClipboard};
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
    }
    // A session whose Wayland road only sends keys (no virtual keyboard that types).
    void useKeysOnly(std::shared_ptr<platform::PasteKeystroke> road, bool wayland) {
        useRoads(std::make_shared<platform::SessionKeystroke>(
                     std::vector<std::shared_ptr<platform::PasteKeystroke>>{std::move(road)},
                     std::make_shared<platform::XTestPasteKeystroke>(),
                     [] { return platform::ActiveWindow::read().has_value(); }, true, ""),
                 wayland);
    }
    // What the Wayland windows paste, read as they read it; bounded: an owner that never answers fails the test.
    std::string waylandClipboardText(bool primary = false) const {
        return tools->paste("", primary).value_or("(nothing: empty, or no answer in 10 s)");
    }

    // The other program's text field, on Wayland itself ("wayland") or through XWayland ("xcb"), focused.
    std::shared_ptr<platform::ChildProcess> field(const std::string& platformName) {
        auto process = platform::ChildProcess::launch(INJECT_TEXT_FIELD, {output.string()}, [](int) {},
                                                      {{"QT_QPA_PLATFORM", platformName}});
        EXPECT_TRUE(processUntil([&] { return std::filesystem::exists(output.string() + ".focused"); }))
            << "the text field did not get the focus";
        return process;
    }
    // A clipboard history, as cliphist runs one: `wl-paste --watch` reads every new selection.
    std::shared_ptr<platform::ChildProcess> watchTheClipboard() const {
        auto history = platform::ChildProcess::launch("/bin/sh", {"-c", "exec wl-paste --watch cat >/dev/null"},
                                                      [](int) {}, {{"WAYLAND_DISPLAY", sway->waylandDisplay()}});
        std::this_thread::sleep_for(300ms);
        return history;
    }
    std::string received() const {
        return platform::readFileContents(output).value_or("");
    }

    // Waits for the text, then a moment more: a key that repeats or comes twice arrives after the rest.
    void expectArrives(const std::string& text) {
        processUntil([&] { return received().size() >= text.size(); }, 30s);
        processUntil([] { return false; }, 500ms);
        EXPECT_EQ(received(), text);
    }

    std::exception_ptr inject(const std::string& text, const std::optional<Target>& target) {
        bool done = false;
        std::exception_ptr outcome;
        injector->inject(text, target, [&](std::exception_ptr error) {
            outcome = error;
            done = true;
        });
        EXPECT_TRUE(processUntil([&] { return done; }, 60s));
        return outcome;
    }
    static std::string describe(std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    platform::testing::ScratchFolder scratch{"injector-wayland"};
    std::filesystem::path output = scratch.path() / "field.txt";
    std::unique_ptr<LorvanInject::testing::SwaySession> sway;
    std::unique_ptr<platform::testing::WaylandClipboardTools> tools;
    std::shared_ptr<platform::SwayWindowFocus> focus;
    // The window in front as the application reads it, once sway has told that a window has the focus (a moment
    // after the window itself knows, on a busy machine).
    std::optional<Target> frontmost() const {
        processUntil([&] { return focus->known() && focus->current().has_value(); }, 5s);
        return Target::frontmost(focus.get());
    }
    std::vector<std::shared_ptr<platform::ChildProcess>> others;
    platform::VirtualClock clock;
    int jobsRun = 0;
    std::shared_ptr<platform::QtPasteboard> pasteboard;
    std::shared_ptr<platform::PasteKeystroke> keystroke;
    std::shared_ptr<platform::WaylandSelection> waylandClipboard;
    std::unique_ptr<TextInjector> injector;
};

class TextInjectorWaylandSessionTest : public ::testing::TestWithParam<const char*>, public WaylandSessionFixture {
protected:
    void SetUp() override { start(GetParam()); }
};

TEST_P(TextInjectorWaylandSessionTest, ANativeWaylandFieldReceivesTheDictationExactly) {
    auto process = field("wayland");
    const auto target = frontmost();
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->isWaylandWindow());
    const std::string text = dictation();
    EXPECT_EQ(describe(inject(text, target)), "");
    EXPECT_EQ(keystroke->roadName(), "the Wayland virtual keyboard");
    expectArrives(text);
    EXPECT_EQ(pasteboard->string(), LorvanInject::testing::sampleText) << "the clipboard was touched";
}

TEST_P(TextInjectorWaylandSessionTest, AnXWaylandFieldReceivesItAndTheClipboardIsPutBack) {
    // XWayland's keyboard is laid out as the session's, which XTest's chord is looked up in.
    ASSERT_EQ(std::system(("setxkbmap -display " + sway->xDisplay() + " -layout " + GetParam()).c_str()), 0);
    auto process = field("xcb");
    // sway names the window active a moment after the field has the focus.
    ASSERT_TRUE(processUntil([] { return platform::ActiveWindow::read().has_value(); }));
    const auto target = frontmost();
    ASSERT_TRUE(target);
    EXPECT_FALSE(target->isWaylandWindow()) << "the X window was not seen in front";
    const std::string text = dictation();
    EXPECT_EQ(describe(inject(text, target)), "");
    EXPECT_EQ(keystroke->roadName(), "XTest");
    expectArrives(text);
    const int before = jobsRun;
    clock.advance(250ms);
    ASSERT_TRUE(processUntil([&] { return jobsRun > before; }));
    EXPECT_EQ(pasteboard->string(), LorvanInject::testing::sampleText);
}

// A compositor that offers its virtual keyboard types the text itself, with no consent and no clipboard, even
// where a portal offers the remote desktop (on sway, GNOME's backend, which cannot serve it): the portal is
// never asked.
TEST_P(TextInjectorWaylandSessionTest, TheVirtualKeyboardTypesBeforeAnyPortalIsAsked) {
    platform::testing::RecordingPortal portal(scratch.path() / "portal.jsonl", {});
    ASSERT_TRUE(portal.ready());
    // Made once the portal is there, as the application's roads are made at its start.
    useRoads(platform::makeSessionKeystroke([] { return platform::ActiveWindow::read().has_value(); }));
    auto process = field("wayland");
    const auto target = frontmost();
    ASSERT_TRUE(target);
    const std::string text = "Grüße 😀";
    EXPECT_EQ(describe(inject(text, target)), "");
    EXPECT_EQ(keystroke->roadName(), "the Wayland virtual keyboard");
    expectArrives(text);
    EXPECT_TRUE(portal.calls("CreateSession").empty()) << "the portal was asked";
    EXPECT_EQ(pasteboard->string(), LorvanInject::testing::sampleText);
}

// Where the road only sends keys, a Wayland window gets the text from the Wayland clipboard, set through the
// compositor by a connection of the injector's own: the window pastes it exactly, and what the clipboard held
// before is put back afterwards, where the Wayland windows read it.
TEST_P(TextInjectorWaylandSessionTest, AWaylandWindowPastesFromTheWaylandClipboardWhichIsPutBack) {
    useKeysOnly(std::make_shared<PasteKeysOnly>(), true);
    others.push_back(tools->copy("the user's own clipboard"));
    auto process = field("wayland");
    const auto target = frontmost();
    ASSERT_TRUE(target);
    const std::string text = dictation();
    EXPECT_EQ(describe(inject(text, target)), "");
    expectArrives(text);
    clock.advance(250ms);
    EXPECT_TRUE(processUntil([&] { return waylandClipboardText() == "the user's own clipboard"; }, 10s))
        << "the Wayland clipboard holds " << waylandClipboardText();
}

// Keys that no window answers by reading the clipboard (the portal's stand-in types nothing): the paste is
// not reported as made, and the text stays on the Wayland clipboard, as the message says; a clipboard history
// that reads every new text (`wl-paste --watch`, as cliphist runs it) is not taken for the window.
TEST_P(TextInjectorWaylandSessionTest, APasteThatNoWindowTakesIsSaidSoAndLeavesTheText) {
    platform::testing::RecordingPortal portal(scratch.path() / "portal.jsonl", {});
    ASSERT_TRUE(portal.ready());
    useKeysOnly(std::make_shared<platform::RemoteDesktopKeystroke>(platform::RemoteDesktopKeystroke::TokenStore{}),
                true);
    others.push_back(tools->copy("the user's own clipboard"));
    auto process = field("wayland");
    const auto target = frontmost();
    ASSERT_TRUE(target);
    for (const bool history : {false, true}) {
        SCOPED_TRACE(history ? "with a clipboard history" : "without a history");
        if (history) others.push_back(watchTheClipboard());
        const std::string text = history ? "nobody but the history reads this" : "nobody reads this";
        EXPECT_EQ(describe(inject(text, target)),
                  "Miravo pressed Shift+Insert through the desktop portal's remote desktop, but no window took the "
                  "text within 3 s. It is on the clipboard.");
        clock.advance(250ms);
        processUntil([] { return false; }, 500ms);
        EXPECT_EQ(waylandClipboardText(), text) << "the text was taken off the clipboard";
    }
    EXPECT_EQ(received(), "");
}

// The desktop's question takes the user a few seconds. Meanwhile the main thread keeps serving (its timer
// ticks on), and a second dictation waits for the first rather than asking again; both pastes arrive once the
// user allows it. A user who says no is told that the keys were not sent, and the text stays on the clipboard.
TEST_P(TextInjectorWaylandSessionTest, WhileTheDesktopAsksTheMainThreadKeepsServing) {
    auto process = field("wayland");
    const auto target = frontmost();
    ASSERT_TRUE(target);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(100);
    std::vector<std::string> outcomes;
    auto record = [&](std::exception_ptr error) { outcomes.push_back(describe(error)); };
    {
        platform::testing::RecordingPortal portal(scratch.path() / "refusing.jsonl",
                                                  {"--refuse", "--consent-after", "1"});
        ASSERT_TRUE(portal.ready());
        // A desktop without a virtual keyboard, whose keys go through the portal, asked once it is there.
        useKeysOnly(std::make_shared<platform::RemoteDesktopKeystroke>(platform::RemoteDesktopKeystroke::TokenStore{}),
                    false);
        injector->inject("refused", target, record);
        ASSERT_TRUE(processUntil([&] { return !outcomes.empty(); }));
        EXPECT_EQ(outcomes[0],
                  "Text was copied, but the keys could not be sent through the desktop portal's remote desktop.");
        EXPECT_GE(ticks, 5) << "the main loop stood still while the desktop asked";
        EXPECT_TRUE(portal.calls("NotifyKeyboardKeycode").empty());
        EXPECT_EQ(pasteboard->string(), "refused");
    }
    outcomes.clear();
    platform::testing::RecordingPortal portal(scratch.path() / "portal.jsonl", {"--consent-after", "2"});
    ASSERT_TRUE(portal.ready());
    ticks = 0;
    injector->inject("first", target, record);
    injector->inject("second", target, record);
    ASSERT_TRUE(processUntil([&] { return outcomes.size() == 2; }, 30s));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"", ""}));
    EXPECT_GE(ticks, 10) << "the main loop stood still while the desktop asked";
    EXPECT_EQ(portal.calls("CreateSession").size(), 1u);
    EXPECT_EQ(portal.calls("Start").size(), 1u);
    namespace key = platform::keycode;
    using Key = std::vector<int>;
    const std::vector<nlohmann::json> chord{Key{key::leftShift, 1}, Key{key::insert, 1}, Key{key::insert, 0},
                                            Key{key::leftShift, 0}};
    auto twice = chord;
    twice.insert(twice.end(), chord.begin(), chord.end());
    EXPECT_EQ(portal.calls("NotifyKeyboardKeycode"), twice);
    EXPECT_EQ(pasteboard->string(), "second");
}

// A dictation typed into a native field through the virtual keyboard, then one pasted into an X field through
// XTest with no key of the user's between them: the virtual keyboard hands every client the user's keymap
// back, so XWayland's Control is Control again and the paste is no typed ",v".
TEST_P(TextInjectorWaylandSessionTest, AnXFieldPastedIntoRightAfterTypingIntoANativeOneGetsItExactly) {
    ASSERT_EQ(std::system(("setxkbmap -display " + sway->xDisplay() + " -layout " + GetParam()).c_str()), 0);
    const auto native = scratch.path() / "native.txt";
    // Enough distinct characters that the typing keymap has keys on the codes XTest's chord would fall back to.
    const auto typed = dictation();
    {
        auto process = platform::ChildProcess::launch(INJECT_TEXT_FIELD, {native.string()}, [](int) {},
                                                      {{"QT_QPA_PLATFORM", "wayland"}});
        ASSERT_TRUE(processUntil([&] { return std::filesystem::exists(native.string() + ".focused"); }));
        const auto target = frontmost();
        ASSERT_TRUE(target);
        EXPECT_EQ(describe(inject(typed, target)), "");
        EXPECT_EQ(keystroke->roadName(), "the Wayland virtual keyboard");
        processUntil([&] { return platform::readFileContents(native).value_or("").size() >= typed.size(); }, 30s);
        EXPECT_EQ(platform::readFileContents(native).value_or(""), typed);
    }
    auto process = field("xcb");
    ASSERT_TRUE(processUntil([] { return platform::ActiveWindow::read().has_value(); }));
    const auto target = frontmost();
    ASSERT_TRUE(target);
    EXPECT_FALSE(target->isWaylandWindow()) << "the X window was not seen in front";
    const std::string pasted = "Pasted, not typed: Control and V.";
    EXPECT_EQ(describe(inject(pasted, target)), "");
    EXPECT_EQ(keystroke->roadName(), "XTest");
    expectArrives(pasted);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TextInjectorWaylandSessionTest, ::testing::Values("us", "de"));

// What the user had on the Wayland clipboard and in the primary selection, whatever it is, is what they have after
// each dictation pasted into a native window: the keys only paste, the clipboard goes through the injector's own
// connection, and wl-copy, wl-paste and a program of several types are the user's other programs.
class WaylandClipboardSessionTest : public ::testing::Test, public WaylandSessionFixture {
protected:
    void SetUp() override {
        start("us");
        if (HasFatalFailure() || IsSkipped()) return;
        useKeysOnly(std::make_shared<PasteKeysOnly>(), true);
    }
    using Types = std::map<std::string, std::string>;
    // The user's copy: one type through wl-copy, more through a program that offers them all.
    void userCopies(const Types& types, bool primary) {
        if (types.empty()) return;
        if (types.size() > 1) {
            others.push_back(tools->offer(types, scratch.path(), primary));
            return;
        }
        const auto file = scratch.path() / (primary ? "copied-primary" : "copied");
        std::ofstream(file, std::ios::binary) << types.begin()->second;
        others.push_back(tools->copy("", primary, types.begin()->first, file));
    }
    // Every type as the user left it, read back as another program pastes it; nothing where the user had nothing.
    bool asTheUserLeftIt(const Types& types, bool primary, std::string& found) const {
        if (types.empty()) {
            found = tools->paste("", primary).value_or("");
            return found.empty();
        }
        for (const auto& [type, bytes] : types) {
            const auto pasted = tools->paste(type, primary);
            if (!pasted || *pasted != bytes) {
                found = type + ": " + (pasted ? std::to_string(pasted->size()) + " bytes" : std::string("absent"));
                return false;
            }
        }
        return true;
    }
    void dictate(const std::string& text, const std::optional<Target>& target) {
        EXPECT_EQ(describe(inject(text, target)), "");
        EXPECT_TRUE(processUntil([&] { return received().ends_with(text); }, 30s))
            << "the field has " << received().substr(received().size() > 200 ? received().size() - 200 : 0);
    }
};

TEST_F(WaylandClipboardSessionTest, WhatTheUserHadIsWhatTheyHaveAfterEachPaste) {
    struct Case {
        const char* name;
        Types clipboard;
        Types primary;
    };
    const std::string png(std::size_t(4) << 20, '\x89');
    std::string large(std::size_t(70) << 20, 'x');
    for (std::size_t i = 0; i < large.size(); i += 4096) large[i] = static_cast<char>(i / 4096);
    const Case cases[] = {
        {"a text", {{"text/plain;charset=utf-8", "user password 123"}}, {}},
        {"a text and its HTML", {{"text/plain;charset=utf-8", "Grüße"}, {"text/html", "<b>Grüße</b>"}}, {}},
        {"an image of 4 MiB", {{"image/png", png}}, {}},
        {"an image of 70 MiB and its caption", {{"image/png", large}, {"text/plain", "a caption"}}, {}},
        {"a selection made with the mouse", {{"text/plain;charset=utf-8", "copied"}},
         {{"text/plain;charset=utf-8", "selected with the mouse"}}},
    };
    auto process = field("wayland");
    const auto target = frontmost();
    ASSERT_TRUE(target);
    int dictation = 0;
    // A primary selection stays the user's until they select something else.
    Types primaryNow;
    for (const bool history : {false, true}) {
        if (history) others.push_back(watchTheClipboard());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (history ? ", with wl-paste --watch" : ""));
            userCopies(c.clipboard, false);
            userCopies(c.primary, true);
            if (!c.primary.empty()) primaryNow = c.primary;
            dictate("Dictation " + std::to_string(++dictation) + ". ", target);
            clock.advance(250ms);
            std::string clipboard, primary;
            EXPECT_TRUE(processUntil([&] { return asTheUserLeftIt(c.clipboard, false, clipboard); }, 15s))
                << "the clipboard has " << clipboard;
            EXPECT_TRUE(asTheUserLeftIt(primaryNow, true, primary)) << "the primary selection has " << primary;
        }
    }
}

// The window the dictation began in: sway tells which window has the focus, and a dictation that began in one
// native window and ends with another in front is left on the clipboard, as on X, not pasted into the other.
TEST_F(WaylandClipboardSessionTest, ADictationWhoseWindowChangedIsLeftOnTheClipboard) {
    auto first = field("wayland");
    const auto target = frontmost();
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->isWaylandWindow());
    const auto began = focus->current();
    const auto other = scratch.path() / "other.txt";
    auto second = platform::ChildProcess::launch(INJECT_TEXT_FIELD, {other.string()}, [](int) {},
                                                 {{"QT_QPA_PLATFORM", "wayland"}});
    ASSERT_TRUE(processUntil([&] { return std::filesystem::exists(other.string() + ".focused"); }));
    ASSERT_TRUE(processUntil([&] { return focus->current() != began; })) << "sway did not tell the focus moved";
    const auto outcome = describe(inject("meant for the first window", target));
    EXPECT_TRUE(outcome.starts_with("The input field changed or could not be verified")) << outcome;
    EXPECT_EQ(waylandClipboardText(), "meant for the first window");
    processUntil([] { return false; }, 500ms);
    EXPECT_EQ(platform::readFileContents(other).value_or(""), "") << "pasted into the other window";
    EXPECT_EQ(received(), "");
}

// Two dictations back to back, the second set on the clipboard before the first one's restore: each pastes its own
// text, and the clipboard ends as the user left it, not as the first dictation.
TEST_F(WaylandClipboardSessionTest, BackToBackDictationsEachPasteTheirOwnText) {
    others.push_back(tools->copy("user password 123"));
    auto process = field("wayland");
    const auto target = frontmost();
    ASSERT_TRUE(target);
    std::vector<std::string> outcomes;
    injector->inject("DICTATION-A ", target, [&](std::exception_ptr error) { outcomes.push_back(describe(error)); });
    processUntil([] { return false; }, 50ms);
    injector->inject("DICTATION-B", target, [&](std::exception_ptr error) { outcomes.push_back(describe(error)); });
    ASSERT_TRUE(processUntil([&] { return outcomes.size() == 2; }, 30s));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"", ""}));
    EXPECT_TRUE(processUntil([&] { return received() == "DICTATION-A DICTATION-B"; }, 10s)) << received();
    clock.advance(250ms);
    EXPECT_TRUE(processUntil([&] { return waylandClipboardText() == "user password 123"; }, 10s))
        << "the clipboard holds " << waylandClipboardText();
    EXPECT_EQ(tools->paste("", true), std::nullopt) << "the primary selection kept a dictation";
}

}  // namespace
