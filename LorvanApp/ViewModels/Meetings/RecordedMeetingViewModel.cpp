#include "LorvanApp/ViewModels/Meetings/RecordedMeetingViewModel.h"

#include <QTimer>

#include "LorvanApp/ViewModels/Library/LibraryViewModel.h"
#include "LorvanCore/Analysis/MeetingTalkShare.h"
#include "LorvanCore/Notes/MarkdownBlock.h"
#include "LorvanCore/Prompts/MeetingSummaryEligibility.h"
#include "LorvanCore/Prompts/MeetingQuestionPrompt.h"
#include "LorvanCore/Prompts/MeetingTitleRules.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Text.h"

namespace LorvanApp {

using Rules = RecordedMeetingRules;

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The blocks as the Markdown view reads them; a nested item keeps its marker.
QVariantList blocksOf(const std::vector<LorvanCore::MarkdownBlock>& blocks) {
    QVariantList out;
    for (const auto& block : blocks) {
        QVariantMap item;
        if (const auto* heading = std::get_if<LorvanCore::MarkdownBlock::Heading>(&block.value)) {
            item = {{"kind", "heading"}, {"level", heading->level}, {"text", q(heading->text)}};
        } else if (const auto* paragraph = std::get_if<LorvanCore::MarkdownBlock::Paragraph>(&block.value)) {
            item = {{"kind", "paragraph"}, {"text", q(paragraph->text)}};
        } else if (const auto* bullet = std::get_if<LorvanCore::MarkdownBlock::Bullet>(&block.value)) {
            QStringList items;
            for (const auto& entry : bullet->items) items << q(entry);
            item = {{"kind", "bullet"}, {"items", items}};
        }
        out.append(item);
    }
    return out;
}

}  // namespace

// ---- Paragraph rows ------------------------------------------------------------------------------

int RecordedParagraphModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant RecordedParagraphModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const auto& row = rows_[std::size_t(index.row())];
    switch (role) {
    case SpeakerRole: return q(row.paragraph.speaker);
    case InitialRole: return q(Rules::initial(row.paragraph.speaker));
    case TimeRole: return q(LorvanCore::TranscriptExporter::timestamp(row.paragraph.start));
    case TextRole: return q(row.paragraph.text);
    case WordsRole: {
        // Made when a row is first shown: a long meeting shows a few of its paragraphs at a time.
        if (!row.words) {
            row.words.emplace();
            for (const auto& word : PlaybackCursor::words(row.paragraph, segments_))
                row.words->append(
                    QVariantMap{{"text", q(row.paragraph.text.substr(word.begin, word.end - word.begin))},
                                {"link", seekable_ ? q(TranscriptLink::link(word.start)) : QString()}});
        }
        return *row.words;
    }
    case OpensRunRole: return row.paragraph.opensRun;
    // The first paragraph sits at the top; a new speaker gets room above; a continued speaker little.
    case TopPaddingRole: return index.row() == 0 ? 0 : (row.paragraph.opensRun ? 26 : 2);
    default: return {};
    }
}

QHash<int, QByteArray> RecordedParagraphModel::roleNames() const {
    return {{SpeakerRole, "speaker"}, {InitialRole, "initial"},   {TimeRole, "time"},          {TextRole, "text"},
            {WordsRole, "words"},     {OpensRunRole, "opensRun"}, {TopPaddingRole, "topPadding"}};
}

void RecordedParagraphModel::reset(const std::vector<LorvanCore::TranscriptParagraphs::Paragraph>& paragraphs,
                                   const std::vector<LorvanCore::AttributedSegment>& segments, bool seekable) {
    beginResetModel();
    rows_.clear();
    rows_.reserve(paragraphs.size());
    for (const auto& paragraph : paragraphs) rows_.push_back({paragraph, std::nullopt});
    segments_ = segments;
    seekable_ = seekable;
    endResetModel();
}

// ---- The screen ----------------------------------------------------------------------------------

