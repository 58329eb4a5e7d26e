/*
 * Fills shared sample data and builds the windows in the constructor; add() then makes the
 * remaining models and lists every one as a named preview. A preview carries only a raw pointer to
 * a model held in Samples, so this object has to outlive the rendering of the list. Times count
 * back from one fixed instant, and locale and time zone are given as en_US and UTC, which keeps
 * dates and labels equal between runs. Pages and windows read the same sample stores, while a
 * variation such as a search or another time window goes to a model made for that one preview.
 */
#include "LorvanApp/Previews/ShellPreviews.h"

#include <QVariant>

#include "LorvanApp/ViewModels/Dictation/AppIconLookup.h"
#include "LorvanApp/ViewModels/Dictation/CopyFeedback.h"
#include "LorvanApp/ViewModels/Dictation/DictationHistoryModel.h"
#include "LorvanApp/ViewModels/Dictionary/DictionaryModel.h"
#include "LorvanApp/ViewModels/Home/HomePageModel.h"
#include "LorvanApp/ViewModels/Main/MainWindowViewModel.h"
#include "LorvanApp/ViewModels/Shell/PermissionsModel.h"
#include "LorvanApp/ViewModels/Shell/TrayViewModel.h"
#include "LorvanApp/ViewModels/Stats/StatsPaneModel.h"
#include "LorvanCore/Services/AppIdentity.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/VirtualClock.h"

namespace LorvanApp {

using namespace std::chrono_literals;
using LorvanCore::AttributedSegment;
using LorvanCore::AttributionSource;
using LorvanCore::MeetingTranscript;

namespace {

// Friday 2024-04-05, 15:00 UTC: previews look the same whenever they are made.
const std::chrono::system_clock::time_point previewNow = previewSampleNow;

// The state with nothing wrong, which other samples take and change in one or two fields. It is
// returned by value, so a change such as hotkeyActive = false stays in that one sample.
DictationSnapshot readyDictation() {
    DictationSnapshot d;
    d.modelReady = true;
    d.hotkeyActive = true;
    d.triggerName = "Right Alt";
    d.lastDetectedLanguage = "de";
    return d;
}

// Hours count back from 15:00 UTC on the Friday: 1 gives 14:00 the same day, 30 gives 09:00 on the
// Thursday. The id is new on every call, so keep the record if its id is needed again.
LorvanCore::DictationRecord record(int hoursAgo, const char* text, std::optional<std::string> app,
                                   std::optional<std::string> language) {
    LorvanCore::DictationRecord r;
    r.id = platform::UUID::random();
    r.date = previewNow - std::chrono::hours(hoursAgo);
    r.text = text;
    r.targetApp = std::move(app);
    r.language = std::move(language);
    // The 900 ms are the transcribe and polish times of the text below, 0.6 s + 0.3 s; the 4.1 s
    // of recording are not counted. Change the two together.
    r.latencyMs = 900;
    r.timings = "record 4.1 s · transcribe 0.6 s · polish 0.3 s";
    return r;
}

MeetingTranscript meeting(int daysAgo, double minutes, std::optional<std::string> app, double myShare) {
    MeetingTranscript t;
    t.id = "m" + std::to_string(daysAgo);
    t.title = "Planning";
    // The extra 2 hours start each meeting at 13:00 UTC. Today's has therefore ended by
    // previewNow, as the longest sample lasts 55 minutes.
    t.startedAt = previewNow - std::chrono::hours(24 * daysAgo + 2);
    t.duration = minutes * 60;
    t.app = std::move(app);
    // Segment times span a fixed 100 seconds whatever the duration is, so myShare is directly the
    // first speaker's part: 0.3 gives 0 to 30 to Ana Preview and 30 to 100 to Ben. The first name
    // has to stay the one that the home and statistics sources return.
    t.segments = {{0, myShare * 100, "…", "Ana Preview", AttributionSource::voiceSeparation},
                  {myShare * 100, 100, "…", "Ben", AttributionSource::voiceSeparation}};
    return t;
}

}  // namespace

// Declaration order matters: members are destroyed in reverse, so windows go before the pages they
// point to, and pages before the rows, settings and clock they were built over. Declare a new
// member after everything it refers to. Models handed out by pointer are kept in lists, because
// adding to a list leaves earlier elements at their address, while a growing vector would move
// them.
struct ShellPreviews::Samples {
    // Starts at previewNow, and no code here moves it on; the models take their time and timers
    // from it instead of from the system.
    platform::VirtualClock clock{previewNow};
    platform::Calendar calendar{"UTC"};
    LorvanCore::DictationStats stats;
    std::vector<LorvanCore::StoredTranscript> stored;
    // Never filled, like noMeetings below: the empty variants of home() and pane() read these two
    // in place of stats and stored.
    LorvanCore::DictationStats noStats;
    std::vector<LorvanCore::StoredTranscript> noMeetings;
    std::list<TrayViewModel> trays;
    // Read only: a preview never stores what it shows.
    platform::UserDefaults defaults{"app.miravo.previews", "/nonexistent", platform::UserDefaults::Access::readOnly};
    std::list<PermissionsModel> permissions;

