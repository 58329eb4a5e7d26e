// Push-to-talk's latency on a real Wayland desktop (sway, GNOME, KDE Plasma), run inside it by
// scripts/desktop-session: the key pressed and released 20 times on the seat's keyboard over foot, and the time
// from each key line handed to the seat's keyboard to the monitor's report on the main queue (press: the
// dictation starts; release: it ends), through the road the session uses (sway's bindings, GNOME's extension,
// KDE's shortcut). The seat's keyboard itself (a FIFO read by a helper that drives the compositor's virtual or
// remote keyboard) is inside that time. The floor, in the same run and the same session: the X11 listener on
// XWayland, its key sent through XTest.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "inject/HotkeyMonitor.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/input/KeyListener.h"
#include "platform/input/ShellBus.h"
#include "platform/input/XInputKeyListener.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int presses = 20;
// F10: what the KDE case binds as System Settings does (Qt's code), and its Linux code.
constexpr int qtF10 = 0x01000039;
constexpr std::uint32_t linuxF10 = 68;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// When the monitor's reports reached the main queue.
struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Clock::time_point> press, release;

    void reset() {
        std::lock_guard lock(mutex);
        press.reset();
        release.reset();
    }
    void note(std::optional<Clock::time_point>& which) {
        std::lock_guard lock(mutex);
        which = Clock::now();
        changed.notify_all();
    }
    std::optional<Clock::time_point> wait(std::optional<Clock::time_point>& which) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 5s, [&] { return which.has_value(); });
        return which;
    }
};

struct Figures {
    std::vector<double> press, release;  // milliseconds
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double worst(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// The monitor over `listener` (and its fallback), its reports on a main queue of their own; the key pressed by
// `key(down)`, `presses` times.
Figures measure(std::shared_ptr<platform::KeyListener> listener, std::shared_ptr<platform::KeyListener> fallback,
                const std::function<void(bool down)>& key, const std::function<void()>& armed = nullptr) {
    Reports reports;
    platform::SerialQueue main("app.miravo.bench.desktop-key");
    LorvanInject::HotkeyMonitor monitor(
        LorvanInject::HotkeyTrigger::rightOption, std::move(listener),
        [&](std::function<void()> job) { main.async(std::move(job)); }, platform::TimerService::system(),
        platform::MonotonicClock::system(), std::move(fallback));
    monitor.onPress = [&](auto) { reports.note(reports.press); };
    monitor.onRelease = [&](auto) { reports.note(reports.release); };
    monitor.start();
    if (armed) armed();
    std::this_thread::sleep_for(1500ms);
    Figures figures;
    for (int i = 0; i < presses; ++i) {
        reports.reset();
        const auto down = Clock::now();
        key(true);
        const auto pressed = reports.wait(reports.press);
        std::this_thread::sleep_for(400ms);
        const auto up = Clock::now();
        key(false);
        const auto released = reports.wait(reports.release);
        if (!pressed || !released) {
            std::fprintf(stderr, "press %d was not heard\n", i + 1);
            continue;
        }
        figures.press.push_back(std::chrono::duration<double, std::milli>(*pressed - down).count());
        figures.release.push_back(std::chrono::duration<double, std::milli>(*released - up).count());
        std::this_thread::sleep_for(400ms);
    }
    monitor.stop();
    return figures;
}

void seatKey(std::uint32_t code, bool down) {
    std::ofstream(env("MIRAVO_DESKTOP_KEYS")) << (down ? "down:" : "up:") << code << "\n";
}

}  // namespace

int main() {
    const std::string desktop = env("MIRAVO_DESKTOP");
    if (desktop.empty() || env("MIRAVO_DESKTOP_KEYS").empty()) {
        std::fprintf(stderr, "desktop-key-latency runs inside scripts/desktop-session test sway|gnome|kde\n");
        return 1;
    }
    setenv("XDG_STATE_HOME", (env("HOME") + "/.cache/desktop-key-latency").c_str(), 1);
    // foot in front, as a native window the key goes over.
    const pid_t foot = ::fork();
    if (foot == 0) {
        ::execlp("foot", "foot", "sh", "-c", "stty -echo; exec cat > /dev/null", nullptr);
        ::_exit(127);
    }
    std::this_thread::sleep_for(2s);

    auto listeners = platform::makeSessionKeyListeners();
    std::function<void()> armed;
    std::uint32_t code = platform::keycode::rightAlt;
    if (desktop == "gnome") {
        // The package's extension, switched on as the setup does.
        const platform::shell::Bus bus;
        platform::shell::switchOn(bus);
    } else if (desktop == "kde") {
        code = linuxF10;
        armed = [] {
            std::this_thread::sleep_for(3s);
            const std::string bind =
                "gdbus call --session --dest org.kde.kglobalaccel --object-path /kglobalaccel --method "
                "org.kde.KGlobalAccel.setForeignShortcut \"['Miravo', 'push-to-talk', 'Miravo', 'Hold to dictate "
                "(push-to-talk)']\" \"[" +
                std::to_string(qtF10) + "]\" >/dev/null";
            if (std::system(bind.c_str()) != 0) std::fprintf(stderr, "the desktop did not take F10\n");
        };
    }
    const std::string road = listeners.primary->sourceName();
    const auto seat = measure(listeners.primary, listeners.fallback, [code](bool down) { seatKey(code, down); }, armed);

    Display* typist = XOpenDisplay(nullptr);
    Figures floor;
    if (typist) {
        floor = measure(std::make_shared<platform::XInputKeyListener>(), nullptr, [typist](bool down) {
            XTestFakeKeyEvent(typist, platform::keycode::rightAlt + 8, down ? True : False, CurrentTime);
            XFlush(typist);
        });
        XCloseDisplay(typist);
    }
    if (foot > 0) {  // a fork that failed left -1, and kill(-1) reaches every process
        ::kill(foot, SIGTERM);
        ::waitpid(foot, nullptr, 0);
    }

    std::printf("%s, through %s: press to dictation start median %.1f ms, worst %.1f ms; release to its end median "
                "%.1f ms, worst %.1f ms (%zu of %d presses heard)\n",
                desktop.c_str(), road.c_str(), median(seat.press), worst(seat.press), median(seat.release),
                worst(seat.release), seat.press.size(), presses);
    std::printf("X11 listener on XWayland, its key through XTest: press median %.1f ms, worst %.1f ms; release median "
                "%.1f ms, worst %.1f ms\n",
                median(floor.press), worst(floor.press), median(floor.release), worst(floor.release));
    std::printf("desktop-key-latency-%s: %.1f ms median press to dictation start (release %.1f ms; worst %.1f / %.1f "
                "ms; X11 listener floor in the same run %.1f ms; goal <= 30 ms)\n",
                desktop.c_str(), median(seat.press), median(seat.release), worst(seat.press), worst(seat.release),
                median(floor.press));
    return seat.press.size() == presses ? 0 : 1;
}