RecordedMeetingViewModel::RecordedMeetingViewModel(std::unique_ptr<RecordedMeeting> meeting,
                                                   std::unique_ptr<MeetingPlayer> player, Services services,
                                                   QString tab, std::optional<bool> sideBySide,
                                                   std::optional<double> previewPlayhead, QObject* parent)
    : QObject(parent), meeting_(std::move(meeting)), player_(std::move(player)), services_(std::move(services)) {
    tab_ = tab == QLatin1String("transcript") ? tab : QStringLiteral("summary");
    // "ask" is a request to open the sheet over the summary, never a tab.
    chatOpen_ = tab == QLatin1String("ask");
    split_ = sideBySide ? *sideBySide : (services_.defaults && services_.defaults->boolean(sideBySideKey));
    connections_.push_back(meeting_->changed.connect([this] { meetingUpdated(); }));
    connections_.push_back(player_->changed.connect([this] {
        // Starting playback brings the playing paragraph into view.
        if (player_->playing() != wasPlaying_) {
            wasPlaying_ = player_->playing();
            if (wasPlaying_ && !holding_ && player_->cursor().paragraph())
                Q_EMIT followParagraph(int(*player_->cursor().paragraph()));
        }
        Q_EMIT playerChanged();
    }));
    connections_.push_back(player_->cursor().changed.connect([this] {
        const auto paragraph = player_->cursor().paragraph();
        if (paragraph != followed_) {
            followed_ = paragraph;
            if (paragraph && player_->playing() && !holding_) Q_EMIT followParagraph(int(*paragraph));
        }
        Q_EMIT paragraphChanged();
        Q_EMIT wordChanged();
    }));
    connections_.push_back(player_->cursor().word().changed.connect([this] { Q_EMIT wordChanged(); }));
    // A text model chosen in the settings while the meeting is open offers its notes and questions at
    // once. The settings tell before they change: they are read again once the change is made. The
    // screen is drawn again only when what it reads of them changed, not at each keystroke typed there.
    settingsRead_ = readSettings();
    connections_.push_back(meeting_->settings().objectWillChange.connect([this] {
        if (settingsQueued_ || !services_.postToMain) return;
        settingsQueued_ = true;
        services_.postToMain([this, alive = std::weak_ptr<bool>(alive_)] {
            if (auto a = alive.lock(); !a || !*a) return;
            settingsQueued_ = false;
            if (askThread_ && askThread_->assistant()) askThread_->assistant()->settingsChanged();
            if (const auto read = readSettings(); read != settingsRead_) {
                settingsRead_ = read;
                Q_EMIT meetingChanged();
            }
        });
    }));
    player_->cursor().load(meeting_->transcript().segments);
    paragraphs_.reset(player_->cursor().paragraphs(), player_->cursor().segments(), player_->hasRecording());
    filing_ = std::make_unique<ObsidianFilingPanel>([meeting = meeting_.get()] { return meeting->transcript(); },
                                                    meeting_->stored().id, meeting_->settings(), services_.filing);
    if (previewPlayhead) {
        player_->setStarted(true);
        player_->seek(*previewPlayhead);
    }
}

RecordedMeetingViewModel::~RecordedMeetingViewModel() {
    *alive_ = false;
    connections_.clear();
}

void RecordedMeetingViewModel::meetingUpdated() {
    const auto& segments = meeting_->transcript().segments;
    if (segments != player_->cursor().segments()) {
        player_->cursor().load(segments);
        paragraphs_.reset(player_->cursor().paragraphs(), player_->cursor().segments(), player_->hasRecording());
    }
    Q_EMIT meetingChanged();
}

void RecordedMeetingViewModel::setProcessing(std::optional<LorvanCore::MeetingProgress> progress) {
    if (progress == processing_) return;
    processing_ = progress;
    Q_EMIT meetingChanged();
}

void RecordedMeetingViewModel::setFinishNotice(std::optional<std::string> notice) {
    if (notice == finishNotice_) return;
    finishNotice_ = std::move(notice);
    Q_EMIT meetingChanged();
}

void RecordedMeetingViewModel::refresh(const LorvanCore::StoredTranscript& stored) {
    meeting_->refresh(stored);
}

void RecordedMeetingViewModel::setAssistant(MeetingAssistant& assistant, AskThreadModel::Hooks hooks) {
    hooks.seek = [this](double seconds) { jump(seconds); };
    hooks.sourceTitle = nullptr;
    if (askThread_) disconnect(askThread_->assistant(), nullptr, this, nullptr);
    askThread_ = std::make_unique<AskThreadModel>(assistant, std::move(hooks), false);
    connect(&assistant, &MeetingAssistant::turnsChanged, this, &RecordedMeetingViewModel::askChanged);
    connect(&assistant, &MeetingAssistant::askingChanged, this, &RecordedMeetingViewModel::askChanged);
    Q_EMIT askChanged();
}

