#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Settings/OnboardingFlow.h"
#include "LorvanApp/ViewModels/Settings/OnboardingViewModel.h"
#include "LorvanApp/ViewModels/Settings/PushToTalkKeyTexts.h"
#include "LorvanApp/ViewModels/Shell/PermissionsModel.h"
#include "LorvanApp/ViewModels/Shell/ShellKeys.h"
#include "LorvanCore/Services/AppBundle.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/input/KeyListener.h"
#include "platform/input/ShellExtension.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"

// The setup assistant: when it is due, what opening and ending it does (in order), and the sheet's
// steps, navigation and speech-model loading over recording fakes.

namespace {

using LorvanApp::OnboardingFlow;
using LorvanApp::OnboardingViewModel;
using LorvanApp::PermissionsModel;
using MicrophoneState = PermissionsModel::MicrophoneState;
using LorvanApp::ShellKeys;

class Defaults : public ::testing::Test {
protected:
    platform::testing::ScratchFolder folder{"onboarding"};
    platform::UserDefaults defaults{"app.miravo.tests", folder.path()};
};

TEST_F(Defaults, TheFullAssistantIsDueForANewUserAndForSetupStartedButNotFinished) {
    struct Case {
        std::optional<bool> started, completed, seenMain;
        bool due;
    };
    const Case cases[] = {
        {{}, {}, {}, true},           // a new installation
        {{}, {}, true, false},        // used the main window before the assistant existed
        {true, {}, true, true},       // setup interrupted: offered again
        {false, false, true, false},  // stored false reads as missing
        {true, true, {}, false},      // finished, whatever else holds
        {{}, true, {}, false},       {true, true, true, false},
    };
    for (const auto& c : cases) {
        defaults.removeObject(ShellKeys::onboardingStarted);
        defaults.removeObject(ShellKeys::onboardingCompleted);
        defaults.removeObject(ShellKeys::hasSeenMainWindow);
        if (c.started) defaults.set(ShellKeys::onboardingStarted, *c.started);
        if (c.completed) defaults.set(ShellKeys::onboardingCompleted, *c.completed);
        if (c.seenMain) defaults.set(ShellKeys::hasSeenMainWindow, *c.seenMain);
        EXPECT_EQ(OnboardingFlow::shouldPresent(defaults), c.due)
            << c.started.value_or(false) << c.completed.value_or(false) << c.seenMain.value_or(false);
    }
}

TEST_F(Defaults, ThePermissionsStepComesBackOnlyForAnotherIdentityOrPermissionsLostAfterBeingReady) {
    struct Case {
        bool ready;
        std::optional<std::string> identity;
        std::optional<bool> wereReady;
        bool due;
    };
    const Case cases[] = {
        {true, {}, {}, false},  // ready: never
        {true, "other", true, false},
        {false, {}, {}, true},                    // never recorded
        {false, "app.miravo.mac", false, false},  // declined before: not asked again
        {false, "app.miravo.mac", true, true},    // lost since they were ready
        {false, "another build", false, true},    // recorded for another identity
    };
    for (const auto& c : cases) {
        defaults.removeObject(ShellKeys::permissionsIdentity);
        defaults.removeObject(ShellKeys::permissionsWereReady);
        if (c.identity) defaults.set(ShellKeys::permissionsIdentity, *c.identity);
        if (c.wereReady) defaults.set(ShellKeys::permissionsWereReady, *c.wereReady);
        EXPECT_EQ(OnboardingFlow::needsPermissionsAgain(c.ready, defaults, "app.miravo.mac"), c.due)
            << c.ready << " " << c.identity.value_or("-") << " " << c.wereReady.value_or(false);
    }
}

class Flow : public Defaults {
protected:
    Flow() {
        OnboardingFlow::Hooks hooks;
        hooks.signingIdentity = [] { return std::string("app.miravo.mac"); };
        hooks.watchPermissions = [this] { note("watchPermissions"); };
        hooks.showMainWindow = [this] { note("showMainWindow"); };
        hooks.startHotkey = [this] { note("startHotkey"); };
        hooks.startMeetingWatcher = [this] { note("startMeetingWatcher"); };
        hooks.fetchSpeakerModels = [this] { note("fetchSpeakerModels"); };
        hooks.configureSummary = [this] { note("configureSummary"); };
        flow = std::make_unique<OnboardingFlow>(defaults, std::move(hooks));
    }
    void note(const std::string& call) {
        // What the flow had published when the hook ran, so orders include the flags.
        calls.push_back(call + (flow->presented() ? "+" : "-"));
    }

