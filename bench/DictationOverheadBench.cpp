// The dictation controller's own cost: from the key's release to the text handed to the paste, with an
// engine, a polisher and a paste that take no time, against the speech trim and the empty-dictation
// filters alone on the same 10 s recording. What is left is the controller's bookkeeping: the state
// machine, the deadlines, the language settling and the history. With no polisher the history file
// is written once, after the text is handed to the paste; its sync to the disk runs behind, and is
// waited for between dictations (a user's dictations are seconds apart).
// Each is measured with an empty history and with a full one (500 records), on the controller alone and
// as the application runs it: the pill's and the history list's models attached, and every job going
// through one main queue in order, as Qt's event loop runs them.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "LorvanApp/Controllers/Dictation/DictationController.h"
#include "LorvanApp/Controllers/Dictation/DictationPillFeed.h"
#include "LorvanApp/ViewModels/Dictation/AppIconLookup.h"
#include "LorvanApp/ViewModels/Dictation/CopyFeedback.h"
#include "LorvanApp/ViewModels/Dictation/DictationHistoryModel.h"
#include "LorvanApp/ViewModels/Dictation/DictationPillModel.h"
#include "LorvanCore/Dictation/EmptyDictation.h"
#include "LorvanCore/Dictation/SpeechTrim.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "bench/BenchReport.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/input/testing/FakeKeyListener.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 16000;
constexpr double kSeconds = 10;
const std::string kText = "Please send the draft to the whole team before Friday so everyone can read it";

// Words of modulated noise between short and long pauses, on a quiet floor.
const std::vector<float>& recording() {
    static const std::vector<float> audio = [] {
        std::mt19937 random(11);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        std::vector<float> out(static_cast<std::size_t>(kRate * kSeconds));
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            const bool word = std::fmod(t, 0.7) < 0.45 && !(t > 4 && t < 6.5);
            const double envelope = word ? 0.15 * (0.6 + 0.4 * std::sin(t * 2 * M_PI * 5)) : 0.001;
            out[i] = static_cast<float>(envelope) * noise(random);
        }
        return out;
    }();
    return audio;
}

class InstantRecorder final : public LorvanApp::DictationRecorder {
public:
    void setPreferredDevice(std::optional<std::string>) override {}
    void start() override {}
    std::vector<float> stop() override { return std::move(samples); }
    float level() const override { return 0.3f; }
    double duration() const override { return kSeconds; }
    std::optional<std::string> activeDeviceName() const override { return std::string("Bench microphone"); }
    std::vector<float> samples;
};

class InstantRecognizer final : public LorvanApp::DictationRecognizer {
public:
    void load() override {}
    bool isMultilingual() const override { return true; }
    LorvanCore::TranscriptionResult transcribe(const std::vector<float>&, LorvanCore::TranscriptionLanguage,
                                               std::stop_token) override {
        LorvanCore::TranscriptionResult result;
        result.segments.push_back({0, kSeconds, kText, LorvanCore::AudioTrack::microphone, 0});
        result.detectedLanguage = "en";
        return result;
    }
};

// The controller over instant fakes, in virtual time, with its history in a scratch folder.
struct Rig {
    fs::path root;
    platform::VirtualClock clock;
    std::unique_ptr<platform::UserDefaults> store;
    std::unique_ptr<LorvanCore::AppSettings> settings;
    std::shared_ptr<InstantRecorder> recorder = std::make_shared<InstantRecorder>();
    std::unique_ptr<LorvanApp::DictationController> controller;
    Clock::time_point handedOver;
    std::size_t pasted = 0;
    // The application's main queue, and what the shell attaches.
    std::deque<std::function<void()>> mainJobs;
    std::unique_ptr<LorvanApp::CopyFeedback> copyFeedback;
    std::unique_ptr<LorvanApp::AppIconLookup> icons;
    std::unique_ptr<LorvanApp::DictationHistoryModel> historyModel;
    std::unique_ptr<LorvanApp::DictationPillModel> pill;
    std::vector<platform::Signal<>::Connection> connections;

    Rig(int records, bool shell) {
        root = fs::path(MIRAVO_BINARY_DIR) / "bench-dictation-overhead";
        fs::remove_all(root);
        fs::create_directories(root / "history");
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        store = std::make_unique<platform::UserDefaults>(platform::UserDefaults::standardDomain, root / "defaults");
        settings = std::make_unique<LorvanCore::AppSettings>(*store, false);
        settings->setPlaySounds(false);
        settings->setPolishBackend(LorvanCore::PolishBackendKind::passthrough);
        settings->setDictationModelRaw("parakeet-ultra");
        // Kept for a year: the virtual clock runs through hours of dictations.
        settings->setDictationRetentionHours(24 * 365);

        LorvanApp::DictationServices s;
        if (shell) {
            s.mainQueue = [this](std::function<void()> job) { mainJobs.push_back(std::move(job)); };
        } else {
            s.mainQueue = [](std::function<void()> job) { job(); };
        }
        s.background = [](std::function<void()> job) { job(); };
        s.absolute = &clock.absolute();
        s.monotonic = &clock.monotonic();
        s.timers = &clock.timers();
        s.keyListener = std::make_shared<platform::testing::FakeKeyListener>();
        s.recorder = recorder;
        s.frontmost = [] { return LorvanInject::TextInjector::Target(std::string("editor"), "Editor"); };
        s.inject = [this](const std::string& text, const std::optional<LorvanInject::TextInjector::Target>&,
                          LorvanInject::TextInjector::Done done) {
            handedOver = Clock::now();
            pasted += text.size();
            done(nullptr);
        };
        s.makeParakeet = [](std::optional<std::string>) { return std::make_shared<InstantRecognizer>(); };
        s.makeWhisper = [](const fs::path&) { return std::make_shared<InstantRecognizer>(); };
        s.logFile = [](std::string_view) {};
        s.preferredLanguages = [] { return std::vector<std::string>{"en-US"}; };
        s.historyFolder = root / "history";
        controller = std::make_unique<LorvanApp::DictationController>(*settings, std::move(s));
        controller->warmUp();
        drain();

        for (int i = 0; i < records; ++i) {
            controller->store().add(LorvanCore::DictationRecord{platform::UUID::random(), clock.absolute().now(), kText,
                                                                std::string("Editor"), 120, "stt 100ms",
                                                                std::string("en")});
        }
        controller->store().waitForDisk();
        if (shell) attachShell();
    }
    ~Rig() {
        connections.clear();
        controller.reset();
        fs::remove_all(root);
    }