QStringList RecordedMeetingViewModel::fixedSuggestions() {
    QStringList list;
    for (const auto& question : LorvanCore::MeetingQuestionPrompt::suggestions()) list << q(question);
    return list;
}

QStringList RecordedMeetingViewModel::askSuggestions() const {
    if (!hasConversation()) return fixedSuggestions();
    return askThread_->followUps();
}

bool RecordedMeetingViewModel::hasConversation() const {
    return askThread_ && !askThread_->assistant()->turns().empty();
}

bool RecordedMeetingViewModel::canStartNewChat() const {
    return hasConversation() && !askThread_->assistant()->asking();
}

QString RecordedMeetingViewModel::sheetPlaceholder() const {
    return hasConversation() ? QStringLiteral("Ask a follow-up") : QStringLiteral("Ask anything");
}

void RecordedMeetingViewModel::openChat() {
    if (chatOpen_ || !askThread_) return;
    chatOpen_ = true;
    Q_EMIT askChanged();
}

void RecordedMeetingViewModel::minimiseChat() {
    if (!chatOpen_) return;
    chatOpen_ = false;
    Q_EMIT askChanged();
}

void RecordedMeetingViewModel::newChat() {
    if (!canStartNewChat()) return;
    askThread_->assistant()->clear();
}

void RecordedMeetingViewModel::jump(double seconds) {
    minimiseChat();
    if (!split_) setTab(QStringLiteral("transcript"));
    if (player_->hasRecording())
        play(seconds);
    else
        player_->seek(seconds);
}

void RecordedMeetingViewModel::openLink(const QString& url) {
    const auto routed = AskRules::route(url.toStdString(), {});
    if (routed.route == AskRules::Route::seek)
        jump(routed.seconds);
    else if (routed.route == AskRules::Route::browser && services_.openWeb)
        services_.openWeb(url.toStdString());
}

QVariantList RecordedMeetingViewModel::exportMenu() {
    return LibraryViewModel::exportMenu();
}

void RecordedMeetingViewModel::exportAs(const QString& entry) {
    if (!entry.startsWith(QLatin1String("export:")) || !services_.exportMeeting) return;
    if (const auto format = LorvanCore::MeetingExport::fromRawValue(entry.mid(7).toStdString()))
        services_.exportMeeting(meeting_->transcript(), *format);
}

QString RecordedMeetingViewModel::title() const {
    return q(meeting_->transcript().title);
}

QString RecordedMeetingViewModel::subtitle() const {
    static const platform::DateFormat format(platform::DateFormat::Style::medium, platform::DateFormat::Style::shortStyle);
    const auto& t = meeting_->transcript();
    return q(format.string(t.startedAt) + " · " + Rules::minutes(t.duration));
}

QString RecordedMeetingViewModel::subtitleTip() const {
    static const platform::DateFormat format(platform::DateFormat::Style::full, platform::DateFormat::Style::shortStyle);
    return q(format.string(meeting_->transcript().startedAt));
}

QStringList RecordedMeetingViewModel::avatars() const {
    return speakers().mid(0, Rules::shownAvatars);
}

QStringList RecordedMeetingViewModel::speakers() const {
    QStringList out;
    for (const auto& name : meeting_->stored().speakers()) out.append(q(name));
    return out;
}

QString RecordedMeetingViewModel::speakersText() const {
    return q(Rules::speakersText(int(meeting_->stored().speakers().size())));
}

QVariantList RecordedMeetingViewModel::talkShares() const {
    QVariantList out;
    for (const auto& share : LorvanCore::MeetingTalkShare::shares(meeting_->transcript().segments))
        out.append(QVariantMap{{"name", q(share.speaker)},
                               {"fraction", share.fraction},
                               {"minutes", q(Rules::minutes(share.seconds))},
                               {"tip", QString::number(std::lround(share.fraction * 100)) + " % of what was said"}});
    return out;
}