    std::vector<std::string> calls;
    std::unique_ptr<OnboardingFlow> flow;
};

TEST_F(Flow, ShowMarksSetupStartedWatchesThePermissionsThenPresentsOverTheMainWindow) {
    flow->show();
    EXPECT_TRUE(defaults.boolean(ShellKeys::onboardingStarted));
    EXPECT_EQ(calls, (std::vector<std::string>{"watchPermissions-", "showMainWindow+"}));
    EXPECT_TRUE(flow->presented());
    EXPECT_FALSE(flow->permissionsOnly());
}

TEST_F(Flow, ThePermissionsStepShownOnceIsNotShownAgainAtTheNextLaunchWhileStillMissing) {
    defaults.set(ShellKeys::permissionsIdentity, std::string("app.miravo.mac"));
    defaults.set(ShellKeys::permissionsWereReady, true);
    ASSERT_TRUE(OnboardingFlow::needsPermissionsAgain(false, defaults, "app.miravo.mac"));
    flow->showPermissions();
    EXPECT_TRUE(flow->permissionsOnly());
    EXPECT_EQ(calls, (std::vector<std::string>{"watchPermissions-", "showMainWindow+"}));
    EXPECT_FALSE(OnboardingFlow::needsPermissionsAgain(false, defaults, "app.miravo.mac"));
    EXPECT_FALSE(defaults.boolean(ShellKeys::onboardingStarted));  // setup itself is not touched
}

TEST_F(Flow, FinishMarksSetupDoneHidesTheSheetThenStartsHotkeyWatcherAndTheSpeakerModels) {
    flow->show();
    calls.clear();
    flow->finish();
    EXPECT_EQ(calls, (std::vector<std::string>{"startHotkey-", "startMeetingWatcher-", "fetchSpeakerModels-"}));
    EXPECT_TRUE(defaults.boolean(ShellKeys::onboardingCompleted));
    EXPECT_TRUE(defaults.boolean(ShellKeys::hasSeenMainWindow));
    EXPECT_FALSE(OnboardingFlow::shouldPresent(defaults));  // the next launch shows no assistant
}

TEST_F(Flow, LaterStartsWhatTheLaunchHeldBackAndLeavesSetupUnfinished) {
    flow->show();
    calls.clear();
    flow->later();
    EXPECT_EQ(calls, (std::vector<std::string>{"startHotkey-", "startMeetingWatcher-"}));
    EXPECT_TRUE(OnboardingFlow::shouldPresent(defaults));

    flow->showPermissions();
    calls.clear();
    flow->later();  // the permissions alone: the watcher already runs
    EXPECT_EQ(calls, (std::vector<std::string>{"startHotkey-"}));
    EXPECT_FALSE(flow->permissionsOnly());

    flow->showPermissions();
    calls.clear();
    flow->permissionsDone();
    EXPECT_EQ(calls, (std::vector<std::string>{"startHotkey-"}));
    EXPECT_FALSE(flow->presented());
}

TEST_F(Flow, SetUpSummariesFinishesSetupBeforeOpeningTheSettings) {
    flow->show();
    calls.clear();
    flow->setUpSummaries();
    EXPECT_EQ(calls, (std::vector<std::string>{"startHotkey-", "startMeetingWatcher-", "fetchSpeakerModels-",
                                               "configureSummary-"}));
    EXPECT_TRUE(defaults.boolean(ShellKeys::onboardingCompleted));
}

// The sheet over a fake models folder, dictation controller and permissions.
class Sheet : public Flow {
protected:
    Sheet() {
        PermissionsModel::Probes probes{[this] { return microphone; }, [this] { return accessibility; }, [] {}};
        PermissionsModel::Hooks hooks{[] {}, [] { return std::string("app.miravo.mac"); }, [](std::string_view) {},
                                      [](std::function<void()> job) { job(); }};
        permissions = std::make_unique<PermissionsModel>(probes, hooks, defaults, clock.monotonic(), clock.timers());
        settings = std::make_unique<LorvanCore::AppSettings>(defaults, false);
        catalogue = {whisper("ggml-tiny.bin", "Tiny", 77'700'000), whisper("ggml-base.en.bin", "Base", 148'000'000),
                     whisper("ggml-small.bin", "Small", 488'000'000)};
        catalogue[1].isMultilingual = false;
        OnboardingViewModel::Sources s;
        s.catalogue = [this] { return catalogue; };
        s.installed = [this] { return installed; };
        s.installedBytes = [this](const std::string& file) {
            const auto held = sizes.find(file);
            return held == sizes.end() ? std::int64_t{0} : held->second;
        };
        s.refreshModels = [this] { installed.insert(putByHand.begin(), putByHand.end()); };
        s.modelsFolder = [] { return std::string("/home/me/.local/share/Miravo/Models"); };
        s.openModelsFolder = [this] { requests.push_back("open models folder"); };
        s.parakeetFetchable = [this] { return parakeetFetchable; };
        s.speakerModelsFetchable = [this] { return speakersFetchable; };
        s.speakerModelsFolder = [] {
            return std::string("/home/me/.local/share/DuzudAdeve/Models/speaker-diarization");
        };
        s.speakerModelsContents = [] { return std::string("Segmentation.mlmodelc and plda-parameters.json"); };
        s.copyText = [this](const QString& text) { copied = text; };
        s.downloads = [this] { return downloads; };
        s.downloadError = [this] { return downloadError; };
        s.download = [this](const LorvanCore::SpeechModel& m) { requests.push_back("download " + m.fileName); };
        s.cancelDownload = [this](const LorvanCore::SpeechModel& m) { requests.push_back("cancel " + m.fileName); };
        s.parakeetPresent = [this] { return parakeetPresent; };
        s.parakeetFolder = [] { return std::string("/home/me/.local/share/DuzudAdeve/Models/parakeet"); };
        s.reloadModel = [this](std::function<void()> done) {
            requests.push_back("reload " + settings->dictationModelRaw());
            pendingLoad = std::move(done);
        };
        s.modelReady = [this] { return modelReady; };
        s.dictationError = [this] { return dictationError; };
        s.clearDictationError = [this] { dictationError.reset(); };
        s.triggerName = [] { return std::string("Right Ctrl"); };
        s.listening = [this] { return listening; };
        s.missingKey = [this] { return missingKey; };
        s.askLabel = [this] { return askLabel; };
        s.askDesktop = [this] { requests.push_back("ask the desktop"); };
        s.speakerModelsPresent = [this] { return speakerModels; };
        s.trayPresent = [this] { return trayHost; };
        s.localeLanguage = [this] { return localeLanguage; };
        sheet = std::make_unique<OnboardingViewModel>(*flow, *permissions, *settings, defaults, std::move(s));
    }
    ~Sheet() override {
        sheet.reset();
        permissions.reset();
    }
    static LorvanCore::SpeechModel whisper(const char* file, const char* name, std::int64_t bytes) {
        LorvanCore::SpeechModel m;
        m.fileName = file;
        m.displayName = name;
        m.approximateBytes = bytes;
        return m;
    }
    void grant(bool mic, bool access) { grant(mic ? MicrophoneState::granted : MicrophoneState::refused, access); }
    void grant(MicrophoneState mic, bool access) {
        microphone = mic;
        accessibility = access;
        permissions->refresh();
    }
    void finishLoad(bool ready, std::optional<std::string> error = std::nullopt) {
        ASSERT_TRUE(pendingLoad);
        modelReady = ready;
        dictationError = std::move(error);
        auto done = std::move(pendingLoad);
        pendingLoad = nullptr;
        done();
    }
    // Shows the permissions step: alone, or the full assistant's second step.
    void showPermissionsStep(bool permissionsOnly) {
        if (permissionsOnly) {
            flow->showPermissions();
        } else {
            flow->show();
            sheet->forward();
        }
    }
    // Shows the full assistant on the speech-model step.
    void toModelStep() {
        grant(true, true);
        flow->show();
        sheet->forward();
        sheet->forward();
        ASSERT_EQ(sheet->step(), 2);
    }

