/*
 * Feeds the library screen: it turns the plain values of LibraryRules into Qt ones and the view's
 * calls into changes of the store, the settings and the open screen. Store, query and folder
 * filter go through rebuild(), which flattens the days into rowList_; LibraryRowModel answers the
 * view from there through rowData(). Rows hold positions in the store's list, so a store change
 * needs a rebuild before rows are read again. Folder edits are written to the settings, whose
 * notice brings the list up to date. Work that is posted or timed is tied to alive_, since it can
 * outlast this object.
 */
#include "LorvanApp/ViewModels/Library/LibraryViewModel.h"

#include <algorithm>

#include "LorvanApp/ViewModels/Bridge/MainThreadLater.h"
#include "LorvanApp/ViewModels/Bridge/QtText.h"
#include "LorvanCore/Notes/NotePresentation.h"
#include "LorvanCore/Settings/AppSettings.h"

namespace LorvanApp {

namespace {
// The keys are the names the view reads. A divider comes through as a map with an empty id.
QVariantList entryList(const std::vector<LibraryRules::Entry>& entries) {
    QVariantList list;
    for (const auto& e : entries)
        list.append(QVariantMap{{"id", toQString(e.id)},
                                {"title", toQString(e.title)},
                                {"symbol", toQString(e.symbol)},
                                {"checked", e.checked},
                                {"destructive", e.destructive}});
    return list;
}

// An empty string is the view's way of saying "no folder", so callers read no value as all
// meetings or as taking a meeting out of its folder.
std::optional<platform::UUID> folderID(const QString& raw) {
    if (raw.isEmpty()) return std::nullopt;
    return platform::UUID::parse(raw.toStdString());
}

// The view's names differ from the enum's: "none" means the row says there is no summary, while
// Tail::none, a meeting that has its notes, gives an empty string.
const char* tailName(LibraryRules::Tail tail) {
    switch (tail) {
        case LibraryRules::Tail::processing:
            return "processing";
        case LibraryRules::Tail::generateSummary:
            return "generate";
        case LibraryRules::Tail::noSummary:
            return "none";
        case LibraryRules::Tail::none:
            break;
    }
    return "";
}
}  // namespace

// Rows.

int LibraryRowModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a row has no children, so a valid parent answers 0.
    return parent.isValid() ? 0 : static_cast<int>(library_.rowList_.size());
}

// An index that is invalid or past the end gives an empty value, so an index kept from a longer
// list does not read beyond rowList_.
QVariant LibraryRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    return library_.rowData(library_.rowList_[static_cast<std::size_t>(index.row())], role);
}

QHash<int, QByteArray> LibraryRowModel::roleNames() const {
    return {{idRole, "meetingID"},           {titleRole, "title"},
            {previewRole, "preview"},        {folderRole, "folder"},
            {detailsRole, "details"},        {detailsTipRole, "detailsTip"},
            {badgeSymbolRole, "badgeSymbol"}, {badgeHelpRole, "badgeHelp"},
            {badgeWarningRole, "badgeWarning"}, {tailRole, "tail"},
            {progressTextRole, "progressText"}, {dayRole, "day"},
            {firstRole, "firstOfDay"},       {lastRole, "lastOfDay"},
            {hoveredRole, "hovered"},        {renamingRole, "renaming"}};
}

// Looks through the listed rows alone, so a meeting that is stored but filtered out gives -1, like
// an unknown id. emitRowRole() relies on that to stay silent for it.
int LibraryRowModel::rowOf(const QString& id) const {
    const auto key = id.toStdString();
    const auto& stored = library_.store_.transcripts();
    for (std::size_t i = 0; i < library_.rowList_.size(); ++i)
        if (stored[library_.rowList_[i].position].id == key) return static_cast<int>(i);
    return -1;
}

QString LibraryRowModel::idAt(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return toQString(library_.store_.transcripts()[library_.rowList_[static_cast<std::size_t>(row)].position].id);
}

// The library.

LibraryViewModel::Formats LibraryViewModel::Formats::system() {
    // The long date with a short time is for the tooltip on a row's details. The skeleton, short
    // weekday, day and month, is for the preview column and leaves their order to the locale.
    return {MeetingGlyph::Formats::system(),
            platform::DateFormat(platform::DateFormat::Style::full, platform::DateFormat::Style::shortStyle),
            platform::DateFormat::withSkeleton("EEEdMMM")};
}

// The same formats as system(), with locale and time zone fixed by the caller.
LibraryViewModel::Formats LibraryViewModel::Formats::forLocale(const std::string& locale,
                                                               const std::string& timeZoneID) {
    return {MeetingGlyph::Formats::forLocale(locale, timeZoneID),
            platform::DateFormat(platform::DateFormat::Style::full, platform::DateFormat::Style::shortStyle, locale,
                                 timeZoneID),
            platform::DateFormat::withSkeleton("EEEdMMM", locale, timeZoneID)};
}