int RecordedMeetingViewModel::legendEntries(const QVariantList& widths, double available) {
    std::vector<double> natural;
    for (const auto& width : widths) natural.push_back(width.toDouble());
    return Rules::legendEntries(natural, available);
}

bool RecordedMeetingViewModel::showsTalkShare() const {
    return meeting_->settings().showsTalkShare() &&
           LorvanCore::MeetingTalkShare::shares(meeting_->transcript().segments).size() > 1;
}

QString RecordedMeetingViewModel::suggestLabel() const {
    return LorvanCore::MeetingTitleRules::isAutomatic(meeting_->transcript().title) ? QStringLiteral("Suggest a title")
                                                                                    : QStringLiteral("Suggest another title");
}

void RecordedMeetingViewModel::setTab(const QString& tab) {
    if (tab != QLatin1String("summary") && tab != QLatin1String("transcript")) return;
    if (tab == tab_) return;
    tab_ = tab;
    Q_EMIT layoutChanged();
}

QVariantMap RecordedMeetingViewModel::summary() const {
    const auto notes = meeting_->summary();
    const bool writing = processing_ ? true : meeting_->summarising();
    const auto progress = processing_ ? processing_ : meeting_->progress();
    const bool canWrite = meeting_->canSummarise();
    const long words = meeting_->transcribedWords();
    const double duration = meeting_->transcript().duration;
    std::optional<std::string> tooShort;
    if (LorvanCore::MeetingSummaryEligibility::tooShort(words, duration))
        tooShort = LorvanCore::MeetingSummaryEligibility::explanation(words, duration, meeting_->settings().language());
    return summaryView({notes, writing, progress, canWrite, tooShort, meeting_->error()});
}

QVariantMap RecordedMeetingViewModel::summaryView(const SummaryState& state) {
    const auto& [notes, writing, progress, canWrite, tooShort, error] = state;
    QVariantMap map;
    map["has"] = notes.has_value();
    map["writing"] = writing;
    map["canWrite"] = canWrite;
    const auto shown = progress.value_or(
        LorvanCore::MeetingProgress(LorvanCore::MeetingProgress::Step::notes, {LorvanCore::MeetingProgress::Step::notes}));
    map["progressText"] = q(shown.text());
    map["progressCounter"] = q(shown.counter().value_or(""));
    map["error"] = q(error.value_or(""));
    map["showTryAgain"] = error && canWrite && !writing && (notes || !tooShort);
    if (notes) {
        map["readingTime"] = q(Rules::readingTime(*notes));
        QVariantList sections;
        for (const auto& section : LorvanCore::MarkdownBlock::sections(*notes)) {
            QVariantMap s;
            s["title"] = q(section.title.value_or(""));
            s["symbol"] = q(section.title ? Rules::sectionSymbol(*section.title) : "");
            s["blocks"] = blocksOf(section.blocks);
            sections.append(s);
        }
        map["sections"] = sections;
    } else {
        map["emptyTitle"] = tooShort ? "A little more conversation." : "A conversation, made clear.";
        map["emptyText"] =
            tooShort ? q(*tooShort)
            : canWrite
                ? QStringLiteral("Bring the key points, decisions and next steps together in one place, beside the full transcript.")
                : QStringLiteral("Choose a summary model in Settings → Models → Text, then come back to create your meeting notes.");
        map["showChoose"] = !tooShort && !canWrite;
        map["showCreate"] = !tooShort && canWrite && !error;
    }
    return map;
}

QString RecordedMeetingViewModel::transcriptLine() const {
    return q(Rules::transcriptLine(int(meeting_->stored().speakers().size()), meeting_->transcript().duration,
                                   player_->hasRecording()));
}

int RecordedMeetingViewModel::playingParagraph() const {
    const auto& p = player_->cursor().paragraph();
    return p ? int(*p) : -1;
}

int RecordedMeetingViewModel::playingWord() const {
    const auto& w = player_->cursor().word().index();
    return w ? int(*w) : -1;
}

QString RecordedMeetingViewModel::positionText() const {
    return q(Rules::positionText(player_->time(), player_->duration()));
}

double RecordedMeetingViewModel::position() const {
    // Without a length the meeting counts as one second long.
    const double duration = player_->duration() > 0 ? player_->duration() : 1;
    return std::clamp(player_->time() / duration, 0.0, 1.0);
}

