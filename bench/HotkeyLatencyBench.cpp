// Time from a key press typed through XTest to the push-to-talk monitor's onPress callback on the main
// queue, against a bare XInput2 listener in the same process that sees the same press. Needs an X
// server: run it inside scripts/test-session.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdlib.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "bench/BenchReport.h"
#include "inject/HotkeyMonitor.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/input/XInputKeyListener.h"

namespace {

using Clock = std::chrono::steady_clock;
// X keycodes here sit 8 above the platform codes. XTest and the raw events carry the shifted
// value, while TimedListener compares the unshifted one.
constexpr unsigned rightAltX = platform::keycode::rightAlt + 8;

// Arrival times of the latest press and release, written by whichever thread saw them.
struct Arrivals {
    // Guards press and released, which are set on the arriving thread and read on the benchmark's.
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Clock::time_point> press;
    bool released = false;

    // The time is taken on the thread that saw the key, so how late the waiting thread wakes does
    // not count. A second press before reset() would overwrite the first.
    void pressed() {
        std::lock_guard lock(mutex);
        press = Clock::now();
        changed.notify_all();
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Returns at once if the press came before the call, since the predicate is checked first.
    // There is no timeout: a press that never arrives blocks here for good.
    Clock::time_point waitForPress() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return press.has_value(); });
        return *press;
    }
    void waitForRelease() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return released; });
    }
    // Call this before typing the next press and after the previous release has arrived. A late
    // release would otherwise satisfy the next round's wait too early.
    void reset() {
        std::lock_guard lock(mutex);
        press.reset();
        released = false;
    }
};

// The reference: the least an XInput2 client can do, blocking in xcb_wait_for_event on its own thread.
class BareListener {
public:
    // The order matters: the XInput2 version is announced before events are selected, and the
    // thread starts last because run() reads xcb_ and opcode_ without a lock.
    explicit BareListener(Arrivals& arrivals) : arrivals_(arrivals) {
        int screen = 0;
        xcb_ = xcb_connect(nullptr, &screen);
        opcode_ = xcb_get_extension_data(xcb_, &xcb_input_id)->major_opcode;
        std::free(xcb_input_xi_query_version_reply(xcb_, xcb_input_xi_query_version(xcb_, 2, 2), nullptr));
        // The request reads its mask words straight after the header, so the two must lie together
        // in memory. The 1 in the header counts the single 32-bit word in bits.
        struct {
            xcb_input_event_mask_t head;
            uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
               XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb_)).data->root;
        // The checked form waits for the server's answer, so the selection has been processed
        // before the constructor returns and the first press is typed.
        std::free(xcb_request_check(xcb_, xcb_input_xi_select_events_checked(xcb_, root, 1, &mask.head)));
        thread_ = std::thread([this] { run(); });
    }
    // Returns once the caller typed the stop key.
    void join() { thread_.join(); }
    // join() has to come first: the thread reads from this connection, and destroying a
    // std::thread that is still joinable ends the process.
    ~BareListener() { xcb_disconnect(xcb_); }

    static constexpr unsigned stopKeyX = 191;  // F13

private:
    void run() {
        // A null event means the connection has failed, which also ends the thread.
        while (xcb_generic_event_t* event = xcb_wait_for_event(xcb_)) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
            // Extensions share the generic event type, so the opcode tells XInput2's events from
            // others. The mask drops the top bit, which marks events sent by a client.
            const bool ours = (event->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == opcode_;
            const unsigned type = generic->event_type;
            // Copied out before the event is freed. Events that are not ours get 0, which matches
            // neither key and is skipped below.
            const unsigned detail = ours ? raw->detail : 0;
            std::free(event);
            if (detail == stopKeyX) return;
            if (detail != rightAltX) continue;
            if (type == XCB_INPUT_RAW_KEY_PRESS) arrivals_.pressed();
            if (type == XCB_INPUT_RAW_KEY_RELEASE) arrivals_.release();
        }
    }
    Arrivals& arrivals_;
    xcb_connection_t* xcb_ = nullptr;
    uint8_t opcode_ = 0;
    std::thread thread_;
};

// The session listener as the monitor gets it, noting when each trigger press leaves the listener's thread:
// what the monitor adds on top is the hop to the main queue.
class TimedListener final : public platform::KeyListener {
public:
    explicit TimedListener(Arrivals& arrivals) : arrivals_(arrivals) {}
    bool isAvailable() const override { return inner_.isAvailable(); }
    void start(Handlers handlers) override {
        auto forward = std::move(handlers.event);
        // Wraps only the event handler; the others pass through untouched. The time is noted
        // before forwarding, so the monitor's own work is not in it, and other keys are forwarded
        // untimed.
        handlers.event = [this, forward](const platform::KeyEvent& event) {
            if (event.code == platform::keycode::rightAlt) {
                event.kind == platform::KeyEvent::Kind::press ? arrivals_.pressed() : arrivals_.release();
            }
            forward(event);
        };
        inner_.start(std::move(handlers));
    }
    void stop() override { inner_.stop(); }
    bool reports(std::uint32_t code) const override { return inner_.reports(code); }
    std::string sourceName() const override { return inner_.sourceName(); }
    void watchFor(std::uint32_t code) override { inner_.watchFor(code); }

private:
    Arrivals& arrivals_;
    platform::XInputKeyListener inner_;
};

