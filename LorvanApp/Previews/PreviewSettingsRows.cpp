// The design-preview rows of the settings window, the setup assistant, the Models pages and the tray's
// meeting panel, over the run's preview settings and its own models folder.
#include <QVariant>

#include <algorithm>
#include <filesystem>
#include <list>
#include <memory>
#include <string>

#include "LorvanApp/Previews/PreviewRun.h"
#include "LorvanApp/ViewModels/Models/ModelsPaneModel.h"
#include "LorvanApp/ViewModels/Models/TextModelsModel.h"
#include "LorvanApp/ViewModels/Settings/DictationSettingsModel.h"
#include "LorvanApp/ViewModels/Settings/PushToTalkKeyTexts.h"
#include "LorvanApp/ViewModels/Settings/HelpPaneModel.h"
#include "LorvanApp/ViewModels/Settings/MeetingSettingsModel.h"
#include "LorvanApp/ViewModels/Settings/OnboardingFlow.h"
#include "LorvanApp/ViewModels/Settings/OnboardingViewModel.h"
#include "LorvanApp/ViewModels/Settings/SettingsRootModel.h"
#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"
#include "LorvanApp/ViewModels/Settings/StorageSettingsModel.h"
#include "LorvanApp/ViewModels/Shell/PermissionsModel.h"
#include "LorvanApp/ViewModels/Shell/TrayViewModel.h"
#include "LorvanCore/Navigation/SettingsCategory.h"
#include "inject/HotkeyMonitor.h"
#include "inject/HotkeyTrigger.h"
#include "platform/input/KeyListener.h"
#include "platform/input/XInputKeyListener.h"
#include "stt/ModelManager.h"

namespace LorvanApp::PreviewRows {

namespace {

// Everything a settings window of the run reads, made once per image.
struct SettingsViews {
    // References into the run, so a SettingsViews must not outlive it. What is changed through
    // them stays in the run's settings after this object is gone.
    PreviewRun& run;
    LorvanCore::AppSettings& settings;
    SettingsViewModel& notifier;
    // Declared ahead of the panes because the catalogue and installed callbacks keep a raw pointer
    // to it. Members are destroyed in reverse order, so the panes holding those callbacks go
    // first.
    LorvanSTT::ModelManager models;
    std::unique_ptr<PermissionsModel> permissions;
    std::unique_ptr<DictationSettingsModel> dictation;
    std::unique_ptr<HelpPaneModel> help;
    std::unique_ptr<MeetingSettingsModel> meetings;
    std::unique_ptr<StorageSettingsModel> storage;
    // Stands before modelsPane, which is given a raw pointer to it, so the pane is destroyed while
    // this model still exists.
    std::unique_ptr<TextModelsModel> textModels;
    std::unique_ptr<ModelsPaneModel> modelsPane;
    // Made from references to the permissions, dictation, help and meetings models, so it is
    // constructed after them and destroyed before them.
    std::unique_ptr<SettingsRootModel> root;
    platform::Signal<> storageChanged;

