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
    const std::string folded = platform::text::lowercased(windowClass);
    return std::find(std::begin(classes), std::end(classes), folded) != std::end(classes);
}
}  // namespace

TextInjector::Target::Target(std::optional<std::string> bundleID, std::string name)
    : bundleID(std::move(bundleID)), name(std::move(name)) {}

TextInjector::Target::Target(std::optional<std::string> bundleID, std::string name, std::optional<std::int32_t> pid,
                             std::optional<std::uint64_t> window, std::optional<std::string> focus,
                             std::optional<std::string> document)
    : bundleID(std::move(bundleID)),
      name(std::move(name)),
      pid_(pid),
      window_(window),
      focus_(std::move(focus)),
      document_(std::move(document)) {}

std::optional<TextInjector::Target> TextInjector::Target::frontmost() {
    auto front = platform::ActiveWindow::read();
    if (!front) {
        // XWayland names no window while a Wayland window has the focus, and Wayland tells no other client
        // which one: the window is known only as not an X window.
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (wayland && *wayland) return waylandWindow();
        return std::nullopt;
    }
    return forWindow(*front, [](std::int32_t pid) -> std::optional<std::string> {
        if (auto app = platform::ProcessTable::runningApplication(pid)) return app->name;
        return std::nullopt;
    });
}

TextInjector::Target TextInjector::Target::forWindow(
    const platform::ActiveWindow& window,
    const std::function<std::optional<std::string>(std::int32_t pid)>& processName) {
    std::optional<std::string> bundleID;
    std::string name = window.className;
    if (!name.empty()) bundleID = name;
    if (name.empty() && window.pid) name = processName(*window.pid).value_or("");
    if (name.empty()) name = "another app";
    // The focused element and the document would come from the accessibility bus, which is not read here:
    // both stay absent (never the window title in the document's place).
    return Target(bundleID, name, window.pid, window.window, std::nullopt, std::nullopt);
}

std::optional<std::string> TextInjector::Target::mismatch(const Target& current) const {
    if (pid_ != current.pid_) return "another app";
    if (document_ != current.document_) return "another document";
    if (window_ && current.window_ && *window_ != *current.window_) return "another window";
    if (pid_ && (!window_ || !current.window_)) return "its window could not be read";
    if (bundleID && current.bundleID) {
        if (*bundleID != *current.bundleID) return "another app";
    } else if (name != current.name) {
        return "another app";
    }
    return std::nullopt;
}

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

TextInjector::InjectError TextInjector::InjectError::accessibilityDenied(const std::string& missing) {
    if (!missing.empty()) {
        return InjectError(Kind::accessibilityDenied, missing + " The text was copied to the clipboard.");
    }
    return InjectError(Kind::accessibilityDenied,
                       std::string(platform::PlatformWording::text(
                           "Accessibility access is required to paste text into other apps. The text was copied "
                           "to the clipboard.")));
}

TextInjector::InjectError TextInjector::InjectError::keysNotSent(const std::string& road) {
    return InjectError(Kind::eventCreationFailed,
                       "Text was copied, but the keys could not be sent through " + road + ".");
}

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

bool TextInjector::pastesPrimary(const std::string& windowClass) {
    static constexpr std::string_view terminals[] = {"xterm", "uxterm", "urxvt", "rxvt", "urxvt-unicode"};
    return isOneOf(windowClass, terminals);
}

std::vector<platform::PasteboardItem> TextInjector::snapshot(const platform::Pasteboard& pasteboard) {
    return pasteboard.items();
}

void TextInjector::restore(const std::vector<platform::PasteboardItem>& saved, platform::Pasteboard& pasteboard) {
    pasteboard.clearContents();
    if (!saved.empty()) pasteboard.writeItems(saved);
}

namespace {
// The text on the clipboard, as the paste wants it and as it stays when the paste cannot be made.
long leaveOnClipboard(platform::Pasteboard& pasteboard, const std::string& text) {
    pasteboard.clearContents();
    pasteboard.setString(text);
    return pasteboard.changeCount();
}
}  // namespace

void TextInjector::inject(const std::string& text, const std::optional<Target>& target, Done done) {
    if (text.empty()) {
        done(nullptr);
        return;
    }
    waiting_.push_back({text, target, std::move(done)});
    startNext();
}

void TextInjector::startNext() {
    if (current_ || waiting_.empty()) return;
    current_ = std::move(waiting_.front());
    waiting_.pop_front();
    // Copies: the steps below may finish this one, and start the next, before they return.
    begin(std::string(current_->text), std::optional<Target>(current_->target));
}

void TextInjector::finish(std::exception_ptr failure) {
    auto done = std::move(current_->done);
    current_.reset();
    std::weak_ptr<int> life = life_;
    done(failure);
    if (life.lock()) startNext();
}

