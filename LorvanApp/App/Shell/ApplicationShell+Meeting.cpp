/*
 * Connects meeting recording to the rest of the shell. makeMeeting builds the desktop services,
 * then the controller over them, then the feeds and page callbacks that use the controller. From
 * there state flows one way: the controller's snapshots reach meetingChanged, which passes them to
 * the tray, the library, the home page and the main window. makeMeetingScreen is called by the
 * library when it needs a stored meeting's screen, and assembles that screen from the same
 * services. Most callbacks hold the shell by pointer, so the shell must outlive whatever can still
 * call them.
 */
#include "LorvanApp/App/ApplicationShell.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QQmlComponent>
#include <QCursor>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <unistd.h>

#include <thread>

#include "LorvanApp/App/CompositionRoot.h"
#include "LorvanApp/App/QuickPromptPanel.h"
#include "LorvanApp/Controllers/Dictation/DictationController.h"
#include "LorvanApp/App/Desktop/DictationDesktop.h"
#include "LorvanApp/App/Desktop/VoiceComparisonDesktop.h"
#include "LorvanApp/Controllers/Dictation/DictationPillFeed.h"
#include "LorvanApp/Controllers/HUDWindowController.h"
#include "LorvanApp/Controllers/Meetings/NotesClients.h"
#include "LorvanApp/ViewModels/Meetings/MeetingAssistant.h"
#include "LorvanApp/ViewModels/Review/WeeklyReviewModel.h"
#include "LorvanApp/Controllers/Meetings/Recording/MeetingController.h"
#include "LorvanApp/App/Desktop/MeetingDesktop.h"
#include "LorvanApp/App/Desktop/DesktopDialogs.h"
#include "LorvanApp/Controllers/Meetings/Recording/MeetingStatusFeed.h"
#include "LorvanApp/Controllers/Meetings/Recording/SpeakerNamer.h"
#include "LorvanApp/Controllers/Storage/MeetingStorage.h"
#include "LorvanApp/Design/Appearance.h"
#include "LorvanApp/ViewModels/Dictation/DictationPillModel.h"
#include "LorvanApp/ViewModels/Dictation/HUDRule.h"
#include "LorvanApp/ViewModels/Home/HomePageModel.h"
#include "LorvanApp/Controllers/Shell/AppLinkRoute.h"
#include "LorvanApp/Controllers/Shell/FullScreenTest.h"
#include "LorvanApp/ViewModels/Shell/HelpMenu.h"
#include "LorvanApp/ViewModels/Shell/PermissionsModel.h"
#include "LorvanApp/ViewModels/Shell/TrayPlacement.h"
#include "LorvanApp/ViewModels/Shell/TrayViewModel.h"
#include "LorvanApp/ViewModels/Shell/ShellKeys.h"
#include "LorvanCore/Services/AppIdentity.h"
#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Services/UsageCount.h"
#include "LorvanCore/Services/UsageReporter.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Settings/CredentialStore.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "LorvanVirel/CommunityDiarizer.h"
#include "LorvanVirel/ParakeetDownload.h"
#include "audio/Speakers/NeuralSpeakerEmbedder.h"
#include "audio/Speakers/SpeakerModelDownload.h"
#include "inject/HotkeyTrigger.h"
#include "platform/audio/AudioBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopWindows.h"
#include "platform/http/HttpClient.h"
#include "stt/LocalLLMRunner.h"

// The shell's meeting wiring: the controller over the real meeting desktop, the speaker model's
// state, and what the tray and the main window show of the meeting.