    // As the composition root and the shell do: the history list follows the store on the next turn,
    // the pill follows every change of the controller.
    void attachShell() {
        copyFeedback = std::make_unique<LorvanApp::CopyFeedback>(
            [](const QString&) {}, clock.timers(),
            [this](std::function<void()> job) { mainJobs.push_back(std::move(job)); });
        icons = std::make_unique<LorvanApp::AppIconLookup>(std::vector<fs::path>{root});
        historyModel = std::make_unique<LorvanApp::DictationHistoryModel>(
            *copyFeedback, *icons, LorvanApp::DictationHistoryModel::Formats::system(), [](const platform::UUID&) {});
        historyModel->setRecords(controller->store().records());
        pill = std::make_unique<LorvanApp::DictationPillModel>();
        connections.push_back(controller->store().recordsWillChange.connect(
            [this] { mainJobs.push_back([this] { historyModel->setRecords(controller->store().records()); }); }));
        connections.push_back(
            controller->didChange.connect([this] { LorvanApp::feedDictationPill(*controller, {}, *pill); }));
    }

    void drain() {
        while (!mainJobs.empty()) {
            auto job = std::move(mainJobs.front());
            mainJobs.pop_front();
            job();
        }
    }
};

// Arguments: the records in the history, and whether the shell's models are attached.
void BM_ReleaseToPaste(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        rig.controller->handlePress(rig.clock.monotonic().now());
        rig.drain();
        rig.clock.advance(std::chrono::seconds(static_cast<int>(kSeconds)));
        rig.recorder->samples = recording();  // the recorder hands its buffer over
        const auto pastedBefore = rig.pasted;
        const auto released = Clock::now();
        rig.controller->handleRelease(rig.clock.monotonic().now());
        while (rig.pasted == pastedBefore && !rig.mainJobs.empty()) {
            auto job = std::move(rig.mainJobs.front());
            rig.mainJobs.pop_front();
            job();
        }
        state.SetIterationTime(std::chrono::duration<double>(rig.handedOver - released).count());
        rig.drain();
        // An empty history stays empty (a full one stays at the cap on its own).
        if (state.range(0) == 0) rig.controller->store().clear();
        rig.drain();
        rig.controller->store().waitForDisk();
    }
    if (rig.pasted == 0) state.SkipWithError("nothing was pasted");
    state.counters["history"] = static_cast<double>(rig.controller->history().size());
}

void BM_TrimAndFilters(benchmark::State& state) {
    bool keep = false;
    for (auto _ : state) {
        auto samples = recording();
        const auto start = Clock::now();
        keep = !LorvanCore::EmptyDictation::isSilent(samples, kRate);
        auto trimmed = LorvanCore::SpeechTrim::trimmed(std::move(samples), kRate);
        keep = keep && !trimmed.empty() && !LorvanCore::EmptyDictation::isMeaningless(kText);
        const auto end = Clock::now();
        benchmark::DoNotOptimize(trimmed.data());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    if (!keep) state.SkipWithError("the recording was dropped");
}

BENCHMARK(BM_TrimAndFilters)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_ReleaseToPaste)
    ->ArgsProduct({{0, 500}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    const auto timings = miravo::bench::runAllTimings(argc, argv);
    const auto& real = timings.real;
    for (const char* name : {"BM_TrimAndFilters", "BM_ReleaseToPaste/0/0", "BM_ReleaseToPaste/500/0",
                             "BM_ReleaseToPaste/0/1", "BM_ReleaseToPaste/500/1"})
        if (!real.count(name)) return 0;
    const double reference = real.at("BM_TrimAndFilters");
    const double alone = real.at("BM_ReleaseToPaste/0/0");
    const double aloneFull = real.at("BM_ReleaseToPaste/500/0");
    const double shell = real.at("BM_ReleaseToPaste/0/1");
    const double shellFull = real.at("BM_ReleaseToPaste/500/1");
    std::printf(
        "controller alone: %.3f ms empty, %.3f ms with 500 records; with the shell's models: %.3f ms empty, "
        "%.3f ms with 500 records; trim and filters %.3f ms\n",
        alone * 1000, aloneFull * 1000, shell * 1000, shellFull * 1000, reference * 1000);
    std::printf(
        "dictation-overhead: %.2f ratio of 500 records to none through the shell (goal <= 1.1); %.2f on the "
        "controller alone (goal <= 1.1); %.2f ratio of the controller with 500 records to trim and filters "
        "(goal <= 8), on a %.0f s dictation\n",
        shellFull / shell, aloneFull / alone, aloneFull / reference, kSeconds);
    return 0;
}
