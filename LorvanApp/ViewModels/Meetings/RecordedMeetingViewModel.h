#pragma once
#include <QAbstractListModel>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "LorvanApp/Controllers/Meetings/Playback/MeetingPlayer.h"
#include "LorvanApp/Controllers/Meetings/Recorded/RecordedMeeting.h"
#include "LorvanApp/ViewModels/Ask/AskViews.h"
#include "LorvanApp/ViewModels/Meetings/RecordedMeetingRules.h"
#include "LorvanApp/ViewModels/Meetings/ObsidianFilingPanel.h"
#include "LorvanApp/ViewModels/Meetings/SpeakerSheet.h"
#include "LorvanCore/Export/MeetingExport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Signal.h"

namespace platform {
class UserDefaults;
}

namespace LorvanApp {

// The speaker paragraphs of the transcript, one row each, with their words for clicking and marking.
class RecordedParagraphModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the recorded meeting view model")

public:
    enum Role { SpeakerRole = Qt::UserRole + 1, InitialRole, TimeRole, TextRole, WordsRole, OpensRunRole, TopPaddingRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Each word is {text, link}; the link seeks to the word, and is empty when nothing can be played.
    void reset(const std::vector<LorvanCore::TranscriptParagraphs::Paragraph>& paragraphs,
               const std::vector<LorvanCore::AttributedSegment>& segments, bool seekable);

private:
    struct Row {
        LorvanCore::TranscriptParagraphs::Paragraph paragraph;
        mutable std::optional<QVariantList> words;  // made on first request
    };
    std::vector<Row> rows_;
    std::vector<LorvanCore::AttributedSegment> segments_;
    bool seekable_ = false;
};

// One stored meeting's screen: its header, notes, transcript paragraphs and player, over the meeting's
// model and player. Texts from data reach the views as plain text.
class RecordedMeetingViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the library")

    Q_PROPERTY(QString title READ title NOTIFY meetingChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY meetingChanged)
    Q_PROPERTY(QString subtitleTip READ subtitleTip NOTIFY meetingChanged)
    Q_PROPERTY(QStringList avatars READ avatars NOTIFY meetingChanged)
    // Every speaker of the meeting, offered by the correction popover.
    Q_PROPERTY(QStringList speakers READ speakers NOTIFY meetingChanged)
    Q_PROPERTY(QString speakersText READ speakersText NOTIFY meetingChanged)
    Q_PROPERTY(QVariantList talkShares READ talkShares NOTIFY meetingChanged)
    Q_PROPERTY(bool showsTalkShare READ showsTalkShare NOTIFY meetingChanged)
    Q_PROPERTY(bool canSummarise READ canSummarise NOTIFY meetingChanged)
    Q_PROPERTY(bool suggesting READ suggesting NOTIFY meetingChanged)
    Q_PROPERTY(QString suggestion READ suggestion NOTIFY meetingChanged)
    Q_PROPERTY(QString suggestLabel READ suggestLabel NOTIFY meetingChanged)
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY layoutChanged)
    Q_PROPERTY(bool split READ split NOTIFY layoutChanged)
    Q_PROPERTY(bool transcriptVisible READ transcriptVisible NOTIFY layoutChanged)
    Q_PROPERTY(QVariantMap summary READ summary NOTIFY meetingChanged)
    Q_PROPERTY(QString transcriptLine READ transcriptLine NOTIFY meetingChanged)
    Q_PROPERTY(QString error READ error NOTIFY meetingChanged)
    Q_PROPERTY(QString finishNotice READ finishNotice NOTIFY meetingChanged)
    Q_PROPERTY(bool copiedTranscript READ copiedTranscript NOTIFY copiedChanged)
    Q_PROPERTY(LorvanApp::RecordedParagraphModel* paragraphs READ paragraphs CONSTANT)
    Q_PROPERTY(int playingParagraph READ playingParagraph NOTIFY paragraphChanged)
    Q_PROPERTY(int playingWord READ playingWord NOTIFY wordChanged)
    Q_PROPERTY(bool hasRecording READ hasRecording CONSTANT)
    Q_PROPERTY(bool playerShown READ playerShown NOTIFY playerChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playerChanged)
    Q_PROPERTY(bool fetching READ fetching NOTIFY playerChanged)
    Q_PROPERTY(QString fetchError READ fetchError NOTIFY playerChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY playerChanged)
    Q_PROPERTY(double position READ position NOTIFY playerChanged)
    Q_PROPERTY(QString speedText READ speedText NOTIFY playerChanged)
    Q_PROPERTY(bool skipsSilence READ skipsSilence WRITE setSkipsSilence NOTIFY playerChanged)
    Q_PROPERTY(QVariantList lanes READ lanes NOTIFY meetingChanged)
    Q_PROPERTY(double lanesHeight READ lanesHeight NOTIFY meetingChanged)
    // The conversation about this meeting; none until the application hands the screen its assistant.
    Q_PROPERTY(LorvanApp::AskThreadModel* askThread READ askThread NOTIFY askChanged)
    Q_PROPERTY(bool chatOpen READ chatOpen NOTIFY askChanged)
    // The closed bar's chips: the fixed questions, then follow-ups not asked yet.
    Q_PROPERTY(QStringList askSuggestions READ askSuggestions NOTIFY askChanged)
    Q_PROPERTY(QStringList fixedSuggestions READ fixedSuggestions CONSTANT)
    Q_PROPERTY(bool hasConversation READ hasConversation NOTIFY askChanged)
    Q_PROPERTY(bool canStartNewChat READ canStartNewChat NOTIFY askChanged)
    Q_PROPERTY(QString sheetPlaceholder READ sheetPlaceholder NOTIFY askChanged)
    Q_PROPERTY(LorvanApp::SpeakerSheetModel* speakerSheet READ speakerSheet NOTIFY speakerSheetChanged)
    Q_PROPERTY(LorvanApp::ObsidianFilingPanel* filing READ filing CONSTANT)

