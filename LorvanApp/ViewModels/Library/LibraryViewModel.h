#pragma once
#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Ask/AskViews.h"
#include "LorvanApp/ViewModels/Library/LibraryRules.h"
#include "LorvanApp/ViewModels/Library/WindowRouter.h"
#include "LorvanApp/ViewModels/Meetings/MeetingGlyph.h"
#include "LorvanApp/ViewModels/Meetings/RecordedMeetingViewModel.h"
#include "LorvanApp/ViewModels/Review/WeeklyReviewPage.h"
#include "LorvanApp/ViewModels/Shell/AppStatus.h"
#include "LorvanCore/Export/MeetingExport.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"

namespace LorvanCore {
class AppSettings;
}

namespace LorvanApp {

class LibraryViewModel;

// The listed meetings as one list: a row per meeting with its day's label as the section, so the view
// builds only the rows on screen. A row's texts are made when the view asks for them.
class LibraryRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the library")

public:
    enum Role {
        idRole = Qt::UserRole + 1,
        titleRole,
        previewRole,
        folderRole,
        detailsRole,
        detailsTipRole,
        badgeSymbolRole,
        badgeHelpRole,
        badgeWarningRole,
        tailRole,
        progressTextRole,
        dayRole,
        firstRole,
        lastRole,
        hoveredRole,
        renamingRole,
    };
    explicit LibraryRowModel(LibraryViewModel& library) : QAbstractListModel(nullptr), library_(library) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The row of a meeting id, -1 when it is not listed.
    Q_INVOKABLE int rowOf(const QString& id) const;
    Q_INVOKABLE QString idAt(int row) const;

private:
    friend class LibraryViewModel;
    LibraryViewModel& library_;
};

// The Meetings section: the stored meetings by day with the search and the folder chips, each row's
// values and actions, the delete dialog, the folder name editor, the start-meeting and detected-call
// bars, and the meeting opened in place of the list. Reacts to the window router's open requests and
// to changes of the store and the settings; refreshes the detected calls every 4 s while the list is
// on screen.
class LibraryViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the composition root")
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
    Q_PROPERTY(LorvanApp::LibraryRowModel* rows READ rows CONSTANT)
    Q_PROPERTY(QString countLine READ countLine NOTIFY listChanged)
    Q_PROPERTY(int storedCount READ storedCount NOTIFY listChanged)
    Q_PROPERTY(int listedCount READ listedCount NOTIFY listChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // {title, message, folder}; shown while nothing is listed.
    Q_PROPERTY(QVariantMap emptyState READ emptyState NOTIFY listChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY listChanged)
    // The chips after "All meetings": each {id, name, count, selected}, in the folders' order.
    Q_PROPERTY(QVariantList folders READ folders NOTIFY foldersChanged)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY foldersChanged)
    Q_PROPERTY(QString selectedFolderName READ selectedFolderName NOTIFY foldersChanged)
    Q_PROPERTY(QString askPlaceholder READ askPlaceholder NOTIFY foldersChanged)
    // "" with no editor open, "new", or the id of the folder being renamed.
    Q_PROPERTY(QString folderEditing READ folderEditing NOTIFY folderEditingChanged)
    // {title, action, name}: the open editor's heading, button and first text.
    Q_PROPERTY(QVariantMap folderEditor READ folderEditor NOTIFY folderEditingChanged)
    Q_PROPERTY(bool folderNameTaken READ folderNameTaken NOTIFY folderEditingChanged)
    Q_PROPERTY(QString hoveredID READ hoveredID NOTIFY hoverChanged)
    Q_PROPERTY(QString previewedID READ previewedID NOTIFY previewChanged)
    Q_PROPERTY(QString renamingID READ renamingID NOTIFY renamingChanged)
    Q_PROPERTY(QString draftTitle READ draftTitle WRITE setDraftTitle NOTIFY renamingChanged)
    Q_PROPERTY(QString openedID READ openedID NOTIFY openedChanged)
    Q_PROPERTY(QString openedTitle READ openedTitle NOTIFY openedChanged)
    Q_PROPERTY(QString openedTab READ openedTab NOTIFY openedChanged)
    // The opened meeting's screen; none until the application hands the library a way to make one.
    Q_PROPERTY(LorvanApp::RecordedMeetingViewModel* openedScreen READ openedScreen NOTIFY openedChanged)
    // False when the opened meeting went away under it: the list comes back without animation.
    Q_PROPERTY(bool openedAnimated READ openedAnimated NOTIFY openedChanged)
    Q_PROPERTY(bool showingReview READ showingReview NOTIFY facesChanged)
    Q_PROPERTY(bool showingChat READ showingChat NOTIFY facesChanged)
    // {kind: "record" | "live" | "working", time, status, summaryError}.
    Q_PROPERTY(QVariantMap startBar READ startBar NOTIFY meetingChanged)
    // {title, captures, status}; empty while no call is offered.
    Q_PROPERTY(QVariantMap detectedCall READ detectedCall NOTIFY meetingChanged)
    // {title, message, choices: [{id, title}]}; empty while nothing waits to be deleted.
    Q_PROPERTY(QVariantMap deleteDialog READ deleteDialog NOTIFY deleteChanged)
    Q_PROPERTY(QString remoteDeleteError READ remoteDeleteError NOTIFY deleteChanged)
    // The previewed meeting: {id, title, when, overview, placeholder}; empty with nothing listed.
    Q_PROPERTY(QVariantMap preview READ preview NOTIFY previewContentChanged)
    Q_PROPERTY(QString chatScope READ chatScope NOTIFY foldersChanged)
    Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY foldersChanged)
    // The chat's starter questions: the fixed ones, without the folder's.
    Q_PROPERTY(QStringList fixedSuggestions READ fixedSuggestions CONSTANT)
    // The conversation across the library; null until the application hands in its assistant.
    Q_PROPERTY(LorvanApp::AskThreadModel* askThread READ askThread NOTIFY askThreadChanged)
    // The week in review's page; null until the application hands in the review model.
    Q_PROPERTY(LorvanApp::WeeklyReviewPage* review READ review NOTIFY reviewChanged)
    // The page is on screen (the main window shows the Meetings section).
    Q_PROPERTY(bool onScreen READ onScreen WRITE setOnScreen NOTIFY onScreenChanged)