// Store, settings, router and clock are kept by reference and have to outlive this object. The
// list is built here once without signals; later changes arrive through the three connections.
LibraryViewModel::LibraryViewModel(LorvanCore::TranscriptStore& store, LorvanCore::AppSettings& settings,
                                   WindowRouter& router, platform::AbsoluteClock& clock, platform::Calendar calendar,
                                   Formats formats, Services services, bool designPreview, QObject* parent)
    : QObject(parent),
      store_(store),
      settings_(settings),
      router_(router),
      clock_(clock),
      calendar_(std::move(calendar)),
      formats_(std::move(formats)),
      services_(std::move(services)),
      designPreview_(designPreview),
      rows_(*this) {
    storeConnection_ = store_.changed().connect([this] { storeChanged(); });
    // The settings tell before they change: the folders are read again once the change is made.
    settingsConnection_ = settings_.objectWillChange.connect([this] {
        // One pass serves any number of changes: ten settings changed before the queued work runs
        // queue it once.
        if (settingsQueued_) return;
        settingsQueued_ = true;
        const std::weak_ptr<bool> alive = alive_;
        auto work = [this, alive] {
            // The work may run after this object is gone. `alive` holds no ownership, so it
            // expires together with alive_, and `this` is not touched after that.
            if (alive.expired()) return;
            // Cleared before the work, so a change made during settingsChanged() queues another
            // pass and is not lost.
            settingsQueued_ = false;
            settingsChanged();
        };
        if (services_.postToMain) services_.postToMain(std::move(work));
        else work();
    });
    routerConnection_ = router_.changed.connect([this] { takeOpenRequest(); });
    // The preview's content has to be read again both when another meeting is previewed and when
    // the list changes under the same one, such as after a rename or a new summary.
    connect(this, &LibraryViewModel::listChanged, this, &LibraryViewModel::previewContentChanged);
    connect(this, &LibraryViewModel::previewChanged, this, &LibraryViewModel::previewContentChanged);
    rebuild();
    // Sets the starting point notePreview() compares with. Left empty, the next refresh would
    // announce a new preview although nothing had moved.
    shownPreview_ = previewedID();
}

LibraryViewModel::~LibraryViewModel() {
    *alive_ = false;
    previewTask_.cancel();
    refreshTask_.cancel();
}

// Each handle carries one pending piece of work: a new call replaces the one before. Without
// timers nothing is scheduled, so a hovered row never becomes the preview and the refresh loop
// runs just once each time it starts.
void LibraryViewModel::later(std::chrono::nanoseconds delay, std::function<void()> work,
                             platform::TimerHandle& handle) {
    handle.cancel();
    if (!services_.timers) return;
    handle = afterOnMain(*services_.timers, delay, services_.postToMain, alive_, std::move(work));
}

// The fixed texts, by the keys the view looks them up with. The bucket error's title comes from
// LibraryRules, so it is written in one place.
QVariantMap LibraryViewModel::labels() {
    return {{"title", QStringLiteral("Meetings")},
            {"search", QStringLiteral("Search meetings, people and what was said")},
            {"review", QStringLiteral("Week in review")},
            {"reviewHelp", QStringLiteral("What this week's meetings decided, who took on what, and what is still open")},
            {"allMeetings", QStringLiteral("All meetings")},
            {"newFolder", QStringLiteral("New Folder")},
            {"renameFolder", QStringLiteral("Rename\u2026")},
            {"deleteFolder", QStringLiteral("Delete Folder")},
            {"folderPlaceholder", QStringLiteral("Name, e.g. a customer")},
            {"folderHint", QStringLiteral("Meetings filed in Obsidian under a customer of this name go in on their own.")},
            {"folderTaken", QStringLiteral("There is a folder of that name already.")},
            {"cancel", QStringLiteral("Cancel")},
            {"more", QStringLiteral("More")},
            {"titlePlaceholder", QStringLiteral("Meeting title")},
            {"generateSummary", QStringLiteral("Generate summary")},
            {"noSummary", QStringLiteral("no summary")},
            {"recordMeeting", QStringLiteral("Record meeting")},
            {"recordMeetingHelp", QStringLiteral("Record the meeting happening in this room")},
            {"showLiveHelp", QStringLiteral("Show the meeting in progress")},
            {"recordCall", QStringLiteral("Record call")},
            {"bucketErrorTitle", QString::fromUtf8(LibraryRules::bucketErrorTitle)},
            {"ok", QStringLiteral("OK")},
            {"back", QStringLiteral("Meetings")},
            {"openedComing",
             QStringLiteral("The meeting's own screen, with its notes, transcript and player, comes in a later version.")},
            {"reviewComing", QStringLiteral("The week in review comes in a later version.")}};
}

// Takes the meeting controller's new state. A snapshot that changes, say, only the elapsed time
// leaves the rows alone; they hear of it when the summarised meeting or its step changes.
void LibraryViewModel::setMeeting(const MeetingSnapshot& meeting) {
    const bool rowsChange = meeting.pendingSummaryID != meeting_.pendingSummaryID ||
                            meeting.progressStep != meeting_.progressStep;
    // Kept because two rows can be concerned: when the work passes from meeting A to meeting B,
    // A's row has to lose its progress and B's has to gain it.
    const auto pendingBefore = meeting_.pendingSummaryID;
    meeting_ = meeting;
    screenProgress();
    Q_EMIT meetingChanged();
    if (rowsChange) {
        for (int role : {int(LibraryRowModel::tailRole), int(LibraryRowModel::progressTextRole)}) {
            emitRowRole(pendingBefore, role);
            emitRowRole(meeting_.pendingSummaryID, role);
        }
    }
}

// The actions can be set after construction, or replaced later. A refresh loop that is already
// running picks up the new function at its next turn, since refreshOnce() reads it from services_
// each time; an empty one stops the loop.
void LibraryViewModel::setMeetingActions(std::function<void()> refreshMeetings, std::function<void()> recordMeeting,
                                         std::function<void(const LorvanMeet::MeetingWindow&)> recordCall,
                                         std::function<void()> showLive) {
    services_.refreshMeetings = std::move(refreshMeetings);
    services_.recordMeeting = std::move(recordMeeting);
    services_.recordCall = std::move(recordCall);
    services_.showLive = std::move(showLive);
    updateRefreshLoop();
}

void LibraryViewModel::syncStatesChanged() {
    if (rowList_.empty()) return;
    Q_EMIT rows_.dataChanged(rows_.index(0), rows_.index(static_cast<int>(rowList_.size()) - 1),
                             {LibraryRowModel::badgeSymbolRole, LibraryRowModel::badgeHelpRole,
                              LibraryRowModel::badgeWarningRole});
    // The delete dialog's text and choices depend on whether the meeting is in the bucket, so an
    // open dialog has to be read again as well.
    Q_EMIT deleteChanged();
}

// Lists.

std::optional<LorvanCore::MeetingFolders::Folder> LibraryViewModel::folderOf(const std::string& id) const {
    return settings_.folder(id);
}