public:
    struct Services {
        std::function<void(const QString&)> putOnClipboard;
        platform::UserDefaults* defaults = nullptr;  // where the side-by-side choice is kept
        std::function<void()> back;
        std::function<void()> configureSummary;
        // Writes the meeting as it stands in the format asked for ("pdf" or "markdown"), through the
        // save panel.
        std::function<void(const LorvanCore::MeetingTranscript&, LorvanCore::MeetingExport::Format)> exportMeeting;
        std::function<void(const std::string&)> openWeb;
        // End the list's hold after a click; without them the list never holds.
        platform::TimerService* timers = nullptr;
        std::function<void(std::function<void()>)> postToMain;
        SpeakerSheetModel::Services speakers;  // what the "Who spoke?" sheet compares and runs on
        ObsidianFilingPanel::Services filing;   // the vault folder chooser and the file manager
    };
    static constexpr const char* sideBySideKey = "meetingSideBySide";

    // `previewPlayhead`: the design previews' still picture of playback at that moment, without sound.
    RecordedMeetingViewModel(std::unique_ptr<RecordedMeeting> meeting, std::unique_ptr<MeetingPlayer> player,
                             Services services, QString tab = QStringLiteral("summary"),
                             std::optional<bool> sideBySide = std::nullopt,
                             std::optional<double> previewPlayhead = std::nullopt, QObject* parent = nullptr);
    ~RecordedMeetingViewModel() override;

    RecordedMeeting& meeting() { return *meeting_; }
    MeetingPlayer& player() { return *player_; }
    // The meeting controller's progress while it still works on this meeting; none once it is done.
    void setProcessing(std::optional<LorvanCore::MeetingProgress> progress);
    // What the meeting controller had to say about finishing this meeting (a recording that stopped
    // early, audio not fully saved); none for any other meeting.
    void setFinishNotice(std::optional<std::string> notice);
    // A newer record of the meeting from the library.
    void refresh(const LorvanCore::StoredTranscript& stored);
    // The meeting's conversation, which outlives the screen; the screen follows time links itself.
    void setAssistant(MeetingAssistant& assistant, AskThreadModel::Hooks hooks);

    QString title() const;
    QString subtitle() const;
    QString subtitleTip() const;
    QStringList avatars() const;
    QStringList speakers() const;
    QString speakersText() const;
    QVariantList talkShares() const;
    bool showsTalkShare() const;
    bool canSummarise() const { return meeting_->canSummarise(); }
    bool suggesting() const { return meeting_->suggesting(); }
    QString suggestion() const { return QString::fromStdString(suggestion_.value_or("")); }
    QString suggestLabel() const;
    QString tab() const { return tab_; }
    void setTab(const QString& tab);
    bool split() const { return split_; }
    bool transcriptVisible() const { return split_ || tab_ == QLatin1String("transcript"); }
    QVariantMap summary() const;
    // What the summary document shows for a state of the notes (also the design previews' board).
    struct SummaryState {
        std::optional<std::string> notes;
        bool writing = false;
        std::optional<LorvanCore::MeetingProgress> progress;
        bool canWrite = false;
        std::optional<std::string> tooShort;  // why the conversation is too short for notes
        std::optional<std::string> error;
    };
    static QVariantMap summaryView(const SummaryState& state);
    QString transcriptLine() const;
    QString error() const { return QString::fromStdString(meeting_->error().value_or("")); }
    QString finishNotice() const { return QString::fromStdString(finishNotice_.value_or("")); }
    bool copiedTranscript() const { return copiedTranscript_; }
    RecordedParagraphModel* paragraphs() { return &paragraphs_; }
    int playingParagraph() const;
    int playingWord() const;
    bool hasRecording() const { return player_->hasRecording(); }
    bool playerShown() const { return player_->started(); }
    bool playing() const { return player_->playing(); }
    bool fetching() const { return player_->fetching(); }
    QString fetchError() const { return QString::fromStdString(player_->fetchError().value_or("")); }
    QString positionText() const;
    double position() const;
    QString speedText() const;
    bool skipsSilence() const { return player_->skipsSilence(); }
    void setSkipsSilence(bool skips) { player_->setSkipsSilence(skips); }
    QVariantList lanes() const;
    double lanesHeight() const;
    AskThreadModel* askThread() const { return askThread_.get(); }
    bool chatOpen() const { return chatOpen_; }
    QStringList askSuggestions() const;
    static QStringList fixedSuggestions();
    bool hasConversation() const;
    bool canStartNewChat() const;
    QString sheetPlaceholder() const;
    // The "Who spoke?" sheet while it is shown.
    SpeakerSheetModel* speakerSheet() const { return speakerSheet_.get(); }
    ObsidianFilingPanel* filing() { return filing_.get(); }

    Q_INVOKABLE void back();
    Q_INVOKABLE void openSpeakers();
    Q_INVOKABLE void leave();
    Q_INVOKABLE void toggleSplit();
    Q_INVOKABLE void commitTitle(const QString& text);
    Q_INVOKABLE void suggestTitle();
    Q_INVOKABLE void useSuggestion();
    Q_INVOKABLE void dismissSuggestion();
    Q_INVOKABLE void hideTalkShare();
    Q_INVOKABLE void writeNotes();
    Q_INVOKABLE void configureSummary();
    Q_INVOKABLE void copyTranscript();
    Q_INVOKABLE void copySummary();
    Q_INVOKABLE void copySection(int index);
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void skipBack();
    Q_INVOKABLE void skipForward();
    Q_INVOKABLE void cycleSpeed();
    Q_INVOKABLE void closePlayer();
    Q_INVOKABLE void seekFraction(double fraction);
    // A link opened inside the transcript: a seek link plays from just before its word, any other
    // link gets the desktop's handling.
    Q_INVOKABLE void openTranscriptLink(const QString& url);
    Q_INVOKABLE void playParagraph(int paragraph);
    Q_INVOKABLE void copyParagraph(int paragraph);
    // Words selected in a paragraph and copied.
    Q_INVOKABLE void copyText(const QString& text);
    // A click that seeks: for a moment the list does not follow the playing paragraph.
    Q_INVOKABLE void holdScrolling();
    bool holding() const { return holding_; }
    Q_INVOKABLE QString paragraphSpeaker(int paragraph) const;
    // `all`: every passage of the paragraph's speaker; else this paragraph's passages alone.
    Q_INVOKABLE void correctSpeaker(int paragraph, const QString& name, bool all);
    Q_INVOKABLE QString initial(const QString& name) const;
    // The export menu's entries ({id, title}) and running one of them.
    Q_INVOKABLE static QVariantList exportMenu();
    Q_INVOKABLE void exportAs(const QString& entry);
    Q_INVOKABLE void openChat();
    Q_INVOKABLE void minimiseChat();
    Q_INVOKABLE void newChat();
    // A time link of an answer: the sheet goes, the transcript shows, and the recording plays from there
    // (without recording files only the playhead moves).
    Q_INVOKABLE void jump(double seconds);
    // A link in the notes: a time plays from there, a web page opens in the browser, anything else stays.
    Q_INVOKABLE void openLink(const QString& url);
    Q_INVOKABLE static double sheetHeight(double body) { return RecordedMeetingRules::sheetHeight(body); }
    // The talk-share legend's entries shown, from their natural widths and the width offered.
    Q_INVOKABLE static int legendEntries(const QVariantList& widths, double available);

