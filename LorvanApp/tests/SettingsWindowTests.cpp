/*
 * Checks which host calls the settings window makes when it is shown, then drives the models
 * behind its pages without drawing any window. The SettingsRoot fixture builds one AppSettings
 * over a scratch store and stacks the view model, the permissions, dictation, help and meetings
 * models, and the sidebar's root model on top of it. Calls that would leave those models, such as
 * opening a link or moving the hotkey, end in lambdas that append to the fixture's lists and
 * counters. A test therefore sets a fixture field or a setting, calls a model, and compares the
 * stored setting, the text shown and the recorded calls. The lambdas read the fields at the moment
 * of the call, so a field changed in the middle of a test counts from the next call on.
 */
#include <gtest/gtest.h>
#include <map>

#include <QSignalSpy>
#include <QUrlQuery>
#include <functional>

#include <fstream>
#include <iterator>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LorvanApp/Controllers/Shell/SettingsWindow.h"
#include "LorvanApp/ViewModels/Settings/HelpPaneModel.h"
#include "LorvanApp/ViewModels/Settings/SettingsFormModel.h"
#include "LorvanApp/ViewModels/Settings/SettingsRootModel.h"
#include "LorvanCore/Services/AppIdentity.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"

// The settings window's one-window rule over a recording host, and its sidebar's search and headings.

namespace {

using LorvanApp::SettingsRootModel;
using LorvanApp::SettingsWindow;
using LorvanCore::SettingsCategory;

// Stands in for the real window: each request becomes a line of text with the category's id, so a
// whole exchange, order included, compares as one vector.
class RecordingHost : public LorvanApp::SettingsWindowHost {
public:
    // What the rule is told about the window. Building sets it here, and a test clears it by hand
    // to play the user closing the window.
    bool visible = false;
    std::vector<std::string> calls;