// Works out listed_, days_ and rowList_ together, as they index into one another: a row names a
// store position and a day, and a day holds store positions. Once a view is attached it has to run
// inside a model reset, as in refreshRows().
void LibraryViewModel::rebuild() {
    const auto& stored = store_.transcripts();
    listed_ = LibraryRules::results(store_, query_.toStdString(), filter_,
                                    [this](const std::string& id) { return folderOf(id); });
    days_ = LibraryRules::days(stored, listed_, calendar_);
    // A day's label holds while today is the same day.
    const auto now = clock_.now();
    const auto today = calendar_.startOfDay(now);
    if (today != labelsToday_) dayLabels_.clear();
    labelsToday_ = today;
    labelsNow_ = now;
    rowList_.clear();
    rowList_.reserve(listed_.size());
    for (std::size_t d = 0; d < days_.size(); ++d) {
        const auto& rows = days_[d].rows;
        // The flags mark where a day begins and ends. Days of 2 and 1 meetings give a first row, a
        // last row, and one that is both.
        for (std::size_t r = 0; r < rows.size(); ++r) rowList_.push_back({rows[r], d, r == 0, r + 1 == rows.size()});
    }
}

// Any row can move or vanish, so the whole model is reset rather than single rows. The signals
// follow the reset, when everything they lead to reads the new list.
void LibraryViewModel::refreshRows(bool folders) {
    rows_.beginResetModel();
    rebuild();
    rows_.endResetModel();
    Q_EMIT listChanged();
    if (folders) Q_EMIT foldersChanged();
    notePreview();
}

// Announces a change of the meeting actually shown, which is not the same as a change of
// previewID_: a search can filter the chosen meeting out, and hovering a meeting that is already
// shown changes nothing.
void LibraryViewModel::notePreview() {
    const auto now = previewedID();
    if (now == shownPreview_) return;
    shownPreview_ = now;
    Q_EMIT previewChanged();
}

// Rows come first, since the old positions may no longer match the store. What refers to a meeting
// by id, the open screen and the rename editor, is then refreshed or closed.
void LibraryViewModel::storeChanged() {
    refreshRows();
    updateNoteTitles();
    if (opened_ && screen_)
        if (const auto* s = stored(*opened_)) screen_->refresh(*s);
    // The open meeting deleted elsewhere: back to the list at once.
    if (opened_ && !stored(*opened_)) {
        opened_.reset();
        screen_.reset();
        // The list comes back without the animation that open() and close() ask for.
        openedAnimated_ = false;
        Q_EMIT openedChanged();
        updateRefreshLoop();
    }
    // The editor's row is gone with its meeting, so the draft has nothing left to name.
    if (renaming_ && !stored(*renaming_)) {
        renaming_.reset();
        Q_EMIT renamingChanged();
    }
}

// Folders live in the settings, so a change there can alter rows, counts, the folder editor's name
// and the folder the assistant answers from.
void LibraryViewModel::settingsChanged() {
    refreshRows();
    if (assistant_) assistant_->settingsChanged();
    if (review_) review_->model().settingsChanged();
    Q_EMIT folderEditingChanged();
    updateScope();
}

// A pointer into the store's own list, good until that list changes: callers that go on to change
// the store copy the meeting first. With equal ids the first one is found.
const LibraryViewModel::Stored* LibraryViewModel::stored(const std::string& id) const {
    for (const auto& s : store_.transcripts())
        if (s.id == id) return &s;
    return nullptr;
}

// Answers one role of one row when the view asks for it, so costly texts are made for the rows it
// reads and not for the whole list.
QVariant LibraryViewModel::rowData(const Row& row, int role) const {
    const auto& s = store_.transcripts()[row.position];
    const auto& t = s.transcript;
    switch (role) {
        case LibraryRowModel::idRole:
            return toQString(s.id);
        case LibraryRowModel::titleRole:
            return toQString(t.title);
        case LibraryRowModel::previewRole:
            return toQString(LorvanCore::NotePresentation::preview(t.summary.value_or("")));
        case LibraryRowModel::folderRole: {
            // Under a chosen folder every row would show that same folder's name, so it is left
            // out.
            if (filter_) return QString();
            const auto f = folderOf(s.id);
            return f ? toQString(f->name) : QString();
        }
        case LibraryRowModel::detailsRole:
            return toQString(MeetingGlyph::details(s, false, formats_.glyph));
        case LibraryRowModel::detailsTipRole:
            return toQString(formats_.tip.string(t.startedAt));
        case LibraryRowModel::badgeSymbolRole:
        case LibraryRowModel::badgeHelpRole:
        case LibraryRowModel::badgeWarningRole: {
            const auto state = services_.syncState ? services_.syncState(s) : std::nullopt;
            // Without a sync service, or without a state for this meeting, there is no badge. The
            // three roles still answer with their own type, false for the warning and an empty
            // string for the others.
            if (!state) return role == LibraryRowModel::badgeWarningRole ? QVariant(false) : QVariant(QString());
            const auto badge = LibraryRules::syncBadge(*state);
            if (role == LibraryRowModel::badgeSymbolRole) return toQString(badge.symbol);
            if (role == LibraryRowModel::badgeHelpRole) return toQString(badge.help);
            return badge.warning;
        }
        case LibraryRowModel::tailRole:
            // A snapshot without a pending meeting matches no row, as an empty optional never
            // equals an id.
            return QString::fromUtf8(tailName(LibraryRules::tail(meeting_.pendingSummaryID == s.id,
                                                                 LibraryRules::hasNotes(t.summary),
                                                                 services_.canAsk && services_.canAsk())));
        case LibraryRowModel::progressTextRole:
            // The step is the controller's and the same for every row; it means something only
            // where tailRole says "processing".
            return toQString(LibraryRules::progressText(meeting_.progressStep));
        case LibraryRowModel::dayRole: {
            // Made for the days the view shows, once a day: formatting a label for every listed day per
            // keystroke costs a frame.
            const auto start = days_[row.day].start;
            // Looked up and inserted in one step: the label is made the first time a row of that
            // day is read, and the day's other rows reuse it until rebuild() finds that today has
            // changed.
            const auto [label, added] = dayLabels_.try_emplace(start);
            if (added) label->second = toQString(LorvanCore::NotePresentation::dayLabel(start, labelsNow_, calendar_));
            return label->second;
        }
        case LibraryRowModel::firstRole:
            return row.first;
        case LibraryRowModel::lastRole:
            return row.last;
        case LibraryRowModel::hoveredRole:
            return hovered_ == s.id;
        case LibraryRowModel::renamingRole:
            return renaming_ == s.id;
        default:
            return {};
    }
}

