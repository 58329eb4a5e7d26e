/*
 * Tests how dictated text reaches the window it was meant for: how targets are compared and named,
 * which paste keys a window class gets, and what happens to the clipboard before, during and after
 * a paste. The fixture runs the injector on one thread, with a virtual clock and two hand-driven
 * queues, `jobs` for the main thread and `background` for work handed off it. An injection passes
 * between those queues, so a test can stop at a given step and look at the clipboard and the keys.
 * `settle()` drains both queues without moving the clock, and `pass()` moves the clock, which is
 * what makes a pending clipboard restore due. The Wayland tests add a clipboard that counts reads,
 * since there a paste counts as done only when a window has read the text.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>

#include "inject/tests/LogFileText.h"
#include "inject/TextInjector.h"
#include "platform/clipboard/testing/MemoryPasteboard.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"

using namespace LorvanInject;
using namespace std::chrono_literals;
using Target = TextInjector::Target;
using Kind = TextInjector::InjectError::Kind;
using platform::PasteboardItem;
using platform::PasteKeystroke;

namespace {

// The process is compared first, then the document, then the window. The focused element is left
// out, so moving the focus inside one window is no mismatch.
TEST(TextInjectorTargetTest, MismatchNamesTheFirstDifference) {
    const Target editor(std::string("Gedit"), "Gedit", 100, 7, std::string("focus-a"), std::nullopt);
    // Wayland windows the compositor named (sway, KWin) are told apart as X windows are; where it names none
    // (GNOME) every Wayland window is the same to the check.
    const auto wayland = [](const char* id, std::int32_t pid, const char* app) {
        // The process lookup finds nothing here, so a window is known only by the id, process and
        // app id passed in.
        return Target::forWaylandWindow({id, pid, app}, [](std::int32_t) { return std::optional<std::string>(); });
    };
    // `reason` is the text `mismatch()` must return; no value means the two targets still count as
    // the same place.
    struct Case {
        const char* name;
        Target recorded;
        Target current;
        std::optional<std::string> reason;
    };
    // Two orderings matter in these rows. With "a.txt" recorded and no window readable now, the
    // answer is "another document", so the document outranks the window. A process id known on one
    // side only is "another app", while one missing on both sides lets the identifier, or else the
    // name, decide. A window unreadable on both sides is still refused when the process is known,
    // because nothing shows that it is the same window.
    const Case cases[] = {
        {"same window, focus moved", editor, Target(std::string("Gedit"), "Gedit", 100, 7, "focus-b", std::nullopt),
         std::nullopt},
        {"another process", editor, Target(std::string("Gedit"), "Gedit", 101, 7, std::nullopt, std::nullopt),
         "another app"},
        {"another window", editor, Target(std::string("Gedit"), "Gedit", 100, 8, std::nullopt, std::nullopt),
         "another window"},
        {"window unreadable now", editor, Target(std::string("Gedit"), "Gedit", 100, std::nullopt, {}, {}),
         "its window could not be read"},
        {"window unreadable at the start", Target(std::string("Gedit"), "Gedit", 100, std::nullopt, {}, {}),
         Target(std::string("Gedit"), "Gedit", 100, std::nullopt, {}, {}), "its window could not be read"},
        {"document recorded, window now unreadable",
         Target(std::string("Gedit"), "Gedit", 100, 7, std::nullopt, std::string("a.txt")),
         Target(std::string("Gedit"), "Gedit", 100, std::nullopt, {}, {}), "another document"},
        {"another document", Target(std::string("Gedit"), "Gedit", 100, 7, {}, std::string("a.txt")),
         Target(std::string("Gedit"), "Gedit", 100, 7, {}, std::string("b.txt")), "another document"},
        {"recorded by name only, same app in front", Target(std::string("Gedit"), "Gedit"), editor, "another app"},
        {"same class, no process id, another window", Target(std::string("XTerm"), "XTerm", std::nullopt, 7, {}, {}),
         Target(std::string("XTerm"), "XTerm", std::nullopt, 8, {}, {}), "another window"},
        {"same class, no process id, same window", Target(std::string("XTerm"), "XTerm", std::nullopt, 7, {}, {}),
         Target(std::string("XTerm"), "XTerm", std::nullopt, 7, {}, {}), std::nullopt},
        {"both by name only, same identifier", Target(std::string("Gedit"), "Gedit"),
         Target(std::string("Gedit"), "Another name"), std::nullopt},
        {"both by name only, other identifier", Target(std::string("Gedit"), "Gedit"),
         Target(std::string("Kate"), "Gedit"), "another app"},
        {"no identifier: the names decide", Target(std::nullopt, "tool"), Target(std::nullopt, "tool"), std::nullopt},
        {"no identifier, other name", Target(std::nullopt, "tool"), Target(std::string("tool"), "other"),
         "another app"},
        {"the same Wayland window", wayland("7", 100, "foot"), wayland("7", 100, "foot"), std::nullopt},
        {"another Wayland window of the program", wayland("7", 100, "foot"), wayland("9", 100, "foot"),
         "another window"},
        {"another Wayland program", wayland("7", 100, "foot"), wayland("9", 200, "org.gnome.TextEditor"),
         "another app"},
        {"a compositor that names none", Target::waylandWindow(), Target::waylandWindow(), std::nullopt},
        {"a Wayland window named at the start only", wayland("7", 100, "foot"), Target::waylandWindow(),
         "another app"},
        {"an X window, then a Wayland one", editor, wayland("7", 300, "Gedit"), "another app"},
        {"a Wayland window, then an X one of its process", wayland("7", 100, "Gedit"), editor, "another window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.recorded.mismatch(c.current), c.reason);
        // `matches()` must agree with `mismatch()` in each row: true exactly when no reason is
        // given.
        EXPECT_EQ(c.recorded.matches(c.current), !c.reason.has_value());
    }
    // Equality is stricter than matching. Moving from "focus-a" to "focus-b" gave no mismatch in
    // the first row, yet the two targets are not equal.
    EXPECT_NE(editor, Target(std::string("Gedit"), "Gedit", 100, 7, std::string("focus-b"), std::nullopt))
        << "equality compares the focused element";
}

// The second of the two class strings ("Gedit", not "gedit") becomes both identifier and name.
// Without it there is no identifier, and the name comes from the process lookup.
TEST(TextInjectorTargetTest, TheWindowsClassNamesTheApplication) {
    struct Case {
        const char* name;
        platform::ActiveWindow window;
        std::optional<std::string> bundleID;
        std::string appName;
    };
    const Case cases[] = {
        {"class hint", {7, 100, "gedit", "Gedit"}, std::string("Gedit"), "Gedit"},
        {"no class: the process", {7, 100, "", ""}, std::nullopt, "proc-100"},
        {"no class, no process", {7, std::nullopt, "", ""}, std::nullopt, "another app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lookup puts the process id in its answer, so "proc-100" shows that it was asked
        // about the window's own process. The row without a process falls back to "another app".
        const auto target = Target::forWindow(c.window, [](std::int32_t pid) { return "proc-" + std::to_string(pid); });
        EXPECT_EQ(target.bundleID, c.bundleID);
        EXPECT_EQ(target.name, c.appName);
        // Compares the whole target, so the process and window ids must be carried over too, and
        // focus and document must stay unset.
        EXPECT_EQ(target, Target(c.bundleID, c.appName, c.window.pid, c.window.window, std::nullopt, std::nullopt));
    }
}

// The two predicates are never both true for a class in these lists. They split windows into three
// groups: terminals that take Ctrl+Shift+V, X terminals that paste the primary selection, and the
// rest, which take Ctrl+V.
TEST(TextInjectorTargetTest, TerminalsPasteWithShift) {
    for (const char* terminal : {"Gnome-terminal", "kitty", "Alacritty", "konsole", "Xfce4-terminal"}) {
        EXPECT_TRUE(TextInjector::isTerminal(terminal)) << terminal;
        EXPECT_FALSE(TextInjector::pastesPrimary(terminal)) << terminal;
    }
    // These are terminals too, but `isTerminal()` is false for them: they paste with Shift+Insert
    // from the primary selection, so they need another chord and the text in another place.
    for (const char* x : {"XTerm", "UXTerm", "URxvt"}) {
        EXPECT_FALSE(TextInjector::isTerminal(x)) << x;
        EXPECT_TRUE(TextInjector::pastesPrimary(x)) << x;
    }
    // The empty class is in neither group here. A Wayland window that nobody names gets
    // Shift+Insert by another route, as the paste keys test below shows.
    for (const char* other : {"firefox", "Gedit", ""}) {
        EXPECT_FALSE(TextInjector::isTerminal(other)) << other;
        EXPECT_FALSE(TextInjector::pastesPrimary(other)) << other;
    }
}

// Records what it is asked to send or type and answers as its flags say. The defaults describe a
// working XTest road that sends chords and does not type text.
class FakeKeystroke final : public PasteKeystroke {
public:
    bool isAvailable() const override { return available; }
    bool ready() override { return readies; }
    bool send(Chord chord) override {
        // The chord is recorded before the result is known, so a refused send still counts as an
        // attempt. Tests rely on this to tell "tried and failed" (one entry) from "never tried"
        // (none).
        sent.push_back(chord);
        return sends;
    }
    bool typesText() const override { return types; }
    bool type(const std::string& text) override {
        typed.push_back(text);
        return sends;
    }
    // This name ends up in the error messages, such as "could not be sent through XTest", so
    // changing it breaks the expected texts below.
    std::string roadName() const override { return types ? "the Wayland virtual keyboard" : "XTest"; }
    // When this is empty although no road is available, the injector's own sentence about the X
    // display is expected; otherwise this text opens the message.
    std::string missing() const override { return available ? "" : absent; }
    bool available = true;
    // Separate from `sends`: when this is false the injector gives up before sending, so `sent`
    // stays empty.
    bool readies = true;
    bool sends = true;
    bool types = false;
    std::string absent;
    std::vector<Chord> sent;
    std::vector<std::string> typed;
};

// The Wayland clipboard as the compositor keeps it: `readByPaste` says whether the keys make the window read it,
// `readsOnSet` how many histories read every new text at once.
class FakeWaylandClipboard final : public platform::FocuslessClipboard {
public:
    Placed set(const std::string& text, std::chrono::milliseconds) override {
        if (refuses) return {};
        // Saves the user's text only when no dictation is on the clipboard. With two dictations in
        // a row, saving again would take the first dictation for the user's own text.
        if (!holds(generation_)) userHad = held;
        held = text;
        ours = true;
        dictation = true;
        // The list starts over with each text, holding only the reads that histories make at once.
        // With `readsOnSet` at 2, the paste shows up as the third entry.
        requests_.assign(readsOnSet, Request{std::chrono::milliseconds(1), "text/plain;charset=utf-8", false});
        // Marks how many chords had gone before this text was placed, so that only a later one can
        // make the window read it.
        sentAtSet = sent ? sent->size() : 0;
        return {++generation_, true, {}};
    }
    // Places text that is meant to stay. With `dictation` false and a new generation, `holds()` is
    // false for any generation, so a later `restore()` changes nothing.
    bool leave(const std::string& text, std::chrono::milliseconds) override {
        if (refuses) return false;
        held = text;
        ours = true;
        dictation = false;
        ++generation_;
        return true;
    }
    Restoration restore(Generation generation, std::chrono::milliseconds) override {
        // Only the newest dictation may be taken back. An older generation, or a text that was
        // left for the user, is reported as changed and stays.
        if (!holds(generation)) return {Restored::changed, Restored::changed};
        held = userHad;
        // Ends the hold, so a second restore of the same generation is refused and is not counted
        // in `restores`.
        dictation = false;
        ++restores;
        return {Restored::putBack, Restored::putBack};
    }
    std::vector<Request> requests(Generation generation) const override {
        // Reads belong to one generation; asking about an older text gives an empty list, not the
        // reads of the newer one.
        return generation == generation_ ? requests_ : std::vector<Request>{};
    }
    // Returns at once rather than waiting, so a test of the 3 s bound takes no real time.
    std::vector<Request> waitForRequests(Generation generation, std::size_t, std::chrono::milliseconds) override {
        // The window reads once, after the keys went.
        if (readByPaste && sent && sent->size() > sentAtSet && requests_.size() == std::size_t(readsOnSet) &&
            pastes && *pastes)
            requests_.push_back({std::chrono::milliseconds(20), "text/plain;charset=utf-8", false});
        return requests(generation);
    }
    void whenRequested(Generation generation, std::size_t after, std::function<void()> then) override {
        // A text that is no longer held drops the callback, so nothing is called later for it.
        if (!holds(generation)) return;
        // `after` is the number of reads already known. With two history reads and `after` at 2,
        // the callback waits for a third; had that one come already, it runs at once.
        if (requests_.size() > after) {
            then();
            return;
        }
        waiting.emplace_back(after, std::move(then));
    }
    bool holds(Generation generation) const override { return ours && dictation && generation == generation_; }

    // The window, or the user, pastes the text after the injector stopped waiting.
    void readLate() {
        requests_.push_back({std::chrono::seconds(5), "text/plain;charset=utf-8", false});
        // The waiting list is moved out first, so a callback that registers another one does not
        // change the list being walked.
        auto due = std::move(waiting);
        for (auto& [after, then] : due) {
            if (requests_.size() > after) then();
        }
    }
    std::string text() const { return held; }

    std::string held = "the user's own";
    std::string userHad;
    bool refuses = false;
    bool readByPaste = true;
    int readsOnSet = 0;
    int restores = 0;
    bool ours = false;
    bool dictation = false;
    // Both pointers borrow members of the keystroke fake and own nothing. While either is null,
    // `waitForRequests()` adds no read, so a test must set them before it expects a paste to be
    // seen.
    const bool* pastes = nullptr;  // whether the keys went
    const std::vector<PasteKeystroke::Chord>* sent = nullptr;

private:
    Generation generation_ = 0;
    std::vector<Request> requests_;
    std::size_t sentAtSet = 0;
    std::vector<std::pair<std::size_t, std::function<void()>>> waiting;
};

// Nothing here runs on a real thread. A job runs only when a test takes it from its queue, which
// makes each handover between main thread and background visible.
class TextInjectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Whatever follows XDG_STATE_HOME writes below the scratch folder, whose contents start
        // over with each test's fixture.
        setenv("XDG_STATE_HOME", scratch_.path().c_str(), 1);
        pasteboard->copiedElsewhere(previous);
        makeInjector(nullptr);
    }
    // Replaces the current injector, if there is one. A null `wayland` means there is no separate
    // Wayland clipboard.
    void makeInjector(std::shared_ptr<platform::FocuslessClipboard> wayland) {
        // `front` is read when the injector asks, not when it is built, so a test can change the
        // window in front at any moment.
        TextInjector::Desktop desktop{pasteboard, keystroke, [this] { return front; },
                                      [this](std::function<void()> job) { background.push_back(std::move(job)); },
                                      std::move(wayland)};
        // 0.25 is the restore delay in seconds. The tests check both sides of it: nothing has
        // changed after 249 ms, and the clipboard is back at 250 ms.
        injector = std::make_unique<TextInjector>(
            0.25, desktop, [this](std::function<void()> job) { jobs.push_back(std::move(job)); }, clock.timers());
    }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }

    void pass(std::chrono::nanoseconds time) {
        // Timers that fall due may queue main-thread jobs, so the clock moves first and the queue
        // is emptied after it.
        clock.advance(time);
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            // The job leaves the queue before it runs. Jobs it adds go to the back and are run by
            // this same loop.
            jobs.pop_front();
            job();
        }
    }
    // Runs the jobs handed off the main thread and those queued back to it, until none is left.
    void settle() {
        while (!background.empty() || !jobs.empty()) {
            if (background.empty()) {
                // Advancing by zero runs the main queue but leaves later timers pending, so the
                // 250 ms restore does not fire while an injection settles.
                pass(0ms);
                continue;
            }
            auto job = std::move(background.front());
            background.pop_front();
            job();
        }
    }
    // Injects and rethrows what `done` reports; fails when `done` has not been called once the jobs it handed
    // on have run.
    void inject(const std::string& text, const std::optional<Target>& target) {
        bool called = false;
        std::exception_ptr outcome;
        injector->inject(text, target, [&](std::exception_ptr error) {
            called = true;
            outcome = error;
        });
        // The outcome arrives through the queues, so they must be drained before `called` is
        // checked.
        settle();
        ASSERT_TRUE(called);
        // Rethrowing turns the callback's error into an exception, which lets tests use try blocks
        // and `EXPECT_THROW`.
        if (outcome) std::rethrow_exception(outcome);
    }
    static std::string logText() { return LorvanInject::testing::logFileText(); }
    static std::vector<PasteboardItem> textItem(const std::string& text) { return {{{"text/plain", text}}}; }

    platform::testing::ScratchFolder scratch_{"injector"};
    platform::VirtualClock clock;
    std::deque<std::function<void()>> jobs;
    std::deque<std::function<void()>> background;
    // Two formats in one item show that a restore brings back more than the plain text. The image
    // data has a zero as its fifth byte, so its length of 6 is given; without it the string would
    // end after four bytes.
    const std::vector<PasteboardItem> previous{
        {{"text/plain", "earlier"}, {"image/png", std::string("\x89PNG\0x", 6)}}};
    std::shared_ptr<platform::testing::MemoryPasteboard> pasteboard =
        std::make_shared<platform::testing::MemoryPasteboard>();
    std::shared_ptr<FakeKeystroke> keystroke = std::make_shared<FakeKeystroke>();
    const Target editor{std::string("Gedit"), "Gedit", 100, 7, std::nullopt, std::nullopt};
    std::optional<Target> front = editor;
    std::unique_ptr<TextInjector> injector;
};

TEST_F(TextInjectorTest, PastesIntoTheRecordedWindowAndPutsThePreviousClipboardBack) {
    inject("Hello there", editor);
    EXPECT_EQ(keystroke->sent, std::vector<PasteKeystroke::Chord>{PasteKeystroke::Chord::controlV});
    EXPECT_EQ(pasteboard->items(), textItem("Hello there"));
    // The text must stay for the whole delay, since the window may read the clipboard some time
    // after the keys went.
    pass(249ms);
    EXPECT_EQ(pasteboard->items(), textItem("Hello there"));
    pass(1ms);
    EXPECT_EQ(pasteboard->items(), previous);
}

// A road with a keymap of its own types the text: the clipboard is never touched, so nothing is put back.
TEST_F(TextInjectorTest, ARoadThatTypesLeavesTheClipboardAlone) {
    keystroke->types = true;
    const Target wayland = Target::waylandWindow();
    front = wayland;
    // The umlauts, the emoji and the final newline must reach the keyboard unchanged and in one
    // call.
    inject("Grüße, Öl & 😀\n", wayland);
    EXPECT_EQ(keystroke->typed, std::vector<std::string>{"Grüße, Öl & 😀\n"});
    EXPECT_TRUE(keystroke->sent.empty());
    EXPECT_EQ(pasteboard->items(), previous);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(TextInjectorTest, AClipboardWrittenDuringTheDelayIsLeftAlone) {
    inject("Hello", editor);
    // The user's copy comes after the paste. The restore must notice that the clipboard no longer
    // holds the dictation and give way.
    pasteboard->copiedElsewhere(textItem("copied by the user"));
    pass(250ms);
    EXPECT_EQ(pasteboard->items(), textItem("copied by the user"));
}

TEST_F(TextInjectorTest, ASecondDictationWithinTheDelayKeepsItsOwnText) {
    inject("first", editor);
    // No time passes between the two, so both restores fall due at 250 ms. The first had saved the
    // earlier contents, the second had saved "first".
    inject("second", editor);
    pass(250ms);
    // The first restore found the clipboard rewritten; the second put back what it saw: the first text.
    EXPECT_EQ(pasteboard->items(), textItem("first"));
}

TEST_F(TextInjectorTest, AnEmptyClipboardIsEmptyAgainAfterwards) {
    // An empty clipboard is a state to restore, unlike one whose owner does not answer, where
    // nothing is put back.
    pasteboard->copiedElsewhere({});
    inject("Hello", editor);
    pass(250ms);
    EXPECT_TRUE(pasteboard->items().empty());
}

TEST_F(TextInjectorTest, EmptyTextDoesNothing) {
    // The change count catches a write even if the same contents were put back afterwards.
    const long before = pasteboard->changeCount();
    inject("", editor);
    EXPECT_EQ(pasteboard->changeCount(), before);
    EXPECT_TRUE(keystroke->sent.empty());
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(TextInjectorTest, EachKindOfWindowGetsItsPasteKeys) {
    struct Case {
        const char* windowClass;
        PasteKeystroke::Chord chord;
        std::string primary;
    };
    const Case cases[] = {
        {"Gedit", PasteKeystroke::Chord::controlV, ""},
        {"Gnome-terminal", PasteKeystroke::Chord::controlShiftV, ""},
        {"XTerm", PasteKeystroke::Chord::shiftInsert, "ls -l"},
        {"URxvt", PasteKeystroke::Chord::shiftInsert, "ls -l"},
        // A Wayland window, of a program nobody names: the chord that pastes in toolkits and terminals alike.
        {"", PasteKeystroke::Chord::shiftInsert, "ls -l"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowClass);
        // The cases share one injector and its fakes, so what the previous case left in the
        // primary selection and in `sent` must go first.
        pasteboard->primary.clear();
        keystroke->sent.clear();
        // No process id is given, so the class alone picks the chord. The empty class stands for a
        // Wayland window without a name.
        const Target window = *c.windowClass ? Target(std::string(c.windowClass), c.windowClass, std::nullopt, 9,
                                                      std::nullopt, std::nullopt)
                                             : Target::waylandWindow();
        front = window;
        inject("ls -l", window);
        EXPECT_EQ(keystroke->sent, std::vector<PasteKeystroke::Chord>{c.chord});
        EXPECT_EQ(pasteboard->primary, c.primary);
        // The text goes on the ordinary clipboard in each case, and on the primary selection as
        // well where Shift+Insert is used.
        EXPECT_EQ(pasteboard->string(), "ls -l");
    }
}

TEST_F(TextInjectorTest, AnotherProgramsClipboardIsReadOffTheMainThreadAndPutBack) {
    pasteboard->heldElsewhere = true;
    bool done = false;
    injector->inject("Hello", editor, [&](std::exception_ptr error) {
        EXPECT_FALSE(error);
        done = true;
    });
    EXPECT_FALSE(done);
    EXPECT_TRUE(keystroke->sent.empty()) << "nothing is pasted before the clipboard was read";
    ASSERT_EQ(background.size(), 1u);
    // Runs the clipboard read by hand. Its result comes back through the main queue, and only the
    // `pass(0ms)` below lets the injector go on to the keys, which it hands to the background
    // again.
    background.front()();
    background.pop_front();
    pass(0ms);
    EXPECT_TRUE(keystroke->sent.empty()) << "the keys go off the main thread too";
    settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(keystroke->sent.size(), 1u);
    pass(250ms);
    EXPECT_EQ(pasteboard->items(), previous);
}

// The keys may wait minutes for the desktop's consent, off the main thread. A dictation that ends meanwhile
// waits for them: written to the clipboard at once, its text would be what the first paste pastes.
TEST_F(TextInjectorTest, TheKeysGoOffTheMainThreadAndTheNextDictationWaitsForThem) {
    std::vector<std::string> outcomes;
    // `name` is copied into the callback because the argument is gone by the time the callback
    // runs; `outcomes` outlives both injections.
    auto record = [&](const std::string& name) {
        return [&outcomes, name](std::exception_ptr error) { outcomes.push_back(error ? name + " failed" : name); };
    };
    injector->inject("first", editor, record("first"));
    injector->inject("second", editor, record("second"));
    EXPECT_TRUE(keystroke->sent.empty());
    EXPECT_TRUE(outcomes.empty());
    EXPECT_EQ(pasteboard->items(), textItem("first"));
    ASSERT_EQ(background.size(), 1u) << "the second waits";

    background.front()();
    background.pop_front();
    EXPECT_EQ(keystroke->sent.size(), 1u);
    EXPECT_EQ(pasteboard->items(), textItem("first")) << "the outcome comes back through the main queue";
    // Delivering the first outcome is also what starts the second dictation: its text is on the
    // clipboard right after this step, before its own keys have gone.
    pass(0ms);
    EXPECT_EQ(outcomes, std::vector<std::string>{"first"});
    EXPECT_EQ(pasteboard->items(), textItem("second"));
    settle();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(keystroke->sent.size(), 2u);
}

// An answer that comes once the injector is gone finds no one to tell: it is dropped, and so is the dictation
// waiting behind it.
TEST_F(TextInjectorTest, AnAnswerAfterTheInjectorIsGoneIsDropped) {
    int called = 0;
    injector->inject("first", editor, [&](std::exception_ptr) { ++called; });
    injector->inject("second", editor, [&](std::exception_ptr) { ++called; });
    // The first dictation's key job is already in the background queue and still runs, hence one
    // chord below. Its answer reaches no callback and starts no restore timer.
    injector.reset();
    settle();
    EXPECT_EQ(called, 0);
    EXPECT_EQ(keystroke->sent.size(), 1u);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(TextInjectorTest, AClipboardOwnerThatDoesNotAnswerIsNotEmptiedAfterThePaste) {
    pasteboard->heldElsewhere = true;
    // The owner holds the clipboard but never hands over its contents. The paste goes ahead all
    // the same, and the dictation stays because there is no saved content to replace it with.
    pasteboard->frozenOwner = true;
    bool done = false;
    injector->inject("Hello", editor, [&](std::exception_ptr error) {
        EXPECT_FALSE(error);
        done = true;
    });
    ASSERT_EQ(background.size(), 1u);
    settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(keystroke->sent.size(), 1u);
    EXPECT_EQ(clock.pendingTimers(), 0u) << "nothing to put back";
    pass(250ms);
    EXPECT_EQ(pasteboard->items(), textItem("Hello"));
    EXPECT_NE(logText().find("did not answer within 750 ms; its contents will not be put back"), std::string::npos)
        << logText();
}

TEST_F(TextInjectorTest, RefusalsLeaveTheTextOnTheClipboardAndRestoreNothing) {
    const Target otherWindow(std::string("Gedit"), "Gedit", 100, 8, std::nullopt, std::nullopt);
    // An empty `logLine` means that the log is not checked for that case.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<Target> expected;
        Kind kind;
        std::string description;
        std::string logLine;
    };
    // The message names the recorded field and then the one in front, while the log names only the
    // one in front, with "?" when there is none. Both targets here are called Gedit, so "Gedit →
    // Gedit" differs only by window.
    const Case cases[] = {
        {"another window in front", [&] { front = otherWindow; }, editor, Kind::targetChanged,
         "The input field changed or could not be verified (Gedit → Gedit). The text was copied to the clipboard "
         "instead of pasted.",
         "dictation: left on the clipboard rather than pasted into Gedit: another window"},
        {"no field recorded", [] {}, std::nullopt, Kind::targetChanged,
         "The input field changed or could not be verified (the original field → Gedit). The text was copied to "
         "the clipboard instead of pasted.",
         "dictation: left on the clipboard rather than pasted into Gedit: no field was recorded when the dictation "
         "began"},
        {"nothing in front", [this] { front.reset(); }, editor, Kind::targetChanged,
         "The input field changed or could not be verified (Gedit → an unknown field). The text was copied to the "
         "clipboard instead of pasted.",
         "dictation: left on the clipboard rather than pasted into ?: nothing is in front"},
        {"no X display", [this] { keystroke->available = false; }, editor, Kind::accessibilityDenied,
         "Pasting into other apps needs an X display (an X11 session or XWayland). The text was copied to the "
         "clipboard.",
         ""},
        {"keys cannot be sent", [this] { keystroke->sends = false; }, editor, Kind::eventCreationFailed,
         "Text was copied, but the paste keys could not be sent (the X server has no XTest extension).", ""},
        {"no road in a Wayland session",
         [this] {
             // With a text from the road itself, the message opens with it. In the X display case
             // above `absent` is empty and the sentence about X11 is used.
             keystroke->available = false;
             keystroke->absent = "Typing into Wayland windows needs the portal.";
         },
         editor, Kind::accessibilityDenied,
         "Typing into Wayland windows needs the portal. The text was copied to the clipboard.", ""},
        {"the typing road refuses",
         [this] {
             // A road that types does not need the clipboard, but when it fails the text must
             // still be put there for the user to paste.
             keystroke->types = true;
             keystroke->sends = false;
         },
         editor, Kind::eventCreationFailed,
         "Text was copied, but the keys could not be sent through the Wayland virtual keyboard.", ""},
        {"another window in front of a typing road",
         [&] {
             keystroke->types = true;
             front = otherWindow;
         },
         editor, Kind::targetChanged,
         "The input field changed or could not be verified (Gedit → Gedit). The text was copied to the clipboard "
         "instead of pasted.",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes shared state, so the working defaults come back before `arrange()`
        // applies its one failure.
        front = editor;
        keystroke->available = true;
        keystroke->sends = true;
        keystroke->types = false;
        keystroke->absent.clear();
        c.arrange();
        try {
            inject("Hello", c.expected);
            ADD_FAILURE() << "inject() did not throw";
        } catch (const TextInjector::InjectError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.what(), c.description);
        }
        if (!c.logLine.empty()) {
            EXPECT_NE(logText().find(c.logLine), std::string::npos) << logText();
        }
        EXPECT_EQ(pasteboard->items(), textItem("Hello"));
        // No restore may be pending, or the text that the message promises would vanish from the
        // clipboard a moment later.
        EXPECT_EQ(clock.pendingTimers(), 0u);
    }
    // `sent` is deliberately not cleared between cases, so this counts attempts over the whole
    // table. The refused typing went to `typed` instead.
    EXPECT_EQ(keystroke->sent.size(), 1u) << "only the case whose keys failed tried to send them";
}

// A Wayland window the compositor named is known by its app id, else by its process.
TEST(TextInjectorTargetTest, AWaylandWindowIsNamedByItsAppIdElseItsProcess) {
    const auto named = [](std::int32_t) { return std::optional<std::string>("foot"); };
    const auto unnamed = [](std::int32_t) { return std::optional<std::string>(); };
    // The lookup would answer "foot" here too, so this shows that the app id comes first.
    EXPECT_EQ(Target::forWaylandWindow({"7", 100, "org.gnome.TextEditor"}, named).name, "org.gnome.TextEditor");
    EXPECT_EQ(Target::forWaylandWindow({"7", 100, ""}, named).name, "foot");
    EXPECT_EQ(Target::forWaylandWindow({"7", 100, ""}, unnamed).name, "a Wayland window");
}

// A Wayland window in front, where the toolkit's clipboard is not the Wayland one: the text goes on the Wayland
// clipboard, Shift+Insert makes the window read it, and the clipboard is put back a moment later. The
// toolkit's clipboard is never touched.
class WaylandClipboardInjectorTest : public TextInjectorTest {
protected:
    void SetUp() override {
        // The base set-up builds an injector without a Wayland clipboard; `makeInjector(wayland)`
        // below replaces it.
        TextInjectorTest::SetUp();
        wayland->pastes = &keystroke->sends;
        wayland->sent = &keystroke->sent;
        makeInjector(wayland);
        front = Target::waylandWindow();
    }
    std::shared_ptr<FakeWaylandClipboard> wayland = std::make_shared<FakeWaylandClipboard>();
};

TEST_F(WaylandClipboardInjectorTest, TheWindowReadsTheTextAndTheUsersClipboardComesBack) {
    wayland->readsOnSet = 1;  // read at once by the desktop's shell, not by the paste
    inject("Grüße 😀", Target::waylandWindow());
    EXPECT_EQ(keystroke->sent, std::vector<PasteKeystroke::Chord>{PasteKeystroke::Chord::shiftInsert});
    EXPECT_EQ(wayland->text(), "Grüße 😀");
    // The restore falls due with the clock, but its work may be handed to the background, which
    // `pass()` does not run; `settle()` finishes it.
    pass(250ms);
    settle();
    EXPECT_EQ(wayland->text(), "the user's own");
    EXPECT_EQ(pasteboard->items(), previous) << "the toolkit's clipboard was touched";
    EXPECT_EQ(pasteboard->primary, "");
}

TEST_F(WaylandClipboardInjectorTest, WhatWentWrongIsSaidAndTheTextIsWhereTheMessageSaysItIs) {
    // `onClipboard` is both what the error must report and where the text must really be; `keys`
    // counts the chords tried, refused ones included.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string description;
        bool onClipboard;
        std::size_t keys;
    };
    // The key counts tell the failures apart. A refused chord was tried once, while a missing
    // consent or road stops before any chord. Two reads by the shell give the same result as none,
    // because they came with the placing of the text and not after the keys.
    const Case cases[] = {
        {"no window read it", [this] { wayland->readByPaste = false; },
         "Miravo pressed Shift+Insert through XTest, but no window took the text within 3 s. It is on the clipboard.",
         true, 1},
        {"only the shell read it",
         [this] {
             wayland->readByPaste = false;
             wayland->readsOnSet = 2;
         },
         "Miravo pressed Shift+Insert through XTest, but no window took the text within 3 s. It is on the clipboard.",
         true, 1},
        {"the keys were refused", [this] { keystroke->sends = false; },
         "Text was copied, but the keys could not be sent through XTest.", true, 1},
        {"the desktop refused its consent", [this] { keystroke->readies = false; },
         "Text was copied, but the keys could not be sent through XTest.", true, 0},
        {"no road",
         [this] {
             keystroke->available = false;
             keystroke->absent = "Pasting here needs the portal.";
         },
         "Pasting here needs the portal. The text was copied to the clipboard.", true, 0},
        {"the compositor refused the clipboard", [this] { wayland->refuses = true; },
         "The desktop did not take the text on its clipboard. The text could not be put on the clipboard either.",
         false, 0},
        {"no road and no clipboard",
         [this] {
             wayland->refuses = true;
             keystroke->available = false;
             keystroke->absent = "Pasting here needs the portal.";
         },
         "Pasting here needs the portal. The text could not be put on the clipboard either.", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        *wayland = FakeWaylandClipboard{};
        // The fresh fake assigned above has null pointers, so the links to the keystroke fake must
        // be set again. The assignment is made in place, so the injector keeps using the same
        // object.
        wayland->pastes = &keystroke->sends;
        wayland->sent = &keystroke->sent;
        keystroke->available = true;
        keystroke->readies = true;
        keystroke->sends = true;
        keystroke->absent.clear();
        keystroke->sent.clear();
        c.arrange();
        try {
            inject("Hello", Target::waylandWindow());
            ADD_FAILURE() << "inject() did not throw";
        } catch (const TextInjector::InjectError& error) {
            EXPECT_EQ(error.what(), c.description);
            EXPECT_EQ(error.onClipboard(), c.onClipboard);
        }
        EXPECT_EQ(keystroke->sent.size(), c.keys);
        EXPECT_EQ(wayland->text(), c.onClipboard ? "Hello" : "the user's own");
        // Waits past the restore delay on purpose: a restore wrongly scheduled after a failure
        // would show up now.
        pass(250ms);
        settle();
        EXPECT_EQ(wayland->restores, 0) << "a text left for the user was taken back";
        EXPECT_EQ(pasteboard->items(), previous) << "the toolkit's clipboard was touched";
    }
}

// A window that reads the text after the injector stopped waiting (a slow one, or the user pasting by hand what
// the message says is on the clipboard): the user's clipboard comes back a moment after that read.
TEST_F(WaylandClipboardInjectorTest, AReadAfterTheBoundStillPutsTheUsersClipboardBack) {
    wayland->readByPaste = false;
    wayland->readsOnSet = 2;  // a history's reads, which are not the paste
    EXPECT_THROW(inject("Hello", Target::waylandWindow()), TextInjector::InjectError);
    // The delay alone must not bring the old clipboard back, because no window has read the text
    // yet.
    pass(250ms);
    settle();
    EXPECT_EQ(wayland->text(), "Hello");
    // This third read exceeds the two known ones and so starts the 250 ms delay. It is counted
    // from the read and not from the paste, which is why the text is still there 249 ms later.
    wayland->readLate();
    pass(249ms);
    settle();
    EXPECT_EQ(wayland->text(), "Hello");
    pass(1ms);
    settle();
    EXPECT_EQ(wayland->text(), "the user's own");
}

}  // namespace