QString RecordedMeetingViewModel::speedText() const {
    return q(Rules::speedText(player_->rate()));
}

QVariantList RecordedMeetingViewModel::lanes() const {
    std::vector<std::string> shown = meeting_->stored().speakers();
    if (shown.size() > std::size_t(Rules::shownLanes)) shown.resize(std::size_t(Rules::shownLanes));
    const auto lanes =
        LorvanCore::MeetingTalkShare::lanes(meeting_->transcript().segments, shown, player_->duration(), 4);
    QVariantList out;
    for (std::size_t i = 0; i < shown.size() && i < lanes.size(); ++i) {
        QVariantList marks;
        for (const auto& [from, to] : lanes[i]) marks.append(QVariantMap{{"from", from}, {"to", to}});
        out.append(QVariantMap{{"name", q(shown[i])}, {"marks", marks}});
    }
    return out;
}

double RecordedMeetingViewModel::lanesHeight() const {
    return Rules::lanesHeight(int(std::min<std::size_t>(meeting_->stored().speakers().size(), Rules::shownLanes)));
}

void RecordedMeetingViewModel::back() {
    leave();
    if (services_.back) services_.back();
}

void RecordedMeetingViewModel::openSpeakers() {
    if (speakerSheet_) return;
    speakerSheet_ = std::make_unique<SpeakerSheetModel>(*meeting_, *player_, services_.speakers, [this] {
        // Closed from inside the sheet's own call: it goes once that call has returned.
        speakerSheet_.release()->deleteLater();
        Q_EMIT speakerSheetChanged();
    });
    Q_EMIT speakerSheetChanged();
}

void RecordedMeetingViewModel::leave() {
    if (player_->playing()) player_->pause();
}

void RecordedMeetingViewModel::toggleSplit() {
    split_ = !split_;
    if (services_.defaults) services_.defaults->set(sideBySideKey, split_);
    Q_EMIT layoutChanged();
}

void RecordedMeetingViewModel::commitTitle(const QString& text) {
    const std::string trimmed = platform::text::trimmed(text.toStdString());
    if (!trimmed.empty()) meeting_->rename(trimmed);
    // A blank title goes back to the stored one; the view reads it again.
    Q_EMIT meetingChanged();
}

void RecordedMeetingViewModel::suggestTitle() {
    std::weak_ptr<bool> alive = alive_;
    meeting_->suggestTitle([this, alive](std::optional<std::string> title) {
        if (alive.expired()) return;
        suggestion_ = std::move(title);
        Q_EMIT meetingChanged();
    });
    Q_EMIT meetingChanged();
}

void RecordedMeetingViewModel::useSuggestion() {
    if (!suggestion_) return;
    const auto title = *suggestion_;
    suggestion_.reset();
    meeting_->rename(title);
    Q_EMIT meetingChanged();
}

void RecordedMeetingViewModel::dismissSuggestion() {
    suggestion_.reset();
    Q_EMIT meetingChanged();
}

void RecordedMeetingViewModel::hideTalkShare() {
    meeting_->settings().setShowsTalkShare(false);
    Q_EMIT meetingChanged();
}

void RecordedMeetingViewModel::writeNotes() {
    meeting_->summarise();
}

void RecordedMeetingViewModel::configureSummary() {
    if (services_.configureSummary) services_.configureSummary();
}

void RecordedMeetingViewModel::copyTranscript() {
    if (services_.putOnClipboard) services_.putOnClipboard(q(LorvanCore::TranscriptExporter::plainText(meeting_->transcript())));
    copiedTranscript_ = true;
    Q_EMIT copiedChanged();
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(1600, this, [this, alive] {
        if (alive.expired()) return;
        copiedTranscript_ = false;
        Q_EMIT copiedChanged();
    });
}

void RecordedMeetingViewModel::copySummary() {
    if (auto notes = meeting_->summary(); notes && services_.putOnClipboard) services_.putOnClipboard(q(*notes));
}

void RecordedMeetingViewModel::copySection(int index) {
    const auto notes = meeting_->summary();
    if (!notes || !services_.putOnClipboard) return;
    const auto sections = LorvanCore::MarkdownBlock::sections(*notes);
    if (index < 0 || index >= int(sections.size()) || !sections[std::size_t(index)].title) return;
    const auto& section = sections[std::size_t(index)];
    services_.putOnClipboard(q(*section.title + "\n\n" + Rules::sectionText(section)));
}

