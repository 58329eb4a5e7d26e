// The dictation controller's own cost: from the key's release to the text handed to the paste, with an
// engine, a polisher and a paste that take no time, against the speech trim and the empty-dictation
// filters alone on the same 10 s recording. What is left is the controller's bookkeeping: the state
// machine, the deadlines, the language settling and the history: the raw text's record replaces the
// history file before polishing, so it lies between the release and the paste. Its sync to the disk
// runs behind, and is waited for between dictations (a user's dictations are seconds apart).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "LorvanApp/Controllers/Dictation/DictationController.h"
#include "LorvanCore/Dictation/EmptyDictation.h"
#include "LorvanCore/Dictation/SpeechTrim.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "bench/BenchReport.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/input/testing/FakeKeyListener.h"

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

    Rig() {
        root = fs::path(MIRAVO_BINARY_DIR) / "bench-dictation-overhead";
        fs::remove_all(root);
        fs::create_directories(root / "history");
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        store = std::make_unique<platform::UserDefaults>("app.miravo.mac", root / "defaults");
        settings = std::make_unique<LorvanCore::AppSettings>(*store, false);
        settings->setPlaySounds(false);
        settings->setPolishBackend(LorvanCore::PolishBackendKind::passthrough);
        settings->setDictationModelRaw("parakeet-ultra");

        LorvanApp::DictationServices s;
        s.mainQueue = [](std::function<void()> job) { job(); };
        s.background = [](std::function<void()> job) { job(); };
        s.absolute = &clock.absolute();
        s.monotonic = &clock.monotonic();
        s.timers = &clock.timers();
        s.keyListener = std::make_shared<platform::testing::FakeKeyListener>();
        s.recorder = recorder;
        s.frontmost = [] { return LorvanInject::TextInjector::Target(std::string("editor"), "Editor"); };
        s.inject = [this](const std::string& text, const std::optional<LorvanInject::TextInjector::Target>&) {
            handedOver = Clock::now();
            pasted += text.size();
        };
        s.makeParakeet = [](std::optional<std::string>) { return std::make_shared<InstantRecognizer>(); };
        s.makeWhisper = [](const fs::path&) { return std::make_shared<InstantRecognizer>(); };
        s.logFile = [](std::string_view) {};
        s.preferredLanguages = [] { return std::vector<std::string>{"en-US"}; };
        s.historyFolder = root / "history";
        controller = std::make_unique<LorvanApp::DictationController>(*settings, std::move(s));
        controller->warmUp();
    }
    ~Rig() {
        controller.reset();
        fs::remove_all(root);
    }
};

void BM_ReleaseToPaste(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        rig.controller->handlePress(rig.clock.monotonic().now());
        rig.clock.advance(std::chrono::seconds(static_cast<int>(kSeconds)));
        rig.recorder->samples = recording();  // the recorder hands its buffer over
        const auto released = Clock::now();
        rig.controller->handleRelease(rig.clock.monotonic().now());
        state.SetIterationTime(std::chrono::duration<double>(rig.handedOver - released).count());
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
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    const auto timings = miravo::bench::runAllTimings(argc, argv);
    if (!timings.real.count("BM_ReleaseToPaste") || !timings.real.count("BM_TrimAndFilters")) return 0;
    const double controller = timings.real.at("BM_ReleaseToPaste");
    const double reference = timings.real.at("BM_TrimAndFilters");
    std::printf(
        "dictation-overhead: %.2f ratio to trim and filters alone (goal <= 1.5); %.3f ms from release to paste, "
        "%.3f ms for trim and filters, on a %.0f s dictation\n",
        controller / reference, controller * 1000, reference * 1000, kSeconds);
    return 0;
}
