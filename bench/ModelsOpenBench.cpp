// From choosing Models to the first rendered frame of its Speech tab (the pane made over its model and
// drawn once), with 60 speech models (catalogue, found on disk and added by link), 10 transcription
// endpoints and three downloads under way, against the same pane built from the same controls with the
// texts its model gave fixed in the scene (the choosers and job headings it hands the model still read
// it), and a plain scene of the rows a user sees on opening, with fixed texts. Software renderer, offscreen.
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

#include "BenchReport.h"
#include "FixedScene.h"
#include "SceneItems.h"
#include "LorvanApp/Previews/OffscreenScene.h"
#include "LorvanApp/ViewModels/Models/ModelsPaneModel.h"
#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"
#include "LorvanCore/Endpoints/EndpointPreset.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"

namespace {

using LorvanApp::OffscreenScene;

// Member order matters: settings is built over defaults and notifier over settings, while pane
// comes last and so is destroyed first, before what it was built from. The source callbacks
// capture this, so a Pane has to stay at one address for as long as its model lives.
struct Pane {
    platform::UserDefaults defaults{"app.miravo.bench", "/nonexistent", platform::UserDefaults::Access::readOnly};
    LorvanCore::AppSettings settings{defaults, false};
    LorvanApp::SettingsViewModel notifier{settings};
    std::vector<LorvanCore::SpeechModel> models;
    std::set<std::string> installed;
    std::map<std::string, LorvanApp::ModelsPaneModel::Progress> downloads;
    std::unique_ptr<LorvanApp::ModelsPaneModel> pane;