    platform::VirtualClock clock;
    MicrophoneState microphone = MicrophoneState::refused;
    bool accessibility = false;
    std::unique_ptr<PermissionsModel> permissions;
    std::unique_ptr<LorvanCore::AppSettings> settings;
    std::vector<LorvanCore::SpeechModel> catalogue;
    std::set<std::string> installed;
    std::map<std::string, OnboardingViewModel::Download> downloads;
    std::optional<std::string> downloadError;
    // The sizes of the files in the folder; a file without one reads as the catalogue's.
    std::map<std::string, std::int64_t> sizes;
    bool parakeetPresent = false;
    std::string listening;
    std::string missingKey;
    std::string askLabel;
    bool parakeetFetchable = true;
    bool speakersFetchable = true;
    // Copied into the models folder by hand: seen at the next look at the folder.
    std::set<std::string> putByHand;
    bool modelReady = false;
    std::optional<std::string> dictationError;
    bool speakerModels = false;
    bool trayHost = true;
    std::vector<std::string> requests;
    // What "Copy path" put on the clipboard.
    QString copied;
    std::string localeLanguage = "en";
    std::function<void()> pendingLoad;
    std::unique_ptr<OnboardingViewModel> sheet;
};

TEST_F(Sheet, EachStepShowsItsHeaderTitleAndNavigation) {
    grant(true, true);
    flow->show();
    struct Row {
        const char* title;
        const char* counter;
        bool later, back;
        const char* forward;
    };
    const Row rows[] = {{"Welcome to Miravo.", "1 of 4", true, false, "Continue"},
                        {"Let Miravo hear and type.", "2 of 4", true, true, "Continue"},
                        {"Choose a voice engine.", "3 of 4", true, true, "Continue"},
                        {"You're ready to begin.", "4 of 4", false, true, "Finish setup"}};
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        if (step == 3) {
            // The model step is left only once a model has loaded.
            sheet->choose("parakeet-ultra");
            sheet->useModel();
            finishLoad(true);
            sheet->forward();
        } else if (step > 0) {
            sheet->forward();
        }
        ASSERT_EQ(sheet->step(), step);
        const Row& row = rows[step];
        EXPECT_EQ(sheet->header(), "MIRAVO · SETUP");
        EXPECT_EQ(sheet->title(), row.title);
        EXPECT_EQ(sheet->counter(), row.counter);
        EXPECT_DOUBLE_EQ(sheet->progress(), (step + 1) / 4.0);
        EXPECT_EQ(sheet->showsLater(), row.later);
        EXPECT_EQ(sheet->showsBack(), row.back);
        EXPECT_EQ(sheet->forwardTitle(), row.forward);
    }
    EXPECT_EQ(sheet->keyLine(), "Hold Right Ctrl to dictate; release to insert the text.");
    missingKey = "Give “Hold to dictate (push-to-talk)” a key in System Settings › Shortcuts › Miravo.";
    EXPECT_EQ(sheet->keyLine(), "Give “Hold to dictate (push-to-talk)” a key in System Settings › Shortcuts › Miravo. "
                                "Then hold it to dictate; release to insert the text.");
    missingKey.clear();
    sheet->forward();
    EXPECT_FALSE(flow->presented());
    EXPECT_TRUE(defaults.boolean(ShellKeys::onboardingCompleted));
}

TEST_F(Sheet, ThePermissionsStepIsLeftForwardOnlyWithBothPermissions) {
    grant(true, false);
    flow->show();
    sheet->forward();
    ASSERT_EQ(sheet->step(), 1);
    EXPECT_FALSE(sheet->forwardEnabled());
    // A reader is told why the button takes no press.
    EXPECT_EQ(sheet->forwardUnavailable(), "both permissions must be allowed first");
    sheet->forward();
    EXPECT_EQ(sheet->step(), 1);
    grant(true, true);  // granted elsewhere: the step stays, its forward button wakes
    EXPECT_TRUE(sheet->forwardEnabled());
    EXPECT_EQ(sheet->forwardUnavailable(), "");
    EXPECT_EQ(sheet->step(), 1);
    sheet->back();
    EXPECT_EQ(sheet->step(), 0);
}

