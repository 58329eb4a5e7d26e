#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard/FocuslessClipboard.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/desktop/WindowFocus.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/input/PasteKeystroke.h"
#include "platform/windows/ActiveWindow.h"

namespace LorvanInject {

// Delivers finished dictation into the window the user was working in: the text goes on the clipboard,
// the window in front is checked against the one recorded when the dictation began, the paste shortcut
// is typed, and a moment later the user's previous clipboard is put back unless someone wrote to it
// meanwhile. When it must not or cannot paste, the text stays on the clipboard and the error says so.
// The previous clipboard is read off the main thread within a bound: a program holding it that has
// stopped answering delays the paste by the bound at most, and then nothing is put back. The keys go off the
// main thread too (a road may first wait for the user to allow it), and a dictation that comes meanwhile
// waits for the one before it to be pasted: it would otherwise replace that one's text on the clipboard.
class TextInjector {
public:
    // Where the text should go: the application, window and document in front when a dictation began.
    class Target {
    public:
        // Known by application only.
        Target(std::optional<std::string> bundleID, std::string name);
        // Every field; `window` is the X window id, `focus` what the accessibility bus calls the focused
        // element, `document` the window's document when the accessibility bus gives one.
        Target(std::optional<std::string> bundleID, std::string name, std::optional<std::int32_t> pid,
               std::optional<std::uint64_t> window, std::optional<std::string> focus,
               std::optional<std::string> document);

        // The application in front now (its WM_CLASS class as identifier and name), or nothing when no
        // window is active. A Wayland window is known by what `focus` tells of it, where the compositor tells.
        static std::optional<Target> frontmost(const platform::WindowFocus* focus = nullptr);
        // A window of a Wayland session that is not an X window, where the compositor does not say which.
        static Target waylandWindow();
        // A Wayland window the compositor named: its app id names the application, else its process.
        static Target forWaylandWindow(const platform::FocusedWindow& window,
                                       const std::function<std::optional<std::string>(std::int32_t pid)>& processName);
        bool isWaylandWindow() const { return wayland_; }
        // The target for a window in front: its WM_CLASS class names the application, else the name of the
        // process (`processName` looks it up by pid), else "another app".
        static Target forWindow(const platform::ActiveWindow& window,
                                const std::function<std::optional<std::string>(std::int32_t pid)>& processName);

        // Called on the recorded target with the current one: nothing when they match, else a short reason.
        // Window ids are compared whenever both are known (two windows of one class and no process id are
        // still two windows), the compositor's own for Wayland windows. The focused element is not compared.
        std::optional<std::string> mismatch(const Target& current) const;
        bool matches(const Target& current) const { return !mismatch(current); }
        bool operator==(const Target&) const = default;

        std::optional<std::string> bundleID;
        std::string name;

    private:
        std::optional<std::int32_t> pid_;
        std::optional<std::uint64_t> window_;
        std::optional<std::string> focus_;
        std::optional<std::string> document_;
        bool wayland_ = false;
        // The compositor's name for a Wayland window.
        std::optional<std::string> waylandId_;
    };

    class InjectError : public platform::LocalizedError {
    public:
        enum class Kind { targetChanged, eventCreationFailed, accessibilityDenied };
        static InjectError targetChanged(const std::string& expected, const std::string& actual);
        static InjectError eventCreationFailed();
        // `missing`: the setup that would give a road for the keys, when the session has none.
        static InjectError accessibilityDenied(const std::string& missing = {});
        // The road was there but refused the keys.
        static InjectError keysNotSent(const std::string& road);
        // The keys went, but no window read the text from the clipboard, where it still is.
        static InjectError notPasted(const std::string& keys, const std::string& road);
        // Neither pasted nor on the clipboard: `why` says what failed first.
        static InjectError notCopied(const std::string& why);
        Kind kind() const { return kind_; }
        // Whether the text is on the clipboard, as every other error leaves it.
        bool onClipboard() const { return onClipboard_; }
        const std::string& expected() const { return expected_; }
        const std::string& actual() const { return actual_; }

    private:
        InjectError(Kind kind, const std::string& description, std::string expected = {}, std::string actual = {})
            : LocalizedError(description), kind_(kind), expected_(std::move(expected)), actual_(std::move(actual)) {}
        Kind kind_;
        bool onClipboard_ = true;
        std::string expected_;
        std::string actual_;
    };

