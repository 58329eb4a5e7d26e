#include <QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "LorvanApp/App/CompositionRoot.h"
#include "LorvanApp/App/QmlModules.h"
#include "LorvanApp/Previews/PreviewRenderer.h"
#include "LorvanApp/ViewModels/Meetings/MeetingPromptViewModel.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"

// Renders every view with sample view models into the folder given, as PNG files to look at.
int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: MiravoPreviews <output folder>\n";
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);

    // Sample data lives in a scratch store of its own, never the user's settings.
    const auto scratch = folder / ".settings";
    std::filesystem::remove_all(scratch);
    platform::UserDefaults store("app.miravo.mac.previews", scratch);
    LorvanCore::AppSettings settings(store, false);
    settings.setLocalUserName("Ana Preview");
    LorvanApp::CompositionRoot root(settings);

    LorvanApp::MeetingPromptViewModel callPrompt(
        {0,
         "Weekly product sync with the design team and everyone else who wanted to join",
         "Zoom Workplace",
         {},
         LorvanMeet::MeetingPlatform::zoom,
         4242,
         true},
        nullptr, nullptr);
    const std::vector<LorvanApp::Preview> previews{
        {"MainWindow", "MainWindow", {{"viewModel", QVariant::fromValue(&root.mainWindow())}}},
        {"MeetingPrompt", "MeetingPrompt", {{"viewModel", QVariant::fromValue(&callPrompt)}}},
    };
    const auto problems = LorvanApp::PreviewRenderer().render(previews, folder);
    store.synchronize();  // its queued write lands before the folder goes
    std::filesystem::remove_all(scratch);
    for (const auto& problem : problems) std::cerr << "preview: " << problem << "\n";
    return problems.empty() ? 0 : 1;
}