    bool settingsWindowVisible() override { return visible; }
    void buildSettingsWindow(SettingsCategory c) override {
        calls.push_back("build " + LorvanCore::SettingsCategories::id(c));
        // Without this the next show would find no window and build a second one, and the steps
        // that expect only "forward" would fail.
        visible = true;
    }
    // Leaves the visibility alone, since replacing the root happens inside a window that is
    // already up.
    void replaceSettingsRoot(SettingsCategory c) override {
        calls.push_back("replace " + LorvanCore::SettingsCategories::id(c));
    }
    void bringSettingsWindowForward() override { calls.push_back("forward"); }
};

// The steps share one host, so each starts from the window the previous one left. Step 1 finds
// nothing visible and builds; step 3 finds a window and replaces its root with Models; step 4 asks
// for General and gets only "forward", so Models stays. Reordering the steps changes what is
// expected of them.
TEST(SettingsWindowRule, GeneralKeepsAVisibleWindowAsItIsAndAnotherCategoryReplacesItsRoot) {
    RecordingHost host;
    struct Step {
        bool closeFirst;
        SettingsCategory category;
        std::vector<std::string> calls;
    };
    const Step steps[] = {
        {false, SettingsCategory::general, {"build general", "forward"}},  // Ctrl+, on a closed window
        {false, SettingsCategory::general, {"forward"}},                   // Ctrl+, again: nothing changes
        {false, SettingsCategory::models, {"replace models", "forward"}},  // the assistant's summaries
        {false, SettingsCategory::general, {"forward"}},                   // the sidebar's gear keeps Models
        {true, SettingsCategory::help, {"build help", "forward"}},         // the tray's help after closing
    };
    for (const auto& step : steps) {
        if (step.closeFirst) host.visible = false;
        // Drops the calls of earlier steps but not the visibility, so each comparison covers
        // exactly one show.
        host.calls.clear();
        SettingsWindow::show(host, step.category);
        EXPECT_EQ(host.calls, step.calls) << LorvanCore::SettingsCategories::id(step.category);
    }
}

// The full stack of settings models over a scratch store, with every outside effect recorded.
// Tests may also build a second root, help pane or form over the same models when they need other
// commands or facts.
class SettingsRoot : public ::testing::Test {
protected:
    // Builds from the bottom up, because each constructor takes references to the objects made
    // before it: settings first, root last.
    SettingsRoot() {
        settings = std::make_unique<LorvanCore::AppSettings>(defaults, false);
        model = std::make_unique<LorvanApp::SettingsViewModel>(*settings);
        // Both probes report access as granted, and the last hook runs its job inline instead of
        // on another thread, so work handed to it is finished when the call returns. The virtual
        // clock supplies the time and the timers, and no test here moves it.
        permissions = std::make_unique<LorvanApp::PermissionsModel>(
            LorvanApp::PermissionsModel::Probes{[] { return LorvanApp::PermissionsModel::MicrophoneState::granted; },
                                                [] { return true; }, [] {}},
            LorvanApp::PermissionsModel::Hooks{[] {}, [] { return std::string(); }, [](std::string_view) {},
                                               [](std::function<void()> job) { job(); }},
            defaults, clock.monotonic(), clock.timers());
        LorvanApp::DictationSettingsModel::Sources sources;
        // Three keys, while the listener starts out hearing only the first two. With no reason
        // recorded either, "fn" is left out of the picker until a test changes one of those
        // fields.
        sources.keys = {{"rightOption", "Alt", "Right Alt"}, {"rightControl", "Ctrl", "Right Ctrl"}, {"fn", "Fn", "Fn"}};
        // An empty string means there is no reason against the key; only a key entered in the map
        // yields a text.
        sources.unheard = [this](const std::string& raw) { return unheard.contains(raw) ? unheard.at(raw) : ""; };
        sources.microphones = [this] {
            // Counting here, in the source itself, shows when the devices are really read, as
            // opposed to when the list already read is asked for again.
            ++microphoneReads;
            return microphones;
        };
        // Only records. A test that finds the new key in the settings afterwards has therefore
        // proved that the dictation model stored it.
        sources.setTrigger = [this](const std::string& raw) { calls.push_back("setTrigger " + raw); };
        // Writes down the model name as stored at the time of the call, so the record also shows
        // which model a reload would pick up.
        sources.reloadModel = [this] { calls.push_back("reload " + settings->dictationModelRaw()); };
        sources.applyRetention = [this](std::int64_t hours) { calls.push_back("retention " + std::to_string(hours)); };
        sources.lastDetectedLanguage = [this] { return lastLanguage; };
        sources.activeMicrophone = [this] { return activeMicrophone; };
        sources.hears = [this](const std::string& raw) { return heard.count(raw) > 0; };
        sources.listening = [this] { return listening; };
        sources.askLabel = [this] { return askLabel; };
        sources.askDesktop = [this] { calls.push_back("ask the desktop"); };
        dictation = std::make_unique<LorvanApp::DictationSettingsModel>(*settings, *model, std::move(sources));
        // The hooks keep each outcome callback instead of answering it. A test can then look at
        // the pane while the desktop has not replied, and choose later whether the link was taken.
        help = std::make_unique<LorvanApp::HelpPaneModel>(
            *settings, *permissions, LorvanApp::SupportFacts{"1.4.2", "77", "Debian GNU/Linux 12 (bookworm)", ""},
            LorvanApp::HelpPaneModel::Hooks{[this](const QUrl& link, LorvanApp::HelpPaneModel::Outcome outcome) {
                                                links.push_back(link);
                                                outcomes.push_back(std::move(outcome));
                                            },
                                            [this](LorvanApp::HelpPaneModel::Outcome outcome) {
                                                ++logReveals;
                                                outcomes.push_back(std::move(outcome));
                                            },
                                            [this](const std::string& line) { logged.push_back(line); },
                                            [] { return std::string("/home/me/.local/state/Miravo"); }});
        meetings = std::make_unique<LorvanApp::MeetingSettingsModel>(
            *settings, *model,
            LorvanApp::MeetingSettingsModel::Hooks{[this] { calls.push_back("startWatching"); },
                                                   [this] { calls.push_back("stopWatching"); },
                                                   {},
                                                   [this] { calls.push_back("chooseObsidianFolder"); }});
        // Only the setup command is filled in. Commands left empty stand for a shell that lacks
        // the feature, which the usage count test relies on.
        root = std::make_unique<SettingsRootModel>(*model, *permissions, *dictation, *help, *meetings,
                                                   SettingsRootModel::Commands{[this] { ++setups; }, {}});
    }
    // The ids the sidebar shows under each group label, groups joined by "|".
    std::string listed() const {
        // The model reports matches as a flat list of ids, while the sidebar itself is fixed.
        // Walking the sidebar and keeping the ids found gives the visible rows in sidebar order.
        const QStringList found = root->found();
        std::string out;
        bool firstGroup = true;
        for (const auto& group : SettingsRootModel::sidebar()) {
            // The separator is written for a group even when none of its rows match. A search for
            // "s3" thus gives "|storage|": an empty first group, one row, an empty last group.
            if (!firstGroup) out += "|";
            firstGroup = false;
            bool firstRow = true;
            for (const auto& row : group.toMap()["rows"].toList()) {
                const QString id = row.toMap()["id"].toString();
                if (!found.contains(id)) continue;
                if (!firstRow) out += " ";
                firstRow = false;
                out += id.toStdString();
            }
        }
        return out;
    }