    using MainQueue = std::function<void(std::function<void()>)>;
    // What the injector touches of the desktop; the composition root hands in the real ones.
    struct Desktop {
        std::shared_ptr<platform::Pasteboard> pasteboard;
        std::shared_ptr<platform::PasteKeystroke> keystroke;
        std::function<std::optional<Target>()> frontmost = [] { return Target::frontmost(); };
        // Runs a job that may block off the main thread; the job owns what it touches.
        std::function<void(std::function<void()>)> background;
        // The clipboard of the Wayland windows, where the session has one that is not the toolkit's: a Wayland
        // window in front is pasted into from there, and a text left for it stays there.
        std::shared_ptr<platform::FocuslessClipboard> waylandClipboard;
    };
    // How long the program holding the clipboard may take to answer (one that answers may take longer to encode).
    static constexpr std::chrono::milliseconds snapshotBound{750};
    // How long the Wayland clipboard may take to be read and set (the compositor hands the focus to a window
    // of ours and back, the clipboard's owner encodes what it holds).
    static constexpr std::chrono::milliseconds waylandClipboardBound{5000};
    // A clipboard history reads every new text as soon as it is there; a window reads it only after the keys. The
    // keys go once no program has asked for the text for `historyQuiet` (at most `historyWait` after it was set),
    // and what is asked after them is the window's paste. Measured: Klipper asks twice, `wl-paste --watch` (and so
    // cliphist) once, within 11 ms of the text, on two busy cores too; GNOME's shell asks before setting it returns.
    static constexpr std::chrono::milliseconds historyQuiet{50};
    static constexpr std::chrono::milliseconds historyWait{300};
    // How long after the paste keys the window in front may take to read the text before the paste is said not
    // made. A GTK editor under load, just after the desktop's consent dialog, took longer than 1.5 s; a window
    // that reads later still has the user's clipboard put back after its read.
    static constexpr std::chrono::milliseconds readBound{3000};
    // Called on the main thread once the text is pasted (null) or left on the clipboard (an InjectError).
    using Done = std::function<void(std::exception_ptr)>;

    // `restoreDelay` in seconds; the restore runs as a job on `mainQueue`, timed by `timers`.
    TextInjector(double restoreDelay, Desktop desktop, MainQueue mainQueue,
                 platform::TimerService& timers = platform::TimerService::system());

    // Main thread. `done` gets an InjectError when the text was not pasted: it is then left on the
    // clipboard and nothing will be restored. `done` may run before this returns. A call while an earlier
    // text is still on its way starts once that one is done.
    void inject(const std::string& text, const std::optional<Target>& target, Done done);

    // The name of the application in front, if any.
    static std::optional<std::string> frontmostAppName();
    // Terminal emulators by WM_CLASS class, which paste with Ctrl+Shift+V.
    static bool isTerminal(const std::string& windowClass);
    // X terminals that paste the primary selection with Shift+Insert and type Ctrl+V as a control character.
    static bool pastesPrimary(const std::string& windowClass);

    static std::vector<platform::PasteboardItem> snapshot(const platform::Pasteboard& pasteboard);
    static void restore(const std::vector<platform::PasteboardItem>& saved, platform::Pasteboard& pasteboard);

    double restoreDelay;

private:
    struct Pending {
        std::string text;
        std::optional<Target> target;
        Done done;
    };
    // What the main thread has readied for the keys.
    struct Keys {
        bool typing = false;
        // The window in front is a Wayland window and the session has a Wayland clipboard of ours: the text is
        // pasted from there, or left there.
        bool wayland = false;
        platform::PasteKeystroke::Chord chord = platform::PasteKeystroke::Chord::controlV;
        long written = 0;
        // Why the text is not pasted but left on the clipboard, where the keys must not go; and the reason
        // alone, for when the clipboard did not take it either.
        std::exception_ptr refused;
        std::string refusedReason;
    };
    // What became of the keys, off the main thread.
    struct Sent {
        bool ok = false;
        // The road got ready for the keys (the desktop's consent).
        bool readied = true;
        // The Wayland road: the text is on that clipboard, and whether a window read it after the keys.
        bool onClipboard = false;
        bool read = false;
        platform::FocuslessClipboard::Placed placed;
        // The requests that came before the keys: the clipboard histories'.
        std::size_t beforeKeys = 0;
    };

    void startNext();
    void begin(const std::string& text, const std::optional<Target>& target);
    void finish(std::exception_ptr failure);
    // Writes the clipboard and checks the window in front; throws when the text must stay on the toolkit's
    // clipboard, and names the refusal in the keys when it must stay on the Wayland one (written off the main
    // thread).
    Keys prepare(const std::string& text, const std::optional<Target>& target,
                 const std::optional<std::vector<platform::PasteboardItem>>& saved);
    // Off the main thread: the keys, and around them the Wayland clipboard.
    static Sent deliver(platform::PasteKeystroke& keystroke, platform::FocuslessClipboard* clipboard, const Keys& keys,
                        const std::string& text);
    // Back on the main thread once the keys went, or did not.
    void sent(const std::string& text, const Keys& keys, Sent outcome,
              std::optional<std::vector<platform::PasteboardItem>> saved);
    // What the user had on the Wayland clipboard put back, off the main thread, the restore delay after the
    // window read the dictation's text; restoreLater() makes the same for a read that comes later, from any
    // thread, holding nothing of the injector's.
    void scheduleWaylandRestore(platform::FocuslessClipboard::Generation generation);
    std::function<void()> restoreLater(platform::FocuslessClipboard::Generation generation) const;
    // Off the main thread: waits for the clipboard histories to have asked for the new text; how many asked.
    static std::size_t afterTheHistories(platform::FocuslessClipboard& clipboard,
                                         platform::FocuslessClipboard::Generation generation);

    Desktop desktop_;
    MainQueue mainQueue_;
    platform::TimerService& timers_;
    std::deque<Pending> waiting_;
    std::optional<Pending> current_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace LorvanInject
