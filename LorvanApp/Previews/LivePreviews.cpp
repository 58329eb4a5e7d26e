/*
 * Sets up a live meeting in its phases and adds each as a preview of the live page, its overview
 * tab or the whole main window. Small functions fill in meeting snapshots, add() copies and alters
 * them, and Samples::page wraps each in a view model of its own. The constructor builds the main
 * window with the models it needs, while the other view models are made in add(). Jobs run at once
 * and timers come from a virtual clock that nothing here advances.
 */
#include "LorvanApp/Previews/LivePreviews.h"

#include <QVariant>

#include <list>

#include "LorvanApp/ViewModels/Live/LiveMeetingViewModel.h"
#include "LorvanApp/ViewModels/Main/MainWindowViewModel.h"
#include "platform/foundation/VirtualClock.h"

namespace LorvanApp {

using LorvanCore::AudioTrack;
using LorvanCore::LiveActivity;
using LorvanCore::MeetingMode;
using LorvanCore::MeetingStateItem;
using LorvanCore::TurnRecord;

namespace {

// Without a clean text, cleanText stays unset and the turn has only its raw words. The speaker is
// a key, not a name: the snapshot's displayNames gives the name to show.
TurnRecord turn(const char* id, AudioTrack source, const char* speaker, std::int64_t startMs, std::int64_t endMs,
                const char* raw, std::optional<std::string> clean = std::nullopt) {
    TurnRecord t;
    t.id = id;
    t.source = source;
    t.speakerID = speaker;
    t.startMs = startMs;
    t.endMs = endMs;
    t.rawText = raw;
    t.cleanText = std::move(clean);
    return t;
}

// A call ten minutes in: the user's microphone and the call audio taking turns, a preview open on each.
LiveMeetingSnapshot recordingCall() {
    LiveMeetingSnapshot m;
    m.state = MeetingPhase::recording;
    m.title = "Weekly product sync";
    // 605 seconds, or 10:05, although the turns cover only the first 40 seconds.
    m.elapsed = 605;
    m.mode = MeetingMode::online;
    m.inputLevel = 0.55F;
    m.remoteLevel = 0.2F;
    m.activity = {LiveActivity::Kind::listening, 0};
    m.captureScopeNotice = "Recording the audio of Zoom Workplace and your microphone.";
    m.polishesLive = true;
    m.liveTurns = {
        turn("t1", AudioTrack::systemAudio, "PENDING", 2'000, 9'000,
             "Morning everyone. Let's start with the launch checklist, we have a lot to get through today."),
        turn("t2", AudioTrack::systemAudio, "PENDING", 9'500, 14'000, "Ana, can you give us the status of the beta?"),
        turn("t3", AudioTrack::microphone, "LOCAL_USER", 15'000, 27'000,
             "Sure. The beta went out to forty teams on Monday and we have had eleven reports so far, most of them "
             "about the calendar import."),
        turn("t4", AudioTrack::microphone, "LOCAL_USER", 27'500, 33'000, "Two of them are blockers for the launch."),
        turn("t5", AudioTrack::systemAudio, "PENDING", 34'000, 40'000,
             "Okay. Then let's fix those two first and move the rest to next week."),
    };
    // Both previews start after the last turn, which ends at 40 s, so in order of time they come
    // at the end of the transcript.
    m.livePreviews = {{AudioTrack::microphone, 41'000, "I can take the first one…"},
                      {AudioTrack::systemAudio, 42'500, "And Ben…"}};
    // Has an entry for each key used by the turns above; a new speaker key there needs one here.
    m.displayNames = {{"LOCAL_USER", "Ana Preview"}, {"PENDING", "Speaker"}};
    return m;
}

// After the stop: names, cleaned texts arriving, an overlap, the stuck warning and the progress card.
LiveMeetingSnapshot processingRoom() {
    LiveMeetingSnapshot m;
    m.state = MeetingPhase::processing;
    m.stateText = "Separating the voices…";
    m.title = "Design review";
    m.elapsed = 1'903;
    m.mode = MeetingMode::inPerson;
    m.polishesLive = true;
    m.separationLooksStuck = true;
    // r3 starts at 19.4 s while r2 runs until 20 s, which gives the 0.6 s overlap between two
    // speakers. r4 is the one turn without a cleaned text, so raw and cleaned turns stand side by
    // side.
    m.liveTurns = {
        turn("r1", AudioTrack::microphone, "S1", 1'000, 12'000, "so um the new onboarding flow is is ready for review",
             "The new onboarding flow is ready for review."),
        turn("r2", AudioTrack::microphone, "S1", 12'500, 20'000, "I put the screens in the shared folder",
             "I put the screens in the shared folder."),
        turn("r3", AudioTrack::microphone, "S2", 19'400, 30'000, "nice can we walk through the first screen",
             "Nice. Can we walk through the first screen?"),
        turn("r4", AudioTrack::microphone, "S1", 31'000, 45'000,
             "yes the first screen asks for the name and nothing else we dropped the email field"),
        turn("r5", AudioTrack::microphone, "PENDING", 46'000, 50'000, "mm-hm", "Mm-hm."),
        turn("r6", AudioTrack::microphone, "S2", 51'000, 58'000, "and what happens when someone skips it",
             "And what happens when someone skips it?"),
    };
    m.displayNames = {{"S1", "Maya Lindqvist"}, {"S2", "Ben"}, {"PENDING", "Speaker"}, {"LOCAL_USER", "Ana Preview"}};
    // The label repeats stateText, so the two should change together.
    m.progress = LiveMeetingSnapshot::Progress{"Separating the voices…", 2, 3};
    return m;
}

// The two action items differ in their owner, a name and a "tbd". The angle brackets in the second
// show whether the text is drawn as plain text, since a reader of markup would take them for a
// tag.
std::vector<MeetingStateItem> overviewItems() {
    return {
        {"s1", MeetingStateItem::Kind::summary,
         "The team agreed to launch on the 14th once the two calendar import blockers are fixed; the rest of the "
         "beta reports move to next week.",
         std::nullopt,
         {}},
        {"d1", MeetingStateItem::Kind::decision, "Launch on the 14th.", std::nullopt, {}},
        {"d2", MeetingStateItem::Kind::decision, "Non-blocking beta reports wait for next week.", std::nullopt, {}},
        {"a1", MeetingStateItem::Kind::actionItem, "Fix the calendar import of recurring events.",
         std::string("Ana"),
         {}},
        {"a2", MeetingStateItem::Kind::actionItem, "Write the launch note <draft>.", std::string("tbd"), {}},
        {"q1", MeetingStateItem::Kind::openQuestion, "Do we announce the launch in the newsletter?", std::nullopt, {}},
        {"t1", MeetingStateItem::Kind::topic, "Launch checklist", std::nullopt, {}},
    };
}

}  // namespace

// The order of the members matters: they are destroyed from the last to the first, so the window
// goes before the page and the statistics pane it points to, and those go before the clock and the
// empty data they were built on.
struct LivePreviews::Samples {
    platform::VirtualClock clock;
    platform::Calendar calendar{"UTC"};
    // The window's frame needs its statistics pane, which reads nothing here.
    LorvanCore::DictationStats noStats;
    std::vector<LorvanCore::StoredTranscript> noMeetings;
    std::unique_ptr<StatsPaneModel> stats;
    // A list keeps its elements in place when more are added, so the pointers held by the window
    // and the previews stay valid.
    std::list<LiveMeetingViewModel> pages;
    std::unique_ptr<MainWindowViewModel> window;

    // Makes a new view model for each call, so no two previews share one. The settings go in
    // before the meeting, so the snapshot arrives at a model that already has its vocabulary.
    LiveMeetingViewModel& page(const LiveMeetingSnapshot& meeting, bool summaryNone = false,
                               const LorvanCore::Vocabulary& vocabulary = {}) {
        // The last service runs a job directly in the call instead of queueing it, so its work is
        // done before page() returns.
        auto& model = pages.emplace_back(LiveMeetingViewModel::Services{
            [](const QString&) {}, clock.timers(), [](std::function<void()> job) { job(); }});
        model.setSettings(summaryNone, vocabulary);
        model.setMeeting(meeting);
        return model;
    }
};

LivePreviews::LivePreviews(SettingsViewModel& settings) : samples_(std::make_unique<Samples>()) {
    auto& s = *samples_;
    // The sources return references, so the empty statistics and meeting list are members that
    // outlive this constructor. The return types are spelled out because a lambda would otherwise
    // return a copy, and the reference would then point to a temporary.
    s.stats = std::make_unique<StatsPaneModel>(
        StatsPaneModel::Sources{[&s]() -> const LorvanCore::DictationStats& { return s.noStats; },
                                [&s]() -> const std::vector<LorvanCore::StoredTranscript>& { return s.noMeetings; },
                                [] { return std::string("Ana Preview"); }},
        s.clock.absolute(), s.calendar, StatsFormat::forLocale("en_US", "UTC"));
    // The null panes are ones this preview does not build. The page made here belongs to the
    // window alone; add() makes its own.
    s.window = std::make_unique<MainWindowViewModel>(
        settings, MainWindowViewModel::Panes{s.stats.get(), nullptr, nullptr, nullptr, &s.page(recordingCall())});
    // Two calls, so that the window goes through a change from idle to recording instead of
    // starting out in it.
    s.window->setMeeting(MeetingPhase::idle, std::nullopt, std::nullopt);
    s.window->setMeeting(MeetingPhase::recording, std::nullopt, std::nullopt);
}

// Defaulted here because Samples is complete only in this file, and the unique_ptr needs that to
// delete it.
LivePreviews::~LivePreviews() = default;

// The entries point to models owned by this object, which therefore has to live until they are
// drawn. A second call would add every preview again, over further models.
void LivePreviews::add(std::vector<Preview>& previews) {
    auto& s = *samples_;
    const auto show = [&](const char* name, LiveMeetingViewModel& model) {
        previews.push_back({name, "LiveMeetingPage",
                            {{"model", QVariant::fromValue(&model)}, {"implicitWidth", 880}, {"implicitHeight", 640}}});
    };
    previews.push_back({"MainWindow-live", "MainWindow", {{"viewModel", QVariant::fromValue(s.window.get())}}});

    // The listening figure, one per activity.
    struct Hero {
        const char* name;
        LiveActivity activity;
        MeetingMode mode;
        // Goes to the microphone's level only; the call's level keeps its default, even for online
        // meetings.
        float level;
    };
    const Hero heroes[] = {
        {"Live-hero-listening", {LiveActivity::Kind::listening, 0}, MeetingMode::online, 0.6F},
        {"Live-hero-writing", {LiveActivity::Kind::writing, 0}, MeetingMode::online, 0.1F},
        {"Live-hero-quiet-call", {LiveActivity::Kind::quiet, 0}, MeetingMode::online, 0},
        {"Live-hero-quiet-room", {LiveActivity::Kind::quiet, 0}, MeetingMode::inPerson, 0},
        {"Live-hero-catching-up", {LiveActivity::Kind::catchingUp, 42}, MeetingMode::online, 0.3F},
    };
    for (const auto& hero : heroes) {
        // No turns or previews are set, which leaves the page with the figure and no transcript.
        LiveMeetingSnapshot m;
        m.state = MeetingPhase::recording;
        m.title = hero.mode == MeetingMode::inPerson ? "Meeting" : "Call with Ben";
        m.elapsed = 12;
        m.mode = hero.mode;
        m.activity = hero.activity;
        m.inputLevel = hero.level;
        show(hero.name, s.page(m));
    }

    auto call = recordingCall();
    LorvanCore::Vocabulary vocabulary;
    // The phrase occurs in turn t3 of the call, so the transcript has a match for this term.
    vocabulary.terms.push_back({platform::UUID::random(), "calendar import", "Calendar Import"});
    show("Live-recording-transcript", s.page(call, false, vocabulary));
    // Altered as a copy, because the plain call is used again for the overview.
    auto warned = call;
    warned.captureWarning = "The call's audio has been silent for a minute. Is the right application being recorded?";
    warned.activity = {LiveActivity::Kind::catchingUp, 42};
    show("Live-recording-warning", s.page(warned));

    show("Live-processing", s.page(processingRoom()));
    auto filed = processingRoom();
    filed.state = MeetingPhase::finished;
    filed.progress.reset();
    filed.separationLooksStuck = false;
    // Only r4 lacks a cleaned text, so its raw words are taken over and the finished transcript
    // has no turn left waiting.
    for (auto& t : filed.liveTurns)
        if (!t.cleanText) t.cleanText = t.rawText;
    show("Live-finished", s.page(filed));

    LiveMeetingSnapshot idle;
    show("Live-idle", s.page(idle));

    // The overview: with items, without a summary endpoint, and before the first overview.
    auto withItems = call;
    withItems.liveState = overviewItems();
    const auto overview = [&](const char* name, LiveMeetingViewModel& model) {
        previews.push_back({name, "LiveNotesTab",
                            {{"model", QVariant::fromValue(&model)}, {"implicitWidth", 880}, {"implicitHeight", 560}}});
    };
    overview("Live-overview", s.page(withItems));
    // The same items as the preview before, with summaryNone set, so any difference between the
    // two images comes from that setting.
    overview("Live-overview-no-endpoint", s.page(withItems, true));
    // A fresh call whose liveState was never filled, unlike withItems.
    overview("Live-overview-empty", s.page(recordingCall()));
}

}  // namespace LorvanApp