    // Here false means refused. A missing device has a state of its own, which only the overload
    // below can be given.
    PermissionsModel& permissionsModel(bool microphone, bool accessibility) {
        return permissionsModel(
            microphone ? PermissionsModel::MicrophoneState::granted : PermissionsModel::MicrophoneState::refused,
            accessibility);
    }
    PermissionsModel& permissionsModel(PermissionsModel::MicrophoneState microphone, bool accessibility) {
        // The probes give fixed answers instead of asking the system, and the hooks have no
        // effect, except the last: it runs its job at once on the calling thread, so no work is
        // left waiting for an event loop.
        auto& model = permissions.emplace_back(
            PermissionsModel::Probes{[microphone] { return microphone; }, [accessibility] { return accessibility; },
                                     [] {}},
            PermissionsModel::Hooks{[] {}, [] { return std::string(); }, [](std::string_view) {},
                                    [](std::function<void()> job) { job(); }},
            defaults, clock.monotonic(), clock.timers());
        // Takes in the probes' answers before the model is handed out, so the view finds them when
        // it loads.
        model.refresh();
        return model;
    }
    std::list<StatsPaneModel> panes;
    AppIconLookup icons{{}};
    std::unique_ptr<CopyFeedback> feedback;
    std::unique_ptr<DictationHistoryModel> history;
    std::unique_ptr<DictationHistoryModel> manyRows;
    std::unique_ptr<DictationHistoryModel> noRows;
    std::list<HomePageModel> homes;
    // Each dictionary over settings of its own, never stored.
    std::list<LorvanCore::AppSettings> dictionarySettings;
    std::list<DictionaryModel> dictionaries;
    std::unique_ptr<MainWindowViewModel> mainWindow;
    std::unique_ptr<MainWindowViewModel> statsWindow;
    // A desktop with no program behind links, and a window whose Help link it could not open, without a
    // microphone.
    DesktopLinks noOpener{{[](const QUrl&, DesktopLinks::Outcome outcome) { outcome(false); },
                           [](const std::filesystem::path&, DesktopLinks::Outcome outcome) { outcome(false); },
                           {}}};
    std::unique_ptr<MainWindowViewModel> withoutOpener;
    // One window per section whose pane is a placeholder, and the dictionary during a meeting.
    std::list<MainWindowViewModel> placeholderWindows;

    // Dereferences feedback, so the constructor has to create that first. The model comes back
    // without rows; the caller sets them, or leaves it as it is for an empty page.
    std::unique_ptr<DictationHistoryModel> historyModel() {
        using Style = platform::DateFormat::Style;
        return std::make_unique<DictationHistoryModel>(
            *feedback, icons,
            DictationHistoryModel::Formats{platform::DateFormat(Style::none, Style::shortStyle, "en_US", "UTC"),
                                           platform::DateFormat(Style::full, Style::shortStyle, "en_US", "UTC")},
            [](const platform::UUID&) {});
    }

