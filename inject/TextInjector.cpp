/*
 * Puts a dictated text into the window in front, by typing it or by setting a clipboard and
 * pressing a paste chord, and otherwise tries to leave it on the clipboard. Texts wait in
 * `waiting_` and run one at a time as `current_`: `begin` saves the clipboard, `prepare` checks
 * the target and picks the way, `deliver` sends the keys, and `sent` reports and arranges the
 * restore. `finish` closes each text and starts the next. Only `deliver`, the clipboard snapshot
 * and the Wayland restore go to the background; jobs coming back to the main queue test `life_`
 * before they touch the injector.
 */
#include "inject/TextInjector.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "LorvanCore/Services/Log.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/Text.h"
#include "platform/process/ProcessTable.h"

namespace LorvanInject {

using LorvanCore::Log;

namespace {
// Whether the window class, in any case, is one of `classes` (written in lower case).
template <std::size_t N>
bool isOneOf(const std::string& windowClass, const std::string_view (&classes)[N]) {
    // Only the window's side is folded, so "XTerm" matches "xterm". The whole class must match:
    // "xterm-extra" would not.
    const std::string folded = platform::text::lowercased(windowClass);
    return std::find(std::begin(classes), std::end(classes), folded) != std::end(classes);
}
}  // namespace

// Process, window, focus and document keep their defaults, so `mismatch` between two such targets
// is settled by identifier, or by name where either has no identifier.
TextInjector::Target::Target(std::optional<std::string> bundleID, std::string name)
    : bundleID(std::move(bundleID)), name(std::move(name)) {}

// The Wayland fields are not set here; `forWaylandWindow` fills them in afterwards.
TextInjector::Target::Target(std::optional<std::string> bundleID, std::string name, std::optional<std::int32_t> pid,
                             std::optional<std::uint64_t> window, std::optional<std::string> focus,
                             std::optional<std::string> document)
    : bundleID(std::move(bundleID)),
      name(std::move(name)),
      pid_(pid),
      window_(window),
      focus_(std::move(focus)),
      document_(std::move(document)) {}

namespace {
// Nothing when the process table has no such process; `applicationOf` then falls back to its
// generic name.
std::optional<std::string> applicationName(std::int32_t pid) {
    if (auto app = platform::ProcessTable::runningApplication(pid)) return app->name;
    return std::nullopt;
}
}  // namespace

// X is asked first, and the Wayland compositor only when X names no active window. Nothing means
// that no window is in front, which `prepare` later refuses to paste into.
std::optional<TextInjector::Target> TextInjector::Target::frontmost(const platform::WindowFocus* focus) {
    auto front = platform::ActiveWindow::read();
    if (!front) {
        // XWayland names no window while a Wayland window has the focus: the compositor may, else it is known
        // only as not an X window.
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // A variable that is unset or empty counts as a session without Wayland, where no active X
        // window simply means nothing is in front.
        if (!wayland || !*wayland) return std::nullopt;
        // With no compositor to ask, the answer is a nameless Wayland window rather than nothing,
        // so that the paste can still go ahead.
        if (!focus || !focus->known()) return waylandWindow();
        const auto window = focus->current();
        // Here the compositor did answer, and it has no focused window: that is "nothing in
        // front", unlike the unknown window above.
        if (!window) return std::nullopt;
        return forWaylandWindow(*window, &applicationName);
    }
    return forWindow(*front, &applicationName);
}

// Carries no process, window id or identifier. Two of these therefore pass `mismatch`: every
// optional is absent on both sides and the names are equal.
TextInjector::Target TextInjector::Target::waylandWindow() {
    Target target(std::nullopt, "a Wayland window");
    target.wayland_ = true;
    return target;
}

namespace {
// The application a window belongs to, as its identifier (what the window declares: its X class, its Wayland app
// id) and name (that, else its process's, else `unknown`).
std::pair<std::optional<std::string>, std::string> applicationOf(
    const std::string& declared, std::optional<std::int32_t> pid,
    const std::function<std::optional<std::string>(std::int32_t pid)>& processName, const char* unknown) {
    // The identifier comes from the declared name alone. With nothing declared and a process
    // called "editor" the result is no identifier and the name "editor"; with no process name
    // either, the name is `unknown`.
    std::optional<std::string> bundleID;
    std::string name = declared;
    if (!name.empty()) bundleID = name;
    if (name.empty() && pid) name = processName(*pid).value_or("");
    if (name.empty()) name = unknown;
    return {bundleID, name};
}
}  // namespace

// The compositor's id goes into `waylandId_` and the X window stays absent, because `mismatch`
// compares each kind of id only with its own kind.
TextInjector::Target TextInjector::Target::forWaylandWindow(
    const platform::FocusedWindow& window,
    const std::function<std::optional<std::string>(std::int32_t pid)>& processName) {
    auto [bundleID, name] = applicationOf(window.appId, window.pid, processName, "a Wayland window");
    Target target(bundleID, name, window.pid, std::nullopt, std::nullopt, std::nullopt);
    target.wayland_ = true;
    target.waylandId_ = window.id;
    return target;
}

TextInjector::Target TextInjector::Target::forWindow(
    const platform::ActiveWindow& window,
    const std::function<std::optional<std::string>(std::int32_t pid)>& processName) {
    auto [bundleID, name] = applicationOf(window.className, window.pid, processName, "another app");
    // The focused element and the document would come from the accessibility bus, which is not read here:
    // both stay absent (never the window title in the document's place).
    return Target(bundleID, name, window.pid, window.window, std::nullopt, std::nullopt);
}

// Returns the first difference found, worded for the log, or nothing when the two may be taken for
// the same place. `this` is the target recorded earlier, `current` the window in front now.
std::optional<std::string> TextInjector::Target::mismatch(const Target& current) const {
    // Comparing the optionals themselves makes a known process differ from an absent one; only two
    // absent ones count as equal. The same holds for the document below.
    if (pid_ != current.pid_) return "another app";
    if (document_ != current.document_) return "another document";
    if (wayland_ != current.wayland_) return "another window";
    // Two ids differ only when both are known. A missing id is no difference here, and is dealt
    // with by the `windowKnown` test below.
    const auto differ = [](const auto& a, const auto& b) { return a && b && *a != *b; };
    const bool windowKnown = wayland_ ? waylandId_ && current.waylandId_ : window_ && current.window_;
    if (wayland_ ? differ(waylandId_, current.waylandId_) : differ(window_, current.window_)) return "another window";
    // One process can own several windows, so an equal process id does not prove it is the same
    // window. With a process known and a window id missing on either side, the paste is refused.
    if (pid_ && !windowKnown) return "its window could not be read";
    // Identifiers decide when both sides have one, and the names are then not compared. With an
    // identifier on one side only, equal names are enough.
    if (bundleID && current.bundleID) {
        if (*bundleID != *current.bundleID) return "another app";
    } else if (name != current.name) {
        return "another app";
    }
    return std::nullopt;
}

// The two names are kept in the error as well as in its text: `prepare` reads them back to word a
// reason that does not claim the text was copied.
TextInjector::InjectError TextInjector::InjectError::targetChanged(const std::string& expected,
                                                                   const std::string& actual) {
    return InjectError(Kind::targetChanged,
                       "The input field changed or could not be verified (" + expected + " → " + actual +
                           "). The text was copied to the clipboard instead of pasted.",
                       expected, actual);
}

TextInjector::InjectError TextInjector::InjectError::eventCreationFailed() {
    return InjectError(
        Kind::eventCreationFailed,
        std::string(platform::PlatformWording::text("Text was copied, but macOS could not create the paste event.")));
}

// `missing` has to be a complete sentence, since another one is appended to it. The general
// wording serves only when the road gives no reason.
TextInjector::InjectError TextInjector::InjectError::accessibilityDenied(const std::string& missing) {
    if (!missing.empty()) {
        return InjectError(Kind::accessibilityDenied, missing + " The text was copied to the clipboard.");
    }
    return InjectError(Kind::accessibilityDenied,
                       std::string(platform::PlatformWording::text(
                           "Accessibility access is required to paste text into other apps. The text was copied "
                           "to the clipboard.")));
}

// Has the same kind as `eventCreationFailed`, so only the description tells which road failed.
TextInjector::InjectError TextInjector::InjectError::keysNotSent(const std::string& road) {
    return InjectError(Kind::eventCreationFailed,
                       "Text was copied, but the keys could not be sent through " + road + ".");
}

TextInjector::InjectError TextInjector::InjectError::notPasted(const std::string& keys, const std::string& road) {
    // `readBound` counts milliseconds and the division keeps whole seconds: 3000 gives "3".
    const auto seconds = std::to_string(readBound.count() / 1000);
    return InjectError(Kind::eventCreationFailed, "Miravo pressed " + keys + " through " + road +
                                                      ", but no window took the text within " + seconds +
                                                      " s. It is on the clipboard.");
}

// Used when the clipboard refused the text too. `onClipboard_` is cleared so that the owner does
// not tell the user to paste by hand; `why` must be a full sentence.
TextInjector::InjectError TextInjector::InjectError::notCopied(const std::string& why) {
    InjectError error(Kind::eventCreationFailed, why + " The text could not be put on the clipboard either.");
    error.onClipboard_ = false;
    return error;
}

// `restoreDelay` is in seconds. `timers` is kept by reference and pending restores may still use
// it, so the service has to outlive the injector and those restores.
TextInjector::TextInjector(double restoreDelay, Desktop desktop, MainQueue mainQueue, platform::TimerService& timers)
    : restoreDelay(restoreDelay), desktop_(std::move(desktop)), mainQueue_(std::move(mainQueue)), timers_(timers) {}

std::optional<std::string> TextInjector::frontmostAppName() {
    auto front = Target::frontmost();
    if (!front) return std::nullopt;
    return front->name;
}

bool TextInjector::isTerminal(const std::string& windowClass) {
    // Terminals whose Ctrl+Shift+V pastes the clipboard. xterm and urxvt are not among them: they paste the
    // primary selection, with Shift+Insert.
    static constexpr std::string_view terminals[] = {"gnome-terminal",
                                                     "gnome-terminal-server",
                                                     "org.gnome.terminal",
                                                     "org.gnome.console",
                                                     "kgx",
                                                     "org.gnome.ptyxis",
                                                     "ptyxis",
                                                     "konsole",
                                                     "org.kde.konsole",
                                                     "xfce4-terminal",
                                                     "terminator",
                                                     "tilix",
                                                     "com.gexperts.tilix",
                                                     "alacritty",
                                                     "kitty",
                                                     "foot",
                                                     "footclient",
                                                     "st-256color",
                                                     "wezterm",
                                                     "org.wezfurlong.wezterm",
                                                     "lxterminal",
                                                     "mate-terminal",
                                                     "qterminal",
                                                     "sakura",
                                                     "terminology",
                                                     "guake",
                                                     "tilda",
                                                     "yakuake",
                                                     "io.elementary.terminal",
                                                     "deepin-terminal",
                                                     "cool-retro-term",
                                                     "tabby",
                                                     "hyper",
                                                     "contour",
                                                     "com.raggesilver.blackbox",
                                                     "blackbox"};
    return isOneOf(windowClass, terminals);
}

// Shift+Insert in these terminals takes the primary selection, so `prepare` must fill that as well
// as the clipboard. The list shares no name with the one in `isTerminal`, so the order in which
// the two are tested does not matter.
bool TextInjector::pastesPrimary(const std::string& windowClass) {
    static constexpr std::string_view terminals[] = {"xterm", "uxterm", "urxvt", "rxvt", "urxvt-unicode"};
    return isOneOf(windowClass, terminals);
}

std::vector<platform::PasteboardItem> TextInjector::snapshot(const platform::Pasteboard& pasteboard) {
    return pasteboard.items();
}

void TextInjector::restore(const std::vector<platform::PasteboardItem>& saved, platform::Pasteboard& pasteboard) {
    pasteboard.clearContents();
    // An empty list means the clipboard held nothing, and clearing it is then the whole restore.
    if (!saved.empty()) pasteboard.writeItems(saved);
}

namespace {
// The text on the clipboard, as the paste wants it and as it stays when the paste cannot be made.
long leaveOnClipboard(platform::Pasteboard& pasteboard, const std::string& text) {
    // The change count is read last, after both steps, so that it stands for the finished write.
    // `sent` compares it later to see whether anyone has written since.
    pasteboard.clearContents();
    pasteboard.setString(text);
    return pasteboard.changeCount();
}
}  // namespace

void TextInjector::inject(const std::string& text, const std::optional<Target>& target, Done done) {
    // Nothing to paste: the answer comes at once, ahead of texts still waiting, and the clipboard
    // is not touched.
    if (text.empty()) {
        done(nullptr);
        return;
    }
    waiting_.push_back({text, target, std::move(done)});
    startNext();
}

void TextInjector::startNext() {
    // One text at a time, or two pastes could overwrite each other's clipboard before the window
    // has read it. While `current_` is set a new text just waits, and `finish` comes back here for
    // it.
    if (current_ || waiting_.empty()) return;
    current_ = std::move(waiting_.front());
    waiting_.pop_front();
    // Copies: the steps below may finish this one, and start the next, before they return.
    begin(std::string(current_->text), std::optional<Target>(current_->target));
}

// `done` is moved out and `current_` cleared before the call, so `done` may itself call `inject`.
// If that starts a text, the `startNext` below finds `current_` set and does nothing.
void TextInjector::finish(std::exception_ptr failure) {
    auto done = std::move(current_->done);
    current_.reset();
    // `done` may destroy the injector. This local weak pointer survives that and tells whether
    // members may still be used.
    std::weak_ptr<int> life = life_;
    done(failure);
    if (life.lock()) startNext();
}

// First gets the clipboard's present contents, at once or through the background, then passes them
// to `keys`, which prepares and sends. In each case `keys` runs on the caller's thread or in a
// main-queue job, never in the background.
void TextInjector::begin(const std::string& text, const std::optional<Target>& target) {
    auto pasteboard = desktop_.pasteboard;
    // `saved` has two kinds of empty: nothing means the contents were not read and cannot be put
    // back, while an empty list means the clipboard held nothing.
    auto keys = [this, text, target](std::optional<std::vector<platform::PasteboardItem>> saved) {
        Keys readied;
        try {
            readied = prepare(text, target, saved);
        } catch (...) {
            // A refusal thrown by `prepare` ends this text here. `finish` may destroy the
            // injector, so nothing may follow it but the return.
            finish(std::current_exception());
            return;
        }
        // The pointers are copied because `send` may run in the background after the injector is
        // gone; it must not reach through `this`.
        auto keystroke = desktop_.keystroke;
        auto clipboard = desktop_.waylandClipboard;
        // Always an answer: the dictations queued behind this one wait for it.
        auto send = [keystroke, clipboard, readied, text] {
            try {
                return deliver(*keystroke, clipboard.get(), readied, text);
            } catch (const std::exception& error) {
                Log::file(std::string("dictation: the keys failed: ") + error.what());
                return Sent{};
            }
        };
        auto after = [this, text, readied, saved = std::move(saved)](Sent outcome) mutable {
            sent(text, readied, std::move(outcome), std::move(saved));
        };
        // Without a background runner the keys are sent in place, and `done` has been called by
        // the time this returns.
        if (!desktop_.background) {
            after(send());
            return;
        }
        // The road may wait for the desktop's consent (minutes), and its keys for answers of their own.
        desktop_.background(
            [send, after = std::move(after), queue = mainQueue_, life = std::weak_ptr<int>(life_)]() mutable {
                // Only the sending happens in the background. The outcome travels back through the
                // main queue, since `after` uses the injector's members.
                auto outcome = send();
                queue([life, outcome = std::move(outcome), after = std::move(after)]() mutable {
                    // Tested in the main-queue job, just before use: a test made in the background
                    // could be out of date by the time the job ran.
                    if (life.lock()) after(std::move(outcome));
                });
            });
    };
    // Contents owned by this program need no answer from another one, so they are read directly.
    // Otherwise the owner may be slow, and the read moves to the background where there is one.
    if (pasteboard->ownedHere() || !desktop_.background) {
        keys(pasteboard->items());
        return;
    }
    // A Wayland window in front is pasted into from the Wayland clipboard, which gives what it held itself: the
    // toolkit's clipboard is neither written nor put back.
    if (desktop_.waylandClipboard && desktop_.frontmost) {
        // No contents are passed, and `prepare` does not log that as a failure as long as a
        // Wayland window is still in front.
        if (const auto front = desktop_.frontmost(); front && front->isWaylandWindow()) {
            keys(std::nullopt);
            return;
        }
    }
    desktop_.background([pasteboard, queue = mainQueue_, life = std::weak_ptr<int>(life_), keys]() mutable {
        // Waits at most `snapshotBound`; without an answer the paste goes on, but nothing is put
        // back afterwards.
        auto saved = pasteboard->snapshot(snapshotBound);
        queue([life, keys = std::move(keys), saved = std::move(saved)]() mutable {
            if (life.lock()) keys(std::move(saved));
        });
    });
}

// Chooses between typing and a chord, and checks that the window is still the recorded one. It
// ends in one of three ways: an error thrown, `refused` set for `deliver` to handle, or keys ready
// to send.
TextInjector::Keys TextInjector::prepare(const std::string& text, const std::optional<Target>& target,
                                         const std::optional<std::vector<platform::PasteboardItem>>& saved) {
    auto& pasteboard = *desktop_.pasteboard;
    auto& keystroke = *desktop_.keystroke;
    const bool available = keystroke.isAvailable();
    // Read afresh rather than taken from `begin`, because the focus may have moved while the
    // snapshot was awaited.
    const auto current = desktop_.frontmost ? desktop_.frontmost() : std::nullopt;
    Keys keys;
    // A Wayland window reads the clipboard of the Wayland session, which the toolkit's clipboard is not where
    // the toolkit runs on XWayland: the text goes there, off the main thread.
    keys.wayland = desktop_.waylandClipboard && current && current->isWaylandWindow();
    if (!saved && !keys.wayland) {
        Log::file("dictation: the program holding the clipboard did not answer within " +
                  std::to_string(snapshotBound.count()) + " ms; its contents will not be put back");
    }
    // A road that types brings its own keymap and leaves the clipboard alone unless the text stays there.
    keys.typing = available && keystroke.typesText();
    // For an X window the text is put on the clipboard and the error thrown. For a Wayland window
    // the error is carried along instead: `deliver` must first try that clipboard, and `sent` then
    // picks the error that is true. `reason` therefore says nothing about the clipboard.
    auto refuse = [&](const InjectError& error, std::string reason) {
        if (!keys.wayland) {
            // A zero count means that the text was not written yet, as with a road that types;
            // otherwise it is already there.
            if (keys.written == 0) leaveOnClipboard(pasteboard, text);
            throw error;
        }
        keys.refused = std::make_exception_ptr(error);
        keys.refusedReason = std::move(reason);
        return keys;
    };
    // Written before any check, so that each refusal below finds the text already on the
    // clipboard.
    if (!keys.typing && !keys.wayland) keys.written = leaveOnClipboard(pasteboard, text);

    if (!available) {
        const auto missing = keystroke.missing();
        return refuse(InjectError::accessibilityDenied(missing),
                      missing.empty() ? "Miravo has no way to send keys to the window in front." : missing);
    }

    std::optional<std::string> reason;
    // A missing record is refused like a changed window, so the text never goes to a field that
    // was not noted at the start.
    if (!target) {
        reason = "no field was recorded when the dictation began";
    } else if (!current) {
        reason = "nothing is in front";
    } else {
        reason = target->mismatch(*current);
    }
    if (reason) {
        Log::file("dictation: left on the clipboard rather than pasted into " + (current ? current->name : "?") + ": " +
                  *reason);
        const auto changed = InjectError::targetChanged(target ? target->name : "the original field",
                                                        current ? current->name : "an unknown field");
        return refuse(changed, "The input field changed or could not be verified (" + changed.expected() + " → " +
                                   changed.actual() + ").");
    }
    if (keys.typing) return keys;

    // `current` is set from here on: a missing one produced a reason above and was refused.
    if (current->isWaylandWindow()) {
        // Which program a Wayland window belongs to is not known here. Shift+Insert pastes in toolkits and
        // terminals alike (the terminals from the primary selection, hence both), and its keys sit in the same
        // place in every layout, where the key that types V does not.
        if (!keys.wayland) pasteboard.setPrimaryString(text);
        keys.chord = platform::PasteKeystroke::Chord::shiftInsert;
    } else if (current->bundleID && pastesPrimary(*current->bundleID)) {
        pasteboard.setPrimaryString(text);
        keys.chord = platform::PasteKeystroke::Chord::shiftInsert;
    } else if (current->bundleID && isTerminal(*current->bundleID)) {
        keys.chord = platform::PasteKeystroke::Chord::controlShiftV;
    }
    // A window in none of these groups keeps the chord that `Keys` starts with.
    return keys;
}

// May run in the background, so it works only on what it is given and reports through `Sent`;
// `sent` draws the conclusions on the main queue.
TextInjector::Sent TextInjector::deliver(platform::PasteKeystroke& keystroke, platform::FocuslessClipboard* clipboard,
                                         const Keys& keys, const std::string& text) {
    Sent outcome;
    // Without a Wayland clipboard this yields false, and `sent` then reports that the text was not
    // copied.
    const auto leave = [&] { outcome.onClipboard = clipboard && clipboard->leave(text, waylandClipboardBound); };
    if (keys.refused) {
        leave();
        return outcome;
    }
    if (keys.typing) {
        outcome.ok = keystroke.type(text);
        // Typing leaves the clipboard alone, so a failure has to put the text there now. For an X
        // window `sent` does it, on the main queue.
        if (!outcome.ok && keys.wayland) leave();
        return outcome;
    }
    if (!keys.wayland) {
        outcome.ok = keystroke.send(keys.chord);
        return outcome;
    }
    // The desktop asks its question first: the clipboard is set (and, on a compositor that hands it only to
    // the window with the focus, taken from there) once its dialog has gone, just before the keys.
    if (!keystroke.ready()) {
        // Lets `sent` blame the keys rather than the clipboard if the text could not be left there
        // either.
        outcome.readied = false;
        leave();
        return outcome;
    }
    outcome.placed = clipboard->set(text, waylandClipboardBound);
    // Generation 0 means that the desktop did not take the text. No keys are sent then, or the
    // window would paste whatever the clipboard held before.
    outcome.onClipboard = outcome.placed.generation != 0;
    if (!outcome.onClipboard) return outcome;
    const auto generation = outcome.placed.generation;
    outcome.beforeKeys = afterTheHistories(*clipboard, generation);
    outcome.ok = keystroke.send(keys.chord);
    // Requests made before the keys do not count as the window's. With 2 before, a third within
    // `readBound` means the text was read; still 2 at the end means it was not.
    if (outcome.ok) outcome.read = clipboard->waitForRequests(generation, outcome.beforeKeys, readBound).size() > outcome.beforeKeys;
    return outcome;
}

// Lets programs that read every new clipboard do so before the keys are pressed, and returns how
// many requests there were. Counts of 1, 2 and 2 again end the wait with 2: a pause of
// `historyQuiet` without a new request is enough, and `historyWait` bounds the whole.
std::size_t TextInjector::afterTheHistories(platform::FocuslessClipboard& clipboard,
                                            platform::FocuslessClipboard::Generation generation) {
    const auto until = std::chrono::steady_clock::now() + historyWait;
    std::size_t asked = clipboard.requests(generation).size();
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // Also stops when another program has taken the clipboard, since no more requests for this
        // text are to be expected.
        if (left <= std::chrono::milliseconds(0) || !clipboard.holds(generation)) return asked;
        // The shorter of the two waits, so that the last round does not run past the overall
        // limit.
        const auto now = clipboard.waitForRequests(generation, asked, std::min(historyQuiet, left)).size();
        if (now == asked) return asked;
        asked = now;
    }
}