public:
    using Stored = LorvanCore::StoredTranscript;
    struct Services {
        platform::TimerService* timers = nullptr;
        // Timers call back on their own thread: their work comes back to the main thread through this.
        std::function<void(std::function<void()>)> postToMain;
        std::function<bool()> canAsk;
        // The folder that questions across the library are restricted to.
        std::function<void(const std::optional<LorvanCore::MeetingFolders::Folder>&)> setLibraryFolder;
        std::function<void()> refreshMeetings;
        std::function<void()> recordMeeting;
        std::function<void(const LorvanMeet::MeetingWindow&)> recordCall;
        std::function<void()> showLive;
        // Told after a rename, as every change of the stored meetings is.
        std::function<void()> transcriptsChanged;
        std::function<void(const QString&)> putOnClipboard;
        std::function<void(const std::filesystem::path&)> reveal;
        std::function<void(const Stored&, LorvanCore::MeetingExport::Format)> exportMeeting;
        // The bucket: absent while backup is off (no badges, the single "Delete").
        std::function<std::optional<LorvanCore::MeetingSyncState>(const Stored&)> syncState;
        std::function<bool(const Stored&)> uploaded;
        // Calls back on the main thread with the error's text, or nothing on success.
        std::function<void(const LorvanCore::MeetingTranscript&, std::function<void(std::optional<std::string>)>)>
            deleteRemote;
    };
    struct Formats {
        MeetingGlyph::Formats glyph;
        platform::DateFormat tip;  // the complete date with the short time
        platform::DateFormat day;  // short weekday, day and month
        static Formats system();
        static Formats forLocale(const std::string& locale, const std::string& timeZoneID);
    };
    static constexpr std::chrono::milliseconds hoverDelay{90};
    static constexpr std::chrono::seconds refreshInterval{4};

    // A design preview shows its data only: no refresh loop and no assistant scope.
    LibraryViewModel(LorvanCore::TranscriptStore& store, LorvanCore::AppSettings& settings, WindowRouter& router,
                     platform::AbsoluteClock& clock, platform::Calendar calendar, Formats formats, Services services,
                     bool designPreview = false, QObject* parent = nullptr);
    ~LibraryViewModel() override;

    // The meeting controller's state, pushed in as it changes, and its operations, handed in once it exists.
    void setMeeting(const MeetingSnapshot& meeting);
    // The library's conversation, once the application has made it: the folder filter becomes its scope
    // through `setFolder`, web links of its answers go to `openWeb`.
    void setAssistant(MeetingAssistant& assistant,
                      std::function<void(const std::optional<LorvanCore::MeetingFolders::Folder>&)> setFolder,
                      std::function<void(const std::string&)> openWeb);
    // The week in review over the application's review model: its meetings open here, its web links go
    // to `openWeb`, its export to `exportDocument`.
    void setReview(WeeklyReviewModel& model, WeeklyReviewPage::Formats formats,
                   std::function<void(const std::string&)> openWeb,
                   decltype(WeeklyReviewPage::Hooks::exportDocument) exportDocument);
    WeeklyReviewPage* review() const { return review_.get(); }
    // Where a row's "Export" entries go, once the application's dialogs exist.
    void setExporter(std::function<void(const Stored&, LorvanCore::MeetingExport::Format)> exporter) {
        services_.exportMeeting = std::move(exporter);
    }
    // Makes the screen of an opened meeting, on the tab asked for, with the way back to the list.
    using MeetingScreenFactory = std::function<std::unique_ptr<RecordedMeetingViewModel>(
        const Stored&, const QString& tab, std::function<void()> back)>;
    void setMeetingScreenFactory(MeetingScreenFactory factory) { makeScreen_ = std::move(factory); }
    RecordedMeetingViewModel* openedScreen() const { return screen_.get(); }
    // The bucket's states of the meetings changed: the badges are read again.
    void syncStatesChanged();
    void setMeetingActions(std::function<void()> refreshMeetings, std::function<void()> recordMeeting,
                           std::function<void(const LorvanMeet::MeetingWindow&)> recordCall,
                           std::function<void()> showLive);

    static QVariantMap labels();
    LibraryRowModel* rows() { return &rows_; }
    QString countLine() const;
    int storedCount() const { return static_cast<int>(store_.transcripts().size()); }
    int listedCount() const { return static_cast<int>(listed_.size()); }
    QString query() const { return query_; }
    void setQuery(const QString& query);
    QVariantMap emptyState() const;
    QString loadError() const;
    QVariantList folders() const;
    bool allSelected() const { return !filter_; }
    QString selectedFolderName() const;
    QString askPlaceholder() const;
    QString folderEditing() const;
    QVariantMap folderEditor() const;
    bool folderNameTaken() const { return folderNameTaken_; }
    QString hoveredID() const { return QString::fromStdString(hovered_.value_or("")); }
    QString previewedID() const;
    QString renamingID() const { return QString::fromStdString(renaming_.value_or("")); }
    QString draftTitle() const { return draftTitle_; }
    void setDraftTitle(const QString& title);
    QString openedID() const { return QString::fromStdString(opened_.value_or("")); }
    QString openedTitle() const;
    QString openedTab() const { return openedTab_; }
    bool openedAnimated() const { return openedAnimated_; }
    bool showingReview() const { return showingReview_; }
    bool showingChat() const { return showingChat_; }
    QVariantMap startBar() const;
    QVariantMap detectedCall() const;
    QVariantMap deleteDialog() const;
    QString remoteDeleteError() const { return QString::fromStdString(remoteDeleteError_.value_or("")); }
    bool onScreen() const { return onScreen_; }
    void setOnScreen(bool onScreen);
    QVariantMap preview() const;
    QString chatScope() const;
    QStringList suggestions() const;
    static QStringList fixedSuggestions();
    AskThreadModel* askThread() const { return askThread_.get(); }

    // What the tests and the previews read.
    const std::vector<std::size_t>& listed() const { return listed_; }
    const std::vector<LibraryRules::Day>& days() const { return days_; }
    std::map<platform::UUID, int> folderCounts() const;
    std::optional<LorvanCore::MeetingFolders::Folder> selectedFolder() const;
    const Stored* stored(const std::string& id) const;

    // Opening and closing a meeting in place of the list; tab "summary" or "ask".
    Q_INVOKABLE void open(const QString& id, const QString& tab = QStringLiteral("summary"));
    Q_INVOKABLE void close();
    Q_INVOKABLE void showReview();
    Q_INVOKABLE void closeReview();
    Q_INVOKABLE void closeChat();
    Q_INVOKABLE void showChat();
    // "Clear": empties the conversation unless an answer is being written, and leaves the chat.
    Q_INVOKABLE void clearChat();
    // The pointer over rows: a row rested on for the hover delay becomes the previewed one.
    Q_INVOKABLE void hoverEntered(const QString& id);
    Q_INVOKABLE void hoverLeft(const QString& id);
    Q_INVOKABLE void beginRename(const QString& id);
    // Return, or the title field losing the focus; the second of the two finds nothing to do.
    Q_INVOKABLE void commitRename(const QString& id);
    Q_INVOKABLE void cancelRename();
    // Each {id, title, symbol, checked, destructive}; an empty id is a divider.
    Q_INVOKABLE QVariantList rowActions(const QString& id) const;
    Q_INVOKABLE QVariantList folderMenu(const QString& id) const;
    Q_INVOKABLE static QVariantList exportMenu();
    // An entry of the row's menus or of its submenus.
    Q_INVOKABLE void runAction(const QString& meetingID, const QString& action);
    Q_INVOKABLE void generateSummary(const QString& id);
    // Folder chips: "" chooses all meetings.
    Q_INVOKABLE void selectFolder(const QString& folderID);
    Q_INVOKABLE void deleteFolder(const QString& folderID);
    // Meeting ids dropped on a chip ("" for all meetings), moved in the order received.
    Q_INVOKABLE bool dropOnFolder(const QStringList& ids, const QString& folderID);
    Q_INVOKABLE void beginNewFolder();
    Q_INVOKABLE void beginRenameFolder(const QString& folderID);
    Q_INVOKABLE void closeFolderEditor();
    // True when the editor may close; false marks the name taken and leaves it open.
    Q_INVOKABLE bool commitFolderName(const QString& name);
    Q_INVOKABLE void folderNameEdited();
    Q_INVOKABLE static bool blankName(const QString& name);
    // The delete dialog's choices: "local", "both" or "delete".
    Q_INVOKABLE void confirmDelete(const QString& choice);
    Q_INVOKABLE void dismissDelete();
    Q_INVOKABLE void dismissRemoteError();
    Q_INVOKABLE void recordMeeting();
    Q_INVOKABLE void recordCall();
    Q_INVOKABLE void showLive();
    void move(const std::string& id, const std::optional<platform::UUID>& folder);