    // The order of these members matters. The store's initializer needs the folder's path, and as
    // members are destroyed in reverse, the root goes before the models it was built from, and
    // those before the settings and the store.
    platform::testing::ScratchFolder folder{"settings-root"};
    platform::UserDefaults defaults{"app.miravo.tests", folder.path()};
    platform::VirtualClock clock;
    std::unique_ptr<LorvanCore::AppSettings> settings;
    std::unique_ptr<LorvanApp::SettingsViewModel> model;
    std::unique_ptr<LorvanApp::PermissionsModel> permissions;
    std::unique_ptr<LorvanApp::DictationSettingsModel> dictation;
    std::unique_ptr<LorvanApp::HelpPaneModel> help;
    std::unique_ptr<LorvanApp::MeetingSettingsModel> meetings;
    std::unique_ptr<SettingsRootModel> root;
    std::vector<QUrl> links;
    int logReveals = 0;
    std::vector<LorvanApp::HelpPaneModel::Outcome> outcomes;
    std::vector<std::string> logged;
    int setups = 0;
    // Calls to the microphone source since the fixture was built. Tests compare exact values, so
    // an extra read fails just as a missing one does.
    int microphoneReads = 0;
    std::map<std::string, std::string> unheard;
    std::vector<LorvanApp::DictationSettingsModel::Microphone> microphones;
    std::vector<std::string> calls;
    // Empty until a test fills it, which stands for no dictation so far; the pane then shows no
    // line about it.
    std::optional<std::string> lastLanguage;
    std::optional<std::string> activeMicrophone;
    // What the key listener in force hears, and what the pane says of it.
    std::set<std::string> heard{"rightOption", "rightControl"};
    std::string listening;
    std::string askLabel;
};

// Pins three rules of the search: spaces around the query are ignored, upper and lower case are
// equal, and a blank query lists everything without announcing a count. The words also reach
// beyond the titles: "sprache" finds General, and "mic" finds both Dictation and Permissions.
TEST_F(SettingsRoot, TheSearchFiltersTheSidebarByTitleAndKeywordsAndKeepsEveryGroupLabel) {
    struct Case {
        const char* query;
        const char* listed;
        const char* result;  // what a reader typing the search is told
    };
    const Case cases[] = {
        {"", "general dictation meetings|models permissions storage|help", ""},
        {"   ", "general dictation meetings|models permissions storage|help", ""},
        {"mic", "dictation|permissions|", "2 categories found."},
        {" MIC ", "dictation|permissions|", "2 categories found."},
        {"s3", "|storage|", "1 category found."},
        {"sprache", "general||", "1 category found."},
        {"modell", "|models|", "1 category found."},
        {"xylophone", "||", "No category matches “xylophone”."},
    };
    // Storage is hidden by most of the queries below, so a search that moved the selection to a
    // visible row would be caught.
    root->setCategory("storage");
    for (const auto& c : cases) {
        // The expected texts hold curly quotes, so both query and result are converted explicitly
        // from UTF-8.
        root->setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(listed(), c.listed) << '"' << c.query << '"';
        EXPECT_EQ(root->searchResult(), QString::fromUtf8(c.result)) << '"' << c.query << '"';
        EXPECT_EQ(root->category(), "storage");  // the detail stays on its category
    }
    const auto labels = SettingsRootModel::sidebar();
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[0].toMap()["label"], "Settings");
    EXPECT_EQ(labels[1].toMap()["label"], "Engine");
    EXPECT_EQ(labels[2].toMap()["label"], "Miravo");
}

// Choosing a category and replacing the root differ: replacing also empties the search and raises
// the generation by one, which lets a view tell a fresh start from a plain change of page.
TEST_F(SettingsRoot, ReplacingStartsAfreshOnTheCategoryWithAnEmptySearch) {
    root->setQuery("mic");
    root->setCategory("dictation");
    const int before = root->generation();
    // The search and the category are both set beforehand, so the checks after this show a real
    // reset and not the initial state.
    root->replace(SettingsCategory::models);
    EXPECT_EQ(root->category(), "models");
    EXPECT_EQ(root->query(), "");
    EXPECT_EQ(root->generation(), before + 1);
    EXPECT_EQ(root->title(), "Models");
    EXPECT_EQ(root->subtitle(), "The engines behind your words, all in one place.");
    root->setCategory("permissions");
    EXPECT_EQ(root->subtitle(), "Manage the access Miravo needs to work across your desktop.");
    // An unknown id is ignored and the last valid category stays. It neither empties the selection
    // nor falls back to General.
    root->setCategory("no such category");
    EXPECT_EQ(root->category(), "permissions");
}

