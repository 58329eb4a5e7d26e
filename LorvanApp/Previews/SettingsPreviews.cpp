/*
 * Builds sample view models for the settings window, the Models pane, the storage card and the
 * setup assistant, drives each into one state, and appends it to the preview list with a name, a
 * view name and the properties that view gets. The properties carry raw pointers into Samples, so
 * the previews hold good while the SettingsPreviews object lives. Callbacks stand in for the
 * system and return canned answers, mostly before the call that asked returns, so a state is
 * complete when its preview is appended. Many samples share one AppSettings, which makes the order
 * of writes in add() matter, down to its last two lines.
 */
#include "LorvanApp/Previews/SettingsPreviews.h"

#include <QVariant>

#include <list>
#include <optional>
#include <utility>

#include "LorvanApp/ViewModels/Models/ModelsPaneModel.h"
#include "LorvanApp/ViewModels/Models/TextModelsModel.h"
#include "LorvanApp/ViewModels/Settings/DictationSettingsModel.h"
#include "LorvanApp/ViewModels/Settings/PushToTalkKeyTexts.h"
#include "LorvanApp/ViewModels/Settings/OnboardingFlow.h"
#include "LorvanApp/ViewModels/Settings/OnboardingViewModel.h"
#include "LorvanApp/ViewModels/Settings/SettingsFormModel.h"
#include "LorvanApp/ViewModels/Settings/SettingsRootModel.h"
#include "LorvanApp/ViewModels/Settings/StorageSettingsModel.h"
#include "LorvanApp/ViewModels/Shell/PermissionsModel.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Settings/CredentialStore.h"
#include "platform/input/KeyListener.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "platform/foundation/VirtualClock.h"

namespace LorvanApp {

using namespace std::chrono_literals;

namespace {

// Fills three fields and leaves the others at their defaults, which is enough for the assistant's
// catalogue. The Models pane's samples start from this too and add speed, notes and strengths on
// top.
LorvanCore::SpeechModel whisper(const char* file, const char* name, std::int64_t bytes) {
    LorvanCore::SpeechModel m;
    m.fileName = file;
    m.displayName = name;
    m.approximateBytes = bytes;
    return m;
}

}  // namespace

// Owns everything the previews point to. The collections whose elements are referred to elsewhere
// are std::list, because emplace_back on a list leaves existing elements where they are; in a
// vector, growth would move them and break the pointers in the previews and the references
// captured by the closures.
struct SettingsPreviews::Samples {
    // Both arguments are kept by reference, so the caller's objects have to outlive this one.
    Samples(LorvanCore::AppSettings& s, SettingsViewModel& m) : settings(s), settingsModel(m) {}

    // One sheet and what it reads: a fixed catalogue, a folder state and a controller that answers at once.
    struct Sheet {
        // The defaults describe a desktop where all is granted and no model is installed. A sample
        // changes just the fields in which it differs, before or after its model is built, since
        // most of them are read through closures at the time of asking.
        PermissionsModel::MicrophoneState microphone = PermissionsModel::MicrophoneState::granted;
        bool accessibility = true;
        std::set<std::string> installed;
        std::map<std::string, OnboardingViewModel::Download> downloads;
        std::optional<std::string> downloadError;
        std::optional<std::string> loadError;
        bool loads = true;
        // When true, the reload callback is dropped without being called, which keeps the
        // assistant in its loading state for good.
        bool holdLoad = false;
        bool speakerModels = false;
        bool parakeet = false;
        // A hub that serves the speech package's bundles in the form this runtime reads (a mirror).
        bool mirror = true;
        bool tray = true;
        // Where "Open models folder" goes; none: nowhere.
        DesktopLinks* links = nullptr;
        // These three are built in this order, because the model is given references to the other
        // two. Members are destroyed in reverse, so the model goes first.
        std::unique_ptr<PermissionsModel> permissions;
        std::unique_ptr<OnboardingFlow> flow;
        std::unique_ptr<OnboardingViewModel> model;
    };