    Pane() {
        for (int i = 0; i < 60; ++i) {
            LorvanCore::SpeechModel m;
            m.fileName = "ggml-model-" + std::to_string(i) + ".bin";
            m.displayName = "Whisper model " + std::to_string(i);
            // Sizes run from 100,000,000 bytes for model 0 to 690,000,000 for model 59; the sum is
            // computed as an int and still fits 32 bits.
            m.approximateBytes = 100'000'000 + i * 10'000'000;
            m.secondsPerEightSeconds = 0.2 + i * 0.01;
            // Multiples of three are not multilingual, 20 of the 60. Model 0 is among them, which
            // is why the plain scene gives it an "EN only" badge.
            m.isMultilingual = i % 3 != 0;
            m.downloadURL = "http://127.0.0.1:9/" + m.fileName;
            m.note = "What this model is good at.";
            m.strengths = {"Accurate"};
            m.weaknesses = {"Slower"};
            // Models 50 to 59 count as added by link.
            m.isCustom = i >= 50;
            models.push_back(std::move(m));
            // The name is read from models.back() because m has just been moved from. Every fourth
            // model is installed, 15 in all, including 0 and 4, which are chosen below, and the
            // custom models 52 and 56.
            if (i % 4 == 0) installed.insert(models.back().fileName);
        }
        // None of 1, 2 and 3 is a multiple of four, so no model is both installed and downloading.
        // Their progress fractions are 0.3, 0.6 and 0.9.
        for (int i : {1, 2, 3}) downloads[models[i].fileName] = {0.3 * i, 1000};
        for (int i = 0; i < 10; ++i) {
            // The ten endpoints cycle through the first three presets, so speechAll() must hold at
            // least three; preset 0 is used four times and the other two three times each.
            auto endpoint = settings.addSpeechEndpoint(LorvanCore::EndpointPreset::speechAll()[i % 3]);
            endpoint.name = "Endpoint " + std::to_string(i);
            // endpoint is a local copy, so the new name reaches the settings through this call.
            settings.updateSpeechEndpoint(endpoint);
        }
        settings.setActiveSpeechEndpointID("");
        // The plain scene writes out the names of these two choices, "Whisper model 0" and
        // "Whisper model 4"; change them together.
        settings.setDictationModelRaw(models[0].fileName);
        settings.setMeetingModelRaw(models[4].fileName);
        LorvanApp::ModelsPaneModel::Sources sources;
        // The three callbacks return by value, so each call copies the container. For the
        // catalogue that is 60 models, and the copying counts towards the measured time whenever
        // the pane asks during a draw.
        sources.catalogue = [this] { return models; };
        sources.installed = [this] { return installed; };
        sources.downloads = [this] { return downloads; };
        pane = std::make_unique<LorvanApp::ModelsPaneModel>(settings, notifier, std::move(sources), true);
    }
};

// Built on the first call, which comes from a benchmark and so after main has created the
// application. Later calls share the one instance, so the real and the fixed pane are drawn over
// the same model.
Pane& pane() {
    static Pane p;
    return p;
}

// One record for each kind of scene, handed to drawScene on every draw and printed by main at the
// end.
miravo::bench::SceneItems pageItems, plainItems, fixedItems;

bool openModels() {
    auto& p = pane();
    // Restarting is part of the measured work. openFixed does the same before its draw, so the
    // cost falls on both sides of the ratio.
    p.pane->restart();
    return miravo::bench::drawScene("import Miravo.Views\nModelsPane { embedded: false }\n",
                                    {{"model", QVariant::fromValue(p.pane.get())}}, pageItems);
}

void BM_ModelsOpen(benchmark::State& state) {
    for (auto _ : state)
        if (!openModels()) state.SkipWithError("the models pane did not load");
}

// The pane's own source with the values its model gave on opening written in.
bool openFixed() {
    auto& p = pane();
    // The source is rewritten on the first call and kept, so later draws do not pay for the text
    // substitution. The restart inside comes before the reads, so the values written in are those
    // the model gives on opening.
    static const miravo::bench::FixedPage fixed = [&] {
        p.pane->restart();
        QString page = miravo::bench::viewSource(QStringLiteral("Settings/ModelsPane.qml"));
        // The source reaches the model under two names, hence two passes. The qualified name goes
        // first because its text contains the bare one.
        page = miravo::bench::withFixedReads(page, QStringLiteral("pane.model"), *p.pane);
        page = miravo::bench::outsideItsModule(miravo::bench::withFixedReads(page, QStringLiteral("model"), *p.pane));
        // The same property setting as in openModels, so both scenes show the pane in the same
        // form.
        return miravo::bench::FixedPage(page, QStringLiteral("embedded: false"));
    }();
    // Needed on every call, even right after the set-up above, so that each draw starts from a
    // restarted model as in openModels.
    p.pane->restart();
    return miravo::bench::drawScene(fixed.scene(), {{"model", QVariant::fromValue(p.pane.get())}}, fixedItems);
}

void BM_SamePageFixedTexts(benchmark::State& state) {
    for (auto _ : state)
        if (!openFixed()) state.SkipWithError("the fixed pane did not load");
}

// What a user sees on opening Models at 880 wide: the heading, the tabs, the speech card with the chosen
// model, the browse line, the meeting row and the custom model group, as plain items with fixed texts.
const char* plainScene = R"qml(
import QtQuick
Rectangle {
    implicitWidth: 880; implicitHeight: 1540; color: "#f5f3ef"
    Column {
        x: 36; y: 36; width: 808; spacing: 22
        Column { Text { text: "A mind for every task."; font.pixelSize: 32 }
                 Text { text: "Choose how Miravo listens, writes and recognises speakers."; font.pixelSize: 13 } }
        Row { spacing: 26; Repeater { model: ["Speech", "Text", "Speakers"]; Text { required property string modelData; text: modelData; font.pixelSize: 13 } } }
        Rectangle { width: 808; height: 1340; radius: 16; border.color: "#e4e1db"
            Column { x: 22; y: 22; width: 764; spacing: 14
                Row { spacing: 8; Rectangle { width: 40; height: 40; radius: 11; color: "#ece8f9" }
                      Column { Text { text: "Speech to text"; font.pixelSize: 17; font.bold: true }
                               Text { text: "Whisper and Parakeet, downloaded and run on this computer."; font.pixelSize: 11 } } }
                Rectangle { width: 764; height: 1; color: "#e4e1db" }
                Text { text: "Dictation model"; font.pixelSize: 13; font.bold: true }
                Text { text: "On this computer, or an endpoint that transcribes for you."; font.pixelSize: 11 }
                Rectangle { width: 764; height: 80; radius: 12; border.color: "#7057a6"; color: "#f3f0fb"
                    Column { x: 44; y: 15; spacing: 4
                        Row { spacing: 6; Text { text: "Whisper model 0"; font.pixelSize: 13 }
                              Rectangle { width: 60; height: 18; radius: 9; color: "#f5f3ef"; Text { anchors.centerIn: parent; text: "EN only"; font.pixelSize: 10 } } }
                        Text { text: "100 MB   0.2s / 8s speech"; font.pixelSize: 11 }
                        Text { text: "About this model"; font.pixelSize: 11 } } }
                Rectangle { width: 764; height: 38; radius: 8; color: "#f5f3ef"; Text { x: 12; y: 11; text: "Browse models · 60 available"; font.pixelSize: 13 } }
                Repeater { model: 10
                    Rectangle { id: endpointRow; required property int index; width: 764; height: 64; radius: 12; border.color: "#e4e1db"
                        Column { x: 44; y: 12; spacing: 4
                            Row { spacing: 6; Text { text: "Endpoint " + endpointRow.index; font.pixelSize: 13 }
                                  Rectangle { width: 90; height: 18; radius: 9; color: "#f5f3ef"; Text { anchors.centerIn: parent; text: "uploads audio"; font.pixelSize: 10 } } }
                            Text { text: "api.openai.com — the recording is uploaded, not just the text."; font.pixelSize: 11 } }
                        Text { x: 660; y: 12; text: "Configure"; font.pixelSize: 11 } } }
                Rectangle { width: 220; height: 38; radius: 8; color: "#f5f3ef"; Text { x: 12; y: 11; text: "Add transcription endpoint"; font.pixelSize: 13 } }
                Rectangle { width: 764; height: 1; color: "#e4e1db" }
                Text { text: "Meeting transcription"; font.pixelSize: 13 }
                Text { text: "Turns a recorded meeting into text."; font.pixelSize: 11 }
                Text { text: "Whisper model 4"; font.pixelSize: 13 }
                Rectangle { width: 764; height: 1; color: "#e4e1db" }
                Rectangle { width: 764; height: 38; radius: 8; color: "#f5f3ef"; Text { x: 12; y: 11; text: "Add a custom speech model"; font.pixelSize: 13 } } } }
    }
}
)qml";

