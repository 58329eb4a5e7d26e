// The Meetings section the first time after launch, over meetings as the application writes them
// (about 8 KB of said text each, half with notes), wired by the composition root as the binary wires it:
// the window coming up starts the library's read, "Meetings" builds the page and draws it, and every
// change of the list is drawn again. Software renderer, offscreen.
//   open:   the longest main-thread stall from the window coming up until every one of 5,000 meetings
//           is listed, and the time to the page's first frame (its heading) against the same with 30;
//   search: the longest main-thread stall of the first search typed once the list is in, drawn.
// A watchdog thread asks the main thread's event loop for a turn every 5 ms and keeps the longest wait.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LorvanApp/App/CompositionRoot.h"
#include "LorvanApp/Previews/OffscreenScene.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// A home with `count` stored meetings, written once.
struct Home {
    platform::testing::ScratchFolder scratch;
    explicit Home(int count) : scratch("library-first-open-" + std::to_string(count)) {
        const auto folder = scratch.path() / "data" / "Miravo" / "Transcripts";
        fs::create_directories(folder);
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        std::vector<std::thread> writers;
        for (int w = 0; w < 4; ++w)
            writers.emplace_back([&, w] {
                for (int n = w; n < count; n += 4) {
                    const auto t = LorvanCore::testing::weeklySync(n, now, n == count / 2);
                    LorvanCore::TranscriptExporter::write(t, folder);
                }
            });
        for (auto& writer : writers) writer.join();
    }
    fs::path data() const { return scratch.path() / "data"; }
};

// Asks the main thread for a turn every 5 ms and keeps the longest wait for it. A request still
// queued when the watch ends is answered later into state it shares, never into the watchdog.
class Watchdog {
public:
    Watchdog() : thread_([state = state_] { run(state); }) {}
    ~Watchdog() { stop(); }
    Milliseconds stop() {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(state_->mutex);
                state_->stopping = true;
            }
            state_->answered.notify_all();
            thread_.join();
        }
        return state_->longest;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable answered;
        bool stopping = false;
        std::uint64_t asked = 0, turns = 0;
        Milliseconds longest{0};
    };
    static void run(const std::shared_ptr<State>& keep) {
        State& state = *keep;
        std::unique_lock lock(state.mutex);
        while (!state.stopping) {
            const auto asked = Clock::now();
            const auto number = ++state.asked;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [keep] {
                    std::lock_guard inner(keep->mutex);
                    ++keep->turns;
                    keep->answered.notify_all();
                },
                Qt::QueuedConnection);
            state.answered.wait(lock, [&] { return state.turns >= number || state.stopping; });
            if (state.turns < number) break;  // the watch ended first
            state.longest = std::max(state.longest, Milliseconds(Clock::now() - asked));
            state.answered.wait_for(lock, std::chrono::milliseconds(5), [&] { return state.stopping; });
        }
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
};

struct Opening {
    Milliseconds heading{0};    // the window coming up to the page's first frame
    Milliseconds stall{0};      // the longest stall from the window coming up until every meeting was listed
    Milliseconds loadStall{0};  // the same from the page's first frame: what the rows arriving cost
    Milliseconds searchStall{0};
    std::size_t listed = 0;
    bool found = false;
};

// One launch: a fresh composition root over the home, its window coming up, "Meetings" pressed at once.
// `onMainThread` reads the folder there instead, as the window once did, for the reference figures.
Opening openOnce(const Home& home, bool onMainThread = false) {
    ::setenv("XDG_DATA_HOME", home.data().c_str(), 1);
    platform::UserDefaults defaults{"app.miravo.bench.library", home.scratch.path() / "defaults"};
    LorvanCore::AppSettings settings{defaults, false};
    Opening result;
    auto root = std::make_unique<LorvanApp::CompositionRoot>(settings);
    bool changed = false;
    auto connection = root->transcripts().changed().connect([&] { changed = true; });
    auto watch = std::make_unique<Watchdog>();
    const auto start = Clock::now();
    if (onMainThread) root->transcripts().reload();
    else root->mainWindow().appeared();
    {
        LorvanApp::OffscreenScene scene("import Miravo.Views\nLibraryPage {}\n",
                                        {{"model", QVariant::fromValue(&root->library())},
                                         {"implicitWidth", 1100},
                                         {"implicitHeight", 720}},
                                        {.dark = false, .reduceMotion = true});
        (void)scene.grab();
        result.heading = Clock::now() - start;
        auto loadWatch = std::make_unique<Watchdog>();
        while (root->transcripts().loading() || changed) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (changed) {
                changed = false;
                (void)scene.grab();
            }
        }
        result.stall = watch->stop();
        result.loadStall = loadWatch->stop();
        result.listed = root->transcripts().transcripts().size();

        watch = std::make_unique<Watchdog>();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        root->library().setQuery(QStringLiteral("pelican"));
        (void)scene.grab();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        result.searchStall = watch->stop();
        result.found = root->library().listedCount() == 1;
    }
    root.reset();
    return result;
}

template <class Pick>
double median(std::vector<Opening> runs, Pick pick) {
    std::vector<double> values;
    for (const auto& run : runs) values.push_back(pick(run).count());
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "open" && mode != "search") {
        std::fprintf(stderr, "usage: LibraryFirstOpenBench open|search\n");
        return 2;
    }
    constexpr int repetitions = 3;
    const Home small(30), large(5000);
    std::vector<Opening> few, many, before;
    // Interleaved, so the machine's load falls on all alike.
    for (int r = 0; r < repetitions; ++r) {
        few.push_back(openOnce(small));
        many.push_back(openOnce(large));
        before.push_back(openOnce(large, true));
        if (many.back().listed != 5000 || !many.back().found) {
            std::fprintf(stderr, "the library listed %zu meetings, the search %s\n", many.back().listed,
                         many.back().found ? "found its meeting" : "found nothing");
            return 1;
        }
    }
    const auto heading = [](const Opening& o) { return o.heading; };
    const auto stall = [](const Opening& o) { return o.stall; };
    const auto loadStall = [](const Opening& o) { return o.loadStall; };
    const auto searchStall = [](const Opening& o) { return o.searchStall; };
    for (const auto* runs : {&few, &many})
        std::printf("%s meetings: heading %.0f ms, longest stall %.0f ms (the page's build included), %.0f ms while "
                    "the rows arrive, first search stall %.0f ms (medians of %d)\n",
                    runs == &few ? "30" : "5,000", median(*runs, heading), median(*runs, stall),
                    median(*runs, loadStall), median(*runs, searchStall), repetitions);
    std::printf("5,000 meetings read on the main thread (the reference): heading %.0f ms, longest stall %.0f ms, "
                "first search stall %.0f ms\n",
                median(before, heading), median(before, stall), median(before, searchStall));
    if (mode == "open")
        std::printf("library-first-open: longest stall %.0f ms while 5,000 rows arrive, %.0f ms with the page's "
                    "build (goal <= 100); heading %.2f ratio to 30 meetings (goal <= 1.5)\n",
                    median(many, loadStall), median(many, stall), median(many, heading) / median(few, heading));
    else
        std::printf("library-first-search: longest stall %.0f ms (goal <= 100)\n", median(many, searchStall));
    return 0;
}
