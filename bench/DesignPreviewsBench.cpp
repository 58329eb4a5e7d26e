// The whole design-preview catalogue, per image written, against a plain scene (a filled rectangle
// and one line of text) of each image's size and appearance drawn through the same snapshot in the
// same process. Wall time: the run waits for frames and loaders, which CPU time of this process hides.
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "BenchReport.h"
#include "LorvanApp/App/QmlModules.h"
#include "LorvanApp/Previews/DesignPreviews.h"
#include "LorvanApp/Previews/PreviewRun.h"
#include "platform/foundation/UUID.h"

namespace {

namespace fs = std::filesystem;
using LorvanApp::DesignPreviews;

struct Scratch {
    fs::path path = fs::temp_directory_path() / ("design-previews-bench-" + platform::UUID::random().uuidString());
    Scratch() { fs::create_directories(path); }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

int imagesWritten = 0;
int plainImages = 0;

void BM_Catalogue(benchmark::State& state) {
    for (auto _ : state) {
        Scratch out;
        imagesWritten = 0;
        DesignPreviews::setWriteObserver([](const fs::path& file) {
            if (file.extension() == ".png") ++imagesWritten;
        });
        try {
            LorvanApp::PreviewRun::drawCatalogue(out.path);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
        DesignPreviews::setWriteObserver({});
    }
    state.counters["images"] = imagesWritten;
}

// Every image of the table once more, as the plain scene at its size, light or dark as named.
void BM_PlainScenes(benchmark::State& state) {
    Scratch scene;
    std::ofstream(scene.path / "PlainScene.qml")
        << "import QtQuick\nRectangle {\n    color: \"#f5f3ef\"\n"
           "    Text { x: 24; y: 24; text: \"Produktteam · Design Review\"; font.pixelSize: 13 }\n}\n";
    const LorvanApp::PreviewView plain{"PlainScene", {}, "\"file://" + QString::fromStdString(scene.path.string()) + "\""};
    for (auto _ : state) {
        Scratch out;
        plainImages = 0;
        for (const auto& row : DesignPreviews::catalogue())
            for (const auto& [name, size] : DesignPreviews::files(row)) {
                if (!name.ends_with(".png")) continue;
                DesignPreviews::snapshot(plain, size, name.find("-dark.png") != std::string::npos, out.path / name);
                ++plainImages;
            }
    }
    state.counters["images"] = plainImages;
}

BENCHMARK(BM_PlainScenes)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Catalogue)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const auto seconds = miravo::bench::runAllTimings(argc, argv).real;
    if (!seconds.contains("BM_Catalogue") || !seconds.contains("BM_PlainScenes") || imagesWritten == 0 ||
        plainImages == 0) {
        std::printf("design-previews: failed\n");
        return 1;
    }
    const double run = seconds.at("BM_Catalogue");
    const double perImage = run / imagesWritten;
    const double plainPerImage = seconds.at("BM_PlainScenes") / plainImages;
    std::printf("whole run: %.1f s for %d images; %.0f ms per image; plain scene: %.0f ms per image\n", run,
                imagesWritten, perImage * 1e3, plainPerImage * 1e3);
    std::printf("design-previews: %.2f ratio to a plain scene per image (goal <= 3)\n", perImage / plainPerImage);
    return 0;
}