namespace LorvanApp {

// The order matters: the hooks are complete before MeetingDesktop takes them, and meeting_ is
// built from that desktop's services. The feeds and page callbacks below dereference meeting_, so
// they come after it.
void ApplicationShell::makeMeeting() {
    MeetingDesktop::Hooks hooks;
    hooks.mainQueue = mainQueue();
    // The panel's window factory is part of the desktop from its first moment, before any watching.
    hooks.promptPanels = quickPromptPanels(engine_);
    hooks.screens = [] { return currentScreens(); };
    hooks.localTextKey = [this] { return localRunner_ ? localRunner_->apiKey() : std::string(); };
    // Anything but idle counts as busy, so a notice or an error still on show does too. dictation_
    // is dereferenced unchecked and must exist by the time this is asked.
    hooks.dictationBusy = [this] { return dictation_->state().kind != DictationState::Kind::idle; };
    hooks.showLiveMeeting = [this] { activation_->show(LorvanCore::AppSection::live); };
    // Goes through post, so the reload runs as a job of its own and not inside the call that
    // reported the change.
    hooks.transcriptsChanged = [this] { post([this] { root_.transcripts().reload(); }); };
    meetingDesktop_ = std::make_unique<MeetingDesktop>(root_.settings(), std::move(hooks));
    meeting_ = std::make_unique<MeetingController>(meetingDesktop_->services());
    root_.useBusyMeetings([this] {
        // Worked out anew on each call: the meeting being recorded and the one whose notes are
        // pending. They can be two different meetings, the same one (the set then holds it once),
        // or neither, which gives an empty set.
        std::set<std::string> busy;
        if (auto id = meeting_->activeRecordingID()) busy.insert(*id);
        if (const auto& id = meeting_->published().pendingSummaryID) busy.insert(*id);
        return busy;
    });
    // Runs before the follower below is set up, because that follower reads diarizerDownloaded_,
    // which is filled in here.
    refreshSpeakerModel();
    MeetingStatusFeed::followSpeakerModel(
        meetingBridge_, LorvanAudio::SpeakerModelDownload::shared(), [this] { return diarizerDownloaded_; },
        [this](const SpeakerModelSnapshot& speakers) { trayModel_->setSpeakerModel(speakers); });
    MeetingStatusFeed::follow(meetingBridge_, *meeting_,
                              [this](const MeetingSnapshot& meeting) { meetingChanged(meeting); });
    // The live page is captured by reference in the feed below, so it has to stay in place for as
    // long as the feed runs.
    auto& live = root_.live();
    live.setStopHandler([this] { meeting_->stop(); });
    MeetingStatusFeed::followLive(meetingBridge_, *meeting_,
                                  [&live](const LiveMeetingSnapshot& meeting) { live.setMeeting(meeting); });
    root_.library().setMeetingActions(
        [this] { meeting_->refreshMeetings(); }, [this] { meeting_->startInPersonMeeting(); },
        [this](const LorvanMeet::MeetingWindow& call) { meeting_->start(call); },
        [this] { root_.mainWindow().setSection(QStringLiteral("live")); });
    // A question may wait on a text model for minutes: it runs on a thread of its own that nothing
    // waits for at quit (its answer is dropped when the assistant is gone).
    assistants_ = std::make_unique<MeetingAssistants>(
        MeetingAssistant::environment(root_.settings(), notesClients(),
                                      [](std::function<void()> job) { std::thread(std::move(job)).detach(); }),
        root_.transcripts(), [this](const std::string& id) { return root_.settings().folder(id); });
    // The second callback records the folder chosen in the library on assistants_; an empty value
    // stands for no folder.
    root_.library().setAssistant(
        assistants_->library(),
        [this](const std::optional<LorvanCore::MeetingFolders::Folder>& folder) { assistants_->libraryFolder = folder; },
        [this](const std::string& link) { root_.links().openLink(link); });
    // The week in review writes through the same text-model services, on a thread of its own as well.
    review_ = std::make_unique<WeeklyReviewModel>(
        MeetingAssistant::environment(root_.settings(), notesClients(),
                                      [](std::function<void()> job) { std::thread(std::move(job)).detach(); }),
        LorvanCore::WeeklyReview::Store{LorvanCore::AppSettings::applicationSupport() / "Weekly reviews"},
        std::chrono::system_clock::now());
    // The page gets a reference to the review model, which stays owned by review_; the model must
    // therefore be made first and not be replaced while the page uses it.
    root_.library().setReview(
        *review_, WeeklyReviewPage::Formats::system(), [this](const std::string& link) { root_.links().openLink(link); },
        [](const std::string& name, LorvanCore::MeetingExport::Format format,
           const LorvanCore::MeetingExport::Document& document) {
            // The false means no "Include the transcript" choice is offered, and the builder
            // ignores its argument accordingly: a review is already a finished document. It is
            // copied into the builder, which then does not depend on the caller's reference.
            DocumentSaver::save(
                name, format, false, [document](bool) { return document; }, DesktopSaveDialogs::shared(),
                platform::UserDefaults::standard());
        });
    root_.library().setMeetingScreenFactory([this](const LorvanCore::StoredTranscript& stored, const QString& tab,
                                                   std::function<void()> back) {
        return makeMeetingScreen(stored, tab, std::move(back));
    });
    // Captures nothing, which works because exportMeeting needs no shell instance. Only the
    // transcript inside the stored record is exported.
    root_.library().setExporter([](const LorvanCore::StoredTranscript& meeting, LorvanCore::MeetingExport::Format format) {
        exportMeeting(meeting.transcript, format);
    });
}

// A meeting written where the user says, with "Include the transcript" offered: the library's rows
// and the opened meeting's header export alike.
void ApplicationShell::exportMeeting(const LorvanCore::MeetingTranscript& meeting,
                                     LorvanCore::MeetingExport::Format format) {
    // The document is built by the callback, since its content depends on the answer about the
    // transcript. The callback keeps a copy of the meeting, so later changes to the caller's
    // object do not reach the export.
    DocumentSaver::save(
        meeting.title, format, true,
        [transcript = meeting](bool include) { return LorvanCore::MeetingExport::document(transcript, include); },
        DesktopSaveDialogs::shared(), platform::UserDefaults::standard());
}

// A stored meeting's screen over the meeting controller's text-model services, the sound server and
// the bucket.
std::unique_ptr<RecordedMeetingViewModel> ApplicationShell::makeMeetingScreen(const LorvanCore::StoredTranscript& stored,
                                                                              const QString& tab,
                                                                              std::function<void()> back) {
    // Three service bundles are filled from this one: m for the meeting's data, p for playback and
    // v for the screen. They are moved into their owners only at the end, because p and v copy
    // m.post on the way.
    auto services = meetingDesktop_->services();
    RecordedMeeting::Services m;
    m.store = &root_.transcripts();
    m.settings = &root_.settings();
    m.post = [this](std::function<void()> job) { post(std::move(job)); };
    m.spawn = services.spawn;
    m.credential = services.credential;
    m.complete = services.complete;
    m.writeNotes = services.writeNotes;
    // The naming context is taken once, while the screen is made. The callback below copies it
    // together with the services it needs and does not capture the shell, so it can run without
    // touching shell state.
    auto namer = SpeakerNamer::context(root_.settings(), services.credential);
    m.nameSpeakers = [namer, complete = services.complete, log = services.fileLog,
                      timers = services.timers](const LorvanCore::MeetingTranscript& t) {
        return SpeakerNamer::name(t, namer, complete, log, *timers);
    };
    m.transcriptsChanged = [this] { root_.transcripts().reload(); };

    MeetingPlayer::Services p;
    p.audio = &platform::AudioBackend::system();
    p.timers = &platform::TimerService::system();
    p.post = m.post;
    p.recordings = LorvanCore::AppSettings::recordingsDirectory();
    p.playback = MeetingStorage::Folders::standard().playback();
    p.uploaded = [this](const LorvanCore::MeetingTranscript& t) { return root_.storage().uploaded(t); };
    // The engine is looked up each time a fetch is wanted, so a bucket set up after the screen
    // opened is found. With no engine the result is an empty function, which the receiver has to
    // test before calling. Otherwise the fetch keeps its own copy of the engine handle and passes
    // the stop token on.
    p.bucket = [this]() -> MeetingPlayer::Fetch {
        auto engine = root_.storage().currentEngine();
        if (!engine) return {};
        return [engine](const std::string& id, const std::string& track, const std::filesystem::path& to,
                        std::stop_token stop) { engine->fetchRecording(id, track, to, stop); };
    };
    p.fileLog = services.fileLog;

    RecordedMeetingViewModel::Services v;
    v.putOnClipboard = [](const QString& text) {
        // The clipboard is checked for null before use; without one the copy is silently skipped.
        if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    };
    v.defaults = &platform::UserDefaults::standard();
    v.back = std::move(back);
    v.configureSummary = [this] { showTextModelSettings(); };
    v.exportMeeting = &ApplicationShell::exportMeeting;
    v.openWeb = [this](const std::string& link) { root_.links().openLink(link); };
    v.timers = &platform::TimerService::system();
    v.postToMain = [this](std::function<void()> job) { post(std::move(job)); };
    v.filing.chooseFolder = [this] { ObsidianFolder::choose(root_.settings(), DesktopFolderChooser::shared()); };
    v.filing.reveal = [this](const std::filesystem::path& note) { root_.links().reveal(note); };
    v.speakers.post = m.post;
    v.speakers.spawn = VoiceComparisonDesktop::spawnLow;
    v.speakers.voiceModelAvailable = VoiceComparisonDesktop::modelAvailable;
    // Captures nothing, in keeping with spawnLow's rule that a job owns what it touches. The
    // sources are fetched on each call and not kept from when the screen was made.
    v.speakers.likelyDuplicates = [](const std::vector<LorvanCore::AttributedSegment>& segments,
                                     const std::filesystem::path& audio, double offset) {
        return SpeakerVoiceComparison::likelyDuplicates(segments, audio, offset, VoiceComparisonDesktop::sources());
    };
    // The compiler may evaluate these arguments in any order. That is harmless here, since each
    // one moves a different bundle and stored is only read.
    auto screen = std::make_unique<RecordedMeetingViewModel>(std::make_unique<RecordedMeeting>(stored, std::move(m)),
                                                             std::make_unique<MeetingPlayer>(stored.transcript, std::move(p)),
                                                             std::move(v), tab);
    // One conversation per meeting for the life of the process: it reads the screen's transcript while
    // the screen is there, and the last one it saw after.
    QPointer<RecordedMeetingViewModel> shown(screen.get());
    // The conversation belongs to assistants_ and outlives this screen, so the callback must not
    // keep the screen alive or hold a plain pointer to it. The QPointer turns null when the screen
    // is destroyed, and the callback then returns nothing.
    auto& assistant = assistants_->forMeeting(stored.id, [shown]() -> std::optional<LorvanCore::MeetingTranscript> {
        if (!shown) return std::nullopt;
        return shown->meeting().transcript();
    });
    AskThreadModel::Hooks hooks;
    hooks.openWeb = [this](const std::string& link) { root_.links().openLink(link); };
    hooks.putOnClipboard = [](const QString& text) {
        if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    };
    hooks.timers = &platform::TimerService::system();
    hooks.postToMain = [this](std::function<void()> job) { post(std::move(job)); };
    screen->setAssistant(assistant, std::move(hooks));
    return screen;
}

// Runs for each snapshot from the controller, clock ticks included. The tray model is updated
// first because the menu action at the end takes its title and enabled state from it.
void ApplicationShell::meetingChanged(const MeetingSnapshot& meeting) {
    trayModel_->setMeeting(meeting);
    root_.library().setMeeting(meeting);
    // The home page may not exist yet. In any phase but error an empty text is set, which clears a
    // problem shown earlier.
    if (auto* home = root_.mainWindow().home())
        home->setMeetingProblem(meeting.state == MeetingPhase::error ? QString::fromStdString(meeting.stateText)
                                                                      : QString());
    // The main window switches sections on changes of the phase and of the notes being written, not
    // on every tick of the clock.
    auto id = meeting.lastTranscript ? meeting.lastTranscript->id : std::nullopt;
    // Ticks during a recording give the same three values each time and stop here. Once a summary
    // starts for meeting "a", the last value goes from nothing to "a", the tuples differ and the
    // window is told. A meeting without an id compares like no meeting at all.
    auto fed = std::make_tuple(meeting.state, id, meeting.pendingSummaryID);
    if (fed != mainWindowMeeting_) {
        // Stored before the window is told, so an equal snapshot arriving during that call is not
        // passed on again. The tuple holds its own copy of the id, which is why id can be moved in
        // the next statement.
        mainWindowMeeting_ = fed;
        root_.mainWindow().setMeeting(meeting.state, std::move(id), meeting.pendingSummaryID);
    }
    // Null as long as there is no menu action to update; the snapshot has reached the models above
    // either way.
    if (meetingAction_) {
        meetingAction_->setText(trayModel_->meetingCommandTitle());
        meetingAction_->setEnabled(trayModel_->meetingCommandEnabled());
    }
}

// Brings the download's state up to date first, then stores whether the diarizer is present, and
// builds the tray's snapshot from both. The follower set up in makeMeeting reads the stored flag,
// so call this again after the diarizer's files change, or later snapshots carry the old answer.
void ApplicationShell::refreshSpeakerModel() {
    auto& download = LorvanAudio::SpeakerModelDownload::shared();
    download.refresh();
    diarizerDownloaded_ = LorvanVirel::CommunityDiarizer::isDownloaded();
    trayModel_->setSpeakerModel(MeetingStatusFeed::speakerModel(download, diarizerDownloaded_));
}

}  // namespace LorvanApp