// Microseconds per press, one list per repetition.
std::vector<std::vector<double>> monitorMicros;
std::vector<std::vector<double>> listenerMicros;
// Entry [r][i] is the same press here as in the other two lists; main() relies on that to pair
// them.
std::vector<std::vector<double>> bareMicros;

// Sorts its own copy. With an even count it takes the upper middle: for 200 values, index 100, the
// 101st smallest. An empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The fastest repetition's median: other work on a shared machine only ever adds time.
double fastestMedian(const std::vector<std::vector<double>>& repetitions) {
    std::vector<double> medians;
    for (const auto& r : repetitions) medians.push_back(median(r));
    return miravo::bench::fastest(medians);
}

// Runs once per repetition, so each call opens one new inner list in all three results.
void BM_PressToOnPress(benchmark::State& state) {
    monitorMicros.emplace_back();
    listenerMicros.emplace_back();
    bareMicros.emplace_back();
    // The three Arrivals and the queue are declared before the monitor and the bare listener, so
    // they outlive both, whose callbacks refer to them.
    Arrivals viaMonitor;
    Arrivals viaListener;
    Arrivals viaBare;
    platform::SerialQueue main("com.lorvan.bench.main");
    LorvanInject::HotkeyMonitor monitor(LorvanInject::HotkeyTrigger::rightOption,
                                        std::make_shared<TimedListener>(viaListener),
                                        [&](std::function<void()> job) { main.async(std::move(job)); });
    monitor.onPress = [&](auto) { viaMonitor.pressed(); };
    monitor.onRelease = [&](auto) { viaMonitor.release(); };
    monitor.start();
    BareListener bare(viaBare);
    Display* typist = XOpenDisplay(nullptr);
    for (auto _ : state) {
        viaMonitor.reset();
        viaListener.reset();
        viaBare.reset();
        const auto sent = Clock::now();
        XTestFakeKeyEvent(typist, rightAltX, True, CurrentTime);
        // Xlib buffers requests; without the flush the press could stay in this process while the
        // waits below block.
        XFlush(typist);
        // The order of these waits does not affect the results, as each arrival carries its own
        // time.
        const auto monitorTime = viaMonitor.waitForPress() - sent;
        const auto listenerTime = viaListener.waitForPress() - sent;
        const auto bareTime = viaBare.waitForPress() - sent;
        XTestFakeKeyEvent(typist, rightAltX, False, CurrentTime);
        XFlush(typist);
        // All three must see the release before the next round resets them, and the key must be up
        // before it can be pressed again.
        viaMonitor.waitForRelease();
        viaListener.waitForRelease();
        viaBare.waitForRelease();
        const double monitorSeconds = std::chrono::duration<double>(monitorTime).count();
        monitorMicros.back().push_back(monitorSeconds * 1e6);
        listenerMicros.back().push_back(std::chrono::duration<double>(listenerTime).count() * 1e6);
        bareMicros.back().push_back(std::chrono::duration<double>(bareTime).count() * 1e6);
        // The framework's own figure is the monitor's time alone, without the release and the
        // waiting.
        state.SetIterationTime(monitorSeconds);
    }
    // The press ends the bare listener's thread; the release keeps the key from staying down on
    // the server.
    XTestFakeKeyEvent(typist, BareListener::stopKeyX, True, CurrentTime);
    XTestFakeKeyEvent(typist, BareListener::stopKeyX, False, CurrentTime);
    XFlush(typist);
    bare.join();
    XCloseDisplay(typist);
    monitor.stop();
}

// The fixed iteration count means no trial runs, so the lists hold 5 repetitions of 200 presses.
BENCHMARK(BM_PressToOnPress)
    ->UseManualTime()
    ->Iterations(200)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "hotkey-latency needs an X server: run it inside scripts/test-session\n");
        return 1;
    }
    miravo::bench::runAllTimings(argc, argv);
    // Each press is seen by both at once, so its own ratio pairs away what the busy machine adds to both.
    std::vector<double> ratios;
    // A press taking 150 us through the monitor and 100 us bare gives 1.5. All repetitions go into
    // one list, 1,000 ratios in a full run.
    for (std::size_t r = 0; r < monitorMicros.size(); ++r) {
        for (std::size_t i = 0; i < monitorMicros[r].size(); ++i)
            ratios.push_back(monitorMicros[r][i] / bareMicros[r][i]);
    }
    // Each figure picks its own fastest repetition, so the three may come from different ones.
    std::printf(
        "median press to callback: monitor %.0f us (of which through its listener's thread %.0f us), bare XInput2 "
        "listener %.0f us (fastest of %zu repetitions of 200 presses)\n",
        fastestMedian(monitorMicros), fastestMedian(listenerMicros), fastestMedian(bareMicros), monitorMicros.size());
    // This is the median of the ratios, which can differ from the ratio of the medians printed
    // above.
    std::printf(
        "hotkey-latency: %.2f ratio to a bare XInput2 listener, median of paired presses (goal <= 1.5; median %.0f "
        "us)\n",
        median(ratios), fastestMedian(monitorMicros));
    return 0;
}