    // The flag swaps only the statistics and the meetings; the dictation rows come from the first
    // argument. A page with nothing at all therefore needs both noRows and true.
    HomePageModel& home(DictationHistoryModel& rows, bool empty) {
        auto& st = empty ? noStats : stats;
        auto& m = empty ? noMeetings : stored;
        // st and m are references themselves, so capturing them by reference binds to the members
        // of Samples and stays valid after this method returns. Samples must not move for the same
        // reason, which its place behind a unique_ptr ensures.
        auto& model = homes.emplace_back(
            rows,
            HomePageModel::Sources{[&st]() -> const LorvanCore::DictationStats& { return st; },
                                   [&m]() -> const std::vector<LorvanCore::StoredTranscript>& { return m; },
                                   [] { return std::string("Ana Preview"); }},
            clock.absolute(), calendar, HomePageModel::Formats::forLocale("en_US", "UTC"));
        model.setShortcut("Right Alt");
        return model;
    }

    DictionaryModel& dictionary(std::vector<std::pair<const char*, const char*>> terms, bool recording,
                                const char* query = "") {
        // Settings first, then the terms, then the model, so the model is built over settings that
        // already hold its words. Settings made anew for each call keep the terms of one preview
        // out of the next, and each term gets a fresh id even when the same list is passed twice.
        auto& settings = dictionarySettings.emplace_back(defaults, false);
        LorvanCore::Vocabulary vocabulary;
        for (const auto& [heard, written] : terms)
            vocabulary.terms.push_back({platform::UUID::random(), heard, written});
        settings.setVocabulary(vocabulary);
        auto& model = dictionaries.emplace_back(settings);
        model.setRecording(recording);
        model.setQuery(query);
        return model;
    }