namespace {
// What became of a text, in the system log and in the user's log file: what a road did, and no more.
void record(const std::string& line) {
    Log::inject().info(line);
    Log::file("dictation: " + line);
}

std::string chordName(platform::PasteKeystroke::Chord chord) {
    switch (chord) {
        case platform::PasteKeystroke::Chord::controlV:
            return "Ctrl+V";
        case platform::PasteKeystroke::Chord::controlShiftV:
            return "Ctrl+Shift+V";
        case platform::PasteKeystroke::Chord::shiftInsert:
            break;
    }
    return "Shift+Insert";
}
}  // namespace

// Turns the outcome into a log line, a pending restore and the answer to the owner. Each path
// calls `finish` exactly once and last, because `finish` may start the next text or end the
// injector's life.
void TextInjector::sent(const std::string& text, const Keys& keys, Sent outcome,
                        std::optional<std::vector<platform::PasteboardItem>> saved) {
    auto pasteboard = desktop_.pasteboard;
    const auto road = desktop_.keystroke->roadName();
    // Counts characters as a reader sees them: a letter with a combining accent is one. The log
    // gets this number, not the text.
    const auto count = std::to_string(platform::text::graphemeCount(text));
    // Every error but this one says the text is on the clipboard, which the Wayland one may have refused.
    const auto notCopied = [&](const std::string& reason) {
        Log::file("dictation: not pasted, and the Wayland clipboard did not take the text either: " + reason);
        finish(std::make_exception_ptr(InjectError::notCopied(reason)));
    };
    const std::string notSent = "The keys could not be sent through " + road + ".";
    if (keys.refused) {
        if (outcome.onClipboard) {
            finish(keys.refused);
        } else {
            notCopied(keys.refusedReason);
        }
        return;
    }
    if (keys.typing) {
        if (!outcome.ok) {
            // `prepare` wrote nothing for a road that types, so the text is copied now, before the
            // error that says it was.
            if (!keys.wayland) leaveOnClipboard(*pasteboard, text);
            if (keys.wayland && !outcome.onClipboard) {
                notCopied(notSent);
            } else {
                finish(std::make_exception_ptr(InjectError::keysNotSent(road)));
            }
            return;
        }
        record("typed " + count + " characters through " + road);
        finish(nullptr);
        return;
    }
    if (keys.wayland) {
        if (!outcome.onClipboard) {
            notCopied(outcome.readied ? "The desktop did not take the text on its clipboard." : notSent);
            return;
        }
        if (!outcome.ok) {
            finish(std::make_exception_ptr(InjectError::keysNotSent(road)));
            return;
        }
        const auto keysName = chordName(keys.chord);
        const auto& placed = outcome.placed;
        if (!placed.skipped.empty()) {
            std::string types;
            for (const auto& type : placed.skipped) types += (types.empty() ? "" : ", ") + type;
            record("what the clipboard held is kept but for " + types + ": too large, or its program too slow");
        }
        auto clipboard = desktop_.waylandClipboard;
        // Both tests are needed: if the clipboard has changed hands, the text is no longer there
        // and `notPasted` would say something untrue.
        if (!outcome.read && clipboard->holds(placed.generation)) {
            record("pressed " + keysName + " through " + road + ", but no window read the " + count +
                   " characters from the clipboard within " + std::to_string(readBound.count()) +
                   " ms; they stay there");
            // A window that reads it later (a slow one, or the user pasting by hand) still gets the user's
            // clipboard back afterwards.
            if (placed.saved) {
                // Only a request beyond `beforeKeys` starts the restore, so the readers counted
                // before the keys do not set it off.
                clipboard->whenRequested(placed.generation, outcome.beforeKeys,
                                         [restore = restoreLater(placed.generation)] { restore(); });
            }
            finish(std::make_exception_ptr(InjectError::notPasted(keysName, road)));
            return;
        }
        if (outcome.read) {
            record("pasted " + count + " characters with " + keysName + " through " + road +
                   " (the window in front read them from the clipboard)");
            if (placed.saved) {
                scheduleWaylandRestore(placed.generation);
            } else {
                record("what the clipboard held before could not be read, so the text stays there");
            }
        } else {
            // Another program took the clipboard meanwhile: whether the window pasted is not known.
            record("pressed " + keysName + " through " + road + " for " + count +
                   " characters; the clipboard changed meanwhile");
        }
        // Also reached when the clipboard changed hands. The keys did go out, so this counts as
        // success, and nothing is put back over the newer contents.
        finish(nullptr);
        return;
    }
    if (!outcome.ok) {
        // The XTest road keeps the general wording; any other road is named in the error.
        if (road == platform::XTestPasteKeystroke().roadName()) {
            finish(std::make_exception_ptr(InjectError::eventCreationFailed()));
        } else {
            finish(std::make_exception_ptr(InjectError::keysNotSent(road)));
        }
        return;
    }
    // The road cannot tell whether the window pasted: the log says what was done.
    record("pressed " + chordName(keys.chord) + " through " + road + " with " + count + " characters on the clipboard");
    // Without saved contents nothing is scheduled, and the dictated text stays on the clipboard.
    if (saved) {
        MainQueue queue = mainQueue_;
        // Seconds as a fraction become whole nanoseconds: 0.5 gives 500,000,000.
        const auto delay =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(restoreDelay));
        // The pending restore holds the clipboard and the saved contents, not the injector.
        timers_.schedule(delay, [queue, pasteboard, written = keys.written, saved = std::move(*saved)] {
            queue([pasteboard, written, saved] {
                // A different count means that something was copied after the paste. Restoring now
                // would destroy it, so the saved contents are dropped.
                if (pasteboard->changeCount() != written) {
                    Log::inject().debug("Clipboard changed since pasting; leaving it alone");
                    return;
                }
                restore(saved, *pasteboard);
            });
        });
    }
    finish(nullptr);
}