// A microphone nobody refuses, only not there yet (none connected, or no sound server to show one), holds
// up the step no more than any device plugged in later would; a refusal does, in both modes of the sheet.
TEST_F(Sheet, ThePermissionsStepGoesOnWithoutAMicrophoneButNotPastARefusal) {
    struct Case {
        MicrophoneState microphone;
        bool accessibility;
        bool forward;
    };
    const Case cases[] = {
        {MicrophoneState::granted, true, true},    {MicrophoneState::noDevice, true, true},
        {MicrophoneState::noServer, true, true},   {MicrophoneState::refused, true, false},
        {MicrophoneState::noDevice, false, false}, {MicrophoneState::granted, false, false},
    };
    for (bool permissionsOnly : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(permissionsOnly) + " " + std::to_string(int(c.microphone)) + " " +
                         std::to_string(c.accessibility));
            grant(c.microphone, c.accessibility);
            showPermissionsStep(permissionsOnly);
            ASSERT_EQ(sheet->step(), 1);
            EXPECT_EQ(sheet->forwardEnabled(), c.forward);
            // Only a granted microphone reads as allowed; the others keep their "Allow".
            EXPECT_EQ(permissions->microphone(), c.microphone == MicrophoneState::granted);
            flow->later();
        }
    }
}

// Nothing on the permissions step calls for what is granted or says how to get it: the microphone's
// help button and the closing caption follow the two permissions, in both modes of the sheet.
TEST_F(Sheet, ThePermissionsStepsWordsFollowWhatIsGranted) {
    const QString keyboardNeeded =
        "Push-to-talk needs an X11 session, your desktop's own way to the key (KDE's global shortcuts, sway's key "
        "bindings, Miravo's GNOME Shell extension) or, last, your user in the input group, which may read every key "
        "typed; after joining the group, log in again and reopen Miravo to resume "
        "setup. Recording this computer's audio is asked for only when you record your first online meeting.";
    const QString keyboardWatched =
        "Push-to-talk can watch the keyboard. Recording this computer's audio is asked for only when you record your "
        "first online meeting.";
    struct Case {
        bool microphone, accessibility;
        const char* help;
        const QString& note;
    };
    // The microphone's button shows only while it records (nothing grants it on request here).
    const Case cases[] = {{false, false, "How to Change", keyboardNeeded},
                          {true, false, "How to Change", keyboardNeeded},
                          {false, true, "How to Change", keyboardWatched},
                          {true, true, "How to Change", keyboardWatched}};
    for (bool permissionsOnly : {false, true}) {
        grant(false, false);
        showPermissionsStep(permissionsOnly);
        ASSERT_EQ(sheet->step(), 1);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(permissionsOnly) + std::to_string(c.microphone) +
                         std::to_string(c.accessibility));
            QSignalSpy changed(sheet.get(), &OnboardingViewModel::changed);
            grant(c.microphone, c.accessibility);
            EXPECT_EQ(sheet->microphoneHelp(), c.help);
            EXPECT_EQ(sheet->permissionsNote(), c.note);
            // The view hears of each change, as the poll makes it.
            if (c.microphone || c.accessibility) {
                EXPECT_GE(changed.count(), 1);
            }
        }
        flow->later();
    }
}

// Where the key is heard only while an X program's window is in front, the step says so and what would hear
// it everywhere; elsewhere it names what hears it.
TEST_F(Sheet, ThePermissionsStepSaysWhatHearsTheKey) {
    grant(true, true);
    showPermissionsStep(false);
    const auto meeting =
        QStringLiteral("Recording this computer's audio is asked for only when you record your first online meeting.");
    const auto xWayland = platform::keyListening(platform::KeySource::xInput, true);
    LorvanInject::HotkeyMonitor::KeyInForce key;
    key.source = platform::KeySource::xInput;
    listening = LorvanApp::PushToTalkKeyTexts::listening(key, true, "sway");
    EXPECT_EQ(sheet->permissionsNote(), QStringLiteral("Push-to-talk listens through X input (XWayland). ") +
                                            QString::fromStdString(xWayland.advice) + " " + meeting);
    key.source = platform::KeySource::evdev;
    listening = LorvanApp::PushToTalkKeyTexts::listening(key, true, "sway");
    EXPECT_EQ(
        sheet->permissionsNote(),
        "Push-to-talk listens through the keyboards under /dev/input, which the input group may read. " + meeting);
    // Where the desktop chooses the key, the step names it.
    key = {"Meta+Space", true, false, platform::KeySource::globalShortcuts, ""};
    listening = LorvanApp::PushToTalkKeyTexts::listening(key, true, "KDE");
    EXPECT_EQ(sheet->permissionsNote(),
              "Push-to-talk listens through your desktop's shortcuts: the key is Meta+Space, which the desktop gives "
              "“Hold to dictate (push-to-talk)”. Change it in System Settings › Shortcuts › Miravo. " +
                  meeting);
}

// GNOME with Miravo's extension installed but not switched on: the step says so, and its button switches it on.
TEST_F(Sheet, ThePermissionsStepSwitchesOnTheDesktopsRoadToTheKey) {
    grant(true, true);
    showPermissionsStep(false);
    EXPECT_EQ(sheet->keyAskLabel(), "");
    LorvanInject::HotkeyMonitor::KeyInForce key;
    key.name = "Right Alt";
    key.source = platform::KeySource::xInput;
    key.desktopRoad = platform::KeySource::shellExtension;
    key.desktopEnded = platform::shell::explanation({platform::shell::State::switchedOff, ""});
    listening = LorvanApp::PushToTalkKeyTexts::listening(key, true, "GNOME");
    askLabel = LorvanApp::PushToTalkKeyTexts::askLabel(key, true);
    sheet->refresh();
    EXPECT_TRUE(sheet->permissionsNote().startsWith("Miravo's GNOME Shell extension is switched off, so push-to-talk "
                                                    "listens through X input (XWayland)."))
        << sheet->permissionsNote().toStdString();
    EXPECT_EQ(sheet->keyAskLabel(), "Switch on Miravo's GNOME Shell extension");
    QSignalSpy changed(sheet.get(), &OnboardingViewModel::changed);
    sheet->askDesktop();
    EXPECT_EQ(requests.back(), "ask the desktop");
    EXPECT_GE(changed.count(), 1);
}