// A switch for a count that is never sent misleads either way: it stands only where a reporter sends
// the count, which without an updater, as here, none does.
TEST_F(SettingsRoot, TheUsageCountsSwitchStandsOnlyWhereAReporterSendsIt) {
    // The fixture's root has no fourth command, and a missing command counts as no.
    EXPECT_FALSE(root->showsUsageCount());
    for (const bool sends : {false, true}) {
        // A separate root for each answer, over the same models, because the commands are handed
        // over at construction.
        SettingsRootModel general(*model, *permissions, *dictation, *help, *meetings,
                                  SettingsRootModel::Commands{{}, {}, {}, [sends] { return sends; }});
        EXPECT_EQ(general.showsUsageCount(), sends);
    }
}

// The texts are searched case-sensitively, so the words are matched exactly as written, and the
// "linux" asked for below must appear in lower case.
TEST_F(SettingsRoot, TheGeneralPaneSpeaksOfTheTaskbarTrayAndThisComputer) {
    const auto texts = SettingsRootModel::texts();
    for (const char* key : {"hideDock", "hideDockDetail", "countsAsActiveUser", "countsAsActiveUserDetail"}) {
        const QString text = texts[key].toString();
        EXPECT_FALSE(text.contains("Mac") || text.contains("Dock") || text.contains("menu bar")) << key;
    }
    EXPECT_TRUE(texts["countsAsActiveUserDetail"].toString().contains("linux"));
    root->openSetup();
    EXPECT_EQ(setups, 1);

    // What closing the windows leaves follows the desktop: the tray item, or without a tray nothing, and
    // then no switch is offered, since closing the window quits whatever it says.
    for (const bool tray : {true, false}) {
        // Only the third command is given, the one that reports a tray. The offer of the switch
        // and the sentence below it must both follow that one answer, so they cannot contradict
        // each other.
        SettingsRootModel general(*model, *permissions, *dictation, *help, *meetings,
                                  SettingsRootModel::Commands{{}, {}, [tray] { return tray; }});
        EXPECT_EQ(general.hideDockOffered(), tray);
        EXPECT_EQ(general.hideDockDetail(),
                  tray ? "Miravo stays in the tray. Opening a window shows it in the taskbar again."
                       : "This desktop shows no tray, so Miravo stays in the taskbar; closing its window quits it.");
    }
}

// The list holds the devices of the last read, and showing the page is what triggers a read. Both
// ways of getting there count: choosing the category gives read 1, replacing the root gives read
// 2, and the visit to General in between adds none.
TEST_F(SettingsRoot, TheDictationPageReadsTheMicrophonesAfreshEachTimeItIsShown) {
    microphones = {{"alsa_input.test", "Miravo test microphone", true}};
    root->setCategory("dictation");
    EXPECT_EQ(microphoneReads, 1);
    // One device gives two rows, because row 0 is the system default; the device itself is
    // therefore at index 1.
    ASSERT_EQ(dictation->microphones().size(), 2);
    EXPECT_EQ(dictation->microphones()[1].toMap()["title"], "Miravo test microphone");
    root->setCategory("general");
    microphones.push_back({"alsa_input.new", "Plugged in later", false});
    root->replace(SettingsCategory::dictation);
    EXPECT_EQ(microphoneReads, 2);
    EXPECT_EQ(dictation->microphones().size(), 3);
}

