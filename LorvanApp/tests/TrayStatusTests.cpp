/*
 * Pins what the tray menu, the meeting card and the main window's status say and do for a given
 * state. Plain snapshots of dictation, permissions and meeting are filled in by hand and passed to
 * the rule functions, whose text, symbol, button or position is compared with literals, mostly row
 * by row from a table. The TrayViewModel tests go one step further: snapshots enter through its
 * setters, a command is run, and recording callbacks show which action came out. A snapshot has to
 * be set before the command that depends on it. The tests share no mutable state, so they can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "LorvanApp/ViewModels/Meetings/MeetingCardRules.h"
#include "LorvanApp/ViewModels/Shell/StatusRules.h"
#include "LorvanApp/ViewModels/Shell/TrayPlacement.h"
#include "LorvanApp/ViewModels/Shell/TrayViewModel.h"
#include "inject/HotkeyMonitor.h"

namespace LorvanApp {
namespace {

using D = DictationPhase;
using M = MeetingPhase;
using LorvanCore::TranscriptionLanguage;

// The healthy baseline: model loaded, key listening, no error set. It is returned by value, so a
// test can spoil one condition in its own copy without touching the others. The trigger name
// matters because the tray's line quotes it, as in "Hold Right Alt · EN".
DictationSnapshot readyDictation() {
    DictationSnapshot d;
    d.modelReady = true;
    d.hotkeyActive = true;
    d.triggerName = "Right Alt";
    return d;
}
// The values are positional: microphone, then accessibility, then the flag that the problems test
// varies as "stuck". Neighbouring bools can be swapped without a compile error, so check the order
// when adding a case.
const PermissionsSnapshot trayGranted{true, true, false};

// The rows spell out a precedence. A dictation error beats everything, then dictation recording,
// then its transcribing or polishing; after that the meeting decides. Dictation's notice phase
// counts as idle, so notice with a recording meeting gives "record.circle.fill". A meeting that
// finished or failed falls back to the plain waveform.
TEST(TrayStatus, SymbolTable) {
    struct Row {
        D dictation;
        M meeting;
        const char* symbol;
    };
    const Row rows[] = {
        {D::error, M::recording, "exclamationmark.circle"},
        {D::error, M::idle, "exclamationmark.circle"},
        {D::recording, M::recording, "waveform.circle.fill"},
        {D::recording, M::idle, "waveform.circle.fill"},
        {D::transcribing, M::recording, "ellipsis.circle"},
        {D::polishing, M::idle, "ellipsis.circle"},
        {D::idle, M::recording, "record.circle.fill"},
        {D::notice, M::recording, "record.circle.fill"},
        {D::idle, M::processing, "ellipsis.circle"},
        {D::notice, M::searching, "ellipsis.circle"},
        {D::idle, M::idle, "waveform"},
        {D::notice, M::finished, "waveform"},
        {D::idle, M::error, "waveform"},
    };
    for (const auto& r : rows) {
        // Names the row in a failure message. Several rows share a symbol, so the symbol alone may
        // not tell which one failed.
        SCOPED_TRACE(r.symbol);
        EXPECT_EQ(StatusRules::traySymbol(r.dictation, r.meeting), r.symbol);
    }
}

TEST(TrayStatus, StatusLineAndReadiness) {
    struct Row {
        const char* name;
        bool modelReady, hotkeyActive, microphone, accessibility;
        TranscriptionLanguage language;
        const char* detected;
        const char* line;
    };
    // The detected language counts only when the language is automatic: the German row carries
    // "en" as detected and still says DE. The last four rows switch off one condition at a time,
    // which proves that each of the four is needed by itself.
    const Row rows[] = {
        {"english", true, true, true, true, TranscriptionLanguage::english, "", "Hold Right Alt · EN"},
        {"german", true, true, true, true, TranscriptionLanguage::german, "en", "Hold Right Alt · DE"},
        {"auto before any dictation", true, true, true, true, TranscriptionLanguage::automatic, "",
         "Hold Right Alt · auto DE/EN"},
        {"auto after German", true, true, true, true, TranscriptionLanguage::automatic, "de",
         "Hold Right Alt · auto (DE)"},
        {"model not loaded", false, true, true, true, TranscriptionLanguage::english, "", "Not ready to dictate"},
        {"key not listening", true, false, true, true, TranscriptionLanguage::english, "", "Not ready to dictate"},
        {"no microphone", true, true, false, true, TranscriptionLanguage::english, "", "Not ready to dictate"},
        {"no accessibility", true, true, true, false, TranscriptionLanguage::english, "", "Not ready to dictate"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        DictationSnapshot d = readyDictation();
        d.modelReady = r.modelReady;
        d.hotkeyActive = r.hotkeyActive;
        d.lastDetectedLanguage = r.detected;
        const PermissionsSnapshot p{r.microphone, r.accessibility, false};
        EXPECT_EQ(StatusRules::trayStatusLine(d, p, r.language), r.line);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It ties the two rules together: the tray counts as ready exactly when its line
        // tells the user to hold the key. A new ready wording that does not begin with "Hold"
        // would fail here.
        EXPECT_EQ(StatusRules::trayReady(d, p), std::string(r.line).rfind("Hold", 0) == 0);
    }
    // The desktop's shortcut has no key yet: nothing to hold.
    DictationSnapshot d = readyDictation();
    d.triggerName.clear();
    EXPECT_EQ(StatusRules::trayStatusLine(d, trayGranted, TranscriptionLanguage::english), "No push-to-talk key yet");
}

// One dictation snapshot is changed step by step through the whole test, so each block inherits
// what the earlier ones left: the model stays unloaded and, from the second block on, the key
// stays inactive. Moving a block changes the expected counts.
TEST(TrayStatus, ProblemsInOrderWithTheirRemedies) {
    using R = Notice::Remedy;
    DictationSnapshot d = readyDictation();
    MeetingSnapshot m;

    // All granted and listening, no errors: nothing; a model that is not loaded adds nothing either.
    d.modelReady = false;
    EXPECT_TRUE(StatusRules::problems(d, trayGranted, m).empty());

    // The microphone off and the keyboard unheard, asked long ago or not: what keeps each, and no button,
    // since nothing on this desktop grants either on request. The key's failure says what the keyboard's
    // notice says, once.
    d.hotkeyActive = false;
    // The text comes from the monitor itself instead of being typed here, because the list drops
    // the duplicate only if the error and the keyboard's notice are the same string.
    const std::string unheard = LorvanInject::HotkeyMonitor::keyboardProblem("the X server has no input extension",
                                                                             false);
    // Without the merging of equal texts the list below would hold three entries: microphone,
    // keyboard and this error. Two are expected.
    d.lastError = unheard;
    for (const bool stuck : {false, true}) {
        PermissionsSnapshot p{false, false, stuck};
        p.keyboardProblem = unheard;
        auto list = StatusRules::problems(d, p, m);
        // The size is asserted, not just expected, because the lines below index into the list and
        // would read past its end if it were shorter. With accessibility off, the inactive key
        // adds no "Retry" notice of its own; the keyboard's notice stands for it.
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[1], (Notice{unheard, std::nullopt, R::none}));
        EXPECT_EQ(list[1].text.rfind("Push-to-talk cannot hear the keyboard: the X server has no input extension. ", 0),
                  0u);
        for (const auto& notice : list) {
            EXPECT_FALSE(notice.showsButton()) << notice.text;
            // The first letter is left off so that both "Accessibility" and "accessibility" are
            // caught.
            EXPECT_EQ(notice.text.find("ccessibility"), std::string::npos) << notice.text;
            EXPECT_EQ(notice.text.find("System Settings"), std::string::npos) << notice.text;
        }
    }
    // Removes the keyboard's text, which would otherwise be a third entry in the lists below,
    // where accessibility is on.
    d.lastError.reset();

    // Each cause of a missing microphone in the capture's words; a refusal says where it is allowed.
    struct Cause {
        MicrophoneMissing missing;
        std::string text;
    };
    for (const auto& [missing, text] :
         {Cause{MicrophoneMissing::noDevice, "No microphone is connected."},
          Cause{MicrophoneMissing::noServer, "No sound server answered, so nothing can be recorded."},
          Cause{MicrophoneMissing::refused,
                "The sound server keeps its microphones from this application. Allow Miravo the microphone in your "
                "desktop's privacy settings (or the sandbox's PipeWire permission)."}}) {
        auto list = StatusRules::problems(d, {false, true, false, missing}, m);
        // Two entries: the microphone's notice comes first, and the second comes from the key,
        // still inactive from the block above.
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0], (Notice{text, std::nullopt, R::none}));
    }
    std::vector<Notice> list;

    // Accessibility on, key off, an error, and the meeting's notices: the scope notice only while recording.
    d.lastError = "The speech model failed.";
    m.captureScopeNotice = "Only the call's audio is recorded.";
    m.captureWarning = "No sound from the call.";
    m.state = M::recording;
    // The order is key, dictation error, capture scope, capture warning. Here the key is off
    // although accessibility is granted, and that is the case that offers "Retry".
    list = StatusRules::problems(d, trayGranted, m);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], (Notice{"Push-to-talk is not listening.", "Retry", R::retryHotkey}));
    EXPECT_EQ(list[1], (Notice{"The speech model failed.", std::nullopt, R::none}));
    EXPECT_EQ(list[2].text, "Only the call's audio is recorded.");
    EXPECT_EQ(list[3].text, "No sound from the call.");
    EXPECT_FALSE(list[1].showsButton());
    m.state = M::processing;
    list = StatusRules::problems(d, trayGranted, m);
    // Leaving the recording state drops the scope notice, so the warning moves from index 3 to
    // index 2. Positions in this list are not stable between states.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].text, "No sound from the call.");
}

// No microphone: one sentence wherever it is said. A press of the key that found none says it in the pill;
// the sidebar's status, the tray's notice and the permissions say it in the same words, and no line under
// them says it a second time, nor after a microphone is back.
TEST(TrayStatus, AMissingMicrophoneIsOneSentenceOnceWhereverItIsSaid) {
    const std::string sentence = "No microphone is connected.";
    DictationSnapshot d;
    d.modelReady = true;
    d.hotkeyActive = true;
    d.lastError = sentence;  // what the capture said at the press
    const PermissionsSnapshot none{false, true, false, MicrophoneMissing::noDevice};
    // The status line carries no full stop while the notice does, so one is added before
    // comparing.
    EXPECT_EQ(StatusRules::mainStatusText(false, none, d, std::nullopt) + ".", sentence);
    // This function gets no permissions, so it has to suppress the sentence from the dictation
    // snapshot alone.
    EXPECT_EQ(StatusRules::dictationProblem(d), std::nullopt);
    const auto notices = StatusRules::problems(d, none, {});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, sentence);
    EXPECT_EQ(notices[0].action, std::nullopt);
    // Plugged in again: nothing says it any more.
    EXPECT_EQ(StatusRules::mainStatusText(false, trayGranted, d, std::nullopt), "Ready to dictate");
    // The old error is still stored in the snapshot at this point. A list that simply showed any
    // stored error would go on reporting a microphone that is back.
    EXPECT_TRUE(StatusRules::problems(d, trayGranted, {}).empty());
    // Any other failure of the capture is still said.
    d.lastError = "Audio engine failed: The audio stream did not start.";
    EXPECT_EQ(StatusRules::dictationProblem(d), d.lastError);
}

// Precedence as the rows show it: setup, unheard keyboard, missing microphone, loaded model,
// download progress, error, loading, and last the model that was not downloaded. With both
// keyboard and microphone missing, the keyboard is named.
TEST(TrayStatus, MainWindowStatusLineByPrecedence) {
    struct Row {
        const char* name;
        bool setup;
        PermissionsSnapshot permissions;
        bool modelReady, modelLoading;
        // Two optional strings side by side: the error comes first, the download text second. An
        // empty pair of braces in a row means that none is present.
        std::optional<std::string> error, download;
        const char* text;
    };
    const PermissionsSnapshot noAccessibility{true, false, false};
    using Missing = MicrophoneMissing;
    const PermissionsSnapshot refused{false, true, false, Missing::refused};
    const PermissionsSnapshot noDevice{false, true, false, Missing::noDevice};
    const PermissionsSnapshot noServer{false, true, false, Missing::noServer};
    const Row rows[] = {
        {"setup wins over missing permissions", true, {false, false, false}, false, false, {}, {}, "Setting up"},
        // Nothing to grant for the keyboard: what the session lacks.
        {"model ready, keyboard unheard", false, noAccessibility, true, false, {}, {},
         "Push-to-talk cannot hear the keyboard"},
        {"microphone refused", false, refused, true, false, {}, {}, "Permissions needed"},
        // Nothing was refused: there is no permission to give.
        {"no microphone connected", false, noDevice, true, false, {}, {}, "No microphone is connected"},
        {"no sound server", false, noServer, true, false, {}, {}, "No sound server"},
        {"keyboard unheard beside no microphone", false, {false, false, false, Missing::noDevice}, true, false, {},
         {}, "Push-to-talk cannot hear the keyboard"},
        {"ready", false, trayGranted, true, false, {}, {}, "Ready to dictate"},
        {"download wins over the error", false, trayGranted, false, true, "boom", "Downloading 40%", "Downloading 40%"},
        {"error while loading", false, trayGranted, false, true, "boom", {}, "Speech model not loaded"},
        {"loading", false, trayGranted, false, true, {}, {}, "Loading model…"},
        {"nothing", false, trayGranted, false, false, {}, {}, "Speech model not downloaded"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        DictationSnapshot d;
        d.modelReady = r.modelReady;
        d.modelLoading = r.modelLoading;
        d.lastError = r.error;
        EXPECT_EQ(StatusRules::mainStatusText(r.setup, r.permissions, d, r.download), r.text);
    }
    DictationSnapshot loaded;
    loaded.modelReady = true;
    // A loaded model is not enough; the keyboard must be heard too. Unlike the tray's readiness,
    // which fails when the key is inactive, the sidebar's does not depend on that flag.
    EXPECT_FALSE(StatusRules::sidebarReady(loaded, noAccessibility));
    EXPECT_TRUE(StatusRules::sidebarReady(loaded, trayGranted));  // the key is not asked here
}

// Builds a one-second segment with fixed words, so that start time and speaker are all that differ
// between segments.
LorvanCore::AttributedSegment cardSegment(double start, const char* speaker) {
    return {start, start + 1, "words", speaker, LorvanCore::AttributionSource::voiceSeparation};
}

TEST(MeetingCard, SummaryLineCountsTurnsAndVoices) {
    MeetingSnapshot m;
    m.state = M::finished;
    // Being finished is not enough for a summary: without a transcript there is no line at all.
    EXPECT_EQ(MeetingCardRules::summaryLine(m), std::nullopt);
    LorvanCore::MeetingTranscript t;
    t.duration = 30 * 60;
    // 42 turns: the speaker changes at every segment.
    const char* speakers[] = {"Ann", "Bo", "Cy"};
    for (int i = 0; i < 42; ++i) t.segments.push_back(cardSegment(i * 2.0, speakers[i % 3]));
    m.lastTranscript = t;
    // The voice count is read from the snapshot, not from the segments: the same three-speaker
    // transcript is reported as 3, 1 and 0 voices as this field changes. Only exactly 1 takes the
    // singular, so 0 reads "voices".
    m.speakerCount = 3;
    EXPECT_EQ(MeetingCardRules::summaryLine(m), "30 min · 42 turns · 3 voices");
    m.speakerCount = 1;
    EXPECT_EQ(MeetingCardRules::summaryLine(m), "30 min · 42 turns · 1 voice");
    m.speakerCount = 0;
    EXPECT_EQ(MeetingCardRules::summaryLine(m), "30 min · 42 turns · 0 voices");
}

TEST(MeetingCard, ContentMarginsAndRecoveryByState) {
    struct Row {
        M state;
        MeetingCardRules::Content content;
        bool header;
        int margin;
        bool recovery;
        // The tray menu's entry: it starts where the card offers to record and stops a recording.
        MeetingCardRules::MenuAction menu;
    };
    using C = MeetingCardRules::Content;
    using A = MeetingCardRules::MenuAction;
    const Row rows[] = {
        {M::idle, C::offers, true, 10, true, A::start},
        {M::searching, C::starting, false, 14, false, A::none},
        {M::recording, C::recording, false, 14, false, A::stop},
        {M::processing, C::processing, false, 14, false, A::none},
        {M::finished, C::finished, false, 14, true, A::start},
        {M::error, C::error, false, 14, true, A::start},
    };
    MeetingSnapshot m;
    // One interrupted recording is present for every row, so whether recovery shows depends on the
    // state alone: it is hidden while a meeting is starting, recording or processing.
    m.interrupted.push_back({"/r/abc", "Standup", {}, 125'000, 0, LorvanCore::MeetingMode::online});
    for (const auto& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.state));
        m.state = r.state;
        EXPECT_EQ(MeetingCardRules::content(r.state), r.content);
        EXPECT_EQ(MeetingCardRules::headerButton(r.state), r.header);
        EXPECT_EQ(MeetingCardRules::verticalMargin(r.state), r.margin);
        EXPECT_EQ(MeetingCardRules::showsRecovery(m), r.recovery);
        // States without an action keep the "Record meeting" label; the action value none is what
        // disables the entry, not a different text.
        EXPECT_EQ(
            MeetingCardRules::menuCommand(r.state),
            (MeetingCardRules::MenuCommand{r.menu == A::stop ? "Stop and transcribe" : "Record meeting", r.menu}));

        int starts = 0, stops = 0;
        TrayViewModel::Commands commands;
        commands.startMeeting = [&] { ++starts; };
        commands.stopMeeting = [&] { ++stops; };
        // A new view model and new counters per row keep one state's calls from leaking into the
        // next. The callbacks hold references to the counters, which are declared first and so
        // outlive the tray.
        TrayViewModel tray(std::move(commands));
        tray.setMeeting(m);
        EXPECT_EQ(tray.meetingCommandEnabled(), r.menu != A::none);
        // Run even where the entry is disabled: for searching and processing both counters must
        // stay at 0, so the command itself has to refuse and not rely on the menu being greyed
        // out.
        tray.runMeetingCommand();
        EXPECT_EQ(starts, r.menu == A::start ? 1 : 0);
        EXPECT_EQ(stops, r.menu == A::stop ? 1 : 0);
    }
    EXPECT_EQ(MeetingCardRules::recoveryLine(m.interrupted[0]), "2 min recorded · unfinished");
    // Seconds are rounded before being split into minutes and hours. 59.6 becomes 60 and shows
    // "1:00", and 3599.5 becomes 3600 and gains an hours field; rounding after the split could
    // show a seconds part of 60.
    EXPECT_EQ(MeetingCardRules::elapsedText(59.6), "1:00");
    EXPECT_EQ(MeetingCardRules::elapsedText(3599.5), "1:00:00");
    EXPECT_EQ(MeetingCardRules::modeText(LorvanCore::MeetingMode::inPerson), "the room");
    EXPECT_EQ(MeetingCardRules::modeText(LorvanCore::MeetingMode::online), "the call");
    // Either of the first two flags is enough to hide the row; it shows when both are false.
    EXPECT_FALSE(MeetingCardRules::showsSpeakerModelRow({false, true, {}, {}}));
    EXPECT_FALSE(MeetingCardRules::showsSpeakerModelRow({true, false, {}, {}}));
    EXPECT_TRUE(MeetingCardRules::showsSpeakerModelRow({false, false, {}, {}}));
}

LorvanCore::StoredTranscript cardStored(const char* id, const char* markdown) {
    LorvanCore::MeetingTranscript t;
    t.id = id;
    return {t, markdown, std::string(markdown) + ".json"};
}

TEST(MeetingCard, OpenMeetingMatchesByFileThenById) {
    const std::vector<LorvanCore::StoredTranscript> stored{cardStored("a", "/t/meeting-a.md"),
                                                           cardStored("b", "/t/meeting-b.md")};
    LorvanCore::MeetingTranscript last;
    last.id = "b";
    // The path wins over the id: the last transcript is "b", yet "a" is returned. The extra "./"
    // shows that paths are normalised before they are compared, so a plain string comparison would
    // fail here.
    EXPECT_EQ(MeetingCardRules::meetingToOpen(stored, "/t/./meeting-a.md", last), "a");
    EXPECT_EQ(MeetingCardRules::meetingToOpen(stored, "/t/gone.md", last), "b");
    EXPECT_EQ(MeetingCardRules::meetingToOpen(stored, "/t/gone.md", std::nullopt), std::nullopt);

    // The tray's "Open meeting" sets the meeting only when one matched, and always shows the library.
    std::vector<std::string> calls;
    TrayViewModel::Commands commands;
    commands.reloadTranscripts = [&] { return stored; };
    commands.setMeetingToOpen = [&](const std::string& id) { calls.push_back("open " + id); };
    commands.showMain = [&](const std::string& section) { calls.push_back("show " + section); };
    TrayViewModel tray(commands);
    MeetingSnapshot m;
    m.state = M::finished;
    m.finishedURL = "/t/gone.md";
    // The snapshot has a file that matches nothing and no last transcript, so neither way of
    // matching succeeds and no "open" call may be recorded.
    tray.setMeeting(m);
    tray.openMeeting();
    EXPECT_EQ(calls, (std::vector<std::string>{"show notes"}));
}

TEST(TrayViewModel, ProblemButtonsRunTheirRemediesAndPublishChanges) {
    std::vector<Notice::Remedy> ran;
    TrayViewModel::Commands commands;
    commands.remedy = [&](Notice::Remedy r) { ran.push_back(r); };
    TrayViewModel tray(commands);
    // The spy has to exist before the first setter runs, since it counts only signals sent after
    // it was attached; the two setters below then give exactly two.
    QSignalSpy changed(&tray, &TrayViewModel::changed);
    DictationSnapshot d = readyDictation();
    d.lastError = "boom";
    tray.setDictation(d);
    tray.setPermissions({false, true, false});
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(tray.symbol(), "waveform");
    ASSERT_EQ(tray.problems().size(), 2);
    tray.runProblem(1);  // the error has no button, nor has the microphone's notice
    // An index beyond the list is ignored. A menu click may refer to a row that has since
    // disappeared, so the index cannot be assumed valid.
    tray.runProblem(7);
    tray.runProblem(0);
    EXPECT_TRUE(ran.empty());
    d.hotkeyActive = false;
    tray.setDictation(d);
    tray.setPermissions({true, true, false});
    ASSERT_EQ(tray.problems().size(), 2);
    // The same index now means something else: the microphone's notice is gone and the inactive
    // key's notice, with its "Retry", has taken position 0 ahead of the error.
    tray.runProblem(0);
    EXPECT_EQ(ran, (std::vector<Notice::Remedy>{Notice::Remedy::retryHotkey}));
}

TEST(TrayViewModel, FooterCommandsAndTheWindowComingUp) {
    std::vector<std::string> calls;
    TrayViewModel::Commands commands;
    commands.showMain = [&](const std::string& section) { calls.push_back("show '" + section + "'"); };
    commands.showSettings = [&](const std::string& category) { calls.push_back("settings " + category); };
    commands.quit = [&] { calls.push_back("quit"); };
    commands.appeared = [&] { calls.push_back("permissions"); };
    TrayViewModel tray(commands);
    tray.appeared();
    tray.openMain();
    tray.openHelp();
    tray.openSettings();
    tray.quit();
    // Help and settings each bring up the main window first and then choose their category, so the
    // order of the recorded calls matters as well as their number.
    EXPECT_EQ(calls, (std::vector<std::string>{"permissions", "show ''", "show ''", "settings help", "show ''",
                                               "settings general", "quit"}));
    const auto labels = TrayViewModel::labels();
    EXPECT_EQ(labels["open"].toString(), "Open Miravo");
    EXPECT_EQ(labels["help"].toString(), "Help and support");
    EXPECT_EQ(labels["quit"].toString(), "Quit Miravo");
}

}  // namespace
}  // namespace LorvanApp

namespace LorvanApp {
namespace {

TEST(TrayPlacement, UnderTheItemOnTheScreenOrTopRightWithoutOne) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize window(320, 400);
    struct Row {
        const char* name;
        QRect item;
        QPoint topLeft;
    };
    // The window's right edge lines up with the item's: 1800 + 24 - 320 = 1504, with a gap of 4
    // below, 24 + 4 = 28. Near the left edge the sum is negative and is held at 4. In a bottom
    // panel the window goes above: 1056 - 400 - 4 = 652. Without an item it sits 4 from the top
    // right corner: 1920 - 320 - 4 = 1596.
    const Row rows[] = {
        {"top panel, right", {1800, 0, 24, 24}, {1504, 28}},
        {"top panel, near the left edge", {10, 0, 24, 24}, {4, 28}},
        {"bottom panel: above the item", {1800, 1056, 24, 24}, {1504, 652}},
        {"no geometry", {}, {1596, 4}},
    };
    // The second screen's case below adds that screen's own left edge: 1920 + 1280 - 320 - 4 =
    // 2876.
    for (const auto& r : rows) EXPECT_EQ(TrayPlacement::topLeft(r.item, window, screen), r.topLeft) << r.name;
    // A second screen to the right keeps its own origin.
    EXPECT_EQ(TrayPlacement::topLeft({}, window, QRect(1920, 0, 1280, 1024)), QPoint(2876, 4));
}

}  // namespace
}  // namespace LorvanApp
