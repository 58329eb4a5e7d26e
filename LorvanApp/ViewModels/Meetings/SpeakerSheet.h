#pragma once
#include <QAbstractListModel>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LorvanApp/Controllers/Meetings/Playback/MeetingPlayer.h"
#include "LorvanApp/Controllers/Meetings/Recorded/RecordedMeeting.h"
#include "LorvanCore/Analysis/SpeakerOverview.h"
#include "platform/foundation/Signal.h"

namespace LorvanApp {

// The texts and decisions of the "Who spoke?" sheet and its voice cards, apart from any window.
struct SpeakerSheetRules {
    SpeakerSheetRules() = delete;
    using Names = std::map<std::string, std::string>;
    using Voice = LorvanCore::SpeakerOverview::Voice;

    static constexpr double longTalkSeconds = 30;

    // The name typed for a voice, trimmed; the label itself when none or blank.
    static std::string displayName(const Names& names, const std::string& speaker);
    // What a card's name field shows: the entry as typed, or the label when there is none.
    static std::string fieldText(const Names& names, const std::string& speaker);
    // The renames "Save names" applies, in card order: blank and unchanged names add nothing.
    static std::vector<std::pair<std::string, std::string>> changes(const std::vector<Voice>& voices,
                                                                    const Names& names);
    // The suggestion's names taken into `names` where the user gave that voice no other name; how many
    // voices took one.
    static int takeSuggestions(const std::vector<LorvanCore::AttributedSegment>& before,
                               const std::vector<LorvanCore::AttributedSegment>& named, Names& names);
    static bool offersSuggest(bool canSummarise, const std::vector<Voice>& voices);
    static std::string subtitle(bool hasRecording);
    static std::string chipText(const std::string& name, int count);
    static std::string shareText(const Voice& voice);
    // 0.125 → 13, 0.004 → 0 (halves away from zero).
    static long percent(double fraction);

    enum class HintKind { none, twin, lonely, quote };
    struct Hint {
        HintKind kind = HintKind::none;
        std::string text;
        bool operator==(const Hint&) const = default;
    };
    // `twinName`: the display name of the voice this one sounds like, when it has one.
    static Hint hint(const Voice& voice, bool microphone, const std::optional<std::string>& twinName,
                     std::size_t voiceCount);

    enum class Listen { listen, fetching, stop };
    static Listen listen(bool sampledHere, bool fetching, bool playing);
    static std::string listenTip(const std::optional<std::string>& fetchError, bool isRemote);
};

// The voice cards of the sheet, one row per voice; a change of names, hints or playback updates the
// rows in place, so a field being typed in keeps its focus.
class VoiceCardList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the speaker sheet")

public:
    enum Role { CardRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Rebuilt rows when the voices themselves changed, else the same rows with new values.
    void set(QVariantList cards, bool sameVoices);

private:
    QVariantList cards_;
};

// "Who spoke?": one card per voice of a stored meeting, where the user listens to each voice, names
// it, accepts names the others addressed it with, merges a voice into another (stored at once), asks
// the text model for names and is told which voices sound like one person split in two. Names are
// stored only by "Save names". Lives as long as the sheet is shown; its meeting and player outlive it.
class SpeakerSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the recorded meeting screen")

    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool showsSuggest READ showsSuggest NOTIFY changed)
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(bool askedNothing READ askedNothing NOTIFY changed)
    Q_PROPERTY(bool audioInBucket READ audioInBucket NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(LorvanApp::VoiceCardList* cards READ cards CONSTANT)

public:
    using Post = std::function<void(std::function<void()>)>;
    using Spawn = std::function<void(std::function<void()>)>;
    using Duplicates = std::function<std::map<std::string, std::string>(
        const std::vector<LorvanCore::AttributedSegment>&, const std::filesystem::path& audio, double offset)>;

    struct Services {
        Post post;    // onto the main thread
        Spawn spawn;  // a worker at low priority
        // Whether a speaker-embedding model is on this machine; unset: none.
        std::function<bool()> voiceModelAvailable;
        // Blocking voice comparison of one track.
        Duplicates likelyDuplicates;
    };

    SpeakerSheetModel(RecordedMeeting& meeting, MeetingPlayer& player, Services services,
                      std::function<void()> onClose, QObject* parent = nullptr);
    ~SpeakerSheetModel() override;

    const std::map<std::string, std::string>& names() const { return names_; }
    const std::vector<LorvanCore::SpeakerOverview::Voice>& voices() const { return voices_; }
    const std::map<std::string, std::string>& likely() const { return likely_; }
    const std::optional<std::string>& sampling() const { return sampling_; }
    std::string displayName(const std::string& speaker) const;
    std::vector<std::pair<std::string, std::string>> changes() const;
    // Where the voices are compared: the track and the meeting time at which it begins.
    std::pair<std::string, double> comparedTrack() const;

    QString subtitle() const;
    bool showsSuggest() const;
    bool asking() const { return asking_; }
    bool askedNothing() const { return askedNothing_; }
    bool audioInBucket() const { return audioInBucket_; }
    bool canSave() const { return !changes().empty(); }
    VoiceCardList* cards() { return &cards_; }

    Q_INVOKABLE void setName(const QString& speaker, const QString& text);
    Q_INVOKABLE void listen(const QString& speaker);
    Q_INVOKABLE void merge(const QString& from, const QString& into);
    Q_INVOKABLE void suggestNames();
    Q_INVOKABLE void finish(bool saving);
    // Compares the voices again; the first run starts with the sheet.
    void findLikelyDuplicates();

Q_SIGNALS:
    void changed();

private:
    void reloadVoices();
    void update(bool sameVoices = true);
    void playerChanged();

    RecordedMeeting& meeting_;
    MeetingPlayer& player_;
    Services services_;
    std::function<void()> onClose_;
    std::map<std::string, std::string> names_;
    std::vector<LorvanCore::SpeakerOverview::Voice> voices_;
    std::map<std::string, std::string> likely_;
    bool audioInBucket_ = false;
    std::optional<std::string> sampling_;
    bool asking_ = false;
    bool askedNothing_ = false;
    bool fetching_ = false;
    bool finished_ = false;
    VoiceCardList cards_;
    std::vector<platform::Signal<>::Connection> connections_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace LorvanApp
