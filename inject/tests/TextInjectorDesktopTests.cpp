// The user's clipboard and primary selection in the real GNOME 43 and KDE Plasma 5.27 sessions, started by
// scripts/desktop-session around this program, which runs inside as the desktop's user: two dictations pasted a
// moment apart into the desktop's own editor through the Wayland clipboard (GNOME: the window that takes the
// focus; KDE: data control, with Klipper, Plasma's clipboard history, running), the keys pressed on the seat's
// keyboard; then the clipboard and (on GNOME) the primary selection read back through the desktop with wl-paste.
// And on GNOME, texts set and put back while another program's window keeps taking the focus.
#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "inject/TextInjector.h"
#include "inject/tests/BlockingMainQueue.h"
#include "platform/clipboard/FocusWindowRoad.h"
#include "platform/clipboard/WaylandSelection.h"
#include "platform/clipboard/testing/MemoryPasteboard.h"
#include "platform/clipboard/testing/WaylandClipboardTools.h"
#include "platform/desktop/WindowFocus.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/ThreadPool.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/input/KeyListener.h"
#include "platform/process/ChildProcess.h"
#include "platform/wayland/WaylandConnection.h"

using namespace LorvanInject;
using namespace std::chrono_literals;
using Target = TextInjector::Target;

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The chord on the seat's keyboard, through the desktop's own (MIRAVO_DESKTOP_KEYS): the keys a person presses.
class SeatKeys final : public platform::PasteKeystroke {
public:
    bool isAvailable() const override { return !env("MIRAVO_DESKTOP_KEYS").empty(); }
    bool send(Chord chord) override {
        namespace key = platform::keycode;
        std::ofstream keys(env("MIRAVO_DESKTOP_KEYS"));
        if (chord == Chord::shiftInsert) {
            keys << "down:" << key::leftShift << "\ntap:" << key::insert << "\nup:" << key::leftShift << "\n";
        } else {
            keys << "down:" << key::leftControl << "\ntap:" << key::v << "\nup:" << key::leftControl << "\n";
        }
        return static_cast<bool>(keys.flush());
    }
    std::string roadName() const override { return "the seat's keyboard"; }
};

// The focused text of a program's window as a screen reader reads it; nothing while it has none.
std::optional<std::string> focusedText(pid_t pid) {
    std::function<std::optional<std::string>(AtspiAccessible*, int)> search = [&](AtspiAccessible* node,
                                                                                 int depth) -> std::optional<std::string> {
        if (!node || depth > 40) return std::nullopt;
        std::optional<std::string> found;
        AtspiStateSet* states = atspi_accessible_get_state_set(node);
        if (states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED) &&
            atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_TEXT) {
            if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
                gchar* all = atspi_text_get_text(text, 0, -1, nullptr);
                found = all ? all : "";
                g_free(all);
                g_object_unref(text);
            }
        }
        if (states) g_object_unref(states);
        const int children = found ? 0 : atspi_accessible_get_child_count(node, nullptr);
        for (int i = 0; i < children && !found; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
            found = search(child, depth + 1);
            if (child) g_object_unref(child);
        }
        return found;
    };
    AtspiAccessible* desktop = atspi_get_desktop(0);
    std::optional<std::string> found;
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && static_cast<pid_t>(atspi_accessible_get_process_id(app, nullptr)) == pid) found = search(app, 0);
        if (app) g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

// Whether a program answers a method on the session bus: it has left its start for its event loop.
bool answers(const char* service, const char* path, const char* interface, const char* method) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get(DBUS_BUS_SESSION, &error);
    if (!bus) {
        dbus_error_free(&error);
        return false;
    }
    DBusMessage* call = dbus_message_new_method_call(service, path, interface, method);
    DBusMessage* reply = call ? dbus_connection_send_with_reply_and_block(bus, call, 2000, &error) : nullptr;
    const bool answered = reply != nullptr;
    if (reply) dbus_message_unref(reply);
    if (call) dbus_message_unref(call);
    dbus_error_free(&error);
    dbus_connection_unref(bus);
    return answered;
}

