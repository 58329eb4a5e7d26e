/*
 * Builds the setup assistant, the settings panes, the models pane and the problem report by
 * filling structs of callbacks, through which the view models reach the controllers, stores and
 * desktop. makeOnboarding creates the speech model manager first, hands its callbacks to the
 * assistant and then passes copies on to makeModelsPane, so both views show the same models and
 * downloads. Change signals come back through a refresh that is posted to the main thread and
 * merged while one is waiting. The settings window is built on demand over a settings root and
 * panes that live on between windows, so the panes must be made before any settings page is asked
 * for.
 */
#include "LorvanApp/App/ApplicationShell.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <atomic>

#include "LorvanApp/App/CompositionRoot.h"
#include "LorvanApp/App/Desktop/EndpointDesktop.h"
#include "LorvanApp/App/Desktop/DesktopDialogs.h"
#include "LorvanApp/Controllers/Dictation/DictationController.h"
#include "LorvanApp/Controllers/Meetings/Recording/MeetingController.h"
#include "LorvanApp/ViewModels/Models/ModelsPaneModel.h"
#include "LorvanApp/ViewModels/Settings/DictationSettingsModel.h"
#include "LorvanApp/ViewModels/Settings/MeetingSettingsModel.h"
#include "LorvanApp/ViewModels/Settings/OnboardingFlow.h"
#include "LorvanApp/ViewModels/Settings/OnboardingViewModel.h"
#include "LorvanApp/ViewModels/Settings/PushToTalkKeyTexts.h"
#include "LorvanApp/ViewModels/Settings/SettingsRootModel.h"
#include "LorvanApp/ViewModels/Settings/StorageSettingsModel.h"
#include "LorvanApp/ViewModels/Shell/HelpMenu.h"
#include "LorvanApp/ViewModels/Shell/PermissionsModel.h"
#include "LorvanApp/ViewModels/Shell/ProblemReport.h"
#include "platform/foundation/AtomicFile.h"
#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Services/UsageReporter.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Settings/CredentialStore.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "LorvanVirel/CommunityDiarizer.h"
#include "LorvanVirel/ParakeetDownload.h"
#include "LorvanVirel/ParakeetTranscriber.h"
#include "audio/Capture/AudioDevices.h"
#include "inject/HotkeyMonitor.h"
#include "inject/HotkeyTrigger.h"
#include "platform/input/KeyListener.h"
#include "platform/foundation/ThreadPool.h"
#include "stt/LocalLLMRunner.h"
#include "stt/ModelManager.h"

// The shell's setup and settings wiring: the setup assistant over the speech models and the
// permissions, the settings window's panes, and the models pane with its local text model.

namespace LorvanApp {

namespace {

// The folder's files with their sizes, as one text that changes when one is added, grows or goes.
std::string folderListing(const std::filesystem::path& folder) {
    // An absent or unreadable folder makes the iterator equal to end, so the result is an empty
    // text, the same as for an empty folder. The error_code overloads are used throughout, so a
    // file that vanishes during the walk does not throw out of the timer slot that calls this.
    std::string listing;
    std::error_code ec;
    // Only the folder's own entries are walked, not what lies in its subfolders. An error while
    // stepping ends the loop and keeps what was gathered up to then.
    for (std::filesystem::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
        std::error_code sized;
        // Whatever is not a regular file counts as 0 bytes. A size that cannot be read is also
        // written as 0, because file_size then returns the largest possible number. A file a.bin
        // of 10 bytes gives a.bin, a tab and 10; when it has grown to 20 the text differs, so a
        // copy still under way is noticed too.
        const auto bytes = entry->is_regular_file(sized) ? entry->file_size(sized) : 0;
        listing += entry->path().filename().string() + '\t' + std::to_string(sized ? 0 : bytes) + '\n';
    }
    return listing;
}

// A view's refresh of which one at most waits on the main thread: a download reports every few kilobytes,
// far more often than a view can be redrawn, and a queue of them would hold the window still until the
// file is whole.
std::function<void()> oneRefreshAtATime(std::function<void(std::function<void()>)> post,
                                        std::function<void()> refresh) {
    // The flag sits behind a shared pointer because std::function copies the returned lambda. The
    // copies connected to different signals then share one flag, and so one waiting refresh.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    return [post = std::move(post), refresh = std::move(refresh), pending] {
        // The exchange reads and sets the flag in one step, so of two threads reporting at the
        // same moment just one goes on to post.
        if (pending->exchange(true)) return;
        // The flag is cleared before the refresh and not after it. A change that comes while
        // refresh runs then posts another one; cleared afterwards, that change would be dropped
        // and the view would keep an old state. Five changes before the main thread reaches this
        // job give one refresh, which reads the latest state.
        post([refresh, pending] {
            *pending = false;
            refresh();
        });
    };
}

}  // namespace

