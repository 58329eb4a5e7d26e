#include "LorvanApp/App/CommandLineRoot.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "LorvanApp/App/Desktop/MeetingDesktop.h"
#include "LorvanApp/App/Desktop/VoiceComparisonDesktop.h"
#include "LorvanCore/Sync/MeetingSyncLayout.h"
#include "LorvanCore/Sync/SyncLedger.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Settings/CredentialStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Folders.h"

namespace LorvanApp {

namespace {

// The settings as a full start would see them (the earlier domain included), over a store that writes
// nothing: no job writes the settings document or makes its folder. Loaded when a job first asks.
struct ReadOnlySettings {
    using Store = platform::UserDefaults;
    Store store{Store::standardDomainIn(Store::defaultFolder(), Store::Access::readOnly), Store::defaultFolder(),
                Store::Access::readOnly};
    LorvanCore::AppSettings settings{store, true};
};

LorvanCore::AppSettings& readOnlySettings() {
    static ReadOnlySettings loaded;
    return loaded.settings;
}

// The application object of a hosted job: Qt's core event loop, without a window, a tray item or the
// launch sequence, so no display is needed. The job's waits run beside the loop, which serves the
// objects that live on the main thread; the process ends with the job's status.
int hostJob(const std::function<int(const MainQueue&)>& job) {
    int argc = 1;
    char name[] = "Miravo";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Miravo");
    const MainQueue mainQueue = [&app](std::function<void()> work) {
        QMetaObject::invokeMethod(&app, std::move(work), Qt::QueuedConnection);
    };
    int status = 0;
    std::thread worker([&] {
        status = job(mainQueue);
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    worker.join();
    // The job's status ends the process at once: work it left behind (a request's loser past its
    // deadline, an answer's thread on its way out) is not waited for, and no static object is torn
    // down under it.
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(status);
}

// Nothing is shown on the command line: its jobs never offer a call, and a panel asked for shows nothing.
class HiddenPromptPanel final : public PromptPanel {
public:
    Size fittingSize() const override { return {}; }
    void showAt(std::optional<LorvanMeet::WindowFrame>) override {}
    void close() override {}
};

}  // namespace

// Built before the application knows whether a job was asked for: nothing here may load the settings
// or create a folder, so each part is reached only when a job asks for it.
CommandLineSetup commandLineSetup() {
    CommandLineSetup setup;
    setup.transcribe = TranscribeSetup{[] { return readOnlySettings().effectiveDictationModelFile(); },
                                       LorvanCore::AppSettings::modelsLocation(), CLI::makeWhisperTranscriber,
                                       [] { return readOnlySettings().dictationModelRaw(); }};
    setup.settings = readOnlySettings;
    setup.token = [](const std::string& account) { return LorvanCore::CredentialStore::get(account); };
    // The token saved for the endpoint's host goes with every request, a local server's included: a
    // user who saved one for it means it to be sent, and the jobs report what that server makes of it.
    setup.endpointToken = [](const LorvanCore::CloudEndpoint& endpoint) {
        return LorvanCore::CredentialStore::get(endpoint.credentialAccount()).value_or("");
    };
    // Where the application keeps them, worked out without making the folder.
    setup.transcriptsFolder = platform::folders::dataHome() / "Miravo" / "Transcripts";
    setup.recordingsFolder = platform::folders::dataHome() / "Miravo" / "Recordings";
    setup.playbackFolder = platform::folders::cacheHome() / "Miravo" / "Storage" / "Playback";
    setup.uploaded = [](const LorvanCore::MeetingTranscript& transcript) {
        const auto ledger = LorvanCore::SyncLedger::load(platform::folders::dataHome() / "Miravo" / "Sync" / "ledger.json",
                                                         readOnlySettings().objectStorage().target());
        std::set<std::string> names;
        if (const auto found = ledger.meetings.find(LorvanCore::MeetingSyncLayout::meetingID(transcript));
            found != ledger.meetings.end())
            for (const auto& [name, object] : found->second.objects) names.insert(name);
        return names;
    };
    setup.voiceComparison = VoiceComparisonDesktop::sources;
    setup.meetingDesktop = [](const MainQueue& mainQueue) {
        MeetingDesktop::Hooks hooks;
        hooks.mainQueue = mainQueue;
        hooks.promptPanels = [](const LorvanMeet::MeetingWindow&, std::function<void()>, std::function<void()>) {
            return std::make_unique<HiddenPromptPanel>();
        };
        hooks.dictationBusy = [] { return false; };
        hooks.showLiveMeeting = [] {};
        hooks.transcriptsChanged = [] {};
        return std::make_shared<MeetingDesktop>(readOnlySettings(), std::move(hooks));
    };
    setup.host = hostJob;
    setup.outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    return setup;
}

}  // namespace LorvanApp