// What a screen reader sees of the desktop and of one program, for a failure to name: the programs listed, and
// the program's windows with whether each is active, and its focused node's role.
std::string accessibilityOf(pid_t pid) {
    std::string programs, windows;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    bool listed = false;
    std::function<std::string(AtspiAccessible*, int)> focused = [&](AtspiAccessible* node, int depth) -> std::string {
        if (!node || depth > 40) return "";
        std::string found;
        if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) {
            if (atspi_state_set_contains(states, ATSPI_STATE_FOCUSED)) {
                gchar* role = atspi_accessible_get_role_name(node, nullptr);
                found = role ? role : "?";
                g_free(role);
            }
            g_object_unref(states);
        }
        const int children = found.empty() ? atspi_accessible_get_child_count(node, nullptr) : 0;
        for (int i = 0; i < children && found.empty(); ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
            found = focused(child, depth + 1);
            if (child) g_object_unref(child);
        }
        return found;
    };
    for (int i = 0; i < apps; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app) continue;
        gchar* name = atspi_accessible_get_name(app, nullptr);
        programs += std::string(programs.empty() ? "" : ", ") + (name ? name : "?");
        g_free(name);
        if (static_cast<pid_t>(atspi_accessible_get_process_id(app, nullptr)) == pid) {
            listed = true;
            const int count = atspi_accessible_get_child_count(app, nullptr);
            for (int w = 0; w < count; ++w) {
                AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, nullptr);
                if (!window) continue;
                gchar* title = atspi_accessible_get_name(window, nullptr);
                AtspiStateSet* states = atspi_accessible_get_state_set(window);
                const bool active = states && atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
                const std::string inside = focused(window, 0);
                windows += std::string(windows.empty() ? "" : "; ") + "\"" + (title ? title : "") + "\" " +
                           (active ? "active" : "not active") + ", focused: " + (inside.empty() ? "nothing" : inside);
                if (states) g_object_unref(states);
                g_free(title);
                g_object_unref(window);
            }
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return "AT-SPI lists " + std::to_string(apps) + " programs (" + programs + "); the editor " +
           (listed ? "is among them, its windows: " + (windows.empty() ? std::string("none") : windows)
                   : std::string("is not among them"));
}