// Needs permissions_ and dictation_ to be made already, since they are dereferenced or connected
// here. activation_, meeting_ and problemReport_ are merely reached through callbacks, so they
// have to exist by the first call. The order inside matters as well: the flow and the model
// manager come before the sheet, the panes before the settings root that refers to them, and the
// models pane last.
void ApplicationShell::makeOnboarding() {
    OnboardingFlow::Hooks hooks;
    hooks.signingIdentity = [this] { return signingIdentity(); };
    hooks.watchPermissions = [this] {
        permissions_->refresh();
        permissions_->startWatching();
    };
    hooks.showMainWindow = [this] { activation_->show(std::nullopt); };
    hooks.startHotkey = [this] { startHotkey(); };
    hooks.startMeetingWatcher = [this] { startMeetingWatcher(); };
    // Setup does not wait for it; the download logs its own outcome. Nothing is asked of a hub whose
    // models this runtime cannot read.
    hooks.fetchSpeakerModels = [] {
        const auto& engine = LorvanVirel::CommunityDiarizer::Engine::shared();
        if (engine->fetchable()) engine->startDownloading();
    };
    // Leads to the models page of the settings window. It relies on modelsPane_, which is made at
    // the end of this method, so the hook must not run before that.
    hooks.configureSummary = [this] { showTextModelSettings(); };
    hooks.logFile = [](std::string_view line) { LorvanCore::Log::file(line); };
    onboarding_ = std::make_unique<OnboardingFlow>(defaults_, std::move(hooks));

    // The callbacks below, those of the models pane and the folder poll keep the bare pointer
    // taken from this manager. It therefore has to outlive them and must not be replaced while
    // they are in use.
    speechModels_ = std::make_unique<LorvanSTT::ModelManager>(LorvanCore::AppSettings::modelsDirectory());
    using Sources = OnboardingViewModel::Sources;
    Sources sources;
    auto* models = speechModels_.get();
    sources.catalogue = [models] { return models->models(); };
    sources.installed = [models] { return models->installed(); };
    sources.installedBytes = [models](const std::string& fileName) { return models->installedSize(fileName); };
    sources.refreshModels = [models] { models->refresh(); };
    sources.modelsFolder = [models] { return models->directory().string(); };
    // The sheet gets a bare pointer to these links, so they must live as long as it does. The
    // settings window has a separate DesktopLinks built from the same hooks.
    setupLinks_ = std::make_unique<DesktopLinks>(CompositionRoot::linkHooks());
    sources.links = setupLinks_.get();
    sources.openModelsFolder = [this, models] {
        // A new user's folder is made with the first download: the file manager is shown an empty one.
        std::error_code ignored;
        // With an error code the call returns instead of throwing, and the folder is then opened
        // whatever came of it.
        std::filesystem::create_directories(models->directory(), ignored);
        setupLinks_->openFolder(models->directory());
    };
    sources.downloads = [models] {
        std::map<std::string, OnboardingViewModel::Download> downloads;
        // The map is built anew on each call, keyed by file name, so a view holds a snapshot and
        // no reference into the manager.
        for (const auto& [file, progress] : models->inProgress())
            downloads[file] = {progress.fraction, progress.receivedBytes};
        return downloads;
    };
    sources.downloadError = [models] { return models->lastError(); };
    sources.download = [models](const LorvanCore::SpeechModel& model) { models->download(model); };
    sources.cancelDownload = [models](const LorvanCore::SpeechModel& model) { models->cancelDownload(model); };
    sources.parakeetPresent = [] { return LorvanVirel::ParakeetTranscriber::isDownloaded(); };
    sources.parakeetFetchable = [] { return LorvanVirel::ParakeetTranscriber::fetchable(); };
    sources.parakeetFolder = [] { return LorvanVirel::ParakeetTranscriber::modelDirectory().string(); };
    // The stage is read once into a local, so the kind and the fraction belong to the same moment.
    // A kind that is neither downloading nor preparing is shown as idle, with its fraction passed
    // on as it is.
    sources.parakeetStage = [] {
        using Kind = LorvanVirel::ParakeetDownload::Stage::Kind;
        const auto stage = LorvanVirel::ParakeetDownload::shared().stage();
        const auto shown = stage.kind == Kind::downloading ? OnboardingViewModel::ParakeetStage::downloading
                           : stage.kind == Kind::preparing ? OnboardingViewModel::ParakeetStage::preparing
                                                           : OnboardingViewModel::ParakeetStage::idle;
        return std::pair{shown, stage.fraction};
    };
    // The models pane gets copies of the functions set so far. They have to be taken before
    // sources is moved into the sheet below, which leaves its functions in no state to be relied
    // on. The copies hold the same manager pointer, so a download started in one view is seen in
    // the other. makeModelsPane adds the entries that differ.
    ModelsPaneModel::Sources modelSources;
    modelSources.catalogue = sources.catalogue;
    modelSources.installed = sources.installed;
    modelSources.installedBytes = sources.installedBytes;
    modelSources.downloads = sources.downloads;
    modelSources.download = sources.download;
    modelSources.cancelDownload = sources.cancelDownload;
    modelSources.downloadError = sources.downloadError;
    modelSources.parakeetPresent = sources.parakeetPresent;
    modelSources.parakeetStage = sources.parakeetStage;
    modelSources.parakeetFetchable = sources.parakeetFetchable;
    modelSources.parakeetFolder = sources.parakeetFolder;
    // The assistant passes a callback to hear when the reload is over; the models and dictation
    // panes set their own reloadModel, which takes none.
    sources.reloadModel = [this](std::function<void()> done) { dictation_->reloadModel(std::move(done)); };
    sources.modelReady = [this] { return dictation_->modelReady(); };
    sources.dictationError = [this] { return dictation_->lastError(); };
    sources.clearDictationError = [this] { dictation_->clearLastError(); };
    // The key in force is asked for on each call and not captured, because the settings pane can
    // change it through setTrigger while the sheet exists.
    sources.triggerName = [this] { return dictation_->keyInForce().name; };
    sources.missingKey = [this] { return PushToTalkKeyTexts::missingKey(dictation_->keyInForce(), PushToTalkKeyTexts::currentDesktop()); };
    sources.listening = [this] {
        return PushToTalkKeyTexts::listening(dictation_->keyInForce(), platform::isWaylandSession(), PushToTalkKeyTexts::currentDesktop());
    };
    sources.askLabel = [this] {
        return PushToTalkKeyTexts::askLabel(dictation_->keyInForce(), dictation_->canAskDesktopForKey());
    };
    sources.askDesktop = [this] { dictation_->askDesktopForKey(); };
    sources.speakerModelsPresent = [] { return LorvanVirel::CommunityDiarizer::isDownloaded(); };
    sources.speakerModelsFetchable = [] { return LorvanVirel::CommunityDiarizer::Engine::shared()->fetchable(); };
    sources.speakerModelsFolder = [] { return LorvanVirel::CommunityDiarizer::bundleFolder().string(); };
    sources.speakerModelsContents = [] { return LorvanVirel::CommunityDiarizer::bundleContents(); };
    sources.openSpeakerModelsFolder = [this] {
        // Made by the first download or by hand: the file manager is shown an empty one.
        const auto folder = LorvanVirel::CommunityDiarizer::bundleFolder();
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        setupLinks_->openFolder(folder);
    };
    // Without a clipboard the text is dropped and nothing is reported back.
    sources.copyText = [](const QString& text) {
        if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    };
    sources.trayPresent = [this] { return trayPresent(); };
    // The locale name has the form language_TERRITORY, of which the first two letters are kept:
    // de_AT gives de.
    sources.localeLanguage = [] { return QLocale::system().name().left(2).toStdString(); };
    onboardingSheet_ = std::make_unique<OnboardingViewModel>(*onboarding_, *permissions_, root_.settings(), defaults_,
                                                             std::move(sources));
    // One merged refresh serves both signals below, so a change in the model list and a new
    // download stage that arrive together redraw the sheet once. It goes through post because the
    // view model belongs to the main thread.
    auto refresh = oneRefreshAtATime([this](std::function<void()> job) { post(std::move(job)); },
                                     [this] { onboardingSheet_->refresh(); });
    // The two signals have different Connection types. Shared pointers let both be held in one
    // vector and still be destroyed as what they are. The models pane adds its own connections to
    // the same vector.
    onboardingWatches_.push_back(std::make_shared<platform::Signal<>::Connection>(models->changed.connect(refresh)));
    onboardingWatches_.push_back(std::make_shared<platform::Signal<LorvanVirel::ParakeetDownload::Stage>::Connection>(
        LorvanVirel::ParakeetDownload::shared().changed.connect(
            [refresh](const LorvanVirel::ParakeetDownload::Stage&) { refresh(); })));
    // The sheet is the context object, so this connection ends when the sheet is destroyed. This
    // signal refreshes at once and is not merged with others.
    connect(dictation_.get(), &DictationController::changed, onboardingSheet_.get(),
            [this] { onboardingSheet_->refresh(); });
    // A model file copied into the folder while setup shows is seen without a press: the folder is
    // looked at every 1.5 s, and the models are read again when what it holds changed.
    auto* folderPoll = new QTimer(this);
    folderPoll->setInterval(1500);
    // The last listing starts out empty, so the first tick over a folder that holds files counts
    // as a change and reads the models once. After that, a.bin at 10 bytes twice in a row does
    // nothing, and a.bin at 20 bytes reads them again. The text is kept behind a shared pointer
    // because the lambda is not mutable, and it survives stopping and restarting the timer.
    connect(folderPoll, &QTimer::timeout, this, [models, seen = std::make_shared<std::string>()] {
        auto listing = folderListing(models->directory());
        if (listing == *seen) return;
        *seen = std::move(listing);
        models->refresh();
    });
    // The signal may come repeatedly while setup shows. Starting a running QTimer restarts its
    // interval and does not add a second one, so no check is needed here.
    connect(onboarding_.get(), &OnboardingFlow::changed, this, [this, folderPoll] {
        root_.mainWindow().setSetupPresented(onboarding_->presented());
        if (onboarding_->presented()) folderPoll->start();
        else folderPoll->stop();
    });
    // The flow was created before the connection above, so it may already be presented, and no
    // signal would tell of that. The poll is started by hand for this case.
    if (onboarding_->presented()) folderPoll->start();
    root_.mainWindow().setOnboarding(onboardingSheet_.get());

    SettingsRootModel::Commands commands;
    // Without a settings window the cast gives null and the assistant is simply shown.
    commands.openSetup = [this] {
        // The settings window goes first, so the assistant is what the user sees.
        if (auto* window = qobject_cast<QQuickWindow*>(settingsWindow_.get())) window->close();
        onboarding_->show();
    };
    settingsLinks_ = std::make_unique<DesktopLinks>(CompositionRoot::linkHooks());
    commands.links = settingsLinks_.get();
    commands.openFolder = [this](const std::filesystem::path& folder) { settingsLinks_->openFolder(folder); };
    commands.trayPresent = [this] { return trayPresent(); };
    // With no reporter the answer is false, the same as for one that does not send.
    commands.usageReported = [this] { return usageReporter_ && usageReporter_->sends(); };
    DictationSettingsModel::Sources dictation;
    // The raw value in each row is the key's identity. It comes back as the argument of unheard,
    // setTrigger and hears below, which turn it into a trigger again through fromRawValue.
    for (const auto trigger : LorvanInject::HotkeyTriggers::allCases)
        dictation.keys.push_back({LorvanInject::HotkeyTriggers::rawValue(trigger),
                                  LorvanInject::HotkeyTriggers::symbol(trigger),
                                  LorvanInject::HotkeyTriggers::displayName(trigger)});
    // Not a plain read: asking for the list first makes the controller refresh its input devices,
    // and after that the devices are listed.
    dictation.microphones = [this] {
        dictation_->refreshInputDevices();
        std::vector<DictationSettingsModel::Microphone> microphones;
        for (const auto& device : LorvanAudio::AudioDevices::inputDevices())
            microphones.push_back({device.uid, device.name, device.isDefault});
        return microphones;
    };
    // An empty text means there is nothing to say, either because the raw value is no known key or
    // because the controller gives no reason. The second use of the trigger is reached with a
    // non-empty reason alone, which needs a known key, so the optional holds a value there.
    dictation.unheard = [this](const std::string& raw) {
        const auto trigger = LorvanInject::HotkeyTriggers::fromRawValue(raw);
        const std::string reason = trigger ? dictation_->unheardReason(*trigger) : std::string();
        return reason.empty() ? reason : LorvanInject::HotkeyMonitor::unheardText(*trigger, reason);
    };
    // A raw value that is no known key is ignored and the key in force stays.
    dictation.setTrigger = [this](const std::string& raw) {
        if (auto trigger = LorvanInject::HotkeyTriggers::fromRawValue(raw)) dictation_->setTrigger(*trigger);
    };
    dictation.reloadModel = [this] { dictation_->reloadModel(); };
    // The new hours are stored before expire is called, so the pass made right away works with the
    // new limit. Going from 48 to 24 hours, it runs with 24 and does not wait for a later pass.
    dictation.applyRetention = [this](std::int64_t hours) {
        auto& store = dictation_->store();
        store.retentionHours = hours;
        store.expire(std::chrono::system_clock::now(), true);
    };
    dictation.lastDetectedLanguage = [this]() -> std::optional<std::string> {
        if (auto language = dictation_->lastDetectedLanguage())
            return LorvanCore::TranscriptionLanguages::rawValue(*language);
        return std::nullopt;
    };
    dictation.activeMicrophone = [this] { return dictation_->activeMicrophone(); };
    dictation.listening = [this] {
        return PushToTalkKeyTexts::listening(dictation_->keyInForce(), platform::isWaylandSession(), PushToTalkKeyTexts::currentDesktop());
    };
    // An unknown raw value gives false, and the test before the dereference is what keeps an empty
    // optional from being read.
    dictation.hears = [this](const std::string& raw) {
        const auto trigger = LorvanInject::HotkeyTriggers::fromRawValue(raw);
        return trigger && dictation_->hears(*trigger);
    };
    dictation.askLabel = [this] {
        return PushToTalkKeyTexts::askLabel(dictation_->keyInForce(), dictation_->canAskDesktopForKey());
    };
    dictation.askDesktop = [this] { dictation_->askDesktopForKey(); };
    // The dictation, meeting, models and text model panes and the settings root all get a
    // reference to the main window's one settings object, so that object has to outlive them.
    dictationSettings_ = std::make_unique<DictationSettingsModel>(root_.settings(), *root_.mainWindow().settings(),
                                                                  std::move(dictation));
    // The controller's signal is passed on as the model's own. No value travels with it: whoever
    // listens asks the sources above again for the present state.
    connect(dictation_.get(), &DictationController::changed, dictationSettings_.get(),
            &DictationSettingsModel::changed);
    // The same desktop as every window's links; the pane says each row's failure under that row.
    const auto desktop = CompositionRoot::linkHooks();
    HelpPaneModel::Hooks help;
    help.open = desktop.open;
    // The log's path is asked for at the moment of the click, and the pane's outcome callback goes
    // along, so the pane hears how the reveal went.
    help.revealLog = [reveal = desktop.reveal](HelpPaneModel::Outcome outcome) {
        reveal(LorvanCore::Log::fileURL(), std::move(outcome));
    };
    help.log = desktop.log;
    help.logFolder = [] { return LorvanCore::Log::fileURL().parent_path().string(); };
    help.showReport = [this](const std::string& subject, const std::string& body) {
        problemReport_->present(QString::fromStdString(subject), QString::fromStdString(body));
    };
    helpPane_ =
        std::make_unique<HelpPaneModel>(root_.settings(), *permissions_, SupportFacts::current(), std::move(help));
    MeetingSettingsModel::Hooks meetings;
    meetings.startWatching = [this] { meeting_->startWatching(); };
    meetings.stopWatching = [this] { meeting_->stopWatching(); };
    // Copied while commands still holds its functions; they are moved into the settings root
    // below.
    meetings.openFolder = commands.openFolder;
    meetings.chooseObsidianFolder = [this] {
        ObsidianFolder::choose(root_.settings(), DesktopFolderChooser::shared());
    };
    meetingSettings_ =
        std::make_unique<MeetingSettingsModel>(root_.settings(), *root_.mainWindow().settings(), std::move(meetings));
    // The root takes the panes by reference, so they are made first and must outlive it. The
    // storage and models panes are attached afterwards through setStorage and setModels.
    settingsRoot_ =
        std::make_unique<SettingsRootModel>(*root_.mainWindow().settings(), *permissions_, *dictationSettings_,
                                            *helpPane_, *meetingSettings_, std::move(commands));
    // The callbacks below capture this reference, so the storage service owned by root_ has to
    // outlive storageSettings_.
    auto& storage = root_.storage();
    StorageSettingsModel::Backup backup;
    backup.syncing = [&storage] { return storage.syncing(); };
    backup.summary = [&storage] { return storage.summary(); };
    backup.hasEngine = [&storage] { return storage.currentEngine() != nullptr; };
    backup.syncNow = [&storage] { storage.syncNow(); };
    backup.configurationChanged = [&storage] { storage.configurationChanged(); };
    backup.testConnection = [&storage](const LorvanCore::ObjectStorageConfig& config,
                                       std::function<void(LorvanCore::ConnectionTest::Result)> done) {
        storage.testConnection(config, std::move(done));
    };
    // This is the address of the service's own signal and not a callback, so the model can
    // subscribe to it directly.
    backup.changed = &storage.changed;
    storageSettings_ = std::make_unique<StorageSettingsModel>(root_.settings(), std::move(backup));
    settingsRoot_->setStorage(storageSettings_.get());
    makeModelsPane(std::move(modelSources));
}