TEST_F(Sheet, ThePermissionsOnlySheetHasNoStepsToWalkAndEndsWithDone) {
    grant(false, true);
    flow->showPermissions();
    EXPECT_EQ(sheet->step(), 1);
    EXPECT_EQ(sheet->header(), "MIRAVO · PERMISSIONS");
    EXPECT_EQ(sheet->counter(), "");
    EXPECT_TRUE(sheet->title().startsWith("Allow "));
    EXPECT_FALSE(sheet->explanation().isEmpty());
    EXPECT_FALSE(sheet->explanation().contains("macOS"));
    EXPECT_DOUBLE_EQ(sheet->progress(), 0.5);
    EXPECT_FALSE(sheet->showsBack());
    EXPECT_TRUE(sheet->showsLater());
    EXPECT_EQ(sheet->forwardTitle(), "Done");
    EXPECT_FALSE(sheet->forwardEnabled());
    grant(true, true);
    calls.clear();
    sheet->forward();
    EXPECT_EQ(calls, (std::vector<std::string>{"startHotkey-"}));
    EXPECT_FALSE(flow->presented());

    // Shown again later, the full assistant starts from its welcome.
    flow->show();
    EXPECT_EQ(sheet->step(), 0);
    EXPECT_FALSE(sheet->permissionsOnly());
}

TEST_F(Sheet, AnInstalledWhisperModelLoadsWithUseThisModelAndLetsSetupGoOn) {
    installed = {"ggml-tiny.bin"};
    toModelStep();
    // The model on disk is chosen and listed first; then the downloads: Parakeet and the offered Whisper
    // files the catalogue holds, in its order ("base" is not offered for download).
    EXPECT_EQ(sheet->chosen(), "ggml-tiny.bin");
    EXPECT_EQ(sheet->modelStatus(), "button");
    EXPECT_EQ(sheet->modelButtonTitle(), "Use this model");
    EXPECT_FALSE(sheet->forwardEnabled());
    EXPECT_EQ(sheet->forwardUnavailable(), "a speech model must be loaded first");
    const auto choices = sheet->modelChoices();
    ASSERT_EQ(choices.size(), 3);
    EXPECT_EQ(choices[0].toMap()["title"], "Tiny · 77.7 MB · on this computer");
    EXPECT_EQ(choices[1].toMap()["title"], "Parakeet Ultra · 630 MB · fastest");
    EXPECT_EQ(choices[2].toMap()["id"], "ggml-small.bin");

    sheet->useModel();
    EXPECT_EQ(requests, (std::vector<std::string>{"reload ggml-tiny.bin"}));
    EXPECT_EQ(sheet->modelStatus(), "loading");
    EXPECT_FALSE(sheet->laterEnabled());
    EXPECT_FALSE(sheet->backEnabled());
    EXPECT_FALSE(sheet->forwardEnabled());
    EXPECT_FALSE(sheet->pickerEnabled());
    finishLoad(true);
    EXPECT_EQ(sheet->modelStatus(), "loaded");
    EXPECT_TRUE(sheet->forwardEnabled());
    // A new user's meeting model follows the choice too.
    EXPECT_EQ(settings->dictationModelRaw(), "ggml-tiny.bin");
    EXPECT_EQ(settings->meetingModelRaw(), "ggml-tiny.bin");

    sheet->choose("ggml-small.bin");  // another choice must be loaded again
    EXPECT_FALSE(sheet->loaded());
    EXPECT_FALSE(sheet->forwardEnabled());
    EXPECT_EQ(sheet->modelButtonTitle(), "Download model · 488 MB");
}