// Tells the view that one value of one meeting's row changed. Callers change the state first,
// because the view may call rowData() while the signal is still going out. No id, or a meeting
// that is not listed, sends nothing.
void LibraryViewModel::emitRowRole(const std::optional<std::string>& id, int role) {
    if (!id) return;
    const int row = rows_.rowOf(toQString(*id));
    if (row < 0) return;
    const auto index = rows_.index(row);
    Q_EMIT rows_.dataChanged(index, index, {role});
}

QString LibraryViewModel::countLine() const {
    return toQString(LibraryRules::countLine(store_.transcripts().size()));
}

void LibraryViewModel::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    Q_EMIT queryChanged();
    // The chips count every stored meeting, whatever is typed: counting them again per keystroke is waste.
    refreshRows(false);
}

// An empty map tells the view to show no empty state.
QVariantMap LibraryViewModel::emptyState() const {
    // A folder still being read is not an empty library: its first rows are on the way.
    if (!listed_.empty() || (store_.loading() && store_.transcripts().empty())) return {};
    const auto folder = selectedFolder();
    const auto e = LibraryRules::emptyState(folder ? std::optional(folder->name) : std::nullopt, query_.toStdString(),
                                            store_.transcripts().size());
    return {{"title", toQString(e.title)}, {"message", toQString(e.message)}, {"folder", e.folder}};
}

QString LibraryViewModel::loadError() const {
    return toQString(store_.loadError().value_or(""));
}

// Counts over the whole store, so a search does not make the numbers on the folders jump.
std::map<platform::UUID, int> LibraryViewModel::folderCounts() const {
    return LibraryRules::folderCounts(store_.transcripts(), [this](const std::string& id) { return folderOf(id); });
}

// Read afresh from the settings, so a renamed folder shows its new name at once. No value means
// that all meetings are chosen, or that the chosen folder no longer exists.
std::optional<LorvanCore::MeetingFolders::Folder> LibraryViewModel::selectedFolder() const {
    if (!filter_) return std::nullopt;
    for (const auto& f : settings_.meetingFolders().folders)
        if (f.id == *filter_) return f;
    return std::nullopt;
}

QVariantList LibraryViewModel::folders() const {
    const auto counts = folderCounts();
    QVariantList list;
    for (const auto& f : settings_.meetingFolders().ordered()) {
        // folderCounts() has no entry for a folder without meetings, so a missing one is shown as
        // 0.
        const auto count = counts.find(f.id);
        list.append(QVariantMap{{"id", toQString(f.id.uuidString())},
                                {"name", toQString(f.name)},
                                {"count", count == counts.end() ? 0 : count->second},
                                {"selected", filter_ == f.id}});
    }
    return list;
}

QString LibraryViewModel::selectedFolderName() const {
    const auto f = selectedFolder();
    return f ? toQString(f->name) : QString();
}

QString LibraryViewModel::askPlaceholder() const {
    const auto f = selectedFolder();
    return toQString(LibraryRules::askPlaceholder(showingChat_, f ? std::optional(f->name) : std::nullopt));
}

// Runs the same choice as preview(), so the marked row and the preview column show the same
// meeting. Empty when nothing is listed.
QString LibraryViewModel::previewedID() const {
    const auto i = LibraryRules::previewed(store_.transcripts(), listed_, previewID_);
    return i ? toQString(store_.transcripts()[*i].id) : QString();
}

// Opening.

void LibraryViewModel::open(const QString& id, const QString& tab) {
    if (!stored(id.toStdString())) return;
    // Any tab but "ask" opens the summary.
    openedTab_ = tab == QStringLiteral("ask") ? tab : QStringLiteral("summary");
    opened_ = id.toStdString();
    openedAnimated_ = true;
    // The previous meeting's screen goes before the next one is made; opening from one meeting to
    // another does not pass through close().
    screen_.reset();
    if (makeScreen_) {
        screen_.reset(makeScreen_(*stored(*opened_), tab, [this] { close(); }).release());
        // A meeting opened while its summary is being made has to show that from the start, not
        // from the controller's next snapshot.
        screenProgress();
    }
    // Sent once the screen stands, so whoever answers the signal finds it ready. Detected calls
    // are not looked for while a meeting is open, hence the update of the loop.
    Q_EMIT openedChanged();
    updateRefreshLoop();
}

void LibraryViewModel::close() {
    if (!opened_) return;
    // Cleared before leave(), so a close() made from within it returns at the first line.
    opened_.reset();
    if (screen_) screen_->leave();
    screen_.reset();
    openedAnimated_ = true;
    Q_EMIT openedChanged();
    updateRefreshLoop();
}

// While the meeting controller still works on the opened meeting, its screen shows how far it is.
void LibraryViewModel::screenProgress() {
    if (!screen_ || !opened_) return;
    // Both sides are optional, but opened_ is known to hold a value here, so two empty ones cannot
    // pass for a match.
    if (meeting_.pendingSummaryID == opened_ && meeting_.progressStep)
        screen_->setProcessing(
            LorvanCore::MeetingProgress(*meeting_.progressStep, LorvanCore::MeetingProgress::finishing(true)));
    else
        screen_->setProcessing(std::nullopt);
    // A summary error belongs to the meeting that finished last. On any other meeting's screen the
    // notice is cleared, so an error does not follow the user from one meeting to the next.
    const bool lastFinished = meeting_.lastTranscript && meeting_.lastTranscript->id == opened_;
    screen_->setFinishNotice(lastFinished ? meeting_.summaryError : std::nullopt);
}