// Called at the end of makeOnboarding, because it uses speechModels_, settingsLinks_ and
// settingsRoot_. The sources arrive with the entries shared with the assistant already set. Added
// here are the ones for deleting, custom links, speaker models, tokens and links.
void ApplicationShell::makeModelsPane(ModelsPaneModel::Sources sources) {
    auto* models = speechModels_.get();
    sources.refreshModels = [models] { models->refresh(); };
    sources.deleteModel = [models](const LorvanCore::SpeechModel& model) { models->deleteModel(model); };
    sources.addCustomModel = [models](const std::string& link) { return models->addCustomModel(link); };
    // The long work runs on workers and reports back on the main thread.
    sources.downloadParakeet = [this](std::function<void()> done) {
        // done is posted whether load returns or throws a standard exception, so the pane is not
        // left waiting after a failure. The reason goes to the log file and is not handed to done.
        platform::detachedTask([this, done = std::move(done)] {
            try {
                LorvanVirel::ParakeetTranscriber(std::nullopt).load();
            } catch (const std::exception& error) {
                LorvanCore::Log::file(std::string("Parakeet download failed: ") + error.what());
            }
            post(done);
        });
    };
    sources.reloadModel = [this] { dictation_->reloadModel(); };
    sources.speakerModelsPresent = [] { return LorvanVirel::CommunityDiarizer::isDownloaded(); };
    sources.speakerModelsFetchable = [] { return LorvanVirel::CommunityDiarizer::Engine::shared()->fetchable(); };
    sources.speakerModelsFolder = [] { return LorvanVirel::CommunityDiarizer::bundleFolder().string(); };
    sources.speakerFetchFailure = [] { return LorvanVirel::CommunityDiarizer::Engine::shared()->lastFetchFailure(); };
    // done carries no result. What came of the work is read afterwards through
    // speakerModelsPresent and speakerFetchFailure.
    sources.prepareSpeakers = [this](std::function<void()> done) {
        platform::detachedTask([this, done = std::move(done)] {
            LorvanVirel::CommunityDiarizer::prepare();
            post(done);
        });
    };
    sources.token = &LorvanCore::CredentialStore::get;
    sources.saveToken = &LorvanCore::CredentialStore::save;
    sources.openFolder = [this](const std::filesystem::path& folder) { settingsLinks_->openFolder(folder); };
    sources.openLink = [this](const std::string& link) { settingsLinks_->openLink(link); };
    modelsPane_ =
        std::make_unique<ModelsPaneModel>(root_.settings(), *root_.mainWindow().settings(), std::move(sources));
    // This is a second merged refresh with a flag of its own. Sharing the assistant's flag would
    // let a refresh waiting for one view swallow the other's.
    auto refresh = oneRefreshAtATime([this](std::function<void()> job) { post(std::move(job)); },
                                     [this] { modelsPane_->refresh(); });
    onboardingWatches_.push_back(std::make_shared<platform::Signal<>::Connection>(models->changed.connect(refresh)));
    onboardingWatches_.push_back(std::make_shared<platform::Signal<LorvanVirel::ParakeetDownload::Stage>::Connection>(
        LorvanVirel::ParakeetDownload::shared().changed.connect(
            [refresh](const LorvanVirel::ParakeetDownload::Stage&) { refresh(); })));
    // The text models are attached before the pane goes to the settings root, so the root receives
    // a complete pane. The pane gets a bare pointer, so textModels_ must stay alive as long as the
    // pane uses it.
    textModels_ = std::make_unique<TextModelsModel>(root_.settings(), *root_.mainWindow().settings(), textRunner());
    modelsPane_->setTextModels(textModels_.get());
    settingsRoot_->setModels(modelsPane_.get());
}

