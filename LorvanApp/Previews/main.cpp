/*
 * Runs without a display: it sets up an offscreen Qt application over scratch settings, gathers
 * previews from several owners of sample data into one list and renders that list in a single
 * pass. The list holds pointers into those owners, so they have to stay alive until render() has
 * returned. Only then is the settings store flushed, the owners that keep files released and the
 * scratch folders deleted. The exit code is 0 without problems, 1 when the renderer reported some
 * and 2 for a wrong call.
 */
#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <list>
#include <memory>

#include "LorvanApp/App/CompositionRoot.h"
#include "LorvanApp/App/QmlModules.h"
#include "LorvanApp/Previews/AskPreviews.h"
#include "LorvanApp/Previews/LivePreviews.h"
#include "LorvanApp/Previews/PreviewRenderer.h"
#include "LorvanApp/Previews/LibraryPreviews.h"
#include "LorvanApp/Previews/RecordedPreviews.h"
#include "LorvanApp/Previews/SettingsPreviews.h"
#include "LorvanApp/Previews/ShellPreviews.h"
#include "LorvanApp/ViewModels/Meetings/MeetingPromptViewModel.h"
#include "LorvanApp/ViewModels/Dictation/DictationPillModel.h"
#include "LorvanApp/ViewModels/Main/MainWindowViewModel.h"
#include "LorvanApp/ViewModels/Shell/AppStatus.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "inject/HotkeyTrigger.h"
#include "platform/defaults/UserDefaults.h"

// Links the static QML plugin in; without a reference to it the linker may drop it, and the scenes
// taken from Miravo.Previews could not be loaded.
Q_IMPORT_QML_PLUGIN(Miravo_PreviewsPlugin)

namespace {

using LorvanApp::DictationPillModel;
using Status = DictationPillModel::Status;

// The dictation pill in each of its states, as the dictation controller would feed it.
void addPillPreviews(std::vector<LorvanApp::Preview>& previews, std::list<DictationPillModel>& models) {
    // A plain function pointer is enough because the lambdas below capture nothing, which also
    // lets the table be static.
    struct Sample {
        const char* name;
        void (*configure)(DictationPillModel&);
    };
    static const Sample samples[] = {
        {"Pill-ready", [](DictationPillModel& m) { m.setStatus(Status::Idle); }},
        {"Pill-listening-silent",
         [](DictationPillModel& m) {
             m.setStatus(Status::Recording);
             m.setLevel(0);
             m.setElapsed(2.4);
         }},
        {"Pill-listening-loud",
         [](DictationPillModel& m) {
             m.setStatus(Status::Recording);
             m.setLevel(1);
             // Just below a minute: 59.94 rounds to 59.9 with one decimal but to 60 in whole
             // seconds. The next sample, 75, lies past the minute at 1:15.
             m.setElapsed(59.94);
         }},
        {"Pill-listening-minute",
         [](DictationPillModel& m) {
             m.setStatus(Status::Recording);
             m.setLevel(0.45);
             m.setElapsed(75);
         }},
        {"Pill-hands-free",
         [](DictationPillModel& m) {
             m.setStatus(Status::Recording);
             m.setHandsFree(true);
             m.setKey(DictationPillModel::keySymbol("rightOption"));
             m.setLevel(0.3);
             m.setElapsed(12.3);
         }},
        {"Pill-transcribing", [](DictationPillModel& m) { m.setStatus(Status::Transcribing); }},
        {"Pill-polishing",
         [](DictationPillModel& m) {
             m.setStatus(Status::Polishing);
             m.setLanguage("de");
         }},
        {"Pill-notice",
         [](DictationPillModel& m) { m.setStatus(Status::Notice, "Pasted the plain transcription instead."); }},
        {"Pill-downloading",
         [](DictationPillModel& m) {
             m.setStatus(Status::Notice, "Downloading the speech model…");
             m.setDownload(0.42);
         }},
        {"Pill-download-start",
         [](DictationPillModel& m) {
             m.setStatus(Status::Notice, "Downloading the speech model…");
             // Less than half a percent, so it rounds to 0 although the download has begun.
             m.setDownload(0.004);
         }},
        {"Pill-error",
         [](DictationPillModel& m) {
             m.setStatus(Status::Error,
                         "The microphone could not be opened: PipeWire refused the link. Check that no other "
                         "program holds it and that Miravo may record, then try again.");
         }},
    };
    for (const auto& sample : samples) {
        // Every sample starts from a new model, so it has only what its own entry sets. The
        // caller's list keeps the address in the preview valid.
        auto& model = models.emplace_back();
        sample.configure(model);
        previews.push_back({sample.name, "PillScene", {{"model", QVariant::fromValue(&model)}}, "Miravo.Previews"});
    }
}

}  // namespace