// The tabbed form over the same models as the window's pages: a new form is on Dictation whatever the
// last one showed, and only its coming on screen reads the sound server's devices.
TEST_F(SettingsRoot, TheStandAloneFormStartsOnDictationAndReadsTheMicrophonesEachTimeItComesOnScreen) {
    using LorvanApp::SettingsFormModel;
    // Returns the settings file's whole text, so two calls compare everything stored at once. A
    // file that does not exist yet reads as an empty string.
    const auto document = [this] {
        defaults.synchronize();  // the store writes on a background queue
        std::ifstream in(defaults.documentPath());
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    {
        // This form lives only inside the block. The one built after it has to start on Dictation
        // although this one ended on Permissions.
        SettingsFormModel form(*dictation, *meetings, *permissions);
        EXPECT_EQ(form.tab(), "dictation");
        std::vector<std::pair<QString, QString>> tabs;
        for (const auto& tab : SettingsFormModel::tabs())
            tabs.push_back({tab.toMap()["id"].toString(), tab.toMap()["title"].toString()});
        EXPECT_EQ(tabs, (std::vector<std::pair<QString, QString>>{
                            {"dictation", "Dictation"}, {"meetings", "Meetings"}, {"permissions", "Permissions"}}));
        EXPECT_EQ(SettingsFormModel::texts()["title"], "Settings");
        EXPECT_EQ(SettingsFormModel::texts()["permissionsCaption"],
                  "Models, the endpoint and the formatting prompt are on the Models screen.");
        // Building the form and asking for its tabs and texts must not touch the sound devices.
        EXPECT_EQ(microphoneReads, 0);

        microphones = {{"alsa_input.test", "Miravo test microphone", true}};
        form.shown();
        EXPECT_EQ(microphoneReads, 1);
        ASSERT_EQ(dictation->microphones().size(), 2);
        EXPECT_EQ(dictation->microphones()[1].toMap()["title"], "Miravo test microphone");

        int changes = 0;
        QObject::connect(&form, &SettingsFormModel::tabChanged, [&changes] { ++changes; });
        const std::string stored = document();
        // Starting from "dictation", only the first "meetings" and the final "permissions" take
        // effect. "storage" is a sidebar category but no tab, the empty id is unknown, "Meetings"
        // fails on its capital letter, and the second "meetings" is already shown. That makes the
        // two changes expected below.
        for (const char* tab : {"meetings", "storage", "", "Meetings", "meetings", "permissions"}) form.setTab(tab);
        EXPECT_EQ(form.tab(), "permissions");
        EXPECT_EQ(changes, 2);          // unknown tabs and the tab already shown change nothing
        EXPECT_EQ(document(), stored);  // the tab is the form's own, never a setting
        // Switching tabs reads nothing; the next time on screen does, with a device plugged in since.
        EXPECT_EQ(microphoneReads, 1);
        microphones.push_back({"alsa_input.new", "Plugged in later", false});
        form.shown();
        EXPECT_EQ(microphoneReads, 2);
        EXPECT_EQ(dictation->microphones().size(), 3);
    }
    SettingsFormModel again(*dictation, *meetings, *permissions);
    EXPECT_EQ(again.tab(), "dictation");
}

// The default row names a device only if one is flagged as default: with "Built-in" flagged it
// reads "System default (Built-in)", otherwise just "System default". The warning needs a stored
// id that is not among the devices, so an empty id never warns, while "gone" does even with no
// devices at all.
TEST_F(SettingsRoot, TheMicrophoneMenuNamesTheDefaultAndWarnsOfAStoredDeviceThatIsGone) {
    using Mic = LorvanApp::DictationSettingsModel::Microphone;
    struct Case {
        std::vector<Mic> devices;
        const char* stored;
        const char* defaultLabel;
        const char* title;
        bool warns;
    };
    const Case cases[] = {
        {{}, "", "System default", "System default", false},
        {{{"a", "USB Mic", false}, {"b", "Built-in", true}},
         "",
         "System default (Built-in)",
         "System default (Built-in)",
         false},
        {{{"a", "USB Mic", false}}, "a", "System default", "USB Mic", false},
        {{{"a", "USB Mic", false}}, "gone", "System default", "System default", true},
        {{}, "gone", "System default", "System default", true},
    };
    for (const auto& c : cases) {
        microphones = c.devices;
        settings->setMicrophoneUID(c.stored);
        // Devices and stored id must be in place before this call, since it is the read that the
        // checks below see.
        dictation->refreshMicrophones();
        SCOPED_TRACE(c.stored);
        // One row more than there are devices, for the system default, which is there even when no
        // device is.
        EXPECT_EQ(dictation->microphones().size(), qsizetype(c.devices.size() + 1));
        EXPECT_EQ(dictation->microphones()[0].toMap()["title"], c.defaultLabel);
        // For a stored device that is gone, the title falls back to the default row, and the
        // warning is what tells the user why.
        EXPECT_EQ(dictation->microphoneTitle(), c.title);
        EXPECT_EQ(!dictation->microphoneWarning().isEmpty(), c.warns);
        EXPECT_EQ(settings->microphoneUID(), c.stored);  // a missing device is not forgotten
    }
    // Empty while no recording has named a device; from then on the line carries the name the
    // source returns.
    EXPECT_EQ(dictation->lastMicrophone(), "");
    activeMicrophone = "USB Mic";
    EXPECT_EQ(dictation->lastMicrophone(), "Last recording used: USB Mic");
}

// One number is titled by two rules, as hours of retention and as seconds of silence. Zero means
// no limit in both. Retention turns to days at 168, which is 7 × 24, yet 24 and 48 stay in hours,
// and 1 takes the singular.
TEST_F(SettingsRoot, ChoicesOutsideTheMenusAreTitledByTheSameRules) {
    struct Case {
        std::int64_t value;
        const char* retention;
        const char* handsFree;
    };
    const Case cases[] = {{0, "Forever", "Never"},
                          {1, "1 hour", "After 1 s of silence"},
                          {24, "24 hours", "After 24 s of silence"},
                          {48, "48 hours", "After 48 s of silence"},
                          {168, "7 days", "After 168 s of silence"},
                          {45, "45 hours", "After 45 s of silence"}};
    for (const auto& c : cases) {
        EXPECT_EQ(LorvanApp::DictationSettingsModel::retentionTitle(c.value), c.retention);
        EXPECT_EQ(LorvanApp::DictationSettingsModel::handsFreeStopTitle(c.value), c.handsFree);
    }
    // A value this far beyond the table must still be shown as it is, neither clamped nor replaced
    // by a menu entry.
    settings->setHandsFreeSilenceStopSeconds(1200);
    EXPECT_EQ(dictation->handsFreeTitle(), "After 1200 s of silence");
}

// The picker offers only the keys the listener in force hears, and none where the desktop's settings choose
// the key; what the pane says of the key and its button follow the listener without a new pane.
TEST_F(SettingsRoot, ThePickerOffersWhatTheListenerInForceHears) {
    // Asks the model for its keys anew on every call, so the same lambda shows the picker before
    // and after the listener changes.
    const auto ids = [this] {
        std::vector<std::string> out;
        for (const auto& key : dictation->keys()) out.push_back(key.toMap()["id"].toString().toStdString());
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<std::string>{"rightOption", "rightControl"}));
    heard = {"rightControl"};
    EXPECT_EQ(ids(), std::vector<std::string>{"rightControl"});
    // The refusal must come from the model itself: a choice can arrive after the listener has
    // stopped hearing the key, and nothing may be handed on then.
    dictation->chooseKey("rightOption");
    EXPECT_TRUE(calls.empty()) << "a key the listener does not hear is not taken";

    heard.clear();
    listening = "Push-to-talk listens through your desktop's shortcuts: the key is Pause.";
    askLabel = "Choose the key in the desktop's settings";
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(dictation->listeningCaption().toStdString(), listening);
    EXPECT_EQ(dictation->askLabel().toStdString(), askLabel);
    // Attached just before the press, so the single signal counted is the one askDesktop sends; it
    // tells the pane to read its caption and button again.
    QSignalSpy changed(dictation.get(), &LorvanApp::DictationSettingsModel::changed);
    dictation->askDesktop();
    EXPECT_EQ(calls, std::vector<std::string>{"ask the desktop"});
    EXPECT_EQ(changed.count(), 1);
}