    // Builds the models of a sheet that already sits in the list: the closures capture its
    // address, so it must not be moved or copied afterwards. The fields may still change later; a
    // drive step does so and then calls refresh() on the model.
    OnboardingViewModel& sheet(Sheet& s) {
        // The last hook runs its job on the spot, so a permission request has finished when the
        // call returns and no event loop is needed. The clock is the one in Samples, shared with
        // the other permission models.
        s.permissions = std::make_unique<PermissionsModel>(
            PermissionsModel::Probes{[&s] { return s.microphone; }, [&s] { return s.accessibility; }, [] {}},
            PermissionsModel::Hooks{[] {}, [] { return std::string(); }, [](std::string_view) {},
                                    [](std::function<void()> job) { job(); }},
            defaults, clock.monotonic(), clock.timers());
        s.permissions->refresh();
        s.flow = std::make_unique<OnboardingFlow>(defaults, OnboardingFlow::Hooks{});
        OnboardingViewModel::Sources sources;
        // A list of its own, apart from speechModels, which belongs to the Models pane. It has no
        // Parakeet entry; "parakeet-ultra", which some samples choose, is described by the
        // parakeet sources below instead.
        sources.catalogue = [] {
            return std::vector<LorvanCore::SpeechModel>{
                whisper("ggml-tiny.bin", "Whisper Tiny", 77'700'000),
                whisper("ggml-small.bin", "Whisper Small", 487'600'000),
                whisper("ggml-large-v3-turbo.bin", "Whisper Large v3 Turbo", 1'620'000'000)};
        };
        // Captured by reference on purpose: an answer follows the sheet's field as it is at the
        // time of the call. Setting s.installed after the model is built is how a sample lets a
        // file arrive.
        sources.installed = [&s] { return s.installed; };
        sources.downloads = [&s] { return s.downloads; };
        sources.downloadError = [&s] { return s.downloadError; };
        sources.parakeetPresent = [&s] { return s.parakeet; };
        sources.parakeetFetchable = [&s] { return s.mirror; };
        // Folder names are fixed text, so the previews read the same on whichever computer renders
        // them.
        sources.parakeetFolder = [] { return std::string("/home/ana/.local/share/DuzudAdeve/Models/parakeet-ultra"); };
        sources.modelsFolder = [] { return std::string("/home/ana/.local/share/Miravo/Models"); };
        sources.speakerModelsFetchable = [&s] { return s.mirror; };
        sources.speakerModelsFolder = [] {
            return std::string("/home/ana/.local/share/DuzudAdeve/Models/speaker-diarization");
        };
        sources.speakerModelsContents = [] {
            return std::string("Segmentation.mlmodelc, FBank.mlmodelc, Embedding.mlmodelc and PldaRho.mlmodelc (each "
                               "a folder holding model.onnx), and plda-parameters.json");
        };
        sources.trayPresent = [&s] { return s.tray; };
        // An English locale, where the step offers English alone.
        sources.localeLanguage = [] { return std::string("en"); };
        // Calls done() before returning, so useModel() comes back with loading already over;
        // modelReady and dictationError then decide between loaded and failed. With holdLoad set,
        // done() is not called at all.
        sources.reloadModel = [&s](std::function<void()> done) {
            if (!s.holdLoad) done();
        };
        sources.modelReady = [&s] { return s.loads; };
        sources.dictationError = [&s] { return s.loadError; };
        sources.triggerName = [] { return std::string("Right Ctrl"); };
        sources.speakerModelsPresent = [&s] { return s.speakerModels; };
        // The pointer is copied here, unlike the fields read through closures, so a sample has to
        // set s.links in its prepare step. Setting it in the drive step would come too late, and
        // openModelsFolder would stay empty as well.
        sources.links = s.links;
        if (s.links)
            sources.openModelsFolder = [&s] { s.links->openFolder("/home/ana/.local/share/Miravo/Models"); };
        // The settings are the shared ones, so what one sheet's model stores there is seen by the
        // other sheets and by the settings window's samples. The flow is separate for each sheet,
        // which lets each stand on its own step.
        s.model =
            std::make_unique<OnboardingViewModel>(*s.flow, *s.permissions, settings, defaults, std::move(sources));
        return *s.model;
    }

    // The caller's settings, not a copy: add() writes sample values through this reference and
    // does not put the old ones back.
    LorvanCore::AppSettings& settings;
    SettingsViewModel& settingsModel;
    // One clock for all permission models. It is advanced by hand, so a wait of seconds costs no
    // real time.
    platform::VirtualClock clock;
    std::list<PermissionsModel> permissions;
    std::list<SettingsRootModel> roots;
    std::list<SettingsFormModel> forms;
    std::unique_ptr<DictationSettingsModel> dictation;
    std::unique_ptr<HelpPaneModel> help;
    // The help page on a desktop with no program for links, after its buttons were pressed.
    std::unique_ptr<HelpPaneModel> helpWithoutOpener;
    std::unique_ptr<MeetingSettingsModel> meetings;
    // The storage cards receive its address through Backup::changed. It is declared ahead of them
    // and therefore destroyed after them.
    platform::Signal<> storageChanged;
    std::list<StorageSettingsModel> storage;
    // Read only: a preview never stores what it shows.
    platform::UserDefaults defaults{"app.miravo.previews", "/nonexistent", platform::UserDefaults::Access::readOnly};
    std::list<Sheet> sheets;
    // A desktop with no program behind links, for each window that says so.
    std::list<DesktopLinks> noOpeners;
    DesktopLinks& noOpener() {
        return noOpeners.emplace_back(
            DesktopLinks::Hooks{[](const QUrl&, DesktopLinks::Outcome outcome) { outcome(false); },
                                [](const std::filesystem::path&, DesktopLinks::Outcome outcome) { outcome(false); },
                                {}});
    }
    // The Models pane's samples: a catalogue with a download under way and models on disk.
    std::vector<LorvanCore::SpeechModel> speechModels;
    std::set<std::string> installedModels{"ggml-large-v3-turbo.bin", "ggml-base.en.bin"};
    // Agrees with the catalogue: 0.42 of the 487'600'000 bytes of ggml-small.bin is about
    // 204'800'000. The file is not in installedModels, so the pane has one model under way beside
    // two on disk.
    std::map<std::string, ModelsPaneModel::Progress> modelDownloads{{"ggml-small.bin", {0.42, 204'800'000}}};
    std::list<ModelsPaneModel> panes;

    // A Text tab over settings of its own (kept in memory), so its choices do not reach the other previews.
    struct TextSample {
        // The order of these members counts: settings is built from defaults and notifier from
        // settings, and members are initialised in the order they are declared. The models at the
        // end refer to those above and are destroyed before them.
        platform::UserDefaults defaults{"app.miravo.previews", "/nonexistent",
                                        platform::UserDefaults::Access::readOnly};
        LorvanCore::AppSettings settings{defaults, false};
        SettingsViewModel notifier{settings};
        // Read by the runner through a reference to the sample, so a sample can be shown as
        // running by assigning the kind, with no process started.
        TextModelsModel::Runner::State state;
        std::set<std::string> downloaded;
        std::unique_ptr<TextModelsModel> text;
        std::unique_ptr<ModelsPaneModel> pane;
    };
    std::list<TextSample> textSamples;

    // Builds a sample in place and opens its pane on the text tab; a sample for another tab has to
    // switch it after the call. The catalogue and the installed files are still those of Samples,
    // so speechModels must be filled before this is called. The settings and the text model are
    // the sample's own.
    TextSample& textSample() {
        auto& t = textSamples.emplace_back();
        TextModelsModel::Runner runner;
        runner.state = [&t] { return t.state; };
        runner.runtimeInstalled = [] { return false; };
        // Looks the model up by id in the sample's set, which starts empty; samples fill it after
        // this function has returned.
        runner.isDownloaded = [&t](const LorvanCore::LocalLLM& m) { return t.downloaded.count(m.id) > 0; };
        t.text = std::make_unique<TextModelsModel>(t.settings, t.notifier, std::move(runner));
        ModelsPaneModel::Sources sources;
        sources.catalogue = [this] { return speechModels; };
        sources.installed = [this] { return installedModels; };
        t.pane = std::make_unique<ModelsPaneModel>(t.settings, t.notifier, std::move(sources), true);
        t.pane->setTextModels(t.text.get());
        t.pane->setTab("textGeneration");
        return t;
    }

    // `mirror`: a hub that serves the speech package's bundles in the form this runtime reads.
    ModelsPaneModel& pane(bool speakers = false, bool mirror = true,
                          std::optional<std::string> speakerFailure = std::nullopt) {
        // The parameters are captured by value because they end with this call while the pane
        // lives on. Catalogue, installed files and downloads go through `this` instead, so all
        // panes show the same three. The pane works on the shared settings, and a choice made in
        // one reaches the others.
        ModelsPaneModel::Sources sources;
        sources.catalogue = [this] { return speechModels; };
        sources.installed = [this] { return installedModels; };
        sources.downloads = [this] { return modelDownloads; };
        sources.parakeetPresent = [] { return false; };
        sources.parakeetFetchable = [mirror] { return mirror; };
        sources.parakeetFolder = [] { return std::string("/home/ana/.local/share/DuzudAdeve/Models/parakeet-ultra"); };
        sources.speakerModelsPresent = [speakers] { return speakers; };
        sources.speakerModelsFetchable = [mirror] { return mirror; };
        sources.speakerModelsFolder = [] {
            return std::string("/home/ana/.local/share/DuzudAdeve/Models/speaker-diarization");
        };
        sources.speakerFetchFailure = [speakerFailure] { return speakerFailure; };
        return panes.emplace_back(settings, settingsModel, std::move(sources), true);
    }
};

// Only stores the two references; the models are built in add().
SettingsPreviews::SettingsPreviews(LorvanCore::AppSettings& settings, SettingsViewModel& settingsModel)
    : samples_(std::make_unique<Samples>(settings, settingsModel)) {}

// Defined here because destroying a unique_ptr needs the complete type, and Samples is complete
// only in this file.
SettingsPreviews::~SettingsPreviews() = default;

// Meant to run once per object: a second call would replace the dictation, help and meetings
// models that the windows of the first call were built on. The order inside is part of the result,
// since each block writes to the same settings.
void SettingsPreviews::add(std::vector<Preview>& previews) {
    auto& samples = *samples_;
    // The window on each category; the microphone missing on Permissions, a search on Storage.
    auto& permissions = samples.permissions.emplace_back(
        PermissionsModel::Probes{[] { return PermissionsModel::MicrophoneState::refused; }, [] { return true; }, [] {}},
        PermissionsModel::Hooks{[] {}, [] { return std::string(); }, [](std::string_view) {},
                                [](std::function<void()> job) { job(); }},
        samples.defaults, samples.clock.monotonic(), samples.clock.timers());
    // This model, with the microphone refused, serves both help panes, the stand-alone forms and
    // the windows below, except the one that shows a computer with no microphone at all.
    permissions.refresh();
    DictationSettingsModel::Sources dictation;
    // The first string of each entry is the raw value: "rightControl" is the one stored as the
    // trigger below, and "fn" is the one the unheard source looks for.
    dictation.keys = {{"rightOption", "Alt", "Right Alt"},
                      {"rightCommand", "Super", "Right Super"},
                      {"rightControl", "Ctrl", "Right Ctrl"},
                      {"fn", "Fn", "Fn"}};
    // The second entry, the one flagged true, carries the name that activeMicrophone gives below.
    // The microphone stored in the settings further down is in neither entry, which is what brings
    // up its warning.
    dictation.microphones = [] {
        return std::vector<DictationSettingsModel::Microphone>{
            {"alsa_input.usb-Rode_NT-USB-00.analog-stereo", "RØDE NT-USB Analog Stereo", false},
            {"alsa_input.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo", true}};
    };
    dictation.lastDetectedLanguage = [] { return std::optional<std::string>("de"); };
    // A Wayland desktop without the portal's shortcuts, where the longest caption stands.
    dictation.listening = [] {
        LorvanInject::HotkeyMonitor::KeyInForce key;
        key.source = platform::KeySource::xInput;
        return PushToTalkKeyTexts::listening(key, true, "sway");
    };
    dictation.activeMicrophone = [] { return std::optional<std::string>("Built-in Audio Analog Stereo"); };
    // X input, as above, never hears Fn: its card is shown faded, with the reason.
    dictation.unheard = [](const std::string& raw) {
        // An empty string means the key can be heard, so of the four keys just Fn gets a reason.
        return raw == "fn" ? std::string("Fn cannot be heard here: X input never reports it (X carries no key code "
                                         "past 255).")
                           : std::string();
    };
    // A microphone chosen once and not plugged in now: its warning shows.
    samples.settings.setMicrophoneUID("alsa_input.usb-Blue_Yeti-00.analog-stereo");
    samples.settings.setHotkeyTriggerRaw("rightControl");
    // One dictation model for all windows and forms. It takes over the sources by move, so the
    // local variable is spent after this line.
    samples.dictation =
        std::make_unique<DictationSettingsModel>(samples.settings, samples.settingsModel, std::move(dictation));
    samples.help = std::make_unique<HelpPaneModel>(samples.settings, permissions,
                                                   SupportFacts{"0.9.2", "412", "Debian GNU/Linux 12 (bookworm)", ""},
                                                   HelpPaneModel::Hooks{});
    HelpPaneModel::Hooks noOpener;
    // Each hook answers false before it returns, so the presses below are over, with their
    // failures known, by the time the preview is taken.
    noOpener.open = [](const QUrl&, HelpPaneModel::Outcome outcome) { outcome(false); };
    noOpener.revealLog = [](HelpPaneModel::Outcome outcome) { outcome(false); };
    noOpener.logFolder = [] { return std::string("/home/ana/.local/state/Miravo"); };
    samples.helpWithoutOpener = std::make_unique<HelpPaneModel>(
        samples.settings, permissions, SupportFacts{"0.9.2", "?", "Debian GNU/Linux 12 (bookworm)", ""},
        std::move(noOpener));
    samples.helpWithoutOpener->openWebsite();
    samples.helpWithoutOpener->writeMail();
    samples.helpWithoutOpener->revealLog();
    // A long vault path, elided in its middle; the meeting model left at Parakeet shows its note.
    samples.settings.setObsidianFolder(
        "/home/ana/Documents/Obsidian/Work vault with a long name/Customers and "
        "partners/Active accounts");
    samples.meetings =
        std::make_unique<MeetingSettingsModel>(samples.settings, samples.settingsModel, MeetingSettingsModel::Hooks{});
    // A bucket set up with both keys saved, after a pass that moved recordings off this computer; and one
    // half typed, whose bucket name is wrong, after a failed test and while a pass runs.
    samples.settings.setStorageEndpoint("https://objects.example.com");
    samples.settings.setStorageRegion("eu01");
    samples.settings.setStorageBucket("team-meetings");
    samples.settings.setStoragePrefix("miravo");
    samples.settings.setStorageEnabled(true);
    samples.settings.setRecordingRetentionDays(30);
    // Makes a card from three facts and captures them by value, as they end with the call. The
    // card stays in the list, and the reference returned is good for as long as Samples lives.
    auto storageCard = [&samples](bool syncing, std::optional<std::string> summary,
                                  bool keysSaved) -> StorageSettingsModel& {
        StorageSettingsModel::Backup backup;
        backup.syncing = [syncing] { return syncing; };
        backup.summary = [summary] { return summary; };
        backup.hasEngine = [keysSaved] { return keysSaved; };
        backup.changed = &samples.storageChanged;
        // Answers at once with a refusal, without any network. It matters just to the card on
        // which test() is called; the saved card never asks.
        backup.testConnection = [](const LorvanCore::ObjectStorageConfig&,
                                   std::function<void(LorvanCore::ConnectionTest::Result)> done) {
            done(LorvanCore::ObjectStorageError(403, "SignatureDoesNotMatch",
                                                "The secret key does not match the access key."));
        };
        StorageSettingsModel::Keys keys;
        // The account name tells the two keys apart: the access key's account gets the sample id,
        // any other gets "kept". Without saved keys both answers are nullopt, which is different
        // from an empty key.
        keys.read = [keysSaved](const std::string& account) -> std::optional<std::string> {
            if (!keysSaved) return std::nullopt;
            return account == LorvanCore::ObjectStorageConfig::accessKeyAccount ? "EXAMPLEKEYID7Q2" : "kept";
        };
        keys.save = [](const std::optional<std::string>&, const std::string&) {};
        auto& card = samples.storage.emplace_back(samples.settings, std::move(backup), std::move(keys));
        // Asks for the saved keys now, through the read function above, so the card is shown with
        // them in place.
        card.loadKeys();
        return card;
    };
    auto& storageSaved = storageCard(false,
                                     "All 12 meetings are in the bucket. 412 MB of recordings moved off this "
                                     "computer.",
                                     true);
    {
        // Adds to the basic model what the information panel shows. The download address lies
        // under .invalid, a domain reserved never to resolve, so no sample can fetch a real file
        // by accident.
        auto model = [](const char* file, const char* name, std::int64_t bytes, double speed, bool multilingual) {
            auto m = whisper(file, name, bytes);
            m.secondsPerEightSeconds = speed;
            m.isMultilingual = multilingual;
            m.downloadURL = std::string("https://example.invalid/") + file;
            m.note =
                "A sample note about what this model is good at, long enough to wrap onto a second line in "
                "the information panel.";
            m.strengths = {"Accurate with names", "Good in noisy rooms"};
            m.weaknesses = {"Slower on older computers"};
            return m;
        };
        // Has to be filled before the first pane below is driven, because the panes read it
        // through closures and name its files, as in setExpanded("ggml-large-v3-turbo.bin").
        samples.speechModels = {model("ggml-large-v3-turbo.bin", "Whisper Large v3 Turbo", 1'620'000'000, 0.9, true),
                                model("ggml-small.bin", "Whisper Small", 487'600'000, 0.43, true),
                                model("ggml-base.en.bin", "Whisper Base (English)", 147'900'000, 0.2, false)};
        // Meant for the English Base model, which is last in the list; a model added behind it
        // would take this mark over.
        samples.speechModels.back().verbatim = LorvanCore::VerbatimSupport::native;
        // Drives the pane before the preview is appended. Names pass through fromLatin1, so they
        // have to stay within Latin-1.
        const auto pane = [&](const char* name, bool speakers, auto drive) {
            auto& model = samples.pane(speakers);
            drive(model);
            previews.push_back({QString::fromLatin1(name),
                                "ModelsPane",
                                {{"model", QVariant::fromValue(&model)}, {"embedded", false}}});
        };
        pane("Models-speech", false, [](ModelsPaneModel& m) {
            m.setBrowseOpen("dictation", true);
            m.setExpanded("ggml-large-v3-turbo.bin", true);
        });
        pane("Models-speech-meeting", false, [](ModelsPaneModel& m) {
            m.setShowingMeetingModels(true);
            m.setBrowseOpen("meeting", true);
            // The chosen file is the one still downloading at 0.42, not one on disk. The choice
            // goes to the shared settings, and the end of add() sets the meeting model again.
            m.choose("meeting", "ggml-small.bin");
            m.setExpanded("parakeet-ultra", true);
        });
        // Dictation uploading to a hosted endpoint whose information is open, one not configured yet, and
        // a local server's form open without a model name.
        auto& speech = samples.textSample();
        speech.pane->setTab("speechToText");
        auto& endpoints = *speech.pane->speechEndpoints();
        endpoints.add("openai-audio");
        // Read right after the first add, while the hosted endpoint is the active one. Two more
        // endpoints follow, and choose() needs this id to come back to it.
        const auto hostedID = QString::fromStdString(speech.settings.activeSpeechEndpointID());
        endpoints.add("custom");
        endpoints.add("whispercpp-server");
        // Name, model and token go to the endpoint added last, the local server, so they have to
        // come before choose() returns to the hosted one.
        endpoints.setEndpointName("Studio server");
        endpoints.setEndpointModel("");
        endpoints.tokenDraft = "preview-token";
        endpoints.choose(hostedID);
        speech.pane->setExpanded(hostedID, true);
        previews.push_back({"Models-speech-endpoints",
                            "ModelsPane",
                            {{"model", QVariant::fromValue(speech.pane.get())}, {"embedded", false}}});
        // A hosted endpoint writing the notes with a model it does not list, the instructions open.
        auto& hosted = samples.textSample();
        hosted.settings.setLocalModelID("");
        // The same provider is added twice. The first entry is renamed and pointed at a server on
        // this computer by the three lines that follow; the second add comes after those edits, so
        // the model list and the notes model below go to an entry that still has the provider's
        // own address.
        hosted.text->addEndpoint("vantora");
        hosted.settings.setEndpointName("Team server");
        hosted.settings.setCloudEndpoint("http://127.0.0.1:8000/v1/chat/completions");
        hosted.settings.setCloudModel("qwen3-8b");
        hosted.text->addEndpoint("vantora");
        hosted.settings.adoptModels({"openai/gpt-oss-120b", "cortecs/Llama-3.3-70B-Instruct-FP8-Dynamic"},
                                    hosted.settings.cloudEndpoint());
        // In neither of the two names adopted above, which makes it the model the endpoint does
        // not list.
        hosted.settings.setNotesModel("mistral-large");
        hosted.settings.setPolishBackend(LorvanCore::PolishBackendKind::endpoint);
        hosted.settings.setSummaryBackend(LorvanCore::SummaryBackend::endpoint);
        // Set after the sample was built, which works because the runner looks into this set on
        // each question. front() needs a catalogue that is not empty.
        hosted.downloaded = {hosted.settings.textModelCatalog().front().id};
        hosted.text->setShowingPrompt(true);
        previews.push_back(
            {"Models-text", "ModelsPane", {{"model", QVariant::fromValue(hosted.pane.get())}, {"embedded", false}}});
        // A local server's form open: its token saved, its test passed, a model it does not list.
        auto& form = samples.textSample();
        form.settings.setLocalModelID("");
        form.text->addEndpoint("openai");
        form.text->addEndpoint("llamacpp");
        form.settings.setEndpointName("Workbench");
        form.settings.adoptModels({"qwen3-8b", "gemma-3-4b-it"}, form.settings.cloudEndpoint());
        // Again a name outside the adopted list, here "local" against two listed models.
        form.settings.setCloudModel("local");
        // Draft, status and test result are written straight into the model. Saving a token or
        // running a test would need a keyring and a server, and the form would show the same.
        form.text->apiKeyDraft = "preview-token";
        form.text->tokenStatus = "Token saved.";
        form.text->testResult = TextModelsModel::TestResult{true, "Reachable"};
        previews.push_back({"Models-text-endpoint",
                            "ModelsPane",
                            {{"model", QVariant::fromValue(form.pane.get())}, {"embedded", false}}});
        // A model on this computer, running, polishing and writing the notes.
        auto& local = samples.textSample();
        // Takes the second model of the catalogue; at() throws if there are fewer than two. It is
        // a copy, so it stays valid whatever happens to the catalogue afterwards.
        const auto chosen = local.settings.textModelCatalog().at(1);
        local.downloaded = {chosen.id};
        local.text->chooseLocal(QString::fromStdString(chosen.id));
        local.state.kind = TextModelsModel::Runner::Kind::running;
        local.settings.setLocalModelEnabled(true);
        // A model on this computer uses the same endpoint kind as the hosted sample. What makes it
        // local is chooseLocal() and setLocalModelEnabled() above.
        local.settings.setPolishBackend(LorvanCore::PolishBackendKind::endpoint);
        local.settings.setSummaryBackend(LorvanCore::SummaryBackend::endpoint);
        previews.push_back({"Models-text-local",
                            "ModelsPane",
                            {{"model", QVariant::fromValue(local.pane.get())}, {"embedded", false}}});
        pane("Models-speakers", false, [](ModelsPaneModel& m) { m.setTab("audioAnalysis"); });
        // No mirror named: the hub's Parakeet and speaker models cannot run here, and say where theirs go.
        const auto withoutMirror = [&](const char* name, auto drive) {
            // The first false is for speaker models on disk, the second for the mirror. With
            // neither, the pane can offer nothing to fetch and has to explain where the files go.
            auto& model = samples.pane(false, false);
            drive(model);
            previews.push_back({QString::fromLatin1(name),
                                "ModelsPane",
                                {{"model", QVariant::fromValue(&model)}, {"embedded", false}}});
        };
        withoutMirror("Models-speech-no-mirror", [](ModelsPaneModel& m) { m.setBrowseOpen("dictation", true); });
        withoutMirror("Models-speakers-no-mirror", [](ModelsPaneModel& m) { m.setTab("audioAnalysis"); });
        auto& failed = samples.pane(false, true, "Could not connect to the server.");
        failed.setTab("audioAnalysis");
        previews.push_back({"Models-speakers-fetch-failed",
                            "ModelsPane",
                            {{"model", QVariant::fromValue(&failed)}, {"embedded", false}}});
        pane("Models-speakers-installed", true, [](ModelsPaneModel& m) { m.setTab("audioAnalysis"); });
        // The file is one of the two installed. The question is asked and left unanswered, so the
        // preview shows it open and nothing is deleted.
        pane("Models-delete", false, [](ModelsPaneModel& m) { m.askToDelete("ggml-base.en.bin"); });
    }
    // One Models pane for all windows below; they differ in category, not in what the pane shows.
    auto& rootPane = samples.pane();
    for (const auto category : LorvanCore::SettingsCategories::allCases) {
        auto& root = samples.roots.emplace_back(samples.settingsModel, permissions, *samples.dictation, *samples.help,
                                                *samples.meetings, SettingsRootModel::Commands{});
        root.setStorage(&storageSaved);
        root.setModels(&rootPane);
        root.replace(category);
        if (category == LorvanCore::SettingsCategory::storage) root.setQuery("mic");
        // The name is taken from the window's own category, so a category added to allCases gets
        // its preview without a change here.
        previews.push_back({"Settings-" + root.category(), "SettingsRoot", {{"model", QVariant::fromValue(&root)}}});
    }
    {
        auto& root = samples.roots.emplace_back(samples.settingsModel, permissions, *samples.dictation,
                                                *samples.helpWithoutOpener, *samples.meetings,
                                                SettingsRootModel::Commands{{}, {}, [] { return false; }});
        root.setStorage(&storageSaved);
        root.setModels(&rootPane);
        root.replace(LorvanCore::SettingsCategory::help);
        previews.push_back({"Settings-help-no-opener", "SettingsRoot", {{"model", QVariant::fromValue(&root)}}});
        // Commands is filled by position: two empty entries keep the places of the first two, and
        // the third answers false, for a desktop without a tray.
        auto& general =
            samples.roots.emplace_back(samples.settingsModel, permissions, *samples.dictation, *samples.help,
                                       *samples.meetings, SettingsRootModel::Commands{{}, {}, [] { return false; }});
        general.setStorage(&storageSaved);
        general.setModels(&rootPane);
        general.replace(LorvanCore::SettingsCategory::general);
        previews.push_back({"Settings-general-no-tray", "SettingsRoot", {{"model", QVariant::fromValue(&general)}}});
        // The models folder asked for on a desktop with no file manager: the window's foot says so.
        auto& links = samples.noOpener();
        auto& models = samples.roots.emplace_back(
            samples.settingsModel, permissions, *samples.dictation, *samples.help, *samples.meetings,
            SettingsRootModel::Commands{{}, {}, {}, {}, &links});
        models.setStorage(&storageSaved);
        models.setModels(&rootPane);
        models.replace(LorvanCore::SettingsCategory::models);
        // Asked after the window was given these links. The hook answers false before openFolder()
        // returns, so the failure is there when the preview is appended, and no folder is opened.
        links.openFolder("/home/ana/.local/share/Miravo/Models");
        previews.push_back({"Settings-models-no-opener", "SettingsRoot", {{"model", QVariant::fromValue(&models)}}});
        // No microphone connected: the row says so at once, and offers nothing to grant.
        auto& none = samples.permissions.emplace_back(
            PermissionsModel::Probes{[] { return PermissionsModel::MicrophoneState::noDevice; }, [] { return true; },
                                     [] {}},
            PermissionsModel::Hooks{[] {}, [] { return std::string(); }, [](std::string_view) {},
                                    [](std::function<void()> job) { job(); }},
            samples.defaults, samples.clock.monotonic(), samples.clock.timers());
        // A missing device is a state of its own, distinct from the refused microphone of the
        // shared model, hence a second permissions model for this window.
        none.refresh();
        auto& noMicrophone = samples.roots.emplace_back(samples.settingsModel, none, *samples.dictation, *samples.help,
                                                        *samples.meetings, SettingsRootModel::Commands{});
        noMicrophone.setStorage(&storageSaved);
        noMicrophone.setModels(&rootPane);
        noMicrophone.replace(LorvanCore::SettingsCategory::permissions);
        previews.push_back(
            {"Settings-permissions-no-microphone", "SettingsRoot", {{"model", QVariant::fromValue(&noMicrophone)}}});
    }
    // The stand-alone form on each of its tabs, tall enough for the whole column.
    for (const auto& [tab, height] : {std::pair{"dictation", 1280}, {"meetings", 1180}, {"permissions", 720}}) {
        // The three forms share the dictation, meetings and permissions models with the windows.
        // Each has a form model of its own because the open tab is kept there.
        auto& form = samples.forms.emplace_back(*samples.dictation, *samples.meetings, permissions);
        form.setTab(QString::fromLatin1(tab));
        previews.push_back({QStringLiteral("Settings-form-") + QString::fromLatin1(tab),
                            "SettingsPane",
                            {{"model", QVariant::fromValue(&form)}, {"implicitHeight", height}}});
    }
    // The whole meetings section, down to the Obsidian folder with its Change… and Remove.
    previews.push_back({"Settings-meetings-section",
                        "MeetingSection",
                        {{"model", QVariant::fromValue(samples.meetings.get())}, {"width", 640}}});
    previews.push_back(
        {"Settings-storage-bucket", "StorageSection", {{"model", QVariant::fromValue(&storageSaved)}, {"width", 640}}});
    auto& storageTyping = storageCard(true, std::nullopt, true);
    // Runs before anything is typed, so the test is made with the saved keys and its failure is on
    // the card while new keys are being entered.
    storageTyping.test();
    // The saved access key again, with two spaces before it and one behind, as a careless paste
    // would leave it.
    storageTyping.setAccessKey("  EXAMPLEKEYID7Q2 ");
    storageTyping.setSecret("typed secret");
    previews.push_back({"Settings-storage-failed-test",
                        "StorageSection",
                        {{"model", QVariant::fromValue(&storageTyping)}, {"width", 640}}});
    // No keyring answers: "Save keys" says so of the keys, as a warning.
    {
        StorageSettingsModel::Keys refusing;
        // What the pane reads again when it shows: the access key saved before the keyring went.
        refusing.read = [](const std::string& account) -> std::optional<std::string> {
            if (account == LorvanCore::ObjectStorageConfig::accessKeyAccount) return "EXAMPLEKEYID7Q2";
            return std::nullopt;
        };
        // The failure arrives as an exception, and saveKeys() has to catch it to show its warning.
        // If it got through, add() would stop here and the assistant's previews would be missing.
        refusing.save = [](const std::optional<std::string>&, const std::string&) {
            throw LorvanCore::CredentialStore::StoreError(platform::KeychainStatus::notAvailable);
        };
        // No loadKeys() here: the card shows what is typed in the next two lines, and the read
        // function serves later reads.
        auto& refused = samples.storage.emplace_back(samples.settings, StorageSettingsModel::Backup{}, std::move(refusing));
        refused.setAccessKey("EXAMPLEKEYID7Q2");
        refused.setSecret("typed secret");
        refused.saveKeys();
        previews.push_back({"Settings-storage-keys-refused",
                            "StorageSection",
                            {{"model", QVariant::fromValue(&refused)}, {"width", 640}}});
    }

    // The order is fixed: prepare sets the sheet's fields, sheet() builds the models from them,
    // drive walks the model to its state, and then the preview is appended. What the build itself
    // reads, such as links, belongs in prepare; what happens while the assistant is open belongs
    // in drive.
    auto sheet = [&](const char* name, auto prepare, auto drive) {
        auto& s = samples.sheets.emplace_back();
        prepare(s);
        auto& model = samples.sheet(s);
        drive(s, model);
        previews.push_back({QString::fromLatin1(name), "OnboardingView", {{"model", QVariant::fromValue(&model)}}});
    };
    const auto nothing = [](auto&...) {};
    // Returns a drive that walks to a step as a user would. Step 0 only opens the assistant, and 1
    // and 2 press forward that many times. For step 3, min(3, 2) gives two presses, then a model
    // is chosen and used, and a third press follows. The step is captured by value because the
    // returned closure outlives this call.
    const auto toStep = [](int step) {
        return [step](Samples::Sheet& s, OnboardingViewModel& m) {
            s.flow->show();
            for (int i = 0; i < std::min(step, 2); ++i) m.forward();
            if (step == 3) {
                m.choose("parakeet-ultra");
                m.useModel();
                m.forward();
            }
        };
    };
    sheet("Setup-welcome", nothing, toStep(0));
    sheet(
        "Setup-permissions-missing", [](Samples::Sheet& s) { s.accessibility = false; },
        [&samples](Samples::Sheet& s, OnboardingViewModel& m) {
            s.flow->show();
            m.forward();
            // Asked more than ten seconds ago and still off: the reset box shows.
            s.permissions->requestAccessibility();
            // Eleven seconds, just past the ten that the reset box waits for. The refresh after it
            // makes the model look at the time again. The clock is shared, so it stays eleven
            // seconds on for the samples that follow.
            samples.clock.advance(11s);
            s.permissions->refresh();
        });
    sheet("Setup-permissions-granted", nothing, toStep(1));
    // No microphone connected yet: nothing refuses it, so the step can go on.
    sheet(
        "Setup-permissions-no-microphone",
        [](Samples::Sheet& s) { s.microphone = PermissionsModel::MicrophoneState::noDevice; }, toStep(1));
    sheet("Setup-model", nothing, toStep(2));
    sheet("Setup-model-downloading", nothing, [&](Samples::Sheet& s, OnboardingViewModel& m) {
        toStep(2)(s, m);
        m.choose("ggml-small.bin");
        // Changed after the model was built, as a download would do it; the model sees it at the
        // refresh() below. The figures match each other: 0.42 of 487'600'000 bytes.
        s.downloads["ggml-small.bin"] = {0.42, 204'800'000};
        m.refresh();
    });
    sheet(
        "Setup-model-loading",
        [](Samples::Sheet& s) {
            s.installed = {"ggml-tiny.bin"};
            // The file is on disk, so useModel() goes on to load it, and the load is never
            // reported as done.
            s.holdLoad = true;
        },
        [&](Samples::Sheet& s, OnboardingViewModel& m) {
            toStep(2)(s, m);
            m.choose("ggml-tiny.bin");
            m.useModel();
        });
    sheet(
        "Setup-model-loaded", [](Samples::Sheet& s) { s.installed = {"ggml-tiny.bin"}; },
        [&](Samples::Sheet& s, OnboardingViewModel& m) {
            toStep(2)(s, m);
            m.choose("ggml-tiny.bin");
            m.useModel();
        });
    sheet(
        "Setup-model-failed",
        [](Samples::Sheet& s) {
            s.installed = {"ggml-tiny.bin"};
            // The reload still reports done; it is the false from modelReady, along with
            // loadError, that makes it a failure. The download error concerns another model, so
            // the step has two messages to place at once.
            s.loads = false;
            s.loadError = "The speech model could not be loaded: ggml-tiny.bin is damaged. Download it again.";
            s.downloadError = "The download of Whisper Small failed: the server answered 404.";
        },
        [&](Samples::Sheet& s, OnboardingViewModel& m) {
            toStep(2)(s, m);
            m.choose("ggml-tiny.bin");
            m.useModel();
            m.refresh();
        });
    sheet("Setup-model-parakeet-missing", nothing, [&](Samples::Sheet& s, OnboardingViewModel& m) {
        toStep(2)(s, m);
        m.choose("parakeet-ultra");
    });
    sheet(
        "Setup-model-parakeet-no-mirror", [](Samples::Sheet& s) { s.mirror = false; },
        [&](Samples::Sheet& s, OnboardingViewModel& m) {
            toStep(2)(s, m);
            m.choose("parakeet-ultra");
        });
    sheet(
        "Setup-model-on-disk",
        [](Samples::Sheet& s) {
            s.installed = {"ggml-tiny.bin", "ggml-large-v3-turbo.bin"};
        },
        toStep(2));
    // Offline: the download of the model chosen failed; then the same file copied in by hand, which loads and
    // takes the failure's line with it.
    const auto downloadFails = [&](Samples::Sheet& s, OnboardingViewModel& m) {
        // The chosen file is not installed and no download source is set, so the failure is
        // written into the sheet by hand and picked up by refresh(). It is a named step because
        // the next sample starts from the same state.
        toStep(2)(s, m);
        m.choose("ggml-tiny.bin");
        m.useModel();
        s.downloadError = "Download of Whisper Tiny failed: Couldn't resolve host name (huggingface.co).";
        m.refresh();
    };
    sheet("Setup-model-download-failed", nothing, downloadFails);
    sheet("Setup-model-copied-after-failure", nothing, [&](Samples::Sheet& s, OnboardingViewModel& m) {
        downloadFails(s, m);
        // s.downloadError is still set at this point. The failure's line goes because the model
        // finds the file it was waiting for, not because the error was cleared.
        s.installed = {"ggml-tiny.bin"};
        m.refresh();
    });
    // A file of its own name copied in while the step offers a download: the step takes it.
    sheet("Setup-model-file-arrived", nothing, [&](Samples::Sheet& s, OnboardingViewModel& m) {
        toStep(2)(s, m);
        s.installed = {"ggml-tiny.bin"};
        m.refresh();
    });
    // "Open models folder" on a desktop with no file manager.
    sheet(
        "Setup-model-folder-not-opened", [&samples](Samples::Sheet& s) { s.links = &samples.noOpener(); },
        [&](Samples::Sheet& s, OnboardingViewModel& m) {
            toStep(2)(s, m);
            m.openModelsFolder();
        });
    sheet("Setup-ready", nothing, toStep(3));
    sheet(
        "Setup-ready-no-tray", [](Samples::Sheet& s) { s.tray = false; }, toStep(3));
    sheet(
        "Setup-ready-no-mirror",
        [](Samples::Sheet& s) {
            s.mirror = false;
            // With no mirror the bundle cannot be fetched, so it has to be on disk already for the
            // walk to step 3, which chooses this model.
            s.parakeet = true;  // its converted bundle in place
        },
        toStep(3));
    sheet(
        "Setup-ready-speaker-models", [](Samples::Sheet& s) { s.speakerModels = true; }, toStep(3));
    // Opens the assistant through showPermissions() instead of show(), so there are no steps to
    // walk and the model is left alone.
    sheet(
        "Setup-permissions-only", [](Samples::Sheet& s) { s.microphone = PermissionsModel::MicrophoneState::refused; },
        [](Samples::Sheet& s, OnboardingViewModel&) { s.flow->showPermissions(); });
    // After the assistant's samples, which choose models of their own: the Models pane reads these.
    samples.settings.setDictationModelRaw("ggml-large-v3-turbo.bin");
    samples.settings.setMeetingModelRaw("ggml-large-v3-turbo.bin");
}

}  // namespace LorvanApp