Q_SIGNALS:
    void meetingChanged();
    void layoutChanged();
    void copiedChanged();
    void paragraphChanged();
    void wordChanged();
    void playerChanged();
    void askChanged();
    // The list is to bring this paragraph into view: the playing paragraph changed while playing, or
    // playback started, and no click holds the list.
    void followParagraph(int paragraph);
    void speakerSheetChanged();

private:
    void meetingUpdated();
    void play(double from);

    std::unique_ptr<RecordedMeeting> meeting_;
    std::unique_ptr<MeetingPlayer> player_;
    Services services_;
    RecordedParagraphModel paragraphs_;
    QString tab_;
    bool split_ = false;
    bool copiedTranscript_ = false;
    bool chatOpen_ = false;
    bool holding_ = false;
    bool wasPlaying_ = false;
    std::optional<std::size_t> followed_;
    std::unique_ptr<AskThreadModel> askThread_;
    std::optional<std::string> suggestion_;
    std::optional<LorvanCore::MeetingProgress> processing_;
    std::optional<std::string> finishNotice_;
    std::vector<platform::Signal<>::Connection> connections_;
    std::unique_ptr<SpeakerSheetModel> speakerSheet_;
    std::unique_ptr<ObsidianFilingPanel> filing_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool settingsQueued_ = false;
    // What the screen shows of the settings: whether notes can be written, the talk share, the language.
    using SettingsRead = std::tuple<bool, bool, LorvanCore::TranscriptionLanguage>;
    SettingsRead readSettings() const;
    SettingsRead settingsRead_;
};

}  // namespace LorvanApp