// The calls are compared at the end as one list, so their order and number are fixed too. Values
// written straight to the settings, the 24 hours and the model name, leave no entry; only choices
// made through the dictation model do.
TEST_F(SettingsRoot, EachDictationChoiceStoresItsSettingAndDoesItsOneSideEffect) {
    dictation->chooseKey("rightControl");
    dictation->chooseKey("rightControl");  // the key already chosen moves the hotkey again
    dictation->chooseKey("leftShift");     // not offered: nothing
    EXPECT_EQ(settings->hotkeyTriggerRaw(), "rightControl");
    EXPECT_EQ(dictation->key(), "rightControl");

    settings->setDictationRetentionHours(24);
    // The caption depends on whether a limit is set: 1 hour gives the sentence about deletion, and
    // 0, which keeps everything, gives the one about text staying on this computer.
    dictation->setRetention(1);
    EXPECT_EQ(settings->dictationRetentionHours(), 1);
    EXPECT_EQ(dictation->retentionCaption(),
              "Older dictations are deleted automatically. The usage statistics cover the same window.");
    dictation->setRetention(0);
    EXPECT_EQ(dictation->retentionCaption(), "Dictated text stays on this computer until you delete it.");

    settings->setDictationModelRaw("ggml-base.en.bin");
    // A new language reloads the model even though the model's name is unchanged, hence two
    // identical reload entries. The warning needs both an English-only model and another language,
    // so going back to "en" clears it.
    dictation->setLanguage("de");
    EXPECT_EQ(dictation->languageTitle(), "German / Deutsch");
    EXPECT_EQ(dictation->englishOnlyWarning(),
              "ggml-base.en.bin is English-only, so a multilingual model is used instead. Pick one under Models.");
    dictation->setLanguage("en");
    EXPECT_EQ(dictation->englishOnlyWarning(), "");
    EXPECT_EQ(calls, (std::vector<std::string>{"setTrigger rightControl", "setTrigger rightControl", "retention 1",
                                               "retention 0", "reload ggml-base.en.bin", "reload ggml-base.en.bin"}));
    EXPECT_EQ(dictation->lastDetected(), "");
    // The source returns a bare code, and the line shows it under the same title the language menu
    // uses.
    lastLanguage = "de";
    EXPECT_EQ(dictation->lastDetected(), "Last dictation detected as: German / Deutsch");
}

