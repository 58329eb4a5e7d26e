// pane-download: a 200 MB Whisper model picked in the Models pane while it is not on disk, fetched from a
// local HTTP server by the models folder's manager while the pane redraws frame after frame with the row's
// progress, until the pane takes the arrived file as the dictation model; against `curl` fetching the same
// file followed by `fdatasync`, in the same run. Software renderer, offscreen.
#include <QGuiApplication>
#include <QMetaObject>
#include <QImage>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "BenchReport.h"
#include "CurlReference.h"
#include "LorvanApp/Previews/OffscreenScene.h"
#include "LorvanApp/ViewModels/Models/ModelsPaneModel.h"
#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/http/HttpClient.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/http/testing/LoopbackServer.h"
#include "stt/ModelManager.h"

namespace {

namespace fs = std::filesystem;
using LorvanApp::ModelsPaneModel;
using LorvanApp::OffscreenScene;

constexpr std::size_t kSize = 200ULL * 1000 * 1000;
const std::string kFile = "ggml-bench-200.bin";

// Large files stay off /tmp (it may be memory): under the build tree.
fs::path scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::path(MIRAVO_BINARY_DIR) / "bench-scratch" / "pane-download";
        fs::remove_all(d);
        fs::create_directories(d / "Models");
        return d;
    }();
    return dir;
}

// A Whisper file's first word, then bytes that no layer on the way could squeeze.
std::string modelBody() {
    std::string body(kSize, '\0');
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (std::size_t at = 0; at + 8 <= kSize; at += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(body.data() + at, &state, 8);
    }
    std::memcpy(body.data(), "lmgg", 4);
    return body;
}

struct Fixture {
    std::string body = modelBody();
    platform::testing::LoopbackServer server;
    platform::UserDefaults defaults{"app.miravo.bench", scratch() / "config"};
    LorvanCore::AppSettings settings{defaults, false};
    LorvanApp::SettingsViewModel notifier{settings};
    LorvanSTT::ModelManager manager{
        scratch() / "Models", defaults,
        std::shared_ptr<platform::HttpClient>(&platform::HttpClient::shared(), [](auto*) {})};
    std::unique_ptr<ModelsPaneModel> pane;
    std::unique_ptr<OffscreenScene> scene;
    platform::Signal<>::Connection watch;
    QObject receiver;
    std::atomic<bool> pending = false;
    // Frames drawn during the last download, and of those how many showed the row's progress bar.
    int frames = 0;
    int progressFrames = 0;

    Fixture() {
        server.routes().Get("/models/" + kFile, [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(kSize, "application/octet-stream",
                                     [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                         return sink.write(body.data() + offset, std::min<size_t>(length, 1 << 20));
                                     });
        });
        server.start();
        if (!manager.addCustomModel(url())) std::abort();
        ModelsPaneModel::Sources sources;
        sources.catalogue = [this] { return manager.models(); };
        sources.installed = [this] { return manager.installed(); };
        sources.downloads = [this] {
            std::map<std::string, ModelsPaneModel::Progress> downloads;
            for (const auto& [file, progress] : manager.inProgress())
                downloads[file] = {progress.fraction, progress.receivedBytes};
            return downloads;
        };
        sources.download = [this](const LorvanCore::SpeechModel& model) { manager.download(model); };
        pane = std::make_unique<ModelsPaneModel>(settings, notifier, std::move(sources), true);
        // As the application's shell does: the manager's changes reach the pane on the main thread, one
        // refresh waiting at a time.
        watch = manager.changed.connect([this] {
            if (pending.exchange(true)) return;
            QMetaObject::invokeMethod(&receiver, [this] { pending = false; pane->refresh(); }, Qt::QueuedConnection);
        });
        pane->setBrowseOpen(QStringLiteral("dictation"), true);
        scene = std::make_unique<OffscreenScene>("import Miravo.Views\nModelsPane { embedded: false }\n",
                                                 QVariantMap{{"model", QVariant::fromValue(pane.get())}},
                                                 OffscreenScene::Options{.dark = false, .reduceMotion = false});
        if (scene->grab().isNull()) std::abort();
    }
    std::string url() const { return server.url("/models/" + kFile); }

    bool rowShowsProgress() const {
        for (const auto& row : pane->dictationChooser().value("rest").toList()) {
            const auto map = row.toMap();
            if (map.value("id").toString().toStdString() == kFile) return map.value("trailing").toString() == QLatin1String("progress");
        }
        return false;
    }

    // From the click on the row to the frame that shows it chosen, the pane drawing all the while.
    void pickAndWait() {
        settings.setDictationModelRaw("ggml-elsewhere.bin");
        frames = progressFrames = 0;
        pane->choose(QStringLiteral("dictation"), QString::fromStdString(kFile));
        // A frame at most every 16 ms, as a display would take them, with the manager's news in between.
        while (settings.dictationModelRaw() != kFile) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(16);
            QCoreApplication::processEvents();
            benchmark::DoNotOptimize(scene->window().grabWindow().constBits());
            std::this_thread::sleep_until(next);
            ++frames;
            if (rowShowsProgress()) ++progressFrames;
        }
        benchmark::DoNotOptimize(scene->window().grabWindow().constBits());
    }
    void clear() {
        for (const auto& model : manager.models())
            if (model.fileName == kFile) manager.deleteModel(model);
        fs::remove(scratch() / "curl.bin");
        QCoreApplication::processEvents();
    }
};

// Made on first use and gone before the application object, which its scene needs.
std::unique_ptr<Fixture> made;
Fixture& fixture() {
    if (!made) made = std::make_unique<Fixture>();
    return *made;
}

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The reference: the same file by curl, made as durable as the manager makes its download.
void curlDurableDownload() {
    miravo::bench::curlDownload(fixture().url(), scratch() / "curl.bin", true);
}

int lastFrames = 0, lastProgressFrames = 0;

void BM_PaneDownload(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        f.clear();
        state.SetIterationTime(seconds([&] { f.pickAndWait(); }));
        lastFrames = f.frames;
        lastProgressFrames = f.progressFrames;
        if (lastProgressFrames == 0) state.SkipWithError("the row never showed its progress");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSize));
}

void BM_CurlDurableReference(benchmark::State& state) {
    for (auto _ : state) {
        fixture().clear();
        state.SetIterationTime(seconds(curlDurableDownload));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSize));
}

// Wall time is what counts (curl is another process): the fastest of five runs of each, the runs of
// both interleaved (see benchmarks.txt) so that a busy spell on the machine falls on either.
BENCHMARK(BM_CurlDurableReference)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_PaneDownload)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const auto timings = miravo::bench::runAllTimings(argc, argv).real;
    fixture().clear();
    made.reset();
    const double pane = timings.at("BM_PaneDownload");
    const double curl = timings.at("BM_CurlDurableReference");
    std::printf("200 MB: through the pane %.2f s (%.0f MB/s, %d frames, %d with the row's progress), "
                "curl + fdatasync %.2f s (%.0f MB/s)\n",
                pane, kSize / pane / 1e6, lastFrames, lastProgressFrames, curl, kSize / curl / 1e6);
    std::printf("pane-download: %.2f ratio to curl followed by fdatasync (goal <= 1.1)\n", pane / curl);
    return 0;
}