QString LibraryViewModel::openedTitle() const {
    const auto* s = opened_ ? stored(*opened_) : nullptr;
    return s ? toQString(s->title()) : QString();
}

void LibraryViewModel::showReview() {
    // The page always opens on the current week.
    if (review_) review_->thisWeek();
    showingReview_ = true;
    Q_EMIT facesChanged();
}

void LibraryViewModel::closeReview() {
    showingReview_ = false;
    Q_EMIT facesChanged();
}

// askPlaceholder() reads showingChat_, so its text changes together with the face: "Ask a
// follow-up" gives way to the folder's or the general one.
void LibraryViewModel::closeChat() {
    showingChat_ = false;
    Q_EMIT facesChanged();
    Q_EMIT foldersChanged();
}

void LibraryViewModel::showChat() {
    if (showingChat_) return;
    showingChat_ = true;
    Q_EMIT facesChanged();
    Q_EMIT foldersChanged();
}

// Empties the conversation and then leaves it; closeChat() alone keeps it for the next showChat().
void LibraryViewModel::clearChat() {
    if (assistant_) assistant_->clear();
    closeChat();
}

// The assistant is kept as a pointer and used later by clearChat() and settingsChanged(), so it
// has to outlive this object. An empty `setFolder` keeps the one already in services_.
void LibraryViewModel::setAssistant(
    MeetingAssistant& assistant,
    std::function<void(const std::optional<LorvanCore::MeetingFolders::Folder>&)> setFolder,
    std::function<void(const std::string&)> openWeb) {
    assistant_ = &assistant;
    if (setFolder) services_.setLibraryFolder = std::move(setFolder);
    AskThreadModel::Hooks hooks;
    // A source whose meeting is gone from the store gets no title.
    hooks.sourceTitle = [this](const std::string& id) -> std::optional<std::string> {
        const auto* s = stored(id);
        return s ? std::optional(s->title()) : std::nullopt;
    };
    hooks.openSource = [this](const std::string& id) { open(toQString(id), QStringLiteral("summary")); };
    hooks.openWeb = std::move(openWeb);
    hooks.putOnClipboard = services_.putOnClipboard;
    hooks.timers = services_.timers;
    hooks.postToMain = services_.postToMain;
    askThread_ = std::make_unique<AskThreadModel>(assistant, std::move(hooks), true);
    // The thread was made just now and knows neither the titles nor the chosen folder: later
    // changes bring them along, but the present state has to be handed over here.
    updateNoteTitles();
    updateScope();
    Q_EMIT askThreadChanged();
}

// Opening a meeting from the page goes through the library's own open(), and going back through
// closeReview(), so the page keeps no state about which face is shown.
void LibraryViewModel::setReview(WeeklyReviewModel& model, WeeklyReviewPage::Formats formats,
                                 std::function<void(const std::string&)> openWeb,
                                 decltype(WeeklyReviewPage::Hooks::exportDocument) exportDocument) {
    WeeklyReviewPage::Hooks hooks;
    hooks.open = [this](const std::string& id) { open(toQString(id), QStringLiteral("summary")); };
    hooks.back = [this] { closeReview(); };
    hooks.openWeb = std::move(openWeb);
    hooks.putOnClipboard = services_.putOnClipboard;
    hooks.exportDocument = std::move(exportDocument);
    hooks.timers = services_.timers;
    hooks.postToMain = services_.postToMain;
    review_ = std::make_unique<WeeklyReviewPage>(model, store_, std::move(formats), std::move(hooks));
    Q_EMIT reviewChanged();
}

// Hands over the titles of all stored meetings, whatever is filtered. emplace keeps the first of
// equal ids, the same meeting stored() would find.
void LibraryViewModel::updateNoteTitles() {
    if (!askThread_) return;
    std::map<std::string, std::string> titles;
    for (const auto& s : store_.transcripts()) titles.emplace(s.id, s.title());
    askThread_->setTitles(std::move(titles));
}

// Empty when nothing is listed. The time is worked out against the clock at each call, so "Today"
// is judged when the view reads it.
QVariantMap LibraryViewModel::preview() const {
    const auto i = LibraryRules::previewed(store_.transcripts(), listed_, previewID_);
    if (!i) return {};
    const auto& s = store_.transcripts()[*i];
    const auto overview = LibraryRules::overview(s.transcript.summary);
    return {{QStringLiteral("id"), toQString(s.id)},
            {QStringLiteral("title"), toQString(s.title())},
            {QStringLiteral("when"), toQString(LibraryRules::when(s.transcript.startedAt, clock_.now(), calendar_,
                                                                  formats_.day, formats_.glyph.time))},
            {QStringLiteral("overview"), toQString(overview.text)},
            {QStringLiteral("placeholder"), overview.placeholder}};
}

QString LibraryViewModel::chatScope() const {
    const auto f = selectedFolder();
    return toQString(LibraryRules::chatScope(f ? std::optional(f->name) : std::nullopt));
}

namespace {
QStringList suggestionList(const std::optional<std::string>& folderName) {
    QStringList list;
    for (const auto& q : LibraryRules::librarySuggestions(folderName)) list << toQString(q);
    return list;
}
}  // namespace

QStringList LibraryViewModel::suggestions() const {
    const auto f = selectedFolder();
    return suggestionList(f ? std::optional(f->name) : std::nullopt);
}

// The suggestions that hold for any choice, without the question about the chosen folder.
QStringList LibraryViewModel::fixedSuggestions() {
    return suggestionList(std::nullopt);
}