// The key listener in force says which keys it never hears: the picker shows them with the reason, and a
// press on one takes nothing; once the listener can hear it, it is offered again.
TEST_F(SettingsRoot, AKeyTheListenerNeverHearsIsShownWithItsReasonAndNotTaken) {
    const std::string why = "Fn cannot be heard here: X input never reports it (X carries no key code past 255).";
    // "fn" is still not heard, but now has a reason. That alone moves it from being left out of
    // the picker to being listed with the explanation.
    unheard = {{"fn", why}};
    std::vector<std::string> shown;
    for (const auto& key : dictation->keys()) {
        const auto entry = key.toMap();
        // Joined as id and reason, so a key without a reason ends in a bare colon and a reason on
        // the wrong key would show.
        shown.push_back(entry["id"].toString().toStdString() + ":" + entry["unheard"].toString().toStdString());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"rightOption:", "rightControl:", "fn:" + why}));
    EXPECT_EQ(dictation->unheardKeys(), QString::fromStdString(why));
    dictation->chooseKey("fn");
    // The refused press leaves the setting at the value it was loaded with, and the empty call
    // list shows that no trigger was moved.
    EXPECT_EQ(settings->hotkeyTriggerRaw(), "rightOption");
    EXPECT_TRUE(calls.empty());

    // Heard now, as the listener says of a key it has no reason against.
    unheard.clear();
    // Clearing the reason is not enough on its own: the picker takes its keys from what is heard,
    // so "fn" has to be in this set as well.
    heard.insert("fn");
    EXPECT_EQ(dictation->unheardKeys(), "");
    dictation->chooseKey("fn");
    EXPECT_EQ(settings->hotkeyTriggerRaw(), "fn");
    EXPECT_EQ(calls, std::vector<std::string>{"setTrigger fn"});
}

// The switch is refused while the selected model lacks the feature, so the user's earlier choice
// is still stored when another model is picked.
TEST_F(SettingsRoot, AModelWithoutVerbatimOutputKeepsTheStoredValueAndSaysWhy) {
    settings->setVerbatimDictation(true);
    settings->setDictationModelRaw("ggml-small.bin");
    // Everything below rests on this model being unsupported; otherwise setVerbatim would rightly
    // store false, so the test stops here.
    ASSERT_FALSE(dictation->verbatimSupported());
    dictation->setVerbatim(false);
    EXPECT_TRUE(settings->verbatimDictation());
    EXPECT_TRUE(dictation->verbatimCaption().startsWith("The selected model cannot do this."));
}

TEST_F(SettingsRoot, TheHelpPageHandsTheDesktopAReportWithTheDiagnosticsAndShowsTheLog) {
    EXPECT_EQ(help->versionText(), "Version 1.4.2 (77)");
    // The job hook runs inline, so whatever the refresh hands to it is done before the report
    // quotes the permission states.
    permissions->refresh();
    help->reportProblem();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].scheme(), "mailto");
    // Fully decoded, because the template's line breaks travel as %0A and are compared here as
    // real line feeds.
    const QString body = QUrlQuery(links[0]).queryItemValue("body", QUrl::FullyDecoded);
    EXPECT_TRUE(body.startsWith("What happened:\n\n\nWhat I expected:")) << body.toStdString();
    EXPECT_TRUE(body.contains("Microphone: granted, Push-to-talk and pasting: granted")) << body.toStdString();
    EXPECT_TRUE(links[0].toString(QUrl::FullyEncoded).contains("%0A"));  // line feeds travel encoded
    help->openWebsite();
    help->readPrivacy();
    EXPECT_EQ(links[1].scheme(), "https");
    EXPECT_EQ(links.size(), 3u);
    help->revealLog();
    EXPECT_EQ(logReveals, 1);
    EXPECT_EQ(LorvanApp::HelpPaneModel::texts()["revealLog"], "Show in File Manager");
    EXPECT_FALSE(LorvanApp::HelpPaneModel::texts()["privacyDetail"].toString().contains("Mac"));
}