void ApplicationShell::showSettings(const std::string& category) {
    LorvanCore::Log::app().info("settings asked for on the page " + category);
    // A name that is no category's raw value opens the general page instead of failing.
    SettingsWindow::show(
        *this, LorvanCore::SettingsCategories::fromRawValue(category).value_or(LorvanCore::SettingsCategory::general));
    // Asked for with the main window (the tray's gear and help), it shows at once while the main window
    // comes forward a moment later and again on a declined activation: it is raised after each time.
    activation_->keepInFront([this] {
        // Asked on each call, because the user may close the window between two activations; a
        // closed one is then left alone.
        if (settingsWindowVisible()) bringSettingsWindowForward();
    });
}

// Works in two steps because a settings category names a page and not a tab. The pane belongs to
// the shell and not to the window, so the tab can be set whether or not a window came up.
void ApplicationShell::showTextModelSettings() {
    showSettings("models");
    modelsPane_->setTab(QStringLiteral("textGeneration"));
}

// A closed window stays in settingsWindow_, so the pointer alone does not tell whether it shows.
// No window and a hidden one both give false.
bool ApplicationShell::settingsWindowVisible() {
    auto* window = qobject_cast<QQuickWindow*>(settingsWindow_.get());
    return window && window->isVisible();
}

void ApplicationShell::buildSettingsWindow(LorvanCore::SettingsCategory category) {
    // The old window goes before the root changes its category, so its page is not switched under
    // it.
    settingsWindow_.reset();
    settingsRoot_->replace(category);
    settingsWindow_ = createWindow("SettingsWindow", "model", settingsRoot_.get(), "settings");
    auto* window = qobject_cast<QQuickWindow*>(settingsWindow_.get());
    // If the window could not be created, settingsWindow_ does not hold a usable one and the
    // method ends here. settingsWindowVisible then answers false.
    if (!window) return;
    // screenAt gives null when the pointer lies on no known screen. The primary screen is used
    // then, and with no screen at all the position is left as it is.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // Centres the window in the area that panels leave free. An 800 by 600 window in a 1920 by
        // 1040 area at 0,0 goes to 560,220. The area's own origin is added because positions count
        // across the whole desktop: on a second screen starting at x 1920 the result is 2480,220.
        window->setPosition(area.x() + (area.width() - window->width()) / 2,
                            area.y() + (area.height() - window->height()) / 2);
    }
    connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
        // A closed settings window no longer keeps the application in the taskbar.
        if (visible) return;
        // The setting is read at the moment of closing, so a change just made in this window
        // already counts.
        setActivationPolicy(DockRule::evaluate(root_.settings().hideDockIcon(), windowInfos(window)));
    });
}