TEST(TextInjectorDesktop, TwoDictationsAMomentApartLeaveTheUsersClipboardAndPrimaryTheirs) {
    const auto desktop = env("MIRAVO_DESKTOP");
    if (desktop != "gnome" && desktop != "kde") GTEST_SKIP() << "runs inside scripts/desktop-session test gnome|kde";
    ASSERT_EQ(atspi_init(), 0);
    platform::testing::ScratchFolder home{"clipboard", env("HOME")};
    platform::testing::WaylandClipboardTools tools(env("WAYLAND_DISPLAY"));
    std::vector<std::shared_ptr<platform::ChildProcess>> programs;
    // Plasma keeps a clipboard history by default, which reads every new text. It is up before the user copies
    // anything, as at login: Klipper 5.27 crashes on a clipboard change that comes while it is still starting,
    // and KDE's crash dialog then takes the focus from the editor.
    if (desktop == "kde") {
        programs.push_back(platform::ChildProcess::launch("/usr/bin/klipper", {}, [](int) {}));
        ASSERT_TRUE(eventually(
            [] { return answers("org.kde.klipper", "/klipper", "org.kde.klipper.klipper", "getClipboardContents"); },
            60s))
            << "Klipper did not answer on the session bus within a minute";
    }
    const std::string clipboard = "the user's own clipboard", selection = "words the user selected";
    programs.push_back(tools.copy(clipboard));
    ASSERT_EQ(tools.paste(), clipboard);
    // KWin 5.27's data control has no primary selection: neither wl-copy nor Miravo reaches it there.
    const bool primary = desktop == "gnome";
    if (primary) {
        programs.push_back(tools.copy(selection, true));
        ASSERT_EQ(tools.paste("", true), selection);
    }
    const auto file = home.path() / "notes.txt";
    std::ofstream(file).close();
    const std::vector<std::string> editor =
        desktop == "gnome" ? std::vector<std::string>{"/usr/bin/gnome-text-editor", "--standalone", file.string()}
                           : std::vector<std::string>{"/usr/bin/kwrite", file.string()};
    // Watched from before the editor starts, so that a failure can say what the compositor put in front.
    auto focus = platform::WindowFocus::forSession();
    auto window = platform::ChildProcess::launch(editor.front(), {editor.begin() + 1, editor.end()}, [](int) {});
    // A desktop program starting in a fresh home (its caches built anew) did not show its window within a
    // minute on two cores busy with other tests: it is given time while it runs, and a failure says how it failed.
    const auto launched = std::chrono::steady_clock::now();
    const bool up = eventually([&] { return focusedText(window->pid()).has_value() || !window->isRunning(); }, 180s) &&
                    window->isRunning();
    const auto inFront = [&] {
        if (!focus) return std::string("(the compositor does not tell)");
        if (!focus->known()) return std::string("(not told yet)");
        const auto front = focus->current();
        return front ? front->appId + " (pid " + (front->pid ? std::to_string(*front->pid) : "?") + ")"
                     : std::string("no window");
    };
    ASSERT_TRUE(up)
        << editor.front() << " "
        << (window->isRunning() ? "runs but shows no focused text field" : "ended before its window came up")
        << " after "
        << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - launched).count()
        << " s; in front: " << inFront() << " (the editor's pid " << window->pid() << "); "
        << accessibilityOf(window->pid());

    if (focus) eventually([&] { return focus->known(); }, 10s);
    LorvanInject::testing::BlockingMainQueue main;
    TextInjector::Desktop roads{std::make_shared<platform::testing::MemoryPasteboard>(), std::make_shared<SeatKeys>(),
                                [focus] { return Target::frontmost(focus.get()); }, &platform::detachedTask,
                                std::make_shared<platform::WaylandSelection>()};
    TextInjector injector(0.25, roads, main.queue());
    const auto target = Target::frontmost(focus.get());
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->isWaylandWindow());
    std::vector<std::string> outcomes;
    const auto record = [&](std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
            outcomes.emplace_back();
        } catch (const std::exception& e) {
            outcomes.emplace_back(e.what());
        }
    };
    injector.inject("Dictation A.", target, record);
    main.runUntil([] { return false; }, 100ms);
    injector.inject(" Dictation B.", target, record);
    ASSERT_TRUE(main.runUntil([&] { return outcomes.size() == 2; }, 60s));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"", ""}));
    EXPECT_TRUE(eventually([&] { return focusedText(window->pid()) == "Dictation A. Dictation B."; }, 10s))
        << "the editor holds " << focusedText(window->pid()).value_or("(nothing)");
    EXPECT_TRUE(eventually([&] { return tools.paste() == clipboard; }, 10s))
        << "the clipboard holds " << tools.paste().value_or("(nothing)");
    if (primary) {
        EXPECT_EQ(tools.paste("", true), selection) << "the primary selection is not the user's";
    }
}