// Starts nothing itself: the delay runs from the moment the returned function is called. That is
// at once after a seen paste, or at the first late request when no window had read the text in
// time. It captures no `this`, so it may outlive the injector.
std::function<void()> TextInjector::restoreLater(platform::FocuslessClipboard::Generation generation) const {
    const auto delay =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(restoreDelay));
    auto clipboard = desktop_.waylandClipboard;
    auto background = desktop_.background;
    auto* timers = &timers_;
    // Off the main thread: on some compositors the clipboard is set from a window of ours that takes the focus.
    return [timers, delay, clipboard, background, generation] {
        timers->schedule(delay, [clipboard, background, generation] {
            auto job = [clipboard, generation] {
                using Restored = platform::FocuslessClipboard::Restored;
                // A clipboard put back and a superseded one are ordinary endings and leave no log
                // line; the other results say why the old contents did not return.
                switch (clipboard->restore(generation, waylandClipboardBound).clipboard) {
                    case Restored::putBack:
                    case Restored::superseded:
                        break;
                    case Restored::changed:
                        record("the clipboard changed since pasting; left alone");
                        break;
                    case Restored::unknown:
                        record("what the clipboard held before could not be read, so the text stays there");
                        break;
                    case Restored::failed:
                        record("the clipboard could not be put back: the desktop refused it, or did not answer "
                               "within " +
                               std::to_string(waylandClipboardBound.count()) + " ms");
                        break;
                }
            };
            if (background) {
                background(job);
            } else {
                job();
            }
        });
    };
}

void TextInjector::scheduleWaylandRestore(platform::FocuslessClipboard::Generation generation) {
    restoreLater(generation)();
}

}  // namespace LorvanInject