// A request made while the library is off screen stays with the router; setOnScreen() comes back
// for it.
void LibraryViewModel::takeOpenRequest() {
    if (!onScreen_ || !router_.meetingToOpen()) return;
    const auto id = *router_.takeMeetingToOpen();
    // The meeting may have been written after the store was last read, so the store is read again
    // before the id is looked up. If it is still unknown, nothing opens.
    store_.reload();
    if (stored(id)) open(toQString(id), QStringLiteral("summary"));
}

// On coming into view the assistant's folder is set first and a waiting meeting opened second; the
// loop is decided last, so it does not start for a list that the opened meeting covers at once.
void LibraryViewModel::setOnScreen(bool onScreen) {
    if (onScreen == onScreen_) return;
    onScreen_ = onScreen;
    Q_EMIT onScreenChanged();
    if (onScreen_) {
        updateScope();
        takeOpenRequest();
    }
    updateRefreshLoop();
}

// Tells the assistant which folder its answers draw on, or none for all meetings. While the
// library is off screen the folder is left alone; coming back on screen sets it again.
void LibraryViewModel::updateScope() {
    if (designPreview_ || !onScreen_ || !services_.setLibraryFolder) return;
    services_.setLibraryFolder(selectedFolder());
}

// Detected calls, while the list is on screen.

void LibraryViewModel::updateRefreshLoop() {
    const bool wanted = onScreen_ && !opened_ && !designPreview_ && services_.refreshMeetings;
    if (wanted == refreshing_) return;
    refreshing_ = wanted;
    // Cancelling may come too late for a tick already posted to the main thread. The new number
    // makes such a tick end in refreshOnce() instead of keeping a second loop alive.
    ++refreshGeneration_;
    refreshTask_.cancel();
    if (wanted) refreshOnce(refreshGeneration_);
}

// Refreshes at once and then sets up its own next turn, so the interval counts from the end of one
// refresh to the start of the next. If the refresh itself stops the loop, the turn set up here
// still carries the old number and ends at the check.
void LibraryViewModel::refreshOnce(unsigned generation) {
    if (generation != refreshGeneration_) return;
    services_.refreshMeetings();
    later(refreshInterval, [this, generation] { refreshOnce(generation); }, refreshTask_);
}

// Hover.

void LibraryViewModel::hoverEntered(const QString& raw) {
    const auto id = raw.toStdString();
    const auto before = hovered_;
    hovered_ = id;
    if (before != hovered_) {
        emitRowRole(before, LibraryRowModel::hoveredRole);
        emitRowRole(hovered_, LibraryRowModel::hoveredRole);
        Q_EMIT hoverChanged();
    }
    // Guards against a switch that was already posted when its timer was cancelled: it carries an
    // older number and does nothing.
    const auto generation = ++previewGeneration_;
    later(
        hoverDelay,
        [this, id, generation] {
            if (generation == previewGeneration_) setPreviewID(id);
        },
        previewTask_);
}

void LibraryViewModel::hoverLeft(const QString& raw) {
    // Only the row still under the pointer clears it; its pending switch stays.
    if (hovered_ != raw.toStdString()) return;
    const auto before = hovered_;
    hovered_.reset();
    emitRowRole(before, LibraryRowModel::hoveredRole);
    Q_EMIT hoverChanged();
}

// The row need not be listed any more when the delay ends; the id is kept, and notePreview()
// decides whether anything visible has changed.
void LibraryViewModel::setPreviewID(std::optional<std::string> id) {
    if (id == previewID_) return;
    previewID_ = std::move(id);
    notePreview();
}

// Renaming in place.

void LibraryViewModel::beginRename(const QString& id) {
    const auto* s = stored(id.toStdString());
    if (!s) return;
    const auto before = renaming_;
    // The draft is filled before the row turns into an editor, so the editor opens with the stored
    // title.
    draftTitle_ = toQString(s->title());
    renaming_ = s->id;
    emitRowRole(before, LibraryRowModel::renamingRole);
    emitRowRole(renaming_, LibraryRowModel::renamingRole);
    Q_EMIT renamingChanged();
}

void LibraryViewModel::setDraftTitle(const QString& title) {
    if (title == draftTitle_) return;
    draftTitle_ = title;
    Q_EMIT renamingChanged();
}

// Only the row being renamed can commit. A commit that arrives after cancelRename(), for instance
// from an editor losing focus as it closes, finds renaming_ empty and stores nothing.
void LibraryViewModel::commitRename(const QString& raw) {
    const auto id = raw.toStdString();
    // A preview never stores what it shows, nor leaves the state it shows when its scene goes.
    if (renaming_ != id || designPreview_) return;
    // The editor is closed before the store is touched, so a store change caused by the rename
    // finds no rename under way.
    renaming_.reset();
    emitRowRole(id, LibraryRowModel::renamingRole);
    Q_EMIT renamingChanged();
    if (const auto* s = stored(id)) {
        // `s` points into the store's list, which the rename may change while it still reads its
        // argument; the copy stays whole.
        const Stored meeting = *s;
        try {
            (void)store_.rename(meeting, draftTitle_.toStdString());
        } catch (...) {
            // A failed rename leaves the stored title; the notice below goes out all the same.
        }
    }
    if (services_.transcriptsChanged) services_.transcriptsChanged();
}

void LibraryViewModel::cancelRename() {
    if (!renaming_) return;
    const auto before = renaming_;
    renaming_.reset();
    emitRowRole(before, LibraryRowModel::renamingRole);
    Q_EMIT renamingChanged();
}

// Row actions.

QVariantList LibraryViewModel::rowActions(const QString& id) const {
    const auto* s = stored(id.toStdString());
    if (!s) return {};
    return entryList(LibraryRules::rowActions(LibraryRules::hasNotes(s->transcript.summary)));
}

QVariantList LibraryViewModel::folderMenu(const QString& id) const {
    return entryList(LibraryRules::folderMenu(settings_.meetingFolders().ordered(), folderOf(id.toStdString())));
}

QVariantList LibraryViewModel::exportMenu() {
    return entryList(LibraryRules::exportMenu());
}