// No context properties are passed: the scene brings its own texts and never touches the Pane, so
// this times loading and drawing plain items alone.
void BM_PlainScene(benchmark::State& state) {
    for (auto _ : state)
        if (!miravo::bench::drawScene(plainScene, {}, plainItems)) state.SkipWithError("the plain scene did not load");
}

// Each benchmark runs three times for at least half a second, and the added "min" statistic
// reports the fastest, the run least disturbed by other work. main looks the results up by these
// function names, so a renamed benchmark needs its key changed there too.
BENCHMARK(BM_ModelsOpen)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_SamePageFixedTexts)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_PlainScene)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt picks its platform plugin while this object is constructed, so the variable has to be set
    // before this line. The object must also exist before the first scene is drawn, and therefore
    // before runAll.
    QGuiApplication app(argc, argv);
    const auto seconds = miravo::bench::runAll(argc, argv);
    const double models = seconds.at("BM_ModelsOpen");
    const double fixed = seconds.at("BM_SamePageFixedTexts");
    const double plain = seconds.at("BM_PlainScene");
    std::printf("models open: %.1f ms; the same pane with fixed texts: %.1f ms; plain scene of what shows: %.1f ms "
                "(ratio %.2f, no goal)\n",
                models * 1e3, fixed * 1e3, plain * 1e3, models / plain);
    // Has to follow runAll, during which the benchmarks hand these records to drawScene.
    miravo::bench::printSceneItems(pageItems, models, fixedItems, fixed, "fixed");
    miravo::bench::printSceneItems(pageItems, models, plainItems, plain);
    // openModels goes first to match models / fixed, so above 1 means the real pane is slower. For
    // example, 30 ms against 24 ms is 1.25, within the goal. Alternating the two lets a drift in
    // the machine's speed weigh on both, which the separate benchmark runs cannot do.
    const double turns = miravo::bench::ratioInTurns(openModels, openFixed);
    std::printf("models-open: %.2f ratio to the same pane built from the same controls with fixed texts, the two in "
                "turn (apart, as in the table: %.2f; goal <= 1.5)\n",
                turns, models / fixed);
    // The goal is printed for the reader and not enforced: a ratio above 1.5 still ends with exit
    // code 0.
    return 0;
}