// Renders every view with sample view models into the folder given, as PNG files to look at.
int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: MiravoPreviews <output folder>\n";
        return 2;
    }
    // Made absolute once, so the scratch folders and the pictures do not depend on the working
    // directory later on.
    const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt picks its platform when this object is constructed, so the variable has to be set before
    // it.
    QGuiApplication app(argc, argv);

    // Sample data lives in a scratch store of its own, never the user's settings.
    const auto scratch = folder / ".settings";
    // Clears what a run that ended early may have left; a folder that does not exist is no error.
    std::filesystem::remove_all(scratch);
    platform::UserDefaults store("app.miravo.mac.previews", scratch);
    LorvanCore::AppSettings settings(store, false);
    // The same name as the first speaker in the shell's sample meetings; change both together.
    settings.setLocalUserName("Ana Preview");
    LorvanApp::CompositionRoot root(settings);
    // The running app hands the window its dictation state at launch; without it the key caps stay empty.
    LorvanApp::DictationSnapshot dictation;
    dictation.modelReady = true;
    dictation.hotkeyActive = true;
    dictation.triggerName = LorvanInject::HotkeyTriggers::displayName(LorvanInject::HotkeyTrigger::rightOption);
    root.mainWindow().setDictation(dictation);

    LorvanApp::MeetingPromptViewModel callPrompt(
        {0,
         "Weekly product sync with the design team and everyone else who wanted to join",
         "Zoom Workplace",
         {},
         LorvanMeet::MeetingPlatform::zoom,
         4242,
         true},
        nullptr, nullptr);
    // Each entry gives a name, a QML type, its properties and, where needed, the module the type
    // comes from.
    std::vector<LorvanApp::Preview> previews{
        {"MainWindow", "MainWindow", {{"viewModel", QVariant::fromValue(&root.mainWindow())}}},
        {"MeetingPrompt", "MeetingPrompt", {{"viewModel", QVariant::fromValue(&callPrompt)}}},
        {"DownloadQuestion",
         "QuestionCard",
         {{"title", QStringLiteral("Miravo")},
          {"message", QStringLiteral("Download the speech model?")},
          {"detail", QStringLiteral("Miravo needs a speech model before it can dictate. Parakeet is recommended: fast, and "
                                      "it runs on this computer. The download is 630 MB; you can choose a smaller "
                                      "model under Settings → Models instead.")},
          {"acceptText", QStringLiteral("Download")},
          {"rejectText", QStringLiteral("Not Now")}},
         "Miravo.Design"},
    };
    // Cuts the five letters of "Scene" off the name: ButtonsScene is listed as Buttons. A scene
    // added here needs that ending.
    for (const char* scene : {"ButtonsScene", "SurfacesScene", "TabsScene", "ProgressScene"})
        previews.push_back({QString::fromLatin1(scene).chopped(5), scene, {}, "Miravo.Previews"});
    std::list<DictationPillModel> pills;
    addPillPreviews(previews, pills);
    LorvanApp::ShellPreviews shell(*root.mainWindow().settings());
    shell.add(previews);
    LorvanApp::LivePreviews live(*root.mainWindow().settings());
    live.add(previews);
    LorvanApp::SettingsPreviews settingsPreviews(settings, *root.mainWindow().settings());
    settingsPreviews.add(previews);
    const auto libraryScratch = folder / ".library";
    std::filesystem::remove_all(libraryScratch);
    // Held by pointer, unlike the shell or live samples, so that it can be destroyed before its
    // folder is deleted, not at the end of main.
    auto library = std::make_unique<LorvanApp::LibraryPreviews>(libraryScratch);
    library->add(previews);
    LorvanApp::AskPreviews ask;
    ask.add(previews);
    const auto recordedScratch = folder / ".recorded";
    std::filesystem::remove_all(recordedScratch);
    auto recorded = std::make_unique<LorvanApp::RecordedPreviews>(recordedScratch);
    recorded->add(previews);

    // Everything the previews point to is still alive here; no owner may be released above this
    // call.
    const auto problems = LorvanApp::PreviewRenderer().render(previews, folder);
    store.synchronize();  // its queued write lands before the folder goes
    std::filesystem::remove_all(scratch);
    library.reset();  // its settings are written before the folder goes
    std::filesystem::remove_all(libraryScratch);
    // Released ahead of its folder too, so no sample object outlives the files it was given.
    recorded.reset();
    std::filesystem::remove_all(recordedScratch);
    for (const auto& problem : problems) std::cerr << "preview: " << problem << "\n";
    // Problems give 1, apart from the 2 for a wrong call, so a script can tell them apart.
    return problems.empty() ? 0 : 1;
}