// Carries out the ids that rowActions(), folderMenu() and exportMenu() give out. "move" and
// "export" only open submenus and match no branch here, and neither does a divider's empty id.
void LibraryViewModel::runAction(const QString& meetingID, const QString& action) {
    const auto* s = stored(meetingID.toStdString());
    if (!s) return;
    // Some of the actions change the settings or lead to other screens, so they work on a copy
    // rather than on an element of the store's list.
    const Stored meeting = *s;
    if (action == "open") return open(meetingID, "summary");
    if (action == "ask") return open(meetingID, "ask");
    if (action == "rename") return beginRename(meetingID);
    if (action == "copy") {
        // The summary is checked again although the menu offers this entry only with one: it can
        // have gone since the menu was opened, and reading an empty optional is undefined.
        if (LibraryRules::hasNotes(meeting.transcript.summary) && services_.putOnClipboard)
            services_.putOnClipboard(toQString(*meeting.transcript.summary));
        return;
    }
    if (action == "reveal") {
        if (services_.reveal) services_.reveal(meeting.markdownURL);
        return;
    }
    if (action == "delete") {
        pendingDelete_ = meeting.id;
        Q_EMIT deleteChanged();
        return;
    }
    if (action == "newFolder") {
        // Remembered until the folder has a name: commitFolderName() then moves this meeting into
        // it, and closing the editor forgets it.
        waitingForFolder_ = meeting.id;
        // An optional within an optional: the outer one says the editor is open, the inner one
        // which folder it renames, none for a new folder. Assigning std::nullopt here would clear
        // the outer one and close the editor.
        folderEditing_ = std::optional<platform::UUID>();
        folderNameTaken_ = false;
        Q_EMIT folderEditingChanged();
        return;
    }
    if (action == "removeFromFolder") return move(meeting.id, std::nullopt);
    if (action.startsWith("folder:")) {
        // "folder:" has 7 characters, as has "export:" below; the rest is the id. One that does
        // not parse is ignored, since passing it on as no folder would take the meeting out of its
        // own.
        if (const auto folder = folderID(action.mid(7))) move(meeting.id, folder);
        return;
    }
    if (action.startsWith("export:")) {
        const auto format = LorvanCore::MeetingExport::fromRawValue(action.mid(7).toStdString());
        if (format && services_.exportMeeting) services_.exportMeeting(meeting, *format);
    }
}

void LibraryViewModel::generateSummary(const QString& id) {
    open(id, "summary");
}

// Folders.

void LibraryViewModel::changeFolders(const std::function<void(LorvanCore::MeetingFolders&)>& change) {
    auto folders = settings_.meetingFolders();
    change(folders);
    settings_.setMeetingFolders(std::move(folders));
}

void LibraryViewModel::move(const std::string& id, const std::optional<platform::UUID>& folder) {
    changeFolders([&](LorvanCore::MeetingFolders& f) { f.move(id, folder); });
}

// An empty id chooses all meetings. The assistant's scope follows the list, so questions draw on
// the meetings being shown.
void LibraryViewModel::selectFolder(const QString& raw) {
    filter_ = folderID(raw);
    refreshRows();
    updateScope();
}

void LibraryViewModel::deleteFolder(const QString& raw) {
    const auto id = folderID(raw);
    if (!id) return;
    // The list leaves the folder before it is removed; otherwise the filter would go on naming a
    // folder that no longer exists and the list would stay empty.
    if (filter_ == id) selectFolder({});
    changeFolders([&](LorvanCore::MeetingFolders& f) { f.remove(*id); });
}

// An empty `raw` stands for no folder and takes the meetings out of theirs. True means that the
// drop was accepted, not that a meeting has changed its place.
bool LibraryViewModel::dropOnFolder(const QStringList& ids, const QString& raw) {
    if (ids.isEmpty()) return false;
    const auto folder = folderID(raw);
    for (const auto& id : ids) move(id.toStdString(), folder);
    return true;
}

// Three answers: empty when the editor is closed, "new" for a new folder, else the id of the
// folder being renamed.
QString LibraryViewModel::folderEditing() const {
    if (!folderEditing_) return {};
    if (!*folderEditing_) return QStringLiteral("new");
    return toQString(folderEditing_->value().uuidString());
}

QVariantMap LibraryViewModel::folderEditor() const {
    if (!folderEditing_) return {};
    if (!*folderEditing_)
        return {{"title", QStringLiteral("New Folder")}, {"action", QStringLiteral("Create")}, {"name", QString()}};
    QString name;
    // A folder removed while its editor is open leaves the name empty.
    for (const auto& f : settings_.meetingFolders().folders)
        if (f.id == **folderEditing_) name = toQString(f.name);
    return {{"title", QStringLiteral("Rename Folder")}, {"action", QStringLiteral("Rename")}, {"name", name}};
}

void LibraryViewModel::beginNewFolder() {
    folderEditing_ = std::optional<platform::UUID>();
    folderNameTaken_ = false;
    Q_EMIT folderEditingChanged();
}

void LibraryViewModel::beginRenameFolder(const QString& raw) {
    const auto id = folderID(raw);
    if (!id) return;
    // `id` is known to hold a value here, which sets both levels of the optional: open, and
    // renaming that folder.
    folderEditing_ = id;
    folderNameTaken_ = false;
    Q_EMIT folderEditingChanged();
}

void LibraryViewModel::closeFolderEditor() {
    if (!folderEditing_) return;
    folderEditing_.reset();
    folderNameTaken_ = false;
    // A meeting waiting for the new folder waits no longer, whether one was made or not.
    waitingForFolder_.reset();
    Q_EMIT folderEditingChanged();
}

