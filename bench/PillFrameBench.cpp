// Frame time of the dictation pill while the microphone level changes 30 times a second (one level
// change and one rendered frame per iteration, the meter's spring running), against a plain scene of
// the same size with the same seven bars and nothing else. Software renderer, offscreen.
#include <QGuiApplication>
#include <QImage>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstdlib>

#include "BenchReport.h"
#include "LorvanApp/App/QmlModules.h"
#include "LorvanApp/Previews/OffscreenScene.h"
#include "LorvanApp/ViewModels/Dictation/DictationPillModel.h"

Q_IMPORT_QML_PLUGIN(Miravo_PreviewsPlugin)

namespace {

using LorvanApp::DictationPillModel;
using LorvanApp::OffscreenScene;

// A second of speech at the meter's rate: levels rising and falling as syllables do.
double levelAt(int tick) {
    static const double levels[] = {0.05, 0.2,  0.55, 0.8, 0.65, 0.4, 0.7,  0.95, 0.6,  0.3, 0.1,  0.0, 0.15, 0.5, 0.85,
                                    0.75, 0.45, 0.25, 0.6, 0.9,  0.7, 0.35, 0.2,  0.05, 0.3, 0.65, 0.5, 0.2,  0.1, 0.0};
    return levels[tick % 30];
}

QSize& pillSceneSize() {
    static QSize size;
    return size;
}

void BM_PillFrame(benchmark::State& state) {
    DictationPillModel model;
    model.setStatus(DictationPillModel::Status::Recording);
    OffscreenScene scene("import Miravo.Previews\nPillScene {}\n", {{"model", QVariant::fromValue(&model)}},
                         {.dark = false, .reduceMotion = false});
    if (scene.grab().isNull()) {
        state.SkipWithError("the pill scene did not load");
        return;
    }
    pillSceneSize() = scene.window().size();
    int tick = 0;
    for (auto _ : state) {
        model.setLevel(levelAt(tick));
        model.setElapsed(tick / 30.0);
        ++tick;
        const QImage frame = scene.window().grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void BM_PlainScene(benchmark::State& state) {
    OffscreenScene scene("import Miravo.Previews\nPlainBarsScene {}\n",
                         {{"implicitWidth", pillSceneSize().width()}, {"implicitHeight", pillSceneSize().height()}},
                         {.dark = false, .reduceMotion = false});
    if (scene.grab().isNull()) {
        state.SkipWithError("the plain scene did not load");
        return;
    }
    int tick = 0;
    for (auto _ : state) {
        scene.root()->setProperty("level", levelAt(tick++));
        const QImage frame = scene.window().grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

// The pill first: the plain scene takes its size.
BENCHMARK(BM_PillFrame)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_PlainScene)->MinTime(0.5)->Repetitions(5)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const auto seconds = miravo::bench::runAll(argc, argv);
    const double pill = seconds.at("BM_PillFrame");
    const double plain = seconds.at("BM_PlainScene");
    std::printf("pill frame: %.0f us; plain scene of the same size and bar count: %.0f us\n", pill * 1e6, plain * 1e6);
    std::printf("pill-frame: %.2f ratio to a plain scene (goal <= 2)\n", pill / plain);
    return 0;
}
