/*
 * Builds the view models behind the main window and connects them to the settings, the transcript
 * store, the meeting storage and the desktop. The constructor makes each part before the ones that
 * borrow it, and the window's model comes last with bare pointers to its panes. The panes pull
 * their data through closures, so they see the current stores at each call instead of a copy taken
 * at construction. Change signals tell them when to read again. Dictation joins later through
 * useDictationStore; until then its panes work from empty statistics and no records.
 */
#include "LorvanApp/App/CompositionRoot.h"

#include <QGuiApplication>
#include <QClipboard>
#include <QMetaObject>

#include "LorvanApp/ViewModels/Bridge/MainThreadPost.h"
#include "LorvanApp/ViewModels/Meetings/MeetingAssistant.h"
#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/desktop/DesktopServices.h"

namespace LorvanApp {

CompositionRoot::CompositionRoot() : CompositionRoot(LorvanCore::AppSettings::shared()) {}

namespace {
// Without a clipboard the text is dropped silently, and the caller is not told.
void putOnClipboard(const QString& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}
}  // namespace

std::function<void(const std::string& program, const std::string& line)> CompositionRoot::openerLog() {
    // What the opener printed, in the log beside the window's own line, not in the user's terminal.
    return [](const std::string& program, const std::string& line) { LorvanCore::Log::file(program + " printed: " + line); };
}

DesktopLinks::Hooks CompositionRoot::linkHooks() {
    // The opener answers on a thread of its own.
    const auto onMain = [](DesktopLinks::Outcome outcome) {
        // The outcome moves into the callback and is then copied into the posted job together with
        // the result, so the job depends on nothing that lived on the opener's thread.
        return [outcome = std::move(outcome)](bool opened) { postToMainThread([outcome, opened] { outcome(opened); }); };
    };
    DesktopLinks::Hooks hooks;
    hooks.open = [onMain](const QUrl& link, DesktopLinks::Outcome outcome) {
        // Fully encoded, the link reaches the opener as plain ASCII with its escapes kept: a space
        // in a path travels as %20 and cannot be taken for the end of the link.
        platform::DesktopServices::open(link.toString(QUrl::FullyEncoded).toStdString(), onMain(std::move(outcome)),
                                        openerLog());
    };
    hooks.reveal = [onMain](const std::filesystem::path& file, DesktopLinks::Outcome outcome) {
        platform::DesktopServices::reveal(file, onMain(std::move(outcome)), openerLog());
    };
    hooks.log = [](const std::string& line) {
        LorvanCore::Log::app().error(line);
        LorvanCore::Log::file(line);
    };
    return hooks;
}

CompositionRoot::CompositionRoot(LorvanCore::AppSettings& settings)
    : settings_(settings),
      settingsModel_(std::make_unique<SettingsViewModel>(settings_)),
      transcripts_(std::make_unique<LorvanCore::TranscriptStore>(LorvanCore::AppSettings::transcriptsDirectory())) {
    copyFeedback_ = std::make_unique<CopyFeedback>(putOnClipboard, platform::TimerService::system(), postToMainThread);
    stats_ = std::make_unique<StatsPaneModel>(
        StatsPaneModel::Sources{
            [this]() -> const LorvanCore::DictationStats& {
                // The source returns a reference, so the stand-by value has to be a member; a
                // temporary would be gone before the pane read it.
                return dictationStore_ ? dictationStore_->stats() : noDictationStats_;
            },
            [this]() -> const std::vector<LorvanCore::StoredTranscript>& { return transcripts_->transcripts(); },
            [this] { return settings_.localUserName(); }},
        platform::AbsoluteClock::system(), platform::Calendar::current(), StatsFormat::system());
    history_ = std::make_unique<DictationHistoryModel>(*copyFeedback_, icons_, DictationHistoryModel::Formats::system(),
                                                       [this](const platform::UUID& id) {
                                                           // With no dictation store, or an id that no record
                                                           // carries, removal does nothing. The return on the
                                                           // first match also ends the loop, which must not
                                                           // step on through a list that the removal may just
                                                           // have changed.
                                                           if (!dictationStore_) return;
                                                           for (const auto& r : dictationStore_->records())
                                                               if (r.id == id) return dictationStore_->remove(r);
                                                       });
    // Home borrows the history model by reference, so history has to be made first.
    home_ = std::make_unique<HomePageModel>(
        *history_,
        HomePageModel::Sources{
            [this]() -> const LorvanCore::DictationStats& {
                return dictationStore_ ? dictationStore_->stats() : noDictationStats_;
            },
            [this]() -> const std::vector<LorvanCore::StoredTranscript>& { return transcripts_->transcripts(); },
            [this] { return settings_.localUserName(); }},
        platform::AbsoluteClock::system(), platform::Calendar::current(), HomePageModel::Formats::system());
    MeetingStorage::Services storage;
    storage.settings = &settings_;
    storage.timers = &platform::TimerService::system();
    storage.clock = &platform::AbsoluteClock::system();
    storage.post = postToMainThread;
    // Asked at each call, so a busyMeetings_ set after construction still counts; while it is
    // unset, no meeting is reported as busy.
    storage.busyMeetings = [this] { return busyMeetings_ ? busyMeetings_() : std::set<std::string>{}; };
    storage.transcriptsChanged = &transcripts_->changed();
    storage.fileLog = [](std::string_view line) { LorvanCore::Log::file(line); };
    storage.folders = MeetingStorage::Folders::standard();
    storage_ = std::make_unique<MeetingStorage>(std::move(storage));
    // The library is built further down, hence the check: a change announced before then has no
    // list to refresh.
    storageChanged_ = storage_->changed.connect([this] {
        if (library_) library_->syncStatesChanged();
    });
    dictionary_ = std::make_unique<DictionaryModel>(settings_);
    live_ = std::make_unique<LiveMeetingViewModel>(
        LiveMeetingViewModel::Services{putOnClipboard, platform::TimerService::system(), postToMainThread});
    // Both subscriptions come after live_ is made, because their handlers reach it without a null
    // check. Each one keeps its own value and then passes on the pair, as the live model takes the
    // two together.
    liveSummaryBackend_ = settings_.summaryBackendRawPublisher().subscribe([this](const std::string& backend) {
        summaryBackend_ = backend;
        liveSettingsChanged();
    });
    liveVocabulary_ = settings_.vocabularyPublisher().subscribe([this](const LorvanCore::Vocabulary& vocabulary) {
        vocabulary_ = vocabulary;
        liveSettingsChanged();
    });
    LibraryViewModel::Services library;
    library.timers = &platform::TimerService::system();
    library.postToMain = postToMainThread;
    library.canAsk = [this] { return MeetingAssistant::allowsQuestions(settings_); };
    library.transcriptsChanged = [this] { transcripts_->reload(); };
    library.putOnClipboard = putOnClipboard;
    links_ = std::make_unique<DesktopLinks>(linkHooks());
    library.reveal = [this](const std::filesystem::path& file) { links_->reveal(file); };
    library.syncState = [this](const LorvanCore::StoredTranscript& m) { return storage_->state(m.transcript); };
    // One uploaded name is enough to count: an empty set gives false, a set of one or more gives
    // true.
    library.uploaded = [this](const LorvanCore::StoredTranscript& m) {
        return !storage_->uploaded(m.transcript).empty();
    };
    library.deleteRemote = [this](const LorvanCore::MeetingTranscript& t,
                                  std::function<void(std::optional<std::string>)> done) {
        // The library sees only text: a storage error becomes its message, and no error becomes
        // nullopt, which therefore means the deletion reported success.
        storage_->deleteRemote(t, [done = std::move(done)](std::optional<LorvanCore::ObjectStorageError> error) {
            done(error ? std::optional(error->message()) : std::nullopt);
        });
    };
    library_ = std::make_unique<LibraryViewModel>(*transcripts_, settings_, router_, platform::AbsoluteClock::system(),
                                                  platform::Calendar::current(), LibraryViewModel::Formats::system(),
                                                  std::move(library));
    // The pointers are read here, once. A pane made after this line would reach the window as
    // null.
    mainWindow_ = std::make_unique<MainWindowViewModel>(
        *settingsModel_, MainWindowViewModel::Panes{stats_.get(), history_.get(), home_.get(), dictionary_.get(),
                                                    live_.get(), library_.get(), links_.get()});
    mainWindow_->setMeetingToOpenHandler([this](const std::string& id) { router_.openMeeting(id); });
    mainWindow_->takeSectionsFrom(router_);
    // Statistics and home read both transcripts and dictation, so they are told here as well as by
    // the dictation store. History shows dictation records only and is left out.
    transcriptsChanged_ = transcripts_->changed().connect([this] {
        stats_->storesChanged();
        home_->storesChanged();
    });
    // The window reads the library afresh each time it comes up, off the main thread: thousands of
    // meetings and their search index would hold the window still for seconds.
    mainWindow_->setAppearHandler([this] {
        transcripts_->reloadAside([this](std::function<void()> job) { transcriptReads_.async(std::move(job)); },
                                  postToMainThread);
    });
}

CompositionRoot::~CompositionRoot() = default;

// Run when either the summary backend or the vocabulary changes. The first argument is true only
// for the backend "none"; any other backend gives false.
void CompositionRoot::liveSettingsChanged() {
    const auto backend = LorvanCore::SummaryBackends::fromRawValue(summaryBackend_);
    live_->setSettings(backend == LorvanCore::SummaryBackend::none, vocabulary_);
}

// Keeps a pointer to the store, so the store must outlive its use by the panes. A later call
// replaces both the store and the retry action.
void CompositionRoot::useDictationStore(LorvanCore::DictationStore& store,
                                        std::function<void(const platform::UUID&)> retry) {
    dictationStore_ = &store;
    history_->setRetry(std::move(retry));
    // Drops the connections made for an earlier store before the new ones are added, so the list
    // holds those of the current store alone.
    dictationStoreChanged_.clear();
    // The store announces a change before it makes it: the panes read it on the next turn.
    dictationStoreChanged_.push_back(store.statsWillChange.connect([this] {
        // The model is the context of the queued call, so Qt discards the call if the model is
        // destroyed before its turn comes.
        QMetaObject::invokeMethod(stats_.get(), &StatsPaneModel::storesChanged, Qt::QueuedConnection);
        QMetaObject::invokeMethod(home_.get(), &HomePageModel::storesChanged, Qt::QueuedConnection);
    }));
    // The records are fetched inside the queued job, not in the signal handler: fetched here, they
    // would still be the list from before the change. With two records and a third being added,
    // the handler would see two and the job sees three.
    dictationStoreChanged_.push_back(store.recordsWillChange.connect([this] {
        QMetaObject::invokeMethod(
            history_.get(), [this] { history_->setRecords(dictationStore_->records()); }, Qt::QueuedConnection);
    }));
    // The signals report later changes only, so the panes are filled once by hand with what the
    // store already holds. No change is under way here, and the calls can be direct.
    history_->setRecords(store.records());
    stats_->storesChanged();
    home_->storesChanged();
}

}  // namespace LorvanApp