void TextInjector::begin(const std::string& text, const std::optional<Target>& target) {
    auto pasteboard = desktop_.pasteboard;
    auto keys = [this, text, target](std::optional<std::vector<platform::PasteboardItem>> saved) {
        Keys readied;
        try {
            readied = prepare(text, target, saved);
        } catch (...) {
            finish(std::current_exception());
            return;
        }
        auto keystroke = desktop_.keystroke;
        // Always an answer: the dictations queued behind this one wait for it.
        auto send = [keystroke, readied, text] {
            try {
                return readied.typing ? keystroke->type(text) : keystroke->send(readied.chord);
            } catch (const std::exception& error) {
                Log::file(std::string("dictation: the keys failed: ") + error.what());
                return false;
            }
        };
        auto after = [this, text, readied, saved = std::move(saved)](bool ok) mutable {
            sent(text, readied, ok, std::move(saved));
        };
        if (!desktop_.background) {
            after(send());
            return;
        }
        // The road may wait for the desktop's consent (minutes), and its keys for answers of their own.
        desktop_.background([send, after = std::move(after), queue = mainQueue_,
                             life = std::weak_ptr<int>(life_)]() mutable {
            const bool ok = send();
            queue([life, ok, after = std::move(after)]() mutable {
                if (life.lock()) after(ok);
            });
        });
    };
    if (pasteboard->ownedHere() || !desktop_.background) {
        keys(pasteboard->items());
        return;
    }
    desktop_.background([pasteboard, queue = mainQueue_, life = std::weak_ptr<int>(life_), keys]() mutable {
        auto saved = pasteboard->snapshot(snapshotBound);
        queue([life, keys = std::move(keys), saved = std::move(saved)]() mutable {
            if (life.lock()) keys(std::move(saved));
        });
    });
}

TextInjector::Keys TextInjector::prepare(const std::string& text, const std::optional<Target>& target,
                                         const std::optional<std::vector<platform::PasteboardItem>>& saved) {
    auto& pasteboard = *desktop_.pasteboard;
    if (!saved) {
        Log::file("dictation: the program holding the clipboard did not answer within " +
                  std::to_string(snapshotBound.count()) + " ms; its contents will not be put back");
    }
    auto& keystroke = *desktop_.keystroke;
    const bool available = keystroke.isAvailable();
    Keys keys;
    // A road that types brings its own keymap and leaves the clipboard alone unless the text stays there.
    keys.typing = available && keystroke.typesText();
    if (!keys.typing) keys.written = leaveOnClipboard(pasteboard, text);

    if (!available) throw InjectError::accessibilityDenied(keystroke.missing());

    const auto current = desktop_.frontmost ? desktop_.frontmost() : std::nullopt;
    std::optional<std::string> reason;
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
        if (keys.typing) leaveOnClipboard(pasteboard, text);
        throw InjectError::targetChanged(target ? target->name : "the original field",
                                         current ? current->name : "an unknown field");
    }
    if (keys.typing) return keys;

    if (*current == Target::waylandWindow()) {
        // Which program a Wayland window belongs to is not known here. Shift+Insert pastes in toolkits and
        // terminals alike (the terminals from the primary selection, hence both), and its keys sit in the same
        // place in every layout, where the key that types V does not.
        pasteboard.setPrimaryString(text);
        keys.chord = platform::PasteKeystroke::Chord::shiftInsert;
    } else if (current->bundleID && pastesPrimary(*current->bundleID)) {
        pasteboard.setPrimaryString(text);
        keys.chord = platform::PasteKeystroke::Chord::shiftInsert;
    } else if (current->bundleID && isTerminal(*current->bundleID)) {
        keys.chord = platform::PasteKeystroke::Chord::controlShiftV;
    }
    return keys;
}

void TextInjector::sent(const std::string& text, const Keys& keys, bool ok,
                        std::optional<std::vector<platform::PasteboardItem>> saved) {
    auto pasteboard = desktop_.pasteboard;
    const auto road = desktop_.keystroke->roadName();
    if (!ok) {
        if (keys.typing) {
            leaveOnClipboard(*pasteboard, text);
            finish(std::make_exception_ptr(InjectError::keysNotSent(road)));
        } else if (road == platform::XTestPasteKeystroke().roadName()) {
            finish(std::make_exception_ptr(InjectError::eventCreationFailed()));
        } else {
            finish(std::make_exception_ptr(InjectError::keysNotSent(road)));
        }
        return;
    }
    const auto count = std::to_string(platform::text::graphemeCount(text));
    if (keys.typing) {
        Log::inject().debug("Typed " + count + " characters through " + road);
        finish(nullptr);
        return;
    }
    Log::inject().debug("Injected " + count + " characters through " + road);
    if (saved) {
        MainQueue queue = mainQueue_;
        const auto delay =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(restoreDelay));
        // The pending restore holds the clipboard and the saved contents, not the injector.
        timers_.schedule(delay, [queue, pasteboard, written = keys.written, saved = std::move(*saved)] {
            queue([pasteboard, written, saved] {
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

}  // namespace LorvanInject