void ApplicationShell::makeProblemReport() {
    ProblemReport::Hooks hooks;
    hooks.copy = [](const QString& text) {
        if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    };
    // The dialog answers later, through the callback, so nothing may rely on a file having been
    // chosen when this returns.
    hooks.chooseFile = [](const std::string& fileName, ProblemReport::Chosen chosen) {
        DesktopSaveDialogs::shared().save(
            {"Save the problem report", fileName, "txt"},
            [chosen = std::move(chosen)](std::optional<SaveDialogs::Answer> answer) {
                // A cancelled dialog is passed on as nullopt and not dropped, so the report hears
                // back in both cases.
                chosen(answer ? std::optional<std::filesystem::path>(answer->path) : std::nullopt);
            });
    };
    hooks.write = [](const std::filesystem::path& file, const std::string& text) {
        platform::writeFileAtomically(file, text);
    };
    hooks.show = [this] { showProblemReport(); };
    hooks.log = [](const std::string& line) { LorvanCore::Log::file(line); };
    problemReport_ = std::make_unique<ProblemReport>(std::move(hooks));
}

void ApplicationShell::showProblemReport() {
    // The window is made on the first showing and kept, unlike the settings window, which
    // buildSettingsWindow makes anew. A failed creation leaves the pointer empty, so the next call
    // tries again.
    if (!reportWindow_) {
        reportWindow_ = createWindow("ProblemReportWindow", "report", problemReport_.get(), "problem report");
        if (!reportWindow_) return;
    }
    auto* window = qobject_cast<QQuickWindow*>(reportWindow_.get());
    if (!window) return;
    // A minimised window is restored first, since raising and activating alone are not meant to
    // undo that.
    if (window->windowStates().testFlag(Qt::WindowMinimized)) window->showNormal();
    window->show();
    window->raise();
    window->requestActivate();
    applyPolicy();
}