Q_SIGNALS:
    void listChanged();
    void queryChanged();
    void foldersChanged();
    void folderEditingChanged();
    void hoverChanged();
    void previewChanged();
    void renamingChanged();
    void openedChanged();
    void facesChanged();
    void meetingChanged();
    void deleteChanged();
    void onScreenChanged();
    void previewContentChanged();
    void askThreadChanged();
    void reviewChanged();

private:
    friend class LibraryRowModel;
    struct Row {
        std::size_t position;  // in the store
        std::size_t day;
        bool first = false;
        bool last = false;
    };
    QVariant rowData(const Row& row, int role) const;
    std::optional<LorvanCore::MeetingFolders::Folder> folderOf(const std::string& id) const;
    void rebuild();
    void refreshRows(bool folders = true);
    void storeChanged();
    void settingsChanged();
    void takeOpenRequest();
    void updateRefreshLoop();
    void refreshOnce(unsigned generation);
    void deleteLocally(const Stored& meeting);
    void updateScope();
    void setPreviewID(std::optional<std::string> id);
    void notePreview();
    void emitRowRole(const std::optional<std::string>& id, int role);
    void later(std::chrono::nanoseconds delay, std::function<void()> work, platform::TimerHandle& handle);
    void changeFolders(const std::function<void(LorvanCore::MeetingFolders&)>& change);
    void updateNoteTitles();

    LorvanCore::TranscriptStore& store_;
    LorvanCore::AppSettings& settings_;
    WindowRouter& router_;
    platform::AbsoluteClock& clock_;
    platform::Calendar calendar_;
    Formats formats_;
    Services services_;
    bool designPreview_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    LibraryRowModel rows_;

    MeetingSnapshot meeting_;
    QString query_;
    std::optional<platform::UUID> filter_;
    // The folder editor: none, new (no folder) or a rename of this folder.
    std::optional<std::optional<platform::UUID>> folderEditing_;
    bool folderNameTaken_ = false;
    std::optional<std::string> waitingForFolder_;
    bool showingChat_ = false;
    bool showingReview_ = false;
    std::optional<std::string> hovered_;
    std::optional<std::string> previewID_;
    QString shownPreview_;  // the previewed id last announced
    platform::TimerHandle previewTask_;
    unsigned previewGeneration_ = 0;
    QString openedTab_ = QStringLiteral("summary");
    std::optional<std::string> opened_;
    MeetingScreenFactory makeScreen_;
    struct LaterDelete {
        void operator()(QObject* object) const { object->deleteLater(); }
    };
    // Deleted once the views holding it have let go.
    std::unique_ptr<RecordedMeetingViewModel, LaterDelete> screen_;
    void screenProgress();
    bool openedAnimated_ = true;
    std::optional<std::string> renaming_;
    QString draftTitle_;
    std::optional<std::string> pendingDelete_;
    std::optional<std::string> remoteDeleteError_;
    bool onScreen_ = false;
    platform::TimerHandle refreshTask_;
    unsigned refreshGeneration_ = 0;
    bool refreshing_ = false;
    bool settingsQueued_ = false;

    std::vector<std::size_t> listed_;
    std::vector<LibraryRules::Day> days_;
    mutable std::map<std::chrono::system_clock::time_point, QString> dayLabels_;  // by the day's start
    std::chrono::system_clock::time_point labelsToday_;
    std::chrono::system_clock::time_point labelsNow_;
    std::vector<Row> rowList_;
    MeetingAssistant* assistant_ = nullptr;
    std::unique_ptr<AskThreadModel> askThread_;
    std::unique_ptr<WeeklyReviewPage> review_;

    platform::Signal<>::Connection storeConnection_;
    platform::Signal<>::Connection settingsConnection_;
    platform::Signal<>::Connection routerConnection_;
};

}  // namespace LorvanApp