// Another program whose window takes the keyboard focus for a moment, over and over, on a connection of its own
// (as wl-copy's and wl-paste's windows do on GNOME, and a dialog opening does). `Program::window`: a window like
// ours, setting nothing; `Program::watcher`: a clipboard history polling it, wl-paste every 50 ms, whose window
// reads what is set as it is set.
class FocusTaker {
public:
    enum class Program { window, watcher };
    explicit FocusTaker(Program program) : program_(program), thread_([this] { run(); }) {}
    ~FocusTaker() {
        stop_ = true;
        thread_.join();
    }
    FocusTaker(const FocusTaker&) = delete;
    FocusTaker& operator=(const FocusTaker&) = delete;
    // Whether it takes the focus; once paused, its last moment has ended.
    void take(bool taking) {
        taking_ = taking;
        if (!taking) eventually([&] { return idle_.load(); }, 15s);
    }
    int moments() const { return moments_; }

private:
    struct Nothing final : platform::SelectionRoad::Listener {
        void requested(std::uint64_t, const std::string&, int fd) override { ::close(fd); }
        void cancelled(std::uint64_t) override {}
    };
    // One moment of the program's: whether it had the focus.
    std::function<bool()> moment() {
        using Clock = platform::WaylandConnection::Clock;
        if (program_ == Program::watcher) {
            return [tools = platform::testing::WaylandClipboardTools(env("WAYLAND_DISPLAY"))] {
                const bool read = tools.paste().has_value();
                std::this_thread::sleep_for(50ms);
                return read;
            };
        }
        struct Window {  // the road goes before its connection
            std::unique_ptr<platform::WaylandConnection> connection;
            Nothing nothing;
            std::unique_ptr<platform::SelectionRoad> road;
        };
        auto window = std::make_shared<Window>();
        window->connection = platform::WaylandConnection::open("", Clock::now() + 10s);
        if (!window->connection) return nullptr;
        window->road = platform::makeFocusWindowRoad(*window->connection, window->nothing);
        return [window] { return window->road->access(Clock::now() + 2s, [] {}); };
    }
    void run() {
        const auto once = moment();
        while (!stop_) {
            idle_ = !taking_ || !once;
            if (idle_) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            if (once()) ++moments_;
        }
    }
    const Program program_;
    std::atomic<bool> stop_{false}, taking_{false}, idle_{true};
    std::atomic<int> moments_{0};
    std::thread thread_;
};

// Mutter takes a selection only from the client with the focus when it reads the request: another window taking
// the focus in the moment ours has it refuses our set, which is made again, and the user's clipboard comes back
// after each text of ours, whose outcome says what is there.
class TextInjectorDesktopFocusTaken : public ::testing::TestWithParam<FocusTaker::Program> {};

TEST_P(TextInjectorDesktopFocusTaken, TheUsersClipboardComesBackAfterEveryText) {
    // KWin's data control needs no focus.
    if (env("MIRAVO_DESKTOP") != "gnome") GTEST_SKIP() << "runs inside scripts/desktop-session test gnome";
    platform::testing::WaylandClipboardTools tools(env("WAYLAND_DISPLAY"));
    const std::string clipboard = "the user's own clipboard";
    const auto copier = tools.copy(clipboard);
    ASSERT_EQ(tools.paste(), clipboard);
    platform::WaylandSelection selection;
    FocusTaker taker(GetParam());
    using Restored = platform::FocuslessClipboard::Restored;
    for (int i = 1; i <= 12; ++i) {
        SCOPED_TRACE("text " + std::to_string(i));
        const int before = taker.moments();
        taker.take(true);
        const auto placed = selection.set("Dictation " + std::to_string(i) + ".", 5s);
        const auto restored = placed.generation ? selection.restore(placed.generation, 5s).clipboard : Restored::failed;
        // On a busy machine one read of the watcher's can outlast a text: each text waits for a move of the other
        // program's rather than counting on a rate of them.
        for (const auto until = std::chrono::steady_clock::now() + 5s;
             taker.moments() == before && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(10ms);
        taker.take(false);
        ASSERT_GT(taker.moments(), before)
            << (GetParam() == FocusTaker::Program::window ? "the other window did not take the focus"
                                                          : "the clipboard watcher did not read the clipboard");
        ASSERT_NE(placed.generation, 0u) << "the text was not set";
        ASSERT_TRUE(placed.saved);
        EXPECT_EQ(restored, Restored::putBack);
        EXPECT_EQ(tools.paste(), clipboard) << "the clipboard is not the user's";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, TextInjectorDesktopFocusTaken,
                         ::testing::Values(FocusTaker::Program::window, FocusTaker::Program::watcher),
                         [](const auto& info) {
                             return info.param == FocusTaker::Program::window ? "AnotherWindow" : "AClipboardWatcher";
                         });

}  // namespace