// Returns whether the name was taken on. A blank name is turned down without a notice; a name the
// folders refuse keeps the editor open and raises folderNameTaken_. A waiting meeting goes on
// waiting then, so a second try still files it.
bool LibraryViewModel::commitFolderName(const QString& name) {
    if (!folderEditing_ || blankName(name)) return false;
    bool done = false;
    if (!*folderEditing_) {
        std::optional<LorvanCore::MeetingFolders::Folder> created;
        changeFolders([&](LorvanCore::MeetingFolders& f) { created = f.create(name.toStdString()); });
        if (created) {
            // The folder is already in the settings at this point, as it has to be:
            // selectedFolder() looks it up there, and the assistant is given what it finds.
            selectFolder(toQString(created->id.uuidString()));
            if (waitingForFolder_) move(*waitingForFolder_, created->id);
            waitingForFolder_.reset();
            done = true;
        }
    } else {
        const auto id = **folderEditing_;
        changeFolders([&](LorvanCore::MeetingFolders& f) { done = f.rename(id, name.toStdString()); });
    }
    if (done) {
        closeFolderEditor();
        // The settings' own notice may only be queued, so the list is built again here and shows
        // the new folder, the moved meeting or the new name at once.
        refreshRows();
    } else {
        folderNameTaken_ = true;
        Q_EMIT folderEditingChanged();
    }
    return done;
}

// The notice speaks of the name that was tried, so the first change to it takes the notice away.
void LibraryViewModel::folderNameEdited() {
    if (!folderNameTaken_) return;
    folderNameTaken_ = false;
    Q_EMIT folderEditingChanged();
}

bool LibraryViewModel::blankName(const QString& name) {
    return LibraryRules::blankName(name.toStdString());
}

// Deleting.

QVariantMap LibraryViewModel::deleteDialog() const {
    const auto* s = pendingDelete_ ? stored(*pendingDelete_) : nullptr;
    if (!s) return {};
    // Without a service to ask, the meeting counts as not uploaded, and the copy in the bucket is
    // not mentioned.
    const bool inBucket = services_.uploaded && services_.uploaded(*s);
    const auto d = LibraryRules::deleteDialog(s->title(), inBucket);
    QVariantList choices;
    for (const auto& [id, title] : d.choices) choices.append(QVariantMap{{"id", toQString(id)}, {"title", toQString(title)}});
    return {{"title", toQString(d.title)}, {"message", toQString(d.message)}, {"choices", choices}};
}

// The folder entry goes first, so no folder still lists the meeting when the store announces its
// removal. `meeting` has to be the caller's own copy, as the store drops its element.
void LibraryViewModel::deleteLocally(const Stored& meeting) {
    changeFolders([&](LorvanCore::MeetingFolders& f) { f.forget(meeting.id); });
    store_.remove(meeting);
}

// The local copy goes at once and does not wait for the bucket. If the remote deletion then fails,
// the meeting stays gone from the list and the error is shown in a dialog of its own.
void LibraryViewModel::confirmDelete(const QString& choice) {
    const auto* s = pendingDelete_ ? stored(*pendingDelete_) : nullptr;
    pendingDelete_.reset();
    Q_EMIT deleteChanged();
    if (!s) return;
    // Copied because deleteLocally() removes the element `s` points to, while the remote deletion
    // still needs the transcript.
    const Stored meeting = *s;
    deleteLocally(meeting);
    // "local" and "delete" end here; so does "both" when no remote deletion is set up.
    if (choice != "both" || !services_.deleteRemote) return;
    const std::weak_ptr<bool> alive = alive_;
    services_.deleteRemote(meeting.transcript, [this, alive](std::optional<std::string> error) {
        // The answer can come long after the dialog, even after this object is gone. No error
        // means success, which is not announced.
        if (alive.expired() || !error) return;
        remoteDeleteError_ = std::move(error);
        Q_EMIT deleteChanged();
    });
}

void LibraryViewModel::dismissDelete() {
    if (!pendingDelete_) return;
    pendingDelete_.reset();
    Q_EMIT deleteChanged();
}

// Leaves pendingDelete_ alone, so a deletion asked for in the meantime keeps its dialog.
void LibraryViewModel::dismissRemoteError() {
    if (!remoteDeleteError_) return;
    remoteDeleteError_.reset();
    Q_EMIT deleteChanged();
}

// The bars.

QVariantMap LibraryViewModel::startBar() const {
    const auto bar = LibraryRules::startBar(meeting_.state);
    const char* kind = bar == LibraryRules::StartBar::live      ? "live"
                       : bar == LibraryRules::StartBar::working ? "working"
                                                                : "record";
    return {{"kind", QString::fromUtf8(kind)},
            {"time", toQString(LibraryRules::elapsedText(meeting_.elapsed))},
            {"status", bar == LibraryRules::StartBar::working ? toQString(meeting_.stateText) : QString()},
            {"summaryError", toQString(meeting_.summaryError.value_or(""))},
            // Why the last meeting could not start or stopped in error, under the button that starts one.
            {"problem", meeting_.state == MeetingPhase::error ? toQString(meeting_.stateText) : QString()}};
}

// Shows the first detected call when there are several, the same one recordCall() takes. Empty
// while a meeting is under way or no call is found.
QVariantMap LibraryViewModel::detectedCall() const {
    if (!LibraryRules::offersCall(meeting_.state, meeting_.availableMeetings.size())) return {};
    const auto c = LibraryRules::detectedCall(meeting_.availableMeetings.front());
    return {{"title", toQString(c.title)}, {"captures", toQString(c.captures)}, {"status", toQString(c.status)}};
}

void LibraryViewModel::recordMeeting() {
    if (services_.recordMeeting) services_.recordMeeting();
}

void LibraryViewModel::recordCall() {
    // Checked again at the click: the call may have ended, or a meeting begun, since the bar was
    // drawn, and front() of an empty list is undefined.
    if (!LibraryRules::offersCall(meeting_.state, meeting_.availableMeetings.size()) || !services_.recordCall) return;
    services_.recordCall(meeting_.availableMeetings.front());
}

void LibraryViewModel::showLive() {
    if (services_.showLive) services_.showLive();
}

}  // namespace LorvanApp