// Changes the page in place and keeps the window, where buildSettingsWindow makes a new window as
// well.
void ApplicationShell::replaceSettingsRoot(LorvanCore::SettingsCategory category) {
    settingsRoot_->replace(category);
}

TextModelsModel::Runner ApplicationShell::textRunner() {
    using Kind = TextModelsModel::Runner::Kind;
    // The two lists of states in one order.
    static_assert(static_cast<int>(LorvanSTT::LocalLLMRunner::State::Kind::failed) == static_cast<int>(Kind::failed));
    TextModelsModel::Runner runner;
    runner.state = [this] {
        const auto state = localRunner().state();
        // The cast turns one enum into the other by number, so both lists must keep the same
        // order. The assert above compares the value of failed, so a state inserted before it in
        // just one list stops the build. The state was read once into a local, so kind, fraction
        // and byte counts belong together.
        return TextModelsModel::Runner::State{static_cast<Kind>(state.kind), state.fraction, state.received,
                                              state.total, state.message};
    };
    // The candidates are searched on each call and the answer is not kept, so a runtime installed
    // while the application runs can be found.
    runner.runtimeInstalled = [] {
        return LorvanSTT::LocalLLMRunner::runtimePath(LorvanSTT::LocalLLMRunner::defaultRuntimeCandidates())
            .has_value();
    };
    runner.isDownloaded = [this](const LorvanCore::LocalLLM& model) { return localRunner().isDownloaded(model); };
    runner.download = [this](const LorvanCore::LocalLLM& model) { localRunner().download(model); };
    runner.cancelDownload = [this] { localRunner().cancelDownload(); };
    runner.start = [this](const LorvanCore::LocalLLM& model) { localRunner().start(model); };
    // Stop looks at the member itself, where the other commands go through localRunner(). With no
    // runner there is nothing to stop and the call does nothing.
    runner.stop = [this] {
        if (localRunner_) localRunner_->stop();
    };
    runner.remove = [this](const LorvanCore::LocalLLM& model) { localRunner().remove(model); };
    runner.refresh = [this](const std::optional<LorvanCore::LocalLLM>& model) { localRunner().refresh(model); };
    EndpointDesktop::Services endpoints;
    endpoints.post = [this](std::function<void()> job) { post(std::move(job)); };
    // fill takes the runner by reference and completes the same object, so it has to come before
    // the return. The post function is its way back to the main thread.
    EndpointDesktop::fill(runner, root_.settings(), std::move(endpoints));
    runner.port = LorvanSTT::LocalLLMRunner::port;
    return runner;
}

}  // namespace LorvanApp