// Each new sheet opens on a model that is on disk, whatever its name, so setup can end without a
// download; with nothing on disk, on the catalogue's default. What is on disk is listed first.
TEST_F(Sheet, TheModelStepOpensOnAModelOnDiskElseOnTheCataloguesDefault) {
    struct Case {
        std::set<std::string> installed;
        bool parakeet;
        const char* chosen;
        const char* button;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {{}, false, "ggml-small.bin", "Download model · 488 MB", {"parakeet-ultra", "ggml-tiny.bin", "ggml-small.bin"}},
        {{"ggml-base.en.bin"},
         false,
         "ggml-base.en.bin",
         "Use this model",
         {"ggml-base.en.bin", "parakeet-ultra", "ggml-tiny.bin", "ggml-small.bin"}},
        {{"ggml-tiny.bin", "ggml-small.bin"},
         false,
         "ggml-small.bin",
         "Use this model",
         {"ggml-tiny.bin", "ggml-small.bin", "parakeet-ultra"}},
        {{"ggml-tiny.bin"},
         true,
         "parakeet-ultra",
         "Use this model",
         {"parakeet-ultra", "ggml-tiny.bin", "ggml-small.bin"}},
        // Without the default on disk, the largest file there.
        {{"ggml-tiny.bin", "ggml-base.en.bin"},
         false,
         "ggml-base.en.bin",
         "Use this model",
         {"ggml-tiny.bin", "ggml-base.en.bin", "parakeet-ultra", "ggml-small.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        installed = c.installed;
        parakeetPresent = c.parakeet;
        sheet->later();
        toModelStep();
        EXPECT_EQ(sheet->chosen(), c.chosen);
        EXPECT_EQ(sheet->modelButtonTitle(), c.button);
        std::vector<std::string> order;
        for (const auto& choice : sheet->modelChoices()) order.push_back(choice.toMap()["id"].toString().toStdString());
        EXPECT_EQ(order, c.order);
    }
}

// Parakeet stays offered, saying where its bundle must be while it is not there.
TEST_F(Sheet, ParakeetChosenWithoutItsBundleSaysWhereTheBundleGoes) {
    toModelStep();
    EXPECT_EQ(sheet->parakeetNote(), "");
    // A model that lands while the sheet is open does not move the choice.
    parakeetPresent = true;
    sheet->refresh();
    EXPECT_EQ(sheet->chosen(), "ggml-small.bin");
    parakeetPresent = false;
    sheet->refresh();
    sheet->choose("parakeet-ultra");
    EXPECT_EQ(sheet->modelButtonTitle(), "Download model · 630 MB");
    EXPECT_EQ(sheet->parakeetNote(),
              "Parakeet needs its model bundle, a folder holding model.onnx, in "
              "/home/me/.local/share/DuzudAdeve/Models/parakeet.");
    parakeetPresent = true;
    sheet->refresh();
    EXPECT_EQ(sheet->parakeetNote(), "");
}

// The English-only model a new user has on disk is used: with the language left to be detected, the
// engine would have passed it over for a multilingual file that is not there.
TEST_F(Sheet, AnEnglishOnlyModelChosenWhileTheLanguageIsDetectedSetsEnglish) {
    installed = {"ggml-base.en.bin"};
    toModelStep();
    ASSERT_EQ(settings->language(), LorvanCore::TranscriptionLanguage::automatic);
    sheet->useModel();
    EXPECT_EQ(settings->language(), LorvanCore::TranscriptionLanguage::english);
    EXPECT_EQ(settings->dictationModelRaw(), "ggml-base.en.bin");
    finishLoad(true);

    // A language the user chose is left alone.
    settings->setLanguage(LorvanCore::TranscriptionLanguage::german);
    sheet->choose("ggml-tiny.bin");
    sheet->choose("ggml-base.en.bin");
    sheet->useModel();
    EXPECT_EQ(settings->language(), LorvanCore::TranscriptionLanguage::german);
}

TEST_F(Sheet, AFailedLoadOffersTheButtonAgainWithTheControllersError) {
    installed = {"ggml-tiny.bin"};
    toModelStep();
    sheet->choose("ggml-tiny.bin");
    dictationError = "an earlier problem";
    sheet->useModel();
    EXPECT_EQ(sheet->loadError(), "");  // cleared for this load
    finishLoad(false, "The speech model could not be loaded: the file is damaged.");
    EXPECT_EQ(sheet->modelStatus(), "button");
    EXPECT_EQ(sheet->loadError(), "The speech model could not be loaded: the file is damaged.");
    EXPECT_FALSE(sheet->forwardEnabled());
}

TEST_F(Sheet, AWhisperDownloadShowsItsProgressAndLoadsOnceItLands) {
    toModelStep();
    sheet->choose("ggml-small.bin");
    sheet->useModel();
    EXPECT_EQ(requests, (std::vector<std::string>{"download ggml-small.bin"}));
    downloads["ggml-small.bin"] = {std::nullopt, 1'500'000};
    sheet->refresh();
    EXPECT_EQ(sheet->modelStatus(), "downloading");
    EXPECT_DOUBLE_EQ(sheet->downloadFraction(), -1);
    EXPECT_EQ(sheet->downloadText(), "Downloading… 1.5 MB");
    EXPECT_FALSE(sheet->forwardEnabled());
    EXPECT_FALSE(sheet->backEnabled());
    EXPECT_TRUE(sheet->laterEnabled());  // only a load holds the sheet
    sheet->cancelDownload();
    EXPECT_EQ(requests.back(), "cancel ggml-small.bin");

    downloads.clear();
    installed = {"ggml-small.bin"};
    sheet->refresh();
    EXPECT_EQ(requests.back(), "reload ggml-small.bin");
    EXPECT_EQ(sheet->modelStatus(), "loading");
}

TEST_F(Sheet, AFailedDownloadShowsTheFoldersMessageAndOffersTheDownloadAgain) {
    toModelStep();
    sheet->choose("ggml-small.bin");
    sheet->useModel();
    downloadError = "The download failed: the server answered 404.";
    sheet->refresh();
    EXPECT_EQ(sheet->downloadError(), "The download failed: the server answered 404.");
    EXPECT_EQ(sheet->modelStatus(), "button");
}

// Parakeet failed, then Whisper small: the step shows the failure of the model on screen, not both.
TEST_F(Sheet, OnlyTheFailureOfTheChoiceOnScreenIsShown) {
    toModelStep();
    sheet->choose("parakeet-ultra");
    sheet->useModel();
    finishLoad(false, "Download of Parakeet Ultra failed: no route to the hub.");
    EXPECT_EQ(sheet->loadError(), "Download of Parakeet Ultra failed: no route to the hub.");
    EXPECT_EQ(sheet->downloadError(), "");

    sheet->choose("ggml-small.bin");
    EXPECT_EQ(sheet->loadError(), "");
    sheet->useModel();
    downloadError = "Download of Small failed: no route to the hub.";
    sheet->refresh();
    EXPECT_EQ(sheet->downloadError(), "Download of Small failed: no route to the hub.");
    EXPECT_EQ(sheet->loadError(), "");
    // A failure that belongs to no choice of the step (the models pane's) is not the step's to show.
    sheet->choose("ggml-tiny.bin");
    EXPECT_EQ(sheet->downloadError(), "");
    EXPECT_EQ(sheet->loadError(), "");
    sheet->choose("parakeet-ultra");
    EXPECT_EQ(sheet->loadError(), "Download of Parakeet Ultra failed: no route to the hub.");
    EXPECT_EQ(sheet->downloadError(), "");
}

// A Whisper file copied into the folder while the step is open: the step shown again finds it, and so does
// the press of its button; neither downloads it, and a file put there by hand waits for the press to load.
TEST_F(Sheet, AModelFilePutInTheFolderIsFoundWhenTheStepShowsAgainOrAtThePress) {
    toModelStep();
    EXPECT_EQ(sheet->modelsFolderNote(),
              "A Whisper model file you already have (ggml-small.bin, say) goes into "
              "/home/me/.local/share/Miravo/Models; this step finds it as soon as it is there.");
    sheet->openModelsFolder();
    EXPECT_EQ(requests, std::vector<std::string>{"open models folder"});
    requests.clear();
    ASSERT_EQ(sheet->modelButtonTitle(), "Download model · 488 MB");
    putByHand = {"ggml-small.bin"};
    sheet->back();
    sheet->forward();
    EXPECT_EQ(sheet->modelButtonTitle(), "Use this model");
    EXPECT_EQ(sheet->modelStatus(), "button");
    EXPECT_EQ(sheet->modelChoices()[0].toMap()["title"], "Small · 488 MB · on this computer");
    EXPECT_TRUE(requests.empty());
    // A file of another size under the catalogue's name (a quantised conversion, say) is shown as it is.
    sizes["ggml-small.bin"] = 1'509'580;
    sheet->refresh();
    EXPECT_EQ(sheet->modelChoices()[0].toMap()["title"], "Small · 1.5 MB · on this computer");
    EXPECT_EQ(sheet->modelButtonTitle(), "Use this model");
    sizes.clear();

    sheet->later();
    installed.clear();
    putByHand.clear();
    toModelStep();
    ASSERT_EQ(sheet->modelButtonTitle(), "Download model · 488 MB");
    putByHand = {"ggml-small.bin"};
    sheet->useModel();
    EXPECT_EQ(requests, std::vector<std::string>{"reload ggml-small.bin"});
}

// Offline, a Whisper file copied in while the step shows a model that is not here: the step takes the file
// that arrived (the largest of those that arrived together) and offers "Use this model" for it, downloading
// nothing and loading nothing until the press. A choice that is on disk, or being fetched, stays.
TEST_F(Sheet, AFileCopiedInWhileTheChoiceIsNotHereBecomesTheChoice) {
    catalogue.push_back(whisper("ggml-tiny-test.bin", "tiny-test", 1'500'000));
    catalogue.push_back(whisper("ggml-medium.bin", "Medium", 1'530'000'000));
    toModelStep();
    ASSERT_EQ(sheet->chosen(), "ggml-small.bin");
    ASSERT_EQ(sheet->modelButtonTitle(), "Download model · 488 MB");
    installed = {"ggml-tiny-test.bin"};
    sheet->refresh();
    EXPECT_EQ(sheet->chosen(), "ggml-tiny-test.bin");
    EXPECT_EQ(sheet->modelStatus(), "button");
    EXPECT_EQ(sheet->modelButtonTitle(), "Use this model");
    EXPECT_TRUE(requests.empty());
    sheet->useModel();
    EXPECT_EQ(requests, std::vector<std::string>{"reload ggml-tiny-test.bin"});
    finishLoad(true);
    EXPECT_TRUE(sheet->loaded());

    // Now on disk, the choice is kept when another file comes.
    installed.insert("ggml-medium.bin");
    sheet->refresh();
    EXPECT_EQ(sheet->chosen(), "ggml-tiny-test.bin");
    EXPECT_TRUE(sheet->loaded());

    // A new sheet on Parakeet, which needs its bundle: two files arrive at once, the larger is taken.
    sheet->later();
    installed.clear();
    parakeetFetchable = false;
    toModelStep();
    sheet->choose("parakeet-ultra");
    installed = {"ggml-tiny.bin", "ggml-medium.bin"};
    sheet->refresh();
    EXPECT_EQ(sheet->chosen(), "ggml-medium.bin");

    // A download under way keeps its choice.
    sheet->later();
    installed.clear();
    parakeetFetchable = true;
    toModelStep();
    sheet->useModel();
    downloads["ggml-small.bin"] = {0.5, 244'000'000};
    installed = {"ggml-tiny.bin"};
    sheet->refresh();
    EXPECT_EQ(sheet->chosen(), "ggml-small.bin");
    EXPECT_EQ(sheet->modelStatus(), "downloading");
}

// The download failed offline; the same file then copied in by hand is loaded, and the failure goes with it:
// success and failure are never shown side by side.
TEST_F(Sheet, AFailedDownloadsLineGoesOnceItsModelIsOnDisk) {
    toModelStep();
    sheet->choose("ggml-tiny.bin");
    sheet->useModel();
    downloadError = "Download of Tiny failed: Couldn't resolve host name.";
    sheet->refresh();
    ASSERT_EQ(sheet->downloadError(), "Download of Tiny failed: Couldn't resolve host name.");
    installed = {"ggml-tiny.bin"};
    sheet->refresh();
    EXPECT_EQ(sheet->downloadError(), "");
    EXPECT_EQ(requests.back(), "reload ggml-tiny.bin");
    finishLoad(true);
    EXPECT_EQ(sheet->modelStatus(), "loaded");
    EXPECT_EQ(sheet->downloadError(), "");
}

// The spoken language keeps its three cases and its default, "Automatic"; the model step says what that
// covers and, for an English or a German locale, offers that language alone in one press; for another
// locale it offers neither.
TEST_F(Sheet, TheModelStepSaysWhatAutomaticCoversAndOffersTheLocalesOwn) {
    struct Case {
        const char* locale;
        const char* offer;
        LorvanCore::TranscriptionLanguage after;
    };
    for (const auto& c : {Case{"fr", "", LorvanCore::TranscriptionLanguage::automatic},
                          Case{"en", "Dictate in English only", LorvanCore::TranscriptionLanguage::english},
                          Case{"de", "Dictate in German only", LorvanCore::TranscriptionLanguage::german}}) {
        SCOPED_TRACE(c.locale);
        settings->setLanguage(LorvanCore::TranscriptionLanguage::automatic);
        localeLanguage = c.locale;
        EXPECT_EQ(sheet->languageNote().toStdString(),
                  "The spoken language is Automatic: Miravo listens for German and English and tells them apart as "
                  "you speak. Settings › General changes it.");
        EXPECT_EQ(sheet->languageOffer().toStdString(), c.offer);
        QSignalSpy changed(sheet.get(), &OnboardingViewModel::changed);
        sheet->useLocaleLanguage();
        EXPECT_EQ(settings->language(), c.after);
        EXPECT_EQ(changed.count(), c.offer[0] ? 1 : 0);
        EXPECT_EQ(sheet->languageOffer(), "");
    }
    EXPECT_EQ(sheet->languageNote().toStdString(), "Miravo listens for German only. Settings › General changes it.");
}

// Without a mirror the hub's Parakeet cannot run here: it stays listed, is not called the fastest, offers no
// download and says where its converted bundle goes; the ready step promises no background download.
TEST_F(Sheet, WithoutAMirrorParakeetIsListedButNotOfferedForDownload) {
    parakeetFetchable = false;
    speakersFetchable = false;
    toModelStep();
    EXPECT_FALSE(sheet->modelIntro().contains("fastest")) << sheet->modelIntro().toStdString();
    const auto choices = sheet->modelChoices();
    ASSERT_FALSE(choices.isEmpty());
    EXPECT_EQ(choices[0].toMap()["title"], "Parakeet Ultra · needs its converted bundle");
    sheet->choose("parakeet-ultra");
    EXPECT_EQ(sheet->modelStatus(), "");
    const QString manual = QString::fromStdString(LorvanCore::AppBundle::modelsManual());
    EXPECT_EQ(sheet->parakeetNote(),
              "The hub publishes Parakeet compiled for another platform, which Miravo cannot read here. It runs from "
              "its converted bundle, folders holding model.onnx, in /home/me/.local/share/DuzudAdeve/Models/parakeet "
              "(" + manual + ").");
    sheet->useModel();
    EXPECT_TRUE(requests.empty());
    // The folder and what goes in it are said in the window, with where to read more.
    EXPECT_EQ(sheet->speakerModelNote(),
              "Meetings tell speakers apart by the sound of their voices. The finer speaker separation runs once its "
              "converted bundle is in /home/me/.local/share/DuzudAdeve/Models/speaker-diarization: Segmentation."
              "mlmodelc and plda-parameters.json (" + manual + "); nothing is downloaded.");
    sheet->copySpeakerModelsFolder();
    EXPECT_EQ(copied, "/home/me/.local/share/DuzudAdeve/Models/speaker-diarization");
    EXPECT_EQ(sheet->copiedFolder(), "speakers");

    // The converted bundle in its folder: Parakeet is used as it is.
    parakeetPresent = true;
    sheet->back();
    sheet->forward();
    EXPECT_EQ(sheet->modelButtonTitle(), "Use this model");
    EXPECT_TRUE(sheet->modelIntro().contains("fastest"));
    sheet->useModel();
    EXPECT_EQ(requests, std::vector<std::string>{"reload parakeet-ultra"});
}

TEST_F(Sheet, SomeoneWhoUsedTheMainWindowKeepsTheirMeetingModel) {
    defaults.set(ShellKeys::hasSeenMainWindow, true);
    settings->setMeetingModelRaw("ggml-small.bin");
    parakeetPresent = true;
    toModelStep();
    EXPECT_EQ(sheet->modelButtonTitle(), "Use this model");
    sheet->useModel();
    EXPECT_EQ(requests, (std::vector<std::string>{"reload parakeet-ultra"}));
    EXPECT_EQ(settings->meetingModelRaw(), "ggml-small.bin");
}

// Where Miravo stays once its window closes is said of the desktop it runs on.
TEST_F(Sheet, TheReadyStepSaysWhereMiravoStaysOnThisDesktop) {
    EXPECT_EQ(sheet->readyShortcut(),
              "You can change the shortcut in Settings → Dictation. Miravo stays available in the tray.");
    trayHost = false;
    EXPECT_EQ(sheet->readyShortcut(),
              "You can change the shortcut in Settings → Dictation. This desktop shows no tray, so Miravo stays in "
              "the taskbar; closing its window quits it.");
}

TEST_F(Sheet, TheReadyStepMentionsTheSpeakerModelsOnlyWhileTheyAreMissing) {
    EXPECT_TRUE(sheet->showsSpeakerModelNote());
    speakerModels = true;
    sheet->refresh();
    EXPECT_FALSE(sheet->showsSpeakerModelNote());
}

}  // namespace