// A desktop with no program for a link: the row of the button says so and the log has it; the next
// press clears it until the desktop answers again, and a row that worked says nothing.
TEST_F(SettingsRoot, AHelpLinkTheDesktopDoesNotTakeIsReportedUnderItsRowAndInTheLog) {
    // One button of the help page: the action, the key its message is filed under, and the exact
    // message expected if the desktop refuses.
    struct Press {
        std::function<void()> press;
        const char* row;
        std::string text;
    };
    // Taken from the app's identity rather than written out, so the expected message follows the
    // address the button opens.
    const std::string website = LorvanCore::AppIdentity::website();
    const Press presses[] = {
        {[&] { help->openWebsite(); }, "website",
         "No program opens web links here: " + website + ". Install a web browser (and xdg-utils) to open it."},
        {[&] { help->writeMail(); }, "contact",
         "No program opens mail links here: mailto:support@miravo.app. Install a mail program (and xdg-utils) to "
         "write it."},
        {[&] { help->reportProblem(); }, "report",
         "No program opens mail links here: mailto:support@miravo.app. Install a mail program (and xdg-utils) to "
         "write it."},
        {[&] { help->revealLog(); }, "log",
         "No program opens folders here: /home/me/.local/state/Miravo. Install a file manager (and xdg-utils) to "
         "show it."},
    };
    // Counts over all four rows: each is expected to change the failures twice, once when the
    // message appears and once when the next press clears it, which gives the minimum of 8 checked
    // at the end.
    QSignalSpy changes(help.get(), &LorvanApp::HelpPaneModel::failuresChanged);
    for (const auto& p : presses) {
        SCOPED_TRACE(p.row);
        // Emptied for each row so that index 0 is this row's first press and index 1 its second.
        outcomes.clear();
        logged.clear();
        p.press();
        ASSERT_EQ(outcomes.size(), 1u);
        // The desktop's answer arrives after the press. The message appears only now, and the log
        // receives the same text word for word.
        outcomes[0](false);
        EXPECT_EQ(help->failures().value(p.row).toString().toStdString(), p.text);
        EXPECT_EQ(logged, std::vector<std::string>{p.text});
        // The second press must remove the message at once, before any answer; the success that
        // follows adds neither a message nor another log line.
        p.press();
        EXPECT_FALSE(help->failures().contains(p.row));
        outcomes[1](true);
        EXPECT_FALSE(help->failures().contains(p.row));
        EXPECT_EQ(logged.size(), 1u);
    }
    EXPECT_GE(changes.count(), 8);
    EXPECT_TRUE(help->failures().isEmpty());
}

// Both an empty build and "?" count as unknown, and the parentheses go with the number: "Version
// 0.1.0", against "Version 1.4.2 (77)" where it is known. The hooks can stay empty because only
// the version text is asked for.
TEST_F(SettingsRoot, TheVersionLeavesOutABuildNumberTheBuildDoesNotKnow) {
    for (const char* build : {"", "?"}) {
        LorvanApp::HelpPaneModel unnumbered(*settings, *permissions, LorvanApp::SupportFacts{"0.1.0", build, "", ""},
                                            {});
        EXPECT_EQ(unnumbered.versionText(), "Version 0.1.0") << build;
    }
}

TEST_F(SettingsRoot, TheMeetingSettingsWarnOfABlankNameAndSwitchTheCallWatcher) {
    struct Name {
        const char* stored;
        bool warns;
    };
    // Blank means nothing but white space, a tab included. " Ana " passes and keeps its outer
    // spaces, so the trimming serves only the check and never alters what is stored.
    for (const Name& n : {Name{"", true}, Name{"   ", true}, Name{"\t", true}, Name{" Ana ", false}}) {
        meetings->setName(n.stored);
        EXPECT_EQ(meetings->nameWarning(), n.warns) << '"' << n.stored << '"';
        EXPECT_EQ(settings->localUserName(), n.stored);  // stored as typed
    }
    settings->setMeetingModelRaw("parakeet-ultra");
    EXPECT_TRUE(meetings->parakeetNote());
    settings->setMeetingModelRaw("ggml-large-v3-turbo.bin");
    EXPECT_FALSE(meetings->parakeetNote());

    // Sets a known starting point, so the first switch to true is a real change. Of the three
    // calls that follow, only that one and the last one reach the watcher.
    settings->setAutoDetectMeetings(false);
    meetings->setOfferCalls(true);
    meetings->setOfferCalls(true);  // no change: no second start
    meetings->setOfferCalls(false);
    EXPECT_EQ(calls, (std::vector<std::string>{"startWatching", "stopWatching"}));

    // Zero means never here as well, but other values are minutes, unlike the hands-free limit of
    // the dictation page, which counts seconds.
    EXPECT_EQ(LorvanApp::MeetingSettingsModel::stopTitle(0), "Never");
    EXPECT_EQ(LorvanApp::MeetingSettingsModel::stopTitle(20), "After 20 min of silence");
    EXPECT_EQ(LorvanApp::MeetingSettingsModel::stopChoices().size(), 6);

    const QVariantMap texts = LorvanApp::MeetingSettingsModel::texts();
    EXPECT_EQ(texts["choose"], "Choose…");
    EXPECT_EQ(texts["change"], "Change…");
    // Removes the watcher entries from above, so the list shows that choosing a folder makes
    // exactly one call.
    calls.clear();
    meetings->chooseObsidianFolder();
    EXPECT_EQ(calls, (std::vector<std::string>{"chooseObsidianFolder"}));
    settings->setObsidianFolder("/vault/customers");
    settings->setObsidianIncludesTranscript(true);
    // Removing clears only the folder. The transcript option is set just before, so a removal that
    // reset the related settings too would be noticed.
    meetings->removeObsidianFolder();
    EXPECT_EQ(meetings->obsidianFolder(), "");
    EXPECT_TRUE(settings->obsidianIncludesTranscript());  // kept for a folder chosen later
}

}  // namespace