    StatsPaneModel& pane(bool empty) {
        auto& s = empty ? noStats : stats;
        auto& m = empty ? noMeetings : stored;
        // The return types of the first two sources have to be written out: deduced, they would be
        // plain values, and a caller that expects a reference would be left with one to a
        // temporary copy.
        return panes.emplace_back(
            StatsPaneModel::Sources{[&s]() -> const LorvanCore::DictationStats& { return s; },
                                    [&m]() -> const std::vector<LorvanCore::StoredTranscript>& { return m; },
                                    [] { return std::string("Ana Preview"); }},
            clock.absolute(), calendar, StatsFormat::forLocale("en_US", "UTC"));
    }
};

// The order of the steps counts: statistics and meetings, then the copy feedback, then the
// histories that need it, and last the windows, which take pointers to the pane, the rows and the
// home page.
ShellPreviews::ShellPreviews(SettingsViewModel& settings) : samples_(std::make_unique<Samples>()) {
    auto& s = *samples_;
    // Forty days of dictation into four applications, a quiet day now and then.
    const char* apps[] = {"Mail", "Slack", "Writer", "Terminal"};
    // Days count back from today. The remainder test leaves out days 3, 9, 15, 21, 27, 33 and 39,
    // so 33 days with four records each remain, 132 in all.
    for (int day = 0; day < 40; ++day) {
        if (day % 6 == 3) continue;
        for (int a = 0; a < 4; ++a) {
            // The application's index moves the hour back, so one day's records lie at 15:00,
            // 14:00, 13:00 and 12:00 and stay within the same UTC day.
            auto r = record(24 * day + a, "", apps[a], "en");
            // Remainder first, then the division, then the 20. Day 2 with Slack (a = 1) gives 74 +
            // 53 = 127, 127 % 140 = 127, 127 / 2 = 63, so 83 words. The divisor makes the
            // applications uneven: Mail stays within 159 words, Terminal within 54.
            const int words = 20 + (day * 37 + a * 53) % 140 / (a + 1);
            for (int w = 0; w < words; ++w) r.text += w ? " word" : "word";
            // Added once the text is complete, and with the same UTC calendar that the pages get,
            // so both agree on the day a record belongs to.
            s.stats.add(r, s.calendar);
        }
    }
    // Newest first, by days ago. Two meetings share a day and one has no application, so both
    // cases are among the samples.
    const std::pair<int, const char*> meetings[] = {{0, "Zoom"},  {1, "Google Meet"}, {1, "Zoom"},       {3, "Teams"},
                                                    {5, nullptr}, {6, "Zoom"},        {9, "Google Meet"}};
    int i = 0;
    for (const auto& [daysAgo, app] : meetings) {
        // Lengths cycle through 25, 35, 45 and 55 minutes, shares through 0.2, 0.3 and 0.4: i = 5,
        // the Zoom call six days ago, gets 35 minutes and 0.4. The test of app is needed because a
        // std::string cannot be built from a null pointer.
        auto t = meeting(daysAgo, 25 + 10 * (i % 4), app ? std::optional<std::string>(app) : std::nullopt,
                         0.2 + 0.1 * (i % 3));
        s.stored.emplace_back(t, "/previews/meeting-" + std::to_string(i) + ".md", "/previews/m.json");
        ++i;
    }

    // The function that receives the text does nothing, and jobs run at once in place. The timers
    // belong to the sample clock, which stands still here, so a copy mark is not timed out before
    // the picture is taken.
    s.feedback = std::make_unique<CopyFeedback>([](const QString&) {}, s.clock.timers(),
                                                [](std::function<void()> job) { job(); });
    using Style = platform::DateFormat::Style;
    s.history = std::make_unique<DictationHistoryModel>(
        *s.feedback, s.icons,
        DictationHistoryModel::Formats{platform::DateFormat(Style::none, Style::shortStyle, "en_US", "UTC"),
                                       platform::DateFormat(Style::full, Style::shortStyle, "en_US", "UTC")},
        [](const platform::UUID&) {});
    // Kept in a variable because its random id is needed twice: in the rows and for the copy mark
    // set after them.
    auto copied =
        record(1, "Thanks for the notes. I'll send the revised budget by Thursday and loop in Ben.", "Mail", "en");
    s.history->setRecords({copied,
                           record(2,
                                  "Kannst du mir bitte die Zahlen vom letzten Quartal schicken? Ich brauche sie für "
                                  "die Präsentation morgen früh, am besten als Tabelle.",
                                  "Slack", "de"),
                           record(5, "git commit -m \"fix the retry timer\"", "Terminal", std::nullopt),
                           record(30, "Remember to water the plants.", std::nullopt, std::nullopt)});
    // Marks the first row as copied, by its id. It follows setRecords, so the row exists by then.
    s.feedback->copy(QString::fromStdString(copied.id.uuidString()), {});

    // A long history: long paragraphs, an unbroken link, many rows, applications with and without icons.
    std::vector<LorvanCore::DictationRecord> many{
        record(0,
               "Okay so for the quarterly review I want three sections: first what we shipped, with the numbers "
               "from the dashboard and the two customer quotes Ben collected; second what slipped and why, "
               "without blaming anyone, just the dependencies we underestimated; and third what we commit to "
               "for the next quarter, each with an owner and a date. Keep it to two pages and send it to me "
               "before Friday noon so I can read it on the train.",
               "Writer", "en"),
        record(1,
               "https://example.org/a/very/long/link/that/someone/dictated/without/any/spaces/at/all/"
               "and/it/keeps/going/and/going/until/it/must/wrap/somewhere",
               "Firefox", "en"),
        record(3, "Ja.", "Slack", "de"),
    };
    // A long dictation whose transcription did not finish: its recording is kept for another try.
    auto kept = record(2, "", "Writer", std::nullopt);
    kept.audioFile = "kept.wav";
    many.insert(many.begin() + 1, kept);
    const char* shortTexts[] = {"Send the slides to Ana.",          "Ich komme zehn Minuten später.",
                                "Looks good to me, merge it.",      "Book a table for four at eight.",
                                "Reminder: renew the certificate.", "Can we move the call to Thursday?",
                                "Danke, das hilft sehr.",           "Ship it."};
    // The step of 7 is added before use, so the rows lie 12, 19, 26 and so on to 61 hours back,
    // from Friday 03:00 to Wednesday 02:00 UTC. An odd step also flips odd and even each time,
    // which alternates Terminal and Mail.
    int hours = 5;
    for (const char* text : shortTexts) {
        hours += 7;
        many.push_back(record(hours, text, hours % 2 ? "Mail" : "Terminal", "en"));
    }
    s.manyRows = s.historyModel();
    s.manyRows->setRecords(many);
    // No setRecords call follows; the home page without dictations is built on this model.
    s.noRows = s.historyModel();

    // One pane serves all the windows made here. The statistics previews in add() take panes of
    // their own, so choosing a week or month there does not change what these windows show.
    auto& statsPane = s.pane(false);
    s.mainWindow = std::make_unique<MainWindowViewModel>(
        settings, MainWindowViewModel::Panes{&statsPane, s.history.get(), &s.home(*s.history, false)});
    // The last dictation was pasted without its polish: the status line says why.
    auto polishFailed = readyDictation();
    polishFailed.lastError = "Endpoint: The server answered 500. Pasted the plain transcription instead.";
    s.mainWindow->setDictation(polishFailed);
    s.mainWindow->setPermissions({true, true, false});
    // Panes is filled by position: the links come seventh, and the nulls before them hold the
    // places of panes this window does without. A field added to Panes ahead of them shifts this
    // list.
    s.withoutOpener = std::make_unique<MainWindowViewModel>(
        settings, MainWindowViewModel::Panes{&statsPane, s.history.get(), &s.home(*s.history, false), nullptr, nullptr,
                                             nullptr, &s.noOpener});
    // The key pressed without a microphone: the pill said it, the sidebar's status says it once.
    auto noMicrophone = readyDictation();
    noMicrophone.lastError = "No microphone is connected.";
    s.withoutOpener->setDictation(noMicrophone);
    // The fourth value gives the reason for the missing microphone; the other windows leave it at
    // its default.
    s.withoutOpener->setPermissions({false, true, false, MicrophoneMissing::noDevice});
    // Its Help menu's "Miravo Website", which the desktop had no program for.
    s.noOpener.open(QUrl(QString::fromStdString(LorvanCore::AppIdentity::website())));
    // Built without a home page, since this window is previewed only at its statistics section.
    s.statsWindow =
        std::make_unique<MainWindowViewModel>(settings, MainWindowViewModel::Panes{&statsPane, s.history.get()});
    s.statsWindow->setDictation(readyDictation());
    s.statsWindow->setPermissions({true, false, false});
    s.statsWindow->setSection("stats");
    // Each round calls dictionary() anew, so the two windows do not share a dictionary model. The
    // section set at the end also becomes part of the preview's name in add().
    for (const char* section : {"notes", "dictionary"}) {
        auto& window = s.placeholderWindows.emplace_back(
            settings,
            MainWindowViewModel::Panes{&statsPane, s.history.get(), nullptr,
                                       &s.dictionary({{"dun mere", "DUNMERE"}, {"ana sol", "Ana Sol"}}, false)});
        window.setDictation(readyDictation());
        window.setPermissions({true, true, false});
        window.setSection(section);
    }
}

// Defined here because unique_ptr needs the complete Samples to delete it, and the header only
// declares that type.
ShellPreviews::~ShellPreviews() = default;

// Appends to the list and keeps what is already in it. A second call would append the same names
// again, over newly made trays, pages and panes, so call it once per list.
void ShellPreviews::add(std::vector<Preview>& previews) {
    auto& s = *samples_;
    // Makes a tray with no commands behind it, lets the caller set its state, then lists it. The
    // model is taken by reference from the list, so the pointer in the preview stays good while
    // later trays are added.
    auto tray = [&](const char* name, auto configure) {
        auto& model = s.trays.emplace_back(TrayViewModel::Commands{});
        configure(model);
        previews.push_back({name, "TrayWindow", {{"viewModel", QVariant::fromValue(&model)}}});
    };
    tray("Tray-ready", [](TrayViewModel& m) {
        m.setDictation(readyDictation());
        m.setPermissions({true, true, false});
        m.setSpeakerModel({true, false, {}, {}});
    });
    // Puts as many troubles as possible into one picture: an inactive hotkey, an error, refused
    // permissions, a long title and a capture warning during a recording. The elapsed 1834.4
    // seconds are 30 minutes and 34.4 seconds.
    tray("Tray-problems-recording", [](TrayViewModel& m) {
        auto d = readyDictation();
        d.hotkeyActive = false;
        d.lastError = "The speech model could not be loaded: the file is damaged. Download it again in Settings.";
        m.setDictation(d);
        m.setPermissions({false, false, true});
        MeetingSnapshot meet;
        meet.state = MeetingPhase::recording;
        meet.stateText = "Weekly product sync with the design team and everyone else";
        meet.elapsed = 1834.4;
        meet.inputLevel = 0.55f;
        meet.captureWarning = "No sound from the call for 30 seconds. Is the call muted?";
        m.setMeeting(meet);
    });
    tray("Tray-finished", [](TrayViewModel& m) {
        m.setDictation(readyDictation());
        m.setPermissions({true, true, false});
        MeetingSnapshot meet;
        meet.state = MeetingPhase::finished;
        MeetingTranscript t;
        t.duration = 1800;
        // Segments of one second start at 0, 2, 4 and so on to 82, with Ana on even and Ben on odd
        // indexes, 21 each. They do not fill the 1800 seconds, which are set separately.
        for (int i = 0; i < 42; ++i)
            t.segments.push_back(
                {i * 2.0, i * 2.0 + 1, "…", i % 2 ? "Ben" : "Ana", AttributionSource::voiceSeparation});
        meet.lastTranscript = t;
        meet.speakerCount = 3;
        meet.interrupted.push_back(
            {"/r/2024-04-04-0930", "Customer call with Northwind", {}, 125'000, 3, LorvanCore::MeetingMode::online});
        m.setMeeting(meet);
        m.setSpeakerModel({false, false, {}, {}});
    });
    tray("Tray-error-processing", [](TrayViewModel& m) {
        m.setDictation(readyDictation());
        m.setPermissions({true, true, false});
        MeetingSnapshot meet;
        meet.state = MeetingPhase::error;
        meet.stateText = "The call's audio could not be recorded: PipeWire refused to connect the call's audio.";
        m.setMeeting(meet);
        // The third value, left empty by the other trays that set the speaker model, is given here
        // during a meeting error, so one picture shows both.
        m.setSpeakerModel({false, false, 0.4, {}});
    });
    tray("Tray-speaker-model-failed", [](TrayViewModel& m) {
        m.setDictation(readyDictation());
        m.setPermissions({true, true, false});
        m.setSpeakerModel({false, false, {}, "Download failed: Could not connect to the server."});
    });
    tray("Tray-starting", [](TrayViewModel& m) {
        m.setDictation(readyDictation());
        m.setPermissions({true, true, false});
        // Only the phase is set, without a text, so the preview shows what the view makes of the
        // phase alone.
        MeetingSnapshot meet;
        meet.state = MeetingPhase::searching;
        m.setMeeting(meet);
        m.setSpeakerModel({true, false, {}, {}});
    });
    tray("Tray-processing", [](TrayViewModel& m) {
        m.setDictation(readyDictation());
        m.setPermissions({true, true, false});
        MeetingSnapshot meet;
        meet.state = MeetingPhase::processing;
        meet.stateText = "Telling speakers apart in the whole recording…";
        m.setMeeting(meet);
        m.setSpeakerModel({true, false, {}, {}});
    });

    previews.push_back({"Permissions-granted",
                        "PermissionsPanel",
                        {{"permissions", QVariant::fromValue(&s.permissionsModel(true, true))}}});
    // Accessibility refused, with what to do for it asked for.
    previews.push_back({"Permissions-refused",
                        "PermissionsPanel",
                        {{"permissions", QVariant::fromValue(&s.permissionsModel(true, false))},
                         {"hintPane", static_cast<int>(PermissionsModel::SettingsPane::Accessibility)},
                         {"hint", PermissionsModel::settingsHint(PermissionsModel::SettingsPane::Accessibility)}}});
    previews.push_back(
        {"MainWindow-dictation", "MainWindow", {{"viewModel", QVariant::fromValue(s.mainWindow.get())}}});
    previews.push_back({"MainWindow-stats", "MainWindow", {{"viewModel", QVariant::fromValue(s.statsWindow.get())}}});
    previews.push_back({"MainWindow-no-microphone-no-opener",
                        "MainWindow",
                        {{"viewModel", QVariant::fromValue(s.withoutOpener.get())}}});
    previews.push_back({"Permissions-no-microphone",
                        "PermissionsPanel",
                        {{"permissions", QVariant::fromValue(&s.permissionsModel(
                                             PermissionsModel::MicrophoneState::noDevice, true))}}});

    // The reference matters: the address of a copy would be dead after its round. The names come
    // out as MainWindow-notes and MainWindow-dictionary.
    for (auto& window : s.placeholderWindows)
        previews.push_back(
            {"MainWindow-" + window.section(), "MainWindow", {{"viewModel", QVariant::fromValue(&window)}}});
    // The sizes go in beside the model as properties of the view, so a preview gets its format
    // here without a scene of its own.
    previews.push_back({"Home-wide",
                        "HomePage",
                        {{"model", QVariant::fromValue(&s.home(*s.manyRows, false))},
                         {"implicitWidth", 1000},
                         {"implicitHeight", 1600}}});
    // Narrow: the tiles compact, the cards one above the other, the search under its title.
    auto& recording = s.home(*s.history, false);
    recording.setRecording(true);
    previews.push_back(
        {"Home-narrow-recording", "HomePage", {{"model", QVariant::fromValue(&recording)}, {"implicitWidth", 560}}});
    // A page of its own, so the query does not show in the other home previews. None of the four
    // sample texts contains the phrase.
    auto& searched = s.home(*s.history, false);
    searched.setQuery("nothing like this");
    previews.push_back(
        {"Home-search-no-match", "HomePage", {{"model", QVariant::fromValue(&searched)}, {"implicitHeight", 1000}}});
    previews.push_back({"Home-empty",
                        "HomePage",
                        {{"model", QVariant::fromValue(&s.home(*s.noRows, true))}, {"implicitHeight", 900}}});

    // Used by two previews, each of which copies the terms into its own settings. The query "zzz"
    // further down occurs in none of them; keep it so when adding terms.
    const std::vector<std::pair<const char*, const char*>> terms{{"dun mere", "DUNMERE"},
                                                                 {"ana sol", "Ana Sol"},
                                                                 {"northwind", "Northwind"},
                                                                 {"kroon", "Kroon"},
                                                                 {"tove", "Tove"},
                                                                 {"miravo", "Miravo"},
                                                                 {"", "API"}};
    previews.push_back(
        {"Dictionary-empty", "DictionaryPage", {{"model", QVariant::fromValue(&s.dictionary({}, false))}}});
    previews.push_back(
        {"Dictionary-terms", "DictionaryPage", {{"model", QVariant::fromValue(&s.dictionary(terms, false))}}});
    previews.push_back({"Dictionary-no-match",
                        "DictionaryPage",
                        {{"model", QVariant::fromValue(&s.dictionary(terms, false, "zzz"))}}});
    previews.push_back({"Dictionary-recording",
                        "DictionaryPage",
                        {{"model", QVariant::fromValue(&s.dictionary({{"dun mere", "DUNMERE"}}, true))}}});

    auto& week = s.pane(false);
    week.setWindow("week");
    previews.push_back({"Stats-week", "StatsPane", {{"model", QVariant::fromValue(&week)}}});
    // The narrowest the main window lets the pane be.
    auto& narrow = s.pane(false);
    narrow.setPreviewExpanded(true);
    previews.push_back(
        {"Stats-narrow", "StatsPane", {{"model", QVariant::fromValue(&narrow)}, {"implicitWidth", 460}}});

    auto& expanded = s.pane(false);
    expanded.setWindow("month");
    // No pointer moves over a view rendered offscreen, so the hovered day and the expanded part
    // are set on the model instead.
    expanded.setPreviewHoveredDay(26);
    expanded.setPreviewExpanded(true);
    previews.push_back({"Stats-month-expanded", "StatsPane", {{"model", QVariant::fromValue(&expanded)}}});
    auto& empty = s.pane(true);
    previews.push_back({"Stats-empty", "StatsPane", {{"model", QVariant::fromValue(&empty)}}});
}

}  // namespace LorvanApp