void RecordedMeetingViewModel::play(double from) {
    if (!split_ && tab_ != QLatin1String("transcript")) setTab(QStringLiteral("transcript"));
    player_->play(from);
}

void RecordedMeetingViewModel::togglePlay() {
    if (player_->fetching()) return;
    if (player_->playing()) {
        player_->pause();
        return;
    }
    play(player_->time());
}

void RecordedMeetingViewModel::skipBack() {
    player_->seek(player_->time() - Rules::skipSeconds);
}

void RecordedMeetingViewModel::skipForward() {
    player_->seek(player_->time() + Rules::skipSeconds);
}

void RecordedMeetingViewModel::cycleSpeed() {
    player_->setRate(Rules::nextSpeed(player_->rate()));
}

void RecordedMeetingViewModel::closePlayer() {
    player_->pause();
    player_->setStarted(false);
    player_->cursor().follow(-1);
}

void RecordedMeetingViewModel::seekFraction(double fraction) {
    const double duration = player_->duration() > 0 ? player_->duration() : 1;
    player_->seek(std::clamp(fraction, 0.0, 1.0) * duration);
}

void RecordedMeetingViewModel::holdScrolling() {
    if (!services_.timers) return;
    holding_ = true;
    // Every click schedules its own end and none is cancelled: the first one due ends the hold.
    services_.timers->schedule(Rules::followHold, [this, alive = std::weak_ptr<bool>(alive_), post = services_.postToMain] {
        auto release = [this, alive] {
            if (auto a = alive.lock(); a && *a) holding_ = false;
        };
        if (post) post(std::move(release));
        else release();
    });
}

void RecordedMeetingViewModel::openTranscriptLink(const QString& url) {
    if (const auto time = TranscriptLink::time(url.toStdString())) {
        holdScrolling();
        play(Rules::seekTime(*time));
    } else if (services_.openWeb) {
        services_.openWeb(url.toStdString());
    }
}

void RecordedMeetingViewModel::playParagraph(int paragraph) {
    const auto& paragraphs = player_->cursor().paragraphs();
    if (!player_->hasRecording() || paragraph < 0 || paragraph >= int(paragraphs.size())) return;
    holdScrolling();
    play(Rules::seekTime(paragraphs[std::size_t(paragraph)].start));
}

void RecordedMeetingViewModel::copyParagraph(int paragraph) {
    const auto& paragraphs = player_->cursor().paragraphs();
    if (paragraph < 0 || paragraph >= int(paragraphs.size()) || !services_.putOnClipboard) return;
    services_.putOnClipboard(q(paragraphs[std::size_t(paragraph)].text));
}

void RecordedMeetingViewModel::copyText(const QString& text) {
    if (!text.isEmpty() && services_.putOnClipboard) services_.putOnClipboard(text);
}

QString RecordedMeetingViewModel::paragraphSpeaker(int paragraph) const {
    const auto& paragraphs = player_->cursor().paragraphs();
    if (paragraph < 0 || paragraph >= int(paragraphs.size())) return {};
    return q(paragraphs[std::size_t(paragraph)].speaker);
}

void RecordedMeetingViewModel::correctSpeaker(int paragraph, const QString& name, bool all) {
    const auto& paragraphs = player_->cursor().paragraphs();
    if (paragraph < 0 || paragraph >= int(paragraphs.size())) return;
    const auto& p = paragraphs[std::size_t(paragraph)];
    if (platform::text::trimmed(name.toStdString()).empty()) return;
    // The paragraph's indices are into the cursor's segments, which are the transcript's in order.
    const auto indices = all ? std::nullopt : std::optional<std::vector<int>>(p.segmentIndices);
    meeting_->correctSpeaker(p.speaker, name.toStdString(), indices);
}

QString RecordedMeetingViewModel::initial(const QString& name) const {
    return q(Rules::initial(name.toStdString()));
}

RecordedMeetingViewModel::SettingsRead RecordedMeetingViewModel::readSettings() const {
    return {meeting_->canSummarise(), meeting_->settings().showsTalkShare(), meeting_->settings().language()};
}

}  // namespace LorvanApp