    // Needs the run's previewSettings, previewSettingsModel and previewDefaults to be set, as all
    // three are dereferenced here. The finished object has to stay where it was made: callbacks
    // hold the address of models and the backup holds that of storageChanged, which a copy or a
    // move would not update.
    explicit SettingsViews(PreviewRun& r)
        : run(r),
          settings(*r.previewSettings),
          notifier(*r.previewSettingsModel),
          models(r.work / "models", *r.previewDefaults, nullptr) {
        // Granted: a preview is not the place to ask for anything.
        permissions = std::make_unique<PermissionsModel>(
            PermissionsModel::Probes{[] { return PermissionsModel::MicrophoneState::granted; }, [] { return true; },
                                     [] {}},
            PermissionsModel::Hooks{[] {}, [] { return std::string(); }, [](std::string_view) {},
                                    [](std::function<void()> job) { job(); }},
            *run.previewDefaults, run.clock.monotonic(), run.clock.timers());
        // The last hook runs its job inline, so work handed to it is over when the call returns
        // and no event loop is needed before the snapshot.
        permissions->refresh();
        DictationSettingsModel::Sources keys;
        // The key list follows the enum's own order and takes its texts from the same functions
        // the hotkey code offers, so a trigger added to allCases shows up here without further
        // work.
        for (const auto trigger : LorvanInject::HotkeyTriggers::allCases)
            keys.keys.push_back({LorvanInject::HotkeyTriggers::rawValue(trigger),
                                 LorvanInject::HotkeyTriggers::symbol(trigger),
                                 LorvanInject::HotkeyTriggers::displayName(trigger)});
        // An empty list instead of the computer's devices, which would make the picture differ
        // from one machine to the next.
        keys.microphones = [] { return std::vector<DictationSettingsModel::Microphone>{}; };
        // A Wayland desktop without the portal's shortcuts, where the longest caption stands.
        keys.listening = [] {
            LorvanInject::HotkeyMonitor::KeyInForce key;
            key.source = platform::KeySource::xInput;
            return PushToTalkKeyTexts::listening(key, true, "sway");
        };
        // X input's own answer of which keys it never hears (Fn), asked without a display.
        keys.unheard = [](const std::string& raw) {
            // The optional is dereferenced below without a test, which relies on raw being one of
            // the rawValue strings put into keys.keys above.
            const auto trigger = LorvanInject::HotkeyTriggers::fromRawValue(raw);
            const auto reason = platform::XInputKeyListener().unheardReason(LorvanInject::HotkeyTriggers::keyCode(*trigger));
            // An empty reason means the key is heard, and it is passed on as the empty string.
            // Only a real reason is worded by the hotkey monitor, together with the trigger it
            // belongs to.
            return reason.empty() ? reason : LorvanInject::HotkeyMonitor::unheardText(*trigger, reason);
        };
        dictation = std::make_unique<DictationSettingsModel>(settings, notifier, std::move(keys));
        help = std::make_unique<HelpPaneModel>(settings, *permissions, SupportFacts{"preview", "", "", ""},
                                               HelpPaneModel::Hooks{});
        meetings = std::make_unique<MeetingSettingsModel>(settings, notifier, MeetingSettingsModel::Hooks{});
        StorageSettingsModel::Backup backup;
        // No engine, no sync under way and no summary: what the storage pane shows therefore comes
        // from the run's settings alone, which is how drawSettingsStorageBucket steers it.
        backup.syncing = [] { return false; };
        backup.summary = [] { return std::optional<std::string>(); };
        backup.hasEngine = [] { return false; };
        backup.changed = &storageChanged;
        storage = std::make_unique<StorageSettingsModel>(settings, std::move(backup));
        ModelsPaneModel::Sources sources;
        // The callbacks copy this pointer rather than capture the whole object, and they ask the
        // manager anew on each call, so they report the run's models folder as it is at that
        // moment.
        auto* manager = &models;
        sources.catalogue = [manager] { return manager->models(); };
        sources.installed = [manager] { return manager->installed(); };
        // Answered with a fixed no, so that models the computer happens to have do not change the
        // picture.
        sources.parakeetPresent = [] { return false; };
        sources.speakerModelsPresent = [] { return false; };
        modelsPane = std::make_unique<ModelsPaneModel>(settings, notifier, std::move(sources), true);
        // The local runner as on a computer where nothing was downloaded yet.
        TextModelsModel::Runner runner;
        runner.state = [] { return TextModelsModel::Runner::State{}; };
        runner.runtimeInstalled = [] { return false; };
        runner.isDownloaded = [](const LorvanCore::LocalLLM&) { return false; };
        textModels = std::make_unique<TextModelsModel>(settings, notifier, std::move(runner));
        // The pane receives a plain pointer; ownership stays with the unique_ptr in this struct.
        modelsPane->setTextModels(textModels.get());
        root = std::make_unique<SettingsRootModel>(notifier, *permissions, *dictation, *help, *meetings,
                                                   SettingsRootModel::Commands{});
        // Storage and models are not constructor arguments of the root, so they are set here,
        // before any prepare step can switch the window to one of those two categories.
        root->setStorage(storage.get());
        root->setModels(modelsPane.get());
    }
};

// Draws the window in light and, if asked, in dark. For each image it builds the views, lets
// prepare bring them to the wanted state and then takes the snapshot, so prepare runs up to twice
// and must give the same result both times. A name "a" gives the images "a" and "a-dark".
void drawSettings(PreviewRun& run, const std::string& name, QSize size, bool withDark,
                  const std::function<void(SettingsViews&)>& prepare) {
    for (bool dark : {false, true}) {
        // Leaves before the second set of views is built; the light image is drawn in either case.
        if (dark && !withDark) break;
        // New views for each palette, so an open tab or an expanded row does not carry over from
        // the light image. Values written to the run's settings do carry over.
        SettingsViews v(run);
        prepare(v);
        DesignPreviews::snapshot({"SettingsRoot", {{"model", QVariant::fromValue(v.root.get())}}}, size, dark,
                                 run.image(name + (dark ? "-dark" : "")));
    }
}

// Tab identifiers of the models pane. Their order is tied to the rows: entry i is drawn under
// row.names[i], so a row using them needs at least three names, and reordering here swaps the
// pictures' names.
const char* groups[] = {"speechToText", "textGeneration", "audioAnalysis"};

// The run's dictation and meeting models, put back however the rows in between end: the pages after
// them show the run's own choice.
struct KeptModels {
    // Must stay the first member: the two strings below are initialised from it, in declaration
    // order, at the moment the guard is made.
    LorvanCore::AppSettings& settings;
    std::string dictation = settings.dictationModelRaw();
    std::string meeting = settings.meetingModelRaw();
    // Runs on a normal return and while an exception unwinds alike, and writes both values back
    // even if only one was changed.
    ~KeptModels() {
        settings.setDictationModelRaw(dictation);
        settings.setMeetingModelRaw(meeting);
    }
};

}  // namespace

// Draws one step of the assistant, 0 to 3, in light only. It starts a new flow and walks forward
// to the step as a user would, with the given microphone and accessibility answers in force.
void drawSetupStep(PreviewRun& run, int step, PermissionsModel::MicrophoneState microphone, bool accessibility,
                   QSize size, const std::filesystem::path& file) {
    // The ready step presses "Use this model" on the assistant's default, which stores it for both.
    const KeptModels kept{*run.previewSettings};
    // Only its model manager is used here. It is declared before the view model whose sources
    // point at the manager, and so outlives it.
    SettingsViews v(run);
    OnboardingFlow flow(*run.previewDefaults, OnboardingFlow::Hooks{});
    OnboardingViewModel::Sources sources;
    auto* manager = &v.models;
    sources.catalogue = [manager] { return manager->models(); };
    sources.installed = [manager] { return manager->installed(); };
    sources.parakeetPresent = [] { return false; };
    // Calls back before returning, so a reload is complete by the time the caller goes on and no
    // step has to wait for one.
    sources.reloadModel = [](std::function<void()> done) { done(); };
    sources.modelReady = [] { return true; };
    sources.triggerName = [] {
        return LorvanInject::HotkeyTriggers::displayName(LorvanInject::HotkeyTrigger::rightOption);
    };
    sources.speakerModelsPresent = [] { return false; };
    // An English locale, for which the model step offers English alone.
    sources.localeLanguage = [] { return std::string("en"); };
    // A permissions model of its own, because the one inside the settings views always answers
    // granted, while this step may have to show a refusal.
    PermissionsModel permissions(
        PermissionsModel::Probes{[microphone] { return microphone; }, [accessibility] { return accessibility; }, [] {},
                                 // An X server without its input extension, as a first run can meet it.
                                 [] {
                                     // The same text is offered at each step, whatever the
                                     // accessibility argument says.
                                     return LorvanInject::HotkeyMonitor::keyboardProblem(
                                         "the X server has no input extension", false);
                                 }},
        PermissionsModel::Hooks{[] {}, [] { return std::string(); }, [](std::string_view) {},
                                [](std::function<void()> job) { job(); }},
        *run.previewDefaults, run.clock.monotonic(), run.clock.timers());
    permissions.refresh();
    OnboardingViewModel model(flow, permissions, *run.previewSettings, *run.previewDefaults, std::move(sources));
    // The flow is shown first and only then moved forward, so the walk begins at its opening step.
    flow.show();
    // Steps 0, 1 and 2 take that many forwards. Step 3 takes two here and then, below, chooses the
    // model before the third, since the last step is reached by way of that choice.
    for (int i = 0; i < std::min(step, 2); ++i) model.forward();
    if (step == 3) {
        model.useModel();
        model.forward();
    }
    DesignPreviews::snapshot({"OnboardingView", {{"model", QVariant::fromValue(&model)}}}, size, false, file);
}

// Needs four names in the row. Each step begins with fresh models and a fresh flow instead of
// continuing from the previous image, so the refusal of step 1 does not hold back steps 2 and 3.
void drawSetup(PreviewRun& run, const Row& row) {
    // The permissions step as a first run meets it: neither works yet, so each row says what keeps it and
    // the push-to-talk note what would let it. The steps after it are reached with both working.
    for (int step = 0; step < 4; ++step)
        drawSetupStep(
            run, step,
            step != 1 ? PermissionsModel::MicrophoneState::granted : PermissionsModel::MicrophoneState::refused,
            step != 1, row.size, run.image(row.names[std::size_t(step)]));
}

// Three tabs in two palettes make six images. The lambda captures i by reference, which is sound
// because drawSettings has finished with it before the loop moves on.
void drawSettingsModels(PreviewRun& run, const Row& row) {
    for (std::size_t i = 0; i < std::size(groups); ++i)
        drawSettings(run, row.names[i], row.size, true, [&](SettingsViews& v) {
            v.root->replace(LorvanCore::SettingsCategory::models);
            v.modelsPane->setTab(QString::fromLatin1(groups[i]));
        });
}

void drawMenubarMeeting(PreviewRun& run, const Row& row) {
    for (bool dark : {false, true}) {
        // The tray's state is filled in by hand, with a ready model and an active hotkey, instead
        // of coming from running services. The model is a local passed by address, so the snapshot
        // has to be finished within this turn of the loop.
        TrayViewModel tray(TrayViewModel::Commands{});
        DictationSnapshot dictation;
        dictation.modelReady = true;
        dictation.hotkeyActive = true;
        dictation.triggerName = LorvanInject::HotkeyTriggers::displayName(LorvanInject::HotkeyTrigger::rightOption);
        tray.setDictation(dictation);
        tray.setPermissions({true, true, false});
        DesignPreviews::snapshot({"MeetingPanelScene", {{"viewModel", QVariant::fromValue(&tray)}}, "Miravo.Previews"},
                                 row.size, dark, run.image(row.names[0] + (dark ? "-dark" : "")));
    }
}

// The same three tabs as drawSettingsModels, but drawn as pages beside the sidebar with embedded
// off. The settings root plays no part, and the height is looked up for each tab.
void drawModelsPages(PreviewRun& run, const Row& row) {
    for (std::size_t i = 0; i < std::size(groups); ++i) {
        SettingsViews v(run);
        v.modelsPane->setTab(QString::fromLatin1(groups[i]));
        DesignPreviews::page({"ModelsPane", {{"model", QVariant::fromValue(v.modelsPane.get())}, {"embedded", false}}},
                             sidebar("stats"), QString::fromStdString(row.names[i]), run.folder, row.height(i));
    }
}

void drawModelDetails(PreviewRun& run, const Row& row) {
    drawSettings(run, row.names[0], row.size, true, [](SettingsViews& v) {
        v.root->replace(LorvanCore::SettingsCategory::models);
        v.modelsPane->setTab(QStringLiteral("speechToText"));
        // The row to be expanded sits in the speech tab's dictation list, so tab and list are
        // opened before it.
        v.modelsPane->setBrowseOpen(QStringLiteral("dictation"), true);
        v.modelsPane->setExpanded(QStringLiteral("ggml-small.bin"), true);
    });
}

// Names are matched to categories by position, so a category added to allCases needs a name at the
// same place in the row.
void drawSettingsCategories(PreviewRun& run, const Row& row) {
    for (std::size_t i = 0; i < LorvanCore::SettingsCategories::allCases.size(); ++i)
        drawSettings(run, row.names[i], row.size, true,
                     [&](SettingsViews& v) { v.root->replace(LorvanCore::SettingsCategories::allCases[i]); });
}

void drawSettingsParakeet(PreviewRun& run, const Row& row) {
    auto& settings = *run.previewSettings;
    // Taken before the meeting model is changed on the next line; made any later, it would
    // remember and restore the sample's choice.
    const KeptModels kept{settings};
    settings.setMeetingModelRaw(LorvanCore::AppSettings::parakeetModelID);
    LorvanCore::Vocabulary vocabulary;
    vocabulary.terms = {{platform::UUID::random(), "tor lund", "TORLUND"},
                        {platform::UUID::random(), "q vantis", "Qvantis"}};
    settings.setVocabulary(vocabulary);
    drawSettings(run, row.names[0], row.size, false,
                 [](SettingsViews& v) { v.root->replace(LorvanCore::SettingsCategory::meetings); });
    // The rows drawn after this one start with an empty vocabulary.
    settings.setVocabulary({});
}

void drawSettingsStorageBucket(PreviewRun& run, const Row& row) {
    auto& settings = *run.previewSettings;
    settings.setStorageEndpoint("https://objects.example.com");
    settings.setStorageRegion("eu01");
    settings.setStorageBucket("my-meetings");
    settings.setRecordingRetentionDays(-1);
    // Switched on once the bucket's details are stored, so there is no moment at which storage is
    // enabled with half of them.
    settings.setStorageEnabled(true);
    drawSettings(run, row.names[0], row.size, true,
                 [](SettingsViews& v) { v.root->replace(LorvanCore::SettingsCategory::storage); });
    // Only the switch is turned back; the endpoint, region, bucket and retention written above
    // remain in the run's settings.
    settings.setStorageEnabled(false);
}

}  // namespace LorvanApp::PreviewRows
